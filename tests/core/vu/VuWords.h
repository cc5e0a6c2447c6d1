// VU instruction words for the tests, built field by field from the instruction formats: the
// upper word's operation in bits 0-5 (0x3c-0x3f extended by bits 6-10), the lower word's in bits
// 25-31 (0x40 extended by bits 0-5 and then 6-10); dest in bits 21-24, ft 16-20, fs 11-15,
// fd 6-10.
#pragma once

#include "Utilities/Dependencies.h"

namespace VuWords
{
// Field masks as dest holds them.
constexpr u32 X = 8, Y = 4, Z = 2, W = 1, XYZ = 14, XYZW = 15;

constexpr u32 fields(u32 dest, u32 ft, u32 fs)
{
    return (dest & 15) << 21 | (ft & 31) << 16 | (fs & 31) << 11;
}

// Main upper table, op 0x00-0x3b.
constexpr u32 upper(u32 op, u32 dest, u32 ft, u32 fs, u32 fd)
{
    return fields(dest, ft, fs) | (fd & 31) << 6 | (op & 0x3f);
}

// Extended upper tables: the 11-bit code (bits 6-10 << 6 | bits 0-5), 0x03c-0x7ff.
constexpr u32 upperExt(u32 code, u32 dest, u32 ft, u32 fs)
{
    return fields(dest, ft, fs) | (code & 0x7ff);
}

// Main lower table, op 0x00-0x7f; low holds bits 0-10 (an immediate or nothing).
constexpr u32 lower(u32 op, u32 dest, u32 ft, u32 fs, u32 low = 0)
{
    return (op & 0x7f) << 25 | fields(dest, ft, fs) | (low & 0x7ff);
}

// Lower-op table under lower op 0x40, op 0x00-0x3b, with fd (id) in bits 6-10.
constexpr u32 lowerOp(u32 op, u32 dest, u32 ft, u32 fs, u32 fd)
{
    return lower(0x40, dest, ft, fs, (fd & 31) << 6 | (op & 0x3f));
}

// Lower sub-tables: the 11-bit code, 0x03c-0x7ff.
constexpr u32 lowerExt(u32 code, u32 dest, u32 ft, u32 fs)
{
    return lower(0x40, dest, ft, fs, code);
}

// The single-field selectors of DIV, MTIR and the like sit where dest is: fsf in bits 21-22,
// ftf in bits 23-24 (0 x, 1 y, 2 z, 3 w). The result goes in the dest argument.
constexpr u32 select(u32 fsf, u32 ftf)
{
    return (ftf & 3) << 2 | (fsf & 3);
}
} // namespace VuWords
