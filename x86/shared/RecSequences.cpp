#include "x86/shared/RecSequences.h"

namespace
{
// The group-1 digit of each logic kind; -1 for kinds that emit nothing.
int logicKindDigit(int kind)
{
    static constexpr s8 digits[] = {4 /* AND */, 1 /* OR */, 6 /* XOR */,
                                    1 /* NOR: OR, complemented later */};
    return kind >= 0 && kind < static_cast<int>(arraysize(digits)) ? digits[kind] : -1;
}
} // namespace

void emitLogicImmReg(int kind, s32 imm)
{
    const int digit = logicKindDigit(kind);
    if (digit >= 0) xAluRegImm(xAluGroupIndex{static_cast<u8>(digit)}, eax, imm);
}

void emitLogicImmMem(int kind, const void* address, s32 imm)
{
    const int digit = logicKindDigit(kind);
    if (digit >= 0) xAluMemImm(xAluGroupIndex{static_cast<u8>(digit)}, xMem32(address), imm);
}

void emitLogicRegMem(int kind, const void* address)
{
    const int digit = logicKindDigit(kind);
    if (digit >= 0) xAluRegMem(xAluGroupIndex{static_cast<u8>(digit)}, ecx, xMemOperand(address));
}

void emitLogicMemReg(int kind, const void* address)
{
    const int digit = logicKindDigit(kind);
    if (digit >= 0) xAluMemReg(xAluGroupIndex{static_cast<u8>(digit)}, xMemOperand(address), ecx);
}

void emitStoreSignMask(const void* address)
{
    // LAHF puts SF in bit 15 of ax; the arithmetic shift spreads it over ax and CWDE over eax.
    xEmitByte(0x9F);
    xShiftRegImm(xSAR, ax, 15);
    xEmitByte(0x98);
    xMovMemReg(xMemOperand(address), eax);
}
