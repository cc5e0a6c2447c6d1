// Helpers shared by the three allocator tables.
#pragma once

#include "x86/regalloc/RegAlloc.h"
#include "core/base/EeRegisters.h"

namespace regAllocDetail
{

// GPR 0-31, then HI (32) and LO (33), which follow the GPRs in cpuRegs.
inline u128* gprHome(int reg)
{
    if (reg == 32) return &cpuRegs.hi;
    if (reg == 33) return &cpuRegs.lo;
    return &cpuRegs.gpr[reg];
}

inline xMemOperand memAt(const void* address, s32 offset = 0)
{
    return xMemOperand(reinterpret_cast<uptr>(address) + offset);
}

inline bool gprFlag(int reg, u8 mask)
{
    return (eeCurInstInfo->gpr[reg] & mask) != 0;
}

} // namespace regAllocDetail
