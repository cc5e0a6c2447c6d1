// What a VU instruction word occupies and touches: its functional unit, the VF registers and
// fields it reads and writes, the integer and control registers it reads and writes, and the
// latency of its FDIV or EFU result. The step stalls and issues into the pipelines from these
// records; the superVU block analysis reads the same tables.
#pragma once

#include "Utilities/Dependencies.h"

enum VuUnit : u8 {
    UnitNone = 0, // NOP and undefined words
    UnitFmac = 1,
    UnitFdiv = 2,
    UnitEfu = 3,
    UnitIalu = 4,
    UnitBranch = 5,
    UnitXgkick = 6,
};

// Bits of the usage sets viDest and viSrc: 0-15 VI00-VI15, 16 status, 17 MAC, 18 clip, then
// these.
enum VuUsageBit : u32 {
    USAGE_BIT_STATUS = 16,
    USAGE_BIT_MAC = 17,
    USAGE_BIT_CLIP = 18,
    USAGE_BIT_ACC = 19,
    USAGE_BIT_R = 20,
    USAGE_BIT_I = 21,
    USAGE_BIT_Q = 22,
    USAGE_BIT_P = 23,
    USAGE_BIT_VF00 = 24, // a VF operand is VF00 (viSrc only)
};

// Field masks are bit 3 x, bit 2 y, bit 1 z, bit 0 w. A VF register number 0 means none: VF00
// is never a dependency.
struct VuRegUsage {
    u8 unit; // a VuUnit
    u8 vfDest;
    u8 vfDestFields;
    u8 vfSrcFields0;
    u8 vfSrcFields1;
    u8 vfSrc0;
    u8 vfSrc1;
    u32 viDest;
    u32 viSrc;
    u32 latency; // FDIV, EFU or IALU latency in VU cycles
};
static_assert(sizeof(VuRegUsage) == 20);

// An analyser fills the whole record from its unit's currentWord, which the caller sets first.
using VuUsageFn = void (*)(VuRegUsage&);

// The same shape as the execute tables: upper by bits 0-5, whose 0x3c-0x3f lead to upperSub
// by bits 6-10; lower by bits 25-31, whose 0x40 leads to lowerOp by bits 0-5, whose 0x3c-0x3f
// lead to lowerSub by bits 6-10. The leading entries read currentWord again.
struct VuUsageTables {
    VuUsageFn upper[64];
    VuUsageFn upperSub[4][32];
    VuUsageFn lower[128];
    VuUsageFn lowerOp[64];
    VuUsageFn lowerSub[4][32];
};

// Bound to VU0 and VU1: each reads its own unit's currentWord.
extern const VuUsageTables vu0UsageTables;
extern const VuUsageTables vu1UsageTables;
