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

#include "FpuRecTestSupport.h"
#include "tests/core/ee/FpuCases.h"
#include "core/ee/EeOpcodes.h"
#include "x86/ee/EeRecompiler.h"
#include "x86emitter/HostCpu.h"

namespace
{
using namespace fputest;

// Each row gives why, function, fs, ft, ACC, options, MXCSR, the result and FCR31 afterwards.
// runOpCases runs it in the four placements, so a clamp is checked on operands fresh from memory,
// on cached ones, and with the destination sharing either source's register.
TEST_P(RecFpu, ClampsOfResultsAndOperands)
{
    // Under the overflow option alone the result is clamped with MINSS first, so a NaN of either
    // sign ends as +max. With the extra option added, the operands are clamped before the
    // operation and keep their sign: 0xffc00000 * 1.0 gives 0x7f7fffff with the first and
    // 0xff7fffff with both.
    const u32 both = optOverflow | optExtra;
    // The root rows follow from the limit on ft: the largest single is 2^128 * (1 - 2^-24), and
    // its root lies just below 2^64 * (1 - 2^-25), the midpoint of the two nearest singles, so it
    // rounds down to 0x5f7fffff. Without the option the root of +Inf stays +Inf.
    runOpCases(
        *this,
        {
            // MUL by 1.0 shows the result clamp alone.
            {"+Inf becomes the maximum", MUL, inf, one, 0, defaults, chop, fltMax, base},
            {"-Inf becomes its negative", MUL, minusInf, one, 0, defaults, chop, minusFltMax, base},
            {"a NaN becomes the positive maximum", MUL, qnan, one, 0, defaults, chop, fltMax, base},
            {"a negative NaN too (MINSS first)", MUL, minusQnan, one, 0, defaults, chop, fltMax, base},
            {"the maxima stay", MUL, fltMax, one, 0, defaults, chop, fltMax, base},
            {"the negative maximum stays", MUL, minusFltMax, one, 0, defaults, chop, minusFltMax, base},
            {"a denormal is zero under the setting's DAZ", MUL, 0x00000001, one, 0, defaults, chop, 0, base},
            {"-0 keeps its sign", MUL, negZero, one, 0, defaults, chop, negZero, base},
            {"1.0 stays", MUL, one, one, 0, defaults, chop, one, base},
            {"without the option nothing clamps", MUL, inf, one, 0, 0, chop, inf, base},
            {"without the option a NaN stays", MUL, qnan, one, 0, 0, chop, qnan, base},
            {"the extra option alone emits nothing", MUL, minusQnan, one, 0, optExtra, chop, minusQnan, base},
            {"extra: the operand clamp keeps the sign of a NaN", MUL, minusQnan, one, 0, both, chop,
             minusFltMax, base},
            {"extra: -Inf operand", MUL, minusInf, one, 0, both, chop, minusFltMax, base},
            {"ADD: +Inf + 0 is clamped", ADD, inf, 0, 0, defaults, chop, fltMax, base},
            {"ADD: a NaN sum is clamped", ADD, minusQnan, 0, 0, defaults, chop, fltMax, base},
            {"ADD extra: a negative NaN operand", ADD, minusQnan, 0, 0, both, chop, minusFltMax, base},
            {"ADD with no option", ADD, inf, 0, 0, optExtra, chop, inf, base},
            // MIN and MAX clamp both operands sign-keeping whenever the option is on.
            {"MAX: +Inf clamps to the maximum", MAX, inf, minusFltMax, 0, defaults, chop, fltMax, base},
            {"MAX: a negative NaN counts as -max", MAX, minusQnan, minusFltMax, 0, defaults, chop,
             minusFltMax, base},
            {"MIN: a positive NaN counts as max", MIN, qnan, fltMax, 0, defaults, chop, fltMax, base},
            {"MIN: -Inf counts as -max", MIN, minusInf, one, 0, defaults, chop, minusFltMax, base},
            {"MIN of 1 and 2", MIN, one, two, 0, defaults, chop, one, base},
            {"MAX of -1 and -2", MAX, minusOne, minusTwo, 0, defaults, chop, minusOne, base},
            // SQRT: |ft| limited to the maximum first, its root rounded to nearest.
            {"SQRT of +Inf is the root of the maximum", SQRT, 0, inf, 0, defaults, chop, 0x5f7fffff, base},
            {"SQRT of +Inf without the option", SQRT, 0, inf, 0, 0, chop, inf, base},
            {"SQRT of +Inf with both options", SQRT, 0, inf, 0, both, chop, 0x5f7fffff, base},
            {"SQRT of a NaN", SQRT, 0, qnan, 0, defaults, chop, 0x5f7fffff, base},
            {"SQRT of a negative NaN is invalid", SQRT, 0, minusQnan, 0, defaults, chop, 0x5f7fffff, invalid},
            {"SQRT of +0", SQRT, 0, 0, 0, defaults, chop, 0, base},
        });
}

// For exponents d apart, the smaller operand loses its low d - 1 fraction bits before the sum, and
// from d = 25 on it counts as a zero of its sign. The ACC forms go through the same alignment, and
// runOpCases reads ACC for them instead of fd.
TEST_P(RecFpu, AlignedAdditionAndMultiplication)
{
    // The operands are chosen so that leaving out the alignment changes the answer. 1.0 -
    // 0x33800001 has d = 24: aligned, it subtracts exactly 2^-24 and gives 0x3f7fffff, while the
    // untouched operand would truncate to 0x3f7ffffe. With 2^-25 truncation alone would also give
    // 0x3f7fffff, but the operand is a zero by then and 1.0 stays. The multiply hack depends on
    // the order of the operands: only 0.25 in fs with pi in ft gives the value one step lower.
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
            {"ADD max + max under Nearest overflows to the maximum", ADD, fltMax, fltMax, 0, defaults,
             nearest, fltMax, base},
            {"MUL +Inf * 0 is a NaN, clamped", MUL, inf, 0, 0, defaults, chop, fltMax, base},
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
    // The row above has equal values in two registers, f1 and f2. Here all three fields name f1,
    // so the translation sees one register for both factors and the destination: 0.25 squared is
    // 0.0625, 0x3d800000.
    Configure(defaults | optMulHack, chop);
    const FpuState s = RunFpu(true, {cop1(MUL, 1, 1, 1)}, [] { eeFloatRegs.fpr[1] = quarter; });
    EXPECT_EQ(s.fpr[1], 0x3d800000u);
}

TEST_P(RecFpu, DivisionSquareRootAndReciprocalRoot)
{
    // The 1 / 3 rows tell which rounding is in force: to nearest it is 0x3eaaaaab, cut off
    // 0x3eaaaaaa. DIV gives the first even when the block's setting is chop. With the
    // negative-division fix 1 / 3 gives 0x3eaaaaaa but -1 / 3 gives 0xbeaaaaab, the larger
    // magnitude, which is rounding towards minus infinity and not truncation.
    runOpCases(
        *this,
        {
            {"1 / +0", DIV, one, 0, 0, defaults, chop, fltMax, divide},
            {"1 / +0 clears I, keeps SI", DIV, one, 0, 0, defaults, chop, fltMax, 0x01010061, invalid},
            {"-1 / +0", DIV, minusOne, 0, 0, defaults, chop, minusFltMax, divide},
            {"1 / -0", DIV, one, negZero, 0, defaults, chop, minusFltMax, divide},
            {"0 / 0", DIV, 0, 0, 0, defaults, chop, fltMax, invalid},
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
            {"RSQRT -2 / sqrt 0 keeps fs's sign", RSQRT, minusTwo, 0, 0, defaults, chop, minusFltMax, divide},
            {"RSQRT 0 / sqrt 0", RSQRT, 0, 0, 0, defaults, chop, fltMax, invalid},
            // The root of the maximum truncated is 2^64 - 2^40; 1 over it truncates to 2^-64.
            {"extra alone: RSQRT still limits ft", RSQRT, one, inf, 0, optExtra, chop, 0x1f800000, base},
            {"no option: 1 / sqrt Inf is 0", RSQRT, one, inf, 0, 0, chop, 0, base},
        });
}

// The setting in force inside a host routine that the block calls after a DIV.
u32 mxcsrSeen;
// Runs as a plain host function in the middle of the translated block, so it sees the control
// register exactly as the code emitted for the DIV left it.
void recordMxcsr()
{
    mxcsrSeen = _mm_getcsr();
}

TEST_P(RecFpu, TheSettingIsBackAfterADivision)
{
    // Row 26 of the main table belongs to LDL, the opcode in the top six bits of the word
    // 0x68050000. The whole row is copied first, because the table is shared by the translations
    // that follow.
    EeOpcodeInfo& ldl = eeOpTable_Main[26];
    const EeOpcodeInfo saved = ldl;
    ldl.interpret = recordMxcsr; // the row's interpreter routine, called from the block
    // Both variants of the division are run, since each of them divides at a rounding other than
    // the chop of the block and has to switch back.
    for (const u32 options : {defaults, defaults | optNegDiv}) {
        Configure(options, chop);
        // Zeroed for each run, so that a block which never reached the recording routine fails the
        // comparison below instead of passing on the value of the run before.
        mxcsrSeen = 0;
        RunFpu(true, {cop1(DIV, 3, 1, 2), 0x68050000}, [] {
            eeFloatRegs.fpr[1] = one;
            eeFloatRegs.fpr[2] = three;
        });
        // The mask drops bits 0 to 5, the sticky exception flags: 1 / 3 is inexact and may raise
        // one. What remains is DAZ, the exception masks, the rounding mode and FTZ.
        EXPECT_EQ(mxcsrSeen & 0xffc0, chop);
    }
    // Without this, a later translation of LDL would still call the recording routine.
    ldl = saved;
}

// A row that expects C clear enters with C set, and a row that expects it set enters with it
// clear, so a compare that left FCR31 alone would fail either way.
TEST_P(RecFpu, Compares)
{
    // The 0x12345678 in the result column is not checked here: runOpCases compares a result only
    // for function codes below CF. The compares limit their operands even with no option set, so
    // +Inf equals the maximum and a NaN counts as the maximum of its sign. The compare fix changes
    // both answers: +Inf differs from the maximum, and a positive NaN is less than 0.
    runOpCases(
        *this,
        {
            {"C_LT -1 < -2 is false", CLT, minusOne, minusTwo, 0, defaults, chop, 0x12345678, base, withC},
            {"C_LT -2 < -1", CLT, minusTwo, minusOne, 0, defaults, chop, 0x12345678, withC},
            {"C_EQ +0 = -0", CEQ, 0, negZero, 0, defaults, chop, 0x12345678, withC},
            {"C_LT +0 < -0 is false", CLT, 0, negZero, 0, defaults, chop, 0x12345678, base, withC},
            {"C_LE +0 <= -0", CLE, 0, negZero, 0, defaults, chop, 0x12345678, withC},
            {"C_LT +Inf < max: both clamp to max", CLT, inf, fltMax, 0, defaults, chop, 0x12345678, base,
             withC},
            {"C_EQ +Inf = max", CEQ, inf, fltMax, 0, defaults, chop, 0x12345678, withC},
            {"C_EQ +Inf = max without any option", CEQ, inf, fltMax, 0, 0, chop, 0x12345678, withC},
            {"C_EQ +Inf = max with both options", CEQ, inf, fltMax, 0, optOverflow | optExtra, chop,
             0x12345678, withC},
            {"C_LT NaN < 0 is false: NaN is max", CLT, qnan, 0, 0, 0, chop, 0x12345678, base, withC},
            {"C_LT -NaN < 0: -max", CLT, minusQnan, 0, 0, 0, chop, 0x12345678, withC},
            {"fix: C_EQ +Inf = max is false", CEQ, inf, fltMax, 0, defaults | optCompareHack, chop,
             0x12345678, base, withC},
            {"fix: C_LT NaN < 0: a NaN is -max", CLT, qnan, 0, 0, defaults | optCompareHack, chop, 0x12345678,
             withC},
            {"C_LE 2 <= 2", CLE, two, two, 0, defaults, chop, 0x12345678, withC},
            {"C_F clears C", CF, one, one, 0, defaults, chop, 0x12345678, base, withC},
        });
}

TEST_P(RecFpu, ACompareLeavesTheClampedValueInTheCachedRegister)
{
    for (const u32 value : {qnan, minusQnan}) {
        Configure(0, chop);
        // MOV copies raw bits and clamps nothing, so f5 shows what the compare left in the
        // register that caches f1. The options are all off, which leaves the compare as the only
        // source of a clamped value.
        const FpuState s = RunFpu(true, {cop1(CLT, 0, 1, 2), mov(5, 1)}, [&] {
            eeFloatRegs.fpr[1] = value;
            eeFloatRegs.fpr[2] = 0;
        });
        EXPECT_EQ(s.fpr[5], value == qnan ? fltMax : minusFltMax) << std::hex << value;
    }
}

// A multiply-add is a product followed by an aligned sum with ACC, and each step has its own
// clamps. The first group runs in all four rounding modes because its answers must not depend on
// the mode; the second runs truncating.
TEST_P(RecFpu, MultiplyAccumulate)
{
    const u32 extra = optOverflow | optExtra;
    // A product of -2^-25 added to 1.0 would give 0x3f7fffff when rounding down or chopping, but
    // the alignment has already made it -0, so 1.0 comes out in every mode. 2^127 * 2^127 becomes
    // +Inf or the largest single depending on the mode, and the clamp brings both to the largest
    // single.
    for (const u32 mode : {nearest, down, up, chop}) {
        SCOPED_TRACE(mode);
        runOpCases(*this, {
                              {"options off: a product 25 steps smaller is -0", MADD, 0xb3000000, one, one, 0,
                               mode, one, base},
                              {"MADDA alike", MADDA, 0xb3000000, one, one, 0, mode, one, base},
                              {"MSUB: ACC - product", MSUB, 0x33000000, one, one, 0, mode, one, base},
                              {"overflow option: 2^127 * 2^127 + 0", MADD, 0x7f000000, 0x7f000000, 0,
                               defaults, mode, fltMax, base},
                              {"MSUBA: 0 - 2^127 * 2^127", MSUBA, 0x7f000000, 0x7f000000, 0, defaults, mode,
                               minusFltMax, base},
                          });
    }
    // The extra option also covers ACC: its +Inf becomes the maximum before 1.0 is added, and the
    // truncated sum stays there. The last row overflows in the product and still leaves FCR31 at
    // its starting value, as the default path sets no overflow flag.
    runOpCases(
        *this,
        {
            {"extra: MADD of -Inf * 2", MADD, minusInf, two, 0, extra, chop, minusFltMax, base},
            {"extra: ACC's +Inf clamped before the sum", MADD, one, one, inf, extra, chop, fltMax, base},
            {"extra: MSUB 1 - 0.5 * 2", MSUB, half, two, one, extra, chop, 0, base},
            {"MADD 1 + 1.5 * 2", MADD, 0x3fc00000, two, one, defaults, chop, four, base},
            {"MSUBA 4 - 1.5 * 2", MSUBA, 0x3fc00000, two, four, defaults, chop, one, base},
            {"MADDA 1 + 1.5 * 2", MADDA, 0x3fc00000, two, one, defaults, chop, four, base},
            {"no flag: the product overflows silently", MADD, fltMax, two, 0, defaults, chop, fltMax, base},
        });
}

TEST_P(RecFpu, TheExtraModeClampsTheCachedFactor)
{
    // fd takes ft's register, so fs is the second factor and keeps its clamped value.
    Configure(optOverflow | optExtra, chop);
    // The second instruction reads f1 from the register the MADD used. As MOV does not clamp, f5
    // tells the value of that cached copy.
    const FpuState s = RunFpu(true, {cop1(MADD, 3, 1, 2), mov(5, 1)}, [] {
        eeFloatRegs.fpr[1] = minusInf;
        eeFloatRegs.fpr[2] = two;
        eeFloatRegs.acc = 0;
    });
    // -Inf is clamped to -max, doubling it truncates to -max again, and adding the 0 in ACC
    // changes nothing.
    EXPECT_EQ(s.fpr[3], minusFltMax);
    EXPECT_EQ(s.fpr[5], minusFltMax);
    // From here on the cached copy and the memory slot of f1 differ: the clamp is a side effect on
    // a register that was only read, so the guest's f1 must still be -Inf when the block ends.
    EXPECT_EQ(s.fpr[1], minusInf) << "the slot is not written back";
}

TEST_P(RecFpu, ResultsStayCachedForTheNextInstruction)
{
    // Each result is read by the next instruction from its register, within one block.
    Configure(defaults, chop);
    // The chain, with f1 = 1 and f2 = 2: 1 + 2 = 3, 3 * 3 = 9, ACC = 9 + 1 = 10, 10 + 9 * 2 = 28,
    // 28 - 1 = 27, then 1 < 27 sets C, and NEG and ABS give -27 and 27. A stale register anywhere
    // falsifies the steps that follow it.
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
    // MADD reads ACC but writes only f6, so ACC still holds the sum of the ADDA.
    EXPECT_EQ(s.acc, 0x41200000u);    // 10
    EXPECT_EQ(s.fpr[6], 0x41e00000u); // 10 + 18 = 28
    EXPECT_EQ(s.fpr[7], 0x41d80000u); // 27
    EXPECT_EQ(s.fcr31, withC);
    EXPECT_EQ(s.fpr[8], 0xc1d80000u);
    EXPECT_EQ(s.fpr[9], 0x41d80000u);
}

TEST_P(RecFpu, MovesNegationAbsoluteValueAndConversion)
{
    // MOV is the one row here that lets a NaN through with the option on. NEG flips the sign
    // before it clamps: +Inf becomes -max, but a positive NaN becomes a negative one, which the
    // MINSS step turns into +max.
    runOpCases(*this, {
                          {"MOV copies raw bits", MOV, minusQnan, 0, 0, defaults, chop, minusQnan, base},
                          {"NEG of 1", NEG, one, 0, 0, defaults, chop, minusOne, base},
                          {"NEG of a NaN clamps", NEG, qnan, 0, 0, defaults, chop, fltMax, base},
                          {"NEG of +Inf", NEG, inf, 0, 0, defaults, chop, minusFltMax, base},
                          {"NEG without the option", NEG, qnan, 0, 0, 0, chop, minusQnan, base},
                          {"ABS of -NaN without the option", ABS, minusQnan, 0, 0, 0, chop, qnan, base},
                          {"ABS of -NaN with it", ABS, minusQnan, 0, 0, defaults, chop, fltMax, base},
                          {"ABS of -4", ABS, minusFour, 0, 0, defaults, chop, four, base},
                      });
    // 2^31 - 1 needs 31 significant bits and a single has 24, so the conversion shows the block's
    // rounding: chop gives 2^31 - 128, which is 0x4effffff, and nearest gives 2^31, which is
    // 0x4f000000.
    for (const auto& [mode, expected] : {std::pair<u32, u32>{chop, 0x4effffff}, {nearest, 0x4f000000}}) {
        for (const bool cached : {false, true}) {
            Configure(defaults, mode);
            std::vector<u32> words;
            if (cached) words.push_back(mov(1, 1));
            words.push_back(cvtS(3, 1));
            // f4 starts as the integer -3 and becomes -3.0, 0xc0400000. The value is small enough
            // to be exact in both modes, so one expected word serves for both.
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

// Words of the transfers: MFC1, MTC1, CFC1, CTC1 with rt and fs.
u32 transfer(u32 rs, int rt, int fs)
{
    // The word has opcode 17 in its top six bits, the kind of transfer in the rs field at bit 21,
    // the integer register at bit 16 and the FPU register at bit 11: MFC1 of r5 and f1 is
    // 0x44050800.
    return 0x44000000 | (rs << 21) | (u32(rt) << 16) | (u32(fs) << 11);
}
// Values of the rs field. 0 and 2 read from the FPU into rt, 4 and 6 write rt to the FPU.
const u32 MFC1 = 0, CFC1 = 2, MTC1 = 4, CTC1 = 6;

// rt's XMM copy made dirty before the instruction, its upper half all ones, as an MMI
// instruction would leave it.
EeRecompileFn* dirtyRoutine;
// Takes the place of a row's translation routine: it prepares the state of rt while the block is
// being translated and then hands over to the routine saved in dirtyRoutine.
void recompileWithDirtyRt()
{
    const int r = grabXMMregGPR(recRt(), regModeRead | regModeWrite);
    // A register compared with itself is equal in every lane, so this emits code that fills all
    // 128 bits with ones whatever the register held before.
    xSimdRegReg(xSimd::PCMPEQD, xHostRegXMM(r), xHostRegXMM(r));
    dirtyRoutine();
}

TEST_P(RecFpu, TransfersBetweenTheRegisterFiles)
{
    using namespace EeWord;
    // The last word of a case is the one whose table row is patched when dirtyRt is set. Unless
    // the words change it, f4 ends as 0x1004 and r5 as 0x1005, the numbered values that the lambda
    // below puts there.
    struct Case {
        const char* why;
        std::vector<u32> words;
        bool dirtyRt;
        u64 r5Low, r5High; // r5 afterwards
        u32 f4, fcr31;
    };
    const u64 upper = 0x1122334455667788ull;
    // Two values are derived. JAL at 0x00100000 links past its slot, so r31 is 0x00100008 when the
    // slot's MTC1 reads it. For the control register, r7 supplies all ones: FCR31 keeps them all,
    // while CFC1 returns 0x0183c079, whose bit 31 is clear, so the upper word of the sign-extended
    // r5 is zero.
    const Case cases[] = {
        {"MFC1 from memory sign-extends, keeps bits 64-127",
         {transfer(MFC1, 5, 1)},
         false,
         0xffffffff80000000ull,
         upper,
         0x1004,
         base},
        {"MFC1 of a cached fs",
         {mov(1, 1), transfer(MFC1, 5, 1)},
         false,
         0xffffffff80000000ull,
         upper,
         0x1004,
         base},
        {"MFC1 over a dirty rt keeps its upper half",
         {transfer(MFC1, 5, 1)},
         true,
         0xffffffff80000000ull,
         ~0ull,
         0x1004,
         base},
        {"MFC1 over a dirty rt, fs cached",
         {mov(1, 1), transfer(MFC1, 5, 1)},
         true,
         0xffffffff80000000ull,
         ~0ull,
         0x1004,
         base},
        {"MTC1 from memory", {transfer(MTC1, 6, 4)}, false, 0x1005, upper, 0x89abcdef, base},
        {"MTC1 into a cached fs",
         {mov(4, 4), transfer(MTC1, 6, 4), mov(7, 4)},
         false,
         0x1005,
         upper,
         0x89abcdef,
         base},
        {"MTC1 from a dirty XMM copy", {transfer(MTC1, 5, 4)}, true, ~0ull, ~0ull, 0xffffffff, base},
        {"MTC1 from a known constant (JAL's link in its slot)",
         {jal(0x00100100), transfer(MTC1, 31, 4)},
         false,
         0x1005,
         upper,
         0x00100008,
         base},
        {"CTC1 to control register 1 does nothing",
         {transfer(CTC1, 6, 1)},
         false,
         0x1005,
         upper,
         0x1004,
         base},
        {"CTC1 stores the whole word; CFC1 reads it masked",
         {transfer(CTC1, 7, 31), transfer(CFC1, 5, 31)},
         false,
         0x000000000183c079ull,
         upper,
         0x1004,
         0xffffffff},
        {"CFC1 of FCR0", {transfer(CFC1, 5, 0)}, false, 0x2e00, upper, 0x1004, base},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Configure(defaults, chop);
        // The decoded row is shared and normally constant. It is copied before the patch and put
        // back after the run, and the patch has to be in place before RunFpu, because the block is
        // translated during that call.
        EeOpcodeInfo* const row = const_cast<EeOpcodeInfo*>(eeDecodeWord(c.words.back()));
        const EeOpcodeInfo saved = *row;
        if (c.dirtyRt) {
            dirtyRoutine = row->recompile;
            row->recompile = recompileWithDirtyRt;
        }
        std::vector<u32> words = c.words;
        // Opcode 3 is JAL. It leaves the straight run of words after its slot, so the BREAK that
        // RunFpu appends is not reached and the target needs one of its own.
        if (words[0] >> 26 == 3) {
            // The link's target: a BREAK after the slot.
            Place(0x00100100, {opBreak});
        }
        const FpuState s = RunFpu(true, words, [] {
            for (int r = 0; r < 32; ++r)
                eeFloatRegs.fpr[r] = 0x1000 + r;
            // Bit 31 is set so that MFC1 has a sign to extend. Zero extension would leave the
            // upper word of r5 clear and fail the comparison.
            eeFloatRegs.fpr[1] = 0x80000000;
            eeFloatRegs.fprc[0] = 0x2e00;
            for (int r = 5; r < 8; ++r) {
                cpuRegs.gpr[r]._u64[0] = 0x1000 + r;
                cpuRegs.gpr[r]._u64[1] = 0x1122334455667788ull;
            }
            // The low word differs from the r5 pattern and is the one MTC1 has to move: f4 becomes
            // 0x89abcdef and the ones above it are ignored.
            cpuRegs.gpr[6]._u64[0] = 0xffffffff89abcdefull;
            cpuRegs.gpr[7]._u64[0] = ~0ull;
        });
        *row = saved;
        EXPECT_EQ(cpuRegs.gpr[5]._u64[0], c.r5Low) << std::hex << cpuRegs.gpr[5]._u64[0];
        EXPECT_EQ(cpuRegs.gpr[5]._u64[1], c.r5High) << std::hex << cpuRegs.gpr[5]._u64[1];
        EXPECT_EQ(s.fpr[4], c.f4) << std::hex << s.fpr[4];
        EXPECT_EQ(s.fcr31 & 0xffffffff, c.fcr31) << std::hex << s.fcr31;
        // Only the case that moves into a cached fs has three words. Its last one copies f4 to f7
        // and so reads the cached register, which the check of f4 in memory cannot do.
        if (c.words.size() == 3) EXPECT_EQ(s.fpr[7], c.f4) << "the cached copy holds the moved word";
    }
    // Transfers without effect must translate to nothing at all: a read into r0, a read of control
    // register 5 and a write to control register 1.
    for (const u32 word :
         {transfer(CFC1, 0, 31), transfer(CFC1, 5, 5), transfer(CTC1, 5, 1), transfer(MFC1, 0, 1)})
        EXPECT_TRUE(emitted(word).empty()) << std::hex << word;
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
    // Each kind is run with C such that both the taken and the untaken side occur for the plain
    // and the likely forms between them. In the last two rows C is set on entry, so the branch is
    // taken only if it sees the C that the C_F of the same block has just cleared.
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
        // The offset counts words from the slot, so 2 leads to the BREAK and passes over the
        // second ADDIU. r5 then tells whether the slot ran and r6 whether execution fell through;
        // a likely branch that is not taken leaves r5 alone and adds to r6.
        words.insert(words.end(), {bc1(c.kind, 2), addiu(5, 5, 1), addiu(6, 6, 1), opBreak});
        Place(codeAt, words);
        // The setup lambda captures nothing, so the value reaches it through a static, which is
        // assigned anew for each case.
        static u32 fcr;
        fcr = c.fcr;
        ExpectSameOnBoth(
            codeAt, [] { eeFloatRegs.fprc[31] = fcr; }, c.why);
        // The branches only read FCR31: it keeps its entry value unless the C_F in front cleared
        // C.
        EXPECT_EQ(eeFloatRegs.fprc[31], c.clearFirst ? base : c.fcr);
    }
}

// The routine of the instruction under test, run with xmm2-xmm7 held by live temporaries
// that carry markers; afterwards their contents are stored for the test.
alignas(16) u32 exhaustMarkers[8][4], exhaustAfter[8][4];
EeRecompileFn* exhaustRoutine;
// Takes the place of the row's translation routine. Marking the slots acts at once, on the
// allocator; the loads and stores are only emitted here and run later with the block, around the
// code of the instruction under test.
void recompileExhausted()
{
    for (int i = 2; i < 8; ++i) {
        // With xmm2 to xmm7 taken, the two registers left are needed for fs and ft, and a scratch
        // has to come from one in use.
        xmmSlots[i] = XmmSlot{1, 0, xmmTypeTemp, 0, 1, 0, 0};
        // MOVAPS faults on an address that is not a multiple of 16, hence the alignas on the
        // marker arrays.
        xMovPackedLoad(xSimd::MOVAPS, xHostRegXMM(i), xMemOperand(exhaustMarkers[i]));
    }
    exhaustRoutine();
    for (int i = 2; i < 8; ++i) {
        xMovPackedStore(xSimd::MOVAPS, xMemOperand(exhaustAfter[i]), xHostRegXMM(i));
        // Released once its contents are stored, so that the rest of the block can allocate
        // registers again.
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
        u32 options, fs, ft, mxcsr;
        u32 fd, fcrOut;
        const wchar_t* line;
    };
    // The line of each case is the console message of the emitter's fallback. Finding it proves
    // that the scratch really was borrowed, since a right result alone would not. The SUB row is
    // exact after alignment: 1 + 2^-22 - 4 is -(3 - 2^-22), 0xc03fffff, while the unaligned
    // operand would give a tie that rounds to 0xc03ffffe.
    const Case cases[] = {
        {"ADD with an exponent step of 2 needs its mask register", cop1(ADD, 3, 1, 2), defaults, four,
         0x3f800003, nearest, 0x40a00000, base, L"FPU: ADD/SUB Allocation Error!"},
        {"SUB in the other order", cop1(SUB, 3, 1, 2), defaults, 0x3f800003, four, nearest, 0xc03fffff, base,
         L"FPU: ADD/SUB Allocation Error!"},
        {"DIV by zero tests its divisor in a scratch", cop1(DIV, 3, 1, 2), defaults, one, 0, chop, fltMax,
         divide, L"FPU: DIV Allocation Error!"},
        {"RSQRT by zero", cop1(RSQRT, 3, 1, 2), defaults, minusTwo, 0, chop, minusFltMax, divide,
         L"FPU: RSQRT Allocation Error!"},
        // The full-precision path: two operand copies and the alignment's mask all borrowed.
        {"full ADD", cop1(ADD, 3, 1, 2), optFull | optOverflow, four, 0x3f800003, nearest, 0x40a00000, base,
         L"FPU: ADD/SUB Allocation Error!"},
        {"full DIV by zero", cop1(DIV, 3, 1, 2), optFull | optOverflow, one, 0, chop, 0x7fffffff, divide,
         L"FPU: DIV Allocation Error!"},
        {"full RSQRT", cop1(RSQRT, 3, 1, 2), optFull | optOverflow, one, four, chop, half, base,
         L"FPU: RSQRT Allocation Error!"},
    };
    // Every register and lane gets its own value, for example 0x33333335 in lane 2 of xmm3, so a
    // register restored from the wrong place or with its lanes shifted is noticed.
    for (int i = 0; i < 8; ++i)
        for (int lane = 0; lane < 4; ++lane)
            exhaustMarkers[i][lane] = 0x11111111u * i + lane;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Configure(c.options, c.mxcsr);
        EeOpcodeInfo* const row = const_cast<EeOpcodeInfo*>(eeDecodeWord(c.word));
        const EeOpcodeInfo saved = *row;
        exhaustRoutine = row->recompile;
        row->recompile = recompileExhausted;
        // Cleared to zero, which none of the markers of xmm2 to xmm7 contains, so a block that
        // stored nothing cannot pass on the contents of the case before.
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

// The interpreter's own table, on the recompiler at the setting Nearest: the rows where the two
// paths are defined alike give the interpreter's answers; the others carry their reason.
TEST_P(RecFpu, TheInterpretersTableWhereTheEnginesAgree)
{
    int agreeing = 0;
    for (const fpucases::FpuCase& c : fpucases::fpuCases) {
        // Rows on which the two paths are known to differ are left out; what remains is checked
        // against the interpreter's answers without running the interpreter here.
        if (c.recompilerDiffers) continue;
        ++agreeing;
        SCOPED_TRACE(c.why);
        Configure(defaults, nearest);
        const FpuState s = RunFpu(true, {c.word}, [&] {
            // Filled first and then overwritten for f1 and f2, so that f3 holds a known value when
            // the instruction does not write it.
            for (u32& r : eeFloatRegs.fpr)
                r = fpucases::marker;
            eeFloatRegs.fpr[1] = c.fs;
            eeFloatRegs.fpr[2] = c.ft;
            eeFloatRegs.acc = c.acc;
            eeFloatRegs.fprc[31] = c.fcr;
        });
        EXPECT_EQ(s.fpr[3], c.fd) << std::hex << "fd 0x" << s.fpr[3];
        EXPECT_EQ(s.acc, c.accOut) << std::hex << "acc 0x" << s.acc;
        EXPECT_EQ(s.fcr31, c.fcrOut) << std::hex << "fcr31 0x" << s.fcr31;
        EXPECT_EQ(s.fpr[1], c.fs) << "fs is only read";
        EXPECT_EQ(s.fpr[2], c.ft) << "ft is only read";
    }
    // A lower bound on the rows that were really run: if the table shrank or too many rows were
    // flagged as differing, the loop above would otherwise pass while testing little.
    EXPECT_GT(agreeing, 40);
}

TEST_P(RecFpu, SeededBlocksAgreeWithTheInterpreter)
{
    for (int round = 0; round < 40; ++round) {
        // The seed depends on the round alone, so a failing round can be repeated by itself. The
        // generator's sequence is fixed by the C++ standard, but the mapping of
        // uniform_int_distribution is not, so the operands may differ between standard libraries.
        std::mt19937 rng(0x5f0c1000u + round);
        SCOPED_TRACE(round);
        Configure(defaults, nearest);
        std::vector<u32> words;
        std::vector<RandomOp> ops;
        // Nine triples take f0 to f26 and leave f27 to f29 for the accumulator instruction. No
        // instruction reads a register of another triple, so the operand ranges chosen by randomOp
        // hold whatever the earlier results are.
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
        // 11 fraction bits and the implicit one make 12, so a product has at most 24 significant
        // bits and fits a single without rounding.
        const u32 x = normal(rng, 120, 134, 11);
        u32 y = normal(rng, 120, 134, 11);
        // One exponent step apart, the alignment clears no bits, so the sum is the same on both
        // engines.
        if (accFn == ADDA || accFn == SUBA) y = withExponent(y, exponentOf(x) + (rng() % 3) - 1);
        // The exponent of the product when the significands multiply to less than 2; otherwise it
        // is one higher. ACC gets this exponent or the next, so the two are never more than one
        // step apart: with fields 130 and 125 the product has 128 or 129, and so has ACC.
        const u32 productExponent = exponentOf(x) + exponentOf(y) - 127;
        u32 acc = withExponent(normal(rng, 1, 1), productExponent + (rng() % 2));
        // The exclusive or of the three signs is clear when ACC and the product agree. The adding
        // forms need that, the subtracting ones the opposite, and flipping ACC brings about
        // either, so that the magnitudes add up.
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
        ExpectSameFpu(words, init);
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
            // The MOV caches f2 only, so the first instruction mixes a cached operand with one
            // from memory and the second runs them in the other order. f3 and f4 keep both
            // results, but ACC and C are compared once at the end of the block, where the second
            // order has overwritten the first.
            const std::vector<u32> words = {mov(2, 2), cop1(fn, 3, 1, 2), cop1(fn, 4, 2, 1)};
            ExpectSameFpu(words, init);
        }
    }
}

// The parameter reaches SetUp through GetParam: true hides SSSE3 and SSE4.1 from the emitters,
// false hides nothing. The function below only supplies the suffix of the test names.
INSTANTIATE_TEST_SUITE_P(HostLevels, RecFpu, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Sse2Only" : "FullHost";
                         });

} // namespace
