// The FDIV and EFU translators: the divide table by hand (Q and divFlag) under every clamp row with
// and without SSE4.1, the Q and P instances in xmm7, the EFU ops bit for bit against an SSE
// reference of their sequences and constants (under the generated code's MXCSR), the hand anchors,
// the exact inputs against the interpreter, MFP, WAITQ and WAITP, and the analysis records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <xmmintrin.h>

#include "MicroVuTestSupport.h"
#include "TranslatorHarness.h"
#include "tests/core/vu/VuArithmeticSupport.h"
#include "tests/core/vu/VuWords.h"
#include "x86/microVU/MicroVuFdivEfu.h"
#include "x86/microVU/MicroVuMaskedMoves.h"

namespace
{
using VuArithmetic::B;
using VuArithmetic::Vec;

// Results are compared as bit patterns because a float compare takes -0 and +0 as equal and a NaN
// as unequal to itself.
constexpr u32 bits(float f)
{
    return __builtin_bit_cast(u32, f);
}
float value(u32 b)
{
    return __builtin_bit_cast(float, b);
}

// fs VF1 with field fsf, ft VF2 with field ftf; the selectors sit where dest does.
u32 fdivWord(u32 code, u32 fsf, u32 ftf)
{
    return VuWords::lowerExt(code, VuWords::select(fsf, ftf), 2, 1);
}
// fs VF1 under dest, or VF1's field fsf.
u32 efuWord(u32 code, u32 destOrField)
{
    return VuWords::lowerExt(code, destOrField, 0, 1);
}

// Opcodes as the low 11 bits of a lower word. Register numbers and the dest or field selectors sit
// above them, so word & 0x7FF gives the opcode back.
const u32 DIV = 0x3BC, SQRT = 0x3BD, RSQRT = 0x3BE, WAITQ = 0x3BF, MFP = 0x67C;
const u32 ESADD = 0x73C, ERSADD = 0x73D, ELENG = 0x73E, ERLENG = 0x73F, EATANxy = 0x77C, EATANxz = 0x77D,
          ESUM = 0x77E, ESQRT = 0x7BC, ERSQRT = 0x7BD, ERCPR = 0x7BE, WAITP = 0x7BF, ESIN = 0x7FC,
          EATAN = 0x7FD, EEXP = 0x7FE;

// fmax is the largest finite float, one step below the pattern of infinity (0x7F800000). The
// division-by-zero rows expect it, with a sign, where IEEE arithmetic would give an infinity.
const u32 one = 0x3F800000, fmax = 0x7F7FFFFF, minusFmax = 0xFF7FFFFF, minusZero = 0x80000000;

struct ClampRow {
    bool overflow, extra, sign;
};
// Extra and sign are only set together with overflow, so these are five of the eight combinations.
const ClampRow clampRows[] = {
    {false, false, false}, {true, false, false}, {true, false, true}, {true, true, false}, {true, true, true},
};

// Each loop asks this before it builds its ScopedHostWithout, so the answer is about the real host
// and not about a feature the test has masked.
bool hostHasSse41()
{
    return (x86Host.FeatureBits & x86Feature_SSE41) != 0;
}

// Runs one lower op at pair 0 with the Q and P instances it reads and writes, under the VU's MXCSR.
void runOne(TranslatorHarness& h, u32 word, u32 qWrite, u32 pWrite, u32 pRead = 0)
{
    // A fresh compile state keeps the stalls and latencies of an earlier op out of this op's
    // analysis.
    h.Unit().compile = MvuCompileState{};
    // Analyze hands back a reference to the pair's record. The instances are stored through it
    // after the analysis and before RunOps, which is how the caller picks the xmm7 lanes.
    MvuInstInfo& info = h.Analyze(word, 0, 0, true);
    info.qWrite = qWrite;
    info.pWrite = pWrite;
    info.pRead = pRead;
    // No row expects this pattern, so a row with flag 0, such as DIV 6 / 3, passes only if the
    // generated code really stores the 0.
    h.Unit().divFlag = 0xDEADBEEF;
    h.RunOps({{word, true}}, chopMxcsr);
}

// Lanes 0 and 1 are the two Q instances, lanes 2 and 3 the two P instances. Four different values
// mean that a whole-register compare catches both a clobbered neighbour and lanes left in the
// wrong order.
const Quad planted{{0x11111111, 0x22222222, 0x33333333, 0x44444444}};

// The parameter is the VU the harness is built for, 0 or 1.
class FdivEfuTest : public testing::TestWithParam<int>
{
};

// fs and ft are raw bit patterns, planted in field fsf of VF1 and field ftf of VF2. q is the
// expected Q pattern and flag the whole expected divFlag word. The SQRT rows leave fs at 0, as
// that op reads ft alone.
struct FdivRow {
    const char* why;
    u32 code, fsf, ftf;
    u32 fs, ft;
    u32 q, flag;
};
// clang-format off
const FdivRow fdivRows[] = {
    {"DIV 1 / 0", DIV, 0, 0, one, 0, fmax, mvuDivByZero},
    {"DIV -1 / +0", DIV, 1, 2, 0xBF800000, 0, minusFmax, mvuDivByZero},
    {"DIV 0 / -0: the XOR of the signs", DIV, 3, 3, 0, minusZero, minusFmax, mvuDivInvalid},
    {"DIV 6 / 3", DIV, 2, 1, bits(6.0f), bits(3.0f), bits(2.0f), 0},
    {"SQRT -4 is 2 and invalid", SQRT, 0, 1, 0, bits(-4.0f), bits(2.0f), mvuDivInvalid},
    {"SQRT -0 is invalid too", SQRT, 0, 0, 0, minusZero, 0, mvuDivInvalid},
    {"RSQRT 1 / sqrt 4", RSQRT, 0, 3, one, bits(4.0f), bits(0.5f), 0},
    {"RSQRT fs -2, ft 0: the sign of fs", RSQRT, 1, 0, bits(-2.0f), 0, minusFmax, mvuDivByZero},
    {"RSQRT ft -4, fs 1: invalid from the sign", RSQRT, 2, 2, one, bits(-4.0f), bits(0.5f), mvuDivInvalid},
    {"RSQRT 0 / 0 is invalid with the sign of fs", RSQRT, 0, 0, minusZero, 0, minusFmax, mvuDivInvalid},
};
// clang-format on

// Every row under every clamp row with and without SSE4.1, the longest span of the jumps around
// the clamped division among them, into either Q instance.
TEST_P(FdivEfuTest, TheDivideTable)
{
    TranslatorHarness h(GetParam());
    for (const ClampRow& c : clampRows) {
        ScopedRecompilerOptions options(c.overflow, c.extra, c.sign);
        for (bool sse41 : {true, false}) {
            if (sse41 && !hostHasSse41()) continue;
            ScopedHostWithout host(sse41 ? 0 : x86Feature_SSE41);
            for (const FdivRow& row : fdivRows) {
                for (u32 qWrite : {0u, 1u}) {
                    // The state is set up again for every run, since the row then overwrites one
                    // field of VF1 and one of VF2.
                    VuArithmetic::prepare(h.Vu());
                    h.Vu().VF[1].UL[row.fsf] = row.fs;
                    h.Vu().VF[2].UL[row.ftf] = row.ft;
                    h.qp = planted;
                    const u32 word = fdivWord(row.code, row.fsf, row.ftf);
                    runOne(h, word, qWrite, 0);
                    const std::string what = std::string(row.why) + ", clamps " + std::to_string(c.overflow) +
                                             std::to_string(c.extra) + std::to_string(c.sign) + ", sse4.1 " +
                                             std::to_string(sse41) + ", Q lane " + std::to_string(qWrite);
                    // Only the written Q lane may change. For DIV 6 / 3 with qWrite 1 the expected
                    // register is 11111111, 40000000, 33333333, 44444444.
                    Quad want = planted;
                    want.w[qWrite] = row.q;
                    EXPECT_EQ(want, h.xmm7Out) << what;
                    EXPECT_EQ(row.flag, h.Unit().divFlag) << std::hex << what;
                    // VF0.w must still be the constant 1.0 after the op, so generated code that
                    // used VF0 as scratch would show up here.
                    EXPECT_EQ(1.0f, h.Vu().VF[0].F[3]) << what;
                }
            }
        }
    }
}

// DIV and RSQRT jump short over the clamped division. Its longest form, the extra and sign clamps
// without SSE4.1 (a borrowed register around both operands), must stay within a short jump's
// reach together with the flag store before it, or the compile would throw.
TEST(MicroVuFdiv, TheClampedDivisionStaysWithinAShortJump)
{
    size_t longest = 0;
    for (const ClampRow& c : clampRows) {
        ScopedRecompilerOptions options(c.overflow, c.extra, c.sign);
        for (bool sse41 : {true, false}) {
            if (sse41 && !hostHasSse41()) continue;
            ScopedHostWithout host(sse41 ? 0 : x86Feature_SSE41);
            TranslatorHarness h(1);
            // These three emissions repeat the stretch the translators jump over: the flag store,
            // the division, the clamp of its result. If the translators put more code between jump
            // and target, it has to be added here too, or the measured size falls short of the
            // real one.
            const Bytes clamped = emitBytes([&h] {
                xMovMemImm(xMemSized(xMemOperand(&h.Unit().divFlag), 4), 0);
                mVUdivSS(h.Unit(), xmm0, xmm1, xHostRegXMM::Empty(), xHostRegXMM::Empty());
                mVUclampPlain(h.Unit(), xmm0, 8, true);
            });
            longest = std::max(longest, clamped.size());
        }
    }
    // A short jump has a signed 8-bit displacement, so it reaches at most 127 bytes forward.
    EXPECT_LE(longest, 127u);
    // The lower bound guards the measurement: were the options or the masked feature not to take
    // effect, only short forms would be measured and the upper bound would prove nothing. A
    // translator that gets much more compact fails here as well, and then this number needs to
    // follow.
    EXPECT_GE(longest, 100u) << "the longest configuration is measured";
}

// ---------------------------------------------------------------------------------------
// EFU against an SSE reference of the same sequences

float ss(__m128 (*op)(__m128, __m128), float a, float b)
{
    // Runs one scalar SSE operation on lane 0. The reference is built from such single steps
    // because a bit-for-bit match depends on how often, and in which order, the values are
    // rounded.
    return _mm_cvtss_f32(op(_mm_set_ss(a), _mm_set_ss(b)));
}
float mul(float a, float b)
{
    return ss(_mm_mul_ss, a, b);
}
float add(float a, float b)
{
    return ss(_mm_add_ss, a, b);
}
float sub(float a, float b)
{
    return ss(_mm_sub_ss, a, b);
}
float divide(float a, float b)
{
    return ss(_mm_div_ss, a, b);
}
// The square root of a negative number would be a NaN, so the callers pass a sum of squares or a
// magnitude.
float root(float a)
{
    return _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(a)));
}
// The series' coefficients as the instruction set defines them.
const u32 atanT[8] = {0x3F7FFFF5, 0xBEAAA61C, 0x3E4C40A6, 0xBE0E6C63,
                      0x3DC577DF, 0xBD6501C4, 0x3CB31652, 0xBB84D7E7};
// The coefficients of f^3, f^5, f^7 and f^9; the first term, f itself, has none.
const u32 sinS[4] = {0xBE2AAAA4, 0x3C08873E, 0xB94FB21F, 0x362E9C14};
// The coefficients of f up to f^6; the constant term 1 is written out in exponential().
const u32 expE[6] = {0x3E7FFFA8, 0x3D0007F4, 0x3B29D3FF, 0x3933E553, 0x36B63510, 0x353961AC};
const u32 piOver4 = 0x3F490FDB;

float k(u32 pattern)
{
    return value(pattern);
}

// Adds as (x*x + y*y) + z*z and never reads w: (1, 2, 3, w) gives 1 + 4 = 5, then 5 + 9 = 14.
// Another grouping could round to other bits.
float sumSquares(const float* v)
{
    return add(add(mul(v[0], v[0]), mul(v[1], v[1])), mul(v[2], v[2]));
}

// The callers pass a ratio such as (y - x) / (x + y), whose arctangent is that of y / x less pi/4;
// the constant added at the end makes up for it. For EATAN of 1 the ratio is 0, every term
// vanishes and exactly pi/4 is left.
float atanSeries(float t)
{
    float p = mul(t, k(atanT[0]));
    float power = t;
    for (int i = 1; i < 8; ++i) {
        // The power goes from t to t^3, t^5 and on by two separate multiplications by t.
        // Multiplying once by a stored t * t is the same algebra but can differ in the last bit.
        power = mul(mul(power, t), t);
        p = add(p, mul(power, k(atanT[i])));
    }
    return add(p, k(piOver4));
}

// Sums f + s0*f^3 + s1*f^5 + s2*f^7 + s3*f^9. Unlike atanSeries it steps the power by a square
// computed once, and the two must not be made alike, for the rounding would change.
float sine(float f)
{
    const float square = mul(f, f);
    float power = mul(square, f);
    float p = add(f, mul(power, k(sinS[0])));
    for (int i = 1; i < 4; ++i) {
        power = mul(power, square);
        p = add(p, mul(power, k(sinS[i])));
    }
    return p;
}

// Gives e to the power -f. The first coefficient is just under 1/4, so the polynomial approximates
// e^(f/4); two squarings raise that to the fourth power and the division inverts it. For f = 0 the
// polynomial is 1 and so is the result.
float exponential(float f)
{
    float p = add(mul(f, k(expE[0])), 1.0f);
    float power = f;
    for (int i = 1; i < 6; ++i) {
        power = mul(power, f);
        p = add(p, mul(power, k(expE[i])));
    }
    p = mul(p, p);
    p = mul(p, p);
    return divide(1.0f, p);
}

// reference gets all four lanes and the field; the ops that work under dest ignore the field. Each
// lambda fixes the op's order of operations, ESUM's being (x + w) + (y + z).
struct EfuOp {
    const char* name;
    u32 code;
    bool field; // the operand is one field of fs, else fs under dest xyzw
    float (*reference)(const float* v, u32 field);
};
// clang-format off
const EfuOp efuOps[] = {
    {"ESADD", ESADD, false, [](const float* v, u32) { return sumSquares(v); }},
    {"ERSADD", ERSADD, false, [](const float* v, u32) { return divide(1.0f, sumSquares(v)); }},
    {"ELENG", ELENG, false, [](const float* v, u32) { return root(sumSquares(v)); }},
    {"ERLENG", ERLENG, false, [](const float* v, u32) { return divide(1.0f, root(sumSquares(v))); }},
    {"ESUM", ESUM, false, [](const float* v, u32) { return add(add(v[0], v[3]), add(v[1], v[2])); }},
    {"EATANxy", EATANxy, false, [](const float* v, u32) { return atanSeries(divide(sub(v[1], v[0]), add(v[0], v[1]))); }},
    {"EATANxz", EATANxz, false, [](const float* v, u32) { return atanSeries(divide(sub(v[2], v[0]), add(v[0], v[2]))); }},
    {"ERCPR", ERCPR, true, [](const float* v, u32 f) { return divide(1.0f, v[f]); }},
    {"ESQRT", ESQRT, true, [](const float* v, u32 f) { return root(std::fabs(v[f])); }},
    {"ERSQRT", ERSQRT, true, [](const float* v, u32 f) { return divide(1.0f, root(std::fabs(v[f]))); }},
    {"ESIN", ESIN, true, [](const float* v, u32 f) { return sine(v[f]); }},
    {"EATAN", EATAN, true, [](const float* v, u32 f) { return atanSeries(divide(sub(v[f], 1.0f), add(v[f], 1.0f))); }},
    {"EEXP", EEXP, true, [](const float* v, u32 f) { return exponential(v[f]); }},
};
// clang-format on

// The reference under the generated code's MXCSR; it is called through a pointer, so the host
// arithmetic cannot move across the MXCSR writes.
u32 referenceUnderVuMxcsr(const EfuOp& op, const float* v, u32 field)
{
    // The caller's MXCSR goes back in before returning, so the chop mode does not leak into the
    // test's own float arithmetic.
    const u32 saved = _mm_getcsr();
    _mm_setcsr(chopMxcsr);
    const float r = op.reference(v, field);
    _mm_setcsr(saved);
    return bits(r);
}

// A mantissa in [1, 2) scaled by 2^-4 to 2^4 and given a random sign: magnitudes run from 1/16 to
// just below 32, and zeros, denormals and infinities never come up.
float randomOperand(std::mt19937& rng)
{
    const float magnitude =
        std::ldexp(1.0f + static_cast<float>(rng() % 0x800000) / 0x800000, static_cast<int>(rng() % 9) - 4);
    return rng() & 1 ? -magnitude : magnitude;
}

TEST_P(FdivEfuTest, EfuOpsMatchTheirSequenceBitForBit)
{
    TranslatorHarness h(GetParam());
    // The seed is fixed per unit, so a failure repeats on the next run while VU0 and VU1 see
    // different operands.
    std::mt19937 rng(0xEF00 + GetParam());
    for (const ClampRow& c : clampRows) {
        ScopedRecompilerOptions options(c.overflow, c.extra, c.sign);
        for (bool sse41 : {true, false}) {
            if (sse41 && !hostHasSse41()) continue;
            ScopedHostWithout host(sse41 ? 0 : x86Feature_SSE41);
            for (const EfuOp& op : efuOps) {
                for (int round = 0; round < 40; ++round) {
                    float v[4];
                    for (float& lane : v)
                        lane = randomOperand(rng);
                    // The series converge for arguments near 0 (ESIN) and ratios below 1.
                    if (op.code == ESIN || op.code == EEXP)
                        for (float& lane : v)
                            lane = std::ldexp(lane, -2);
                    // The field is drawn for the ops under dest too; there it goes into neither
                    // the word nor the result.
                    const u32 field = rng() % 4, pWrite = rng() & 1;
                    VuArithmetic::prepare(h.Vu());
                    for (int l = 0; l < 4; ++l)
                        h.Vu().VF[1].F[l] = v[l];
                    h.qp = planted;
                    runOne(h, efuWord(op.code, op.field ? VuWords::select(field, 0) : VuWords::XYZW), 0,
                           pWrite);
                    Quad want = planted;
                    // The expected value does not depend on the clamp row or on SSE4.1: for these
                    // finite operands, no option may change a bit of P.
                    want.w[2 + pWrite] = referenceUnderVuMxcsr(op, v, field);
                    EXPECT_EQ(want, h.xmm7Out)
                        << op.name << ", clamps " << c.overflow << c.extra << c.sign << ", sse4.1 " << sse41
                        << ", field " << field << ", P lane " << pWrite << " of " << v[0] << " " << v[1]
                        << " " << v[2] << " " << v[3];
                    // Stops at the first mismatch, which would otherwise be repeated through up to
                    // 5 * 2 * 13 * 40 = 5200 runs.
                    if (HasFailure()) return;
                }
            }
        }
    }
}

// word carries the op with its dest or field, fs fills VF1 and p is the expected pattern. Lanes
// the op must not read often hold something that would spoil the result, such as the 100 in w for
// ESADD.xyz.
struct AnchorRow {
    const char* why;
    u32 word;
    Vec fs;
    u32 p;
};
// clang-format off
const AnchorRow anchorRows[] = {
    {"ESADD of (1, 2, 3, w)", efuWord(ESADD, VuWords::XYZ), B(one, bits(2.0f), bits(3.0f), bits(100.0f)), bits(14.0f)},
    {"ESUM of (1, 2, 3, 4)", efuWord(ESUM, VuWords::XYZW), B(one, bits(2.0f), bits(3.0f), bits(4.0f)), bits(10.0f)},
    {"ELENG of (3, 4, 0)", efuWord(ELENG, VuWords::XYZ), B(bits(3.0f), bits(4.0f), 0, one), bits(5.0f)},
    {"ERCPR of 4", efuWord(ERCPR, VuWords::select(2, 0)), B(0, 0, bits(4.0f), 0), bits(0.25f)},
    {"ESQRT of -9 takes the magnitude", efuWord(ESQRT, VuWords::select(1, 0)), B(0, bits(-9.0f), 0, 0), bits(3.0f)},
    {"EEXP of 0", efuWord(EEXP, VuWords::select(0, 0)), B(0, one, one, one), one},
    {"ESIN of 0", efuWord(ESIN, VuWords::select(3, 0)), B(one, one, one, 0), 0},
    {"EATAN of 1 is pi/4", efuWord(EATAN, VuWords::select(0, 0)), B(one, 0, 0, 0), 0x3F490FDB},
    {"EATANxz of x = z is pi/4", efuWord(EATANxz, VuWords::XYZW), B(bits(2.0f), bits(7.0f), bits(2.0f), 0), 0x3F490FDB},
};
// clang-format on

TEST_P(FdivEfuTest, HandAnchorsKeepTheQLanes)
{
    TranslatorHarness h(GetParam());
    for (const AnchorRow& row : anchorRows) {
        for (u32 pWrite : {0u, 1u}) {
            VuArithmetic::prepare(h.Vu());
            VuArithmetic::fill(h.Vu().VF[1], row.fs);
            h.qp = planted;
            runOne(h, row.word, 0, pWrite);
            Quad want = planted;
            want.w[2 + pWrite] = row.p;
            EXPECT_EQ(want, h.xmm7Out) << row.why << ", P lane " << pWrite;
        }
    }
}

// Where the inputs are exact the interpreter's libm results are the same bits.
TEST_P(FdivEfuTest, ExactInputsAgreeWithTheInterpreter)
{
    TranslatorHarness h(GetParam());
    for (const AnchorRow& row : anchorRows) {
        // Strips the dest, field and register bits, so that the word compares with the opcode
        // constants.
        const u32 code = row.word & 0x7FF;
        // Keeps the anchors whose every step is exact in single precision: 14, 10, the root of 25
        // and 1/4.
        if (code != ESADD && code != ESUM && code != ELENG && code != ERCPR) continue;
        VuArithmetic::prepare(h.Vu());
        VuArithmetic::fill(h.Vu().VF[1], row.fs);
        // The interpreter leaves its P in efuResult, not in an xmm7 lane, so no instance is chosen
        // here.
        h.Interpret(row.word, true);
        EXPECT_EQ(row.p, h.Vu().efuResult.UL[0]) << row.why;
    }
}

TEST_P(FdivEfuTest, MfpWritesTheDestLanesFromEitherPInstance)
{
    TranslatorHarness h(GetParam());
    for (u32 pRead : {0u, 1u}) {
        VuArithmetic::prepare(h.Vu());
        // y and w are outside the dest mask, so they are compared with what prepare() left in VF3.
        const u32 before[4] = {h.Vu().VF[3].UL[0], h.Vu().VF[3].UL[1], h.Vu().VF[3].UL[2],
                               h.Vu().VF[3].UL[3]};
        h.qp = planted;
        // Dest mask 10 is x (8) plus z (2).
        runOne(h, VuWords::lowerExt(MFP, 10, 3, 0), 0, 0, pRead); // MFP.xz VF3
        const u32 p = planted.w[2 + pRead];
        EXPECT_EQ(p, h.Vu().VF[3].UL[0]);
        EXPECT_EQ(before[1], h.Vu().VF[3].UL[1]);
        EXPECT_EQ(p, h.Vu().VF[3].UL[2]);
        EXPECT_EQ(before[3], h.Vu().VF[3].UL[3]);
        // MFP only reads P, so if its code moves the lanes of xmm7 about, it has to put them back.
        EXPECT_EQ(planted, h.xmm7Out);
    }
}

// The uses list the register, then x, y, z and w. Inputs mark a lane read with 1, while the output
// holds the lane's latency, hence the 4 in MFP.y's row. Registers left at 0 stand for no operand.
struct AnalysisRow {
    const char* why;
    u32 word;
    MvuVfUse in0, in1, out;
    u8 qLat, pLat, stall;
    bool nop;
};
// With qStall 3 and pStall 3 in the running state.
// clang-format off
const AnalysisRow analysisRows[] = {
    {"DIV fs.y / ft.w: Q in 7, waits for the divider", fdivWord(DIV, 1, 3), {1, 0, 1, 0, 0}, {2, 0, 0, 0, 1}, {}, 7, 0, 3, false},
    {"SQRT ft.z", fdivWord(SQRT, 0, 2), {}, {2, 0, 0, 1, 0}, {}, 7, 0, 3, false},
    {"RSQRT: Q in 13", fdivWord(RSQRT, 0, 0), {1, 1, 0, 0, 0}, {2, 1, 0, 0, 0}, {}, 13, 0, 3, false},
    {"WAITQ stalls on Q", VuWords::lowerExt(WAITQ, 0, 0, 0), {}, {}, {}, 0, 0, 3, false},
    {"WAITP stalls one cycle less", VuWords::lowerExt(WAITP, 0, 0, 0), {}, {}, {}, 0, 0, 2, false},
    {"ESADD.xyz: P in 11", efuWord(ESADD, VuWords::XYZ), {1, 1, 1, 1, 0}, {}, {}, 0, 11, 2, false},
    {"EATANxy: P in 54", efuWord(EATANxy, VuWords::XYZW), {1, 1, 1, 1, 1}, {}, {}, 0, 54, 2, false},
    {"ERCPR fs.w: P in 12", efuWord(ERCPR, VuWords::select(3, 0)), {1, 0, 0, 0, 1}, {}, {}, 0, 12, 2, false},
    {"EEXP: P in 44", efuWord(EEXP, 0), {1, 1, 0, 0, 0}, {}, {}, 0, 44, 2, false},
    {"MFP.y VF5", VuWords::lowerExt(MFP, VuWords::Y, 5, 0), {}, {}, {5, 0, 4, 0, 0}, 0, 0, 0, false},
    {"MFP to VF0 is a nop", VuWords::lowerExt(MFP, VuWords::XYZW, 0, 0), {}, {}, {}, 0, 0, 0, true},
};
// clang-format on

bool sameUse(const MvuVfUse& a, const MvuVfUse& b)
{
    return a.reg == b.reg && a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

TEST(MicroVuFdiv, AnalysisRecords)
{
    TranslatorHarness h(1);
    MicroVuUnit& unit = h.Unit();
    for (const AnalysisRow& row : analysisRows) {
        // The state is reset before the stalls are seeded, since the reset would wipe them and
        // each analysis adds to the running state.
        unit.compile = MvuCompileState{};
        unit.compile.block.pState.qStall = 3;
        unit.compile.block.pState.pStall = 3;
        const MvuInstInfo& info = h.Analyze(row.word, 0, 0, true);
        EXPECT_TRUE(sameUse(row.in0, info.lower.vfIn[0])) << row.why;
        EXPECT_TRUE(sameUse(row.in1, info.lower.vfIn[1])) << row.why;
        EXPECT_TRUE(sameUse(row.out, info.lower.vfOut)) << row.why;
        EXPECT_EQ(row.qLat, unit.compile.cycleTemp.qLat) << row.why;
        EXPECT_EQ(row.pLat, unit.compile.cycleTemp.pLat) << row.why;
        // With both stalls at 3, the FDIV ops and WAITQ take 3 cycles, the EFU ops and WAITP 3 - 1
        // = 2, and MFP none.
        EXPECT_EQ(row.stall, info.stallCycles) << row.why;
        EXPECT_EQ(row.nop, info.lower.nop) << row.why;
        EXPECT_FALSE(info.badOpcode) << row.why;
    }
    // Without a pending P the EFU ops do not stall.
    unit.compile = MvuCompileState{};
    // pStall is 0 here, so the cycle taken off must not carry the stall below zero.
    EXPECT_EQ(0, h.Analyze(VuWords::lowerExt(WAITP, 0, 0, 0), 0, 0, true).stallCycles);
    // The wait exists only as stall cycles counted in the analysis, so there is nothing to emit.
    EXPECT_TRUE(h.Code(VuWords::lowerExt(WAITQ, 0, 0, 0), true).empty()) << "WAITQ emits nothing";
}

INSTANTIATE_TEST_SUITE_P(BothUnits, FdivEfuTest, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& info) {
                             // The suffix names the unit in the test's name; gtest wants such
                             // suffixes unique and alphanumeric.
                             return "VU" + std::to_string(info.param);
                         });
} // namespace
