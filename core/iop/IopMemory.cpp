/*
 * Routes IOP loads and stores by the 64 KB page of the physical address, to host memory or to a
 * device, and builds the page tables behind that choice. Reads that the inline fast path turns
 * away arrive here already masked to 29 bits, while the write routines mask for themselves. A
 * halfword or word that straddles two pages is split into bytes before a page is looked up; the
 * register page is tried next, ahead of the tables. The tables hold raw host pointers, so the
 * memory block has to set iopMemory before iopMemoryReset fills them.
 */
#include "core/iop/IopMemory.h"

#include <cstdlib>
#include <cstring>

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "SystemBase/PluginEntries.h"
#include "core/cdvd/CdvdDrive.h"
#include "core/iop/IopCore.h"
#include "core/iop/IopHw.h"
#include "core/sif/Sif.h"

namespace
{

const u32 pageRegisters = 0x1f80;
const u32 pageCdvd = 0x1f40;
const u32 pageSif = 0x1d00;
const u32 pageSpu2 = 0x1f90;
const u32 pageDev9 = 0x1000;
const u32 pageExpansion = 0x1f00;
const u32 pageRom = 0x1fc0;
const u32 pageRom1 = 0x1e00;
const u32 ramMirrorPages = 0x80; // the first 8 MB: RAM four times
const u32 romPages = 0x40;
const u32 rom1Pages = 0x4;

// With 8-byte host pointers the 0x2000 entries take 64 KB; iopMemoryReset allocates two such
// tables back to back.
const size_t tableBytes = iopPageCount * sizeof(u8*);

inline u32 physical(u32 address)
{
    return address & 0x1fffffff;
}

// Copied rather than cast, since p may be unaligned for T.
template <typename T> inline T load(const u8* p)
{
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

template <typename T> inline void store(u8* p, T v)
{
    std::memcpy(p, &v, sizeof(T));
}

// An access that runs past the end of its 64 KB page would reach host memory behind the page:
// it is made byte by byte, each byte through its own page.
template <typename T> inline bool crossesPage(u32 address)
{
    // For a u32 the last offset that fits is 0xfffc; 0xfffd is above 0x10000 - 4 and crosses. A
    // single byte cannot cross, which ends the split in readBytes and writeBytes.
    return (address & 0xffff) > 0x10000 - sizeof(T);
}

// The lowest address supplies the lowest byte. iopRead8 masks each address again, so bytes past
// the end of the 29-bit space wrap to address 0.
template <typename T> T readBytes(u32 address)
{
    u32 v = 0;
    for (u32 i = 0; i < sizeof(T); ++i)
        v |= static_cast<u32>(iopRead8(address + i)) << (8 * i);
    return static_cast<T>(v);
}

// Each byte takes the full iopWrite8 route, so the parts of one value may land in different
// devices.
template <typename T> void writeBytes(u32 address, T value)
{
    for (u32 i = 0; i < sizeof(T); ++i)
        iopWrite8(address + i, static_cast<u8>(static_cast<u32>(value) >> (8 * i)));
}

// --- the register page ----------------------------------------------------------------------

u32 registersRead8(u32 a)
{
    // Bits 12-15 pick the 4 KB part of the register page; parts without handlers use the plain
    // register image.
    switch (a & 0xf000) {
    case 0x1000:
        return iopHwRead8Page1(a);
    case 0x3000:
        return iopHwRead8Page3(a);
    case 0x8000:
        return iopHwRead8Page8(a);
    default:
        return iopHwImageRead<u8>(a);
    }
}

u32 registersRead16(u32 a)
{
    if ((a & 0xf000) == 0x1000) return iopHwRead16Page1(a);
    return iopHwImageRead<u16>(a);
}

u32 registersRead32(u32 a)
{
    switch (a & 0xf000) {
    case 0x1000:
        return iopHwRead32Page1(a);
    case 0x8000:
        return iopHwRead32Page8(a);
    default:
        return iopHwImageRead<u32>(a);
    }
}

void registersWrite8(u32 a, u8 v)
{
    switch (a & 0xf000) {
    case 0x1000:
        iopHwWrite8Page1(a, v);
        break;
    case 0x3000:
        iopHwWrite8Page3(a, v);
        break;
    case 0x8000:
        iopHwWrite8Page8(a, v);
        break;
    default:
        iopHwImageWrite<u8>(a, v);
    }
}

void registersWrite16(u32 a, u16 v)
{
    if ((a & 0xf000) == 0x1000)
        iopHwWrite16Page1(a, v);
    else
        iopHwImageWrite<u16>(a, v);
}

void registersWrite32(u32 a, u32 v)
{
    switch (a & 0xf000) {
    case 0x1000:
        iopHwWrite32Page1(a, v);
        break;
    case 0x3000:
        // The console page keeps only halfwords.
        iopHwImageWrite<u16>(a, v);
        break;
    case 0x8000:
        iopHwWrite32Page8(a, v);
        break;
    default:
        iopHwImageWrite<u32>(a, v);
    }
}

// --- everything that is not plain memory ----------------------------------------------------

u8 slowRead8(u32 a)
{
    const u32 page = a >> iopPageShift;
    if (page == pageRegisters) return static_cast<u8>(registersRead8(a));
    if (page == pageCdvd) return cdvdRegRead8(a & 0xff);
    // Has to come before the table: only 256 bytes stand behind this page, at the end of the
    // block, and an offset of up to 0xffff would run past them.
    if (page == pageSif) return iopMemory[iopSifAreaOffset + (a & 0xff)];
    if (const u8* p = iopMemReadMap[page]) return p[a & 0xffff];
    if (page == pageDev9) return DEV9read8(a);
    return 0;
}

u16 slowRead16(u32 a)
{
    const u32 page = a >> iopPageShift;
    if (page == pageRegisters) return static_cast<u16>(registersRead16(a));
    if (page == pageSif) return iopSifRead16(a);
    if (const u8* p = iopMemReadMap[page]) return load<u16>(p + (a & 0xffff));
    // SPU2 is routed for halfwords only; a byte or word read of this page gives 0.
    if (page == pageSpu2) return SPU2read(a);
    if (page == pageDev9) return DEV9read16(a);
    return 0;
}

u32 slowRead32(u32 a)
{
    const u32 page = a >> iopPageShift;
    if (page == pageRegisters) return registersRead32(a);
    if (page == pageSif) return iopSifRead32(a);
    if (const u8* p = iopMemReadMap[page]) return load<u32>(p + (a & 0xffff));
    if (page == pageDev9) return DEV9read32(a);
    return 0;
}

// While the cache is isolated, guest stores are meant for the cache and must leave RAM alone.
inline bool cacheIsolated()
{
    return iopRegs.cp0[iopCop0Status] & iopStatusIsolateCache;
}

// A store to mapped memory drops translated code of the word it touched.
template <typename T> inline bool storeMapped(u32 a, T v)
{
    u8* p = iopMemWriteMap[a >> iopPageShift];
    // False also stands for an isolated cache. A RAM address then matches no device page in the
    // caller, so the store is dropped.
    if (!p || cacheIsolated()) return false;
    store<T>(p + (a & 0xffff), v);
    // Rounded down to the word: a byte stored at 0x1003 clears the code at 0x1000.
    iopCpu->ClearRange(a & ~3u, 1);
    return true;
}

} // namespace

// --- access routines --------------------------------------------------------------------------

u8 iopReadSlow8(u32 a)
{
    return slowRead8(a);
}

u16 iopReadSlow16(u32 a)
{
    if (crossesPage<u16>(a)) return readBytes<u16>(a);
    return slowRead16(a);
}

u32 iopReadSlow32(u32 a)
{
    if (crossesPage<u32>(a)) return readBytes<u32>(a);
    return slowRead32(a);
}

void iopWrite8(u32 address, u8 value)
{
    const u32 a = physical(address);
    const u32 page = a >> iopPageShift;
    // The write table maps this page too, so it has to be caught before storeMapped, which would
    // change iopHwRegs without running a register handler.
    if (page == pageRegisters) return registersWrite8(a, value);
    if (page == pageCdvd) return cdvdRegWrite8(a & 0xff, value);
    if (storeMapped<u8>(a, value)) return;
    if (page == pageSif) {
        MainConsole.WriteLine("sw8 [0x%08X]=0x%08X", a, value);
        iopMemory[iopSifAreaOffset + (a & 0xff)] = value;
    } else if (page == pageDev9) {
        DEV9write8(a, value);
    }
}

void iopWrite16(u32 address, u16 value)
{
    const u32 a = physical(address);
    if (crossesPage<u16>(a)) return writeBytes<u16>(a, value);
    const u32 page = a >> iopPageShift;
    if (page == pageRegisters) return registersWrite16(a, value);
    if (storeMapped<u16>(a, value)) return;
    if (page == pageSif)
        iopSifWrite16(a, value);
    else if (page == pageSpu2)
        SPU2write(a, value);
    else if (page == pageDev9)
        DEV9write16(a, value);
}

void iopWrite32(u32 address, u32 value)
{
    const u32 a = physical(address);
    // Has to precede the dispatch, which looks only at the page of the first byte.
    if (crossesPage<u32>(a)) return writeBytes<u32>(a, value);
    const u32 page = a >> iopPageShift;
    if (page == pageRegisters) return registersWrite32(a, value);
    if (storeMapped<u32>(a, value)) return;
    if (page == pageSif)
        iopSifWrite32(a, value);
    else if (page == pageDev9)
        DEV9write32(a, value);
}

// The pointer holds only up to the end of its 64 KB page: page 0x1f is the last of RAM and page
// 0x20 is its start again, so host memory does not follow guest addresses across pages.
u8* iopReadPointer(u32 address)
{
    const u32 a = physical(address);
    u8* p = iopMemReadMap[a >> iopPageShift];
    if (!p) return nullptr;
    // The SIF page stands for 256 bytes only.
    if ((a >> iopPageShift) == pageSif && (a & 0xffff) >= iopSifAreaSize) return nullptr;
    return p + (a & 0xffff);
}

// Null for ROM and the SIF page, which only the read table maps. Writing through the pointer
// bypasses storeMapped: it drops no translated code and ignores an isolated cache.
u8* iopWritePointer(u32 address)
{
    const u32 a = physical(address);
    u8* p = iopMemWriteMap[a >> iopPageShift];
    return p ? p + (a & 0xffff) : nullptr;
}

// --- the block -------------------------------------------------------------------------------

void iopMemoryReset()
{
    // Allocated once and reused by later resets; the memset below returns old entries to null.
    if (!iopMemWriteMap) {
        void* tables = std::aligned_alloc(16, 2 * tableBytes);
        if (!tables) throw Exception::OutOfMemory(L"IOP memory page tables");
        iopMemWriteMap = static_cast<u8**>(tables);
        iopMemReadMap = iopMemWriteMap + iopPageCount;
    }
    std::memset(iopMemWriteMap, 0, 2 * tableBytes);

    // The low five bits choose one of the 32 RAM pages: pages 0x05 and 0x25 share a host pointer,
    // so a store through one mirror shows in the others.
    for (u32 i = 0; i < ramMirrorPages; ++i)
        iopMemWriteMap[i] = iopMemReadMap[i] = iopMemory + ((i & 0x1f) << iopPageShift);
    iopMemWriteMap[pageExpansion] = iopMemReadMap[pageExpansion] = iopMemory + iopExpansionOffset;
    iopMemWriteMap[pageRegisters] = iopMemReadMap[pageRegisters] = iopHwRegs;

    // The IOP shares the BIOS images with the EE and cannot write them.
    if (eeMemory) {
        // Entered in the read table only, so storeMapped finds null and the store is dropped.
        // Without EE memory these pages stay null and read as 0.
        for (u32 i = 0; i < romPages; ++i)
            iopMemReadMap[pageRom + i] = eeMemoryArea(eeAreaRom) + (i << iopPageShift);
        for (u32 i = 0; i < rom1Pages; ++i)
            iopMemReadMap[pageRom1 + i] = eeMemoryArea(eeAreaRom1) + (i << iopPageShift);
    }
    // Left out of the write table, so that halfword and word stores reach the SIF routines instead
    // of plain memory.
    iopMemReadMap[pageSif] = iopMemory + iopSifAreaOffset;
}

IopMainMemoryBlock::IopMainMemoryBlock() : VtlbMemoryBlock(L"IOP Main Memory (2mb)", iopMemoryBlockSize) {}

IopMainMemoryBlock::~IopMainMemoryBlock()
{
    iopMemory = nullptr;
}

void IopMainMemoryBlock::Release()
{
    VtlbMemoryBlock::Release();
    iopMemory = nullptr;
}

void IopMainMemoryBlock::Commit()
{
    VtlbMemoryBlock::Commit();
    iopMemory = GetPtr();
}

void IopMainMemoryBlock::Reset()
{
    VtlbMemoryBlock::Reset();
    // Must be set before iopMemoryReset, which adds its offsets to iopMemory.
    iopMemory = GetPtr();
    iopMemoryReset();
}

void IopMainMemoryBlock::Decommit()
{
    VtlbMemoryBlock::Decommit();
    // One free covers both tables, as iopMemReadMap points into the same allocation. The null
    // write map makes the next reset allocate again.
    std::free(iopMemWriteMap);
    iopMemWriteMap = nullptr;
    iopMemReadMap = nullptr;
    iopMemory = nullptr;
}
