// The fields of an R3000A instruction word. Every engine of the IOP decodes through these: the
// interpreter and the translators read the current word in iopRegs.code (the default), the
// recompiler's block analysis passes the word it looks ahead at.
#pragma once

#include "core/iop/IopCore.h"

inline u32 iopOpcode(u32 code = iopRegs.code)
{
    return code >> 26;
}
inline u32 iopFunct(u32 code = iopRegs.code)
{
    return code & 0x3f;
}
inline u32 iopRs(u32 code = iopRegs.code)
{
    return (code >> 21) & 0x1f;
}
inline u32 iopRt(u32 code = iopRegs.code)
{
    return (code >> 16) & 0x1f;
}
inline u32 iopRd(u32 code = iopRegs.code)
{
    return (code >> 11) & 0x1f;
}
inline u32 iopSa(u32 code = iopRegs.code)
{
    return (code >> 6) & 0x1f;
}
inline u32 iopImm(u32 code = iopRegs.code)
{
    return code & 0xffff;
}
inline u32 iopSimm(u32 code = iopRegs.code)
{
    return static_cast<u32>(static_cast<s32>(static_cast<s16>(code & 0xffff)));
}
// A J or JAL lands in the 256 MB region of the instruction after it.
inline u32 iopJumpTarget(u32 pc, u32 code = iopRegs.code)
{
    return (pc & 0xf0000000) | ((code & 0x03ffffff) << 2);
}
