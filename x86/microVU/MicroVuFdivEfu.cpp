#include "x86/microVU/MicroVuFdivEfu.h"

#include <algorithm>

#include "core/vu/VuFields.h"
#include "x86/microVU/MicroVuMaskedMoves.h"
#include "x86/microVU/MicroVuRegCache.h"
#include "x86emitter/HostCpu.h"

namespace
{
bool hostHasSse41()
{
    return (x86Host.FeatureBits & x86Feature_SSE41) != 0;
}

xMemOperand constant(const u32 (&lanes)[4])
{
    return xMemOperand(lanes);
}

xHostRegXMM temporary(MicroVuUnit& unit)
{
    return unit.regCache->acquireReg(-1, -1, 0, false);
}

// One field of a register in lane 0 of a private copy.
xHostRegXMM field(MicroVuUnit& unit, u32 reg, u32 component)
{
    return unit.regCache->acquireReg(static_cast<int>(reg), 0, vuMaskX >> component, true);
}

void pshufd(const xHostRegXMM& dst, const xHostRegXMM& src, u8 imm)
{
    xSimdRegRegImm(xSimd::PSHUFD, dst, src, imm);
}

void setDivFlag(MicroVuUnit& unit, u32 value)
{
    xMovMemImm(xMemSized(xMemOperand(&unit.divFlag), 4), static_cast<s32>(value));
}

// The clamped members of one SSE instruction, without temporaries of their own.
void divss(MicroVuUnit& unit, const xHostRegXMM& d, const xHostRegXMM& s)
{
    mVUdivSS(unit, d, s, xHostRegXMM::Empty(), xHostRegXMM::Empty());
}
void mulss(MicroVuUnit& unit, const xHostRegXMM& d, const xHostRegXMM& s)
{
    mVUmulSS(unit, d, s, xHostRegXMM::Empty(), xHostRegXMM::Empty());
}
void addss(MicroVuUnit& unit, const xHostRegXMM& d, const xHostRegXMM& s)
{
    mVUaddSS(unit, d, s, xHostRegXMM::Empty(), xHostRegXMM::Empty());
}
void subss(MicroVuUnit& unit, const xHostRegXMM& d, const xHostRegXMM& s)
{
    mVUsubSS(unit, d, s, xHostRegXMM::Empty(), xHostRegXMM::Empty());
}
// The plain scalar forms with a constant.
void scalarMem(const xSimdOp& op, const xHostRegXMM& d, const u32 (&lanes)[4])
{
    xSimdRegMem(op, d, constant(lanes));
}

// ---------------------------------------------------------------------------------------
// Analysis

// A Q result waits for the divide unit; a P result for the EFU one cycle less.
void analyzeQResult(MicroVuUnit& unit, u8 latency)
{
    MvuInstInfo& info = mvuCurrentInfo(unit);
    unit.compile.cycleTemp.qLat = latency;
    info.stallCycles = std::max(info.stallCycles, unit.compile.block.pState.qStall);
}
void analyzePResult(MicroVuUnit& unit, u8 latency)
{
    MvuInstInfo& info = mvuCurrentInfo(unit);
    const u8 p = unit.compile.block.pState.pStall;
    unit.compile.cycleTemp.pLat = latency;
    if (p) info.stallCycles = std::max(info.stallCycles, static_cast<u8>(p - 1));
}

// ---------------------------------------------------------------------------------------
// Shared sequences

void emitWriteQ(MicroVuUnit& unit, const xHostRegXMM& r)
{
    if (mvuCurrentInfo(unit).qWrite == 0) {
        xMovssRegReg(xmm7, r);
    } else if (hostHasSse41()) {
        xSimdRegRegImm(xSimd::INSERTPS, xmm7, r, 0x10);
    } else {
        pshufd(xmm7, xmm7, 0xE1);
        xMovssRegReg(xmm7, r);
        pshufd(xmm7, xmm7, 0xE1);
    }
}

// A following JZ is taken when lane 0 of r is not zero (either sign of zero counts as zero).
void emitTestZero(const xHostRegXMM& r, const xHostRegXMM& t)
{
    xSimdRegReg(xSimd::XOR.PS, t, t);
    xCmpeqssRegReg(t, r);
    if (hostHasSse41()) {
        xSimdRegReg(xSimd::PTEST, t, t);
    } else {
        xSimdRegReg(xSimd::MOVMSKPS, eax, t);
        xTestRegImm(eax, 1);
    }
}

// A negative lane 0, -0 included, is invalid and loses its sign.
void emitTestNeg(MicroVuUnit& unit, const xHostRegXMM& r)
{
    xSimdRegReg(xSimd::MOVMSKPS, eax, r);
    xTestRegImm(eax, 1);
    xPendingJump8 positive(xCondE);
    setDivFlag(unit, mvuDivInvalid);
    positive.SetTarget();
    xSimdRegMem(xSimd::AND.PS, r, constant(mVUconstants.absMask));
}

// The P instance being written to lane 0 of xmm7 and back; its own inverse.
void flipPLane(MicroVuUnit& unit)
{
    pshufd(xmm7, xmm7, mvuCurrentInfo(unit).pWrite ? 0x27 : 0xC6);
}

void emitSumSquaresXyz(MicroVuUnit& unit, const xHostRegXMM& r)
{
    if (hostHasSse41()) {
        xSimdRegRegImm(xSimd::DPPS, r, r, 0x71);
        xMovssRegReg(xmm7, r);
        return;
    }
    mVUmulPS(unit, r, r, xHostRegXMM::Empty(), xHostRegXMM::Empty());
    xMovssRegReg(xmm7, r);
    pshufd(r, r, 0xE1);
    addss(unit, xmm7, r);
    pshufd(r, r, 0xD2);
    addss(unit, xmm7, r);
}

// One term of a series into lane 0 of xmm7: power *= x, then power times the coefficient, through
// t unless it is the last term.
void addTerm(MicroVuUnit& unit, const xHostRegXMM& power, const xHostRegXMM& x, const xHostRegXMM& t,
             const u32 (&coefficient)[4])
{
    mulss(unit, power, x);
    xMovapsRegReg(xSimd::MOVAPS, t, power);
    scalarMem(xSimd::MUL.SS, t, coefficient);
    addss(unit, xmm7, t);
}
void addLastTerm(MicroVuUnit& unit, const xHostRegXMM& power, const xHostRegXMM& x,
                 const u32 (&coefficient)[4])
{
    mulss(unit, power, x);
    scalarMem(xSimd::MUL.SS, power, coefficient);
    addss(unit, xmm7, power);
}

// Lane 0 of xmm7 = T1 t + T2 t^3 + ... + T8 t^15 + pi/4 for t in lane 0 of r.
void emitAtanSeries(MicroVuUnit& unit, const xHostRegXMM& r, const xHostRegXMM& t1, const xHostRegXMM& t2)
{
    xMovssRegReg(xmm7, r);
    scalarMem(xSimd::MUL.SS, xmm7, mVUconstants.atanT[0]);
    xMovapsRegReg(xSimd::MOVAPS, t2, r);
    for (int k = 1; k < 8; ++k) {
        mulss(unit, t2, r);
        addTerm(unit, t2, r, t1, mVUconstants.atanT[k]);
    }
    scalarMem(xSimd::ADD.SS, xmm7, mVUconstants.piOver4);
}

// ---------------------------------------------------------------------------------------
// FDIV

// The analysis of DIV, SQRT and RSQRT (fs field fsf, ft field ftf, a Q result); true for the code
// pass.
bool fdivPasses(MicroVuUnit& unit, int pass, bool readsFs, u8 latency)
{
    const u32 code = unit.code;
    if (pass == mvuAnalysisPass) {
        if (readsFs) mvuAnalyzeVfSource(unit, vuFs(code), vuMaskX >> vuFsf(code), 0);
        mvuAnalyzeVfSource(unit, vuFt(code), vuMaskX >> vuFtf(code), 1);
        analyzeQResult(unit, latency);
    }
    return pass == mvuCodePass;
}

// A zero divisor: 0 / 0 is invalid, anything else / 0 a division by zero.
void emitZeroDivisorFlag(MicroVuUnit& unit, const xHostRegXMM& dividend, const xHostRegXMM& t)
{
    emitTestZero(dividend, t);
    xPendingJump8 dividendNotZero(xCondE);
    setDivFlag(unit, mvuDivInvalid);
    xPendingJump8 done(xCondAlways);
    dividendNotZero.SetTarget();
    setDivFlag(unit, mvuDivByZero);
    done.SetTarget();
}

// The sign of an x / 0 or 0 / 0 result is the XOR of the operands' signs.
void emitDivide(MicroVuUnit& unit, const xHostRegXMM& a, const xHostRegXMM& b, const xHostRegXMM& t)
{
    emitTestZero(b, t);
    xPendingJump8 divisorNotZero(xCondE);
    emitZeroDivisorFlag(unit, a, t);
    xSimdRegReg(xSimd::XOR.PS, a, b);
    xSimdRegMem(xSimd::AND.PS, a, constant(mVUconstants.signMask));
    xSimdRegMem(xSimd::OR.PS, a, constant(mVUconstants.plusMax));
    // The clamped division stays within a short jump's reach in every clamp configuration (116
    // bytes at most, with the flag store).
    xPendingJump8 toWriteQ(xCondAlways);
    divisorNotZero.SetTarget();
    setDivFlag(unit, 0);
    divss(unit, a, b);
    mVUclampPlain(unit, a, vuMaskX, true);
    toWriteQ.SetTarget();
    emitWriteQ(unit, a);
}
} // namespace

void mVU_DIV(MicroVuUnit& unit, int pass)
{
    const u32 code = unit.code;
    if (!fdivPasses(unit, pass, true, 7)) return;
    mVUxmmCache& rc = *unit.regCache;
    const xHostRegXMM a = field(unit, vuFs(code), vuFsf(code));
    const xHostRegXMM b =
        vuFtf(code) == 0 ? rc.acquireReg(vuFt(code), -1, 0, true) : field(unit, vuFt(code), vuFtf(code));
    const xHostRegXMM t = temporary(unit);
    emitDivide(unit, a, b, t);
    rc.clearNeeded(t);
    rc.clearNeeded(b);
    rc.clearNeeded(a);
}

void mVU_SQRT(MicroVuUnit& unit, int pass)
{
    const u32 code = unit.code;
    if (!fdivPasses(unit, pass, false, 7)) return;
    const xHostRegXMM b = field(unit, vuFt(code), vuFtf(code));
    setDivFlag(unit, 0);
    emitTestNeg(unit, b);
    if (unit.compileConfig.rec.vuOverflow) scalarMem(xSimd::MIN.SS, b, mVUconstants.plusMax);
    xSimdRegReg(xSimd::SQRTSS, b, b);
    emitWriteQ(unit, b);
    unit.regCache->clearNeeded(b);
}

// A negative ft is invalid first; a zero root then replaces the flag with its own.
void mVU_RSQRT(MicroVuUnit& unit, int pass)
{
    const u32 code = unit.code;
    if (!fdivPasses(unit, pass, true, 13)) return;
    mVUxmmCache& rc = *unit.regCache;
    const xHostRegXMM a = field(unit, vuFs(code), vuFsf(code));
    const xHostRegXMM b = field(unit, vuFt(code), vuFtf(code));
    const xHostRegXMM t = temporary(unit);
    setDivFlag(unit, 0);
    emitTestNeg(unit, b);
    xSimdRegReg(xSimd::SQRTSS, b, b);
    emitTestZero(b, t);
    xPendingJump8 rootNotZero(xCondE);
    emitZeroDivisorFlag(unit, a, t);
    xSimdRegMem(xSimd::AND.PS, a, constant(mVUconstants.signMask));
    xSimdRegMem(xSimd::OR.PS, a, constant(mVUconstants.plusMax));
    // The clamped division stays within a short jump's reach in every clamp configuration (116
    // bytes at most, with the flag store).
    xPendingJump8 toWriteQ(xCondAlways);
    rootNotZero.SetTarget();
    divss(unit, a, b);
    mVUclampPlain(unit, a, vuMaskX, true);
    toWriteQ.SetTarget();
    emitWriteQ(unit, a);
    rc.clearNeeded(t);
    rc.clearNeeded(b);
    rc.clearNeeded(a);
}

void mVU_WAITQ(MicroVuUnit& unit, int pass)
{
    if (pass != mvuAnalysisPass) return;
    MvuInstInfo& info = mvuCurrentInfo(unit);
    info.stallCycles = std::max(info.stallCycles, unit.compile.block.pState.qStall);
}

void mVU_WAITP(MicroVuUnit& unit, int pass)
{
    if (pass != mvuAnalysisPass) return;
    MvuInstInfo& info = mvuCurrentInfo(unit);
    const u8 p = unit.compile.block.pState.pStall;
    if (p) info.stallCycles = std::max(info.stallCycles, static_cast<u8>(p - 1));
}

// P into every lane; the dest decides which of them ft keeps.
void mVU_MFP(MicroVuUnit& unit, int pass)
{
    const u32 code = unit.code, ft = vuFt(code);
    if (pass == mvuAnalysisPass) {
        mvuAnalyzeVfDest(unit, ft, vuDest(code));
        if (ft == 0) mvuCurrentInfo(unit).lower.nop = true;
    }
    if (pass != mvuCodePass || ft == 0) return;
    const xHostRegXMM r = unit.regCache->acquireReg(-1, static_cast<int>(ft), vuDest(code), false);
    pshufd(r, xmm7, mvuCurrentInfo(unit).pRead ? 0xFF : 0xAA);
    unit.regCache->clearNeeded(r);
}

// ---------------------------------------------------------------------------------------
// EFU

namespace
{
enum class Source { Dest, Field, Whole };

// The analysis of an EFU op, and for the code pass its operand: fs under dest, one field of fs,
// or the whole of fs.
bool efuPasses(MicroVuUnit& unit, int pass, Source source, u8 latency)
{
    const u32 code = unit.code;
    if (pass == mvuAnalysisPass) {
        const int mask = source == Source::Field ? vuMaskX >> vuFsf(code) : vuDest(code);
        mvuAnalyzeVfSource(unit, vuFs(code), mask, 0);
        analyzePResult(unit, latency);
    }
    return pass == mvuCodePass;
}

xHostRegXMM efuOperand(MicroVuUnit& unit, Source source)
{
    const u32 code = unit.code;
    if (source == Source::Field) return field(unit, vuFs(code), vuFsf(code));
    return unit.regCache->acquireReg(
        vuFs(code), 0, source == Source::Whole ? static_cast<int>(vuMaskXYZW) : vuDest(code), true);
}

// acquire, flip, body (result in lane 0 of xmm7), flip, release.
template <typename Body>
void efu(MicroVuUnit& unit, int pass, Source source, u8 latency, int temporaries, Body body)
{
    if (!efuPasses(unit, pass, source, latency)) return;
    mVUxmmCache& rc = *unit.regCache;
    const xHostRegXMM r = efuOperand(unit, source);
    const xHostRegXMM t1 = temporaries > 0 ? temporary(unit) : xHostRegXMM::Empty();
    const xHostRegXMM t2 = temporaries > 1 ? temporary(unit) : xHostRegXMM::Empty();
    flipPLane(unit);
    body(r, t1, t2);
    flipPLane(unit);
    rc.clearNeeded(t2);
    rc.clearNeeded(t1);
    rc.clearNeeded(r);
}

// 1 / lane 0 of xmm7, back into xmm7 through r.
void reciprocalOfP(MicroVuUnit& unit, const xHostRegXMM& r)
{
    xMovssRegMem(r, constant(mVUconstants.one));
    divss(unit, r, xmm7);
    xMovssRegReg(xmm7, r);
}

// (y - x) / (x + y) or (z - x) / (x + z) into the series; v is a private copy of fs.
void atanOfPair(MicroVuUnit& unit, int pass, u8 component)
{
    if (!efuPasses(unit, pass, Source::Whole, 54)) return;
    mVUxmmCache& rc = *unit.regCache;
    const xHostRegXMM v = efuOperand(unit, Source::Whole);
    const xHostRegXMM r = temporary(unit), t2 = temporary(unit);
    pshufd(r, v, component);
    flipPLane(unit);
    xMovssRegReg(xmm7, r);
    subss(unit, r, v);
    addss(unit, v, xmm7);
    divss(unit, r, v);
    emitAtanSeries(unit, r, v, t2);
    flipPLane(unit);
    rc.clearNeeded(t2);
    rc.clearNeeded(r);
    rc.clearNeeded(v);
}
} // namespace

namespace
{
// x^2 + y^2 + z^2, its root, and the reciprocal of either.
void sumOfSquares(MicroVuUnit& unit, int pass, u8 latency, bool root, bool reciprocal)
{
    efu(unit, pass, Source::Dest, latency, 0,
        [&unit, root, reciprocal](const xHostRegXMM& r, const xHostRegXMM&, const xHostRegXMM&) {
            emitSumSquaresXyz(unit, r);
            if (root) xSimdRegReg(xSimd::SQRTSS, xmm7, xmm7);
            if (reciprocal) reciprocalOfP(unit, r);
        });
}
} // namespace

void mVU_ESADD(MicroVuUnit& unit, int pass)
{
    sumOfSquares(unit, pass, 11, false, false);
}

void mVU_ERSADD(MicroVuUnit& unit, int pass)
{
    sumOfSquares(unit, pass, 18, false, true);
}

void mVU_ELENG(MicroVuUnit& unit, int pass)
{
    sumOfSquares(unit, pass, 18, true, false);
}

void mVU_ERLENG(MicroVuUnit& unit, int pass)
{
    sumOfSquares(unit, pass, 24, true, true);
}

// (x + w) + (y + z).
void mVU_ESUM(MicroVuUnit& unit, int pass)
{
    efu(unit, pass, Source::Dest, 12, 1,
        [&unit](const xHostRegXMM& r, const xHostRegXMM& t, const xHostRegXMM&) {
            pshufd(t, r, 0x1B);
            mVUaddPS(unit, r, t, xHostRegXMM::Empty(), xHostRegXMM::Empty());
            pshufd(t, r, 0x01);
            addss(unit, r, t);
            xMovssRegReg(xmm7, r);
        });
}

void mVU_ERCPR(MicroVuUnit& unit, int pass)
{
    efu(unit, pass, Source::Field, 12, 0,
        [&unit](const xHostRegXMM& r, const xHostRegXMM&, const xHostRegXMM&) {
            xMovssRegReg(xmm7, r);
            reciprocalOfP(unit, r);
        });
}

void mVU_ESQRT(MicroVuUnit& unit, int pass)
{
    efu(unit, pass, Source::Field, 12, 0, [](const xHostRegXMM& r, const xHostRegXMM&, const xHostRegXMM&) {
        xSimdRegMem(xSimd::AND.PS, r, constant(mVUconstants.absMask));
        xSimdRegReg(xSimd::SQRTSS, xmm7, r);
    });
}

void mVU_ERSQRT(MicroVuUnit& unit, int pass)
{
    efu(unit, pass, Source::Field, 18, 0,
        [&unit](const xHostRegXMM& r, const xHostRegXMM&, const xHostRegXMM&) {
            xSimdRegMem(xSimd::AND.PS, r, constant(mVUconstants.absMask));
            xSimdRegReg(xSimd::SQRTSS, xmm7, r);
            reciprocalOfP(unit, r);
        });
}

// f + S2 f^3 + S3 f^5 + S4 f^7 + S5 f^9.
void mVU_ESIN(MicroVuUnit& unit, int pass)
{
    efu(unit, pass, Source::Field, 29, 2,
        [&unit](const xHostRegXMM& r, const xHostRegXMM& t1, const xHostRegXMM& t2) {
            xMovssRegReg(xmm7, r);
            mulss(unit, r, r);
            xMovapsRegReg(xSimd::MOVAPS, t1, r);
            mulss(unit, r, xmm7);
            xMovapsRegReg(xSimd::MOVAPS, t2, r);
            scalarMem(xSimd::MUL.SS, r, mVUconstants.sinS[0]);
            addss(unit, xmm7, r);
            for (int k = 1; k < 3; ++k)
                addTerm(unit, t2, t1, r, mVUconstants.sinS[k]);
            addLastTerm(unit, t2, t1, mVUconstants.sinS[3]);
        });
}

// pi/4 + the series of (f - 1) / (f + 1).
void mVU_EATAN(MicroVuUnit& unit, int pass)
{
    efu(unit, pass, Source::Field, 54, 2,
        [&unit](const xHostRegXMM& r, const xHostRegXMM& t1, const xHostRegXMM& t2) {
            xMovssRegReg(xmm7, r);
            scalarMem(xSimd::SUB.SS, r, mVUconstants.one);
            scalarMem(xSimd::ADD.SS, xmm7, mVUconstants.one);
            divss(unit, r, xmm7);
            emitAtanSeries(unit, r, t1, t2);
        });
}

void mVU_EATANxy(MicroVuUnit& unit, int pass)
{
    atanOfPair(unit, pass, 0x01);
}

void mVU_EATANxz(MicroVuUnit& unit, int pass)
{
    atanOfPair(unit, pass, 0x02);
}

// 1 / (1 + E1 f + E2 f^2 + ... + E6 f^6)^4.
void mVU_EEXP(MicroVuUnit& unit, int pass)
{
    efu(unit, pass, Source::Field, 44, 2,
        [&unit](const xHostRegXMM& r, const xHostRegXMM& t1, const xHostRegXMM& t2) {
            xMovssRegReg(xmm7, r);
            scalarMem(xSimd::MUL.SS, xmm7, mVUconstants.expE[0]);
            scalarMem(xSimd::ADD.SS, xmm7, mVUconstants.one);
            xMovapsRegReg(xSimd::MOVAPS, t1, r);
            mulss(unit, t1, r);
            xMovapsRegReg(xSimd::MOVAPS, t2, t1);
            scalarMem(xSimd::MUL.SS, t1, mVUconstants.expE[1]);
            addss(unit, xmm7, t1);
            for (int k = 2; k < 5; ++k)
                addTerm(unit, t2, r, t1, mVUconstants.expE[k]);
            addLastTerm(unit, t2, r, mVUconstants.expE[5]);
            mulss(unit, xmm7, xmm7);
            mulss(unit, xmm7, xmm7);
            xMovssRegMem(t2, constant(mVUconstants.one));
            divss(unit, t2, xmm7);
            xMovssRegReg(xmm7, t2);
        });
}
