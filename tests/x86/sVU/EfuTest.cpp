// The EFU: the SSE forms exactly in their operation order, the x87 forms against libm within one
// ulp, on both host kinds, with the x87 stack empty and the caller's control word back after each
// run.
#include <cmath>
#include <xmmintrin.h>

#include <cstring>

#include "EmitterTestSupport.h"
#include "SuperVuTestSupport.h"

namespace
{
using namespace SvuTest;

// Copies the bytes instead of converting, so floats compare by pattern: 1.0f gives 0x3f800000, and
// 0.0f and -0.0f differ.
u32 bits(float f)
{
    u32 b;
    std::memcpy(&b, &f, 4);
    return b;
}

// The 28 bytes that fnstenv stores in its 32-bit layout: the control, status and tag words each
// take the low half of a 32-bit slot, so the padding fields must stay.
struct X87Env {
    u16 control, pad0, status, pad1, tags, pad2;
    u32 rest[4];
};

class SvuEfu : public SvuFixture
{
protected:
    // P after the op on VF5 = v, with the x87 state checked.
    u32 Run(u32 word, VuVector v)
    {
        wipe(1);
        svu(1).Reset();
        VU1.VF[5] = v;
        // WAITP holds the program until the op's result has reached P. The last pair is the delay
        // slot of the E bit and still runs.
        program(1, 0, {pair(word, unop()), pair(lower("WAITP"), unop(), eBit), pair(lnop(), unop())});
        const u16 control = 0x037f;
        asm volatile("fldcw %0" : : "m"(control));
        run(1, svu(1));
        X87Env env;
        asm volatile("fnstenv %0" : "=m"(env));
        // fnstenv masks all x87 exceptions once it has stored the environment, so the stored
        // control word is loaded again.
        asm volatile("fldcw %0" : : "m"(env.control));
        // The tag word has two bits per register and 11 means empty, so a single value left on the
        // stack would clear at least one bit.
        EXPECT_EQ(0xffff, env.tags) << "the x87 stack is empty";
        EXPECT_EQ(control, env.control) << "the caller's control word is back";
        return VU1.VI[REG_P].UL;
    }
    // As a fixture member it lives through the whole test body, so it covers the expected values
    // computed there as well as the runs.
    ScopedNearestMxcsr nearest;
};

TEST_F(SvuEfu, TheSseFormsComputeInTheirOperationOrder)
{
    const float x = 1.5f, y = -2.25f, z = 3.125f, w = 0.75f;
    const VuVector v{{bits(x), bits(y), bits(z), bits(w)}};
    // The partial sum passes through memory as a float, which keeps extra precision out between
    // the additions: 2.25 + 5.0625 = 7.3125, then + 9.765625 = 17.078125.
    volatile float sum = x * x + y * y;
    sum = sum + z * z;
    const float s = sum;
    struct Row {
        const char* name;
        u32 dest;
        float want;
    };
    // A dest of 0 is for the ops that combine fixed components; the others select the one they
    // read. ESQRT and ERSQRT get the negative y, so the root is that of its absolute value: 2.25
    // gives 1.5.
    const Row rows[] = {
        {"ESADD", 0, s},
        {"ERSADD", 0, 1.0f / s},
        {"ELENG", 0, std::sqrt(s)},
        {"ERLENG", 0, 1.0f / std::sqrt(s)},
        {"ESUM", 0, (z + x) + (w + y)},
        {"ERCPR", select(fz), 1.0f / z},
        {"ESQRT", select(fy), std::sqrt(std::fabs(y))},
        {"ERSQRT", select(fy), 1.0f / std::sqrt(std::fabs(y))},
    };
    auto body = [&](bool sse41) {
        for (const Row& r : rows)
            EXPECT_EQ(bits(r.want), Run(lower(r.name, {r.dest, 0, 5}), v))
                << r.name << (sse41 ? " SSE4.1" : "");
    };
    {
        // The inner block must end this override before the feature bits are tested below, or the
        // SSE4.1 pass would be skipped on every host.
        ScopedHostWithout without(x86Feature_SSE41);
        body(false);
    }
    if (!(x86Host.FeatureBits & x86Feature_SSE41)) GTEST_SKIP() << "the host has no SSE4.1";
    body(true);
    // By the order above this is (3 + 1) + (4 + 2) = 10.
    EXPECT_EQ(bits(10.0f), Run(lower("ESUM", {0, 0, 5}), VuVector{{bits(1), bits(2), bits(3), bits(4)}}));
}

// Whether got lies within one ulp of want.
bool withinUlp(u32 got, float want)
{
    // Neighbouring floats of one sign have consecutive patterns, so 0x3f800000 and 0x3f800001
    // pass. Zeros of opposite sign lie far apart and fail. The 64-bit type keeps the difference
    // from overflowing.
    const s64 a = s32(got), b = s32(bits(want));
    return std::llabs(a - b) <= 1;
}

TEST_F(SvuEfu, TheX87FormsAgreeWithLibmWithinOneUlp)
{
    const float values[] = {0.0f, 0.5f, 1.0f, -1.0f, 2.5f, -7.25f, 30.0f, -99.5f, 100.0f};
    for (float f : values) {
        // The signs of x, y and z follow f so that the two-operand arctangents meet all four
        // quadrants: f = 1 gives (1, 1/3) and (1, -1/2), f = -1 gives (-1, -1/3) and (-1, 1/2).
        const VuVector v{{bits(f), bits(f / 3), bits(-f / 2), bits(f)}};
        const float x = f, y = f / 3, z = -f / 2;
        EXPECT_TRUE(withinUlp(Run(lower("ESIN", {select(fx), 0, 5}), v), float(std::sin(double(x)))))
            << "ESIN " << f;
        EXPECT_TRUE(withinUlp(Run(lower("EATAN", {select(fw), 0, 5}), v), float(std::atan(double(f)))))
            << "EATAN " << f;
        EXPECT_TRUE(withinUlp(Run(lower("EATANxy", {0, 0, 5}), v), float(std::atan2(double(y), double(x)))))
            << "EATANxy " << f;
        EXPECT_TRUE(withinUlp(Run(lower("EATANxz", {0, 0, 5}), v), float(std::atan2(double(z), double(x)))))
            << "EATANxz " << f;
        // EEXP reads y = f / 3 and yields e to the -y. The bound leaves out -99.5 and 100, so y
        // runs from about -2.42 to 10.
        if (std::fabs(f) <= 80)
            EXPECT_TRUE(withinUlp(Run(lower("EEXP", {select(fy), 0, 5}), v), float(std::exp(-double(y)))))
                << "EEXP " << f;
    }
    // This and the next check compare bit for bit, without the margin used in the loop.
    EXPECT_EQ(0x3f800000u, Run(lower("EEXP", {select(fx), 0, 5}), VuVector{{0, 0, 0, 0}}))
        << "e to the 0 exactly";
    EXPECT_EQ(bits(float(M_PI / 4)),
              Run(lower("EATAN", {select(fx), 0, 5}), VuVector{{bits(1.0f), 0, 0, 0}}));
}
} // namespace
