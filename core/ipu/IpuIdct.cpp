/*
 * Turns a block of 64 coefficients into samples in place and copies them out, with the tables that
 * this needs. ipuIdctRow and the column pass share one scheme: an even half a0..a3 and an odd half
 * b0..b3, whose sums give outputs 0 to 3 and whose differences give 7 to 4. Rows must go first,
 * because they leave their results scaled up by 8 in 16-bit storage and the column pass removes
 * that scale. The copy functions clear the block behind them, leaving it zero for the next one.
 */
#include "core/ipu/IpuIdct.h"

#include <algorithm>
#include <cstring>

#include <emmintrin.h>

u8 ipuClipTable[1024];
u8 ipuZigzagScan[64];
u8 ipuAlternateScan[64];

namespace
{

// The inverse scans in raster order (8v + u).
const u8 zigzagRaster[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};
const u8 alternateRaster[64] = {
    0,  8,  16, 24, 1,  9,  2,  10, 17, 25, 32, 40, 48, 56, 57, 49, 41, 33, 26, 18, 3,  11,
    4,  12, 19, 27, 34, 42, 50, 58, 35, 43, 51, 59, 20, 28, 5,  13, 6,  14, 21, 29, 36, 44,
    52, 60, 37, 45, 53, 61, 22, 30, 7,  15, 23, 31, 38, 46, 54, 62, 39, 47, 55, 63,
};

// Applies ipuIdctIndex to row and column at once. The first term halves both frequencies, with
// 0x1b dropping the row bit that would slip into the column; the second moves each odd bit to the
// top of its field. For v = 1, u = 2, j is 10: 1 | 32 = 33, which is row 4, column 1.
u8 toIdctOrder(u8 j)
{
    return static_cast<u8>(((j >> 1) & 0x1b) | ((j & 9) << 2));
}

struct TablesAtStart {
    // Runs during static initialisation. The order between source files is not fixed, so another
    // file's static initialiser must not count on filled tables.
    TablesAtStart() { ipuInitTables(); }
} tablesAtStart;

// The even half of either pass: a0..a3 from x0 (already scaled and biased), x1, x2 and x3.
struct EvenPart {
    s32 a0, a1, a2, a3;
};
// x1, x2 and x3 are the frequencies 2, 4 and 6. Sharing the product s saves a multiplication: 1108
// + 1568 = 2676 and 1108 - 3784 = -2676, so t3 is 1108 x1 - 2676 x3.
EvenPart evenPart(s32 d0, s32 x1, s32 x2, s32 x3)
{
    const s32 d2 = x2 * 2048;
    const s32 t0 = d0 + d2;
    const s32 t1 = d0 - d2;
    const s32 s = 1108 * (x1 + x3);
    const s32 t2 = s + 1568 * x1;
    const s32 t3 = s - 3784 * x3;
    return {t0 + t2, t1 + t3, t1 - t3, t0 - t2};
}

struct OddPart {
    s32 e0, e1, e2, e3;
};
// The inputs are the frequencies 1, 3, 5 and 7. The shared products expand to e0 = 2841 x4 + 565
// x7, e1 = 565 x4 - 2841 x7, e2 = 2408 x5 + 1609 x6 and e3 = 2408 x6 - 1609 x5, the factors
// idctColumnsHalf uses directly.
OddPart oddPart(s32 x4, s32 x5, s32 x6, s32 x7)
{
    const s32 s1 = 565 * (x4 + x7);
    const s32 s2 = 2408 * (x5 + x6);
    return {s1 + 2276 * x4, s1 - 3406 * x7, s2 - 799 * x6, s2 - 4017 * x5};
}

// Lanes of (a, b) pairs for _mm_madd_epi16.
__m128i pair(s16 a, s16 b)
{
    // a goes in the low half to meet the first operand of the unpack, b in the high half. The u16
    // cast stops the sign of a negative a from spreading into b.
    return _mm_set1_epi32(static_cast<s32>((u32(u16(b)) << 16) | u16(a)));
}

__m128i times181(__m128i v) // 128 + 32 + 16 + 4 + 1, wrapping as a 32-bit product does
{
    // SSE2 has no instruction for the low half of a 32-bit product, hence the shifts and adds.
    const __m128i v5 = _mm_add_epi32(_mm_slli_epi32(v, 2), v);
    return _mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(v, 7), _mm_slli_epi32(v, 5)),
                         _mm_add_epi32(_mm_slli_epi32(v, 4), v5));
}

// The column pass on four columns at once, in 32-bit lanes: each pair of products that the
// formulas combine is one multiply-add (t2 = 2676 x1 + 1108 x3 and so on, the same integers).
// The results stay far inside 16 bits, so the saturating pack stores them unchanged.
void idctColumnsHalf(const __m128i (&r)[8], bool high, __m128i (&y)[8])
{
    // Interleaving two rows puts both values of one column into one 32-bit lane; high selects
    // columns 4 to 7.
    auto unpack = [high](__m128i a, __m128i b) {
        return high ? _mm_unpackhi_epi16(a, b) : _mm_unpacklo_epi16(a, b);
    };
    const __m128i x02 = unpack(r[0], r[2]);
    const __m128i x13 = unpack(r[1], r[3]);
    const __m128i x47 = unpack(r[4], r[7]);
    const __m128i x56 = unpack(r[5], r[6]);
    // 65536 is half of 2^17, so the final shift rounds to nearest.
    const __m128i bias = _mm_set1_epi32(32 * 2048);
    const __m128i t0 = _mm_add_epi32(_mm_madd_epi16(x02, pair(2048, 2048)), bias);
    const __m128i t1 = _mm_add_epi32(_mm_madd_epi16(x02, pair(2048, -2048)), bias);
    const __m128i t2 = _mm_madd_epi16(x13, pair(2676, 1108));
    const __m128i t3 = _mm_madd_epi16(x13, pair(1108, -2676));
    const __m128i a0 = _mm_add_epi32(t0, t2), a1 = _mm_add_epi32(t1, t3);
    const __m128i a2 = _mm_sub_epi32(t1, t3), a3 = _mm_sub_epi32(t0, t2);
    const __m128i e0 = _mm_madd_epi16(x47, pair(2841, 565));
    const __m128i e1 = _mm_madd_epi16(x47, pair(565, -2841));
    const __m128i e2 = _mm_madd_epi16(x56, pair(2408, 1609));
    const __m128i e3 = _mm_madd_epi16(x56, pair(-1609, 2408));
    const __m128i b0 = _mm_add_epi32(e0, e2), b3 = _mm_add_epi32(e1, e3);
    // The shift comes before the multiplication by 181, whereas ipuIdctRow shifts afterwards.
    // Swapping the order would change low bits of the results.
    const __m128i f = _mm_srai_epi32(_mm_sub_epi32(e0, e2), 8);
    const __m128i g = _mm_srai_epi32(_mm_sub_epi32(e1, e3), 8);
    const __m128i b1 = times181(_mm_add_epi32(f, g)), b2 = times181(_mm_sub_epi32(f, g));
    // Of the 17 bits, 11 undo the factor 2048, 3 the scale left by the rows and 3 the transform's
    // division by 8. A lone DC of 64 becomes 512 after the rows, and (512 + 32) * 2048 >> 17 is 8.
    y[0] = _mm_srai_epi32(_mm_add_epi32(a0, b0), 17);
    y[1] = _mm_srai_epi32(_mm_add_epi32(a1, b1), 17);
    y[2] = _mm_srai_epi32(_mm_add_epi32(a2, b2), 17);
    y[3] = _mm_srai_epi32(_mm_add_epi32(a3, b3), 17);
    y[4] = _mm_srai_epi32(_mm_sub_epi32(a3, b3), 17);
    y[5] = _mm_srai_epi32(_mm_sub_epi32(a2, b2), 17);
    y[6] = _mm_srai_epi32(_mm_sub_epi32(a1, b1), 17);
    y[7] = _mm_srai_epi32(_mm_sub_epi32(a0, b0), 17);
}

void idctColumns(s16* block)
{
    __m128i r[8];
    // All eight rows are loaded before any is stored, which lets the pass work in place.
    for (int i = 0; i < 8; ++i)
        r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * i));
    __m128i lo[8], hi[8];
    idctColumnsHalf(r, false, lo);
    idctColumnsHalf(r, true, hi);
    for (int i = 0; i < 8; ++i)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * i), _mm_packs_epi32(lo[i], hi[i]));
}

} // namespace

void ipuInitTables()
{
    for (int v = -384; v < 640; ++v)
        ipuClipTable[v + 384] = static_cast<u8>(std::clamp(v, 0, 255));
    for (int i = 0; i < 64; ++i) {
        // Converting here lets a decoder index the block directly by scan position: zigzag
        // position 2 is raster 8 (v = 1, u = 0) and becomes 32.
        ipuZigzagScan[i] = toIdctOrder(zigzagRaster[i]);
        ipuAlternateScan[i] = toIdctOrder(alternateRaster[i]);
    }
}

void ipuIdctRow(s16* x)
{
    if (!(x[1] | x[2] | x[3] | x[4] | x[5] | x[6] | x[7])) {
        // A row with only its first value gives the same result as the full formula: for 5, (5 *
        // 2048 + 128) >> 8 is 40, and so is 5 * 8.
        const s16 dc = static_cast<s16>(x[0] * 8);
        for (int i = 0; i < 8; ++i)
            x[i] = dc;
        return;
    }
    // 128 is half of 256 and rounds the final shift by 8. That shift takes off only 8 of the 11
    // scale bits, so 3 bits of extra precision reach the column pass.
    const EvenPart a = evenPart(x[0] * 2048 + 128, x[1], x[2], x[3]);
    const OddPart e = oddPart(x[4], x[5], x[6], x[7]);
    const s32 b0 = e.e0 + e.e2;
    const s32 b3 = e.e1 + e.e3;
    const s32 b1 = (((e.e0 - e.e2) + (e.e1 - e.e3)) * 181) >> 8;
    const s32 b2 = (((e.e0 - e.e2) - (e.e1 - e.e3)) * 181) >> 8;
    x[0] = static_cast<s16>((a.a0 + b0) >> 8);
    x[1] = static_cast<s16>((a.a1 + b1) >> 8);
    x[2] = static_cast<s16>((a.a2 + b2) >> 8);
    x[3] = static_cast<s16>((a.a3 + b3) >> 8);
    x[4] = static_cast<s16>((a.a3 - b3) >> 8);
    x[5] = static_cast<s16>((a.a2 - b2) >> 8);
    x[6] = static_cast<s16>((a.a1 - b1) >> 8);
    x[7] = static_cast<s16>((a.a0 - b0) >> 8);
}

void ipuIdctColumn(s16* x)
{
    // Adding 32 before scaling gives the same 65536 as the bias in idctColumnsHalf. The two
    // functions must keep the same rounding and shift order to agree bit for bit.
    const EvenPart a = evenPart((x[0] + 32) * 2048, x[8], x[16], x[24]);
    const OddPart e = oddPart(x[32], x[40], x[48], x[56]);
    const s32 b0 = e.e0 + e.e2;
    const s32 b3 = e.e1 + e.e3;
    const s32 f = (e.e0 - e.e2) >> 8;
    const s32 g = (e.e1 - e.e3) >> 8;
    const s32 b1 = (f + g) * 181;
    const s32 b2 = (f - g) * 181;
    x[0] = static_cast<s16>((a.a0 + b0) >> 17);
    x[8] = static_cast<s16>((a.a1 + b1) >> 17);
    x[16] = static_cast<s16>((a.a2 + b2) >> 17);
    x[24] = static_cast<s16>((a.a3 + b3) >> 17);
    x[32] = static_cast<s16>((a.a3 - b3) >> 17);
    x[40] = static_cast<s16>((a.a2 - b2) >> 17);
    x[48] = static_cast<s16>((a.a1 - b1) >> 17);
    x[56] = static_cast<s16>((a.a0 - b0) >> 17);
}

void ipuIdct(s16* block)
{
    for (int r = 0; r < 8; ++r)
        ipuIdctRow(block + 8 * r);
    idctColumns(block);
}

void ipuCopyClipped(s16* block, u8* dst, int pitch)
{
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c)
            dst[r * pitch + c] = ipuClipTable[std::clamp<int>(block[8 * r + c], -384, 639) + 384];
        std::memset(block + 8 * r, 0, 16);
    }
}

void ipuCopyUnclipped(s16* block, s16* dst, int pitch)
{
    for (int r = 0; r < 8; ++r) {
        // pitch counts 16-bit samples here, so a pitch of 16 steps 32 bytes, while each row copied
        // is 16 bytes.
        std::memcpy(dst + r * pitch, block + 8 * r, 16);
        std::memset(block + 8 * r, 0, 16);
    }
}
