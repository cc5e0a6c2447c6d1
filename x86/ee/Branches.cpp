// The jumps and the conditional branches. J and JAL end the block at a known address linked
// through the block index, JR and JALR at the address in a register, read before the delay slot
// so that a slot that changes the register does not change the target.
#include "EeRecompiler.h"
#include "RecRoutines.h"

#include <vector>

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
    grabX86reg(esi.Id, x86TypeEePcWriteBack, 0, regModeWrite);
    recLoadGprToX86(rs, esi);
    if (rd != 0) recSetConst(rd, link);
    unmarkNeededMMXregs();
    unmarkNeededXMMregs();
    recCompileNextInstruction(true);
    recStorePcFromWriteBack();
    recBranchState = 1;
    recFlushForCall(recFlushBlockExit);
    recEmitBlockExit(0xffffffff);
}

// --- conditional branches ----------------------------------------------------------------
//
// A conditional branch ends its block. Decided at translation time (known operands, or BEQ and
// BNE of one register), it translates the slot and leaves once; decided at run time, the test
// splits the code, and the slot is translated on each path from one saved compile state (only
// on the taken path for a likely branch). Tests read the low 64 bits: "less than zero" is bit
// 63 alone.

namespace
{
xMemOperand lo(int r)
{
    return xMemOperand(&cpuRegs.gpr[r]._u32[0]);
}
xMemOperand hi(int r)
{
    return xMemOperand(&cpuRegs.gpr[r]._u32[1]);
}
s64 constOf(int r)
{
    return static_cast<s64>(eeConstValues[r]._u64[0]);
}

// The delay slot's address is recCompilePc here; targets wrap modulo 2^32.
u32 branchTarget()
{
    return recCompilePc + (recSimm() << 2);
}

void foldedBranch(bool taken, bool likely)
{
    const u32 target = branchTarget();
    if (likely && !taken) {
        recEmitBranchToPc(recCompilePc + 4);
        return;
    }
    recCompileNextInstruction(true);
    recEmitBranchToPc(taken ? target : recCompilePc);
}

void landHere(const std::vector<xPendingJump>& jumps)
{
    for (const xPendingJump& j : jumps)
        j.SetTarget();
}

// The two paths after a test whose pending 32-bit jumps lead to the not-taken path.
void finishBranch(const std::vector<xPendingJump>& toNotTaken, bool likely)
{
    std::vector<u32*> sites;
    for (const xPendingJump& j : toNotTaken)
        sites.push_back(reinterpret_cast<u32*>(j.JumpEnd - 4));
    recBranchFinish(sites.data(), static_cast<int>(sites.size()), likely);
}

void clearNeededMarks()
{
    unmarkNeededMMXregs();
    unmarkNeededXMMregs();
}

// The 64-bit equality test of rs and rt. Jump-if-different: both JNE lead to the path for
// different values. Jump-if-equal (BNE): the one JE leads to the path for equal values.
std::vector<xPendingJump> emitEqualTest(bool jumpIfEqual)
{
    const int rs = recRs(), rt = recRt();
    recFlushDeadRegs();
    const auto compareWord = [rs, rt](int w) {
        const xMemOperand rsWord(&cpuRegs.gpr[rs]._u32[w]), rtWord(&cpuRegs.gpr[rt]._u32[w]);
        if (recGprKnown(rs)) {
            xAluMemImm(xCMP, xMem32(rtWord), static_cast<s32>(eeConstValues[rs]._u32[w]));
        } else if (recGprKnown(rt)) {
            xAluMemImm(xCMP, xMem32(rsWord), static_cast<s32>(eeConstValues[rt]._u32[w]));
        } else {
            xMovRegMem(eax, rsWord);
            xAluRegMem(xCMP, eax, rtWord);
        }
    };
    std::vector<xPendingJump> jumps;
    compareWord(0);
    if (jumpIfEqual) {
        xPendingJump8 lowDiffers(xCondNE);
        compareWord(1);
        jumps.emplace_back(4, xCondE);
        lowDiffers.SetTarget();
    } else {
        jumps.emplace_back(4, xCondNE);
        compareWord(1);
        jumps.emplace_back(4, xCondNE);
    }
    clearNeededMarks();
    return jumps;
}

// The sign test of rs: one pending jump to the not-taken path.
xPendingJump emitSignTest(bool takenIfNegative)
{
    const int rs = recRs();
    const int x = findXMMreg(rs, xmmTypeGpr, regModeRead);
    if (x >= 0) {
        xSimdRegRegNoPrefix(xSimd::MOVMSKPS, eax, xHostRegXMM(x));
        recFlushDeadRegs();
        xTestRegImm(al, 2);
        xPendingJump notTaken(4, takenIfNegative ? xCondE : xCondNE);
        clearNeededMarks();
        return notTaken;
    }
    xAluMemImm(xCMP, xMem32(hi(rs)), 0);
    xPendingJump notTaken(4, takenIfNegative ? xCondGE : xCondL);
    clearNeededMarks();
    return notTaken;
}

// BEQ (opcode 4), BNE (5), BEQL (0x14) and BNEL (0x15): taken on equal values for the even
// opcodes, likely from 0x14 on.
bool equalTaken()
{
    return ((cpuRegs.code >> 26) & 1) == 0;
}
bool likelyForm()
{
    return (cpuRegs.code >> 26) >= 0x14;
}

void foldEqualBranch()
{
    foldedBranch((constOf(recRs()) == constOf(recRt())) == equalTaken(), likelyForm());
}

void emitEqualBranch(int)
{
    if (!equalTaken() && likelyForm()) {
        // BNEL: the jumps of the jump-if-different test lead to its taken path, which comes
        // second; the fall-through (the slot skipped) comes first.
        const std::vector<xPendingJump> toTaken = emitEqualTest(false);
        const u32 target = branchTarget();
        recSaveCompileState();
        recEmitBranchToPc(recCompilePc + 4);
        landHere(toTaken);
        recRestoreCompileState();
        recCompileNextInstruction(true);
        recEmitBranchToPc(target);
        return;
    }
    finishBranch(emitEqualTest(!equalTaken()), likelyForm());
}

// Through the three-register template; BEQ and BNE of one register need no test.
void equalBranch()
{
    const int rs = recRs(), rt = recRt();
    if (rs == rt && !likelyForm() && !recGprKnown(rs)) {
        foldedBranch(equalTaken(), false);
        return;
    }
    recTemplateRdRsRt(foldEqualBranch, emitEqualBranch, emitEqualBranch, emitEqualBranch,
                      recUsesReadRs | recUsesReadRt);
}

// BLTZ, BGEZ and their likely and linking forms.
void signBranch(bool takenIfNegative, bool likely, bool link)
{
    const int rs = recRs();
    if (link) {
        eeConstMask &= ~(1u << 31);
        recFlushDeadRegs();
        eeConstMask &= ~(1u << 31);
        eeConstStoredMask &= ~(1u << 31);
        recDropGprCopies(31);
        xMovMemImm(xMem32(lo(31)), static_cast<s32>(recCompilePc + 4));
        xMovMemImm(xMem32(hi(31)), 0);
    }
    recFlushDeadRegs();
    if (recGprKnown(rs)) {
        foldedBranch((constOf(rs) < 0) == takenIfNegative, likely);
        return;
    }
    const xPendingJump notTaken = emitSignTest(takenIfNegative);
    recBranchImmFinish(reinterpret_cast<u32*>(notTaken.JumpEnd - 4), likely);
}

// BGTZ, BLEZ and their likely forms.
void zeroBranch(bool takenIfGreater, bool likely)
{
    const int rs = recRs();
    recFlushDeadRegs();
    if (recGprKnown(rs)) {
        const s64 v = constOf(rs);
        foldedBranch((v > 0) == takenIfGreater, likely);
        return;
    }
    retireXMMregGPR(rs, XmmRetire::WriteBack);
    retireMMXreg(rs, 1);
    xAluMemImm(xCMP, xMem32(hi(rs)), 0);
    xPendingJump toTaken(likely ? 4 : 1, takenIfGreater ? xCondG : xCondL);
    std::vector<xPendingJump> toNotTaken;
    toNotTaken.emplace_back(4, takenIfGreater ? xCondL : xCondG);
    xAluMemImm(xCMP, xMem32(lo(rs)), 0);
    toNotTaken.emplace_back(4, takenIfGreater ? xCondE : xCondNE);
    toTaken.SetTarget();
    clearNeededMarks();
    finishBranch(toNotTaken, likely);
}
} // namespace

void recBEQ()
{
    equalBranch();
}
void recBNE()
{
    equalBranch();
}
void recBEQL()
{
    equalBranch();
}
void recBNEL()
{
    equalBranch();
}
void recBGTZ()
{
    zeroBranch(true, false);
}
void recBLEZ()
{
    zeroBranch(false, false);
}
void recBGTZL()
{
    zeroBranch(true, true);
}
void recBLEZL()
{
    zeroBranch(false, true);
}
void recBLTZ()
{
    signBranch(true, false, false);
}
void recBGEZ()
{
    signBranch(false, false, false);
}
void recBLTZL()
{
    signBranch(true, true, false);
}
void recBGEZL()
{
    signBranch(false, true, false);
}
void recBLTZAL()
{
    signBranch(true, false, true);
}
void recBGEZAL()
{
    signBranch(false, false, true);
}
void recBLTZALL()
{
    signBranch(true, true, true);
}
void recBGEZALL()
{
    signBranch(false, true, true);
}
