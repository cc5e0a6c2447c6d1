// The FPU (COP1) instructions. The EE's FPU knows no infinities, NaNs or denormals: operands
// and results are clamped into its range, overflow and underflow only set FCR31 flags, and no
// instruction ever raises an exception. Registers hold raw bit patterns; arithmetic is done in
// host doubles and rounded to single precision.
#include <cmath>
#include <cstring>

#include "Utilities/Console.h"
#include "core/ee/EeCpuProvider.h"
#include "core/ee/EeExceptions.h"
#include "core/ee/Interpreter/CopBranch.h"
#include "core/ee/Interpreter/EeInterpOps.h"
#include "core/ee/Interpreter/EeOperands.h"
#include "core/ee/Interpreter/Interpreter.h"
#include "core/memory/Vtlb.h"
#include "x86emitter/NearestRounding.h"

namespace EeInterp
{

namespace
{

const u32 signBit = 0x80000000;
const u32 exponentBits = 0x7f800000;
const u32 fractionBits = 0x007fffff;
const u32 floatMax = 0x7f7fffff;

// FCR31 bits.
const u32 fcrCondition = 0x00800000;
const u32 fcrInvalid = 0x00020040;      // I and SI
const u32 fcrDivide = 0x00010020;       // D and SD
const u32 fcrDivideNow = 0x00010000;    // D alone
const u32 fcrOverflow = 0x00008010;     // O and SO
const u32 fcrUnderflow = 0x00004008;    // U and SU
const u32 fcrOverUnderNow = 0x0000c000; // O and U, the non-sticky halves

u32& fpr(u32 n)
{
    return eeFloatRegs.fpr[n];
}
u32& fcr31()
{
    return eeFloatRegs.fprc[31];
}

float toFloat(u32 bits)
{
    return bitCast<float>(bits);
}
u32 toBits(float f)
{
    return bitCast<u32>(f);
}

bool exponentZero(u32 bits)
{
    return (bits & exponentBits) == 0;
}

// Singles widen to double exactly; the result is rounded to single once, as it is stored.
template <typename Op> u32 compute(u32 a, u32 b, Op op)
{
    const ScopedNearestRounding nearest;
    const double x = pinned(toFloat(a));
    const double y = pinned(toFloat(b));
    return toBits(pinned(static_cast<float>(op(x, y))));
}

const auto plus = [](double x, double y) { return x + y; };
const auto minus = [](double x, double y) { return x - y; };
const auto times = [](double x, double y) { return x * y; };
const auto quotient = [](double x, double y) { return x / y; };

// acc + sign * a * b with the product exact in double, rounded to single once.
u32 computeFused(u32 acc, u32 a, u32 b, double sign)
{
    const ScopedNearestRounding nearest;
    const double x = pinned(toFloat(a));
    const double y = pinned(toFloat(b));
    const double z = pinned(toFloat(acc));
    return toBits(pinned(static_cast<float>(z + sign * (x * y))));
}

u32 computeRoot(u32 a)
{
    const ScopedNearestRounding nearest;
    const double x = pinned(toFloat(a));
    return toBits(pinned(static_cast<float>(std::sqrt(x))));
}

// Compares raw patterns as host floats; without the guard a denormals-are-zero MXCSR would
// make a denormal equal to zero.
template <typename Compare> bool compareRaw(u32 a, u32 b, Compare compare)
{
    const ScopedNearestRounding nearest;
    int result = compare(pinned(toFloat(a)), pinned(toFloat(b)));
    asm volatile("" : "+r"(result));
    return result != 0;
}

const auto less = [](float x, float y) { return x < y; };
const auto lessEqual = [](float x, float y) { return x <= y; };
const auto equal = [](float x, float y) { return x == y; };
const auto greater = [](float x, float y) { return x > y; };

enum class Flags { Without, With };

template <Flags F> u32 clampResult(u32 bits)
{
    const u32 sign = bits & signBit;
    if ((bits & ~signBit) == exponentBits) {
        if (F == Flags::With) fcr31() |= fcrOverflow;
        return sign | floatMax;
    }
    if (exponentZero(bits) && (bits & fractionBits)) {
        if (F == Flags::With) fcr31() |= fcrUnderflow;
        return sign;
    }
    return bits;
}

// Zeros and denormals become zeros, infinities and NaNs the largest value, keeping the sign.
u32 fpuClampOperand(u32 bits)
{
    const u32 sign = bits & signBit;
    const u32 exponent = bits & exponentBits;
    if (exponent == 0) return sign;
    if (exponent == exponentBits) return sign | floatMax;
    return bits;
}

template <typename Op> u32 arithmetic(u32 a, u32 b, Op op)
{
    return clampResult<Flags::With>(compute(fpuClampOperand(a), fpuClampOperand(b), op));
}

// MADD_S and MSUB_S round the product to single before ACC takes part.
template <typename Op> void accumulateRounded(Op op)
{
    const u32 product =
        fpuClampOperand(compute(fpuClampOperand(fpr(opFs())), fpuClampOperand(fpr(opFt())), times));
    fpr(opFd()) = clampResult<Flags::With>(compute(fpuClampOperand(eeFloatRegs.acc), product, op));
}

void accumulateFused(double sign)
{
    eeFloatRegs.acc = clampResult<Flags::With>(
        computeFused(eeFloatRegs.acc, fpuClampOperand(fpr(opFs())), fpuClampOperand(fpr(opFt())), sign));
}

// A zero or denormal divisor gives the largest value of the quotient's sign, without dividing.
u32 overflowedQuotient(u32 dividend, u32 divisor)
{
    return ((dividend ^ divisor) & signBit) | floatMax;
}

void setCondition(bool condition)
{
    if (condition)
        fcr31() |= fcrCondition;
    else
        fcr31() &= ~fcrCondition;
}

bool condition()
{
    return (fcr31() & fcrCondition) != 0;
}

// Unaligned accesses are dropped with an error rather than faulting.
bool aligned(u32 address, const char* message)
{
    if ((address & 3) == 0) return true;
    MainConsole.WriteError("%s", message);
    return false;
}

} // namespace

void LWC1()
{
    const u32 address = effectiveAddress();
    if (!aligned(address, "FPU (LWC1 Opcode): Invalid Unaligned Memory Address")) return;
    // A TLB miss leaves ft as it was, so that the refill handler can retry the load.
    const u32 entriesBefore = eeExceptionEntries;
    const u32 value = eeRead32(address);
    if (eeExceptionEntries == entriesBefore) fpr(opFt()) = value;
}
void SWC1()
{
    const u32 address = effectiveAddress();
    if (!aligned(address, "FPU (SWC1 Opcode): Invalid Unaligned Memory Address")) return;
    eeWrite32(address, fpr(opFt()));
}

void MFC1()
{
    setGpr32(opRt(), fpr(opFs()));
}
void MTC1()
{
    fpr(opFs()) = gprU32(opRt());
}
// Only FCR0 and FCR31 exist; reads of the others write nothing.
void CFC1()
{
    const u32 fs = opFs();
    if (fs == 0 || fs == 31) setGpr32(opRt(), eeFloatRegs.fprc[fs]);
}
void CTC1()
{
    if (opFs() == 31) fcr31() = gprU32(opRt());
}

void BC1F()
{
    branchOnCondition<NotTaken::FallThrough>(!condition());
}
void BC1T()
{
    branchOnCondition<NotTaken::FallThrough>(condition());
}
void BC1FL()
{
    branchOnCondition<NotTaken::SkipSlot>(!condition());
}
void BC1TL()
{
    branchOnCondition<NotTaken::SkipSlot>(condition());
}

void ADD_S()
{
    fpr(opFd()) = arithmetic(fpr(opFs()), fpr(opFt()), plus);
}
void SUB_S()
{
    fpr(opFd()) = arithmetic(fpr(opFs()), fpr(opFt()), minus);
}
void MUL_S()
{
    fpr(opFd()) = arithmetic(fpr(opFs()), fpr(opFt()), times);
}
void ADDA_S()
{
    eeFloatRegs.acc = arithmetic(fpr(opFs()), fpr(opFt()), plus);
}
void SUBA_S()
{
    eeFloatRegs.acc = arithmetic(fpr(opFs()), fpr(opFt()), minus);
}
void MULA_S()
{
    eeFloatRegs.acc = arithmetic(fpr(opFs()), fpr(opFt()), times);
}
void MADD_S()
{
    accumulateRounded(plus);
}
void MSUB_S()
{
    accumulateRounded(minus);
}
void MADDA_S()
{
    accumulateFused(1.0);
}
void MSUBA_S()
{
    accumulateFused(-1.0);
}

void DIV_S()
{
    const u32 fs = fpuClampOperand(fpr(opFs()));
    const u32 ft = fpuClampOperand(fpr(opFt()));
    if (exponentZero(ft)) {
        fcr31() |= exponentZero(fs) ? fcrInvalid : fcrDivide;
        fpr(opFd()) = overflowedQuotient(fs, ft);
        return;
    }
    fpr(opFd()) = clampResult<Flags::Without>(compute(fs, ft, quotient));
}

void SQRT_S()
{
    const u32 ft = fpr(opFt());
    u32& fd = fpr(opFd());
    if ((ft & 0xff800000) == signBit) {
        fd = signBit;
    } else {
        if (ft & signBit) fcr31() |= fcrInvalid;
        fd = computeRoot(fpuClampOperand(ft) & ~signBit);
    }
    fcr31() &= ~fcrDivideNow;
}

void RSQRT_S()
{
    const u32 fs = fpuClampOperand(fpr(opFs()));
    const u32 ft = fpuClampOperand(fpr(opFt()));
    if (exponentZero(ft)) {
        fcr31() |= fcrDivide;
        fpr(opFd()) = overflowedQuotient(fs, ft);
        return;
    }
    if (ft & signBit) fcr31() |= fcrInvalid;
    const u32 root = fpuClampOperand(computeRoot(ft & ~signBit));
    fpr(opFd()) = clampResult<Flags::Without>(compute(fs, root, quotient));
}

void CVT_S()
{
    const s32 value = static_cast<s32>(fpr(opFs()));
    const ScopedNearestRounding nearest;
    fpr(opFd()) =
        clampResult<Flags::Without>(toBits(pinned(static_cast<float>(pinned(static_cast<double>(value))))));
}

// Magnitudes from 2^31 up, NaN patterns and infinities included, saturate by their sign.
void CVT_W()
{
    const u32 fs = fpr(opFs());
    u32 result;
    if ((fs & exponentBits) <= 0x4e800000) {
        // Under the guard so that the inexact truncation leaves no flag in the caller's MXCSR.
        const ScopedNearestRounding nearest;
        int truncated = static_cast<s32>(pinned(toFloat(fs)));
        asm volatile("" : "+r"(truncated));
        result = static_cast<u32>(truncated);
    } else
        result = (fs & signBit) ? 0x80000000 : 0x7fffffff;
    fpr(opFd()) = result;
}

void MOV_S()
{
    fpr(opFd()) = fpr(opFs());
}
void ABS_S()
{
    fpr(opFd()) = fpr(opFs()) & ~signBit;
    fcr31() &= ~fcrOverUnderNow;
}
void NEG_S()
{
    fpr(opFd()) = fpr(opFs()) ^ signBit;
    fcr31() &= ~fcrOverUnderNow;
}
// fs wins ties and unordered pairs.
void MAX_S()
{
    const u32 fs = fpr(opFs());
    const u32 ft = fpr(opFt());
    fpr(opFd()) = compareRaw(fs, ft, less) ? ft : fs;
    fcr31() &= ~fcrOverUnderNow;
}
void MIN_S()
{
    const u32 fs = fpr(opFs());
    const u32 ft = fpr(opFt());
    fpr(opFd()) = compareRaw(fs, ft, greater) ? ft : fs;
    fcr31() &= ~fcrOverUnderNow;
}

void C_F()
{
    setCondition(false);
}
void C_EQ()
{
    setCondition(compareRaw(fpr(opFs()), fpr(opFt()), equal));
}
void C_LT()
{
    setCondition(compareRaw(fpr(opFs()), fpr(opFt()), less));
}
void C_LE()
{
    setCondition(compareRaw(fpr(opFs()), fpr(opFt()), lessEqual));
}

} // namespace EeInterp
