/*
 * Turns a macroblock of 256 pixels into colour in three steps, each a function that works on the
 * whole macroblock. The conversion gives every pixel alpha 0x80, the thresholds may change that to
 * 0 or 0x40, and the 16-bit form turns an alpha of exactly 0x40 into its top bit. So the
 * thresholds have to run between the other two, or no pixel gets that bit.
 */
#include "core/ipu/IpuColour.h"

#include <algorithm>

#include <emmintrin.h>

namespace
{

bool allBelow(const IpuRgba& p, u32 limit)
{
    return p.r < limit && p.g < limit && p.b < limit;
}

} // namespace

// Eight 16-bit lanes at a time. Every product is taken as the high half of (x << 8) times the
// constant, which is (constant * x) >> 8 rounded down exactly as the arithmetic shift does; no
// intermediate comes near the 16-bit limits, and the final pack clamps to 0..255.
void ipuYuvToRgb32(const IpuMacroblock8& mb, IpuRgba* rgb32)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i chromaBias = _mm_set1_epi16(128);
    const __m128i yOffset = _mm_set1_epi16(16);
    const __m128i one = _mm_set1_epi16(1);
    const __m128i alpha = _mm_set1_epi8(static_cast<char>(0x80));
    for (int cr = 0; cr < 8; ++cr) {
        const __m128i cb8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&mb.cb[cr * 8]));
        const __m128i cr8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&mb.cr[cr * 8]));
        const __m128i cbv = _mm_slli_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(cb8, zero), chromaBias), 8);
        const __m128i crv = _mm_slli_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(cr8, zero), chromaBias), 8);
        // The products are in half steps until the last shift, so the constants are twice the
        // colour factors: 816 / 256 is 3.1875, for a red factor of about 1.59.
        const __m128i rv = _mm_mulhi_epi16(crv, _mm_set1_epi16(816));
        // Each product is rounded down by itself: with both chroma offsets at -1 that is 1 + 0 =
        // 1, where a joint product would give 616 >> 8 = 2.
        const __m128i gv = _mm_add_epi16(_mm_mulhi_epi16(crv, _mm_set1_epi16(-416)),
                                         _mm_mulhi_epi16(cbv, _mm_set1_epi16(-200)));
        const __m128i bv = _mm_mulhi_epi16(cbv, _mm_set1_epi16(1032));
        // Each chroma sample serves two neighbouring pixels: lanes for pixels 0-7 and 8-15.
        const __m128i chroma[3][2] = {
            {_mm_unpacklo_epi16(rv, rv), _mm_unpackhi_epi16(rv, rv)},
            {_mm_unpacklo_epi16(gv, gv), _mm_unpackhi_epi16(gv, gv)},
            {_mm_unpacklo_epi16(bv, bv), _mm_unpackhi_epi16(bv, bv)},
        };
        for (int r = 2 * cr; r < 2 * cr + 2; ++r) {
            const __m128i y8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&mb.y[r * 16]));
            __m128i yv[2];
            for (int h = 0; h < 2; ++h) {
                const __m128i y16 = h ? _mm_unpackhi_epi8(y8, zero) : _mm_unpacklo_epi8(y8, zero);
                // Luma below 16 saturates to 0. The multiply must be unsigned, since (255 - 16) <<
                // 8 is 61184, beyond a signed lane.
                yv[h] = _mm_mulhi_epu16(_mm_slli_epi16(_mm_subs_epu16(y16, yOffset), 8), _mm_set1_epi16(596));
            }
            __m128i channel[3];
            for (int c = 0; c < 3; ++c) {
                // Adding one before halving rounds the half steps: luma 235 with neutral chroma
                // gives 509, and (509 + 0 + 1) >> 1 is 255.
                const __m128i lo = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(yv[0], chroma[c][0]), one), 1);
                const __m128i hi = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(yv[1], chroma[c][1]), one), 1);
                channel[c] = _mm_packus_epi16(lo, hi);
            }
            const __m128i rg0 = _mm_unpacklo_epi8(channel[0], channel[1]);
            const __m128i rg1 = _mm_unpackhi_epi8(channel[0], channel[1]);
            const __m128i ba0 = _mm_unpacklo_epi8(channel[2], alpha);
            const __m128i ba1 = _mm_unpackhi_epi8(channel[2], alpha);
            __m128i* out = reinterpret_cast<__m128i*>(&rgb32[r * 16]);
            _mm_storeu_si128(out + 0, _mm_unpacklo_epi16(rg0, ba0));
            _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(rg0, ba0));
            _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(rg1, ba1));
            _mm_storeu_si128(out + 3, _mm_unpackhi_epi16(rg1, ba1));
        }
    }
}

void ipuApplyThresholds(IpuRgba* rgb32)
{
    const u32 th0 = ipuThreshold[0];
    const u32 th1 = ipuThreshold[1];
    if (th0 == 0 && th1 == 0) return;
    for (int i = 0; i < 256; ++i) {
        IpuRgba& p = rgb32[i];
        // All three channels must be below the limit: with TH0 16 and TH1 32, (10, 12, 15) is
        // cleared, (10, 20, 31) only gets alpha 0x40, and (10, 20, 32) stays.
        if (th0 != 0 && allBelow(p, th0))
            p = IpuRgba{0, 0, 0, 0};
        else if (allBelow(p, th1))
            p.a = 0x40;
    }
}

void ipuRgb32To16(const IpuRgba* rgb32, u16* rgb16)
{
    for (int i = 0; i < 256; ++i) {
        const IpuRgba& p = rgb32[i];
        // Channels lose their low three bits without rounding: 255, 128, 8 with alpha 0x40 gives
        // 31 + 512 + 1024 + 0x8000 = 0x861f.
        rgb16[i] =
            static_cast<u16>((p.r >> 3) | ((p.g >> 3) << 5) | ((p.b >> 3) << 10) | ((p.a == 0x40) << 15));
    }
}
