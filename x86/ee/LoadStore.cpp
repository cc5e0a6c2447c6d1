// The loads and stores: of GPRs, of FPU registers (LWC1, SWC1) and of VU0's VF registers (LQC2,
// SQC2), and the unaligned word and doubleword forms. An address known at translation time is
// translated then: a plain host access, or a direct call of its page's handler. Any other address
// is translated inline through the VTLB: the host access on a direct page, the page's handler
// otherwise. The block goes on after them; a handler that entered an exception (a TLB miss)
// leaves the block for the dispatcher, so that the guest goes on at the vector with the state of
// the faulting instruction.
#include "EeRecompiler.h"
#include "RecRoutines.h"

#include "core/ee/EeExceptions.h"
#include "core/ee/EeOpcodes.h"
#include "core/memory/Vtlb.h"
#include "x86/ee/VtlbCodegen.h"
#include "core/vu/VuCore.h"
#include "x86/regalloc/RegAlloc.h"
#include "x86emitter/MmxState.h"
#include "x86emitter/x86emitter.h"

u32 recTlbWriteBlock = ~0u;

namespace
{
// eeExceptionEntries before an access that may run a handler, compared after it.
u32 entriesBefore;

// Before anything that may run a handler: a handler is C++ code that may use every XMM and MMX
// register, and one that enters an exception takes pc and the registers in cpuRegs as the
// faulting instruction's.
const u32 handlerFlushFlags = vtlbConstCallFlushFlags | recFlushPc | recFlushConstants;

enum class Extend { Sign, Zero, None };

struct Access {
    int bits; // 8 to 128
    int mode; // vtlbDirRead or vtlbDirWrite
    Extend extend;

    bool SignMode() const { return extend == Extend::Sign && bits <= 16; }
    u32 AddressMask() const { return bits == 128 ? 0xFFFFFFF0u : 0xFFFFFFFFu; }
};

xMemOperand gprWord(int r, int word)
{
    return xMemOperand(&cpuRegs.gpr[r]._u32[word]);
}

xMemOperand fprWord(int r)
{
    return xMemOperand(&eeFloatRegs.fpr[r]);
}

void forgetConst(int r)
{
    eeConstMask &= ~(1u << r);
    eeConstStoredMask &= ~(1u << r);
}

// ebx carries the resume address and edi the shift of the unaligned forms across the access.
void keepAccessRegistersFree()
{
    for (const int r : {ebx.Id, edi.Id}) {
        if (x86Slots[r].inuse) releaseX86slot(r);
    }
}

void saveExceptionCount()
{
    xMovRegMem(eax, xMemOperand(&eeExceptionEntries));
    xMovMemReg(xMemOperand(&entriesBefore), eax);
}

// Only the paths that ran a handler or a routine reach this.
void exitIfExcepted()
{
    xMovRegMem(ecx, xMemOperand(&eeExceptionEntries));
    xAluRegMem(xCMP, ecx, xMemOperand(&entriesBefore));
    xPendingJump8 same(xCondE);
    xAluMemImm(xADD, xMem32(&cpuRegs.cycle), static_cast<s32>(recBlockCyclesMin1()));
    xJumpTo(xCondAlways, eeRecStubDispatch);
    same.SetTarget();
}

void prepareHandlerCall()
{
    keepAccessRegistersFree();
    recFlushForCall(handlerFlushFlags);
    saveExceptionCount();
}

// The run-time access stores pc, keeps the exception count and ends MMX use on its handler path.
void prepareRuntimeAccess()
{
    keepAccessRegistersFree();
    recFlushForCall(vtlbConstCallFlushFlags | recFlushConstants | recFlushNoEmms);
}

// ecx = low word of rs + offset, masked.
void loadAddress(u32 mask)
{
    recLoadGprToX86(recRs(), ecx);
    if (recSimm()) xAluRegImm(xADD, ecx, static_cast<s32>(recSimm()));
    if (mask != 0xFFFFFFFFu) xAluRegImm(xAND, ecx, static_cast<s32>(mask));
}

// The inline translation of the address in ecx and the access, edx set up before. The inline
// path stores nothing more; the handler path first stores pc, keeps the exception count and ends
// MMX use, as a call of host code needs.
void runtimeAccess(const Access& a)
{
    u32* const resume = vtlbEmitLookup();
    xPendingJump8 negative(xCondS);
    xAluRegImm(xCMP, ecx, static_cast<s32>(vtlbPageSize));
    xPendingJump8 wrapped(xCondB);
    if (a.mode == vtlbDirRead)
        vtlbEmitHostLoad(a.bits, a.extend == Extend::Sign);
    else
        vtlbEmitHostStore(a.bits);
    xPendingJump8 inlinePath(xCondAlways);
    negative.SetTarget();
    wrapped.SetTarget();
    if (!recPcStored) xMovMemImm(xMem32(&cpuRegs.pc), static_cast<s32>(recCompilePc));
    // No register is free here: eax holds the page's entry, ecx the sum, edx the value.
    xPushMem(xMemOperand(&eeExceptionEntries));
    xPopMem(xMemOperand(&entriesBefore));
    if (mmxUsed) {
        if (x86Host.FeatureBitsExt & x86FeatureExt_3DNOW)
            xFemms();
        else
            xEmms();
    }
    vtlbEmitHandlerJump(a.bits, a.mode, a.SignMode());
    *resume = static_cast<u32>(reinterpret_cast<uptr>(xEmitCursor));
    exitIfExcepted();
    inlinePath.SetTarget();
}

// The whole access: setEdx emits the setup of edx (the value of a store of up to 32 bits, or the
// address of the register image that a 64- or 128-bit access reads or writes). An 8- to 32-bit
// read leaves its value in eax.
template <typename SetEdx> void access(const Access& a, SetEdx setEdx)
{
    const int rs = recRs();
    if (recGprKnown(rs) && recTlbWriteBlock != eeRecCompileCount) {
        const u32 address = (eeConstValues[rs]._u32[0] + recSimm()) & a.AddressMask();
        const bool callsHandler = vtlbConstAddrCallsHandler(address, a.bits, a.mode);
        if (callsHandler)
            prepareHandlerCall();
        else
            recFlushForCall(0); // eax, ecx and edx
        setEdx();
        if (a.mode == vtlbDirWrite)
            vtlbEmitStoreConstAddr(a.bits, address);
        else if (a.bits <= 32)
            vtlbEmitLoadConstAddr(address, a.bits, a.extend == Extend::Sign);
        else
            vtlbEmitLoadConstAddrWide(address, a.bits);
        if (callsHandler) exitIfExcepted();
        return;
    }
    prepareRuntimeAccess();
    loadAddress(a.AddressMask());
    setEdx();
    runtimeAccess(a);
}

void setEdxTo(const void* image)
{
    xMovRegImm(edx, static_cast<s32>(reinterpret_cast<uptr>(image)));
}

// Before a load overwrites rt: no longer a constant, its cached copies given up.
void recPrepareLoadTarget(int rt)
{
    if (rt == 0) return;
    forgetConst(rt);
    recDropGprCopies(rt);
}

void recLoadWorker(int bits, bool sign)
{
    const int rt = recRt();
    const Access a{bits, vtlbDirRead, sign ? Extend::Sign : Extend::Zero};
    access(a, [rt] { recPrepareLoadTarget(rt); });
    if (rt == 0) return;
    if (sign) {
        recStoreEaxEdxSx(rt, false);
    } else {
        xMovMemReg(gprWord(rt, 0), eax);
        xMovMemImm(xMem32(&cpuRegs.gpr[rt]._u32[1]), 0);
    }
}

// LD and LQ: into rt's image, into the discard register for r0.
void recLoadWideWorker(int bits)
{
    const int rt = recRt();
    access(Access{bits, vtlbDirRead, Extend::None}, [rt] {
        recPrepareLoadTarget(rt);
        setEdxTo(rt ? static_cast<void*>(&cpuRegs.gpr[rt]) : &eeDiscardReg);
    });
}

void recStoreWorker(int bits)
{
    const int rt = recRt();
    access(Access{bits, vtlbDirWrite, Extend::None}, [rt, bits] {
        if (bits <= 32) {
            recLoadGprToX86(rt, edx);
            // A handler receives the stored bits alone, as the interpreter's does.
            if (bits == 8) xMOVZX(edx, dl);
            if (bits == 16) xMOVZX(edx, dx);
            return;
        }
        recFlushGpr(rt);
        setEdxTo(&cpuRegs.gpr[rt]);
    });
}

// --- the unaligned forms ----------------------------------------------------------------

// ecx = the aligned word's address, edi = (address & 3) x 8, then the read of the word into eax.
void readAlignedWord()
{
    loadAddress(0xFFFFFFFFu);
    xMovRegReg(edi, ecx);
    xAluRegImm(xAND, edi, 3);
    xShiftRegImm(xSHL, edi, 3);
    xAluRegImm(xAND, ecx, static_cast<s32>(0xFFFFFFFCu));
    runtimeAccess(Access{32, vtlbDirRead, Extend::None});
}

// ecx = 24 - s.
void loadRestShift()
{
    xMovRegImm(ecx, 24);
    xAluRegReg(xSUB, ecx, edi);
}

// LWL and LWR merge into rt in memory: constants stored, copies written back and released.
void unalignedLoad(bool left)
{
    const int rt = recRt();
    prepareRuntimeAccess();
    if (rt) forgetConst(rt);
    readAlignedWord();
    if (rt == 0) return;
    const xMemOperand low = gprWord(rt, 0);
    if (left) {
        xMovRegReg(ecx, edi);
        xMovRegImm(edx, 0x00FFFFFF);
        xShiftRegCL(xSHR, edx);
        xAluMemReg(xAND, low, edx);
        loadRestShift();
        xShiftRegCL(xSHL, eax);
        xAluMemReg(xOR, low, eax);
        // The kept old bytes lie below the new top byte, so the shifted word's sign is the result's.
        recStoreEaxEdxSx(rt, true);
        return;
    }
    loadRestShift();
    xMovRegImm(edx, static_cast<s32>(0xFFFFFF00u));
    xShiftRegCL(xSHL, edx);
    xAluMemReg(xAND, low, edx);
    xMovRegReg(ecx, edi);
    xShiftRegCL(xSHR, eax);
    xAluMemReg(xOR, low, eax);
    // Only a read of the whole word sets the high word.
    xAluRegImm(xCMP, edi, 0);
    xPendingJump8 partial(xCondNE);
    recStoreEaxEdxSx(rt, true);
    partial.SetTarget();
}

// SWL and SWR: a read of the aligned word and a separate write of the merged word.
void unalignedStore(bool left)
{
    const int rt = recRt();
    prepareRuntimeAccess();
    readAlignedWord();
    if (left) {
        xMovRegReg(ecx, edi);
        xMovRegImm(edx, static_cast<s32>(0xFFFFFF00u));
        xShiftRegCL(xSHL, edx);
    } else {
        loadRestShift();
        xMovRegImm(edx, 0x00FFFFFF);
        xShiftRegCL(xSHR, edx);
    }
    xAluRegReg(xAND, edx, eax);
    if (rt) {
        if (left)
            loadRestShift();
        else
            xMovRegReg(ecx, edi);
        recLoadGprToX86(rt, eax);
        xShiftRegCL(left ? xSHR : xSHL, eax);
        xAluRegReg(xOR, edx, eax);
    }
    loadAddress(0xFFFFFFFCu);
    runtimeAccess(Access{32, vtlbDirWrite, Extend::None});
}

// LDL, LDR, SDL and SDR run their rows' interpreter routines; the block goes on after them.
void unalignedDoubleword()
{
    void (*const routine)() = eeGetCurrentOpcode()->interpret;
    recFlushForCall(recFlushAll);
    for (const int r : {recRs(), recRt()}) {
        if (r) forgetConst(r);
    }
    saveExceptionCount();
    recEmitGuardedCall(routine);
    exitIfExcepted();
}

} // namespace

void recLB()
{
    recLoadWorker(8, true);
}
void recLBU()
{
    recLoadWorker(8, false);
}
void recLH()
{
    recLoadWorker(16, true);
}
void recLHU()
{
    recLoadWorker(16, false);
}
void recLW()
{
    recLoadWorker(32, true);
}
void recLWU()
{
    recLoadWorker(32, false);
}
void recLD()
{
    recLoadWideWorker(64);
}
void recLQ()
{
    recLoadWideWorker(128);
}
void recSB()
{
    recStoreWorker(8);
}
void recSH()
{
    recStoreWorker(16);
}
void recSW()
{
    recStoreWorker(32);
}
void recSD()
{
    recStoreWorker(64);
}
void recSQ()
{
    recStoreWorker(128);
}

void recLWC1()
{
    const int ft = recRt();
    access(Access{32, vtlbDirRead, Extend::None}, [ft] {
        retireXMMregFPU(ft, XmmRetire::Free);
        retireMMXreg(mmxCodeFpr + ft, 2);
    });
    xMovMemReg(fprWord(ft), eax);
}

void recSWC1()
{
    const int ft = recRt();
    access(Access{32, vtlbDirWrite, Extend::None}, [ft] {
        retireXMMregFPU(ft, XmmRetire::WriteBack);
        retireMMXreg(mmxCodeFpr + ft, 1);
        xMovRegMem(edx, fprWord(ft));
    });
}

// The low four address bits are cleared, as LQ and SQ do: the host access is an aligned move.
void recLQC2()
{
    const int ft = recRt();
    access(Access{128, vtlbDirRead, Extend::None}, [ft] {
        retireXMMregVF(ft, XmmRetire::Free);
        setEdxTo(ft ? static_cast<void*>(&VU0.VF[ft]) : &eeDiscardReg); // VF0 is never written
    });
}

void recSQC2()
{
    const int ft = recRt();
    access(Access{128, vtlbDirWrite, Extend::None}, [ft] {
        retireXMMregVF(ft, XmmRetire::WriteBack);
        setEdxTo(&VU0.VF[ft]);
    });
}

void recLWL()
{
    unalignedLoad(true);
}
void recLWR()
{
    unalignedLoad(false);
}
void recSWL()
{
    unalignedStore(true);
}
void recSWR()
{
    unalignedStore(false);
}
void recLDL()
{
    unalignedDoubleword();
}
void recLDR()
{
    unalignedDoubleword();
}
void recSDL()
{
    unalignedDoubleword();
}
void recSDR()
{
    unalignedDoubleword();
}
