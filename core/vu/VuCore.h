// Stand-in for the vector units' register record: the leading fields, in their fixed order,
// that the recompilers' register allocator addresses (VF and ACC in XMM registers, VI and the
// two fields after ACC in x86 registers). The full record of the VU interpreter replaces it.
#pragma once

#include <cstddef>

#include "Utilities/Dependencies.h"

// Lanes x, y, z, w from the lowest address up.
union VuVector {
    u32 UL[4];
    float F[4];
    u128 UQ;
};
static_assert(sizeof(VuVector) == 16);

// A VI slot: the value is the first word; VI 0-15 hold 16 bits in its low half.
union VuIntSlot {
    u32 UL;
    u16 US[2];
    u128 UQ;
};
static_assert(sizeof(VuIntSlot) == 16);

struct alignas(16) VuCoreState {
    VuVector VF[32];
    VuIntSlot VI[32];
    VuVector ACC;
    VuVector divResult;
    VuVector efuResult;
    // VU0: 4 KB each, VU1: 16 KB each; valid while the VU memory block is committed.
    u8* Micro;
    u8* Mem;
};
static_assert(offsetof(VuCoreState, VF) == 0x000);
static_assert(offsetof(VuCoreState, VI) == 0x200);
static_assert(offsetof(VuCoreState, ACC) == 0x400);
static_assert(offsetof(VuCoreState, divResult) == 0x410);
static_assert(offsetof(VuCoreState, efuResult) == 0x420);

inline VuCoreState VU0;
inline VuCoreState VU1;
