// DIV, SQRT and RSQRT: the quotients and roots, the zero and negative cases with their status
// bits, and the clamp settings on a host without SSE4.1.
#include <xmmintrin.h>

#include <cstring>

#include "EmitterTestSupport.h"
#include "SuperVuTestSupport.h"

namespace
{
using namespace SvuTest;

// Each run starts from wiped state and returns raw register words, so the results of two engines
// can be compared directly.
class SvuFdiv : public SvuFixture
{
protected:
    // Runs the FDIV word as one pair before an end on unit 1 from VF1 and VF2; Q and status.
    std::pair<u32, u32> Run(VuCpuProvider& engine, u32 word, VuVector vf1, VuVector vf2)
    {
        wipe(1);
        VU1.VF[1] = vf1;
        VU1.VF[2] = vf2;
        // WAITQ lets the division finish before Q and the status register are read; the pair after
        // the E bit is its delay slot.
        program(1, 0, {pair(word, unop()), pair(lower("WAITQ"), unop(), eBit), pair(lnop(), unop())});
        run(1, engine);
        return {VU1.VI[REG_Q].UL, VU1.VI[REG_STATUS].UL};
    }
    ScopedNearestMxcsr nearest;
};

// Single-precision bit patterns, since the registers are filled with raw words. minusFour is four
// with the sign bit set.
const u32 one = 0x3f800000, two = 0x40000000, three = 0x40400000, four = 0x40800000, minusFour = 0xc0800000,
          six = 0x40c00000, nine = 0x41100000, eight = 0x41000000;

TEST_F(SvuFdiv, QuotientsAndRootsAgreeWithTheInterpreter)
{
    struct Row {
        const char* what;
        u32 word;
        VuVector vf1, vf2;
    };
    // The first argument of select picks the component of VF1, the second that of VF2. The other
    // components are zero, so reading a wrong one changes the result. RSQRT divides VF1.w by the
    // root of VF2.x: 8 / 2 = 4.
    const Row rows[] = {
        {"DIV 6 / 3", lower("DIV", {select(fx, fy), 2, 1}), {{six, 0, 0, 0}}, {{0, three, 0, 0}}},
        {"DIV 1 / 3 (y by w)", lower("DIV", {select(fy, fw), 2, 1}), {{0, one, 0, 0}}, {{0, 0, 0, three}}},
        {"SQRT 9", lower("SQRT", {select(0, fz), 2}), {{0, 0, 0, 0}}, {{0, 0, nine, 0}}},
        {"RSQRT 8 / sqrt 4", lower("RSQRT", {select(fw, fx), 2, 1}), {{0, 0, 0, eight}}, {{four, 0, 0, 0}}},
    };
    for (const Row& r : rows) {
        const auto want = Run(interpreter(1), r.word, r.vf1, r.vf2);
        const auto got = Run(svu(1), r.word, r.vf1, r.vf2);
        EXPECT_EQ(want.first, got.first) << r.what;
        // The mask 0xc30 is 0x410 | 0x820, the two patterns that the special cases in the next
        // test expect. Ordinary operands must raise none of these bits.
        EXPECT_EQ(0u, got.second & 0xc30) << r.what;
    }
}

TEST_F(SvuFdiv, ZeroDivisorsAndNegativeRootsGiveTheirResultsAndStatusBits)
{
    struct Row {
        const char* what;
        u32 word;
        VuVector vf1, vf2;
        u32 q, status; // by hand
    };
    const u32 div = lower("DIV", {select(fx, fx), 2, 1}), rsqrt = lower("RSQRT", {select(fx, fx), 2, 1});
    // A zero divisor gives the largest finite float, and for DIV its sign is the exclusive or of
    // the operand signs, so -0 / 0 and 0 / -0 are both negative. The status is 0x820 for a nonzero
    // dividend over zero, and 0x410 for zero over zero or a negative root. A negative root operand
    // is taken by its absolute value: 1 / sqrt -4 gives 0x3f000000, which is 0.5.
    const Row rows[] = {
        {"0 / 0", div, {{0, 0, 0, 0}}, {{0, 0, 0, 0}}, 0x7f7fffff, 0x410},
        {"-0 / 0", div, {{0x80000000, 0, 0, 0}}, {{0, 0, 0, 0}}, 0xff7fffff, 0x410},
        {"0 / -0", div, {{0, 0, 0, 0}}, {{0x80000000, 0, 0, 0}}, 0xff7fffff, 0x410},
        {"1 / 0", div, {{one, 0, 0, 0}}, {{0, 0, 0, 0}}, 0x7f7fffff, 0x820},
        {"-1 / 0", div, {{0xbf800000, 0, 0, 0}}, {{0, 0, 0, 0}}, 0xff7fffff, 0x820},
        {"SQRT -4", lower("SQRT", {select(0, fx), 2}), {{0, 0, 0, 0}}, {{minusFour, 0, 0, 0}}, two, 0x410},
        {"1 / sqrt 0", rsqrt, {{one, 0, 0, 0}}, {{0, 0, 0, 0}}, 0x7f7fffff, 0x820},
        {"0 / sqrt 0", rsqrt, {{0, 0, 0, 0}}, {{0, 0, 0, 0}}, 0x7f7fffff, 0x410},
        {"1 / sqrt -4", rsqrt, {{one, 0, 0, 0}}, {{minusFour, 0, 0, 0}}, 0x3f000000, 0x410},
    };
    for (const Row& r : rows) {
        // Only the recompiler runs here, checked against the values in the table and not against
        // the interpreter.
        const auto got = Run(svu(1), r.word, r.vf1, r.vf2);
        EXPECT_EQ(r.q, got.first) << r.what;
        // Other status bits may be set as well, so they are masked out before the comparison.
        EXPECT_EQ(r.status, got.second & 0xc30) << r.what;
    }
}

TEST_F(SvuFdiv, EveryClampSettingWithoutSse41CompilesAndClampsTheQuotient)
{
    ScopedHostWithout without(x86Feature_SSE41);
    coreConfig.Cpu.Recompiler.vuOverflow = true;
    coreConfig.Cpu.Recompiler.vuExtraOverflow = true;
    coreConfig.Cpu.Recompiler.vuSignOverflow = true;
    // The reset comes after the host feature and the clamp settings have changed, so that the code
    // for both runs is generated with them in force.
    svu(1).Reset();
    // FLT_MAX / 0.5 overflows: clamped to FLT_MAX.
    const auto got =
        Run(svu(1), lower("DIV", {select(fx, fx), 2, 1}), {{0x7f7fffff, 0, 0, 0}}, {{0x3f000000, 0, 0, 0}});
    EXPECT_EQ(0x7f7fffffu, got.first);
    const auto root =
        Run(svu(1), lower("RSQRT", {select(fx, fx), 2, 1}), {{0x7f800000, 0, 0, 0}}, {{four, 0, 0, 0}});
    // Halving lowers the exponent by one: 0x7f7fffff - 0x00800000 = 0x7effffff. Clamping only the
    // quotient would give 0x7f7fffff instead, because infinity / 2 is still infinity, so this
    // value shows that the dividend was clamped before the division.
    EXPECT_EQ(0x7effffffu, root.first) << "an infinite dividend is clamped to FLT_MAX first, then halved";
}
} // namespace
