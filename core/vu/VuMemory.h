// The on-chip memories of VU0 and VU1, carved out of one guest memory block.
#pragma once

#include "core/memory/EeMemory.h"

// Offsets from the block's base; savestates and the EE's VU memory windows rely on them.
// clang-format off
enum VuOnChipArea : int { vuAreaVu0Micro = 0, vuAreaVu0Data, vuAreaVu1Micro, vuAreaVu1Data, vuAreaCount };
struct VuOnChipAreaInfo {
    const char* name;
    u32 offset;
    u32 size;
};
constexpr VuOnChipAreaInfo vuOnChipAreas[vuAreaCount] = {
    // name               offset  size
    {"VU0 micro memory",  0x0000, 0x1000},
    {"VU0 data memory",   0x1000, 0x1000},
    {"VU1 micro memory",  0x2000, 0x4000},
    {"VU1 data memory",   0x6000, 0x4000},
};
// clang-format on

static const u32 vuOnChipMemorySize = 0xa000;
static_assert(vuOnChipAreas[vuAreaCount - 1].offset + vuOnChipAreas[vuAreaCount - 1].size ==
                  vuOnChipMemorySize,
              "the four memories tile the VU block");

// Host base wished for the VU block, after the EE block (0x20000000) and the IOP block
// (0x24000000).
static const uptr vuOnChipMemoryHostBase = 0x28000000;

class VuOnChipMemoryReserve : public VtlbMemoryBlock
{
public:
    VuOnChipMemoryReserve();
    ~VuOnChipMemoryReserve() override;

    using VtlbMemoryBlock::Reserve;
    // At the wished host base (lower down when that is taken).
    u8* Reserve();
    // Also points VU0 and VU1 at their memories.
    void Commit() override;
    // Commits, then clears all four memories and both units' register files.
    void Reset() override;
    // Also clears the VU memory pointers.
    void Decommit() override;
    void Release() override;

    // Null while the block is not reserved.
    u8* Area(VuOnChipArea area) const;
};
