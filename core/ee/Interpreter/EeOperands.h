// Fields of the instruction word in cpuRegs.code and the register-file conventions that every
// interpreter routine shares: r0 is never written, and a 32-bit result is stored sign-extended
// into the low doubleword while the high doubleword stays.
#pragma once

#include "core/base/EeRegisters.h"

namespace EeInterp
{

// The fields of any word, for readers that do not go through cpuRegs (the disassembler).
inline u32 opRs(u32 code)
{
    return (code >> 21) & 0x1f;
}
inline u32 opRt(u32 code)
{
    return (code >> 16) & 0x1f;
}
inline u32 opRd(u32 code)
{
    return (code >> 11) & 0x1f;
}
inline u32 opSa(u32 code)
{
    return (code >> 6) & 0x1f;
}
inline u32 opImm(u32 code)
{
    return code & 0xffff;
}
inline s32 opSimm(u32 code)
{
    return static_cast<s16>(code & 0xffff);
}

inline u32 opRs()
{
    return opRs(cpuRegs.code);
}
inline u32 opRt()
{
    return opRt(cpuRegs.code);
}
inline u32 opRd()
{
    return opRd(cpuRegs.code);
}
inline u32 opSa()
{
    return opSa(cpuRegs.code);
}
// The coprocessor forms name the same fields after the registers they select.
inline u32 opFs()
{
    return opRd();
}
inline u32 opFt()
{
    return opRt();
}
inline u32 opFd()
{
    return opSa();
}
inline u32 opImm()
{
    return opImm(cpuRegs.code);
}
inline s32 opSimm()
{
    return opSimm(cpuRegs.code);
}

inline u64 gprU64(u32 n)
{
    return cpuRegs.gpr[n]._u64[0];
}
inline s64 gprS64(u32 n)
{
    return cpuRegs.gpr[n]._s64[0];
}
inline u32 gprU32(u32 n)
{
    return cpuRegs.gpr[n]._u32[0];
}
inline s32 gprS32(u32 n)
{
    return cpuRegs.gpr[n]._s32[0];
}

inline u64 signExtend32(u32 value)
{
    return static_cast<u64>(static_cast<s64>(static_cast<s32>(value)));
}

inline void setGpr64(u32 n, u64 value)
{
    if (n) cpuRegs.gpr[n]._u64[0] = value;
}
inline void setGpr32(u32 n, u32 value)
{
    setGpr64(n, signExtend32(value));
}

// Address of a load or store: rs plus the signed offset, wrapping at 32 bits.
inline u32 effectiveAddress()
{
    return gprU32(opRs()) + static_cast<u32>(opSimm());
}

} // namespace EeInterp
