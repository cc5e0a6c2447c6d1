// The IPU's colour path: an 8-bit macroblock (Y 16 x 16, Cb and Cr 8 x 8) to RGBA pixels, the
// alpha thresholds TH0/TH1, and the 16-bit pixel form. Integer and exact.
#pragma once

#include "Utilities/Dependencies.h"
#include "core/ipu/IpuState.h"

// Raster order, bytes R, G, B, A with A = 0x80; each chroma sample serves a 2 x 2 square.
void ipuYuvToRgb32(const IpuMacroblock8& mb, IpuRgba* rgb32);
// TH0 clears dark pixels altogether, TH1 makes them half transparent (alpha 0x40).
void ipuApplyThresholds(IpuRgba* rgb32);
// Bits 0-4 R, 5-9 G, 10-14 B, bit 15 set for the half-transparent pixels.
void ipuRgb32To16(const IpuRgba* rgb32, u16* rgb16);
