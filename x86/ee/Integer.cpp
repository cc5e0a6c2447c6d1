// The moves of the shift-amount register SA.
#include "EeRecompiler.h"
#include "RecRoutines.h"

#include "x86emitter/x86emitter.h"

namespace
{
xMem32 saMem()
{
    return xMem32(&cpuRegs.sa);
}

u32 imm16()
{
    return cpuRegs.code & 0xffff;
}

// MTSAB (bytes, mask 15) and MTSAH (halfwords, mask 7, then doubled).
void moveToSa(u32 mask, int shift)
{
    const int rs = recRs();
    const u32 imm = imm16() & mask;
    if (recGprKnown(rs)) {
        const u32 value = ((eeConstValues[rs]._u32[0] ^ imm16()) & mask) << shift;
        xMovMemImm(saMem(), static_cast<s32>(value));
        return;
    }
    recLoadGprToX86(rs, eax);
    xAluRegImm(xAND, eax, static_cast<s32>(mask));
    xAluRegImm(xXOR, eax, static_cast<s32>(imm));
    if (shift) xShiftRegImm(xSHL, eax, static_cast<u8>(shift));
    xMovMemReg(saMem(), eax);
}
} // namespace

void recMTSAB()
{
    moveToSa(15, 0);
}

void recMTSAH()
{
    moveToSa(7, 1);
}

void recMTSA()
{
    const int rs = recRs();
    if (recGprKnown(rs)) {
        xMovMemImm(saMem(), static_cast<s32>(eeConstValues[rs]._u32[0] & 15));
        return;
    }
    recLoadGprToX86(rs, eax);
    xMovMemReg(saMem(), eax);
    xAluMemImm(xAND, saMem(), 15);
}

void recMFSA()
{
    const int rd = recRd();
    if (rd == 0) return;
    recDropGprCopies(rd);
    eeConstMask &= ~(1u << rd);
    eeConstStoredMask &= ~(1u << rd);
    xMovRegMem(eax, saMem());
    xMovMemReg(xMemOperand(&cpuRegs.gpr[rd]._u32[0]), eax);
    xMovMemImm(xMem32(&cpuRegs.gpr[rd]._u32[1]), 0);
}
