/*
 * Converts a 16x16 macroblock from luma and chroma to 32-bit pixels, alters dark pixels against
 * two thresholds and packs pixels into 16 bits; the thresholds must run before the packing,
 * because the alpha they set decides bit 15.
 */
#include "core/gs/IpuColour.h"

#include <algorithm>

namespace
{

u8 clampByte(s32 v)
{
    return static_cast<u8>(std::clamp(v, 0, 255));
}

bool allBelow(const IpuRgba& p, u32 limit)
{
    return p.r < limit && p.g < limit && p.b < limit;
}

} // namespace

void ipuYuvToRgb32(const IpuMacroblock8& mb, IpuRgba* rgb32)
{
    for (int r = 0; r < 16; ++r) {
        for (int c = 0; c < 16; ++c) {
            const int chroma = (r >> 1) * 8 + (c >> 1);
            const s32 y = std::max(s32(mb.y[r * 16 + c]) - 16, 0);
            const s32 cb = s32(mb.cb[chroma]) - 128;
            const s32 cr = s32(mb.cr[chroma]) - 128;
            // The factors are doubled and scaled by 256, hence the rounded halving below: y 219
            // gives 509, and (509 + 1) >> 1 is 255.
            const s32 yv = (596 * y) >> 8;
            const s32 rv = (816 * cr) >> 8;
            const s32 gv = ((-416 * cr) >> 8) + ((-200 * cb) >> 8);
            const s32 bv = (1032 * cb) >> 8;
            IpuRgba& p = rgb32[r * 16 + c];
            p.r = clampByte((yv + rv + 1) >> 1);
            p.g = clampByte((yv + gv + 1) >> 1);
            p.b = clampByte((yv + bv + 1) >> 1);
            p.a = 0x80;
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
        // The first threshold is tested first, so a pixel under both limits is cleared and does
        // not get alpha 0x40.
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
        rgb16[i] =
            static_cast<u16>((p.r >> 3) | ((p.g >> 3) << 5) | ((p.b >> 3) << 10) | ((p.a == 0x40) << 15));
    }
}
