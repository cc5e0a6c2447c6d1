// The DCT coefficients of one block: the two coefficient code tables (with end of block and
// escape as the run values 64 and 65), the inverse quantisation, and the block decoders that
// IDEC and BDEC run. A decoder that runs out of input keeps its place in ipuCommandState pos[4]
// (the scan position reached) and pos[5] (1 while a symbol waits for its sign or level bits),
// and the waiting symbol in ipuDecoderState.pendingCoefficient, and goes on there when called
// again.
#pragma once

#include <algorithm>

#include "Utilities/Dependencies.h"

static const u8 ipuRunEndOfBlock = 64;
static const u8 ipuRunEscape = 65;
static const u8 ipuRunInvalid = 66;

// What the next 16 stream bits start with: a code of length bits (the sign not counted).
struct IpuCoefficientCode {
    u8 run; // 0-63, or one of the markers above
    u8 level;
    u8 length;
};
// Table zero (0) and table one (1: intra blocks with the intra VLC format, MPEG-2 only);
// neither has the first-coefficient form of non-intra blocks. Three small parts by the leading
// zeros of the next 16 bits, so that lookups stay in the cache: codes with a 1 in their first
// five bits are at most 8 bits long, those with five to eight leading zeros at most 13.
struct IpuCoefficientTable {
    IpuCoefficientCode shortCodes[256];  // by the top 8 bits, from 0x08 on
    IpuCoefficientCode middleCodes[256]; // by the top 13 bits, from 0x10 on
    IpuCoefficientCode longCodes[128];   // by all 16 bits, from 0x10 on
};
extern IpuCoefficientTable ipuCoefficientTables[2];
void ipuInitCoefficientTables();

// What the next 16 bits start with; twelve leading zeros are ipuRunInvalid.
inline const IpuCoefficientCode& ipuLookupCoefficient(const IpuCoefficientTable& t, u32 bits)
{
    if (bits >= 0x0800) return t.shortCodes[bits >> 8];
    if (bits >= 0x0080) return t.middleCodes[bits >> 3];
    return t.longCodes[bits & 0x7f];
}

// One reconstructed coefficient, saturated to -2048..2047. level is the table level (with
// negative for its sign bit) or the signed escape level (negative unused).
namespace IpuQuantise
{
// 32-bit products that wrap rather than overflow.
inline s32 mul(s32 a, u32 b, u32 c)
{
    return static_cast<s32>(static_cast<u32>(a) * b * c);
}
inline s32 mpeg1Oddify(s32 m)
{
    return m >= 0 ? ((m - 1) | 1) : (m | 1);
}
} // namespace IpuQuantise

inline s16 ipuInverseQuantise(s32 level, bool negative, u32 weight, u32 scale, bool intra, bool escape,
                              bool mpeg1)
{
    using namespace IpuQuantise;
    s32 v;
    if (intra) {
        v = mul(level, weight, scale) >> 4;
        if (escape) {
            if (mpeg1) v = mpeg1Oddify(v);
        } else {
            if (mpeg1) v = (v - 1) | 1;
            if (negative) v = -v;
        }
    } else if (!escape) {
        v = mul(2 * level + 1, weight, scale) >> 5;
        if (negative) v = -v;
    } else {
        const s32 k = level >= 0 ? 2 * level + 1 : 2 * level - 1;
        v = mpeg1 ? mpeg1Oddify(mul(k, weight, scale) / 32) : (mul(k, weight, scale) >> 5);
    }
    return static_cast<s16>(std::clamp(v, -2048, 2047));
}

// The AC coefficients of an intra block (from scan position 1) and all coefficients of a
// non-intra block into ipuDecoderState.block; false when the input ran out.
bool mpegGetIntraBlock();
bool mpegGetNonIntraBlock();
