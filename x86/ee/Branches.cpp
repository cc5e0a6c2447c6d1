// The jumps: J and JAL end the block at a known address linked through the block index, JR and
// JALR at the address in a register, read before the delay slot so that a slot that changes
// the register does not change the target.
#include "EeRecompiler.h"
#include "RecRoutines.h"

#include "x86emitter/x86emitter.h"

namespace
{
u32 jumpTarget()
{
    // recCompilePc is the delay slot's address here.
    return (recCompilePc & 0xf0000000) | ((cpuRegs.code & 0x3ffffff) << 2);
}
} // namespace

void recJ()
{
    const u32 target = jumpTarget();
    recCompileNextInstruction(true);
    recEmitBranchToPc(target);
}

void recJAL()
{
    const u32 target = jumpTarget();
    recSetConst(31, recCompilePc + 4);
    recCompileNextInstruction(true);
    recEmitBranchToPc(target);
}

void recJR()
{
    recEmitBranchToGpr(recRs());
}

void recJALR()
{
    const int rs = recRs(), rd = recRd();
    const u32 link = recCompilePc + 4;
    _grabX86reg(esi.Id, x86TypeEePcWriteBack, 0, regModeWrite);
    recLoadGprToX86(rs, esi);
    if (rd != 0) recSetConst(rd, link);
    _unmarkNeededMMXregs();
    _unmarkNeededXMMregs();
    recCompileNextInstruction(true);
    recStorePcFromWriteBack();
    recBranchState = 1;
    recFlushForCall(recFlushBlockExit);
    recEmitBlockExit(0xffffffff);
}
