// How blocks end: links to the blocks of branch targets, the split of a conditional branch, the
// run-time lookup of JR and JALR, the program end, and the prologue that stops a run whose budget
// is used up.
#include <climits>
#include <cstring>

#include "core/vu/VuProvider.h"
#include "x86/microVU/MicroVuCompile.h"
#include "x86/microVU/MicroVuLower.h"
#include "x86/microVU/MicroVuMoves.h"
#include "x86/microVU/MicroVuPipeline.h"
#include "x86/microVU/MicroVuRegCache.h"

namespace
{

struct EndSlots {
    u32 status, mac, clip;
};

// At a block start: slot 3 when the flags were handed over exactly, else the one before the next
// slot the entry state names.
EndSlots entrySlots(const MvuPipeState& entry)
{
    const auto newest = [&](u32 bit, int shift) {
        return (entry.exactFlags & bit) ? 3u : ((static_cast<u32>(entry.flagSlots) >> shift) - 1) & 3;
    };
    return {newest(1, 2), newest(2, 4), newest(4, 6)};
}

void storeResumeState(MicroVuUnit& unit, const MvuPipeState& state)
{
    u32 words[sizeof(MvuPipeState) / 4];
    std::memcpy(words, &state, sizeof(words));
    u32* const target = reinterpret_cast<u32*>(&unit.resumeState);
    for (u32 i = 0; i < sizeof(words) / 4; ++i)
        xMovMemImm(xMem32(target + i), static_cast<s32>(words[i]));
}

// The host functions may use every SSE register: xmm7 (Q and P) is kept across the call.
void callKeepingQp(MicroVuUnit& unit, const void* function)
{
    xMovPackedStore(xSimd::MOVAPS, xMemOperand(unit.xmmSave[7]), xmm7);
    xCallTo(function);
    xMovPackedLoad(xSimd::MOVAPS, xmm7, xMemOperand(unit.xmmSave[7]));
}

// Q, P and the flags of the chosen slots back into the unit's registers, the status in its
// 12-bit form.
void writeBackFlags(MicroVuUnit& unit, const EndSlots& slots, u32 qLane, u32 pLane)
{
    VuCoreState& vu = mvuState(unit);
    if (qLane) xSimdRegRegImm(xSimd::PSHUFD, xmm7, xmm7, 0xE5);
    xMovssMemReg(xMemOperand(&vu.VI[REG_Q].UL), xmm7);
    // Only VU1 has P.
    if (unit.index) {
        xSimdRegRegImm(xSimd::PSHUFD, xmm7, xmm7, pLane ? 3 : 2);
        xMovssMemReg(xMemOperand(&vu.VI[REG_P].UL), xmm7);
    }
    mvuEmitStatusToVi(unit, mvuStatusRegister(slots.status));
    xMovRegMem(eax, xMemOperand(&unit.macSlots[slots.mac]));
    xMovRegMem(ecx, xMemOperand(&unit.clipSlots[slots.clip]));
    xMovMemReg(xMemOperand(&vu.VI[REG_MAC].UL), eax);
    xMovMemReg(xMemOperand(&vu.VI[REG_CLIP].UL), ecx);
}

void setTpcAndExit(MicroVuUnit& unit, u32 tpc)
{
    xMovMemImm(xMem32(&mvuState(unit).VI[REG_TPC].UL), static_cast<s32>(tpc));
    xJumpTo(xCondAlways, unit.exitRoutine);
}

// The branch pair's target: its address + 8 + 8 x the signed 11-bit immediate.
u32 branchTargetWord(const MicroVuUnit& unit)
{
    const s32 imm = static_cast<s32>(unit.code << 21) >> 21;
    return (unit.compile.wordPc + 2 + 2 * static_cast<u32>(imm)) & unit.progMask;
}

MvuInstInfo& branchPairInfo(MicroVuUnit& unit)
{
    return mvuCurrentInfo(unit);
}

// Lands the near branch whose instruction ends at jumpEnd at target.
void patchNear(u8* jumpEnd, const u8* target)
{
    const s32 displacement = static_cast<s32>(target - jumpEnd);
    std::memcpy(jumpEnd - 4, &displacement, 4);
}
} // namespace

void mvuEmitProgramEnd(MicroVuUnit& unit, const MvuFlagTimeline* timeline, MvuEndKind kind)
{
    MvuCompileState& c = unit.compile;
    VuCoreState& vu = mvuState(unit);
    EndSlots slots = entrySlots(c.curBlock->pState);
    if (kind != mvuEndInterrupted) {
        slots = {mvuPickFlagSlot(timeline->statusAt, INT_MAX), mvuPickFlagSlot(timeline->macAt, INT_MAX),
                 mvuPickFlagSlot(timeline->clipAt, INT_MAX)};
    }
    unit.regCache->writeBackAll();
    u32 qLane = 0, pLane = 0;
    if (kind != mvuEndInterrupted) {
        // Every pending Q, P, FDIV flag and XGKICK completes.
        MvuInstInfo& info = mvuPairInfo(unit, c.count);
        info = MvuInstInfo{};
        c.cycleTemp = MvuCycleTemp{};
        mvuAdvanceCycles(unit, 100);
        c.cycles -= 100;
        qLane = unit.qLane;
        pLane = unit.pLane;
        if (info.divFlagNow) {
            info.sFlag.update = true;
            info.sFlag.writeSlot = static_cast<u8>(slots.status);
            mvuEmitFdivFlagMerge(unit, info);
        }
        if (info.kickNow) mvuEmitDelayedKick(unit);
        // The resume state is emptied for the next program.
        callKeepingQp(
            unit, reinterpret_cast<const void*>(unit.index ? mvuClearResumeState1 : mvuClearResumeState0));
    }
    writeBackFlags(unit, slots, qLane, pLane);
    if (kind != mvuEndInterrupted && !(unit.index == 1 && unit.compileConfig.mtvu))
        xAluMemImm(xAND, xMem32(&vpuStat()),
                   static_cast<s32>(~(unit.index ? vpuStatVu1Running : vpuStatVu0Running)));
    (void)vu;
    if (kind == mvuEndProgramNoTpc) return;
    setTpcAndExit(unit, mvuPairAddress(unit, c.wordPc));
}

void mvuEmitCutExit(MicroVuUnit& unit, u32 start, const MvuPipeState& entry)
{
    ++unit.cutExits;
    storeResumeState(unit, entry);
    xMovMemImm(xMem32(&unit.cutPending), 1);
    writeBackFlags(unit, entrySlots(entry), 0, 0);
    setTpcAndExit(unit, start);
}

void mvuEmitCycleCheck(MicroVuUnit& unit)
{
    MvuCompileState& c = unit.compile;
    // VU0 stops at a block start once its budget is used; VU1 only counts it and stops only at its
    // ceiling, a program that does not end.
    s32* const left = unit.index ? &unit.ceilingLeft : &unit.cyclesLeft;
    xAluMemImm(xCMP, xMem32(left), 0);
    xPendingJump inBudget(4, xCondG);
    storeResumeState(unit, c.curBlock->pState);
    mvuEmitProgramEnd(unit, nullptr, mvuEndInterrupted);
    inBudget.SetTarget();
    if (unit.index) xAluMemImm(xSUB, xMem32(left), static_cast<s32>(c.cycles));
    xAluMemImm(xSUB, xMem32(&unit.cyclesLeft), static_cast<s32>(c.cycles));
}

void mvuEmitBranchEnd(MicroVuUnit& unit, const MvuFlagTimeline& timeline)
{
    const u32 target = branchTargetWord(unit);
    if (branchPairInfo(unit).upper.hasEbit) {
        unit.compile.wordPc = target;
        mvuEmitProgramEnd(unit, &timeline, mvuEndProgram);
        return;
    }
    mvuEmitBlockExitFlags(unit, timeline);
    mvuLinkBlock(unit, target * 4);
}

void mvuEmitJumpEnd(MicroVuUnit& unit, const MvuFlagTimeline& timeline)
{
    if (!branchPairInfo(unit).upper.hasEbit) {
        mvuEmitIndirectJump(unit, timeline, &unit.branchTarget);
        return;
    }
    mvuEmitProgramEnd(unit, &timeline, mvuEndProgramNoTpc);
    xMovRegMem(eax, xMemOperand(&unit.branchTarget));
    xMovMemReg(xMemOperand(&mvuState(unit).VI[REG_TPC].UL), eax);
    xJumpTo(xCondAlways, unit.exitRoutine);
}

void mvuEmitIndirectJump(MicroVuUnit& unit, const MvuFlagTimeline& timeline, const u32* target)
{
    MvuBlock* const block = unit.compile.curBlock;
    // mvuJumpTarget looks the target up with the state this block hands over.
    block->endState = unit.compile.block.pState;
    mvuEmitBlockExitFlags(unit, timeline);
    unit.regCache->writeBackAll();
    xMovPackedStore(xSimd::MOVAPS, xMemOperand(unit.xmmSave[7]), xmm7);
    xMovRegMem(ecx, xMemOperand(target));
    xMovRegImm(edx, static_cast<s32>(reinterpret_cast<uptr>(block)));
    xCallTo(reinterpret_cast<const void*>(unit.index ? mvuJumpTarget1 : mvuJumpTarget0));
    xMovPackedLoad(xSimd::MOVAPS, xmm7, xMemOperand(unit.xmmSave[7]));
    xJmpReg(eax);
}

void mvuEmitCondBranchEnd(MicroVuUnit& unit, const MvuFlagTimeline& timeline, xCondition cond)
{
    MvuCompileState& c = unit.compile;
    // The fall-through compiled in place changes the compile state.
    MvuBlock* const block = c.curBlock;
    const u32 target = branchTargetWord(unit) * 4;
    const u32 fallThrough = (mvuPairAddress(unit, c.wordPc) + 16) & (unit.microSize - 8);
    const bool ends = branchPairInfo(unit).upper.hasEbit;
    mvuEmitBlockExitFlags(unit, timeline);
    if (ends) {
        mvuEmitProgramEnd(unit, &timeline, mvuEndProgramNoTpc);
        xAluMemImm(xCMP, xMem16(&unit.branchTarget), 0);
        xPendingJump8 taken(cond);
        setTpcAndExit(unit, fallThrough);
        taken.SetTarget();
        setTpcAndExit(unit, target);
        return;
    }
    xAluMemImm(xCMP, xMem16(&unit.branchTarget), 0);
    if (MvuBlock* next = mvuBlockSetFor(unit, fallThrough / 8).find(c.block.pState)) {
        xJumpTo(static_cast<xCondition>(cond ^ 1), next->codeStart);
        mvuLinkBlock(unit, target);
        return;
    }
    xPendingJump taken(4, cond);
    block->endState = c.block.pState;
    mvuCompileBlock(unit, fallThrough, &c.block.pState);
    const MvuPipeState endState = block->endState;
    MvuBlock* found = mvuBlockSetFor(unit, target / 8).find(endState);
    u8* const code = found ? found->codeStart : mvuCompileBlock(unit, target, &endState);
    patchNear(taken.JumpEnd, code);
}
