// The colour path on worked values: the luma range ends, full red chroma, the alpha thresholds
// and the 16-bit form, and one chroma sample serving its 2 x 2 square of pixels.
#include <cstring>

#include "IpuTestSupport.h"

#include "core/ipu/IpuColour.h"
#include "core/ipu/IpuState.h"

namespace
{

class IpuColour : public IpuMachine
{
};

// With equal samples throughout, the 256 pixels must come out alike, so a test can look at any of
// them.
IpuMacroblock8 uniform(u8 y, u8 cb, u8 cr)
{
    IpuMacroblock8 mb;
    std::memset(mb.y, y, sizeof(mb.y));
    std::memset(mb.cb, cb, sizeof(mb.cb));
    std::memset(mb.cr, cr, sizeof(mb.cr));
    return mb;
}

// Packs by shifts, with alpha in the top byte, so the expected constants do not depend on how the
// struct lies in memory.
u32 pixel(const IpuRgba& p)
{
    return u32(p.r) | (u32(p.g) << 8) | (u32(p.b) << 16) | (u32(p.a) << 24);
}

TEST_F(IpuColour, WorkedValuesConvertExactly)
{
    struct Case {
        u8 y, cb, cr;
        u32 rgba; // R in the low byte
        const char* why;
    };
    // clang-format off
    const Case cases[] = {
        {16,  128, 128, 0x80000000, "black: Y 16"},
        {235, 128, 128, 0x80ffffff, "white: (596 x 219 >> 8 = 509, 510 >> 1 = 255)"},
        {0,   128, 128, 0x80000000, "below 16 counts as 16"},
        {16,  128, 255, 0x800000ca, "Cr 255: R (((816 x 127) >> 8) + 1) >> 1 = 202; G, B below 0"},
        {0,   0,   0,   0x80009a00, "Y 0, Cb = Cr = 0: G (208 + 100 + 1) >> 1 = 154"},
        {235, 0,   0,   0x8000ff33, "Y 235, Cb = Cr = 0: R 51, G clamps to 255, B (-6 >> 1) clamps to 0"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        IpuRgba out[256];
        ipuYuvToRgb32(uniform(c.y, c.cb, c.cr), out);
        // The first and last pixels are both checked, so a conversion that stops short of the end
        // of the block is caught.
        EXPECT_EQ(c.rgba, pixel(out[0]));
        EXPECT_EQ(c.rgba, pixel(out[255]));
    }
}

TEST_F(IpuColour, ThresholdsClearOrHalveDarkPixelsAndTheSixteenBitFormShowsIt)
{
    // The 16-bit form keeps the top five bits of each colour, R lowest, and sets bit 15 for alpha
    // 0x40. For 0x30 in each: 0x30 >> 3 = 6, and 6 + (6 << 5) + (6 << 10) = 0x18c6, or 0x98c6 with
    // bit 15.
    struct Case {
        u8 th0, th1;
        IpuRgba in;
        u32 rgba;
        u16 rgb16;
        const char* why;
    };
    // clang-format off
    const Case cases[] = {
        {0x20, 0x40, {0x10, 0x10, 0x10, 0x80}, 0x00000000, 0x0000, "below TH0: cleared, alpha too"},
        {0x20, 0x40, {0x30, 0x30, 0x30, 0x80}, 0x40303030, 0x98c6, "below TH1: alpha 0x40, bit 15"},
        {0x20, 0x40, {0x30, 0x50, 0x30, 0x80}, 0x80305030, 0x1946, "G not below TH1: kept opaque"},
        {0x00, 0x40, {0x10, 0x10, 0x10, 0x80}, 0x40101010, 0x8842, "TH0 0: only TH1 applies"},
        {0x00, 0x00, {0x00, 0x00, 0x00, 0x80}, 0x80000000, 0x0000, "both 0: nothing changes"},
        {0x20, 0x00, {0x10, 0x10, 0x10, 0x80}, 0x00000000, 0x0000, "TH0 alone still clears"},
        {0x20, 0x00, {0x30, 0x30, 0x30, 0x80}, 0x80303030, 0x18c6, "TH0 alone: TH1 0 halves nothing"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ipuThreshold[0] = c.th0;
        ipuThreshold[1] = c.th1;
        IpuRgba px[256];
        // The reference matters: by value, the loop would leave the array unfilled.
        for (IpuRgba& p : px)
            p = c.in;
        // Must run before the 16-bit conversion, which takes bit 15 from the alpha the thresholds
        // leave.
        ipuApplyThresholds(px);
        EXPECT_EQ(c.rgba, pixel(px[0]));
        EXPECT_EQ(c.rgba, pixel(px[255]));
        u16 out[256];
        ipuRgb32To16(px, out);
        EXPECT_EQ(c.rgb16, out[0]);
    }
}

TEST_F(IpuColour, OneChromaSampleServesItsTwoByTwoSquare)
{
    // Black luma and neutral chroma give R 0, so any red comes from the one sample changed below.
    IpuMacroblock8 mb = uniform(16, 128, 128);
    mb.cr[1 * 8 + 2] = 255; // chroma row 1, column 2: pixels rows 2-3, columns 4-5
    IpuRgba out[256];
    ipuYuvToRgb32(mb, out);
    for (int r = 0; r < 16; ++r) {
        for (int c = 0; c < 16; ++c) {
            const bool inSquare = (r == 2 || r == 3) && (c == 4 || c == 5);
            EXPECT_EQ(inSquare ? 202 : 0, out[r * 16 + c].r) << "row " << r << " column " << c;
        }
    }
}

} // namespace

// The vector conversion against the formula, for every (Y, Cb, Cr): one macroblock per chroma
// pair, its 256 luma samples taking every value.
TEST(IpuColourVector, EveryYCbCrGivesTheFormulasPixel)
{
    IpuMacroblock8 mb;
    for (int i = 0; i < 256; ++i)
        mb.y[i] = static_cast<u8>(i);
    IpuRgba out[256];
    // Counted rather than checked pixel by pixel: there are 256 x 256 x 256 = 16777216 of them,
    // and one expectation at the end covers the lot.
    int mismatches = 0;
    for (int cb = 0; cb < 256; ++cb)
        for (int cr = 0; cr < 256; ++cr) {
            std::memset(mb.cb, cb, sizeof(mb.cb));
            std::memset(mb.cr, cr, sizeof(mb.cr));
            ipuYuvToRgb32(mb, out);
            const int u = cb - 128, v = cr - 128;
            // The shift of a negative product rounds down, not towards zero: for v = -1, -816 >> 8
            // is -4.
            const int rv = (816 * v) >> 8;
            // The two green terms are shifted separately, and each loses its own fraction. For u =
            // v = -1 that gives 1 + 0 = 1, while shifting the sum, 616 >> 8, would give 2.
            const int gv = ((-416 * v) >> 8) + ((-200 * u) >> 8);
            const int bv = (1032 * u) >> 8;
            for (int i = 0; i < 256; ++i) {
                const int yv = (596 * std::max(i - 16, 0)) >> 8;
                const IpuRgba& p = out[i];
                // Halving with the added 1 comes before the clamp, as the sums run from below 0 to
                // well above 255: Y 235 with neutral chroma gives (509 + 1) >> 1 = 255.
                if (p.r != std::clamp((yv + rv + 1) >> 1, 0, 255) ||
                    p.g != std::clamp((yv + gv + 1) >> 1, 0, 255) ||
                    p.b != std::clamp((yv + bv + 1) >> 1, 0, 255) || p.a != 0x80)
                    ++mismatches;
            }
        }
    EXPECT_EQ(0, mismatches);
}
