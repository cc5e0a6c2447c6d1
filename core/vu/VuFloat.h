// The float rules every VU floating-point instruction shares. The units know no denormals,
// infinities or NaNs: operands are clamped into the finite range, combined in double precision
// and rounded once to single, and each written field reports zero, sign, underflow and overflow
// in the MAC flag word, from which the status word follows.
//
// Everything here assumes round-to-nearest without flush-to-zero or denormals-are-zero, that is
// a ScopedNearestRounding placed by whoever entered VU arithmetic.
#pragma once

#include "Utilities/Dependencies.h"
#include "core/vu/VuCore.h"

namespace VuFloat
{
const u32 signBit = 0x80000000;
const u32 magnitudeBits = 0x7fffffff;
const u32 exponentBits = 0x7f800000;
const u32 floatMax = 0x7f7fffff;

// One field's four MAC bits, at field shift 0 (w); x is shift 3.
const u32 macZero = 0x0001;
const u32 macSign = 0x0010;
const u32 macUnder = 0x0100;
const u32 macOver = 0x1000;
const u32 macField = macZero | macSign | macUnder | macOver;

// Status bits 4, 5, 10 and 11 belong to the FDIV unit and pass FMAC instructions unchanged.
const u32 statusFdivBits = 0xC30;

inline u32 exponent(u32 bits)
{
    return bits & exponentBits;
}
} // namespace VuFloat

// The clamped pattern: zeros and denormals become the zero of their sign, infinities and NaNs
// the largest finite value of their sign.
inline u32 vuFloatClampBits(u32 bits)
{
    using namespace VuFloat;
    if (exponent(bits) == 0) return bits & signBit;
    if (exponent(bits) == exponentBits) return (bits & signBit) | floatMax;
    return bits;
}

inline float vuFloatClamp(u32 bits)
{
    return bitCast<float>(vuFloatClampBits(bits));
}

// Raw patterns compared as sign-magnitude numbers: -0 is below +0, and an infinity or NaN
// pattern is only a large magnitude.
inline u32 vuFloatMinBits(u32 a, u32 b)
{
    using namespace VuFloat;
    if ((a ^ b) & signBit) return (a & signBit) ? a : b;
    if (a & signBit) return (a & magnitudeBits) > (b & magnitudeBits) ? a : b;
    return a < b ? a : b;
}

inline u32 vuFloatMaxBits(u32 a, u32 b)
{
    using namespace VuFloat;
    if ((a ^ b) & signBit) return (a & signBit) ? b : a;
    if (a & signBit) return (a & magnitudeBits) < (b & magnitudeBits) ? a : b;
    return a > b ? a : b;
}

// The field result rule on a rounded result: sets the field's MAC bits and returns the pattern
// to store. An overflow leaves the field's Z bit as the instruction before left it.
inline u32 vuUpdateMacField(VuCoreState& vu, u32 shift, u32 result)
{
    using namespace VuFloat;
    u32 mac = vu.nextMacFlags & ~((macSign | macUnder | macOver) << shift);
    if (result & signBit) mac |= macSign << shift;
    u32 stored = result;
    if ((result & magnitudeBits) == 0) {
        mac |= macZero << shift;
    } else if (exponent(result) == 0) {
        mac |= (macZero | macUnder) << shift;
        stored = result & signBit;
    } else if (exponent(result) == exponentBits) {
        mac |= macOver << shift;
        stored = (result & signBit) | floatMax;
    } else {
        mac &= ~(macZero << shift);
    }
    vu.nextMacFlags = mac;
    return stored;
}

// A field the mask leaves out reports nothing.
inline void vuClearMacField(VuCoreState& vu, u32 shift)
{
    vu.nextMacFlags &= ~(VuFloat::macField << shift);
}

// The previous Z, S, U and O move into the sticky bits, replacing them; the FDIV bits stay.
inline void vuUpdateStatusFromMac(VuCoreState& vu)
{
    using namespace VuFloat;
    const u32 mac = vu.nextMacFlags;
    const u32 status = vu.nextStatusFlags;
    const u32 now = ((mac & 0x000F) ? 1u : 0u) | ((mac & 0x00F0) ? 2u : 0u) | ((mac & 0x0F00) ? 4u : 0u) |
                    ((mac & 0xF000) ? 8u : 0u);
    vu.nextStatusFlags = (status & statusFdivBits) | ((status & 0xF) << 6) | now;
}

// Single-precision operands combined in double and rounded to single once.
inline u32 vuRoundToSingle(double value)
{
    return bitCast<u32>(static_cast<float>(value));
}

// fs + I under the VuAddSubHack game fix: one sum that a game depends on comes out one unit in
// the last place lower than the rounded sum; every other pair adds as usual.
inline float vuFloatAddHack(u32 fs, u32 i)
{
    if (fs == 0x4b1ed4a8 && i == 0x43a02666) return bitCast<float>(0x4b1ed5e7u);
    return static_cast<float>(static_cast<double>(vuFloatClamp(fs)) + static_cast<double>(vuFloatClamp(i)));
}
