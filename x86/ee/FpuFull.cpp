// The FPU on the full-precision path: the console's single format kept exactly. A pattern with
// exponent field 255 is an ordinary number there (1.m x 2^128), a result of 2^129 or more
// saturates to 0x7FFFFFFF with its sign, a result below 2^-126 becomes zero (sums keep their
// fraction), and O, U and the accumulator's overflow flag are kept. Operands are widened to
// host doubles, computed there and narrowed again; the guest registers' XMM copies are only
// read, the destination only written.
#include "Fpu.h"

#include "RecRoutines.h"
#include "Utilities/Assertions.h"
#include "x86emitter/x86emitter.h"

// These vectors serve as 16-byte memory operands of packed SSE instructions, which fault on an
// unaligned address, hence alignas(16). The value sits in the lowest lane and the zeros above it
// leave the other lanes alone in the integer adds and subtracts.
alignas(16) const u32 fpuSinglePosInf[4] = {0x7f800000, 0, 0, 0};
alignas(16) const u32 fpuSingleNegInf[4] = {0xff800000, 0, 0, 0};
// Added to a single's pattern as an integer, this raises the exponent field by one and so doubles
// the value: 0x3F800000 (1.0) becomes 0x40000000 (2.0). Subtracting it halves.
alignas(16) const u32 fpuSingleExpUnit[4] = {0x00800000, 0, 0, 0};
alignas(16) const u64 fpuDoubleExpUnit[2] = {0x0010000000000000ull, 0};
// Range limits for narrowing, as doubles: exponent fields 0x47F, 0x480 and 0x381 less the bias
// 1023 give 2^128, 2^129 and 2^-126, the last being the smallest normal single.
alignas(16) const u64 fpuDoubleTwoPow128[2] = {0x47f0000000000000ull, 0};
alignas(16) const u64 fpuDoubleTwoPow129[2] = {0x4800000000000000ull, 0};
alignas(16) const u64 fpuDoubleMinNormal[2] = {0x3810000000000000ull, 0};
alignas(16) const u64 fpuDoubleAbsMask[2] = {0x7fffffffffffffffull, 0};
alignas(16) const u32 fpuMinMaxLowMask[4] = {0xffffffff, 0x80000000, 0, 0};
alignas(16) const u32 fpuMinMaxExpBits[4] = {0, 0x40000000, 0, 0};

namespace
{

const xSimdOp cvtss2sd{0xF3, 0x5A}, cvtsd2ss{0xF2, 0x5A};

// Clearing touches bits 14 and 15 alone, while setting O or U also sets bit 4 or bit 3. Those two
// lower bits therefore stay set across later instructions that clear O and U.
enum : u32 {
    fcrClearOverflowUnderflow = 0xFFFF3FFF,
    fcrSetOverflow = 0x8010,
    fcrSetUnderflow = 0x4008,
    fcrOverflow = 0x8000,
};

// Asserts that a real register arrives here: an operand that FpuOperands marks absent is -1 and
// must have been loaded from memory instead.
xHostRegXMM xmm(int i)
{
    pxAssert(i >= 0 && i < 8);
    return xHostRegXMM(i);
}

xMemOperand mem(const void* p)
{
    return xMemOperand(p);
}

// Bit 0 is the accumulator's overflow flag. The emitters that write ACC update it, and the
// multiply-add forms test it before they trust ACC's pattern as a number.
xMemSized accFlagWord()
{
    return xMem32(xMemOperand(&eeFloatRegs.accFlag));
}

// The source-loading rule: from the guest register's XMM copy when it has one, else from home.
void loadSource(int temp, int reg, int fpr)
{
    if (reg >= 0)
        xMovssRegReg(xmm(temp), xmm(reg));
    else
        fpuLoadFpr(temp, fpr);
}

void loadAcc(int temp, int accReg)
{
    if (accReg >= 0)
        xMovssRegReg(xmm(temp), xmm(accReg));
    else
        xMovssRegMem(xmm(temp), mem(&eeFloatRegs.acc));
}

} // namespace

// Widens the single in lane 0 of r to a double in place. The guest pattern is lost, so callers
// pass a copy or a destination they are about to overwrite.
void fpuEmitToDouble(int r)
{
    xSimdRegMem(xSimd::UCOMISS, xmm(r), mem(fpuSinglePosInf));
    xPendingJump8 wide1(xCondE);
    xSimdRegMem(xSimd::UCOMISS, xmm(r), mem(fpuSingleNegInf));
    xPendingJump8 wide2(xCondE);
    xSimdRegReg(cvtss2sd, xmm(r), xmm(r));
    xPendingJump8 done(xCondAlways);
    // Unordered compares as equal too: every exponent-255 pattern comes here, one exponent
    // step down so that the host converts it, and back up in the double.
    wide1.SetTarget();
    wide2.SetTarget();
    // Example: 0x7FFFFFFF steps down to 0x7F7FFFFF, the largest finite host single, converts
    // exactly, and the step up in the double's exponent gives a value just under 2^129.
    xSimdRegMem(xSimd::PSUBD, xmm(r), mem(fpuSingleExpUnit));
    xSimdRegReg(cvtss2sd, xmm(r), xmm(r));
    xSimdRegMem(xSimd::PADDQ, xmm(r), mem(fpuDoubleExpUnit));
    done.SetTarget();
}

// Sets every bit except the sign, so lane 0 becomes 0x7FFFFFFF or 0xFFFFFFFF. It works on a
// single's pattern and must not be given a widened operand.
void fpuEmitSaturate(int r)
{
    xSimdRegMem(xSimd::OR.PS, xmm(r), mem(fpuMagnitudeMask));
}

// Narrows the double in r to a console single in place, by magnitude: below 2^-126, up to 2^128,
// up to 2^129, and beyond. scratch must differ from r and is overwritten; callers hand in the
// second operand once it has been used. The result is rounded by the MXCSR setting in force.
void fpuEmitToConsoleFloat(int r, bool setFlags, int scratch, bool accForm, bool keepTinyFraction)
{
    // O and U are cleared first, then set again on the one path that needs them. A form that does
    // not write ACC leaves the accumulator flag as it was.
    if (setFlags) {
        fpuFcrAnd(fcrClearOverflowUnderflow);
        if (accForm) xAluMemImm(xAND, accFlagWord(), static_cast<s32>(0xfffffffe));
    }
    xMovapsRegReg(xSimd::MOVAPS, xmm(scratch), xmm(r));
    xSimdRegMem(xSimd::AND.PD, xmm(scratch), mem(fpuDoubleAbsMask));
    xSimdRegMem(xSimd::UCOMISD, xmm(scratch), mem(fpuDoubleTwoPow128));
    xPendingJump large(4, xCondAE);
    xSimdRegMem(xSimd::UCOMISD, xmm(scratch), mem(fpuDoubleMinNormal));
    xPendingJump tiny(4, xCondB);
    // A value just under 2^128 may round up to the host's infinity here. That needs no repair,
    // because 0x7F800000 is the console's pattern for exactly 2^128.
    xSimdRegReg(cvtsd2ss, xmm(r), xmm(r));
    xPendingJump done1(4, xCondAlways);

    // Below 2^129: halved, converted, and the single's exponent raised back to field 255.
    large.SetTarget();
    xSimdRegMem(xSimd::UCOMISD, xmm(scratch), mem(fpuDoubleTwoPow129));
    xPendingJump overflow(4, xCondAE);
    // Example: 2^128 is halved to 2^127, converts to 0x7F000000, and the exponent unit added below
    // makes it 0x7F800000. Without the halving the host would return infinity and lose the
    // fraction.
    xSimdRegMem(xSimd::PSUBQ, xmm(r), mem(fpuDoubleExpUnit));
    xSimdRegReg(cvtsd2ss, xmm(r), xmm(r));
    // A rounding up to 2^128 of the halved value reaches 2^129: that saturates as well.
    xSimdRegMem(xSimd::UCOMISS, xmm(r), mem(fpuSinglePosInf));
    xPendingJump roundedUp1(4, xCondE);
    xSimdRegMem(xSimd::UCOMISS, xmm(r), mem(fpuSingleNegInf));
    xPendingJump roundedUp2(4, xCondE);
    xSimdRegMem(xSimd::PADDD, xmm(r), mem(fpuSingleExpUnit));
    xPendingJump done2(4, xCondAlways);

    overflow.SetTarget();
    // The converted magnitude does not matter, since saturation sets all those bits; the
    // conversion just brings the sign down to bit 31.
    xSimdRegReg(cvtsd2ss, xmm(r), xmm(r));
    roundedUp1.SetTarget();
    roundedUp2.SetTarget();
    fpuEmitSaturate(r);
    if (setFlags) {
        fpuFcrOr(fcrSetOverflow);
        if (accForm) xAluMemImm(xOR, accFlagWord(), 1);
    }
    xPendingJump done3(4, xCondAlways);

    tiny.SetTarget();
    if (setFlags) {
        // A result that is exactly zero is no underflow, so U is raised only when r differs from
        // 0.0. Both signed zeros compare equal and take the exactZero branch.
        xSimdRegReg(xSimd::XOR.PD, xmm(scratch), xmm(scratch));
        xSimdRegReg(xSimd::UCOMISD, xmm(r), xmm(scratch));
        xPendingJump exactZero(4, xCondE);
        fpuFcrOr(fcrSetUnderflow);
        if (keepTinyFraction) {
            // The double's sign at bit 31 and the top 23 bits of its fraction, exponent 0.
            xMovapsRegReg(xSimd::MOVAPS, xmm(scratch), xmm(r));
            // Shifting left by 12 drops sign and exponent, and shifting right by 41 leaves 23
            // fraction bits at the bottom. Example: -1.5 x 2^-127 gives 0x00400000, and with the
            // sign 0x80400000.
            xSimdShiftImmXMM(xSimd::PSLL.Q, xmm(r), 12);
            xSimdShiftImmXMM(xSimd::PSRL.Q, xmm(r), 41);
            xSimdShiftImmXMM(xSimd::PSRL.Q, xmm(scratch), 63);
            xSimdShiftImmXMM(xSimd::PSLL.Q, xmm(scratch), 31);
            xSimdRegReg(xSimd::POR, xmm(r), xmm(scratch));
            xPendingJump done4(4, xCondAlways);
            exactZero.SetTarget();
            xSimdRegReg(cvtsd2ss, xmm(r), xmm(r));
            xSimdRegMem(xSimd::AND.PS, xmm(r), mem(fpuSignOnlyMask));
            done4.SetTarget();
        } else {
            // A nonzero tiny result falls through to here too, after setting U, so both cases end
            // as a zero with the result's sign.
            exactZero.SetTarget();
            xSimdRegReg(cvtsd2ss, xmm(r), xmm(r));
            xSimdRegMem(xSimd::AND.PS, xmm(r), mem(fpuSignOnlyMask));
        }
    } else {
        xSimdRegReg(cvtsd2ss, xmm(r), xmm(r));
        xSimdRegMem(xSimd::AND.PS, xmm(r), mem(fpuSignOnlyMask));
    }
    done1.SetTarget();
    done2.SetTarget();
    done3.SetTarget();
}

// The bits of the operand with the smaller exponent that an addition would shift out beyond
// one guard bit are cleared first, in place.
void fpuEmitAddSubAlign(int a, int b)
{
    static const char failure[] = "FPU: ADD/SUB Allocation Error!";
    // The variable shift below takes its count from cl, so ecx itself is requested for the
    // exponent difference.
    FpuScratchX86 count(failure, ecx.Id);
    FpuScratchX86 other(failure);
    FpuScratchXmm mask(failure, {a, b});
    const xHostReg32 t = other.reg;
    // Works on the single patterns, so it has to run before either operand is widened. The shift
    // and mask leave the exponent fields without the sign, and ecx ends up with a's field minus
    // b's, from -255 to 255.
    xMovdRegXmm(ecx, xmm(a));
    xMovdRegXmm(t, xmm(b));
    xSHR(ecx, 23);
    xSHR(t, 23);
    xAND(ecx, 0xff);
    xAND(t, 0xff);
    xSUB(ecx, t);
    // At a difference of 25 or more nothing of b but its sign is kept. This test must precede the
    // one against 1, which would catch the same values.
    xCMP(ecx, 25);
    xPendingJump8 bZero(xCondGE);
    xCMP(ecx, 1);
    xPendingJump8 bMasked(xCondGE);
    xCMP(ecx, 0);
    xPendingJump8 same(xCondE);
    xCMP(ecx, -25);
    xPendingJump8 aZero(xCondLE);
    xNEG(ecx);
    const auto clearLow = [&](int reg) {
        // For a difference n the low n - 1 bits are cleared. With n = 4 the mask is 0xFFFFFFF8;
        // with n = 1 nothing goes; with n = 24 the mask is 0xFF800000 and only sign and exponent
        // remain.
        xDEC(ecx);
        xMovRegImm(t, -1);
        xSHL(t, cl);
        // MOVD zeroes the upper lanes of the mask, so the AND clears those of the operand; only
        // lane 0 is preserved.
        xMovdXmmReg(xmm(mask.reg), t);
        xSimdRegReg(xSimd::AND.PS, xmm(reg), xmm(mask.reg));
    };
    clearLow(a);
    xPendingJump8 end1(xCondAlways);
    bZero.SetTarget();
    xSimdRegMem(xSimd::AND.PS, xmm(b), mem(fpuSignOnlyMask));
    xPendingJump8 end2(xCondAlways);
    bMasked.SetTarget();
    clearLow(b);
    xPendingJump8 end3(xCondAlways);
    aZero.SetTarget();
    xSimdRegMem(xSimd::AND.PS, xmm(a), mem(fpuSignOnlyMask));
    end1.SetTarget();
    end2.SetTarget();
    end3.SetTarget();
    same.SetTarget();
}

namespace
{

typedef void (*FpuDoubleOp)(int dst, int src);
const FpuDoubleOp addOrSubtract[2] = {xOpADDSD, xOpSUBSD};

void fpuEmitFullArith(int info, int dest, int op, bool accForm)
{
    const FpuOperands o(info);
    // The avoid lists include the destination as well as the sources: a borrowed register gets its
    // old contents back when the scope ends, which would wipe out a result written to it.
    FpuScratchXmm a(nullptr, {o.s, o.t, o.d, o.acc});
    FpuScratchXmm b(nullptr, {o.s, o.t, o.d, o.acc, a.reg});
    loadSource(a.reg, o.s, fpuFs());
    loadSource(b.reg, o.t, fpuFt());
    // Alignment comes before widening. After it the double sum or difference is exact, so the one
    // rounding is the narrowing.
    fpuEmitAddSubAlign(a.reg, b.reg);
    fpuEmitToDouble(a.reg);
    fpuEmitToDouble(b.reg);
    addOrSubtract[op](a.reg, b.reg);
    fpuEmitToConsoleFloat(a.reg, true, b.reg, accForm, true);
    xMovssRegReg(xmm(dest), xmm(a.reg));
}

// Leaves the product in dest and destroys a and b; dest may be a. With the game fix the answer may
// come from fpuEmitMulHack instead, which is why the lambda has to deliver its own result to dest.
void fpuEmitFullMul(int dest, int a, int b, bool accForm)
{
    const auto multiply = [=] {
        fpuEmitToDouble(a);
        fpuEmitToDouble(b);
        // Two 24-bit significands give at most 48 bits, which a double holds exactly, so rounding
        // happens once, in the narrowing.
        xSimdRegReg(xSimd::MUL.SD, xmm(a), xmm(b));
        fpuEmitToConsoleFloat(a, true, b, accForm, false);
        if (dest != a) xMovssRegReg(xmm(dest), xmm(a));
    };
    if (recCompileConfig.fixes.FpuMulHack)
        fpuEmitMulHack(a, b, dest, multiply);
    else
        multiply();
}

void fullMulEmitter(int info, int dest, bool accForm)
{
    const FpuOperands o(info);
    FpuScratchXmm a(nullptr, {o.s, o.t, o.d, o.acc});
    FpuScratchXmm b(nullptr, {o.s, o.t, o.d, o.acc, a.reg});
    loadSource(a.reg, o.s, fpuFs());
    loadSource(b.reg, o.t, fpuFt());
    fpuEmitFullMul(dest, a.reg, b.reg, accForm);
}

void fpuEmitFullMaddMsub(int info, int dest, int op, bool accForm)
{
    const FpuOperands o(info);
    FpuScratchXmm a(nullptr, {o.s, o.t, o.d, o.acc});
    FpuScratchXmm b(nullptr, {o.s, o.t, o.d, o.acc, a.reg});
    loadSource(a.reg, o.s, fpuFs());
    loadSource(b.reg, o.t, fpuFt());
    // The product is narrowed to a console single before the sum, and its O bit is tested below.
    // accForm is false even for MADDA and MSUBA, so that the accumulator flag from the earlier
    // instruction survives until its own test.
    fpuEmitFullMul(a.reg, a.reg, b.reg, false);
    loadAcc(b.reg, o.acc);
    fpuEmitAddSubAlign(b.reg, a.reg);
    xTestMemImm(xMem32(xMemOperand(&eeFloatRegs.fprc[31])), fcrOverflow);
    xPendingJump productOverflow(4, xCondNE);
    fpuEmitToDouble(a.reg);
    // b is still ACC's single pattern at this jump, as the saturation at accOverflow requires; it
    // is widened only on the path that adds.
    xTestMemImm(accFlagWord(), 1);
    xPendingJump accOverflow(4, xCondNE);
    fpuEmitToDouble(b.reg);
    xPendingJump operate(4, xCondAlways);

    productOverflow.SetTarget();
    // MSUB subtracts the product, so an overflowed product counts with its sign flipped:
    // 0x7FFFFFFF makes the result 0xFFFFFFFF. The copy to b then lets both overflow cases share
    // one saturation.
    if (op == 1) xSimdRegMem(xSimd::XOR.PS, xmm(a.reg), mem(fpuSignOnlyMask));
    xMovapsRegReg(xSimd::MOVAPS, xmm(b.reg), xmm(a.reg));
    accOverflow.SetTarget();
    fpuEmitSaturate(b.reg);
    fpuFcrAnd(fcrClearOverflowUnderflow);
    fpuFcrOr(fcrSetOverflow);
    if (accForm) xAluMemImm(xOR, accFlagWord(), 1);
    xPendingJump end(4, xCondAlways);

    operate.SetTarget();
    addOrSubtract[op](b.reg, a.reg);
    // Clears O and U again, so they describe the final sum and not the intermediate product.
    fpuEmitToConsoleFloat(b.reg, true, a.reg, accForm, true);
    end.SetTarget();
    xMovssRegReg(xmm(dest), xmm(b.reg));
}

void fullADD(int info)
{
    fpuEmitFullArith(info, FpuOperands(info).d, 0, false);
}
void fullSUB(int info)
{
    fpuEmitFullArith(info, FpuOperands(info).d, 1, false);
}
void fullADDA(int info)
{
    fpuEmitFullArith(info, FpuOperands(info).accDest(), 0, true);
}
void fullSUBA(int info)
{
    fpuEmitFullArith(info, FpuOperands(info).accDest(), 1, true);
}
void fullMUL(int info)
{
    fullMulEmitter(info, FpuOperands(info).d, false);
}
void fullMULA(int info)
{
    fullMulEmitter(info, FpuOperands(info).accDest(), true);
}
void fullMADD(int info)
{
    fpuEmitFullMaddMsub(info, FpuOperands(info).d, 0, false);
}
void fullMSUB(int info)
{
    fpuEmitFullMaddMsub(info, FpuOperands(info).d, 1, false);
}
void fullMADDA(int info)
{
    fpuEmitFullMaddMsub(info, FpuOperands(info).accDest(), 0, true);
}
void fullMSUBA(int info)
{
    fpuEmitFullMaddMsub(info, FpuOperands(info).accDest(), 1, true);
}

// ---------------------------------------------------------------------------------------
// Division and roots: no O or U; I and D as the console sets them.

void fpuEmitFullDivide(int a, int b)
{
    static const char failure[] = "FPU: DIV Allocation Error!";
    FpuScratchXmm z(failure, {a, b});
    FpuScratchX86 k(failure);
    fpuFcrAnd(fcrClearInvalidDivide);
    // The sense is inverted: the Z flag means that the divisor is not zero, so xCondE leads to the
    // normal division.
    fpuTestZero(z.reg, b, k.reg);
    xPendingJump normal(4, xCondE);
    fpuFlagZeroDivisor(z.reg, a, k.reg);
    // The quotient's sign is the XOR of both signs. Example: 1.0 / -0.0 gives 0x3F800000 ^
    // 0x80000000 = 0xBF800000, saturated to 0xFFFFFFFF. The flags come first because they need the
    // dividend intact.
    xSimdRegReg(xSimd::XOR.PS, xmm(a), xmm(b));
    fpuEmitSaturate(a);
    xPendingJump end(4, xCondAlways);
    normal.SetTarget();
    fpuEmitToDouble(a);
    fpuEmitToDouble(b);
    xSimdRegReg(xSimd::DIV.SD, xmm(a), xmm(b));
    fpuEmitToConsoleFloat(a, false, b, false, false);
    end.SetTarget();
}

void fullDIV(int info)
{
    const FpuOperands o(info);
    const bool switched = fpuSwitchRounding(recCompileConfig.fixes.FpuNegDivHack);
    {
        FpuScratchXmm a(nullptr, {o.s, o.t, o.d, o.acc});
        FpuScratchXmm b(nullptr, {o.s, o.t, o.d, o.acc, a.reg});
        loadSource(a.reg, o.s, fpuFs());
        loadSource(b.reg, o.t, fpuFt());
        fpuEmitFullDivide(a.reg, b.reg);
        xMovssRegReg(xmm(o.d), xmm(a.reg));
    }
    fpuRestoreRounding(switched);
}

void fullSQRT(int info)
{
    const FpuOperands o(info);
    const bool switched = fpuSwitchRounding(false);
    {
        static const char failure[] = "FPU: SQRT Allocation Error!";
        FpuScratchX86 k(failure);
        FpuScratchXmm z(failure, {o.s, o.t, o.d, o.acc});
        if (o.t >= 0) {
            if (o.t != o.d) xMovssRegReg(xmm(o.d), xmm(o.t));
        } else {
            fpuLoadFpr(o.d, fpuFt());
        }
        fpuFcrAnd(fcrClearInvalidDivide);
        fpuEmitInvalidIfNegative(o.d, k.reg);
        fpuEmitToDouble(o.d);
        // The root of a value below 2^129 is below 2^65, so the narrowing cannot overflow here.
        xSimdRegReg(xSimd::SQRTSD, xmm(o.d), xmm(o.d));
        fpuEmitToConsoleFloat(o.d, false, z.reg, false, false);
    }
    fpuRestoreRounding(switched);
}

void fpuEmitFullRsqrt(int a, int b)
{
    static const char failure[] = "FPU: RSQRT Allocation Error!";
    FpuScratchXmm z(failure, {a, b});
    FpuScratchX86 k(failure);
    fpuFcrAnd(fcrClearInvalidDivide);
    fpuEmitInvalidIfNegative(b, k.reg);
    fpuTestZero(z.reg, b, k.reg);
    xPendingJump normal(4, xCondE);
    fpuFlagZeroDivisor(z.reg, a, k.reg);
    // fs's sign alone: the root of a zero has none.
    fpuEmitSaturate(a);
    xPendingJump end(4, xCondAlways);
    normal.SetTarget();
    fpuEmitToDouble(b);
    fpuEmitToDouble(a);
    xSimdRegReg(xSimd::SQRTSD, xmm(b), xmm(b));
    xSimdRegReg(xSimd::DIV.SD, xmm(a), xmm(b));
    fpuEmitToConsoleFloat(a, false, b, false, false);
    end.SetTarget();
}

void fullRSQRT(int info)
{
    const FpuOperands o(info);
    const bool switched = fpuSwitchRounding(false);
    {
        FpuScratchXmm a(nullptr, {o.s, o.t, o.d, o.acc});
        FpuScratchXmm b(nullptr, {o.s, o.t, o.d, o.acc, a.reg});
        loadSource(a.reg, o.s, fpuFs());
        loadSource(b.reg, o.t, fpuFt());
        fpuEmitFullRsqrt(a.reg, b.reg);
        xMovssRegReg(xmm(o.d), xmm(a.reg));
    }
    fpuRestoreRounding(switched);
}

// ---------------------------------------------------------------------------------------
// Compares on widened operands: always ordered, +0 = -0, no game fix.

void fpuEmitFullCompare(int info)
{
    const FpuOperands o(info);
    FpuScratchXmm a(nullptr, {o.s, o.t, o.d, o.acc});
    FpuScratchXmm b(nullptr, {o.s, o.t, o.d, o.acc, a.reg});
    loadSource(a.reg, o.s, fpuFs());
    loadSource(b.reg, o.t, fpuFt());
    fpuEmitToDouble(a.reg);
    fpuEmitToDouble(b.reg);
    // UCOMISD reports like an unsigned compare: carry for less, zero for equal. That is why the
    // callers pass B, BE and E rather than the signed conditions.
    xSimdRegReg(xSimd::UCOMISD, xmm(a.reg), xmm(b.reg));
}

void fullCompare(int info, xCondition set)
{
    fpuEmitFullCompare(info);
    // The branch is taken before FCR31 is touched, since the AND or OR on it would replace the
    // compare's flags.
    xPendingJump8 setC(set);
    fpuFcrAnd(fcrClearCondition);
    xPendingJump8 end(xCondAlways);
    setC.SetTarget();
    fpuFcrOr(fcrCondition);
    end.SetTarget();
}

void fullC_LT(int info)
{
    fullCompare(info, xCondB);
}
void fullC_LE(int info)
{
    fullCompare(info, xCondBE);
}
void fullC_EQ(int info)
{
    fullCompare(info, xCondE);
}

// The raw patterns ordered as sign and magnitude: each becomes a double of exponent field 0x400
// whose low fraction bits are the whole pattern, so that the double compare orders them.
void fpuEmitFullMinMax(int info, bool isMin)
{
    const FpuOperands o(info);
    FpuScratchXmm a(nullptr, {o.s, o.t, o.d, o.acc});
    FpuScratchXmm b(nullptr, {o.s, o.t, o.d, o.acc, a.reg});
    loadSource(a.reg, o.s, fpuFs());
    loadSource(b.reg, o.t, fpuFt());
    fpuFcrAnd(fcrClearOverflowUnderflow);
    for (const int x : {a.reg, b.reg}) {
        // Example: 0xC0000000 becomes the double 0xC0000000C0000000 and 0x3F800000 becomes
        // 0x400000003F800000. None of these doubles is zero, infinite or NaN, so -0 orders below
        // +0 and exponent 255 is ordinary.
        xSimdRegRegImm(xSimd::PSHUFD, xmm(x), xmm(x), 0);
        xSimdRegMem(xSimd::PAND, xmm(x), mem(fpuMinMaxLowMask));
        xSimdRegMem(xSimd::POR, xmm(x), mem(fpuMinMaxExpBits));
    }
    xSimdRegReg(isMin ? xSimd::MIN.SD : xSimd::MAX.SD, xmm(a.reg), xmm(b.reg));
    // The winner's low 32 bits are its original pattern, so no conversion back is needed.
    xMovssRegReg(xmm(o.d), xmm(a.reg));
}

void fullMAX(int info)
{
    fpuEmitFullMinMax(info, false);
}
void fullMIN(int info)
{
    fpuEmitFullMinMax(info, true);
}

// Copies the pattern unconverted, so exponent-255 values and signed zeros pass unchanged.
void moveToFd(const FpuOperands& o)
{
    if (o.s >= 0) {
        if (o.s != o.d) xMovssRegReg(xmm(o.d), xmm(o.s));
    } else {
        fpuLoadFpr(o.d, fpuFs());
    }
}

void fullMOV(int info)
{
    moveToFd(FpuOperands(info));
}

void fullNEG(int info)
{
    const FpuOperands o(info);
    moveToFd(o);
    fpuFcrAnd(fcrClearOverflowUnderflow);
    xSimdRegMem(xSimd::XOR.PS, xmm(o.d), mem(fpuSignOnlyMask));
}

void fullABS(int info)
{
    const FpuOperands o(info);
    moveToFd(o);
    fpuFcrAnd(fcrClearOverflowUnderflow);
    xSimdRegMem(xSimd::AND.PS, xmm(o.d), mem(fpuMagnitudeMask));
}

} // namespace

// The initialisers are matched by position to FpuFullEmitters and share one type, so two swapped
// entries would compile without complaint.
const FpuFullEmitters fpuFullEmitters = {
    fullADD,  fullSUB,   fullADDA,  fullSUBA, fullMUL,  fullMULA,  fullMADD,
    fullMSUB, fullMADDA, fullMSUBA, fullDIV,  fullSQRT, fullRSQRT, fullC_LT,
    fullC_LE, fullC_EQ,  fullMAX,   fullMIN,  fullMOV,  fullNEG,   fullABS,
};
