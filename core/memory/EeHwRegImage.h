// Stand-in for the image of the EE hardware register pages: generated code reads INTC_STAT
// straight from it. The hardware register pages build on this array when they arrive.
#pragma once

#include "Utilities/Dependencies.h"

// 0x10000000-0x1000ffff; the register at guest address A lives at offset A & 0xffff.
alignas(16) inline u8 eeHwRegs[0x10000];

static const u32 eeHwAddrIntcStat = 0x1000f000;

inline u32* eeHwRegWord(u32 address)
{
    return reinterpret_cast<u32*>(&eeHwRegs[address & 0xffff]);
}
