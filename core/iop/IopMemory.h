// The IOP's address space: the memory block with RAM, the expansion area and the SIF area, the
// two page tables through which reads and writes find host memory, and the access routines that
// every IOP access goes through. Addresses are masked to 29 bits, so KUSEG, KSEG0 and KSEG1 name
// the same bytes.
#pragma once

#include <cstring>

#include "Utilities/Dependencies.h"
#include "core/memory/EeMemory.h"

static const u32 iopRamSize = 0x200000;
static const u32 iopExpansionOffset = 0x200000;
static const u32 iopSifAreaOffset = 0x210000;
static const u32 iopSifAreaSize = 0x100;
static const u32 iopMemoryBlockSize = 0x210100;
// Host base wished for the IOP block, after the EE block.
static const uptr iopMemoryHostBase = 0x24000000;

static const u32 iopPageShift = 16;
static const u32 iopPageCount = 0x2000; // 64 KB pages of the 29-bit space

// Base of the IOP memory block; valid exactly while the block is committed, else null.
inline u8* iopMemory;
// One host pointer per 64 KB page, null where nothing stands behind the page. Both tables live
// in one allocation, the write table first; they exist from the block's first reset until it is
// decommitted.
inline u8** iopMemWriteMap;
inline u8** iopMemReadMap;

class IopMainMemoryBlock : public VtlbMemoryBlock
{
public:
    IopMainMemoryBlock();
    ~IopMainMemoryBlock() override;

    void Release() override;
    // Also sets iopMemory.
    void Commit() override;
    // Clears the block and rebuilds both page tables.
    void Reset() override;
    // Also frees the page tables and clears iopMemory.
    void Decommit() override;
};

// The block's reset: RAM mirrors, expansion area, register image, ROM, ROM1 and the SIF area.
void iopMemoryReset();

// The routes of everything that is not plain RAM or ROM within one page (physical addresses).
u8 iopReadSlow8(u32 address);
u16 iopReadSlow16(u32 address);
u32 iopReadSlow32(u32 address);

// RAM and ROM, read on every instruction fetch, cost one table lookup here; the register and
// SIF pages, which the tables also map, have routes of their own.
template <typename T> inline bool iopReadIsPlain(u32 a, const u8* page)
{
    const u32 n = a >> iopPageShift;
    return page && n != 0x1f80 && n != 0x1d00 && (a & 0xffff) <= 0x10000 - sizeof(T);
}

template <typename T, T (*slow)(u32)> inline T iopReadFast(u32 address)
{
    const u32 a = address & 0x1fffffff;
    const u8* page = iopMemReadMap[a >> iopPageShift];
    if (!iopReadIsPlain<T>(a, page)) return slow(a);
    T v;
    std::memcpy(&v, page + (a & 0xffff), sizeof(v));
    return v;
}

inline u8 iopRead8(u32 address)
{
    return iopReadFast<u8, iopReadSlow8>(address);
}
inline u16 iopRead16(u32 address)
{
    return iopReadFast<u16, iopReadSlow16>(address);
}
inline u32 iopRead32(u32 address)
{
    return iopReadFast<u32, iopReadSlow32>(address);
}
void iopWrite8(u32 address, u8 value);
void iopWrite16(u32 address, u16 value);
void iopWrite32(u32 address, u32 value);

// The host byte behind an address through the read or write table, or null where the page is
// not mapped.
u8* iopReadPointer(u32 address);
u8* iopWritePointer(u32 address);

// RAM as DMA reaches it: the address wraps at 2 MB.
inline u8* iopRamPointer(u32 address)
{
    return iopMemory + (address & (iopRamSize - 1));
}
