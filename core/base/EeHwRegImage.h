// The image of the EE hardware register pages 0x10000000-0x1000ffff. Registers are 32 bits at
// 16-byte steps and the bytes between them are plain storage; other units read and write
// their registers here directly, and generated code reads INTC_STAT straight from it. Saved
// whole as a 64 KB block.
#pragma once

#include "Utilities/Dependencies.h"

// The register at guest address A lives at offset A & 0xffff.
alignas(16) inline u8 eeHwRegs[0x10000];

static const u32 eeHwAddrIntcStat = 0x1000f000;

inline u32* eeHwRegWord(u32 address)
{
    return reinterpret_cast<u32*>(&eeHwRegs[address & 0xffff]);
}
inline u32& eeHwReg(u32 address)
{
    return *eeHwRegWord(address);
}
