// Loads and stores: the address in ecx, a store's value in edx, a load's result in eax. Only a
// 32-bit load from RAM runs inline; everything else goes through the memory handlers, whose
// stores also drop translated code over the words they write.
#include "IopRecompiler.h"

#include "core/iop/IopInterpreter.h"
#include "core/iop/IopMemory.h"
#include "x86emitter/x86emitter.h"

namespace
{

// The handlers that translated code calls; nothing thrown may cross generated frames.
IOPREC_FASTCALL u32 read8(u32 a)
{
    return recGuarded([=] { return iopRead8(a); });
}
IOPREC_FASTCALL u32 read16(u32 a)
{
    return recGuarded([=] { return iopRead16(a); });
}
IOPREC_FASTCALL u32 read32(u32 a)
{
    return recGuarded([=] { return iopRead32(a); });
}
IOPREC_FASTCALL void write8(u32 a, u32 v)
{
    recGuarded([=] { iopWrite8(a, (u8)v); });
}
IOPREC_FASTCALL void write16(u32 a, u32 v)
{
    recGuarded([=] { iopWrite16(a, (u16)v); });
}
IOPREC_FASTCALL void write32(u32 a, u32 v)
{
    recGuarded([=] { iopWrite32(a, v); });
}
// Instructions run on the interpreter's routines, which decode iopRegs.code: the unaligned word
// accesses, and branches met in a delay slot.
IOPREC_FASTCALL void interpret(u32 op)
{
    recGuarded([=] { iopOpTable[op](); });
}

// A branch in the delay slot of a translated branch: the translated one counts as the first
// level of nesting, as it does when the interpreter runs both.
IOPREC_FASTCALL void interpretInDelaySlot(u32 op)
{
    recGuarded([=] {
        struct Nesting {
            Nesting() { ++iopNestedBranches; }
            ~Nesting() { --iopNestedBranches; }
        } nesting;
        iopOpTable[op]();
    });
}

void emitAddress(int rs)
{
    xMovRegMem(ecx, iopRecGprMem(rs));
    const u32 offset = iopSimm();
    if (offset) xAluRegImm(xADD, ecx, (s32)offset);
}

void smallLoad(const void* handler, bool isHalf, bool isSigned)
{
    const int rs = iopRs(), rt = iopRt();
    iopRecPrepareSource(rs);
    iopRecPrepareDest(rt);
    emitAddress(rs);
    xCallTo(handler);
    if (rt) {
        const xExtendOp& extend = isSigned ? xMOVSX : xMOVZX;
        if (isHalf)
            xExtendReg16(extend, eax, ax);
        else
            xExtendReg8(extend, eax, al);
        xMovMemReg(iopRecGprMem(rt), eax);
    }
    iopConstForget(rt);
}

void store(const void* handler)
{
    const int rs = iopRs(), rt = iopRt();
    iopRecPrepareSource(rs);
    iopRecPrepareSource(rt);
    emitAddress(rs);
    xMovRegMem(edx, iopRecGprMem(rt));
    xCallTo(handler);
}

void unaligned()
{
    iopRecEmitInterpreted(false);
    iopConstForget(iopRt());
}

} // namespace

void iopRecEmitInterpreted(bool withPc, bool branchInDelaySlot)
{
    xMovMemImm(xMem32(&iopRegs.code), (s32)iopRegs.code);
    if (withPc) xMovMemImm(xMem32(&iopRegs.pc), (s32)iopRecPc);
    iopRecFlushForCall(1);
    xMovRegImm(ecx, (s32)iopOpcode());
    xCallTo(branchInDelaySlot ? (const void*)interpretInDelaySlot : (const void*)interpret);
}

void iopRecLB()
{
    smallLoad((const void*)read8, false, true);
}
void iopRecLBU()
{
    smallLoad((const void*)read8, false, false);
}
void iopRecLH()
{
    smallLoad((const void*)read16, true, true);
}
void iopRecLHU()
{
    smallLoad((const void*)read16, true, false);
}

void iopRecLW()
{
    const int rs = iopRs(), rt = iopRt();
    iopRecPrepareSource(rs);
    iopRecPrepareDest(rt);
    iopRecFlushForCall(1);
    emitAddress(rs);
    xTestRegImm(ecx, 0x10000000);
    xPendingJump8 toRam(xCondE);
    xCallTo((const void*)read32);
    if (rt) xMovMemReg(iopRecGprMem(rt), eax);
    xPendingJump8 toEnd(xCondAlways);
    toRam.SetTarget();
    xAluRegImm(xAND, ecx, 0x1fffff);
    xAluRegImm(xADD, ecx, (s32)(uptr)iopMemory);
    xMovRegMem(ecx, xMemOperand(ecx));
    if (rt) xMovMemReg(iopRecGprMem(rt), ecx);
    toEnd.SetTarget();
    iopConstForget(rt);
}

void iopRecSB()
{
    store((const void*)write8);
}
void iopRecSH()
{
    store((const void*)write16);
}
void iopRecSW()
{
    store((const void*)write32);
}
void iopRecLWL()
{
    unaligned();
}
void iopRecLWR()
{
    unaligned();
}
void iopRecSWL()
{
    unaligned();
}
void iopRecSWR()
{
    unaligned();
}
