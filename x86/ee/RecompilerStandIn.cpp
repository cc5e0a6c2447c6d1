/*
 * Emits the x86 code that brings cpuRegs up to date before a call, and the code that fetches a
 * guest register's low word from wherever its newest value lives. Both work at the emitter's
 * position from the allocator's slot tables and the constant masks. The flags recPcStored and
 * recCodeStored keep pc and code from being stored twice for one instruction.
 */
#include "x86/ee/RecompilerStandIn.h"

#include "x86/regalloc/RegAlloc.h"
#include "x86emitter/MmxState.h"
#include "core/ee/EeRegisters.h"

u32 recCompilePc;
u32 recInstructionWord;
bool recPcStored;
bool recCodeStored;

namespace
{

xMemOperand memAt(const void* address)
{
    return xMemOperand(address);
}

} // namespace

void recFlushForCall(u32 flags)
{
    // The call clobbers these three whatever the flags say.
    for (int i = 0; i < 3; ++i) {
        if (x86Slots[i].inuse) _releaseX86slot(i);
    }
    if ((flags & recFlushPc) && !recPcStored) {
        xMovMemImm(xMem32(memAt(&cpuRegs.pc)), static_cast<s32>(recCompilePc));
        recPcStored = true;
    }
    if ((flags & recFlushCode) && !recCodeStored) {
        xMovMemImm(xMem32(memAt(&cpuRegs.code)), static_cast<s32>(recInstructionWord));
        recCodeStored = true;
    }
    // Release wins when both XMM flags are given; the MMX pair below works the same way.
    if (flags & recFlushXmmRelease)
        _releaseAllXMMslots();
    else if (flags & recFlushXmmWriteBack)
        _writeBackAllXMMslots();
    if (flags & recFlushMmxRelease)
        _releaseAllMMXslots();
    else if (flags & recFlushMmxWriteBack)
        _writeBackAllMMXslots();
    if (flags & recFlushConstants) _storeAllConstGPRs();
    if (mmxUsed) {
        if (x86Host.FeatureBitsExt & x86FeatureExt_3DNOW)
            xFemms();
        else
            xEmms();
        mmxUsed = 0;
    }
}

void recLoadGprToX86(int gpr, const xHostReg32& reg)
{
    if (gpr == 0) {
        xAluRegReg(xXOR, reg, reg);
        return;
    }
    if (eeConstMask & (1u << gpr)) {
        xMovRegImm(reg, static_cast<s32>(eeConstValues[gpr]._u32[0]));
        return;
    }
    // Only a slot with the write bit is of interest: a copy that was merely read equals cpuRegs,
    // and the load at the end serves it.
    for (int i = 0; i < 8; ++i) {
        const XmmSlot& slot = xmmSlots[i];
        if (slot.inuse && slot.type == xmmTypeGpr && slot.reg == gpr && (slot.mode & regModeWrite)) {
            xMovdRegXmm(reg, xHostRegXMM(i));
            return;
        }
    }
    for (int i = 0; i < 8; ++i) {
        const MmxSlot& slot = mmxSlots[i];
        if (slot.inuse && slot.reg == gpr && (slot.mode & regModeWrite)) {
            _setMMXused();
            xSimdRegRegOpcodeOnly(0x7E, xHostRegMMX(i), reg); // MOVD r32, mm
            return;
        }
    }
    xMovRegMem(reg, memAt(&cpuRegs.gpr[gpr]._u32[0]));
}
