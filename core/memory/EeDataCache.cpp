#include "core/memory/EeDataCache.h"

#include <cstring>

#include "Utilities/Console.h"
#include "core/base/EeRegisters.h"
#include "core/memory/EeMemory.h"
#include "core/memory/Vtlb.h"

EeDataCacheSet eeDataCache[dcacheSetCount];

namespace
{

const u32 configDataCacheEnable = 1u << 16;
const u32 cacheModeCached = 3;
const u32 lineMask = dcacheLineSize - 1;

int setIndex(u32 address)
{
    return static_cast<int>((address >> 6) & 0x3f);
}

u32 entryOf(u32 address)
{
    return vtlbVirtualMap[address >> vtlbPageShift];
}

// The identity a line of this host address carries.
u32 identityOf(u32 host, u32 entry)
{
    return (host - (entry & 0xff) + 0x80000000) & dcacheTagIdentity;
}

u8* hostPointer(u32 host)
{
    return reinterpret_cast<u8*>(static_cast<uptr>(host));
}

bool isValid(u32 tag)
{
    return (tag & dcacheTagValid) != 0;
}

bool isValidDirty(u32 tag)
{
    return (tag & (dcacheTagValid | dcacheTagDirty)) == (dcacheTagValid | dcacheTagDirty);
}

int findWay(const EeDataCacheSet& set, u32 identity)
{
    for (int way = 0; way < 2; ++way)
        if (isValid(set.tag[way]) && (set.tag[way] & dcacheTagIdentity) == identity) return way;
    return dcacheBypass;
}

void invalidate(EeDataCacheSet& set, int way)
{
    set.tag[way] &= dcacheTagToggle;
    std::memset(set.data[way], 0, dcacheLineSize);
}

// A line is written back only onto the guest's writable memory (main RAM and the scratchpad, the
// first two areas of the block): the reconstructed target, which tags written through TagLo
// choose, may lead to a handler page, to the BIOS images or the DMA areas, or, with the memory
// block reserved elsewhere, outside the block.
void writeBackTo(u32 host, const u8* line)
{
    if (host & vtlbHandlerMark) return;
    const uptr target = host;
    const uptr base = reinterpret_cast<uptr>(eeMemory);
    const uptr writableEnd = base + eeMemoryAreas[eeAreaScratchpad].offset + eeMemoryAreas[eeAreaScratchpad].size;
    if (!eeMemory || target < base || target + dcacheLineSize > writableEnd) return;
    std::memcpy(hostPointer(host), line, dcacheLineSize);
}

template <typename T> T readThrough(u32 address, u32 offsetMask)
{
    T value;
    const int way = dcacheLookup(address);
    if (way == dcacheBypass) {
        std::memcpy(&value, hostPointer(address + entryOf(address)), sizeof(T));
        return value;
    }
    std::memcpy(&value, &eeDataCache[setIndex(address)].data[way][address & offsetMask], sizeof(T));
    return value;
}

template <typename T> void writeThrough(u32 address, u32 offsetMask, const T& value)
{
    const int way = dcacheLookup(address);
    if (way == dcacheBypass) {
        std::memcpy(hostPointer(address + entryOf(address)), &value, sizeof(T));
        return;
    }
    EeDataCacheSet& set = eeDataCache[setIndex(address)];
    set.tag[way] |= dcacheTagDirty;
    std::memcpy(&set.data[way][address & offsetMask], &value, sizeof(T));
}

bool halfCached(u32 entryLo, u32 pfn, u32 pageMask, u32 address)
{
    return ((entryLo >> 3) & 7) == cacheModeCached && pfn <= address && address <= pfn + pageMask;
}

} // namespace

void eeDataCacheClear()
{
    std::memset(eeDataCache, 0, sizeof(eeDataCache));
}

bool eeAddressIsCached(u32 address)
{
    if (!(cpuRegs.cop0.n.Config & configDataCacheEnable)) return false;
    // Entry 0 is not consulted.
    for (int i = 1; i < eeTlbEntryCount; ++i) {
        const EeTlbEntry& e = eeTlb[i];
        if (halfCached(e.EntryLo1, e.PFN1, e.PageMask, address)) return true;
        if (halfCached(e.EntryLo0, e.PFN0, e.PageMask, address)) return true;
    }
    return false;
}

int dcacheLookup(u32 address)
{
    EeDataCacheSet& set = eeDataCache[setIndex(address)];
    const u32 entry = entryOf(address);
    const u32 host = address + entry;
    const u32 identity = identityOf(host, entry);

    const int hit = findWay(set, identity);
    if (hit != dcacheBypass) return hit;

    const int victim = static_cast<int>(((set.tag[0] ^ set.tag[1]) >> 4) & 1);
    // A dirty line is never evicted: the access goes around it.
    if (isValidDirty(set.tag[victim])) return dcacheBypass;
    std::memcpy(set.data[victim], hostPointer(host & ~lineMask), dcacheLineSize);
    set.tag[victim] = identity | (set.tag[victim] & 0xfdf) | dcacheTagValid;
    set.tag[victim] ^= dcacheTagToggle;
    return victim;
}

u8 dcacheRead8(u32 address)
{
    return readThrough<u8>(address, 0x3f);
}
u16 dcacheRead16(u32 address)
{
    return readThrough<u16>(address, 0x3e);
}
u32 dcacheRead32(u32 address)
{
    return readThrough<u32>(address, 0x3c);
}
u64 dcacheRead64(u32 address)
{
    return readThrough<u64>(address, 0x38);
}

void dcacheWrite8(u32 address, u8 value)
{
    writeThrough<u8>(address, 0x3f, value);
}
void dcacheWrite16(u32 address, u16 value)
{
    writeThrough<u16>(address, 0x3e, value);
}
void dcacheWrite32(u32 address, u32 value)
{
    writeThrough<u32>(address, 0x3c, value);
}
void dcacheWrite64(u32 address, u64 value)
{
    writeThrough<u64>(address, 0x38, value);
}
void dcacheWrite128(u32 address, const u128* src)
{
    writeThrough<u128>(address, 0x30, *src);
}

void dcacheOperation(u32 operation, u32 address)
{
    EeDataCacheSet& set = eeDataCache[setIndex(address)];
    const int way = static_cast<int>(address & 1);
    u8* word = &set.data[way][address & 0x3c];
    u32& tagLo = cpuRegs.cop0.n.TagLo;

    switch (operation) {
    case 0x07:
    case 0x0c:
        break;
    case 0x10: // index load tag
        tagLo = set.tag[way];
        break;
    case 0x11: // index load data
        std::memcpy(&tagLo, word, 4);
        break;
    case 0x12: // index store tag
        set.tag[way] = tagLo;
        break;
    case 0x13: // index store data
        std::memcpy(word, &tagLo, 4);
        break;
    case 0x14: { // index write-back invalidate
        if (isValidDirty(set.tag[way])) {
            // The identity is a host page; taken as a guest address it leads back to the line's
            // memory only through a guest mapping of that window.
            const u32 a = (set.tag[way] & 0x7ffff000) + (address & 0xfc0);
            writeBackTo(entryOf(a) + a, set.data[way]);
        }
        invalidate(set, way);
        break;
    }
    case 0x18:   // hit write-back invalidate
    case 0x1a: { // hit invalidate
        const u32 entry = entryOf(address);
        const u32 host = (address + entry) & ~lineMask;
        const int hit = findWay(set, identityOf(host, entry));
        if (hit == dcacheBypass) break;
        if (operation == 0x18 && (set.tag[hit] & dcacheTagDirty)) writeBackTo(host, set.data[hit]);
        invalidate(set, hit);
        break;
    }
    case 0x1c: { // hit write-back, the line stays
        const u32 a = (set.tag[0] & 0x7ffff000) | (address & 0xfc0);
        const u32 entry = entryOf(a);
        const u32 host = (entry + a) & ~lineMask;
        const int hit = findWay(set, identityOf(host, entry));
        if (hit == dcacheBypass || !(set.tag[hit] & dcacheTagDirty)) break;
        writeBackTo(host, set.data[hit]);
        set.tag[hit] &= ~dcacheTagDirty;
        break;
    }
    default:
        if (diagConsoleEnabled) DiagConsole.WriteWarning("Cache mode %x not impemented", operation);
        break;
    }
}
