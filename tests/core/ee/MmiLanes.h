// 128-bit values for the MMI tests, written in lane order (lane 0 first) with W() and H(); Q()
// takes the high doubleword first, as it reads in hex. The markers fill what an instruction
// should leave alone.
#pragma once

#include <cstdio>
#include <string>

#include "core/base/EeRegisters.h"

namespace MmiLanes
{

inline u128 Q(u64 high, u64 low)
{
    u128 v;
    v._u64[0] = low;
    v._u64[1] = high;
    return v;
}
inline u128 W(u32 w0, u32 w1, u32 w2, u32 w3)
{
    return Q((static_cast<u64>(w3) << 32) | w2, (static_cast<u64>(w1) << 32) | w0);
}
inline u128 H(u16 h0, u16 h1, u16 h2, u16 h3, u16 h4, u16 h5, u16 h6, u16 h7)
{
    return W(h0 | (h1 << 16), h2 | (h3 << 16), h4 | (h5 << 16), h6 | (h7 << 16));
}

inline bool same(const u128& a, const u128& b)
{
    return a._u64[0] == b._u64[0] && a._u64[1] == b._u64[1];
}
inline std::string hex(const u128& v)
{
    char text[40];
    std::snprintf(text, sizeof(text), "%016llx_%016llx", static_cast<unsigned long long>(v._u64[1]),
                  static_cast<unsigned long long>(v._u64[0]));
    return text;
}

inline const u128 rdMarker = Q(0xaaaaaaaabbbbbbbb, 0xccccccccdddddddd);
inline const u128 hiMarker = Q(0x1111111122222222, 0x3333333344444444);
inline const u128 loMarker = Q(0x5555555566666666, 0x7777777788888888);

// The bytes 0x00..0x0f (rt) and 0x10..0x1f (rs), so that every lane names where it came from.
inline const u128 rtBytes = Q(0x0f0e0d0c0b0a0908, 0x0706050403020100);
inline const u128 rsBytes = Q(0x1f1e1d1c1b1a1918, 0x1716151413121110);

} // namespace MmiLanes
