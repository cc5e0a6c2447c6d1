#include "x86/microVU/MicroVuMacro.h"

#include "Utilities/Console.h"
#include "core/base/EeRegisters.h"
#include "core/vif/VifDma.h"
#include "core/vif/VifState.h"
#include "core/vu/Cop2.h"
#include "core/vu/VuMicroStart.h"
#include "core/vu/VuProvider.h"
#include "x86/ee/EeRecompiler.h"
#include "x86/microVU/MicroVuRegCache.h"
#include "x86/microVU/MicroVuUpper.h"
#include "x86emitter/x86emitter.h"

namespace
{

// ---------------------------------------------------------------------------------------
// Host routines called from the EE block

// The guarded call passes no arguments: translated code stores the one argument here first.
u32 callArgument;

void startVu1AtArgument()
{
    vu1StartMicro(static_cast<s32>(callArgument));
}

void runShortSliceOfArgument()
{
    vuRunShortSlice(reinterpret_cast<VuCpuProvider*>(callArgument));
}

xMemOperand vi(u32 n)
{
    return xMemOperand(&VU0.VI[n].UL);
}

xMemOperand gprWord(int r, int word)
{
    return xMemOperand(&cpuRegs.gpr[r]._u32[word]);
}

// rt is written with a value known only at run time.
void forgetConst(int r)
{
    eeConstMask &= ~(1u << r);
    eeConstStoredMask &= ~(1u << r);
}

// The I bit of a transfer: a running VU0 program runs on first. pc names the transfer (or the
// branch whose delay slot holds it), so that a stop request that unwinds out of the wait leaves
// the instruction to run again on resume rather than skipped.
void emitInterlock(void (*wait)())
{
    if (!(cpuRegs.code & 1)) return;
    recFlushForCall(recFlushBlockExit);
    xMovMemImm(xMem32(&cpuRegs.pc), static_cast<s32>(recCompilePc - 4));
    recPcStored = false;
    recEmitGuardedCall(wait);
}

// ---------------------------------------------------------------------------------------
// Macro operations

enum class Kind { Upper, Lower, LowerAnalyzed };

void translate(Kind kind, int pass)
{
    MicroVuUnit& unit = mvuUnit0;
    if (kind == Kind::Upper)
        mvuTranslateUpper(unit, pass);
    else
        mvuLowerOpTable[unit.code & 0x3F](unit, pass);
}

template <u32 Needs, Kind K> void cop2RecMacroOp()
{
    MicroVuUnit& unit = mvuUnit0;
    mvuMacroBegin(Needs);
    unit.compile.wordPc = K == Kind::Upper ? 1 : 0;
    // The lower ops that write a VI register find in their analysis whether they do anything.
    if (K == Kind::LowerAnalyzed) translate(K, mvuAnalysisPass);
    if (!mvuCurrentInfo(unit).lower.nop) translate(K, mvuCodePass);
    mvuMacroEnd(Needs);
}

constexpr u32 flags = macroFlagsDirect;
constexpr u32 flagsQ = macroFlagsDirect | macroReadsQ;

constexpr Cop2RecFn up = cop2RecMacroOp<0, Kind::Upper>;
constexpr Cop2RecFn upF = cop2RecMacroOp<flags, Kind::Upper>;
constexpr Cop2RecFn upFQ = cop2RecMacroOp<flagsQ, Kind::Upper>;
constexpr Cop2RecFn upClip = cop2RecMacroOp<macroClipDirect, Kind::Upper>;
constexpr Cop2RecFn lo = cop2RecMacroOp<0, Kind::Lower>;
constexpr Cop2RecFn loVi = cop2RecMacroOp<0, Kind::LowerAnalyzed>;
constexpr Cop2RecFn loQ = cop2RecMacroOp<macroWritesQ, Kind::Lower>;

// VNOP and VWAITQ: Q is never late in macro mode.
void nothing() {}

constexpr Cop2RecFn bad = cop2RecBadOp;

// ---------------------------------------------------------------------------------------
// Branches

// The not-taken path's jump: JNE for the F forms (VU1 busy means not taken), JE for the T forms.
void branch(bool onBusy, bool likely)
{
    recFlushDeadRegs();
    xTestMemImm(xMem32(&vif1Regs().stat), VifStat::VEW);
    const xPendingJump notTaken(4, onBusy ? xCondE : xCondNE);
    unmarkNeededMMXregs();
    unmarkNeededXMMregs();
    recBranchImmFinish(reinterpret_cast<u32*>(notTaken.JumpEnd - 4), likely);
}

// ---------------------------------------------------------------------------------------
// CTC2

// A unit's reset when the written value has its bit; the call may change eax.
void cop2EmitResetTest(int rt, u32 bit, void (*reset)())
{
    xTestRegImm(eax, static_cast<s32>(bit));
    const xPendingJump8 clear(xCondE);
    recEmitGuardedCall(reset);
    xMovRegMem(eax, gprWord(rt, 0));
    clear.SetTarget();
}

} // namespace

// clang-format off
const Cop2RecFn cop2RecTable[32] = {
    bad, cop2RecQMFC2, cop2RecCFC2, bad, bad, cop2RecQMTC2, cop2RecCTC2, bad,
    cop2RecBC2Dispatch, bad, bad, bad, bad, bad, bad, bad,
    cop2RecSpecial1Dispatch, cop2RecSpecial1Dispatch, cop2RecSpecial1Dispatch, cop2RecSpecial1Dispatch,
    cop2RecSpecial1Dispatch, cop2RecSpecial1Dispatch, cop2RecSpecial1Dispatch, cop2RecSpecial1Dispatch,
    cop2RecSpecial1Dispatch, cop2RecSpecial1Dispatch, cop2RecSpecial1Dispatch, cop2RecSpecial1Dispatch,
    cop2RecSpecial1Dispatch, cop2RecSpecial1Dispatch, cop2RecSpecial1Dispatch, cop2RecSpecial1Dispatch,
};

const Cop2RecFn cop2RecBC2Table[32] = {
    cop2RecBC2F, cop2RecBC2T, cop2RecBC2FL, cop2RecBC2TL, bad, bad, bad, bad,
    bad, bad, bad, bad, bad, bad, bad, bad,
    bad, bad, bad, bad, bad, bad, bad, bad,
    bad, bad, bad, bad, bad, bad, bad, bad,
};

// 0-47 in the order of the VU's upper table.
const Cop2RecFn cop2RecSpecial1Table[64] = {
    upF,  upF,  upF,  upF,  upF,  upF,  upF,  upF,    // VADDx-w, VSUBx-w
    upF,  upF,  upF,  upF,  upF,  upF,  upF,  upF,    // VMADDx-w, VMSUBx-w
    up,   up,   up,   up,   up,   up,   up,   up,     // VMAXx-w, VMINIx-w
    upF,  upF,  upF,  upF,  upFQ, up,   upF,  up,     // VMULx-w, VMULq, VMAXi, VMULi, VMINIi
    upFQ, upFQ, upF,  upF,  upFQ, upFQ, upF,  upF,    // VADDq, VMADDq, VADDi, VMADDi, VSUBq, VMSUBq, VSUBi, VMSUBi
    upF,  upF,  upF,  up,   upF,  upF,  upF,  up,     // VADD, VMADD, VMUL, VMAX, VSUB, VMSUB, VOPMSUB, VMINI
    loVi, loVi, loVi, bad,  loVi, loVi, bad,  bad,    // VIADD, VISUB, VIADDI, VIAND, VIOR
    cop2RecVCALLMS, cop2RecVCALLMSR, bad, bad,
    cop2RecSpecial2Dispatch, cop2RecSpecial2Dispatch, cop2RecSpecial2Dispatch, cop2RecSpecial2Dispatch,
};

const Cop2RecFn cop2RecSpecial2Table[128] = {
    upF,  upF,  upF,  upF,      // VADDAx-w
    upF,  upF,  upF,  upF,      // VSUBAx-w
    upF,  upF,  upF,  upF,      // VMADDAx-w
    upF,  upF,  upF,  upF,      // VMSUBAx-w
    up,   up,   up,   up,       // VITOF0/4/12/15
    up,   up,   up,   up,       // VFTOI0/4/12/15
    upF,  upF,  upF,  upF,      // VMULAx-w
    upFQ, up,   upF,  upClip,   // VMULAq, VABS, VMULAi, VCLIP
    upFQ, upFQ, upF,  upF,      // VADDAq, VMADDAq, VADDAi, VMADDAi
    upFQ, upFQ, upF,  upF,      // VSUBAq, VMSUBAq, VSUBAi, VMSUBAi
    upF,  upF,  upF,  bad,      // VADDA, VMADDA, VMULA
    upF,  upF,  upF,  nothing,  // VSUBA, VMSUBA, VOPMULA, VNOP
    lo,   lo,   bad,  bad,      // VMOVE, VMR32
    loVi, lo,   loVi, lo,       // VLQI, VSQI, VLQD, VSQD
    loQ,  loQ,  loQ,  nothing,  // VDIV, VSQRT, VRSQRT, VWAITQ
    loVi, loVi, loVi, lo,       // VMTIR, VMFIR, VILWR, VISWR
    loVi, loVi, lo,   lo,       // VRNEXT, VRGET, VRINIT, VRXOR
    bad, bad, bad, bad, bad, bad, bad, bad, bad, bad, bad, bad, bad, bad, bad, bad,
    bad, bad, bad, bad, bad, bad, bad, bad, bad, bad, bad, bad, bad, bad, bad, bad,
    bad, bad, bad, bad, bad, bad, bad, bad, bad, bad, bad, bad, bad, bad, bad, bad,
    bad, bad, bad, bad, bad, bad, bad, bad, bad, bad, bad, bad,
};
// clang-format on

void cop2RecDispatch()
{
    cop2RecTable[(cpuRegs.code >> 21) & 31]();
}

void cop2RecBC2Dispatch()
{
    cop2RecBC2Table[(cpuRegs.code >> 16) & 31]();
}

void cop2RecSpecial1Dispatch()
{
    cop2RecSpecial1Table[cpuRegs.code & 63]();
}

void cop2RecSpecial2Dispatch()
{
    cop2RecSpecial2Table[((cpuRegs.code >> 4) & 0x7C) | (cpuRegs.code & 3)]();
}

void mvuMacroBegin(u32 needs)
{
    MicroVuUnit& unit = mvuUnit0;
    unit.macroMode = 1;
    unit.compileConfig = RecCompileConfig::From(coreConfig);
    unit.compile.wordPc = 0;
    unit.code = cpuRegs.code;
    MvuInstInfo& info = mvuCurrentInfo(unit);
    info = MvuInstInfo{};
    // The microVU code may use every host register: ebx holds the status, xmm0-7 are its own.
    recFlushForCall(recFlushBlockExit);
    writeBackAllX86slots();
    unit.regCache->resetCache();
    if (needs & macroReadsQ) xMovssRegMem(xmm7, vi(REG_Q));
    if (needs & macroClipDirect) info.cFlag.writeSlot = info.cFlag.lastSlot = 0xFF;
    if (needs & macroFlagsDirect) {
        info.sFlag = {true, true, 0, 0, 0};
        info.mFlag.update = true;
        info.mFlag.writeSlot = 0xFF;
        // VI[16] holds the 12-bit form between microVU runs; ebx the working layout.
        mvuEmitStatusFromVi(unit);
    }
}

void mvuMacroEnd(u32 needs)
{
    MicroVuUnit& unit = mvuUnit0;
    if (needs & macroWritesQ) xMovssMemReg(vi(REG_Q), xmm7);
    if (needs & macroFlagsDirect) mvuEmitStatusToVi(unit, ebx);
    unit.regCache->writeBackAll();
    unit.macroMode = 0;
}

void cop2RecQMFC2()
{
    emitInterlock(vu0RunToStop);
    const int rt = recRt();
    if (rt == 0) return;
    recFlushForCall(recFlushBlockExit);
    forgetConst(rt);
    xMovPackedLoad(xSimd::MOVAPS, xmm0, xMemOperand(&VU0.VF[recRd()]));
    xMovPackedStore(xSimd::MOVAPS, xMemOperand(&cpuRegs.gpr[rt]), xmm0);
}

void cop2RecQMTC2()
{
    emitInterlock(vu0RunToMBit);
    const int rd = recRd();
    // VF0 is never written.
    if (rd == 0) return;
    recFlushForCall(recFlushBlockExit);
    xMovPackedLoad(xSimd::MOVAPS, xmm0, xMemOperand(&cpuRegs.gpr[recRt()]));
    xMovPackedStore(xSimd::MOVAPS, xMemOperand(&VU0.VF[rd]), xmm0);
}

void cop2RecCFC2()
{
    emitInterlock(vu0RunToStop);
    const int rt = recRt(), rd = recRd();
    if (rt == 0) return;
    recFlushForCall(recFlushBlockExit);
    xMovRegMem(eax, vi(rd));
    xMovMemReg(gprWord(rt, 0), eax);
    // The integer registers are 16 bits wide, the control registers are taken as signed.
    if (rd >= 16) {
        xEmitByte(0x99); // CDQ
        xMovMemReg(gprWord(rt, 1), edx);
    } else {
        xMovMemImm(xMem32(&cpuRegs.gpr[rt]._u32[1]), 0);
    }
    forgetConst(rt);
}

void cop2RecCTC2()
{
    emitInterlock(vu0RunToMBit);
    const int rt = recRt(), rd = recRd();
    if (rd == 0) return;
    recFlushForCall(recFlushBlockExit);
    switch (rd) {
    case REG_STATUS:
        // Kept in its 12-bit form, which the macro operations convert around themselves.
        recStoreGprToMem(rt, vi(rd));
        break;
    case REG_MAC:
    case REG_TPC:
    case REG_VPU_STAT:
        break;
    case REG_R:
        xMovRegMem(eax, gprWord(rt, 0));
        xOR(eax, 0x3F800000);
        xMovMemReg(vi(rd), eax);
        break;
    case REG_FBRST:
        if (rt == 0) {
            xMovMemImm(xMem32(&VU0.VI[rd].UL), 0);
            break;
        }
        xMovRegMem(eax, gprWord(rt, 0));
        cop2EmitResetTest(rt, 0x2, vu0ForceReset);
        cop2EmitResetTest(rt, 0x200, vu1ForceReset);
        xAND(eax, 0xC0C);
        xMovMemReg(vi(rd), eax);
        break;
    case REG_CMSAR1:
        recStoreGprToMem(rt, xMemOperand(&callArgument));
        recEmitGuardedCall(startVu1AtArgument);
        recEmitGuardedCall(vif1DmaEvent);
        break;
    default:
        recStoreGprToMem(rt, vi(rd));
        // A running VU0 program sees the new value within a short slice.
        xMovMemImm(xMem32(&callArgument), static_cast<s32>(reinterpret_cast<uptr>(vu0Provider)));
        recEmitGuardedCall(runShortSliceOfArgument);
        break;
    }
}

void cop2RecBC2F()
{
    branch(false, false);
}

void cop2RecBC2T()
{
    branch(true, false);
}

void cop2RecBC2FL()
{
    branch(false, true);
}

void cop2RecBC2TL()
{
    branch(true, true);
}

void cop2RecVCALLMS()
{
    recFlushForCall(recFlushAll);
    recEmitGuardedCall(Cop2::VCALLMS);
    writeBackAllX86slots();
}

void cop2RecVCALLMSR()
{
    recFlushForCall(recFlushAll);
    recEmitGuardedCall(Cop2::VCALLMSR);
    writeBackAllX86slots();
}

void cop2RecBadOp()
{
    MainConsole.WriteError("Cop2 bad opcode: %x", cpuRegs.code);
}
