// The fields of a VU instruction word, upper or lower half; every VU engine decodes through
// these. Register numbers and masks are bytes, as the register-usage analysers store them.
#pragma once

#include "Utilities/Dependencies.h"

inline u8 vuFd(u32 w)
{
    return (w >> 6) & 31;
}
inline u8 vuFs(u32 w)
{
    return (w >> 11) & 31;
}
inline u8 vuFt(u32 w)
{
    return (w >> 16) & 31;
}
// VI registers are chosen by the low four bits of the same five-bit fields.
inline u8 vuId(u32 w)
{
    return (w >> 6) & 15;
}
inline u8 vuIs(u32 w)
{
    return (w >> 11) & 15;
}
inline u8 vuIt(u32 w)
{
    return (w >> 16) & 15;
}
// The field mask: bit 24 x ... bit 21 w, so x is bit 3 of the result.
inline u8 vuDest(u32 w)
{
    return (w >> 21) & 15;
}
inline bool vuDestHas(u32 w, u32 field)
{
    return w & (1u << (24 - field));
}
// The scalar forms' field selectors: fs's in bits 21-22, ft's in bits 23-24 (0 x ... 3 w).
inline u8 vuFsf(u32 w)
{
    return (w >> 21) & 3;
}
inline u8 vuFtf(u32 w)
{
    return (w >> 23) & 3;
}
inline s32 vuImm11(u32 w)
{
    return static_cast<s32>(w << 21) >> 21;
}
inline s32 vuImm5(u32 w)
{
    return static_cast<s32>(w << 21) >> 27;
}
// Beside the eleven low bits, the 15-bit immediate takes its top four from bits 21-24 and the
// 12-bit one its top bit from bit 21.
inline u32 vuImm15(u32 w)
{
    return ((w >> 10) & 0x7800) | (w & 0x7ff);
}
inline u32 vuImm12(u32 w)
{
    return ((w >> 10) & 0x800) | (w & 0x7ff);
}
inline u32 vuImm24(u32 w)
{
    return w & 0xffffff;
}
