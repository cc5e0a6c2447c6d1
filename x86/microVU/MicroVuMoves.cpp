#include "x86/microVU/MicroVuMoves.h"

#include <algorithm>

#include "core/gs/GifUnit.h"
#include "core/mtvu/Vu1Worker.h"
#include "core/vif/VifState.h"
#include "core/vu/VuFields.h"
#include "x86/microVU/MicroVuMaskedMoves.h"
#include "x86/microVU/MicroVuRegCache.h"

namespace
{
xMemOperand rRegister(const MicroVuUnit& unit)
{
    return xMemOperand(&mvuState(unit).VI[REG_R].UL);
}

// A register the instruction writes under dest without reading it.
xHostRegXMM writeOnly(MicroVuUnit& unit, u32 ft)
{
    return unit.regCache->acquireReg(-1, static_cast<int>(ft), vuDest(unit.code), false);
}

// The 32-bit value in eax into every dest lane of ft (lane 0 alone for one lane).
void fillFromEax(MicroVuUnit& unit, u32 ft)
{
    const xHostRegXMM t = writeOnly(unit, ft);
    xMovdXmmReg(t, eax);
    if (!mvuSingleLane(vuDest(unit.code))) xSimdRegRegImm(xSimd::PSHUFD, t, t, 0x00);
    unit.regCache->clearNeeded(t);
}

// The field fsf of fs, as a bit pattern in eax.
void fieldToEax(MicroVuUnit& unit)
{
    const u32 code = unit.code;
    const xHostRegXMM r = unit.regCache->acquireReg(vuFs(code), 0, vuMaskX >> vuFsf(code), true);
    xMovdRegXmm(eax, r);
    unit.regCache->clearNeeded(r);
}

// VF0's x, y and z fields are zero; its w is 1.0, whose mantissa is zero too.
bool fieldIsZero(u32 code)
{
    return vuFs(code) == 0 && vuFsf(code) != 3;
}

// The VIF registers the unit reads: VU1 in MTVU mode reads the VU1 thread's copy.
const VifRegisterBlock& vifBlock(const MicroVuUnit& unit)
{
    if (unit.index == 0) return vif0Regs();
    return unit.compileConfig.mtvu ? vu1Worker.vifRegs : vif1Regs();
}

void analyzeViResult(MicroVuUnit& unit, u32 it)
{
    mvuAnalyzeViDest(unit, it, 1);
    if ((it & 15) == 0) mvuCurrentInfo(unit).lower.nop = true;
}

void analyzeVfResult(MicroVuUnit& unit, u32 ft)
{
    mvuAnalyzeVfDest(unit, ft, vuDest(unit.code));
    if (ft == 0) mvuCurrentInfo(unit).lower.nop = true;
}

void analyzeFieldSource(MicroVuUnit& unit)
{
    mvuAnalyzeVfSource(unit, vuFs(unit.code), vuMaskX >> vuFsf(unit.code), 0);
}
} // namespace

// The register cache does the copy: the slot of fs becomes ft's dest lanes.
void mVU_MOVE(MicroVuUnit& unit, int pass)
{
    const u32 code = unit.code, fs = vuFs(code), ft = vuFt(code);
    if (pass == mvuAnalysisPass) {
        mvuAnalyzeVfSource(unit, fs, vuDest(code), 0);
        mvuAnalyzeVfDest(unit, ft, vuDest(code));
        if (ft == 0 || ft == fs) mvuCurrentInfo(unit).lower.nop = true;
    }
    if (pass != mvuCodePass || ft == 0 || ft == fs) return;
    unit.regCache->clearNeeded(
        unit.regCache->acquireReg(static_cast<int>(fs), static_cast<int>(ft), vuDest(code), true));
}

// Each dest lane takes the lane of fs to its right: x from y, y from z, z from w, w from x.
void mVU_MR32(MicroVuUnit& unit, int pass)
{
    const u32 code = unit.code, fs = vuFs(code), ft = vuFt(code);
    const int dest = vuDest(code);
    if (pass == mvuAnalysisPass) {
        mvuAnalyzeVfSource(unit, fs, ((dest >> 1) & 7) | ((dest & 1) << 3), 0);
        analyzeVfResult(unit, ft);
    }
    if (pass != mvuCodePass || ft == 0) return;
    mVUxmmCache& rc = *unit.regCache;
    const xHostRegXMM s = rc.acquireReg(static_cast<int>(fs), -1, 0, true);
    const xHostRegXMM t = writeOnly(unit, ft);
    if (mvuSingleLane(dest)) {
        const int lane = dest == vuMaskX ? 1 : dest == vuMaskY ? 2 : dest == vuMaskZ ? 3 : 0;
        mVUbroadcastLane(t, s, lane);
    } else {
        xSimdRegRegImm(xSimd::PSHUFD, t, s, 0x39);
    }
    rc.clearNeeded(t);
    rc.clearNeeded(s);
}

void mVU_MTIR(MicroVuUnit& unit, int pass)
{
    const u32 code = unit.code, it = vuIt(code);
    if (pass == mvuAnalysisPass) {
        analyzeFieldSource(unit);
        analyzeViResult(unit, it);
    }
    if (pass != mvuCodePass || it == 0) return;
    fieldToEax(unit);
    mvuStoreVi(unit, eax, it);
}

// VI[is] sign-extended, as an integer bit pattern.
void mVU_MFIR(MicroVuUnit& unit, int pass)
{
    const u32 code = unit.code, is = vuIs(code), ft = vuFt(code);
    if (pass == mvuAnalysisPass) {
        mvuAnalyzeViSource(unit, is, 0);
        analyzeVfResult(unit, ft);
    }
    if (pass != mvuCodePass || ft == 0) return;
    if (is == 0)
        xXOR(eax, eax);
    else
        xExtendMem16(xMOVSX, eax, xMemOperand(&mvuState(unit).VI[is].UL));
    fillFromEax(unit, ft);
}

// R keeps the exponent of 1.0 and a 23-bit pattern.
void mVU_RINIT(MicroVuUnit& unit, int pass)
{
    const u32 code = unit.code;
    if (pass == mvuAnalysisPass) {
        analyzeFieldSource(unit);
        unit.compile.cycleTemp.rLat = 1;
    }
    if (pass != mvuCodePass) return;
    if (fieldIsZero(code)) {
        xMovMemImm(xMemSized(rRegister(unit), 4), 0x3F800000);
        return;
    }
    fieldToEax(unit);
    xAND(eax, 0x007FFFFF);
    xOR(eax, 0x3F800000);
    xMovMemReg(rRegister(unit), eax);
}

void mVU_RXOR(MicroVuUnit& unit, int pass)
{
    const u32 code = unit.code;
    if (pass == mvuAnalysisPass) {
        analyzeFieldSource(unit);
        unit.compile.cycleTemp.rLat = 1;
    }
    if (pass != mvuCodePass || fieldIsZero(code)) return;
    fieldToEax(unit);
    xAND(eax, 0x007FFFFF);
    xXOR(rRegister(unit), eax);
}

void mVU_RGET(MicroVuUnit& unit, int pass)
{
    const u32 ft = vuFt(unit.code);
    if (pass == mvuAnalysisPass) {
        analyzeVfResult(unit, ft);
        unit.compile.cycleTemp.rLat = 1;
    }
    if (pass != mvuCodePass || ft == 0) return;
    xMovRegMem(eax, rRegister(unit));
    if (!mvuCurrentInfo(unit).lower.dropVfResult) fillFromEax(unit, ft);
}

// One step of the 23-bit shift register: bit 0 takes bit 4 XOR bit 22 of the old value.
void mVU_RNEXT(MicroVuUnit& unit, int pass)
{
    const u32 ft = vuFt(unit.code);
    if (pass == mvuAnalysisPass) {
        mvuAnalyzeVfDest(unit, ft, vuDest(unit.code));
        unit.compile.cycleTemp.rLat = 1;
        if (ft == 0) mvuCurrentInfo(unit).lower.dropVfResult = true;
    }
    if (pass != mvuCodePass) return;
    xMovRegMem(edx, rRegister(unit));
    xMovReg32(eax, edx);
    xSHR(eax, 4);
    xAND(eax, 1);
    xMovReg32(ecx, edx);
    xSHR(ecx, 22);
    xAND(ecx, 1);
    xSHL(edx, 1);
    xXOR(eax, ecx);
    xXOR(edx, eax);
    xAND(edx, 0x007FFFFF);
    xOR(edx, 0x3F800000);
    xMovMemReg(rRegister(unit), edx);
    if (mvuCurrentInfo(unit).lower.dropVfResult) return;
    const xHostRegXMM t = writeOnly(unit, ft);
    xMovdXmmReg(t, edx);
    if (!mvuSingleLane(vuDest(unit.code))) mVUbroadcastLane(t, t, 0);
    unit.regCache->clearNeeded(t);
}

void mVU_XTOP(MicroVuUnit& unit, int pass)
{
    const u32 it = vuIt(unit.code);
    if (pass == mvuAnalysisPass) analyzeViResult(unit, it);
    if (pass != mvuCodePass || it == 0) return;
    xExtendMem16(xMOVZX, eax, xMemOperand(&vifBlock(unit).top));
    mvuStoreVi(unit, eax, it);
}

// ITOP holds a quadword address of the unit's data memory.
void mVU_XITOP(MicroVuUnit& unit, int pass)
{
    const u32 it = vuIt(unit.code);
    if (pass == mvuAnalysisPass) analyzeViResult(unit, it);
    if (pass != mvuCodePass || it == 0) return;
    xExtendMem16(xMOVZX, eax, xMemOperand(&vifBlock(unit).itop));
    xAND(eax, unit.index ? 0x3FF : 0xFF);
    mvuStoreVi(unit, eax, it);
}

void __attribute__((fastcall)) mvuXgkickTransfer(u32 value)
{
    // A wait for the GS thread rethrows its failure; no exception may unwind through the
    // generated code that called here.
    mvuHeldFailure(mvuUnit1).Guard([value] { vu1Xgkick(value, VU1.dataMem); });
}

void mvuEmitDelayedKick(MicroVuUnit& unit)
{
    unit.regCache->writeBackAll();
    xMovPackedStore(xSimd::MOVAPS, xMemOperand(unit.xmmSave[7]), xmm7);
    xMovRegMem(ecx, xMemOperand(&unit.viKick));
    xCallTo(reinterpret_cast<const void*>(mvuXgkickTransfer));
    xMovPackedLoad(xSimd::MOVAPS, xmm7, xMemOperand(unit.xmmSave[7]));
}

// Only VU1 has a path to the GIF: on VU0 the instruction does nothing, as on the hardware (a
// transfer from the core thread would race the VU1 thread's use of path 1 in MTVU mode).
void mVU_XGKICK(MicroVuUnit& unit, int pass)
{
    if (unit.index == 0) return;
    const u32 is = vuIs(unit.code);
    if (pass == mvuAnalysisPass) {
        MvuInstInfo& info = mvuCurrentInfo(unit);
        mvuAnalyzeViSource(unit, is, 0);
        info.stallCycles = std::max(info.stallCycles, unit.compile.block.pState.kickStall);
        unit.compile.cycleTemp.kickLat = unit.compileConfig.fixes.XgKickHack ? 3 : 1;
    }
    if (pass != mvuCodePass) return;
    MvuInstInfo& info = mvuCurrentInfo(unit);
    // An earlier kick due at this pair goes first.
    if (info.kickNow) {
        mvuEmitDelayedKick(unit);
        info.kickNow = false;
    }
    mvuLoadVi(unit, eax, is);
    xMovMemReg(xMemOperand(&unit.viKick), eax);
}
