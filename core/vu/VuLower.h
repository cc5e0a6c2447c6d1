// The lower instructions of a VU pair: the main table by bits 25-31 (loads and stores with an
// offset, the immediate integer forms, the flag tests, branches and jumps), under entry 0x40 the
// integer ALU by bits 0-5, and under its entries 0x3c-0x3f four tables by bits 6-10 (moves, the
// incrementing loads and stores, FDIV and EFU, the random register, XTOP, XITOP, XGKICK).
//
// Each unit has its own tables, bound to that unit; they differ in the data-memory map (VU0
// sees VU1's registers through a window), XTOP, which VIF XITOP reads, the branch address mask,
// and XGKICK, which only VU1 has.
#pragma once

#include "core/vu/VuUpper.h"

struct VuLowerTables {
    VuOpFn main[128]; // by bits 25-31; 0x40 leads into op
    VuOpFn op[64];    // by bits 0-5; 0x3c-0x3f lead into sub
    VuOpFn sub[4][32];
};

extern const VuLowerTables vu0LowerTables;
extern const VuLowerTables vu1LowerTables;

// The 16 bytes quadword address q of the unit's data memory names (for VU0 with bit 10 set, a
// slot of VU1's VF and VI registers).
u8* vuDataQuad(const VuCoreState& vu, u32 q);
