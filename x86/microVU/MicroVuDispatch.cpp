// The boundary between the host and generated VU code: the four routines in each unit's dispatch
// page, the exit for a failed lookup, and the host functions that generated code calls.
#include <cstring>

#include "SystemBase/CoreConfig.h"
#include "Utilities/Console.h"
#include "core/vu/VuProvider.h"
#include "x86/microVU/MicroVuFlags.h"
#include "x86/microVU/MicroVuUnit.h"
#include "Utilities/Threading.h"
#include "x86/shared/RecGuard.h"
#include "x86emitter/HostCpu.h"

namespace
{
// Held until Execute has left generated code: no exception unwinds through it.
RecHeldFailure heldFailure[2];

void ldmxcsr(const SseMxcsr& value)
{
    xEmitByte(0x0F);
    xEmitByte(0xAE);
    xEmitModRmMem(xMemOperand(&value.bitmask), 2);
}

void pushSaved()
{
    xPushReg(ebp);
    xPushReg(ebx);
    xPushReg(esi);
    xPushReg(edi);
}

void popSaved()
{
    xPopReg(edi);
    xPopReg(esi);
    xPopReg(ebx);
    xPopReg(ebp);
}

// TEST reg, mask; when any bit is set, OR eax, bit.
void orIfAny(const xHostReg32& reg, s32 mask, s32 bit)
{
    xTestRegImm(reg, mask);
    xPendingJump8 none(xCondE);
    xOR(eax, bit);
    none.SetTarget();
}

MicroVuUnit& unitOf(u32 index)
{
    return index ? mvuUnit1 : mvuUnit0;
}

// Ends the run at TPC = pc with the busy bit kept, and keeps the failure for Execute.
u8* failRun(MicroVuUnit& unit, u32 pc)
{
    heldFailure[unit.index].Hold();
    mvuState(unit).VI[REG_TPC].UL = pc & (unit.microSize - 8);
    unit.restartAfterRun = 1;
    xEmitCursor = unit.codeNext;
    return unit.failExitRoutine;
}

template <u32 Index> u8* runEntry(u32 startPc, s32 cycles)
{
    MicroVuUnit& unit = unitOf(Index);
    try {
        return mvuFindProgram(unit, startPc, cycles);
    } catch (...) {
        unit.cycleBudget = static_cast<u32>(cycles);
        unit.cyclesLeft = cycles;
        unit.ceilingLeft = mvuVu1RunCeiling;
        return failRun(unit, startPc);
    }
}

template <u32 Index> u8* jumpTarget(u32 target, MvuBlock* block)
{
    MicroVuUnit& unit = unitOf(Index);
    try {
        return mvuJumpTarget(unit, target, block);
    } catch (...) {
        return failRun(unit, target);
    }
}
} // namespace

RecHeldFailure& mvuHeldFailure(const MicroVuUnit& unit)
{
    return heldFailure[unit.index];
}

u8* __attribute__((fastcall)) mvuRunEntry0(u32 startPc, s32 cycles)
{
    return runEntry<0>(startPc, cycles);
}
u8* __attribute__((fastcall)) mvuRunEntry1(u32 startPc, s32 cycles)
{
    return runEntry<1>(startPc, cycles);
}
u8* __attribute__((fastcall)) mvuJumpTarget0(u32 target, MvuBlock* block)
{
    return jumpTarget<0>(target, block);
}
u8* __attribute__((fastcall)) mvuJumpTarget1(u32 target, MvuBlock* block)
{
    return jumpTarget<1>(target, block);
}

namespace
{
void testBadOp(u32 index, u32 number, u32 pc)
{
    MainConsole.WriteError("microVU%u Warning: Exiting... Block started with illegal opcode. [%04x] [%03d]",
                           index, pc, number);
}
} // namespace

void __attribute__((fastcall)) mvuTestBadOp0(u32 number, u32 pc)
{
    testBadOp(0, number, pc);
}

void __attribute__((fastcall)) mvuTestBadOp1(u32 number, u32 pc)
{
    testBadOp(1, number, pc);
}

void mvuClearResumeState0()
{
    if (mvuUnit0.cleared == 0) mvuUnit0.resumeState = MvuPipeState{};
}

void mvuClearResumeState1()
{
    if (mvuUnit1.cleared == 0) mvuUnit1.resumeState = MvuPipeState{};
}

void mvuEmitStatusFromVi(const MicroVuUnit& unit)
{
    // ZS and SS to bits 3 and 4, Z and S to 11 and 12, U, O, I, D to 16-19, their sticky bits
    // to 22-25.
    xMovRegMem(edx, xMemOperand(&mvuState(unit).VI[REG_STATUS].UL));
    xMovReg32(ebx, edx);
    xSHR(ebx, 3);
    xAND(ebx, 0x18);
    xMovReg32(ecx, edx);
    xSHL(ecx, 11);
    xAND(ecx, 0x1800);
    xOR(ebx, ecx);
    xSHL(edx, 14);
    xAND(edx, 0x3CF0000);
    xOR(ebx, edx);
}

void mvuEmitStatusToVi(const MicroVuUnit& unit, const xHostReg32& reg)
{
    xMovReg32(edx, reg);
    xXOR(eax, eax);
    orIfAny(edx, 0x0F00, 0x01);
    orIfAny(edx, 0xF000, 0x02);
    orIfAny(edx, 0x000F, 0x40);
    orIfAny(edx, 0x00F0, 0x80);
    xAND(edx, static_cast<s32>(0xFFFF0000));
    xSHR(edx, 14);
    xOR(eax, edx);
    xMovMemReg(xMemOperand(&mvuState(unit).VI[REG_STATUS].UL), eax);
}

void mvuEmitFlagWriteBack(const MicroVuUnit& unit)
{
    VuCoreState& vu = mvuState(unit);
    mvuEmitStatusToVi(unit, ebx);
    xMovRegMem(eax, xMemOperand(&unit.macSlots[0]));
    xMovMemReg(xMemOperand(&vu.VI[REG_MAC].UL), eax);
    xMovRegMem(eax, xMemOperand(&unit.clipSlots[0]));
    xMovMemReg(xMemOperand(&vu.VI[REG_CLIP].UL), eax);
    xMovssMemReg(xMemOperand(&vu.VI[REG_Q].UL), xmm7);
    if (unit.index) {
        xSimdRegRegImm(xSimd::PSHUFD, xmm0, xmm7, 0xAA);
        xMovssMemReg(xMemOperand(&vu.VI[REG_P].UL), xmm0);
    }
}

void mvuEmitDispatchers(MicroVuUnit& unit)
{
    VuCoreState& vu = mvuState(unit);
    u8* const saved = xEmitCursor;
    xEmitCursor = unit.dispatchPage;

    unit.startRoutine = reinterpret_cast<MvuEntryFn>(xEmitCursor);
    pushSaved();
    xCallTo(reinterpret_cast<const void*>(unit.index ? mvuRunEntry1 : mvuRunEntry0));
    ldmxcsr(vuMxcsrActive);
    // eax holds the block: the conversion works in ebx, ecx and edx.
    mvuEmitStatusFromVi(unit);
    for (int slot = 1; slot < 4; ++slot)
        xMovReg32(mvuStatusRegister(slot), ebx);
    xMovPackedLoad(xSimd::MOVAPS, xmm0, xMemOperand(&vu.VI[REG_MAC]));
    xShufpsRegReg(xmm0, xmm0, 0);
    xMovPackedStore(xSimd::MOVAPS, xMemOperand(unit.macSlots), xmm0);
    xMovPackedLoad(xSimd::MOVAPS, xmm0, xMemOperand(&vu.VI[REG_CLIP]));
    xShufpsRegReg(xmm0, xmm0, 0);
    xMovPackedStore(xSimd::MOVAPS, xMemOperand(unit.clipSlots), xmm0);
    xMovPackedLoad(xSimd::MOVAPS, xmm0, xMemOperand(&vu.VI[REG_P]));
    xMovPackedLoad(xSimd::MOVAPS, xmm7, xMemOperand(&vu.VI[REG_Q]));
    xShufpsRegReg(xmm7, xmm0, 0);
    xJmpReg(eax);

    unit.exitRoutine = xEmitCursor;
    ldmxcsr(fpuMxcsrActive);
    xCallTo(reinterpret_cast<const void*>(unit.index ? mvuAfterRun1 : mvuAfterRun0));
    popSaved();
    xRet();

    unit.kickResumeRoutine = xEmitCursor;
    pushSaved();
    ldmxcsr(vuMxcsrActive);
    xMovPackedLoad(xSimd::MOVAPS, xmm7, xMemOperand(unit.xmmSave[7]));
    for (int slot = 0; slot < 4; ++slot)
        xMovRegMem(mvuStatusRegister(slot), xMemOperand(&unit.statusSave[slot]));
    xCallJmpMem(true, xMemOperand(&unit.kickResumeAt));

    unit.kickExitRoutine = xEmitCursor;
    for (int slot = 0; slot < 4; ++slot)
        xMovMemReg(xMemOperand(&unit.statusSave[slot]), mvuStatusRegister(slot));
    ldmxcsr(fpuMxcsrActive);
    popSaved();
    xRet();

    unit.failExitRoutine = xEmitCursor;
    mvuEmitFlagWriteBack(unit);
    xJumpTo(xCondAlways, unit.exitRoutine);

    xEmitCursor = saved;
}

void mvuExecute(MicroVuUnit& unit, s32 cycles)
{
    VuCoreState& vu = mvuState(unit);
    const bool running = unit.index ? ((vpuStat() & vpuStatVu1Running) || coreConfig.MtvuMode())
                                    : (vpuStat() & vpuStatVu0Running) != 0;
    if (!running || !unit.startRoutine) return;
    s32 left = cycles, ran = 0;
    // Generated frames cannot be unwound by a cancellation (see recRunTranslated).
    Threading::ScopedNoCancel noCancel;
    for (int idleCuts = 0;;) {
        unit.cutPending = 0;
        unit.startRoutine(vu.VI[REG_TPC].UL, left);
        if (heldFailure[unit.index]) {
            unit.cutPending = 0;
            heldFailure[unit.index].RethrowIfHeld();
        }
        if (!unit.cutPending) return;
        // A cut run goes on at TPC with the budget left (VU1: up to its ceiling), in the emptied
        // cache when that was the cause. A cut that ran nothing twice in a row cannot get further.
        unit.cutPending = 0;
        const s32 used = unit.cyclesLeft;
        idleCuts = used ? 0 : idleCuts + 1;
        left -= used;
        ran += used;
        if (idleCuts > 1 || (unit.index ? ran >= mvuVu1RunCeiling : left <= 0)) return;
    }
}
