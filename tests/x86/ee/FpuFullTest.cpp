// The translated FPU on the full-precision path, against a small model of the console's float
// written here from the rules of the format alone (the interpreter clamps exponent-255 numbers,
// this path keeps them, so it is no oracle here): widen (exponent 255 as 1.m x 2^128, exponent 0
// as zero under the setting's denormals-are-zero), align, compute exactly, narrow with
// saturation, the exponent-255 form and tiny results, and the O, U, SO, SU, I, D, SI, SD and
// accumulator-overflow rules. The cases of the format are also worked by hand.
#include <algorithm>
#include <cmath>
#include <random>

#include "FpuRecTestSupport.h"
#include "core/ee/EeOpcodes.h"
#include "x86/ee/RecRoutines.h"

namespace
{
using namespace fputest;

// Read by this format, smax is (2 - 2^-23) x 2^128, the largest magnitude it holds, and e255 is
// exactly 2^128, one step above the largest IEEE single.
const u32 smax = 0x7fffffff, minusSmax = 0xffffffff, e255 = 0x7f800000;
const u32 full = optFull | optOverflow;

// ---------------------------------------------------------------------------------------
// The model

enum Rounding { roundNearest = 0, roundDown = 1, roundUp = 2, roundChop = 3 };

// Registers are kept as bit patterns, not numbers, so that signed zeros and exponent-255 values
// pass unchanged from step to step. Bit 0 of accFlag records that the accumulator saturated; the
// MADD family reads it.
struct ConsoleFpu {
    u32 fpr[32];
    u32 acc, fcr, accFlag;
};

// No pattern becomes an infinity or a NaN: 0x7fc00000 gives 1.5 x 2^128. The sign is applied last,
// so a negative pattern with exponent 0 gives -0.0, which exactSum and signOf tell from +0.0.
long double widen(u32 p)
{
    const u32 e = (p >> 23) & 0xff;
    const long double v = e == 0 ? 0.0L : std::ldexp(1.0L + (p & 0x7fffff) / 8388608.0L, int(e) - 127);
    return (p >> 31) ? -v : v;
}

// x non-zero with 2^-126 <= |x| < 2^128, rounded to 24 bits; a carry to 2^128 gives 0x7F800000.
u32 roundToSingle(long double x, Rounding mode)
{
    const bool neg = std::signbit(x);
    int exp;
    // frexp gives a fraction in [0.5, 1), so s lies in [2^23, 2^24): its whole part is the 24-bit
    // significand and the rest decides the rounding. For 1/3, s is 11184810.67, so k is 0xaaaaaa
    // and Nearest makes it 0xaaaaab.
    const long double s = std::ldexp(std::frexp(std::fabs(x), &exp), 24);
    const long double whole = std::floor(s), rem = s - whole;
    u64 k = static_cast<u64>(whole);
    bool inc = false;
    // A tie goes to the even significand: k is raised only when its lowest bit is set.
    if (mode == roundNearest) inc = rem > 0.5L || (rem == 0.5L && (k & 1));
    if (mode == roundDown) inc = neg && rem > 0;
    if (mode == roundUp) inc = !neg && rem > 0;
    k += inc;
    // Rounding up 0xffffff needs a 25th bit. Halving k and raising the exponent keeps the value
    // and leaves a zero fraction.
    if (k == (1u << 24)) {
        k >>= 1;
        ++exp;
    }
    // The exponent is one less than frexp's because 1.m is twice its fraction; the mask drops the
    // implied leading 1. For 1/3, exp is -1, the field is 125, and the word is 0x3eaaaaab.
    return (neg ? 0x80000000u : 0) | (u32(exp - 1 + 127) << 23) | u32(k & 0x7fffff);
}

// signbit rather than a comparison with zero, since -0.0 must keep its sign in the result.
u32 signOf(long double x)
{
    return std::signbit(x) ? 0x80000000u : 0;
}

// Turns an exact result into a pattern and touches m only for flags, and only if setFlags is
// given. accForm lets it update the accumulator's flag too; keepTiny chooses between a kept
// fraction and a signed zero for results below 2^-126.
u32 narrow(ConsoleFpu& m, long double x, Rounding mode, bool setFlags, bool accForm, bool keepTiny)
{
    // Clears O and U but leaves the sticky SO and SU, so flags of earlier instructions survive
    // there alone.
    if (setFlags) {
        m.fcr &= 0xffff3fff;
        if (accForm) m.accFlag &= ~1u;
    }
    const long double a = std::fabs(x);
    bool saturate = a >= std::ldexp(1.0L, 129);
    // Results in [2^128, 2^129) are rounded at half their size, where a carry cannot run out of
    // the exponent field into the sign. Adding 0x00800000 then doubles the value: 2^128 is halved
    // to 0x7f000000 and comes back as 0x7f800000.
    if (!saturate && a >= std::ldexp(1.0L, 128)) {
        const u32 halved = roundToSingle(x / 2, mode);
        if ((halved & 0x7fffffff) != 0x7f800000) return halved + 0x00800000;
        saturate = true; // the halved value rounded up to 2^128: the result reaches 2^129
    }
    if (saturate) {
        if (setFlags) {
            m.fcr |= 0x8010;
            if (accForm) m.accFlag |= 1;
        }
        return signOf(x) | 0x7fffffff;
    }
    if (a < std::ldexp(1.0L, -126)) {
        // An exact zero is no underflow and sets no flag. Without setFlags, as for division and
        // roots, a tiny result becomes a signed zero silently.
        if (x == 0 || !setFlags) return signOf(x);
        m.fcr |= 0x4008;
        if (!keepTiny) return signOf(x);
        int exp;
        const long double f = std::frexp(a, &exp); // the double's fraction is 2f - 1
        // The exponent field stays 0 and the fraction is cut, not rounded, whatever the mode. For
        // 1.5 x 2^-127, f is 0.75, 2f - 1 is 0.5, and the fraction is 0x400000.
        return signOf(x) | u32(std::floor(std::ldexp(2 * f - 1, 23)));
    }
    return roundToSingle(x, mode);
}

// Cuts low bits off the operand with the smaller exponent before the addition, leaving one bit
// below the larger operand's last place. The calls pass copies, so the registers themselves keep
// their values.
void align(u32& a, u32& b)
{
    const int diff = int((a >> 23) & 0xff) - int((b >> 23) & 0xff);
    // At a distance of 25 only the sign is left, a signed zero: 1.0 - 2^-25 is 1.0 even when
    // rounding down. At 24 the mask still keeps the sign and exponent, so a power of two survives.
    if (diff >= 25)
        b &= 0x80000000;
    else if (diff >= 1)
        b &= 0xffffffffu << (diff - 1);
    else if (diff <= -25)
        a &= 0x80000000;
    else if (diff < 0)
        a &= 0xffffffffu << (-diff - 1);
}

// u + v (v already negated for a subtraction) with IEEE's signs of an exact zero.
long double exactSum(long double u, long double v, Rounding mode)
{
    // The sum is exact: after align its operands reach only one bit below the larger one's 24,
    // well within a long double. narrow therefore does the only rounding.
    const long double x = u + v;
    if (x != 0) return x;
    if (u == 0 && v == 0 && std::signbit(u) == std::signbit(v)) return u;
    // Numbers that cancel, or zeros of opposite sign, give +0 except when rounding down, which
    // gives -0.
    return mode == roundDown ? -0.0L : 0.0L;
}

bool isZero(u32 p)
{
    return ((p >> 23) & 0xff) == 0; // the setting has denormals-are-zero
}

u32 saturated(u32 signSource)
{
    return (signSource & 0x80000000) | 0x7fffffff;
}

// One instruction on the model; fn as in the COP1 single format, 32 for CVT_S.
void modelStep(ConsoleFpu& m, u32 word, Rounding mode)
{
    const u32 fn = word & 0x3f;
    const int ft = (word >> 16) & 31, fs = (word >> 11) & 31, fd = (word >> 6) & 31;
    const bool wordFormat = ((word >> 21) & 31) == 20;
    // Copies, because align and RSQRT change them and because fd may be the same register as fs or
    // ft.
    u32 a = m.fpr[fs], b = m.fpr[ft];
    if (wordFormat) {
        // Zero is answered here because roundToSingle needs a non-zero number. The word is read as
        // signed, so 0xffffffff converts to -1.0; no flag changes.
        m.fpr[fd] = a == 0 ? 0 : roundToSingle(static_cast<long double>(static_cast<s32>(a)), mode);
        return;
    }
    const bool acc = fn == ADDA || fn == SUBA || fn == MULA || fn == MADDA || fn == MSUBA;
    // Compares bind this as well but do not write through it; their only result is the C bit in
    // fcr.
    u32& dest = acc ? m.acc : m.fpr[fd];
    switch (fn) {
    case ADD:
    case SUB:
    case ADDA:
    case SUBA: {
        align(a, b);
        const bool sub = fn == SUB || fn == SUBA;
        // Sums pass keepTiny, so a tiny difference keeps its fraction; products pass false and
        // become a signed zero with the same U and SU.
        dest = narrow(m, exactSum(widen(a), sub ? -widen(b) : widen(b), mode), mode, true, acc, true);
        break;
    }
    case MUL:
    case MULA:
        // Two 24-bit significands multiply to at most 48 bits, so the product is exact before
        // narrow rounds it.
        dest = narrow(m, widen(a) * widen(b), mode, true, acc, false);
        break;
    case MADD:
    case MSUB:
    case MADDA:
    case MSUBA: {
        const bool sub = fn == MSUB || fn == MSUBA;
        // The product is rounded to a single of its own before the sum, so MADD rounds twice. Its
        // accForm is false: the accumulator's old flag must survive until the test below reads it.
        u32 p = narrow(m, widen(a) * widen(b), mode, true, false, false);
        u32 c = m.acc;
        align(c, p);
        // Reads the O bit that narrow has just cleared or set for the product, not one left by an
        // earlier instruction.
        const bool productOverflow = m.fcr & 0x8000;
        // Once either side has saturated, no sum is formed. The product goes first: with ACC at
        // its maximum and flagged, smax * -2 gives the negative maximum. Otherwise ACC's own sign
        // stays, whatever the product's.
        if (productOverflow || (m.accFlag & 1)) {
            m.fcr = (m.fcr & 0xffff3fff) | 0x8010;
            if (acc) m.accFlag |= 1;
            dest = productOverflow ? saturated(p ^ (sub ? 0x80000000 : 0)) : saturated(c);
        } else {
            // This second narrow clears O and U again, so an underflow of the product alone leaves
            // only SU behind. For the accumulator forms it also clears or sets the accumulator's
            // flag.
            dest = narrow(m, exactSum(widen(c), sub ? -widen(p) : widen(p), mode), mode, true, acc, true);
        }
        break;
    }
    case DIV:
        m.fcr &= 0xfffcffff;
        if (isZero(b)) {
            m.fcr |= isZero(a) ? 0x20040 : 0x10020;
            dest = saturated(a ^ b);
        } else {
            // Nearest whatever mode the step runs in, as division on this path has a rounding of
            // its own. With setFlags false, an overflow saturates and a tiny quotient becomes zero
            // without touching O or U.
            dest = narrow(m, widen(a) / widen(b), roundNearest, false, false, false);
        }
        break;
    case SQRT:
        m.fcr &= 0xfffcffff;
        if (b >> 31) m.fcr |= 0x20040;
        dest = narrow(m, std::sqrt(widen(b & 0x7fffffff)), roundNearest, false, false, false);
        break;
    case RSQRT:
        m.fcr &= 0xfffcffff;
        if (b >> 31) m.fcr |= 0x20040;
        b &= 0x7fffffff;
        if (isZero(b)) {
            m.fcr |= isZero(a) ? 0x20040 : 0x10020;
            // Only fs gives the sign, unlike DIV, because the root under it counts as positive.
            dest = saturated(a);
        } else {
            dest = narrow(m, widen(a) / std::sqrt(widen(b)), roundNearest, false, false, false);
        }
        break;
    case CEQ:
    case CLT:
    case CLE: {
        // Comparing numbers rather than patterns makes -0 equal to +0 and places 2^128 above the
        // largest IEEE single. No operand is unordered.
        const long double x = widen(a), y = widen(b);
        const bool c = fn == CEQ ? x == y : fn == CLT ? x < y : x <= y;
        m.fcr = c ? (m.fcr | 0x00800000) : (m.fcr & 0xff7fffff);
        break;
    }
    case MAX:
    case MIN: {
        // MAX and MIN order patterns, not numbers: a negative pattern maps to minus its magnitude
        // less one, so -0 has key -1 and comes below +0 with key 0. Exponent-0 patterns are thus
        // told apart, and the chosen operand is returned unchanged.
        const auto key = [](u32 p) { return (p >> 31) ? -s64(p & 0x7fffffff) - 1 : s64(p); };
        m.fcr &= 0xffff3fff;
        dest = (fn == MIN ? key(a) < key(b) : key(a) > key(b)) ? a : b;
        break;
    }
    case MOV:
        dest = a;
        break;
    case NEG:
        m.fcr &= 0xffff3fff;
        dest = a ^ 0x80000000;
        break;
    case ABS:
        m.fcr &= 0xffff3fff;
        dest = a & 0x7fffffff;
        break;
    case CVTW: {
        const long double v = widen(a);
        // Saturates by sign. -2^31 also takes this branch, where 0x80000000 is its exact value.
        if (((a >> 23) & 0xff) == 255 || std::fabs(v) >= std::ldexp(1.0L, 31))
            dest = (a >> 31) ? 0x80000000 : 0x7fffffff;
        else
            dest = u32(s32(std::trunc(v)));
        break;
    }
    default:
        ADD_FAILURE() << "no model for function " << fn;
    }
}

class RecFpuFull : public RecFpu
{
};

// One instruction of the full path with the operands given, in every placement.
struct FullCase {
    const char* why;
    u32 fn;
    u32 fs, ft, acc;
    u32 options, mxcsr;
    u32 result, fcrOut;
    // Checked in each row, so a row that leaves it out requires the accumulator's flag to be clear
    // afterwards. The defaulted fields are positional: a row that sets accFlagIn must spell out
    // accFlagOut and fcrIn first.
    u32 accFlagOut = 0;
    u32 fcrIn = base, accFlagIn = 0;
};

// Runs each row once per placement, with fs loaded into f1 and ft into f2. The checks on f10 and
// f11 count on the placements reading their sources from there.
void runFullCases(RecFpu& test, const std::vector<FullCase>& cases)
{
    for (const FullCase& c : cases) {
        for (const Placement& p : placements) {
            SCOPED_TRACE(std::string(c.why) + " / " + p.name);
            test.Configure(c.options, c.mxcsr);
            std::vector<u32> words;
            // Moving each register onto itself changes no value but has the block hold it before
            // the tested instruction is translated.
            if (p.cached) words = {mov(1, 1), mov(2, 2), mov(3, 3)};
            words.push_back(cop1(c.fn, p.fd, p.fs, p.ft));
            // fs, ft and ACC keep their values: the next instructions copy them out of the block's
            // registers.
            words.insert(words.end(), {mov(10, p.fs), mov(11, p.ft)});
            const FpuState s = test.RunFpu(true, words, [&] {
                eeFloatRegs.fpr[1] = c.fs;
                eeFloatRegs.fpr[2] = c.ft;
                // A recognisable value, so that a result not written to f3 shows up as this
                // pattern.
                eeFloatRegs.fpr[3] = 0x12345678;
                eeFloatRegs.acc = c.acc;
                eeFloatRegs.accFlag = c.accFlagIn;
                eeFloatRegs.fprc[31] = c.fcrIn;
            });
            // The accumulator forms leave the FPR file alone, so their result is looked for in
            // ACC.
            const u32 got = writesAcc(c.fn) ? s.acc : s.fpr[p.fd];
            // Compares deliver only the C bit, so the 0 in their result column is a placeholder.
            if (c.fn < CF) EXPECT_EQ(got, c.result) << std::hex << "result 0x" << got;
            EXPECT_EQ(s.fcr31, c.fcrOut) << std::hex << "FCR31 0x" << s.fcr31;
            EXPECT_EQ(eeFloatRegs.accFlag, c.accFlagOut);
            // Where fd is also the source, the copy holds the result and says nothing about the
            // operand.
            if (p.fd != p.fs) EXPECT_EQ(s.fpr[10], c.fs) << "fs is only read";
            if (p.fd != p.ft) EXPECT_EQ(s.fpr[11], c.ft) << "ft is only read";
            if (!writesAcc(c.fn)) EXPECT_EQ(s.acc, c.acc) << "ACC is only read";
        }
    }
}

TEST_P(RecFpuFull, TheCasesOfTheFormat)
{
    // FCR31 as expected after one event, each a flag with its sticky bit over 0x01000001: 0x8010
    // for overflow, 0x4008 for underflow, 0x20040 for an invalid operation, 0x10020 for a division
    // by zero.
    const u32 o = 0x01008011, u = 0x01004009, i = 0x01020041, d = 0x01010021;
    runFullCases(
        *this,
        {
            {"exponent 255 + 0 is itself, O clear", ADD, e255, 0, 0, full, chop, e255, base},
            {"max + max saturates with O, SO", ADD, smax, smax, 0, full, chop, smax, o},
            {"ADDA: the accumulator's flag too", ADDA, smax, smax, 0, full, chop, smax, o, 1},
            {"ADDA clears the flag when it does not saturate", ADDA, one, one, 0, full, chop, two, base, 0,
             base, 1},
            // 1.75 x 2^-126 - 2^-126 = 1.5 x 2^-127: the double's fraction 0.5 in bits 22-0
            {"a tiny sum keeps its fraction, U and SU", SUB, 0x00e00000, 0x00800000, 0, full, chop,
             0x00400000, u},
            {"a negative tiny sum", SUB, 0x80e00000, 0x80800000, 0, full, chop, 0x80400000, u},
            {"the same magnitude from MUL is +0", MUL, 0x00c00000, half, 0, full, chop, 0, u},
            {"an exact zero sets nothing", SUB, one, one, 0, full, chop, 0, base},
            {"1.0 - 2^-25 under Nearest", SUB, one, 0x33000000, 0, full, nearest, one, base},
            {"1.0 - 2^-25 rounding down", SUB, one, 0x33000000, 0, full, down, one, base},
            {"1.0 - 2^-25 rounding up", SUB, one, 0x33000000, 0, full, up, one, base},
            {"1.0 - 2^-25 under Chop", SUB, one, 0x33000000, 0, full, chop, one, base},
            {"MADD after a saturated ADDA: ACC's sign", MADD, one, one, minusSmax, full, chop, minusSmax, o,
             1, base, 1},
            {"MADDA alike keeps the flag", MADDA, one, one, smax, full, chop, smax, o, 1, base, 1},
            {"unless the product saturates: its sign", MADD, smax, minusTwo, smax, full, chop, minusSmax, o,
             1, base, 1},
            {"MSUB of a saturated product flips its sign", MSUB, smax, two, one, full, chop, minusSmax, o},
            {"MSUBA alike, the flag set", MSUBA, smax, two, one, full, chop, minusSmax, o, 1},
            {"MADD 1 + 1.5 * 2", MADD, 0x3fc00000, two, one, full, chop, four, base},
            {"MUL hack: FCR31 unchanged", MUL, 0x3e800000, 0x40490fdb, 0, full | optMulHack, chop, 0x3f490fda,
             o, 0, o},
            {"MUL of exponent-255 numbers", MUL, e255, half, 0, full, chop, 0x7f000000, base},
            {"DIV 1 / +0 keeps SI", DIV, one, 0, 0, full, chop, smax, 0x01010061, 0, i},
            {"DIV -1 / +0", DIV, minusOne, 0, 0, full, chop, minusSmax, d},
            {"DIV 0 / -0: the signs' XOR", DIV, 0, 0x80000000, 0, full, chop, minusSmax, i},
            {"DIV leaves O and U, clears I and D", DIV, four, two, 0, full, chop, two, 0x0100c079, 0,
             0x0103c079},
            {"DIV of exponent-255 numbers", DIV, 0x7fc00000, 0x7f400000, 0, full, chop, two, base},
            {"SQRT -4 is 2, I and SI", SQRT, 0, minusFour, 0, full, chop, two, i},
            {"SQRT -0 is +0, I and SI", SQRT, 0, 0x80000000, 0, full, chop, 0, i},
            {"SQRT of 2^128", SQRT, 0, e255, 0, full, chop, 0x5f800000, base},
            {"RSQRT -2 / sqrt 0: fs's sign", RSQRT, minusTwo, 0, 0, full, chop, minusSmax, d},
            {"RSQRT 1 / sqrt 4", RSQRT, one, four, 0, full, chop, half, base},
            {"C_EQ -0 = +0", CEQ, 0x80000000, 0, 0, full, chop, 0, 0x01800001},
            {"C_LT 2^128 < max is false", CLT, e255, fltMax, 0, full, chop, 0, base, 0, 0x01800001},
            {"C_LT max < 2^128", CLT, fltMax, e255, 0, full, chop, 0, 0x01800001},
            {"MAX of 2^128 and max clears O and U", MAX, e255, fltMax, 0, full, chop, e255, 0x01000019, 0,
             0x0100c019},
            {"MIN of -0 and +0", MIN, 0x80000000, 0, 0, full, chop, 0x80000000, 0x01000019, 0, 0x0100c019},
            {"NEG clears O and U", NEG, one, 0, 0, full, chop, minusOne, 0x01000019, 0, 0x0100c019},
            {"ABS of -2^128 keeps the pattern", ABS, 0xff800000, 0, 0, full, chop, e255, base},
            {"MOV leaves the flags", MOV, 0xffc00000, 0, 0, full, chop, 0xffc00000, 0x0100c019, 0,
             0x0100c019},
            {"the mend: max + 2^104 under Nearest reaches 2^129", ADD, smax, 0x73800000, 0, full, nearest,
             smax, o},
            {"the same under Chop stays below", ADD, smax, 0x73800000, 0, full, chop, smax, base},
        });
}

TEST_P(RecFpuFull, ConversionsToIntegers)
{
    // 2^31 and beyond, -2^31, NaN patterns of either sign, truncation toward zero at Nearest.
    const std::pair<u32, u32> rows[] = {{0x4f000000, 0x7fffffff}, {0xcf000001, 0x80000000},
                                        {0xcf000000, 0x80000000}, {0x7fc00000, 0x7fffffff},
                                        {0xffc00000, 0x80000000}, {0xbfc00000, 0xffffffff},
                                        {0xbfffffff, 0xffffffff}, {e255, 0x7fffffff}};
    for (const auto& [value, expected] : rows) {
        // The integers must not depend on the option: a clamped exponent-255 number is still far
        // beyond 2^31 and saturates alike.
        for (const u32 options : {full, u32(defaults)}) {
            // Nearest would take -1.5 to -2, so the expected -1 shows that the conversion ignores
            // the mode.
            Configure(options, nearest);
            const FpuState s =
                RunFpu(true, {mov(1, 1), cop1(CVTW, 3, 1, 0)}, [&] { eeFloatRegs.fpr[1] = value; });
            EXPECT_EQ(s.fpr[3], expected) << std::hex << value << " options " << options;
        }
    }
}

// Looks for LDMXCSR, 0F AE with 2 in the ModRM reg field, in its displacement-only form (ModRM
// 0x15). It scans raw bytes, so a load through a base register would not be found.
bool hasLdmxcsr(const std::vector<u8>& bytes)
{
    for (size_t i = 0; i + 2 < bytes.size(); ++i)
        if (bytes[i] == 0x0f && bytes[i + 1] == 0xae && bytes[i + 2] == 0x15) return true;
    return false;
}

TEST_P(RecFpuFull, TheRoundingSwitch)
{
    // A quotient that rounds apart: 1 / 3.
    struct Case {
        u32 options, mxcsr, quotient;
        bool switches;
    };
    // The switch is expected only where the setting differs from the mode division needs: Nearest,
    // or Down with optNegDiv. 1/3 rounds alike under Down and Chop, so it is the switch expected
    // under Chop and not under Down that tells the two apart.
    for (const Case& c :
         {Case{full, chop, 0x3eaaaaab, true}, Case{full | optNegDiv, chop, 0x3eaaaaaa, true},
          Case{full, nearest, 0x3eaaaaab, false}, Case{full | optNegDiv, down, 0x3eaaaaaa, false}}) {
        Configure(c.options, c.mxcsr);
        EXPECT_EQ(hasLdmxcsr(emitted(cop1(DIV, 3, 1, 2))), c.switches);
        if (!(c.options & optNegDiv)) {
            EXPECT_EQ(hasLdmxcsr(emitted(cop1(SQRT, 3, 1, 2))), c.switches);
            EXPECT_EQ(hasLdmxcsr(emitted(cop1(RSQRT, 3, 1, 2))), c.switches);
        }
        const FpuState s = RunFpu(true, {cop1(DIV, 3, 1, 2)}, [] {
            eeFloatRegs.fpr[1] = one;
            eeFloatRegs.fpr[2] = three;
        });
        EXPECT_EQ(s.fpr[3], c.quotient);
        // The mask drops MXCSR's six low bits, the sticky exception flags, which an inexact
        // quotient such as 1/3 can set.
        EXPECT_EQ(_mm_getcsr() & 0xffc0, c.mxcsr) << "the setting again after the run";
    }
}

TEST_P(RecFpuFull, TheOptionChangesTheArithmeticNotTheTransfersAndBranches)
{
    struct Case {
        u32 word;
        bool changes;
    };
    const Case cases[] = {
        {cop1(ADD, 3, 1, 2), true}, {cop1(MUL, 3, 1, 2), true}, {cop1(MADD, 3, 1, 2), true},
        {cop1(DIV, 3, 1, 2), true}, {cop1(CLT, 0, 1, 2), true}, {cop1(MAX, 3, 1, 2), true},
        {cop1(NEG, 3, 1, 0), true}, {cop1(ABS, 3, 1, 0), true}, {0x44051000, false}, // MFC1 r5, f2
        {0x44851000, false},        {0x4445f800, false},        {0x44c5f800, false}, // MTC1, CFC1, CTC1
        {cop1(CF, 0, 0, 0), false},
    };
    for (const Case& c : cases) {
        // Both translations use the same rounding mode, so a difference in the bytes comes from
        // the option.
        Configure(defaults, chop);
        const std::vector<u8> plain = emitted(c.word);
        Configure(full, chop);
        EXPECT_EQ(emitted(c.word) != plain, c.changes) << std::hex << c.word;
    }
}

// Patterns weighted to the edges of the format.
u32 edgePattern(std::mt19937& rng, u32 other)
{
    static const u32 exponents[] = {0, 1, 254, 255};
    const u32 sign = (rng() & 1) << 31;
    u32 exponent;
    switch (rng() % 4) {
    case 0:
        exponent = exponents[rng() % 4];
        break;
    case 1: {
        // Distances around 25 from the other operand's exponent reach both sides of the limits in
        // align.
        static const int steps[] = {24, 25, 26, -24, -25, -26, 0, 1};
        const int e = int((other >> 23) & 0xff) + steps[rng() % 8];
        // Without the clamp, an exponent such as 255 + 26 would spill into the sign bit when
        // shifted into place.
        exponent = u32(std::clamp(e, 0, 255));
        break;
    }
    default:
        exponent = 1 + rng() % 254;
    }
    u32 fraction;
    switch (rng() % 3) {
    case 0:
        fraction = 0;
        break;
    case 1:
        // A full fraction makes rounding carry into the exponent; the zero fraction above gives
        // powers of two, which cancel or tie exactly.
        fraction = 0x7fffff;
        break;
    default:
        fraction = rng() & 0x7fffff;
    }
    return sign | (exponent << 23) | fraction;
}

TEST_P(RecFpuFull, SeededBlocksAgreeWithTheModel)
{
    static const u32 fns[] = {ADD,   SUB, ADDA, SUBA, MUL, MULA, MADD, MSUB, MADDA, MSUBA, DIV, SQRT,
                              RSQRT, CEQ, CLT,  CLE,  MAX, MIN,  MOV,  NEG,  ABS,   CVTW,  32};
    static const std::pair<u32, Rounding> modes[] = {
        {nearest, roundNearest}, {down, roundDown}, {up, roundUp}, {chop, roundChop}};
    for (int round = 0; round < 60; ++round) {
        // Each round has its own seed, so a failing one can be repeated without running those
        // before it.
        std::mt19937 rng(0x5f0c2000u + round);
        const auto [mxcsr, mode] = modes[round % 4];
        SCOPED_TRACE(testing::Message() << "round " << round << " mxcsr " << std::hex << mxcsr);
        Configure(full, mxcsr);
        ConsoleFpu m{};
        for (int r = 0; r < 8; ++r)
            m.fpr[r] = edgePattern(rng, r ? m.fpr[r - 1] : 0x3f800000);
        m.acc = edgePattern(rng, m.fpr[0]);
        m.accFlag = rng() % 4 == 0;
        // FCR31 is not loaded in the lambda below, so the comparison relies on RunFpu starting it
        // at base.
        m.fcr = base;
        // Taken before modelStep changes m, since the recompiled block must start from the same
        // registers.
        const ConsoleFpu start = m;
        std::vector<u32> words;
        for (int i = 0; i < 12; ++i) {
            const u32 fn = fns[rng() % (sizeof(fns) / sizeof(fns[0]))];
            const int fs = rng() % 8, ft = rng() % 8, fd = rng() % 8;
            // The model is not told of this move: it changes neither a register nor a flag.
            if (rng() % 3 == 0) words.push_back(mov(fs, fs)); // cached as written
            u32 word;
            // RSQRT only where the root is exact on both sides: ft zero or a power of four.
            const u32 t = m.fpr[ft], te = (t >> 23) & 0xff;
            // Otherwise the root is rounded before the division, and the last bit could differ
            // between the two sides. te - 127 may wrap below zero, but its parity survives: 125
            // still counts as even.
            const bool exactRoot = isZero(t) || ((t & 0x7fffff) == 0 && (te - 127) % 2 == 0);
            if (fn == 32)
                word = cvtS(fd, fs);
            else
                word = cop1(fn == RSQRT && !exactRoot ? DIV : fn, fd, fs, ft);
            words.push_back(word);
            // Stepping the model while the block is built keeps m.fpr[ft] current for the next
            // exact-root test.
            modelStep(m, word, mode);
        }
        const FpuState s = RunFpu(true, words, [&] {
            std::memcpy(eeFloatRegs.fpr, start.fpr, sizeof(start.fpr));
            eeFloatRegs.acc = start.acc;
            eeFloatRegs.accFlag = start.accFlag;
        });
        for (int r = 0; r < 8; ++r)
            EXPECT_EQ(s.fpr[r], m.fpr[r])
                << "f" << r << std::hex << " 0x" << s.fpr[r] << " model 0x" << m.fpr[r];
        EXPECT_EQ(s.acc, m.acc) << std::hex << "ACC 0x" << s.acc << " model 0x" << m.acc;
        EXPECT_EQ(s.fcr31, m.fcr) << std::hex << "FCR31 0x" << s.fcr31 << " model 0x" << m.fcr;
        EXPECT_EQ(eeFloatRegs.accFlag, m.accFlag);
    }
}

// Every COP1 row but the loads and stores, which belong with the other memory accesses, has a
// translation of its own; the unknown rows report at translation.
TEST(RecFpuRows, EveryFpuRowHasItsOwnRoutine)
{
    // Must come before the loop, which reads the recompile pointers of the rows.
    eeRecFillOpcodeTables();
    const EeOpcodeInfo* tables[] = {eeOpTable_COP1, eeOpTable_COP1_BC1, eeOpTable_COP1_S, eeOpTable_COP1_W};
    // Entry counts in the order of tables above; the two lists must be kept in step.
    const size_t sizes[] = {32, 32, 64, 64};
    for (size_t t = 0; t < 4; ++t) {
        for (size_t i = 0; i < sizes[t]; ++i) {
            const EeOpcodeInfo& row = tables[t][i];
            // Such a row only leads on to another table and has no routine of its own to check.
            if (row.selectSubclass) continue;
            EXPECT_NE(nullptr, row.recompile) << row.name;
            EXPECT_NE(row.recompile, recInterpretFallback) << row.name;
        }
    }
}

// Runs each RecFpuFull test twice, once per host level; RecFpuRows takes no parameter and runs
// once.
INSTANTIATE_TEST_SUITE_P(HostLevels, RecFpuFull, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Sse2Only" : "FullHost";
                         });

} // namespace
