// What the instruction recompilers share: the templates that fold known operands and pick the
// emitter for one known source, the moves of GPR values between cpuRegs and host registers, the
// write-back before a call out of translated code, the call of an interpreter routine, and the
// pool of 64-bit constants that translated code reads from memory.
#include "EeRecompiler.h"

#include <cstring>

#include "Utilities/Assertions.h"
#include "Utilities/Console.h"
#include "Utilities/GuestFault.h"
#include "core/base/EeEvents.h"
#include "core/ee/EeOpcodes.h"
#include "x86emitter/MmxState.h"
#include "x86emitter/x86emitter.h"

u8* eeRecConstPool;
// Bytes used so far, not a count of constants.
u32 eeRecConstPoolFill;
// Buckets chosen by the low word modulo 509. Each remembers only the constant last placed through
// it.
u32* eeRecConstPoolIndex[509];

namespace
{

const int infoAlways = 0x02;
// The XMM path of the integer templates, which the analysis never enables.
const u8 infoXmmOperands = 0x20;

xMemOperand gprWord(int r, int word)
{
    return xMemOperand(&cpuRegs.gpr[r]._u32[word]);
}

EEREC_FASTCALL void runGuarded(void (*routine)())
{
    recGuarded(routine);
}

// Brings cpuRegs up to date while the copies stay in their registers. The integer templates pass
// their emitters an info of 0, which names no host register, so memory has to be current.
void keepSourceCopies(int r)
{
    retireXMMregGPR(r, XmmRetire::WriteBack);
    retireMMXreg(r, 1);
}

void releaseCopies(int r)
{
    retireXMMregGPR(r, XmmRetire::Release);
    retireMMXreg(r, 0);
}

void forgetConst(int r)
{
    eeConstMask &= ~(1u << r);
    eeConstStoredMask &= ~(1u << r);
}

// Only the masks and the host copies change here. The old number stays in eeConstValues until the
// caller overwrites it, which a fold whose destination is also a source depends on.
void becomeUnstoredConst(int r)
{
    recDropGprCopies(r);
    eeConstMask |= 1u << r;
    eeConstStoredMask &= ~(1u << r);
}

} // namespace

void recDropGprCopies(int r)
{
    retireMMXreg(r, 2);
    retireXMMregGPR(r, XmmRetire::Free);
}

// Emits no store of the new value: cpuRegs stays behind until something like recFlushGpr or a
// constants flush writes it.
void recSetConst(int r, u64 value)
{
    becomeUnstoredConst(r);
    eeConstValues[r]._u64[0] = value;
}

// The routine's address travels in ecx, the first fastcall argument. Values held in eax, ecx or
// edx do not survive the call, so callers flush them first.
void recEmitGuardedCall(void (*routine)())
{
    xMovRegImm(ecx, static_cast<s32>(reinterpret_cast<uptr>(routine)));
    xCallTo((const void*)runGuarded);
}

void recTemplateRdRsRt(void (*fold)(), RecEmitFn rsConst, RecEmitFn rtConst, RecEmitFn noConst, int flags)
{
    pxAssert(!eeCurInstInfo || !(eeCurInstInfo->info & infoXmmOperands));
    const int rd = recRd(), rs = recRs(), rt = recRt();
    const bool writesRd = flags & recUsesWriteRd;
    // Tested only for instructions that write rd; others go on, whatever their rd field holds.
    if (writesRd && rd == 0) return;
    if (recGprKnown(rs) && recGprKnown(rt)) {
        // With rd equal to rs, as in an add of r5 and r6 into r5, the fold still finds r5's old
        // value, since only the masks have changed.
        if (writesRd) becomeUnstoredConst(rd);
        fold();
        return;
    }
    keepSourceCopies(rs);
    keepSourceCopies(rt);
    // An rd that is also read must have its value in memory for the emitter, so its copies are
    // released; otherwise they are simply dropped.
    if (writesRd) {
        if (flags & recUsesReadRd)
            releaseCopies(rd);
        else
            recDropGprCopies(rd);
    }
    if (recGprKnown(rs))
        rsConst(0);
    else if (recGprKnown(rt))
        rtConst(0);
    else
        noConst(0);
    // Done last because the emitter may still need the number: when rd is also the known source,
    // forgetting it earlier would take the operand away.
    if (writesRd) forgetConst(rd);
}

void recTemplateRtRsImm(void (*fold)(), RecEmitFn emit)
{
    pxAssert(!eeCurInstInfo || !(eeCurInstInfo->info & infoXmmOperands));
    const int rt = recRt(), rs = recRs();
    if (rt == 0) return;
    if (recGprKnown(rs)) {
        becomeUnstoredConst(rt);
        fold();
        return;
    }
    // The source is written back before rt's copies are dropped. With r8 as both source and
    // destination, the other order would throw away its newest value.
    keepSourceCopies(rs);
    recDropGprCopies(rt);
    emit(0);
    forgetConst(rt);
}

void recTemplateRdRtSa(void (*fold)(), RecEmitFn emit)
{
    pxAssert(!eeCurInstInfo || !(eeCurInstInfo->info & infoXmmOperands));
    const int rd = recRd(), rt = recRt();
    if (rd == 0) return;
    if (recGprKnown(rt)) {
        becomeUnstoredConst(rd);
        fold();
        return;
    }
    keepSourceCopies(rt);
    recDropGprCopies(rd);
    emit(0);
    // rd may be known from an earlier instruction; left so, its old constant would hide the result
    // just emitted.
    forgetConst(rd);
}

namespace
{
// Live (0x01 or 0x04) and not marked for hand-over (0x08) in the current record.
bool keepsItsRegister(const u8 flags)
{
    return (flags & (instInfoLiveNow | instInfoLiveLater)) && !(flags & 0x08);
}

// The destination takes over the source's XMM register: the source written back first.
int takeOver(int sourceReg, int type, int destReg, int mode)
{
    XmmSlot& slot = xmmSlots[sourceReg];
    if (slot.mode & regModeWrite) {
        if (type == xmmTypeGpr)
            retireXMMregGPR(slot.reg, XmmRetire::WriteBack);
        else
            retireXMMregFPU(slot.reg, XmmRetire::WriteBack);
    }
    // The slot's type is left alone, so a caller that moves a value between the GPR, FPR and
    // accumulator classes has to set it afterwards.
    slot.reg = static_cast<u8>(destReg);
    slot.mode = static_cast<u8>(mode);
    slot.needed = 1;
    return sourceReg;
}
} // namespace

// Returns the info word for the emitter: rs's XMM number from bit 8, rt's from 12, rd's from 16,
// LO's from 20 and HI's from 24, with 0x40 and 0x80 telling that LO and HI are present. With rs in
// xmm1, rt in xmm2 and rd in xmm3, all sources unmodified, it is 0x32102.
int recTemplateMmi(int flags)
{
    const int rs = recRs(), rt = recRt(), rd = recRd();
    const bool readRs = flags & recUsesReadRs, readRt = flags & recUsesReadRt;
    const bool writeRd = flags & recUsesWriteRd, readRd = flags & recUsesReadRd;
    if (readRt) storeConstGPR(rt);
    if (readRs) storeConstGPR(rs);
    // Follows the stores above because rd may also be a source: forgotten first, its constant
    // would never reach cpuRegs.
    if (writeRd) forgetConst(rd);
    // Indices 33 and 32 stand for LO and HI. Whatever the instruction touches is marked before the
    // first register is taken, so that obtaining one operand does not push out another.
    if (flags & (recUsesReadLo | recUsesWriteLo)) markNeededXMMgpr(33);
    if (flags & (recUsesReadHi | recUsesWriteHi)) markNeededXMMgpr(32);
    markNeededXMMgpr(rs);
    markNeededXMMgpr(rt);
    markNeededXMMgpr(rd);

    int info = infoAlways;
    int rsReg = -1, rtReg = -1;
    if (readRs) {
        rsReg = grabXMMregGPR(rs, regModeRead);
        info |= rsReg << 8;
        if (xmmSlots[rsReg].mode & regModeWrite) info |= 0x10;
    }
    if (readRt) {
        rtReg = grabXMMregGPR(rt, regModeRead);
        info |= rtReg << 12;
        if (xmmSlots[rtReg].mode & regModeWrite) info |= 0x20;
    }
    if (writeRd) {
        int mode = regModeWrite;
        if (readRd) mode |= regModeRead;
        if (readRd && (flags & 0x100)) mode |= regModeHalf;
        int rdReg = findXMMreg(rd, xmmTypeGpr, mode);
        if (rdReg < 0) {
            // A source can give up its register if it is r0, is no longer live or is marked for
            // hand-over, or if there is no record. rd and that source then share one register: rs
            // in xmm1 with rt and rd both in xmm2 gives 0x22102, so the emitter must read the
            // source before overwriting rd.
            const auto free = [](int r) { return r == 0 || !eeCurInstInfo || !keepsItsRegister(eeCurInstInfo->gpr[r]); };
            if (!readRd && readRt && free(rt)) {
                retireMMXreg(rd, 2);
                rdReg = takeOver(rtReg, xmmTypeGpr, rd, mode);
            } else if (!readRd && readRs && free(rs)) {
                retireMMXreg(rd, 2);
                rdReg = takeOver(rsReg, xmmTypeGpr, rd, mode);
            } else {
                rdReg = grabXMMregGPR(rd, mode);
            }
        }
        info |= rdReg << 16;
    }
    const int loMode = ((flags & recUsesReadLo) ? regModeRead : 0) | ((flags & recUsesWriteLo) ? regModeWrite : 0);
    if (loMode) info |= (grabXMMregGPR(33, loMode) << 20) | 0x40;
    const int hiMode = ((flags & recUsesReadHi) ? regModeRead : 0) | ((flags & recUsesWriteHi) ? regModeWrite : 0);
    if (hiMode) info |= (grabXMMregGPR(32, hiMode) << 24) | 0x80;
    return info;
}

// Builds the info word for an FPU emitter and calls it. fs is numbered from bit 8, ft from 12, fd
// from 16 and the accumulator from 20. The bits 0x04, 0x08 and 0x40 say whether fs, ft and the
// accumulator have a register; where 0x04 or 0x08 is clear for an operand that is read, the value
// is in memory.
void recTemplateCop1(RecEmitFn emit, int flags)
{
    const int ft = recRt(), fs = recRd(), fd = (cpuRegs.code >> 6) & 31;
    const bool readFs = flags & 0x40, readFt = flags & 0x80, writeFd = flags & 0x10, readFd = flags & 0x20;
    const bool readAcc = flags & 0x200, writeAcc = flags & 0x400;
    if (readFs) markNeededXMMfpu(fs);
    if (readFt) markNeededXMMfpu(ft);
    if (writeFd || readFd) markNeededXMMfpu(fd);
    if (readAcc || writeAcc) markNeededXMMfpuAcc();
    const auto marked = [](int r) { return eeCurInstInfo && (eeCurInstInfo->fpr[r] & 0x08); };
    const auto dead = [](int r) { return eeCurInstInfo && !(eeCurInstInfo->fpr[r] & instInfoLiveNow); };

    int info = infoAlways;
    int ftReg = -1, fsReg = -1;
    if (readFt) {
        // A marked ft is used from a register only if it already has one; otherwise it is left in
        // memory.
        ftReg = marked(ft) ? findXMMreg(ft, xmmTypeFpr, regModeRead) : grabXMMregFPU(-1, ft, regModeRead);
        if (ftReg >= 0) info |= (ftReg << 12) | 0x08;
    }
    if (readFs) {
        // fs may stay in memory only if ft did not, so an instruction with two sources has at
        // least one of them in a register.
        fsReg = (marked(fs) && !(readFt && ftReg < 0)) ? findXMMreg(fs, xmmTypeFpr, regModeRead)
                                                       : grabXMMregFPU(-1, fs, regModeRead);
        if (fsReg >= 0) info |= (fsReg << 8) | 0x04;
        if (fsReg >= 0 && (xmmSlots[fsReg].mode & regModeWrite)) info |= 0x10;
    }
    int accReg = -1;
    if (readFd) info |= grabXMMregFPU(-1, fd, regModeRead) << 16;
    if (readAcc) accReg = grabXMMregFPUacc(regModeRead);

    if (writeAcc) {
        const int mode = regModeWrite | (readAcc ? regModeRead : 0);
        if (accReg < 0) accReg = findXMMreg(0, xmmTypeFprAcc, mode);
        if (accReg < 0) {
            // ft's register is taken without asking whether ft is still live: takeOver has written
            // a modified value back, so a later read can load it again.
            if (readFt && ftReg >= 0) {
                accReg = takeOver(ftReg, xmmTypeFpr, 0, mode);
                xmmSlots[accReg].type = xmmTypeFprAcc;
            } else if (readFs && fsReg >= 0 && (dead(fs) || marked(fs))) {
                accReg = takeOver(fsReg, xmmTypeFpr, 0, mode);
                xmmSlots[accReg].type = xmmTypeFprAcc;
            } else {
                accReg = grabXMMregFPUacc(mode);
            }
        }
        // An accumulator obtained above just for reading lacks the write bit, without which its
        // new value would not count as newer than memory.
        xmmSlots[accReg].mode |= regModeWrite;
    } else if (writeFd) {
        const int mode = regModeWrite | (readFd ? regModeRead : 0);
        int fdReg = findXMMreg(fd, xmmTypeFpr, mode);
        if (fdReg < 0) {
            if (readFt && ftReg >= 0) {
                retireMMXreg(mmxCodeFpr + fd, 2);
                fdReg = takeOver(ftReg, xmmTypeFpr, fd, mode);
            } else if (readFs && fsReg >= 0 && (dead(fs) || marked(fs))) {
                fdReg = takeOver(fsReg, xmmTypeFpr, fd, mode);
            } else if (readAcc && accReg >= 0 && (dead(32) || marked(32))) {
                // Index 32 of the fpr records is the accumulator. Its register becomes an ordinary
                // FPR here, so the type changes too.
                fdReg = takeOver(accReg, xmmTypeFprAcc, fd, mode);
                xmmSlots[fdReg].type = xmmTypeFpr;
            } else {
                fdReg = grabXMMregFPU(-1, fd, mode);
            }
        }
        info |= fdReg << 16;
    }
    if (accReg >= 0) info |= (accReg << 20) | 0x40;
    emit(info);
    // A destination filled by the emitter holds the value from here: it counts as loaded.
    unmarkNeededXMMregs();
}

void recFlushGpr(int r)
{
    if (r == 0) return;
    if (recGprKnown(r)) {
        storeConstGPR(r);
        return;
    }
    keepSourceCopies(r);
}

// Tries the newest sources first. A known constant comes before the slots, and a slot counts only
// if it was written, since otherwise cpuRegs holds the same value.
void recLoadGprToX86(int gpr, const xHostReg32& reg)
{
    if (gpr == 0) {
        xAluRegReg(xXOR, reg, reg);
        return;
    }
    if (recGprKnown(gpr)) {
        xMovRegImm(reg, static_cast<s32>(eeConstValues[gpr]._u32[0]));
        return;
    }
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
            // Lets the next recFlushForCall know that the MMX state has to be cleared before a
            // call.
            setMMXused();
            xSimdRegRegOpcodeOnly(0x7E, xHostRegMMX(i), reg); // MOVD r32, mm
            return;
        }
    }
    xMovRegMem(reg, gprWord(gpr, 0));
}

const RegAllocEeLink regAllocEeLink = {recLoadGprToX86};

// Unless the value is a known constant it passes through eax, so eax is lost and mem must not be
// addressed through it.
void recStoreGprToMem(int gpr, const xMemOperand& mem)
{
    if (recGprKnown(gpr)) {
        xMovMemImm(xMem32(mem), static_cast<s32>(eeConstValues[gpr]._u32[0]));
        return;
    }
    recLoadGprToX86(gpr, eax);
    xMovMemReg(mem, eax);
}

// CDQ copies eax's sign through edx: 0x80000000 gives an upper word of 0xFFFFFFFF. With upperOnly
// the low word in cpuRegs is left as it is. The constant masks and host copies are not touched, so
// the caller has to deal with them.
void recStoreEaxEdxSx(int gpr, bool upperOnly)
{
    xEmitByte(0x99); // CDQ
    if (!upperOnly) xMovMemReg(gprWord(gpr, 0), eax);
    xMovMemReg(gprWord(gpr, 1), edx);
}

void recFlushDeadRegs()
{
    // At the end of the block there is no following record to look at, so the current one is used.
    const EeInstInfo* next = recCompilePc < recBlockEndPc ? eeCurInstInfo + 1 : eeCurInstInfo;
    for (int r = 0; r < 34; ++r) {
        // Registers used further on are left alone; the rest are written to cpuRegs now, and all
        // of them are if there is no record.
        if (next && (next->gpr[r] & instInfoUsed)) continue;
        if (r < 32 && recGprKnown(r)) {
            storeConstGPR(r);
            continue;
        }
        retireMMXreg(r, 1);
        retireXMMregGPR(r, XmmRetire::WriteBack);
    }
    // Slots of the other types are released outright, whatever their liveness.
    for (int i = 0; i < 8; ++i)
        if (xmmSlots[i].inuse && xmmSlots[i].type != xmmTypeGpr) releaseXMMslot(i);
}

void recFlushForCall(u32 flags)
{
    // The call clobbers these three whatever the flags say.
    for (int i = 0; i < 3; ++i) {
        if (x86Slots[i].inuse) releaseX86slot(i);
    }
    // The flag belongs to translation time and assumes the emitted store is executed. A flush
    // emitted on a path that is only sometimes taken would make a later flush in the same
    // instruction leave out a store it needs.
    if ((flags & recFlushPc) && !recPcStored) {
        xMovMemImm(xMem32(&cpuRegs.pc), static_cast<s32>(recCompilePc));
        recPcStored = true;
    }
    if ((flags & recFlushCode) && !recCodeStored) {
        // The word is read now, while translating, and becomes an immediate, so the running code
        // puts this instruction's word back into cpuRegs.code.
        xMovMemImm(xMem32(&cpuRegs.code), static_cast<s32>(cpuRegs.code));
        recCodeStored = true;
    }
    if (flags & recFlushXmmRelease)
        releaseAllXMMslots();
    else if (flags & recFlushXmmWriteBack)
        writeBackAllXMMslots();
    if (flags & recFlushMmxRelease)
        releaseAllMMXslots();
    else if (flags & recFlushMmxWriteBack)
        writeBackAllMMXslots();
    if (flags & recFlushConstants) storeAllConstGPRs();
    // With recFlushNoEmms the flag stays set, and the clearing is left to a later flush.
    if (mmxUsed && !(flags & recFlushNoEmms)) {
        if (x86Host.FeatureBitsExt & x86FeatureExt_3DNOW)
            xFemms();
        else
            xEmms();
        mmxUsed = 0;
    }
}

// The interpreter routine works on cpuRegs, so the pc, the instruction word and the cached
// registers are flushed there before the guarded call.
void recCallInterpreter(void (*routine)())
{
    // The event test becomes due at once.
    xMovRegMem(eax, xMemOperand(&cpuRegs.cycle));
    xMovMemReg(xMemOperand(&eeEventDeadline), eax);
    recFlushForCall(recFlushAll);
    recEmitGuardedCall(routine);
    if (recInDelaySlot) {
        // The branch's exit would overwrite the vector of an exception the slot raised: such a
        // slot leaves the block through the dispatcher instead.
        xAluMemImm(xCMP, xMem32(&cpuRegs.pc), static_cast<s32>(recCompilePc));
        xPendingJump8 stayed(xCondE);
        // This way out bypasses the block's normal end, so the block's cycles are charged here.
        xAluMemImm(xADD, xMem32(&cpuRegs.cycle), static_cast<s32>(recBlockCyclesMin1()));
        xJumpTo(xCondAlways, eeRecStubDispatch);
        stayed.SetTarget();
    }
    recBranchState = 2;
}

// Translated code reads the pool directly, so this is only valid once that code is discarded, as
// eeRecReset does. The index goes too, or its pointers would name places that are about to be
// reused.
void recConstPoolReset()
{
    if (eeRecConstPool) std::memset(eeRecConstPool, 0, eeRecConstPoolBytes);
    eeRecConstPoolFill = 0;
    std::memset(eeRecConstPoolIndex, 0, sizeof(eeRecConstPoolIndex));
}

// Low words 1 and 510 share bucket 1, so the later one replaces the earlier in the index. The
// earlier constant keeps its place for code that already refers to it, and asking for it again
// makes a second copy.
u32* recConstPoolGet64(u32 low, u32 high)
{
    u32*& bucket = eeRecConstPoolIndex[low % 509];
    if (bucket && bucket[0] == low && bucket[1] == high) return bucket;
    if (eeRecConstPoolFill >= eeRecConstPoolBytes) {
        MainConsole.WriteLine("EErec const buffer filled; Resetting...");
        // During a block compilation compileSafely catches this, requests a reset and leaves
        // translated code; the reset then empties the pool.
        throw Exception::ExitCpuExecute();
    }
    u32* const place = reinterpret_cast<u32*>(eeRecConstPool + eeRecConstPoolFill);
    place[0] = low;
    place[1] = high;
    eeRecConstPoolFill += 8;
    bucket = place;
    return place;
}
