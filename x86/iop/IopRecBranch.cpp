// Branches and jumps end a block: each translates its own delay slot and links to its
// successor. A condition known at translation time becomes a plain jump; any other becomes two
// complete exits, one per outcome, each with its own copy of the delay slot. SYSCALL and BREAK
// raise the guest exception from the block and continue at the vector through the dispatcher.
#include "IopRecompiler.h"

#include <cstring>

#include "core/base/EeEvents.h"
#include "core/iop/IopBios.h"
#include "x86emitter/x86emitter.h"

namespace
{

struct IopRecSnapshot {
    u32 constValues[32];
    u32 constMask;
    u32 constStoredMask;
    u32 blockCycles;
    EeInstInfo* instInfo;
    X86Slot slots[8];
};

IopRecSnapshot takeSnapshot()
{
    IopRecSnapshot s;
    std::memcpy(s.constValues, iopConstValues, sizeof(s.constValues));
    s.constMask = iopConstMask;
    s.constStoredMask = iopConstStoredMask;
    s.blockCycles = iopRecBlockCycles;
    s.instInfo = eeCurInstInfo;
    std::memcpy(s.slots, x86Slots, sizeof(s.slots));
    return s;
}

void restoreSnapshot(const IopRecSnapshot& s)
{
    std::memcpy(iopConstValues, s.constValues, sizeof(s.constValues));
    iopConstMask = s.constMask;
    iopConstStoredMask = s.constStoredMask;
    iopRecBlockCycles = s.blockCycles;
    eeCurInstInfo = s.instInfo;
    std::memcpy(x86Slots, s.slots, sizeof(s.slots));
}

void translateDelaySlot()
{
    iopRecInDelaySlot = true;
    iopRecTranslateNext();
    iopRecInDelaySlot = false;
}

// Delay slot and link, for a successor known at translation time.
void straightTo(u32 target)
{
    translateDelaySlot();
    iopRecLinkImmediate(target);
}

u32* emitJcc32(xCondition cc)
{
    xEmitByte(0x0f);
    xEmitByte((u8)(0x80 | cc));
    xEmitDword(0);
    return (u32*)(xEmitCursor - 4);
}

// The conditional jump at site leads to the second path.
void twoWayExit(u32* site, u32 first, u32 second)
{
    const IopRecSnapshot s = takeSnapshot();
    straightTo(first);
    while ((uptr)xEmitCursor & 15)
        xEmitByte(0x90);
    *site = (u32)(xEmitCursor - ((u8*)site + 4));
    restoreSnapshot(s);
    iopRecPc -= 4;
    straightTo(second);
}

u32 branchTarget()
{
    return iopRecPc + (iopSimm() << 2);
}

// BLEZ, BGTZ, BLTZ, BGEZ and the linking forms: taken(v) decides a known rs; jumpWhen is the
// condition, after comparing rs with 0, under which the second (taken) path runs.
void branchOnZero(bool (*taken)(s32), xCondition jumpWhen, bool link)
{
    const int rs = iopRs();
    const u32 target = branchTarget();
    const u32 after = iopRecPc + 4;
    if (link) {
        iopRecFlushConst(31);
        iopConstForget(31);
        retireX86reg(x86TypeIopGpr, 31, 2);
    }
    iopRecFlushUnused();
    if (iopConstKnown(rs)) {
        const bool isTaken = taken((s32)iopConstValues[rs]);
        if (link) iopConstSet(31, after);
        straightTo(isTaken ? target : after);
        return;
    }
    iopRecPrepareSource(rs);
    unmarkNeededX86regs();
    xAluMemImm(xCMP, xMem32(&iopRegs.gpr[rs]), 0);
    // The link is written before the delay slot on both paths; MOV leaves the flags alone.
    if (link) xMovMemImm(xMem32(&iopRegs.gpr[31]), (s32)after);
    u32* site = emitJcc32(jumpWhen);
    twoWayExit(site, after, target);
}

void compareRsRt(int mode, int rs, int rt)
{
    if (mode == 1) {
        xAluMemImm(xCMP, xMem32(&iopRegs.gpr[rt]), (s32)iopConstValues[rs]);
    } else if (mode == 2) {
        xAluMemImm(xCMP, xMem32(&iopRegs.gpr[rs]), (s32)iopConstValues[rt]);
    } else {
        xMovRegMem(eax, iopRecGprMem(rs));
        xAluRegMem(xCMP, eax, iopRecGprMem(rt));
    }
}

void branchEq(bool isBne)
{
    const int rs = iopRs(), rt = iopRt();
    const u32 target = branchTarget();
    const u32 after = iopRecPc + 4;
    retireX86reg(x86TypeIopGpr, rs, 1);
    retireX86reg(x86TypeIopGpr, rt, 1);
    if (iopConstKnown(rs) && iopConstKnown(rt)) {
        const bool equal = iopConstValues[rs] == iopConstValues[rt];
        straightTo(equal != isBne ? target : after);
        return;
    }
    if (rs == rt) {
        straightTo(isBne ? after : target);
        return;
    }
    iopRecFlushUnused();
    if (iopConstKnown(rs) || iopConstKnown(rt)) {
        if (iopConstKnown(rs))
            iopRecFlushConst(rt);
        else
            iopRecFlushConst(rs);
    }
    compareRsRt(iopConstKnown(rs) ? 1 : iopConstKnown(rt) ? 2 : 0, rs, rt);
    u32* site = emitJcc32(xCondNE);
    if (isBne)
        twoWayExit(site, after, target);
    else
        twoWayExit(site, target, after);
}

IOPREC_FASTCALL void raiseSafely(u32 code, u32 inDelaySlot)
{
    recGuarded([=] { iopRaiseException(code, inDelaySlot != 0); });
}

void exception(u32 code)
{
    const u32 own = iopRecPc - 4;
    xMovMemImm(xMem32(&iopRegs.code), (s32)iopRegs.code);
    xMovMemImm(xMem32(&iopRegs.pc), (s32)own);
    iopRecFlushForCall(1);
    xMovRegImm(ecx, (s32)code);
    xMovRegImm(edx, iopRecInDelaySlot ? 1 : 0);
    xCallTo((const void*)raiseSafely);
    xAluMemImm(xCMP, xMem32(&iopRegs.pc), (s32)own);
    xPendingJump8 stay(xCondE);
    xAluMemImm(xADD, xMem32(&iopRegs.cycle), (s32)iopRecBlockCycles);
    xAluMemImm(xSUB, xMem32(&iopCycleBudget), (s32)(iopEeCyclesPerCycle * iopRecBlockCycles));
    xJumpTo(xCondAlways, iopRecDispatch);
    stay.SetTarget();
}

// The bound routine, called from translated code; nothing it throws may cross generated frames.
IOPREC_FASTCALL int importCall(IrxHandler handler)
{
    return recGuarded(handler);
}

} // namespace

void iopRecBEQ()
{
    branchEq(false);
}
void iopRecBNE()
{
    branchEq(true);
}
void iopRecBLEZ()
{
    branchOnZero([](s32 v) { return v <= 0; }, xCondLE, false);
}
void iopRecBGTZ()
{
    branchOnZero([](s32 v) { return v > 0; }, xCondG, false);
}
void iopRecBLTZ()
{
    branchOnZero([](s32 v) { return v < 0; }, xCondL, false);
}
void iopRecBGEZ()
{
    branchOnZero([](s32 v) { return v >= 0; }, xCondGE, false);
}
void iopRecBLTZAL()
{
    branchOnZero([](s32 v) { return v < 0; }, xCondL, true);
}
void iopRecBGEZAL()
{
    branchOnZero([](s32 v) { return v >= 0; }, xCondGE, true);
}

void iopRecJ()
{
    const u32 target = iopJumpTarget(iopRecPc);
    straightTo(target);
}

void iopRecJAL()
{
    const u32 target = iopJumpTarget(iopRecPc);
    iopRecPrepareDest(31);
    iopConstSet(31, iopRecPc + 4);
    straightTo(target);
}

void iopRecJR()
{
    iopRecLinkRegister(iopRs());
}

void iopRecJALR()
{
    const int rs = iopRs(), rd = iopRd();
    grabX86reg(esi.Id, x86TypeIopScratch, 0, regModeWrite);
    iopRecLoadGpr(esi, rs);
    if (rd) {
        iopRecPrepareDest(rd);
        iopConstSet(rd, iopRecPc + 4);
    }
    translateDelaySlot();
    iopRecStorePcFromScratch();
    iopRecLinkRegister(-1);
}

void iopRecSYSCALL()
{
    exception(0x20);
}
void iopRecBREAK()
{
    exception(0x24);
}

void iopRecImportHook()
{
    xMovMemImm(xMem32(&iopRegs.code), (s32)iopRegs.code);
    xMovMemImm(xMem32(&iopRegs.pc), (s32)iopRecPc);
    iopRecFlushForCall(1);
    // The name is a copy that the next lookup replaces: only the routine is kept.
    const char* libname = irxImportLibname(iopRecPc);
    if (!libname) return;
    const IrxHandler handler = irxImportHandler(libname, iopImm());
    if (!handler) return;
    xMovRegImm(ecx, (s32)(uptr)handler);
    xCallTo((const void*)importCall);
    xTestRegReg(eax, eax);
    xJumpTo(xCondNE, iopRecDispatch);
}
