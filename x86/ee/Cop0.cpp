// The COP0 instructions: DI, MTC0 and the COP0 branches inline, MTC0 of Status and of the PCCR
// and the TLB instructions as calls from the middle of the block, which goes on; EI and ERET
// call their interpreter routine and end the block with an event test due.
#include "EeRecompiler.h"
#include "RecRoutines.h"

#include "core/base/EeHwRegImage.h"
#include "core/ee/EeCop0.h"
#include "core/ee/EeOpcodes.h"
#include "x86emitter/x86emitter.h"

namespace
{
const int cop0Count = 9, cop0Status = 12, cop0Debug = 24, cop0Perf = 25;
// The DMA controller's D_STAT and D_PCR, which the R5900 wires to the COP0 condition.
const u32 dmacStat = 0x1000e010, dmacPcr = 0x1000e020;

xMemOperand cop0Reg(int r)
{
    return xMemOperand(&cpuRegs.cop0.r[r]);
}

// The value an MTC0 hands to a host routine: translated code stores it here first, since the
// guarded call passes no arguments.
u32 movedValue;

void writeStatus()
{
    cop0WriteStatus(movedValue);
}

void writePccr()
{
    // The counters run up to now under the old modes.
    eeUpdatePerfCounters();
    cpuRegs.pccr = movedValue;
    perfCheckModes();
}

// rt's low word into eax.
void loadMovedValue()
{
    recLoadGprToX86(recRt(), eax);
}

void callWithValue(void (*routine)())
{
    loadMovedValue();
    xMovMemReg(xMemOperand(&movedValue), eax);
    recFlushForCall(recFlushAll);
    recEmitGuardedCall(routine);
}

// The TLB instructions: their row's interpreter routine from the middle of the block.
void callInBlock()
{
    recFlushForCall(recFlushAll);
    recEmitGuardedCall(eeGetCurrentOpcode()->interpret);
}

// BC0F (0), BC0T (1), BC0FL (2), BC0TL (3) by the rt field.
void copBranch()
{
    const u32 kind = (cpuRegs.code >> 16) & 3;
    recFlushDeadRegs();
    xMovRegMem(eax, xMemOperand(eeHwRegWord(dmacPcr)));
    xMovRegImm(ecx, 0x3ff);
    xUnaryReg(xNOT, eax);
    xAluRegMem(xOR, eax, xMemOperand(eeHwRegWord(dmacStat)));
    xAluRegReg(xAND, eax, ecx);
    xAluRegReg(xCMP, eax, ecx);
    // To the not-taken path: JNE for the T forms, JE for the F forms.
    const xPendingJump notTaken(4, (kind & 1) ? xCondNE : xCondE);
    unmarkNeededMMXregs();
    unmarkNeededXMMregs();
    recBranchImmFinish(reinterpret_cast<u32*>(notTaken.JumpEnd - 4), (kind & 2) != 0);
}
} // namespace

void recMTC0()
{
    const int rd = recRd();
    switch (rd) {
    case cop0Status:
        callWithValue(writeStatus);
        break;
    case cop0Count:
        loadMovedValue();
        xMovRegMem(ecx, xMemOperand(&cpuRegs.cycle));
        xMovMemReg(cop0Reg(cop0Count), eax);
        xMovMemReg(xMemOperand(&lastCountCycle), ecx);
        break;
    case cop0Debug:
        break;
    case cop0Perf:
        switch (cpuRegs.code & 0x3f) {
        case 0:
            callWithValue(writePccr);
            break;
        case 1:
        case 3: {
            const int which = (cpuRegs.code & 2) ? 1 : 0;
            loadMovedValue();
            xMovRegMem(ecx, xMemOperand(&cpuRegs.cycle));
            xMovMemReg(xMemOperand(which ? &cpuRegs.pcr1 : &cpuRegs.pcr0), eax);
            xMovMemReg(xMemOperand(&lastPerfCycle[which]), ecx);
            break;
        }
        default:
            break;
        }
        break;
    default:
        recStoreGprToMem(recRt(), cop0Reg(rd));
        break;
    }
}

void recDI()
{
    // EIE is cleared when EDI, EXL or ERL is set, or in kernel mode.
    xMovRegMem(eax, cop0Reg(cop0Status));
    xTestRegImm(eax, 0x20006);
    xPendingJump8 toClear(xCondNE);
    xTestRegImm(eax, 0x18);
    xPendingJump8 past(xCondNE);
    toClear.SetTarget();
    xAluRegImm(xAND, eax, static_cast<s32>(0xfffeffff));
    xMovMemReg(cop0Reg(cop0Status), eax);
    past.SetTarget();
}

void recEI()
{
    recCallInterpreter(eeGetCurrentOpcode()->interpret);
}

void recERET()
{
    recCallInterpreter(eeGetCurrentOpcode()->interpret);
}

void recTLBR()
{
    callInBlock();
}
void recTLBWI()
{
    callInBlock();
    recTlbWriteBlock = eeRecCompileCount;
}
void recTLBWR()
{
    callInBlock();
    recTlbWriteBlock = eeRecCompileCount;
}
void recTLBP()
{
    callInBlock();
}

void recBC0F()
{
    copBranch();
}
void recBC0T()
{
    copBranch();
}
void recBC0FL()
{
    copBranch();
}
void recBC0TL()
{
    copBranch();
}

namespace
{
// rt := eax sign-extended (the upper 64 bits kept).
void writeRt()
{
    const int rt = recRt();
    eeConstMask &= ~(1u << rt);
    eeConstStoredMask &= ~(1u << rt);
    recDropGprCopies(rt);
    xMovMemReg(xMemOperand(&cpuRegs.gpr[rt]._u32[0]), eax);
    xEmitByte(0x99); // CDQ
    xMovMemReg(xMemOperand(&cpuRegs.gpr[rt]._u32[1]), edx);
}

void updatePerfCounters()
{
    eeUpdatePerfCounters();
}
} // namespace

void recMFC0()
{
    const int rt = recRt(), rd = recRd();
    if (rd == cop0Count) {
        // Each read advances Count, by at least 1, also when the value is thrown away.
        xMovRegMem(ecx, xMemOperand(&cpuRegs.cycle));
        xMovRegReg(eax, ecx);
        xAluRegMem(xSUB, eax, xMemOperand(&lastCountCycle));
        xPendingJump8 moved(xCondNE);
        xIncDecReg(xINC, eax);
        moved.SetTarget();
        xAluMemReg(xADD, cop0Reg(cop0Count), eax);
        xMovMemReg(xMemOperand(&lastCountCycle), ecx);
        xMovRegMem(eax, cop0Reg(cop0Count));
        if (rt != 0) writeRt();
        return;
    }
    if (rt == 0 || rd == cop0Debug) return;
    if (rd == cop0Perf) {
        const u32 function = cpuRegs.code & 0x3f;
        if (function == 0) {
            xMovRegMem(eax, xMemOperand(&cpuRegs.pccr));
        } else if (function == 1 || function == 3) {
            recFlushForCall(recFlushAll);
            recEmitGuardedCall(updatePerfCounters);
            xMovRegMem(eax, xMemOperand(function == 1 ? &cpuRegs.pcr0 : &cpuRegs.pcr1));
        } else {
            return;
        }
        writeRt();
        return;
    }
    // Sign-extended and unmasked, Status too.
    xMovRegMem(eax, cop0Reg(rd));
    writeRt();
}
