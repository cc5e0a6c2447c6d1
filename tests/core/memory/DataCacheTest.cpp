// The EE data cache on a small RAM fixture: which addresses are cached, fills into way 0 then
// way 1, a dirty victim that sends the access around the cache, each CACHE operation, and the
// routing of the VTLB access functions. Tags are worked out by hand from the lookup rules:
// a fill sets valid (0x20), then flips the toggle (0x10); a write sets dirty (0x40).
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/EeRegisters.h"
#include "core/memory/EeDataCache.h"
#include "core/memory/EeMemory.h"
#include "core/memory/Vtlb.h"
#include "tests/common/Utilities/ConsoleTestWriter.h"

namespace
{

// Static storage, so that the host addresses lie below 0x80000000 as the VTLB requires.
alignas(4096) u8 cacheRam[0x10000];

u32 hostOf(const void* p)
{
    return static_cast<u32>(reinterpret_cast<uptr>(p));
}

// The identity of the lines of a fixture page: its host address plus 0x80000000.
u32 identity(u32 offset)
{
    return (hostOf(cacheRam + offset) + 0x80000000) & 0xfffff000;
}

u32 ramWord(u32 offset)
{
    u32 value;
    std::memcpy(&value, cacheRam + offset, 4);
    return value;
}

void setRamWord(u32 offset, u32 value)
{
    std::memcpy(cacheRam + offset, &value, 4);
}

EeDataCacheSet& set(int n)
{
    return eeDataCache[n];
}

u32 lineWord(int n, int way, u32 offset)
{
    u32 value;
    std::memcpy(&value, &eeDataCache[n].data[way][offset], 4);
    return value;
}

const u32 configCacheEnable = 1u << 16;
const u32 cacheMode3 = 3u << 3;
const u32 valid = 2;

class DataCache : public ::testing::Test
{
protected:
    void SetUp() override
    {
        vtlbAllocLookupTable();
        vtlbInit();
        // Virtual 0 and the fixture's own host window both reach the fixture's RAM; the second
        // is where the index write-back lands.
        vtlbMapBlock(0, sizeof(cacheRam), cacheRam);
        vtlbMapVirtual(0, 0, sizeof(cacheRam));
        vtlbMapVirtual(0, hostOf(cacheRam), sizeof(cacheRam));
        std::memset(cacheRam, 0, sizeof(cacheRam));
        eeResetRegisterFile();
        eeDataCacheClear();
        savedMemory = eeMemory;
        eeMemory = cacheRam; // the write-back lands only inside the EE memory block
        setRamWord(0x0000, 0x11111111);
        setRamWord(0x0004, 0x11112222);
        setRamWord(0x1000, 0x22222222);
        setRamWord(0x2000, 0x33333333);
        ConsoleRecorder::Get().Install();
    }
    void TearDown() override
    {
        eeMemory = savedMemory;
        coreConfig.Cpu.Recompiler.EnableEECache = false;
        eeResetRegisterFile();
        eeDataCacheClear();
    }

    // TLB entry 1's even half in cache mode 3 over the fixture's physical range, Config bit 16.
    void MakeRamCached()
    {
        cpuRegs.cop0.n.Config |= configCacheEnable;
        eeTlb[1].EntryLo0 = cacheMode3 | valid;
        eeTlb[1].PFN0 = 0;
        eeTlb[1].PageMask = 0xfffc;
    }

    void CacheOp(u32 operation, u32 address) { dcacheOperation(operation, address); }

    u8* savedMemory = nullptr;
};

TEST_F(DataCache, WhichAddressesAreCached)
{
    struct Case {
        const char* why;
        int entry;
        u32 config, entryLo0, entryLo1, pfn0, pfn1, pageMask;
        u32 address;
        bool cached;
    };
    const Case cases[] = {
        {"Config bit 16 clear: nothing is cached", 1, 0, cacheMode3, 0, 0x4000, 0, 0x6000, 0x5000, false},
        {"even half, mode 3, at its PFN", 1, configCacheEnable, cacheMode3, 0, 0x4000, 0, 0x6000, 0x4000,
         true},
        {"below the PFN", 1, configCacheEnable, cacheMode3, 0, 0x4000, 0, 0x6000, 0x3fff, false},
        {"at PFN + the raw PageMask", 1, configCacheEnable, cacheMode3, 0, 0x4000, 0, 0x6000, 0xa000, true},
        {"one past PFN + PageMask", 1, configCacheEnable, cacheMode3, 0, 0x4000, 0, 0x6000, 0xa001, false},
        {"mode 2 (uncached)", 1, configCacheEnable, 2u << 3, 0, 0x4000, 0, 0x6000, 0x5000, false},
        {"mode 7", 1, configCacheEnable, 7u << 3, 0, 0x4000, 0, 0x6000, 0x5000, false},
        {"the odd half with its own PFN", 1, configCacheEnable, 0, cacheMode3, 0, 0x8000, 0, 0x8000, true},
        {"entry 0 is never consulted", 0, configCacheEnable, cacheMode3, cacheMode3, 0, 0, 0xffffffff, 0x1000,
         false},
        {"entry 47 is the last consulted", 47, configCacheEnable, cacheMode3, 0, 0x4000, 0, 0, 0x4000, true},
        {"the valid bit does not matter", 2, configCacheEnable, cacheMode3 & ~valid, 0, 0x4000, 0, 0, 0x4000,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        eeResetRegisterFile();
        cpuRegs.cop0.n.Config = c.config;
        EeTlbEntry& e = eeTlb[c.entry];
        e.EntryLo0 = c.entryLo0;
        e.EntryLo1 = c.entryLo1;
        e.PFN0 = c.pfn0;
        e.PFN1 = c.pfn1;
        e.PageMask = c.pageMask;
        EXPECT_EQ(eeAddressIsCached(c.address), c.cached);
    }
}

TEST_F(DataCache, FillsWayZeroThenWayOneAndGoesAroundADirtyVictim)
{
    // 0x0000, 0x1000 and 0x2000 share set 0.
    EXPECT_EQ(dcacheRead32(0x0000), 0x11111111u);
    EXPECT_EQ(set(0).tag[0], identity(0x0000) | 0x30) << "way 0 first: toggles equal";
    EXPECT_EQ(set(0).tag[1], 0u);

    EXPECT_EQ(dcacheRead32(0x1000), 0x22222222u);
    EXPECT_EQ(set(0).tag[1], identity(0x1000) | 0x30) << "toggles differ: way 1";
    EXPECT_EQ(set(0).tag[0], identity(0x0000) | 0x30);

    EXPECT_EQ(dcacheRead32(0x0004), 0x11112222u) << "a hit in way 0";
    EXPECT_EQ(set(0).tag[0], identity(0x0000) | 0x30) << "a hit changes no tag";

    dcacheWrite32(0x0004, 0xdeadbeef);
    EXPECT_EQ(set(0).tag[0], identity(0x0000) | 0x70) << "dirty";
    EXPECT_EQ(lineWord(0, 0, 4), 0xdeadbeefu);
    EXPECT_EQ(ramWord(0x0004), 0x11112222u) << "the write stays in the line";
    EXPECT_EQ(dcacheRead32(0x0004), 0xdeadbeefu);

    // Toggles both set: the victim is way 0, valid and dirty, so 0x2000 is read from memory.
    EXPECT_EQ(dcacheRead32(0x2000), 0x33333333u);
    EXPECT_EQ(set(0).tag[0], identity(0x0000) | 0x70) << "the set is unchanged";
    EXPECT_EQ(set(0).tag[1], identity(0x1000) | 0x30);
    dcacheWrite32(0x2000, 0x44444444);
    EXPECT_EQ(ramWord(0x2000), 0x44444444u) << "a bypassed write goes to memory";

    // Hit write-back invalidate of 0x0000: the line reaches memory and only its toggle stays.
    CacheOp(0x18, 0x0000);
    EXPECT_EQ(ramWord(0x0004), 0xdeadbeefu);
    EXPECT_EQ(set(0).tag[0], 0x10u);
    EXPECT_EQ(lineWord(0, 0, 4), 0u) << "invalidated data is zero";

    // Now way 0 is the victim again ((0x10 ^ 0x30) >> 4 & 1 = 0) and invalid: filled, toggle flipped back.
    EXPECT_EQ(dcacheRead32(0x2000), 0x44444444u);
    EXPECT_EQ(set(0).tag[0], identity(0x2000) | 0x20);
}

TEST_F(DataCache, WritesOfEachWidthLandAtTheirMaskedOffsets)
{
    dcacheWrite8(0x0043, 0xab);                   // set 1, byte 3
    dcacheWrite16(0x0085, 0xcdef);                // set 2, offset 0x04 (masked to 0x3e)
    dcacheWrite64(0x00cc, 0x0102030405060708ull); // set 3, offset 0x08
    u128 q;
    q._u64[0] = 0x1111111122222222ull;
    q._u64[1] = 0x3333333344444444ull;
    dcacheWrite128(0x013f, &q); // set 4, offset 0x30
    EXPECT_EQ(set(1).data[0][3], 0xab);
    EXPECT_EQ(dcacheRead8(0x0043), 0xab);
    EXPECT_EQ(dcacheRead16(0x0084), 0xcdef);
    EXPECT_EQ(dcacheRead64(0x00c8), 0x0102030405060708ull);
    EXPECT_EQ(dcacheRead64(0x0130), 0x1111111122222222ull);
    EXPECT_EQ(dcacheRead64(0x0138), 0x3333333344444444ull);
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(set(n).tag[0] & 0x70, 0x70u) << "set " << n << " valid, dirty, toggled";
    EXPECT_EQ(ramWord(0x0040), 0u) << "memory untouched";
    EXPECT_EQ(ramWord(0x0130), 0u);
}

TEST_F(DataCache, IndexOperationsReadAndWriteTagsAndWordsOfTheAddressedWay)
{
    dcacheRead32(0x0000); // way 0 of set 0
    dcacheRead32(0x1000); // way 1 of set 0
    struct Step {
        const char* why;
        u32 operation, address, tagLoBefore, tagLoAfter;
    };
    const Step steps[] = {
        {"0x10 loads way 0's tag", 0x10, 0x0000, 0, identity(0x0000) | 0x30},
        {"0x10 loads way 1's tag (address bit 0)", 0x10, 0x0001, 0, identity(0x1000) | 0x30},
        {"0x11 loads the word at offset 0x04 of way 0", 0x11, 0x0004, 0, 0x11112222},
        {"0x11 loads the word at offset 0 of way 1", 0x11, 0x0001, 0, 0x22222222},
        {"0x07 does nothing", 0x07, 0x0000, 0x5555, 0x5555},
        {"0x0c does nothing", 0x0c, 0x0000, 0x5555, 0x5555},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.why);
        cpuRegs.cop0.n.TagLo = s.tagLoBefore;
        CacheOp(s.operation, s.address);
        EXPECT_EQ(cpuRegs.cop0.n.TagLo, s.tagLoAfter);
    }

    cpuRegs.cop0.n.TagLo = 0xcafef00d;
    CacheOp(0x13, 0x0009); // way 1, word at 0x08
    EXPECT_EQ(lineWord(0, 1, 8), 0xcafef00du);
    cpuRegs.cop0.n.TagLo = 0x12345f8f;
    CacheOp(0x12, 0x0000);
    EXPECT_EQ(set(0).tag[0], 0x12345f8fu) << "stored whole, bits outside the flags included";
}

TEST_F(DataCache, IndexWriteBackInvalidateWritesThroughTheReconstructedAddress)
{
    dcacheWrite32(0x0008, 0x99999999); // set 0 way 0, dirty
    dcacheRead32(0x1000);              // set 0 way 1, clean
    CacheOp(0x14, 0x0000);
    EXPECT_EQ(ramWord(0x0008), 0x99999999u) << "through the fixture's host window onto its RAM";
    EXPECT_EQ(set(0).tag[0], 0x10u);
    setRamWord(0x1000, 0x77777777);
    CacheOp(0x14, 0x0001);
    EXPECT_EQ(ramWord(0x1000), 0x77777777u) << "a clean line is not written back";
    EXPECT_EQ(set(0).tag[1], 0x10u) << "only the toggle survives";

    // Without the window the reconstructed address leads to an unmapped page: no copy.
    dcacheWrite32(0x0048, 0x88888888); // set 1 way 0
    vtlbMapToUnmapped(hostOf(cacheRam), sizeof(cacheRam));
    CacheOp(0x14, 0x0040);
    EXPECT_EQ(ramWord(0x0048), 0u);
    EXPECT_EQ(set(1).tag[0], 0x10u) << "invalidated all the same";
}

TEST_F(DataCache, WriteBacksNeverLeaveTheEeMemoryBlock)
{
    dcacheWrite32(0x0008, 0x99999999);
    eeMemory = cacheRam + 0x8000; // the line now lies below the block
    CacheOp(0x18, 0x0000);
    EXPECT_EQ(ramWord(0x0008), 0u);
    EXPECT_EQ(set(0).tag[0], 0x10u);
}

TEST_F(DataCache, WriteBacksLandOnlyOnRamAndTheScratchpad)
{
    // The fixture's RAM posing as each later area of the block: a tag written through TagLo
    // can name any of them.
    for (const EeMemoryAreaIndex area : {eeAreaRom, eeAreaRom1, eeAreaErom, eeAreaDmaZeroRead}) {
        SCOPED_TRACE(eeMemoryAreas[area].name);
        eeDataCacheClear();
        dcacheWrite32(0x0008, 0x99999999);
        eeMemory = cacheRam - eeMemoryAreas[area].offset;
        CacheOp(0x18, 0x0000);
        EXPECT_EQ(ramWord(0x0008), 0u);
        eeMemory = cacheRam;
    }
    eeDataCacheClear();
    dcacheWrite32(0x0008, 0x99999999);
    eeMemory = cacheRam - eeMemoryAreas[eeAreaScratchpad].offset;
    CacheOp(0x18, 0x0000);
    EXPECT_EQ(ramWord(0x0008), 0x99999999u) << "the scratchpad is the guest's";
    eeMemory = cacheRam;
}

TEST_F(DataCache, HitOperations)
{
    dcacheWrite32(0x0010, 0xaaaaaaaa); // set 0 way 0 dirty
    CacheOp(0x1a, 0x0010);
    EXPECT_EQ(set(0).tag[0], 0x10u) << "hit invalidate";
    EXPECT_EQ(ramWord(0x0010), 0u) << "the written data is discarded";
    // The toggles now differ ((0x10 ^ 0) >> 4 & 1 = 1): the refill goes to way 1.
    EXPECT_EQ(dcacheRead32(0x0010), 0u);
    EXPECT_EQ(set(0).tag[1], identity(0) | 0x30);

    CacheOp(0x18, 0x3000); // no line of that page in set 0: nothing
    CacheOp(0x1a, 0x3000);
    EXPECT_EQ(set(0).tag[0], 0x10u);
    EXPECT_EQ(set(0).tag[1], identity(0) | 0x30);

    // 0x1c: the address is rebuilt from way 0's tag through the host window.
    eeDataCacheClear();
    dcacheWrite32(0x0014, 0xbbbbbbbb);
    CacheOp(0x1c, 0x0000);
    EXPECT_EQ(ramWord(0x0014), 0xbbbbbbbbu);
    EXPECT_EQ(set(0).tag[0], identity(0) | 0x30) << "still valid, no longer dirty";
    setRamWord(0x0014, 0);
    CacheOp(0x1c, 0x0000);
    EXPECT_EQ(ramWord(0x0014), 0u) << "a clean line is not written again";
}

TEST_F(DataCache, UnknownOperationsWarnOnlyWithDiagnostics)
{
    CacheOp(0x1f, 0);
    EXPECT_TRUE(ConsoleRecorder::Get().Lines().empty());
    diagConsoleEnabled = true;
    CacheOp(0x1f, 0);
    diagConsoleEnabled = false;
    EXPECT_EQ(ConsoleRecorder::Get().Lines(), std::vector<std::wstring>{L"Cache mode 1f not impemented"});
}

TEST_F(DataCache, TheAccessFunctionsRouteCachedPagesThroughTheCache)
{
    MakeRamCached();
    eeWrite32(0x0020, 0x12345678);
    EXPECT_EQ(ramWord(0x0020), 0x12345678u) << "the option is off: memory";
    EXPECT_EQ(set(0).tag[0], 0u);

    coreConfig.Cpu.Recompiler.EnableEECache = true;
    eeWrite32(0x0024, 0x9abcdef0);
    EXPECT_EQ(ramWord(0x0024), 0u) << "cached: the write stays in the line";
    EXPECT_EQ(set(0).tag[0], identity(0) | 0x70);
    EXPECT_EQ(eeRead32(0x0024), 0x9abcdef0u);
    EXPECT_EQ(eeRead32(0x0020), 0x12345678u) << "the fill brought the earlier memory write";

    u128 q;
    q._u64[0] = 0x0102030405060708ull;
    q._u64[1] = 0x1112131415161718ull;
    eeWrite128(0x0080, &q);
    u128 back = {};
    eeRead128(0x0080, &back);
    EXPECT_EQ(back._u64[0], q._u64[0]);
    EXPECT_EQ(back._u64[1], q._u64[1]);
    EXPECT_EQ(ramWord(0x0080), 0u);

    eeRecompilerInUse = true;
    EXPECT_EQ(eeRead32(0x0024), 0u) << "with the recompiler running the cache is out of use";
    eeRecompilerInUse = false;

    cpuRegs.cop0.n.Config &= ~configCacheEnable;
    EXPECT_EQ(eeRead32(0x0024), 0u) << "uncached again: the old memory value until a write-back";
}

} // namespace
