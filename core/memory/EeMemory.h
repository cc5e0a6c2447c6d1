// The EE's directly addressed memory (main RAM, scratchpad, ROM images and the two DMA
// scratch areas) in one block, and the memory blocks that own guest memories.
#pragma once

#include "Utilities/Dependencies.h"
#include "Utilities/VirtualMemory.h"

// The memory map, the TLB, DMA and savestates address the areas by these offsets, so they are
// part of the design and never move.
enum EeMemoryAreaIndex : int {
    eeAreaMainRam = 0,
    eeAreaScratchpad,
    eeAreaRom,
    eeAreaRom1,
    eeAreaRom2,
    eeAreaErom,
    eeAreaDmaZeroRead, // DMA reads from unmapped addresses come from here
    eeAreaDmaDiscard,  // DMA writes to unmapped addresses land here
    eeAreaCount,
};

struct EeMemoryArea {
    const char* name;
    u32 offset; // in eeMemory
    u32 size;
    u32 physical; // guest physical address, or eeAreaNotMapped
};

static const u32 eeAreaNotMapped = 0xffffffff;

// clang-format off
constexpr EeMemoryArea eeMemoryAreas[eeAreaCount] = {
    // name                 offset     size       guest physical
    {"Main RAM",            0x0000000, 0x2000000, 0x00000000},
    {"Scratchpad",          0x2000000, 0x0004000, eeAreaNotMapped}, // only through a TLB entry
    {"ROM",                 0x2004000, 0x0400000, 0x1fc00000},
    {"ROM1",                0x2404000, 0x0040000, 0x1e000000},
    {"ROM2",                0x2444000, 0x0080000, 0x1e400000},
    {"EROM",                0x24c4000, 0x01c0000, 0x1e040000},
    {"DMA zero-read area",  0x2684000, 0x0100000, eeAreaNotMapped},
    {"DMA discard area",    0x2784000, 0x0100000, eeAreaNotMapped},
};
// clang-format on

static const u32 eeMemoryBlockSize = 0x2884000;
static_assert(eeMemoryAreas[eeAreaCount - 1].offset + eeMemoryAreas[eeAreaCount - 1].size ==
                  eeMemoryBlockSize,
              "the areas tile the EE memory block");

// Base of the EE memory block; valid exactly while the block is committed, else null.
extern u8* eeMemory;

class MainMemoryFaultListener;
// Exists from the first reset of the EE block until its release.
extern MainMemoryFaultListener* mainMemoryFaultListener;

inline u8* eeMemoryArea(EeMemoryAreaIndex area)
{
    return eeMemory + eeMemoryAreas[area].offset;
}

// The BIOS images (ROM, ROM1, ROM2 and EROM) lie in one run of the block and are read-only to
// the guest: stores that would touch a byte of the run are dropped.
static const u32 eeReadOnlyOffset = eeMemoryAreas[eeAreaRom].offset;
static const u32 eeReadOnlyBytes =
    eeMemoryAreas[eeAreaErom].offset + eeMemoryAreas[eeAreaErom].size - eeReadOnlyOffset;
static_assert(eeMemoryAreas[eeAreaRom1].offset == eeMemoryAreas[eeAreaRom].offset + eeMemoryAreas[eeAreaRom].size &&
                  eeMemoryAreas[eeAreaRom2].offset == eeMemoryAreas[eeAreaRom1].offset + eeMemoryAreas[eeAreaRom1].size &&
                  eeMemoryAreas[eeAreaErom].offset == eeMemoryAreas[eeAreaRom2].offset + eeMemoryAreas[eeAreaRom2].size,
              "the BIOS images are one run");

// Host address of the run's first byte, as direct VTLB pages hold host addresses.
inline u32 eeReadOnlyHostStart()
{
    return static_cast<u32>(reinterpret_cast<uptr>(eeMemory)) + eeReadOnlyOffset;
}

// Whether a store of bytes at host address host touches the read-only run.
inline bool eeStoreReachesReadOnly(u32 host, u32 bytes)
{
    return host - (eeReadOnlyHostStart() - (bytes - 1)) < eeReadOnlyBytes + bytes - 1;
}

// Host base wished for the EE block; the IOP block takes 0x24000000 and the VU block
// 0x28000000.
static const uptr eeMemoryHostBase = 0x20000000;

// A guest memory: one reserved range below host address 0x80000000 (the VTLB tells direct
// pages by bit 31), committed whole and read+write, never executable.
class VtlbMemoryBlock
{
public:
    VtlbMemoryBlock(const wxString& name, u32 defaultSize);
    virtual ~VtlbMemoryBlock();
    DeclareNoncopyableObject(VtlbMemoryBlock);

    // Reserves the default size, at hostBase when that range is free, else lower down;
    // returns the base actually reserved (the existing one when already reserved). Throws
    // Exception::OutOfMemory when no range below 0x80000000 can be had.
    virtual u8* Reserve(uptr hostBase);
    virtual void Release();
    // Commits every reserved page, unless some page is committed already. Throws
    // Exception::OutOfMemory when the commit fails.
    virtual void Commit();
    // Commit, then zero the committed pages.
    virtual void Reset();
    virtual void Decommit();
    // Only while nothing is reserved.
    virtual void SetBaseAddress(uptr address);

    u8* GetPtr() const { return m_reserve.GetPtr(); }
    const wxString& GetName() const { return m_reserve.GetName(); }
    u32 GetReservedPages() const { return m_reserve.GetReservedPages(); }
    u32 GetCommittedPages() const { return m_reserve.GetCommittedPages(); }
    bool IsReserved() const { return m_reserve.IsReserved(); }
    bool IsCommitted() const { return m_reserve.IsCommitted(); }

protected:
    // Null when the range is taken.
    u8* ReserveFreeRangeAt(uptr address);

    VmReserve m_reserve;
    u32 m_defaultSize;
};

class EeMainMemoryBlock : public VtlbMemoryBlock
{
public:
    EeMainMemoryBlock();
    ~EeMainMemoryBlock() override;

    void Release() override;
    // Also sets eeMemory.
    void Commit() override;
    // Rebuilds the EE address map: clears the block, starts the VTLB afresh, registers every
    // region's handlers, fills the physical map, maps the segments onto it and loads the BIOS.
    // Throws Exception::BiosLoadFailed.
    void Reset() override;
    // Also clears eeMemory.
    void Decommit() override;
};
