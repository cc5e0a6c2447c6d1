// The IPU's arithmetic below the macroblock: the inverse quantisation rules with worked values,
// the integer IDCT against answers worked by hand from its formulas, and the IEEE 1180-1990
// accuracy test against a double-precision IDCT.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "core/ipu/IpuCoefficients.h"
#include "core/ipu/IpuIdct.h"

namespace
{

// One row of the worked table. A table code carries its sign in negative beside a positive level;
// an escape carries its sign in level itself and leaves negative false.
struct QuantCase {
    s32 level;
    bool negative, intra, escape, mpeg1;
    u32 weight, scale;
    s16 expected;
    const char* why;
};

// The block in IDCT order from natural-order coefficients F[v][u].
void toIdctOrder(const double (&f)[8][8], s16* block)
{
    // Both coordinates go through ipuIdctIndex, since rows and columns are permuted alike. The
    // cast drops any fraction, so the caller has to round and clamp to 16-bit range first.
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u)
            block[8 * ipuIdctIndex(v) + ipuIdctIndex(u)] = static_cast<s16>(f[v][u]);
}

// The orthonormal DCT scale, which makes the two transforms below inverses of each other. A flat
// block of 1 has a DC coefficient of 64 * 0.125 = 8, which agrees with the hand-worked DC 8 block
// giving samples of 1.
double c(int k)
{
    return k == 0 ? std::sqrt(0.125) : 0.5;
}

// The separable DCT pair of the accuracy test, in double precision.
void forwardDct(const int (&in)[8][8], double (&out)[8][8])
{
    // Rows first, then columns over the row results: two passes of 8 products per value instead of
    // 64 products per coefficient.
    double tmp[8][8];
    for (int y = 0; y < 8; ++y)
        for (int u = 0; u < 8; ++u) {
            double s = 0;
            for (int x = 0; x < 8; ++x)
                s += in[y][x] * std::cos((2 * x + 1) * u * M_PI / 16);
            tmp[y][u] = c(u) * s;
        }
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
            double s = 0;
            for (int y = 0; y < 8; ++y)
                s += tmp[y][u] * std::cos((2 * y + 1) * v * M_PI / 16);
            out[v][u] = c(v) * s;
        }
}

// The scale sits inside the sums here, because it depends on the frequency being summed over; in
// the forward transform it depends on the output index and can stay outside. The result is left
// unrounded for the caller.
void inverseDct(const double (&in)[8][8], double (&out)[8][8])
{
    double tmp[8][8];
    for (int v = 0; v < 8; ++v)
        for (int x = 0; x < 8; ++x) {
            double s = 0;
            for (int u = 0; u < 8; ++u)
                s += c(u) * in[v][u] * std::cos((2 * x + 1) * u * M_PI / 16);
            tmp[v][x] = s;
        }
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            double s = 0;
            for (int v = 0; v < 8; ++v)
                s += c(v) * tmp[v][x] * std::cos((2 * y + 1) * v * M_PI / 16);
            out[y][x] = s;
        }
}

// The generator of IEEE 1180-1990.
struct Ieee1180Random {
    // Each new object starts from the same seed and so replays the same sequence.
    s32 randx = 1;
    int operator()(int low, int high) // low and high as magnitudes: the range is -low..high
    {
        // The multiplication is done unsigned so that it wraps; overflowing a signed product would
        // be undefined.
        randx = static_cast<s32>(static_cast<u32>(randx) * 1103515245u + 12345u);
        // Clearing the sign bit and bit 0 keeps i at or below 0x7ffffffe, so the quotient stays
        // below 1 and j never exceeds low + high. The first draw for -256..255: randx 1103527590
        // gives x = 0.51387 * 512 = 263.1, j = 263, result 7.
        const s32 i = randx & 0x7ffffffe;
        double x = double(i) / double(0x7fffffff);
        x *= (low + high + 1);
        const int j = static_cast<int>(x);
        return j - low;
    }
};

} // namespace

// Neighbouring rows differ in few inputs, so a failure points at one rule. For example -3 * 17 =
// -51 becomes -2 by the MPEG-2 shift, which rounds down, but -1 by the MPEG-1 division, which
// truncates towards zero. In the last row 81 * 255 * 112 >> 5 = 72292, far beyond the limit.
TEST(IpuInverseQuantise, EachRuleGivesItsWorkedValue)
{
    // clang-format off
    const QuantCase cases[] = {
        {1, false, true, false, false, 16, 2, 2, "intra table level 1, W 16, q 2"},
        {1, false, true, false, true, 16, 2, 1, "the same in MPEG-1: (2 - 1) | 1"},
        {1, true, true, false, true, 16, 2, -1, "MPEG-1 oddification before the sign"},
        {1, false, false, false, false, 16, 2, 3, "non-intra table level 1: (3 * 32) >> 5"},
        {1, false, false, false, true, 16, 2, 3, "the same in MPEG-1, no oddification"},
        {-1, false, false, true, false, 17, 1, -2, "non-intra MPEG-2 escape -1, W 17, q 1: (-3 * 17) >> 5"},
        {-3, false, true, true, false, 5, 1, -1, "intra MPEG-2 escape: -15 >> 4 rounds down"},
        {-3, false, true, true, true, 5, 1, -1, "intra MPEG-1 escape: m = -1, m | 1"},
        {6, false, true, true, true, 16, 1, 5, "intra MPEG-1 escape 6: (6 - 1) | 1"},
        {-1, false, false, true, true, 17, 1, -1, "non-intra MPEG-1 escape: -51 / 32 = -1 truncated, | 1"},
        {4, false, false, true, true, 16, 1, 3, "non-intra MPEG-1 escape 4: 144 / 32 = 4, (4 - 1) | 1"},
        {2000, false, true, true, false, 40, 1, 2047, "5000 saturates to 2047"},
        {-2000, false, true, true, false, 40, 1, -2048, "-5000 saturates to -2048"},
        {40, true, false, false, false, 255, 112, -2048, "a table level saturates too"},
    };
    // clang-format on
    for (const QuantCase& q : cases)
        EXPECT_EQ(q.expected,
                  ipuInverseQuantise(q.level, q.negative, q.weight, q.scale, q.intra, q.escape, q.mpeg1))
            << q.why;
}

TEST(IpuIdct, HandWorkedBlocks)
{
    s16 block[64] = {};
    block[0] = 8;
    ipuIdct(block);
    for (s16 v : block)
        EXPECT_EQ(1, v) << "DC 8: 64 after the row shortcut, then ((64 + 32) << 11) >> 17";

    // The transform works in place, so the block holds samples now and must be cleared. With 2047
    // the row pass gives 16376, and (16376 + 32) >> 6 = 256.
    std::memset(block, 0, sizeof(block));
    block[0] = 2047;
    ipuIdct(block);
    for (s16 v : block)
        EXPECT_EQ(256, v);
    // The IDCT does not limit its result to pixel range, as the 256 above shows; the limit to
    // 0-255 comes with the copy. A stride of 8 packs the rows without gaps.
    u8 clipped[64];
    ipuCopyClipped(block, clipped, 8);
    for (u8 v : clipped)
        EXPECT_EQ(255, v);
    for (s16 v : block)
        EXPECT_EQ(0, v) << "the copy clears the block";

    // Coefficient (v, u) = (0, 1) of 64: every row is the same cosine half-wave.
    std::memset(block, 0, sizeof(block));
    block[ipuIdctIndex(1)] = 64;
    ipuIdct(block);
    // The exact values are 64 * 0.35355 * 0.5 * cos((2x + 1) * pi / 16), that is 11.10, 9.41, 6.29
    // and 2.21, then the same negated in reverse order.
    const s16 row[8] = {11, 9, 6, 2, -2, -6, -9, -11};
    for (int r = 0; r < 8; ++r)
        for (int col = 0; col < 8; ++col)
            EXPECT_EQ(row[col], block[8 * r + col]) << r << "," << col;

    // The clip table and the clamp around it.
    EXPECT_EQ(0, ipuClipTable[0]);
    // The table is indexed by sample + 384: entry 384 is sample 0, entry 584 is sample 200, and
    // entries 0 and 1023 stand for -384 and 639.
    EXPECT_EQ(0, ipuClipTable[384]);
    EXPECT_EQ(200, ipuClipTable[584]);
    EXPECT_EQ(255, ipuClipTable[1023]);
    // Samples of +-30000 would index far outside the table, so the copy has to clamp before it
    // looks them up.
    s16 extremes[64] = {};
    extremes[0] = -30000;
    extremes[1] = 30000;
    extremes[2] = 100;
    ipuCopyClipped(extremes, clipped, 8);
    EXPECT_EQ(0, clipped[0]);
    EXPECT_EQ(255, clipped[1]);
    EXPECT_EQ(100, clipped[2]);
}

// Random pixel blocks go through the double-precision forward DCT and are rounded to whole
// coefficients. The reference and the integer IDCT both start from those same coefficients, so the
// differences measure the inverse transform alone.
TEST(IpuIdct, MeetsTheIeee1180AccuracyCriteria)
{
    struct Range {
        int low, high;
    };
    for (const Range range : {Range{256, 255}, Range{5, 5}, Range{300, 300}}) {
        for (int sign : {1, -1}) {
            SCOPED_TRACE(std::to_string(range.high) + (sign > 0 ? " +" : " -"));
            // Created anew for each range and sign, so the -1 pass transforms the exact negatives
            // of the blocks of the +1 pass.
            Ieee1180Random random;
            double sumError[64] = {}, sumSquare[64] = {};
            int peak = 0;
            const int blocks = 10000;
            for (int b = 0; b < blocks; ++b) {
                int input[8][8];
                for (auto& r : input)
                    for (int& v : r)
                        v = random(range.low, range.high) * sign;
                double coefficients[8][8];
                forwardDct(input, coefficients);
                // Rounds to nearest with halves going up, then clamps to the 12-bit coefficient
                // range. The clamp matters for the +-300 range: a flat block of 300 would have a
                // DC of 2400.
                for (auto& r : coefficients)
                    for (double& v : r)
                        v = std::clamp(std::floor(v + 0.5), -2048.0, 2047.0);
                double reference[8][8];
                inverseDct(coefficients, reference);
                s16 block[64];
                toIdctOrder(coefficients, block);
                ipuIdct(block);
                for (int i = 0; i < 64; ++i) {
                    // Reference and result are limited to the same -256..255, so overshoot beyond
                    // that range on either side does not count as an error.
                    const int ref = std::clamp(int(std::floor(reference[i / 8][i % 8] + 0.5)), -256, 255);
                    const int got = std::clamp(int(block[i]), -256, 255);
                    const int e = got - ref;
                    peak = std::max(peak, std::abs(e));
                    sumError[i] += e;
                    sumSquare[i] += e * e;
                }
            }
            double totalError = 0, totalSquare = 0, worstMse = 0, worstMean = 0;
            for (int i = 0; i < 64; ++i) {
                worstMse = std::max(worstMse, sumSquare[i] / blocks);
                // The absolute value is taken after summing, so errors of opposite sign cancel:
                // this measures bias at one position, where the mean square measures how large the
                // errors are.
                worstMean = std::max(worstMean, std::fabs(sumError[i] / blocks));
                totalError += sumError[i];
                totalSquare += sumSquare[i];
            }
            // With a peak of 1 every error is +-1, and the limits become counts: at most 600 wrong
            // samples in 10000 at one position, 12800 in all 640000, a net bias of 150 at one
            // position and of 960 overall.
            EXPECT_LE(peak, 1);
            EXPECT_LE(worstMse, 0.06);
            EXPECT_LE(totalSquare / (64.0 * blocks), 0.02);
            EXPECT_LE(worstMean, 0.015);
            EXPECT_LE(std::fabs(totalError) / (64.0 * blocks), 0.0015);
        }
    }
    s16 zero[64] = {};
    ipuIdct(zero);
    for (s16 v : zero)
        EXPECT_EQ(0, v) << "zero in, zero out";
}

// Compares ipuIdct with the row and column functions applied one at a time. The outputs must agree
// bit for bit, also for inputs far outside the coefficient range.
TEST(IpuIdct, TheVectorColumnPassesMatchTheColumnFormula)
{
    u32 seed = 7;
    auto next = [&seed] {
        // The low bits of a generator modulo a power of two repeat after short periods, so the
        // lowest eight are dropped before the remainders are taken.
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int b = 0; b < 20000; ++b) {
        s16 block[64], reference[64];
        // Rows of full 16-bit range now and then, of coefficient range mostly, sparse often.
        const u32 kind = next() % 3;
        for (s16& v : block) {
            const u32 r = next();
            // Kind 0 takes any 16-bit value and kind 1 takes -2048..2047. Kind 2 leaves four in
            // five at zero; the rest are multiples of 5 from -300 to 295, since r and 600 both
            // divide by 5: r = 1205 gives 5 - 300 = -295.
            v = kind == 0   ? s16(r)
                : kind == 1 ? s16(int(r % 4096) - 2048)
                            : (r % 5 ? 0 : s16(int(r % 600) - 300));
        }
        std::memcpy(reference, block, sizeof(block));
        // Both functions work in place, so all eight rows must be done before the first column. A
        // row is eight consecutive values; a column starts at c and steps by 8.
        for (int r = 0; r < 8; ++r)
            ipuIdctRow(reference + 8 * r);
        for (int c = 0; c < 8; ++c)
            ipuIdctColumn(reference + c);
        ipuIdct(block);
        // Stops at the first mismatch; the fixed seed makes the block number enough to find it
        // again.
        ASSERT_EQ(0, std::memcmp(reference, block, sizeof(block))) << "block " << b;
    }
}
