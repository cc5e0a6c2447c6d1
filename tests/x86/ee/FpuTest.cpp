// The translated FPU on the default path. Values are bit patterns worked by hand from the SSE
// rules (MINSS/MAXSS answer their second operand for a NaN, the default NaN is 0xFFC00000) and
// the console's operand alignment; where both engines are defined alike (normal operands and
// results, rounding to nearest, additions of exponents at most one apart, exact products) the
// interpreter is the oracle, on tables and on seeded random blocks. Every suite runs at the full
// host level and at the SSE2-only level.
#include <algorithm>
#include <cstring>
#include <functional>
#include <random>

#include <xmmintrin.h>

#include "EeRecTestSupport.h"
#include "tests/core/ee/Cop1Functions.h"
#include "core/ee/EeOpcodes.h"
#include "x86/ee/EeRecompiler.h"
#include "x86emitter/HostCpu.h"

namespace
{

const u32 base = 0x01000001; // FCR31 after reset
const u32 withC = 0x01800001;
const u32 invalid = 0x01020041; // I, SI
const u32 divide = 0x01010021;  // D, SD
const u32 one = 0x3f800000, two = 0x40000000, four = 0x40800000, half = 0x3f000000, quarter = 0x3e800000;
const u32 minusOne = 0xbf800000, minusTwo = 0xc0000000, minusFour = 0xc0800000, three = 0x40400000;
const u32 fmax = 0x7f7fffff, minusFmax = 0xff7fffff, inf = 0x7f800000, minusInf = 0xff800000;
const u32 nan = 0x7fc00000, minusNan = 0xffc00000, negZero = 0x80000000, pi = 0x40490fdb;
const u32 chop = 0xffc0, nearest = 0x9fc0, down = 0xbfc0, up = 0xdfc0;
const u32 codeAt = 0x00100000;

using namespace Cop1Function;

u32 cop1(u32 fn, int fd, int fs, int ft)
{
    return 0x46000000 | (u32(ft) << 16) | (u32(fs) << 11) | (u32(fd) << 6) | fn;
}
u32 mov(int fd, int fs)
{
    return cop1(MOV, fd, fs, 0);
}
u32 cvtS(int fd, int fs)
{
    return 0x46800000 | (u32(fs) << 11) | (u32(fd) << 6) | 32;
}
// kind: 0 BC1F, 1 BC1T, 2 BC1FL, 3 BC1TL
u32 bc1(u32 kind, s32 words)
{
    return 0x45000000 | (kind << 16) | (u32(words) & 0xffff);
}
bool writesAcc(u32 fn)
{
    return fn == ADDA || fn == SUBA || fn == MULA || fn == MADDA || fn == MSUBA;
}

// Option bits of the cases.
enum : u32 {
    optOverflow = 1,
    optExtra = 2,
    optMulHack = 4,
    optNegDiv = 8,
    optCompareHack = 16,
    optFull = 32,
};
const u32 defaults = optOverflow;

struct FpuState {
    u32 fpr[32];
    u32 acc, fcr31;
};

FpuState captureFpu()
{
    FpuState s;
    std::memcpy(s.fpr, eeFloatRegs.fpr, sizeof(s.fpr));
    s.acc = eeFloatRegs.acc;
    s.fcr31 = eeFloatRegs.fprc[31];
    return s;
}

void expectSameFpu(const FpuState& a, const FpuState& b)
{
    for (int r = 0; r < 32; ++r)
        EXPECT_EQ(a.fpr[r], b.fpr[r])
            << std::hex << "f" << std::dec << r << std::hex << " 0x" << a.fpr[r] << " / 0x" << b.fpr[r];
    EXPECT_EQ(a.acc, b.acc) << std::hex << "ACC 0x" << a.acc << " / 0x" << b.acc;
    EXPECT_EQ(a.fcr31, b.fcr31) << std::hex << "FCR31 0x" << a.fcr31 << " / 0x" << b.fcr31;
}

// Where the operands live and which registers the destination shares; in each, fs is f1, ft
// f2, the destination the register the result is read from.
struct Placement {
    const char* name;
    bool cached; // every register an earlier instruction of the block loaded
    int fd, fs, ft;
};
const Placement placements[] = {
    {"operands loaded by the instruction, fd takes ft's register", false, 3, 1, 2},
    {"operands cached, all distinct", true, 3, 1, 2},
    {"operands cached, fd = fs", true, 1, 1, 2},
    {"operands cached, fd = ft", true, 2, 1, 2},
};

class RecFpu : public EeRecTest, public ::testing::WithParamInterface<bool>
{
public:
    void SetUp() override
    {
        x86Host.Identify();
        savedFeatures = x86Host.FeatureBits;
        if (GetParam()) x86Host.FeatureBits &= ~(x86Feature_SSSE3 | x86Feature_SSE41);
        x86Host.ProbeMxcsrMask(); // the mask that mxcsrApplyState applies
        savedFpuMxcsr = fpuMxcsrActive;
        savedVuMxcsr = vuMxcsrActive;
        savedHostMxcsr = _mm_getcsr();
        EeRecTest::SetUp();
    }
    void TearDown() override
    {
        EeRecTest::TearDown();
        mxcsrApplyState(savedFpuMxcsr, savedVuMxcsr);
        _mm_setcsr(savedHostMxcsr);
        x86Host.FeatureBits = savedFeatures;
        eeRecompilerCpu.ResetState();
    }

    // Options and the FPU MXCSR setting of the next translations; the code cache starts empty.
    static void Configure(u32 options, u32 mxcsr)
    {
        RecompilerConfig& rec = coreConfig.Cpu.Recompiler;
        rec.fpuOverflow = (options & optOverflow) != 0;
        rec.fpuExtraOverflow = (options & optExtra) != 0;
        rec.fpuFullMode = (options & optFull) != 0;
        coreConfig.Gamefixes.FpuMulHack = (options & optMulHack) != 0;
        coreConfig.Gamefixes.FpuNegDivHack = (options & optNegDiv) != 0;
        coreConfig.Gamefixes.FpuCompareHack = (options & optCompareHack) != 0;
        mxcsrApplyState(SseMxcsr{mxcsr}, vuMxcsrActive);
        eeRecompilerCpu.ResetState();
    }

    // The words and a BREAK from codeAt, the registers set by init, run on one engine.
    static FpuState RunFpu(bool recompiler, std::vector<u32> words, const std::function<void()>& init)
    {
        words.push_back(EeWord::opBreak);
        Place(codeAt, words);
        Start(codeAt);
        eeFloatRegs.fprc[31] = base;
        init();
        const EeRunCapture c = Run(recompiler);
        EXPECT_EQ(c.result.stop, EeRunStop::Break);
        return captureFpu();
    }

    u32 savedFeatures = 0, savedHostMxcsr = 0;
    SseMxcsr savedFpuMxcsr{}, savedVuMxcsr{};
};

// One instruction with fs, ft, ACC and FCR31 given, in every placement.
struct OpCase {
    const char* why;
    u32 fn;
    u32 fs, ft, acc;
    u32 options, mxcsr;
    u32 result; // fd, or ACC for the forms that write it
    u32 fcrOut;
    u32 fcrIn = base;
};

void runOpCases(RecFpu& test, const std::vector<OpCase>& cases, bool allPlacements = true)
{
    for (const OpCase& c : cases) {
        for (const Placement& p : placements) {
            if (!allPlacements && p.cached) continue;
            SCOPED_TRACE(std::string(c.why) + " / " + p.name);
            test.Configure(c.options, c.mxcsr);
            std::vector<u32> words;
            if (p.cached) words = {mov(1, 1), mov(2, 2), mov(3, 3)};
            words.push_back(cop1(c.fn, p.fd, p.fs, p.ft));
            const FpuState s = test.RunFpu(true, words, [&] {
                eeFloatRegs.fpr[1] = c.fs;
                eeFloatRegs.fpr[2] = c.ft;
                eeFloatRegs.fpr[3] = 0x12345678;
                eeFloatRegs.acc = c.acc;
                eeFloatRegs.fprc[31] = c.fcrIn;
            });
            const u32 got = writesAcc(c.fn) ? s.acc : s.fpr[p.fd];
            if (c.fn < CF) EXPECT_EQ(got, c.result) << std::hex << "result 0x" << got;
            EXPECT_EQ(s.fcr31, c.fcrOut) << std::hex << "FCR31 0x" << s.fcr31;
        }
    }
}

TEST_P(RecFpu, ClampsOfResultsAndOperands)
{
    const u32 both = optOverflow | optExtra;
    runOpCases(
        *this,
        {
            // MUL by 1.0 shows the result clamp alone.
            {"+Inf becomes the maximum", MUL, inf, one, 0, defaults, chop, fmax, base},
            {"-Inf becomes its negative", MUL, minusInf, one, 0, defaults, chop, minusFmax, base},
            {"a NaN becomes the positive maximum", MUL, nan, one, 0, defaults, chop, fmax, base},
            {"a negative NaN too (MINSS first)", MUL, minusNan, one, 0, defaults, chop, fmax, base},
            {"the maxima stay", MUL, fmax, one, 0, defaults, chop, fmax, base},
            {"the negative maximum stays", MUL, minusFmax, one, 0, defaults, chop, minusFmax, base},
            {"a denormal is zero under the setting's DAZ", MUL, 0x00000001, one, 0, defaults, chop, 0, base},
            {"-0 keeps its sign", MUL, negZero, one, 0, defaults, chop, negZero, base},
            {"1.0 stays", MUL, one, one, 0, defaults, chop, one, base},
            {"without the option nothing clamps", MUL, inf, one, 0, 0, chop, inf, base},
            {"without the option a NaN stays", MUL, nan, one, 0, 0, chop, nan, base},
            {"the extra option alone emits nothing", MUL, minusNan, one, 0, optExtra, chop, minusNan, base},
            {"extra: the operand clamp keeps the sign of a NaN", MUL, minusNan, one, 0, both, chop, minusFmax,
             base},
            {"extra: -Inf operand", MUL, minusInf, one, 0, both, chop, minusFmax, base},
            {"ADD: +Inf + 0 is clamped", ADD, inf, 0, 0, defaults, chop, fmax, base},
            {"ADD: a NaN sum is clamped", ADD, minusNan, 0, 0, defaults, chop, fmax, base},
            {"ADD extra: a negative NaN operand", ADD, minusNan, 0, 0, both, chop, minusFmax, base},
            {"ADD with no option", ADD, inf, 0, 0, optExtra, chop, inf, base},
            // MIN and MAX clamp both operands sign-keeping whenever the option is on.
            {"MAX: +Inf clamps to the maximum", MAX, inf, minusFmax, 0, defaults, chop, fmax, base},
            {"MAX: a negative NaN counts as -max", MAX, minusNan, minusFmax, 0, defaults, chop, minusFmax,
             base},
            {"MIN: a positive NaN counts as max", MIN, nan, fmax, 0, defaults, chop, fmax, base},
            {"MIN: -Inf counts as -max", MIN, minusInf, one, 0, defaults, chop, minusFmax, base},
            {"MIN of 1 and 2", MIN, one, two, 0, defaults, chop, one, base},
            {"MAX of -1 and -2", MAX, minusOne, minusTwo, 0, defaults, chop, minusOne, base},
            // SQRT: |ft| limited to the maximum first, its root rounded to nearest.
            {"SQRT of +Inf is the root of the maximum", SQRT, 0, inf, 0, defaults, chop, 0x5f7fffff, base},
            {"SQRT of +Inf without the option", SQRT, 0, inf, 0, 0, chop, inf, base},
            {"SQRT of +Inf with both options", SQRT, 0, inf, 0, both, chop, 0x5f7fffff, base},
            {"SQRT of a NaN", SQRT, 0, nan, 0, defaults, chop, 0x5f7fffff, base},
            {"SQRT of a negative NaN is invalid", SQRT, 0, minusNan, 0, defaults, chop, 0x5f7fffff, invalid},
            {"SQRT of +0", SQRT, 0, 0, 0, defaults, chop, 0, base},
        });
}

TEST_P(RecFpu, AlignedAdditionAndMultiplication)
{
    runOpCases(
        *this,
        {
            // 5 + 2^-22 is a tie that goes to even 5.0; unaligned it would be 5 + 1.5 * 2^-22.
            {"4.0 + 0x3F800003 adds 0x3F800002", ADD, four, 0x3f800003, 0, defaults, nearest, 0x40a00000,
             base},
            {"the same with the operands swapped", ADD, 0x3f800003, four, 0, defaults, nearest, 0x40a00000,
             base},
            {"SUB 1.0 - 2^-30: the small operand counts as +0", SUB, one, 0x30800000, 0, defaults, chop, one,
             base},
            {"difference 25: a signed zero", SUB, one, 0x33000000, 0, defaults, chop, one, base},
            {"difference 24: its low 23 bits cleared", SUB, one, 0x33800001, 0, defaults, chop, 0x3f7fffff,
             base},
            {"difference -25 on the first operand", SUB, 0x33000000, one, 0, defaults, chop, minusOne, base},
            {"SUB 3 - 1", SUB, three, one, 0, defaults, chop, two, base},
            {"SUBA 1 - 3 into ACC", SUBA, one, three, 0, defaults, chop, minusTwo, base},
            {"ADDA into ACC", ADDA, one, one, 0, defaults, chop, two, base},
            {"ADD max + max under Nearest overflows to the maximum", ADD, fmax, fmax, 0, defaults, nearest,
             fmax, base},
            {"MUL +Inf * 0 is a NaN, clamped", MUL, inf, 0, 0, defaults, chop, fmax, base},
            {"MULA into ACC", MULA, three, half, 0, defaults, chop, 0x3fc00000, base},
            {"MUL hack: 0.25 * pi", MUL, quarter, pi, 0, defaults | optMulHack, chop, 0x3f490fda, base},
            {"MUL hack: pi * 0.25 multiplies", MUL, pi, quarter, 0, defaults | optMulHack, chop, 0x3f490fdb,
             base},
            {"MULA hack: 0.25 * pi", MULA, quarter, pi, 0, defaults | optMulHack, chop, 0x3f490fda, base},
            {"no hack: 0.25 * pi", MUL, quarter, pi, 0, defaults, chop, 0x3f490fdb, base},
            {"hack, other values multiply", MUL, three, half, 0, defaults | optMulHack, chop, 0x3fc00000,
             base},
        });
}

TEST_P(RecFpu, TheMultiplyHackWhenFsAndFtShareARegister)
{
    // fs = ft: the hack's pair never matches, the product is the square.
    runOpCases(*this,
               {{"0.25 * 0.25", MUL, quarter, quarter, 0, defaults | optMulHack, chop, 0x3d800000, base}},
               false);
    Configure(defaults | optMulHack, chop);
    const FpuState s = RunFpu(true, {cop1(MUL, 1, 1, 1)}, [] { eeFloatRegs.fpr[1] = quarter; });
    EXPECT_EQ(s.fpr[1], 0x3d800000u);
}

TEST_P(RecFpu, DivisionSquareRootAndReciprocalRoot)
{
    runOpCases(
        *this,
        {
            {"1 / +0", DIV, one, 0, 0, defaults, chop, fmax, divide},
            {"1 / +0 clears I, keeps SI", DIV, one, 0, 0, defaults, chop, fmax, 0x01010061, invalid},
            {"-1 / +0", DIV, minusOne, 0, 0, defaults, chop, minusFmax, divide},
            {"1 / -0", DIV, one, negZero, 0, defaults, chop, minusFmax, divide},
            {"0 / 0", DIV, 0, 0, 0, defaults, chop, fmax, invalid},
            {"a normal DIV clears I and D, keeps SI and SD", DIV, four, two, 0, defaults, chop, two,
             0x01000061, 0x01030061},
            {"1 / 3 runs at Nearest", DIV, one, three, 0, defaults, chop, 0x3eaaaaab, base},
            {"1 / 3 with the negative-division fix", DIV, one, three, 0, defaults | optNegDiv, chop,
             0x3eaaaaaa, base},
            {"-1 / 3 with the fix", DIV, minusOne, three, 0, defaults | optNegDiv, chop, 0xbeaaaaab, base},
            {"1 / 3 under a Nearest setting", DIV, one, three, 0, defaults, nearest, 0x3eaaaaab, base},
            {"1 / 3 with the fix under a rounding-down setting", DIV, one, three, 0, defaults | optNegDiv,
             down, 0x3eaaaaaa, base},
            {"SQRT -4 is 2, invalid", SQRT, 0, minusFour, 0, defaults, chop, two, invalid},
            {"SQRT -0 is +0, invalid", SQRT, 0, negZero, 0, defaults, chop, 0, invalid},
            {"SQRT 4 clears I and D", SQRT, 0, four, 0, defaults, chop, two, 0x01000061, 0x01030061},
            {"SQRT of 2 rounds to nearest", SQRT, 0, two, 0, defaults, chop, 0x3fb504f3, base},
            {"RSQRT 1 / sqrt 4", RSQRT, one, four, 0, defaults, chop, half, base},
            {"RSQRT of -4 is invalid", RSQRT, one, minusFour, 0, defaults, chop, half, invalid},
            {"RSQRT -2 / sqrt 0 keeps fs's sign", RSQRT, minusTwo, 0, 0, defaults, chop, minusFmax, divide},
            {"RSQRT 0 / sqrt 0", RSQRT, 0, 0, 0, defaults, chop, fmax, invalid},
            // The root of the maximum truncated is 2^64 - 2^40; 1 over it truncates to 2^-64.
            {"extra alone: RSQRT still limits ft", RSQRT, one, inf, 0, optExtra, chop, 0x1f800000, base},
            {"no option: 1 / sqrt Inf is 0", RSQRT, one, inf, 0, 0, chop, 0, base},
        });
}

// The setting in force inside a host routine that the block calls after a DIV.
u32 mxcsrSeen;
void recordMxcsr()
{
    mxcsrSeen = _mm_getcsr();
}

TEST_P(RecFpu, TheSettingIsBackAfterADivision)
{
    EeOpcodeInfo& mfc1 = eeOpTable_COP1[0];
    const EeOpcodeInfo saved = mfc1;
    mfc1.interpret = recordMxcsr; // the row's interpreter routine, called from the block
    for (const u32 options : {defaults, defaults | optNegDiv}) {
        Configure(options, chop);
        mxcsrSeen = 0;
        RunFpu(true, {cop1(DIV, 3, 1, 2), 0x44000000 | (5 << 16) | (3 << 11)}, [] {
            eeFloatRegs.fpr[1] = one;
            eeFloatRegs.fpr[2] = three;
        });
        EXPECT_EQ(mxcsrSeen & 0xffc0, chop);
    }
    mfc1 = saved;
}

TEST_P(RecFpu, Compares)
{
    runOpCases(
        *this,
        {
            {"C_LT -1 < -2 is false", CLT, minusOne, minusTwo, 0, defaults, chop, 0x12345678, base, withC},
            {"C_LT -2 < -1", CLT, minusTwo, minusOne, 0, defaults, chop, 0x12345678, withC},
            {"C_EQ +0 = -0", CEQ, 0, negZero, 0, defaults, chop, 0x12345678, withC},
            {"C_LT +0 < -0 is false", CLT, 0, negZero, 0, defaults, chop, 0x12345678, base, withC},
            {"C_LE +0 <= -0", CLE, 0, negZero, 0, defaults, chop, 0x12345678, withC},
            {"C_LT +Inf < max: both clamp to max", CLT, inf, fmax, 0, defaults, chop, 0x12345678, base,
             withC},
            {"C_EQ +Inf = max", CEQ, inf, fmax, 0, defaults, chop, 0x12345678, withC},
            {"C_EQ +Inf = max without any option", CEQ, inf, fmax, 0, 0, chop, 0x12345678, withC},
            {"C_EQ +Inf = max with both options", CEQ, inf, fmax, 0, optOverflow | optExtra, chop, 0x12345678,
             withC},
            {"C_LT NaN < 0 is false: NaN is max", CLT, nan, 0, 0, 0, chop, 0x12345678, base, withC},
            {"C_LT -NaN < 0: -max", CLT, minusNan, 0, 0, 0, chop, 0x12345678, withC},
            {"fix: C_EQ +Inf = max is false", CEQ, inf, fmax, 0, defaults | optCompareHack, chop, 0x12345678,
             base, withC},
            {"fix: C_LT NaN < 0: a NaN is -max", CLT, nan, 0, 0, defaults | optCompareHack, chop, 0x12345678,
             withC},
            {"C_LE 2 <= 2", CLE, two, two, 0, defaults, chop, 0x12345678, withC},
            {"C_F clears C", CF, one, one, 0, defaults, chop, 0x12345678, base, withC},
        });
}

TEST_P(RecFpu, ACompareLeavesTheClampedValueInTheCachedRegister)
{
    for (const u32 value : {nan, minusNan}) {
        Configure(0, chop);
        const FpuState s = RunFpu(true, {cop1(CLT, 0, 1, 2), mov(5, 1)}, [&] {
            eeFloatRegs.fpr[1] = value;
            eeFloatRegs.fpr[2] = 0;
        });
        EXPECT_EQ(s.fpr[5], value == nan ? fmax : minusFmax) << std::hex << value;
    }
}

TEST_P(RecFpu, MultiplyAccumulate)
{
    const u32 extra = optOverflow | optExtra;
    for (const u32 mode : {nearest, down, up, chop}) {
        SCOPED_TRACE(mode);
        runOpCases(*this, {
                              {"options off: a product 25 steps smaller is -0", MADD, 0xb3000000, one, one, 0,
                               mode, one, base},
                              {"MADDA alike", MADDA, 0xb3000000, one, one, 0, mode, one, base},
                              {"MSUB: ACC - product", MSUB, 0x33000000, one, one, 0, mode, one, base},
                              {"overflow option: 2^127 * 2^127 + 0", MADD, 0x7f000000, 0x7f000000, 0,
                               defaults, mode, fmax, base},
                              {"MSUBA: 0 - 2^127 * 2^127", MSUBA, 0x7f000000, 0x7f000000, 0, defaults, mode,
                               minusFmax, base},
                          });
    }
    runOpCases(
        *this,
        {
            {"extra: MADD of -Inf * 2", MADD, minusInf, two, 0, extra, chop, minusFmax, base},
            {"extra: ACC's +Inf clamped before the sum", MADD, one, one, inf, extra, chop, fmax, base},
            {"extra: MSUB 1 - 0.5 * 2", MSUB, half, two, one, extra, chop, 0, base},
            {"MADD 1 + 1.5 * 2", MADD, 0x3fc00000, two, one, defaults, chop, four, base},
            {"MSUBA 4 - 1.5 * 2", MSUBA, 0x3fc00000, two, four, defaults, chop, one, base},
            {"MADDA 1 + 1.5 * 2", MADDA, 0x3fc00000, two, one, defaults, chop, four, base},
            {"no flag: the product overflows silently", MADD, fmax, two, 0, defaults, chop, fmax, base},
        });
}

TEST_P(RecFpu, TheExtraModeClampsTheCachedFactor)
{
    // fd takes ft's register, so fs is the second factor and keeps its clamped value.
    Configure(optOverflow | optExtra, chop);
    const FpuState s = RunFpu(true, {cop1(MADD, 3, 1, 2), mov(5, 1)}, [] {
        eeFloatRegs.fpr[1] = minusInf;
        eeFloatRegs.fpr[2] = two;
        eeFloatRegs.acc = 0;
    });
    EXPECT_EQ(s.fpr[3], minusFmax);
    EXPECT_EQ(s.fpr[5], minusFmax);
    EXPECT_EQ(s.fpr[1], minusInf) << "the slot is not written back";
}

TEST_P(RecFpu, ResultsStayCachedForTheNextInstruction)
{
    // Each result is read by the next instruction from its register, within one block.
    Configure(defaults, chop);
    const FpuState s =
        RunFpu(true,
               {cop1(ADD, 3, 1, 2), cop1(MUL, 4, 3, 3), cop1(ADDA, 0, 4, 1), cop1(MADD, 6, 4, 2),
                cop1(SUB, 7, 6, 1), cop1(CLT, 0, 1, 7), cop1(NEG, 8, 7, 0), cop1(ABS, 9, 8, 0)},
               [] {
                   eeFloatRegs.fpr[1] = one;
                   eeFloatRegs.fpr[2] = two;
               });
    EXPECT_EQ(s.fpr[3], three);
    EXPECT_EQ(s.fpr[4], 0x41100000u); // 9
    EXPECT_EQ(s.acc, 0x41200000u);    // 10
    EXPECT_EQ(s.fpr[6], 0x41e00000u); // 10 + 18 = 28
    EXPECT_EQ(s.fpr[7], 0x41d80000u); // 27
    EXPECT_EQ(s.fcr31, withC);
    EXPECT_EQ(s.fpr[8], 0xc1d80000u);
    EXPECT_EQ(s.fpr[9], 0x41d80000u);
}

TEST_P(RecFpu, MovesNegationAbsoluteValueAndConversion)
{
    runOpCases(*this, {
                          {"MOV copies raw bits", MOV, minusNan, 0, 0, defaults, chop, minusNan, base},
                          {"NEG of 1", NEG, one, 0, 0, defaults, chop, minusOne, base},
                          {"NEG of a NaN clamps", NEG, nan, 0, 0, defaults, chop, fmax, base},
                          {"NEG of +Inf", NEG, inf, 0, 0, defaults, chop, minusFmax, base},
                          {"NEG without the option", NEG, nan, 0, 0, 0, chop, minusNan, base},
                          {"ABS of -NaN without the option", ABS, minusNan, 0, 0, 0, chop, nan, base},
                          {"ABS of -NaN with it", ABS, minusNan, 0, 0, defaults, chop, fmax, base},
                          {"ABS of -4", ABS, minusFour, 0, 0, defaults, chop, four, base},
                      });
    for (const auto& [mode, expected] : {std::pair<u32, u32>{chop, 0x4effffff}, {nearest, 0x4f000000}}) {
        for (const bool cached : {false, true}) {
            Configure(defaults, mode);
            std::vector<u32> words;
            if (cached) words.push_back(mov(1, 1));
            words.push_back(cvtS(3, 1));
            words.push_back(cvtS(4, 4)); // the destination is the source
            const FpuState s = RunFpu(true, words, [] {
                eeFloatRegs.fpr[1] = 0x7fffffff;
                eeFloatRegs.fpr[4] = 0xfffffffd;
            });
            EXPECT_EQ(s.fpr[3], expected) << std::hex << mode;
            EXPECT_EQ(s.fpr[4], 0xc0400000u);
        }
    }
}

TEST_P(RecFpu, BranchesOnTheCondition)
{
    using namespace EeWord;
    // C from FCR31 as set before; the slot adds 1 to r5, the fall-through 1 to r6.
    struct BranchCase {
        const char* why;
        u32 kind;
        bool clearFirst;
        u32 fcr;
    };
    const BranchCase cases[] = {
        {"BC1TL with C clear skips its slot", 3, false, base},
        {"BC1T with C clear runs its slot", 1, false, base},
        {"BC1T taken", 1, false, withC},
        {"BC1TL taken runs its slot", 3, false, withC},
        {"BC1F taken", 0, false, base},
        {"BC1FL not taken skips its slot", 2, false, withC},
        {"C_F then BC1F always branches", 0, true, withC},
        {"C_F then BC1FL", 2, true, withC},
    };
    for (const BranchCase& c : cases) {
        Configure(defaults, chop);
        std::vector<u32> words;
        if (c.clearFirst) words.push_back(cop1(CF, 0, 0, 0));
        words.insert(words.end(), {bc1(c.kind, 2), addiu(5, 5, 1), addiu(6, 6, 1), opBreak});
        Place(codeAt, words);
        static u32 fcr;
        fcr = c.fcr;
        ExpectSameOnBoth(
            codeAt, [] { eeFloatRegs.fprc[31] = fcr; }, c.why);
        EXPECT_EQ(eeFloatRegs.fprc[31], c.clearFirst ? base : c.fcr);
    }
}

TEST_P(RecFpu, TheFullPrecisionOptionRunsTheRowsOnTheInterpreter)
{
    // Until that path is translated, results are the interpreter's: O and SO set, for one.
    for (const u32 fn : {ADD, MUL, MADD, ADDA, DIV, SQRT, MAX, CLT, MOV, ABS}) {
        SCOPED_TRACE(fn);
        Configure(optFull | optOverflow, chop);
        const auto init = [] {
            eeFloatRegs.fpr[1] = fmax;
            eeFloatRegs.fpr[2] = fmax;
            eeFloatRegs.acc = fmax;
            eeFloatRegs.fprc[31] = 0x0100c019;
        };
        const FpuState a = RunFpu(false, {cop1(fn, 3, 1, 2)}, init);
        const FpuState b = RunFpu(true, {cop1(fn, 3, 1, 2)}, init);
        expectSameFpu(a, b);
    }
}

// The routine of the instruction under test, run with xmm2-xmm7 held by live temporaries
// that carry markers; afterwards their contents are stored for the test.
alignas(16) u32 exhaustMarkers[8][4], exhaustAfter[8][4];
EeRecompileFn* exhaustRoutine;
void recompileExhausted()
{
    for (int i = 2; i < 8; ++i) {
        xmmSlots[i] = XmmSlot{1, 0, xmmTypeTemp, 0, 1, 0, 0};
        xMovPackedLoad(xSimd::MOVAPS, xHostRegXMM(i), xMemOperand(exhaustMarkers[i]));
    }
    exhaustRoutine();
    for (int i = 2; i < 8; ++i) {
        xMovPackedStore(xSimd::MOVAPS, xMemOperand(exhaustAfter[i]), xHostRegXMM(i));
        xmmSlots[i].inuse = 0;
    }
}

// All XMM registers but fs's and ft's held by live temporaries: the emitters borrow one of
// them for their scratch, save it and put it back, so that the result is right and the
// temporaries keep their values.
TEST_P(RecFpu, WithoutAFreeXmmRegisterAScratchIsBorrowedAndRestored)
{
    struct Case {
        const char* why;
        u32 word;
        u32 fs, ft, mxcsr;
        u32 fd, fcrOut;
        const wchar_t* line;
    };
    const Case cases[] = {
        {"ADD with an exponent step of 2 needs its mask register", cop1(ADD, 3, 1, 2), four, 0x3f800003,
         nearest, 0x40a00000, base, L"FPU: ADD/SUB Allocation Error!"},
        {"SUB in the other order", cop1(SUB, 3, 1, 2), 0x3f800003, four, nearest, 0xc03fffff, base,
         L"FPU: ADD/SUB Allocation Error!"},
        {"DIV by zero tests its divisor in a scratch", cop1(DIV, 3, 1, 2), one, 0, chop, fmax, divide,
         L"FPU: DIV Allocation Error!"},
        {"RSQRT by zero", cop1(RSQRT, 3, 1, 2), minusTwo, 0, chop, minusFmax, divide,
         L"FPU: RSQRT Allocation Error!"},
    };
    for (int i = 0; i < 8; ++i)
        for (int lane = 0; lane < 4; ++lane)
            exhaustMarkers[i][lane] = 0x11111111u * i + lane;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Configure(defaults, c.mxcsr);
        EeOpcodeInfo* const row = const_cast<EeOpcodeInfo*>(eeDecodeWord(c.word));
        const EeOpcodeInfo saved = *row;
        exhaustRoutine = row->recompile;
        row->recompile = recompileExhausted;
        std::memset(exhaustAfter, 0, sizeof(exhaustAfter));
        console.Take();
        const FpuState s = RunFpu(true, {c.word}, [&] {
            eeFloatRegs.fpr[1] = c.fs;
            eeFloatRegs.fpr[2] = c.ft;
        });
        *row = saved;
        EXPECT_EQ(s.fpr[3], c.fd) << std::hex << s.fpr[3];
        EXPECT_EQ(s.fcr31, c.fcrOut);
        for (int i = 2; i < 8; ++i)
            EXPECT_EQ(0, std::memcmp(exhaustAfter[i], exhaustMarkers[i], 16))
                << "xmm" << i << " keeps its value";
        const std::vector<std::wstring> lines = console.Lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end());
    }
}

// ---------------------------------------------------------------------------------------
// Against the interpreter, where the engines agree

// A normal single with its exponent field in [lo, hi] and the given significant bits.
u32 normal(std::mt19937& rng, int lo, int hi, int bits = 23)
{
    const u32 exponent = std::uniform_int_distribution<u32>(lo, hi)(rng);
    u32 fraction = rng() & 0x7fffff;
    fraction &= ~((1u << (23 - bits)) - 1);
    return ((rng() & 1) << 31) | (exponent << 23) | fraction;
}
u32 exponentOf(u32 v)
{
    return (v >> 23) & 0xff;
}
u32 withExponent(u32 v, u32 e)
{
    return (v & 0x807fffff) | (e << 23);
}

struct RandomOp {
    u32 word;
    int fs, ft;
    u32 fsValue, ftValue;
};

// One instruction of the agreed subset on fresh registers fs = 3i, ft = 3i + 1, fd = 3i + 2
// (or fd = fs, fd = ft); operands chosen so that both engines define the result alike.
RandomOp randomOp(std::mt19937& rng, int i)
{
    static const u32 fns[] = {ADD, SUB, MUL, DIV, SQRT, ABS, MOV, NEG, RSQRT, MAX, MIN, CEQ, CLT, CLE};
    const u32 fn = fns[rng() % (sizeof(fns) / sizeof(fns[0]))];
    const int fs = 3 * i, ft = 3 * i + 1;
    int fd = 3 * i + 2;
    const u32 alias = rng() % 3;
    if (alias == 1) fd = fs;
    if (alias == 2) fd = ft;
    u32 a = normal(rng, 100, 150), b = normal(rng, 100, 150);
    switch (fn) {
    case ADD:
    case SUB:
        // Exponents at most one apart: nothing is dropped; the result stays normal.
        b = withExponent(b, exponentOf(a) + (rng() % 3) - 1);
        if (exponentOf(a) == exponentOf(b) && ((a ^ b) & 0x80000000) == (fn == SUB ? 0 : 0x80000000))
            b ^= 0x80000000; // a cancellation could end below the normal range
        break;
    case MUL:
        a = normal(rng, 110, 140);
        b = normal(rng, 110, 140);
        break;
    case SQRT:
        b &= 0x7fffffff;
        break;
    case RSQRT:
        // ft a power of four: the root is exact, one rounding on both engines.
        b = withExponent(0, 127 + 2 * (static_cast<int>(rng() % 21) - 10));
        break;
    default:
        break;
    }
    return RandomOp{cop1(fn, fd, fs, ft), fs, ft, a, b};
}

TEST_P(RecFpu, SeededBlocksAgreeWithTheInterpreter)
{
    for (int round = 0; round < 40; ++round) {
        std::mt19937 rng(0x5f0c1000u + round);
        SCOPED_TRACE(round);
        Configure(defaults, nearest);
        std::vector<u32> words;
        std::vector<RandomOp> ops;
        for (int i = 0; i < 9; ++i) {
            const RandomOp op = randomOp(rng, i);
            if (rng() & 1) words.push_back(mov(op.fs, op.fs)); // cached
            words.push_back(op.word);
            ops.push_back(op);
        }
        // One accumulator instruction at the end: exact products (12 significant bits each),
        // ACC within one exponent step of the product.
        static const u32 accFns[] = {ADDA, SUBA, MULA, MADD, MSUB, MADDA, MSUBA};
        const u32 accFn = accFns[rng() % 7];
        const u32 x = normal(rng, 120, 134, 11);
        u32 y = normal(rng, 120, 134, 11);
        if (accFn == ADDA || accFn == SUBA) y = withExponent(y, exponentOf(x) + (rng() % 3) - 1);
        const u32 productExponent = exponentOf(x) + exponentOf(y) - 127;
        u32 acc = withExponent(normal(rng, 1, 1), productExponent + (rng() % 2));
        if (((acc ^ x ^ y) & 0x80000000) == ((accFn == MSUB || accFn == MSUBA) ? 0 : 0x80000000))
            acc ^= 0x80000000; // same-sign sums: no cancellation
        words.push_back(cop1(accFn, 29, 27, 28));
        const auto init = [&] {
            for (const RandomOp& op : ops) {
                eeFloatRegs.fpr[op.fs] = op.fsValue;
                eeFloatRegs.fpr[op.ft] = op.ftValue;
            }
            eeFloatRegs.fpr[27] = x;
            eeFloatRegs.fpr[28] = y;
            eeFloatRegs.acc = acc;
        };
        const FpuState a = RunFpu(false, words, init);
        const FpuState b = RunFpu(true, words, init);
        expectSameFpu(a, b);
    }
}

TEST_P(RecFpu, TablesOfNormalOperandsAgreeWithTheInterpreter)
{
    struct Pair {
        u32 fs, ft;
    };
    // Normal operands and results at Nearest: ties, signs, exponent steps of one.
    const Pair pairs[] = {
        {one, two},         {three, half},    {minusOne, 0x3f800001},   {0x3fffffff, 0x40000001},
        {0x4b7fffff, half}, {0xc0490fdb, pi}, {0x3f7fffff, 0x3f000001}, {four, 0xbfc00000}};
    for (const u32 fn : {ADD, SUB, MUL, DIV, MAX, MIN, CEQ, CLT, CLE, ADDA, SUBA, MULA, MOV, NEG, ABS}) {
        for (const Pair& p : pairs) {
            SCOPED_TRACE(testing::Message() << fn << std::hex << " " << p.fs << " " << p.ft);
            Configure(defaults, nearest);
            const auto init = [&] {
                eeFloatRegs.fpr[1] = p.fs;
                eeFloatRegs.fpr[2] = p.ft;
                eeFloatRegs.acc = one;
            };
            const std::vector<u32> words = {mov(2, 2), cop1(fn, 3, 1, 2), cop1(fn, 4, 2, 1)};
            expectSameFpu(RunFpu(false, words, init), RunFpu(true, words, init));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(HostLevels, RecFpu, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Sse2Only" : "FullHost";
                         });

} // namespace
