#include "x86/microVU/MicroVuUpper.h"

#include <algorithm>

#include "core/vu/VuFields.h"
#include "x86/microVU/MicroVuFlags.h"
#include "x86/microVU/MicroVuMaskedMoves.h"
#include "x86/microVU/MicroVuPipeline.h"
#include "x86/microVU/MicroVuRegCache.h"

void mVU_upperNOP(MicroVuUnit&, int) {}

namespace
{
int fieldDest(u32 code)
{
    return vuDest(code);
}
int fieldFt(u32 code)
{
    return vuFt(code);
}
int fieldFs(u32 code)
{
    return vuFs(code);
}
int fieldFd(u32 code)
{
    return vuFd(code);
}
int fieldBc(u32 code)
{
    return static_cast<int>(code & 3);
}

bool extraOverflow(const MicroVuUnit& unit)
{
    return unit.compileConfig.rec.vuExtraOverflow;
}

mVUxmmCache& cacheOf(MicroVuUnit& unit)
{
    return *unit.regCache;
}

xHostRegXMM temporary(MicroVuUnit& unit)
{
    return cacheOf(unit).acquireReg(-1, -1, 0, false);
}

void pshufd(const xHostRegXMM& dst, const xHostRegXMM& src, u8 imm)
{
    xSimdRegRegImm(xSimd::PSHUFD, dst, src, imm);
}

// The lane component x, y, z or w of a one-lane mask: 0 .. 3.
int laneOf(int mask)
{
    return mask == vuMaskX ? 0 : mask == vuMaskY ? 1 : mask == vuMaskZ ? 2 : 3;
}

// Exchanges lane 0 with the one lane of a y, z or w mask; the exchange is its own inverse.
void swapIntoLane0(const xHostRegXMM& reg, int mask)
{
    static const u8 swaps[4] = {0xE4, 0xE1, 0xC6, 0x27};
    if (mvuSingleLane(mask) && mask != vuMaskX) pshufd(reg, reg, swaps[laneOf(mask)]);
}

// The upper op's reads and its write, readable four cycles after issue.
void analyzeRead(MicroVuUnit& unit, int slot, int reg, int mask)
{
    mvuAnalyzeVfSource(unit, static_cast<u32>(reg), mask, slot, 0);
}
void analyzeWrite(MicroVuUnit& unit, int reg, int mask)
{
    mvuAnalyzeVfDest(unit, static_cast<u32>(reg), mask, 0);
}

// The flag scan's transient marker of a MAC writer.
void markMacWriter(MicroVuUnit& unit)
{
    unit.compile.block.pState.exactFlags |= 8;
}

// The own analyses of OPMULA, OPMSUB, ABS, ITOF, FTOI and CLIP.
void analyzeShape(MicroVuUnit& unit, int ftMask, int writeReg, bool status)
{
    const u32 code = unit.code;
    analyzeRead(unit, 0, fieldFs(code), fieldDest(code));
    if (ftMask) analyzeRead(unit, 1, fieldFt(code), ftMask);
    if (writeReg >= 0) analyzeWrite(unit, writeReg, fieldDest(code));
    if (status) mvuCurrentInfo(unit).sFlag.update = true;
}

enum OpType : int { opAdd = 0, opSub = 1, opMul = 2, opMax = 3, opMini = 4, opAddI = 5 };

struct UpperFt {
    xHostRegXMM reg;
    xHostRegXMM scratch; // a private copy the flag update may overwrite, or empty
};
} // namespace

void mVUanalyzeUpper(MicroVuUnit& unit, int opCase, bool noVfWrite, bool noStatus)
{
    const u32 code = unit.code;
    const int dest = fieldDest(code);
    analyzeRead(unit, 0, fieldFs(code), dest);
    if (opCase == mvuOpRegister) analyzeRead(unit, 1, fieldFt(code), dest);
    if (opCase == mvuOpBroadcast) analyzeRead(unit, 1, fieldFt(code), vuMaskX >> fieldBc(code));
    if (!noVfWrite) analyzeWrite(unit, fieldFd(code), dest);
    if (!noStatus) mvuCurrentInfo(unit).sFlag.update = true;
}

void mVUemitFlagUpdate(MicroVuUnit& unit, const xHostRegXMM& r, const xHostRegXMM& scratch1,
                       const xHostRegXMM& scratch2)
{
    const MvuInstInfo& info = mvuCurrentInfo(unit);
    const bool status = info.sFlag.update, mac = info.mFlag.update;
    if (!status && !mac) return;
    const bool nonSticky = info.sFlag.updateNonSticky;
    const int dest = fieldDest(unit.code);
    const bool single = mvuSingleLane(dest);
    mVUxmmCache& rc = cacheOf(unit);
    const xHostReg32 s = mvuStatusRegister(info.sFlag.writeSlot);

    const bool ownS1 = scratch1.IsEmpty();
    const xHostRegXMM s1 = ownS1 ? temporary(unit) : scratch1;
    xHostRegXMM m = r;
    bool ownM = false;
    if (mac && !single) {
        // Lanes reversed, so that x lands in the highest bit of each group of MOVMSKPS.
        ownM = scratch2.IsEmpty();
        m = ownM ? temporary(unit) : scratch2;
        pshufd(m, r, 0x1B);
    }
    if (status) {
        xMovReg32(s, mvuStatusRegister(info.sFlag.lastSlot));
        // Z, S, U and O are rebuilt; the sticky bits and the FDIV bits stay.
        if (nonSticky) xAND(s, static_cast<s32>(0xFFFC00FF));
    }
    xSimdRegReg(xSimd::MOVMSKPS, eax, m);
    xSimdRegReg(xSimd::XOR.PS, s1, s1);
    xCmppsRegRegPred(xCmpEQ, s1, m);
    xSimdRegReg(xSimd::MOVMSKPS, ecx, s1);
    // Without the reversal the lanes stay in host order; the status only asks whether any is set.
    const int reversed = ((dest & 8) >> 3) | ((dest & 4) >> 1) | ((dest & 2) << 1) | ((dest & 1) << 3);
    const int k = single ? 1 : mac ? dest : reversed;
    const int c = single ? 3 - laneOf(dest) : 0;
    xAND(eax, k);
    xSHL(eax, static_cast<u8>(4 + c));
    xAND(ecx, k);
    if (mac && single && dest != vuMaskW) xSHL(ecx, static_cast<u8>(c));
    xOR(eax, ecx);
    if (mac) xMovMemReg(mvuMacSlot(unit, info.mFlag.writeSlot), eax);
    if (status) {
        xOR(s, eax);
        if (nonSticky) {
            xSHL(eax, 8);
            xOR(s, eax);
        }
    }
    if (ownM) rc.clearNeeded(m);
    if (ownS1) rc.clearNeeded(s1);
}

namespace
{
// The second operand, and a scratch register when it is a private copy.
UpperFt mVUsetupUpperFt(MicroVuUnit& unit, int opCase)
{
    const u32 code = unit.code;
    const int dest = fieldDest(code), ft = fieldFt(code);
    const bool single = mvuSingleLane(dest);
    mVUxmmCache& rc = cacheOf(unit);
    switch (opCase) {
    case mvuOpRegister:
        if (!single || dest == vuMaskX) {
            // The clamps of the extra setting modify the operand: they get a copy of it.
            if (extraOverflow(unit)) {
                const xHostRegXMM r = rc.acquireReg(ft, 0, vuMaskXYZW, true);
                return {r, r};
            }
            return {rc.acquireReg(ft, -1, 0, true), xHostRegXMM::Empty()};
        } else {
            const xHostRegXMM r = rc.acquireReg(ft, 0, dest, true);
            return {r, r};
        }
    case mvuOpBroadcast: {
        const xHostRegXMM c = rc.acquireReg(ft, -1, 0, true);
        const xHostRegXMM t = temporary(unit);
        mVUbroadcastLane(t, c, fieldBc(code));
        rc.clearNeeded(c);
        return {t, t};
    }
    case mvuOpI: {
        const xHostRegXMM r = rc.acquireReg(mvuCacheI, 0, dest, true);
        return {r, r};
    }
    default: {
        const u32 lane = mvuCurrentInfo(unit).qRead;
        if (!extraOverflow(unit) && single && lane == 0) return {xmm7, xHostRegXMM::Empty()};
        const xHostRegXMM t = temporary(unit);
        pshufd(t, xmm7, static_cast<u8>(lane ? 0x55 : 0x00));
        return {t, t};
    }
    }
}

void clampIf(MicroVuUnit& unit, int clampMask, int bit, const xHostRegXMM& reg, int dest)
{
    if (clampMask & bit) mVUclampSigned(unit, reg, xHostRegXMM::Empty(), dest, false);
}

void emitOp(MicroVuUnit& unit, int opType, bool single, const xHostRegXMM& dst, const xHostRegXMM& src)
{
    (single ? mVUopTableSS : mVUopTablePS)[opType](unit, dst, src, xHostRegXMM::Empty(),
                                                   xHostRegXMM::Empty());
}

// The analysis and flag-scan passes of the arithmetic forms; true for the code pass.
bool arithmeticPasses(MicroVuUnit& unit, int pass, int opCase, bool toAcc, bool minMax)
{
    if (pass == mvuAnalysisPass) mVUanalyzeUpper(unit, opCase, toAcc, minMax);
    if (pass == mvuFlagScanPass && !minMax) markMacWriter(unit);
    return pass == mvuCodePass;
}

// SUB of a register from itself is +0 in every lane whatever the register holds.
void mVUsubSameZero(MicroVuUnit& unit, bool toAcc)
{
    const u32 code = unit.code;
    mVUxmmCache& rc = cacheOf(unit);
    const xHostRegXMM r = rc.acquireReg(-1, toAcc ? mvuCacheAcc : fieldFd(code), fieldDest(code), false);
    xSimdRegReg(xSimd::PXOR, r, r);
    mVUemitFlagUpdate(unit, r);
    rc.clearNeeded(r);
}

// ADD, SUB, MUL, MAX and MINI into fd or ACC.
void mVUupperArith(MicroVuUnit& unit, int pass, int opCase, int opType, bool toAcc, int clampMask)
{
    if (!arithmeticPasses(unit, pass, opCase, toAcc, opType == opMax || opType == opMini)) return;
    const u32 code = unit.code;
    const int dest = fieldDest(code), fs = fieldFs(code);
    const bool single = mvuSingleLane(dest);
    mVUxmmCache& rc = cacheOf(unit);
    if (opCase == mvuOpRegister && opType == opSub && fs == fieldFt(code)) {
        mVUsubSameZero(unit, toAcc);
        return;
    }
    const UpperFt f2 = mVUsetupUpperFt(unit, opCase);
    xHostRegXMM f1, acc;
    if (toAcc) {
        f1 = rc.acquireReg(fs, 0, dest, true);
        acc = rc.acquireReg(dest == vuMaskXYZW ? -1 : mvuCacheAcc, mvuCacheAcc, vuMaskXYZW, false);
        swapIntoLane0(acc, dest);
    } else {
        f1 = rc.acquireReg(fs, fieldFd(code), dest, true);
    }
    clampIf(unit, clampMask, mvuClampFt, f2.reg, dest);
    clampIf(unit, clampMask, mvuClampFs, f1, dest);
    emitOp(unit, opType, single, f1, f2.reg);
    if (toAcc) {
        if (single)
            xMovssRegReg(acc, f1);
        else
            mVUstoreRegMasked(acc, f1, dest, false);
        mVUemitFlagUpdate(unit, acc, f2.scratch);
        swapIntoLane0(acc, dest);
        rc.clearNeeded(acc);
    } else {
        mVUemitFlagUpdate(unit, f1, f2.scratch);
    }
    rc.clearNeeded(f1);
    rc.clearNeeded(f2.reg);
}

// fd = fs * ft + ACC, the product rounded first.
void mVUupperMadd(MicroVuUnit& unit, int pass, int opCase, int clampMask)
{
    if (!arithmeticPasses(unit, pass, opCase, false, false)) return;
    const u32 code = unit.code;
    const int dest = fieldDest(code);
    const bool single = mvuSingleLane(dest);
    mVUxmmCache& rc = cacheOf(unit);
    const UpperFt f2 = mVUsetupUpperFt(unit, opCase);
    const xHostRegXMM acc = rc.acquireReg(mvuCacheAcc, -1, 0, false);
    const xHostRegXMM f1 = rc.acquireReg(fieldFs(code), fieldFd(code), dest, true);
    swapIntoLane0(acc, dest);
    clampIf(unit, clampMask, mvuClampFt, f2.reg, dest);
    clampIf(unit, clampMask, mvuClampFs, f1, dest);
    clampIf(unit, clampMask, mvuClampAcc, acc, dest);
    emitOp(unit, opMul, single, f1, f2.reg);
    emitOp(unit, opAdd, single, f1, acc);
    swapIntoLane0(acc, dest);
    mVUemitFlagUpdate(unit, f1, f2.scratch);
    rc.clearNeeded(f1);
    rc.clearNeeded(f2.reg);
    rc.clearNeeded(acc);
}

// fd = ACC - fs * ft.
void mVUupperMsub(MicroVuUnit& unit, int pass, int opCase)
{
    if (!arithmeticPasses(unit, pass, opCase, false, false)) return;
    const u32 code = unit.code;
    const int dest = fieldDest(code);
    const bool single = mvuSingleLane(dest);
    mVUxmmCache& rc = cacheOf(unit);
    const UpperFt f2 = mVUsetupUpperFt(unit, opCase);
    const xHostRegXMM f1 = rc.acquireReg(fieldFs(code), 0, dest, true);
    const xHostRegXMM d = rc.acquireReg(mvuCacheAcc, fieldFd(code), dest, true);
    emitOp(unit, opMul, single, f1, f2.reg);
    emitOp(unit, opSub, single, d, f1);
    mVUemitFlagUpdate(unit, d, f2.scratch);
    rc.clearNeeded(d);
    rc.clearNeeded(f2.reg);
    rc.clearNeeded(f1);
}

// ACC = ACC + fs * ft, or ACC - fs * ft.
void mVUupperAccMadd(MicroVuUnit& unit, int pass, int opCase, bool subtract, int clampMask)
{
    if (!arithmeticPasses(unit, pass, opCase, true, false)) return;
    const u32 code = unit.code;
    const int dest = fieldDest(code);
    const bool single = mvuSingleLane(dest);
    const int op = subtract ? opSub : opAdd;
    mVUxmmCache& rc = cacheOf(unit);
    const UpperFt f2 = mVUsetupUpperFt(unit, opCase);
    const xHostRegXMM f1 = rc.acquireReg(fieldFs(code), 0, dest, true);
    const xHostRegXMM acc = rc.acquireReg(mvuCacheAcc, mvuCacheAcc, vuMaskXYZW, false);
    swapIntoLane0(acc, dest);
    clampIf(unit, clampMask, mvuClampFt, f2.reg, dest);
    clampIf(unit, clampMask, mvuClampFs, f1, dest);
    emitOp(unit, opMul, single, f1, f2.reg);
    if (single || dest == vuMaskXYZW) {
        emitOp(unit, op, single, acc, f1);
        mVUemitFlagUpdate(unit, acc, f2.scratch);
        swapIntoLane0(acc, dest);
    } else {
        const xHostRegXMM t = temporary(unit);
        xMovapsRegReg(xSimd::MOVAPS, t, acc);
        emitOp(unit, op, false, t, f1);
        mVUstoreRegMasked(acc, t, dest, false);
        mVUemitFlagUpdate(unit, acc, f2.scratch);
        rc.clearNeeded(t);
    }
    rc.clearNeeded(acc);
    rc.clearNeeded(f1);
    rc.clearNeeded(f2.reg);
}

// The operands of the outer products: fs rotated to y, z, x and ft to z, x, y.
void rotateForCross(const xHostRegXMM& fs, const xHostRegXMM& ft)
{
    pshufd(fs, fs, 0xC9);
    pshufd(ft, ft, 0xD2);
}

// ACC = fs.yzx * ft.zxy under the dest mask.
void mVU_OPMULA(MicroVuUnit& unit, int pass)
{
    if (pass == mvuAnalysisPass) analyzeShape(unit, fieldDest(unit.code), -1, true);
    if (pass == mvuFlagScanPass) markMacWriter(unit);
    if (pass != mvuCodePass) return;
    const u32 code = unit.code;
    const int dest = fieldDest(code);
    mVUxmmCache& rc = cacheOf(unit);
    const xHostRegXMM g = rc.acquireReg(fieldFt(code), 0, dest, true);
    const xHostRegXMM a = rc.acquireReg(fieldFs(code), mvuCacheAcc, dest, true);
    rotateForCross(a, g);
    mVUmulPS(unit, a, g, xHostRegXMM::Empty(), xHostRegXMM::Empty());
    rc.clearNeeded(g);
    mVUemitFlagUpdate(unit, a);
    rc.clearNeeded(a);
}

// fd = ACC - fs.yzx * ft.zxy.
void mVU_OPMSUB(MicroVuUnit& unit, int pass)
{
    if (pass == mvuAnalysisPass) analyzeShape(unit, fieldDest(unit.code), fieldFd(unit.code), true);
    if (pass == mvuFlagScanPass) markMacWriter(unit);
    if (pass != mvuCodePass) return;
    const u32 code = unit.code;
    mVUxmmCache& rc = cacheOf(unit);
    const xHostRegXMM g = rc.acquireReg(fieldFt(code), 0, vuMaskXYZW, true);
    const xHostRegXMM f = rc.acquireReg(fieldFs(code), 0, vuMaskXYZW, true);
    const xHostRegXMM d = rc.acquireReg(mvuCacheAcc, fieldFd(code), fieldDest(code), true);
    rotateForCross(f, g);
    mVUmulPS(unit, f, g, xHostRegXMM::Empty(), xHostRegXMM::Empty());
    mVUsubPS(unit, d, f, xHostRegXMM::Empty(), xHostRegXMM::Empty());
    rc.clearNeeded(f);
    rc.clearNeeded(g);
    mVUemitFlagUpdate(unit, d);
    rc.clearNeeded(d);
}

// ft = op(fs) lane by lane, without flags; nothing at all for ft 0.
template <typename Emit> void unaryToFt(MicroVuUnit& unit, int pass, Emit emit)
{
    const u32 code = unit.code;
    const int ft = fieldFt(code), fs = fieldFs(code), dest = fieldDest(code);
    if (pass == mvuAnalysisPass) analyzeShape(unit, 0, ft, false);
    if (pass != mvuCodePass || ft == 0) return;
    mVUxmmCache& rc = cacheOf(unit);
    const xHostRegXMM r = rc.acquireReg(fs, ft, dest, !(fs == ft && dest == vuMaskXYZW));
    emit(r);
    rc.clearNeeded(r);
}

void mVU_ABS(MicroVuUnit& unit, int pass)
{
    unaryToFt(unit, pass,
              [](const xHostRegXMM& r) { xSimdRegMem(xSimd::AND.PS, r, xMemOperand(mVUconstants.absMask)); });
}

const xSimdOp cvtdq2ps{0x00, 0x5B}, cvttps2dq{0xF3, 0x5B};

// Powers of two in all four lanes: the fixed-point scales of ITOF (down) and FTOI (up).
struct alignas(16) FixedPointScales {
    u32 itof[4][4];
    u32 ftoi[4][4];
};
// clang-format off
const FixedPointScales fixedPointScales = {
    {{0x3F800000, 0x3F800000, 0x3F800000, 0x3F800000}, {0x3D800000, 0x3D800000, 0x3D800000, 0x3D800000},
     {0x39800000, 0x39800000, 0x39800000, 0x39800000}, {0x38000000, 0x38000000, 0x38000000, 0x38000000}},
    {{0x3F800000, 0x3F800000, 0x3F800000, 0x3F800000}, {0x41800000, 0x41800000, 0x41800000, 0x41800000},
     {0x45800000, 0x45800000, 0x45800000, 0x45800000}, {0x47000000, 0x47000000, 0x47000000, 0x47000000}},
};
// clang-format on

// Scales 0, 4, 12 and 15 fraction bits by index 0-3.
template <int Scale> void mVUupperItof(MicroVuUnit& unit, int pass)
{
    unaryToFt(unit, pass, [](const xHostRegXMM& r) {
        xSimdRegReg(cvtdq2ps, r, r);
        if (Scale) xSimdRegMem(xSimd::MUL.PS, r, xMemOperand(fixedPointScales.itof[Scale]));
    });
}

// Truncates toward zero; a conversion out of range gives 80000000, which the sequence turns into
// 7FFFFFFF where the input was not negative (a positive NaN included).
template <int Scale> void mVUupperFtoi(MicroVuUnit& unit, int pass)
{
    unaryToFt(unit, pass, [&unit](const xHostRegXMM& r) {
        mVUxmmCache& rc = cacheOf(unit);
        const xHostRegXMM t1 = temporary(unit), t2 = temporary(unit);
        const xMemOperand sign(mVUconstants.signMask);
        xMovapsRegReg(xSimd::MOVAPS, t1, r);
        if (Scale) xSimdRegMem(xSimd::MUL.PS, r, xMemOperand(fixedPointScales.ftoi[Scale]));
        xSimdRegReg(cvttps2dq, r, r);
        xSimdRegMem(xSimd::PXOR, t1, sign);
        xSimdShiftImmXMM(xSimd::PSRA.D, t1, 31);
        xMovapsRegReg(xSimd::MOVAPS, t2, r);
        xSimdRegMem(xSimd::PCMPEQD, t2, sign);
        xSimdRegReg(xSimd::AND.PS, t1, t2);
        xSimdRegReg(xSimd::PADDD, r, t1);
        rc.clearNeeded(t2);
        rc.clearNeeded(t1);
    });
}

// The clip flag keeps four judgements of fs.xyz against |ft.w|: the new six bits enter at the
// bottom of the old value.
void mVU_CLIP(MicroVuUnit& unit, int pass)
{
    const u32 code = unit.code;
    if (pass == mvuAnalysisPass) {
        analyzeShape(unit, vuMaskW, -1, false);
        mvuCurrentInfo(unit).cFlag.update = true;
    }
    if (pass != mvuCodePass) return;
    const MvuInstInfo& info = mvuCurrentInfo(unit);
    mVUxmmCache& rc = cacheOf(unit);
    const xHostRegXMM f = rc.acquireReg(fieldFs(code), 0, vuMaskXYZW, true);
    const xHostRegXMM w = rc.acquireReg(fieldFt(code), 0, vuMaskW, true);
    const xHostRegXMM t = temporary(unit);
    pshufd(w, w, 0x00);
    xMovRegMem(eax, mvuClipSlot(unit, info.cFlag.lastSlot));
    xSHL(eax, 6);
    xSimdRegMem(xSimd::AND.PS, w, xMemOperand(mVUconstants.absMask));
    xMovapsRegReg(xSimd::MOVAPS, t, w);
    xSimdRegMem(xSimd::POR, t, xMemOperand(mVUconstants.signMask));
    // Below -|w| (a NaN is unordered and counts here), above +|w|.
    xCmppsRegRegPred(xCmpNLE, t, f);
    xCmppsRegRegPred(xCmpLT, w, f);
    xMovapsRegReg(xSimd::MOVAPS, f, w);
    xSimdRegReg(xSimd::UNPCKLPS, w, t);
    xSimdRegReg(xSimd::UNPCKHPS, f, t);
    xSimdRegReg(xSimd::MOVMSKPS, ecx, f);
    xAND(ecx, 3);
    xSHL(ecx, 4);
    xOR(eax, ecx);
    xSimdRegReg(xSimd::MOVMSKPS, ecx, w);
    xAND(ecx, 15);
    xOR(eax, ecx);
    xAND(eax, 0xFFFFFF);
    xMovMemReg(mvuClipSlot(unit, info.cFlag.writeSlot), eax);
    rc.clearNeeded(f);
    rc.clearNeeded(w);
    rc.clearNeeded(t);
}

// ---------------------------------------------------------------------------------------
// The mnemonics

constexpr int R = mvuOpRegister, B = mvuOpBroadcast, I = mvuOpI, Q = mvuOpQ;

// SUB forms clamp both operands with a full dest only; MUL forms clamp fs with any other dest.
int subClamps(u32 code)
{
    return fieldDest(code) == vuMaskXYZW ? mvuClampFt | mvuClampFs : 0;
}
int mulClamps(u32 code)
{
    return fieldDest(code) == vuMaskXYZW ? mvuClampFt | mvuClampFs : mvuClampFs;
}

template <int Case, int Op, bool ToAcc> void arith(MicroVuUnit& unit, int pass)
{
    int clamps = 0;
    if (!ToAcc && Op == opSub) clamps = subClamps(unit.code);
    if (!ToAcc && Op == opMul) clamps = mulClamps(unit.code);
    if (ToAcc && Op == opMul && Case == B) clamps = mvuClampFs;
    mVUupperArith(unit, pass, Case, Op, ToAcc, clamps);
}

// MADDw compiled for the COP2 macro front clamps everything it reads.
template <int Case, int Bc> void madd(MicroVuUnit& unit, int pass)
{
    int clamps = Case == B ? mvuClampFs : 0;
    if (Case == B && Bc == 3 && unit.macroMode) clamps = mvuClampFt | mvuClampFs | mvuClampAcc;
    mVUupperMadd(unit, pass, Case, clamps);
}

template <int Case> void msub(MicroVuUnit& unit, int pass)
{
    mVUupperMsub(unit, pass, Case);
}

template <int Case, bool Subtract> void accMadd(MicroVuUnit& unit, int pass)
{
    mVUupperAccMadd(unit, pass, Case, Subtract, Case == B ? mvuClampFs : 0);
}

template <int Row> void mvuUpperFdDispatch(MicroVuUnit& unit, int pass)
{
    mvuUpperFdTable[Row][(unit.code >> 6) & 31](unit, pass);
}

constexpr std::array<MvuTranslator, 64> buildUpper()
{
    std::array<MvuTranslator, 64> t = mvuUnknownTable<64>();
    // clang-format off
    const MvuTranslator main[48] = {
        arith<B, opAdd, false>,  arith<B, opAdd, false>,  arith<B, opAdd, false>,  arith<B, opAdd, false>,  // ADDx-w
        arith<B, opSub, false>,  arith<B, opSub, false>,  arith<B, opSub, false>,  arith<B, opSub, false>,  // SUBx-w
        madd<B, 0>,              madd<B, 1>,              madd<B, 2>,              madd<B, 3>,              // MADDx-w
        msub<B>,                 msub<B>,                 msub<B>,                 msub<B>,                 // MSUBx-w
        arith<B, opMax, false>,  arith<B, opMax, false>,  arith<B, opMax, false>,  arith<B, opMax, false>,  // MAXx-w
        arith<B, opMini, false>, arith<B, opMini, false>, arith<B, opMini, false>, arith<B, opMini, false>, // MINIx-w
        arith<B, opMul, false>,  arith<B, opMul, false>,  arith<B, opMul, false>,  arith<B, opMul, false>,  // MULx-w
        arith<Q, opMul, false>,  arith<I, opMax, false>,  arith<I, opMul, false>,  arith<I, opMini, false>, // MULq MAXi MULi MINIi
        arith<Q, opAdd, false>,  madd<Q, 0>,              arith<I, opAddI, false>, madd<I, 0>,              // ADDq MADDq ADDi MADDi
        arith<Q, opSub, false>,  msub<Q>,                 arith<I, opSub, false>,  msub<I>,                 // SUBq MSUBq SUBi MSUBi
        arith<R, opAdd, false>,  madd<R, 0>,              arith<R, opMul, false>,  arith<R, opMax, false>,  // ADD MADD MUL MAX
        arith<R, opSub, false>,  msub<R>,                 mVU_OPMSUB,              arith<R, opMini, false>, // SUB MSUB OPMSUB MINI
    };
    // clang-format on
    for (int i = 0; i < 48; ++i)
        t[i] = main[i];
    t[0x3C] = mvuUpperFdDispatch<0>;
    t[0x3D] = mvuUpperFdDispatch<1>;
    t[0x3E] = mvuUpperFdDispatch<2>;
    t[0x3F] = mvuUpperFdDispatch<3>;
    return t;
}

constexpr std::array<std::array<MvuTranslator, 32>, 4> buildFd()
{
    std::array<std::array<MvuTranslator, 32>, 4> t = mvuUnknownRows<4, 32>();
    // Rows by bits 10-6, one column per table.
    // clang-format off
    const MvuTranslator fd[12][4] = {
        {arith<B, opAdd, true>, arith<B, opAdd, true>, arith<B, opAdd, true>, arith<B, opAdd, true>},     // ADDAx-w
        {arith<B, opSub, true>, arith<B, opSub, true>, arith<B, opSub, true>, arith<B, opSub, true>},     // SUBAx-w
        {accMadd<B, false>,     accMadd<B, false>,     accMadd<B, false>,     accMadd<B, false>},         // MADDAx-w
        {accMadd<B, true>,      accMadd<B, true>,      accMadd<B, true>,      accMadd<B, true>},          // MSUBAx-w
        {mVUupperItof<0>,       mVUupperItof<1>,       mVUupperItof<2>,       mVUupperItof<3>},           // ITOF0 4 12 15
        {mVUupperFtoi<0>,       mVUupperFtoi<1>,       mVUupperFtoi<2>,       mVUupperFtoi<3>},           // FTOI0 4 12 15
        {arith<B, opMul, true>, arith<B, opMul, true>, arith<B, opMul, true>, arith<B, opMul, true>},     // MULAx-w
        {arith<Q, opMul, true>, mVU_ABS,               arith<I, opMul, true>, mVU_CLIP},                  // MULAq ABS MULAi CLIP
        {arith<Q, opAdd, true>, accMadd<Q, false>,     arith<I, opAdd, true>, accMadd<I, false>},         // ADDAq MADDAq ADDAi MADDAi
        {arith<Q, opSub, true>, accMadd<Q, true>,      arith<I, opSub, true>, accMadd<I, true>},          // SUBAq MSUBAq SUBAi MSUBAi
        {arith<R, opAdd, true>, accMadd<R, false>,     arith<R, opMul, true>, mVU_UNKNOWN},               // ADDA MADDA MULA
        {arith<R, opSub, true>, accMadd<R, true>,      mVU_OPMULA,            mVU_upperNOP},              // SUBA MSUBA OPMULA NOP
    };
    // clang-format on
    for (int row = 0; row < 12; ++row)
        for (int table = 0; table < 4; ++table)
            t[table][row] = fd[row][table];
    return t;
}
} // namespace

const std::array<MvuTranslator, 64> mvuUpperTable = buildUpper();
const std::array<std::array<MvuTranslator, 32>, 4> mvuUpperFdTable = buildFd();
