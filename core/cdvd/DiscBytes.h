// Byte forms of disc records: little-endian fields of images and directory records, and sector
// times in BCD as the disc's headers and subchannel records hold them.
#pragma once

#include "Utilities/Dependencies.h"

struct SectorTime {
    u8 minute;
    u8 second;
    u8 frame;
};

// Two decimal digits of a value below 100.
constexpr u8 toBcd(u32 value)
{
    return u8((value / 10) * 16 + value % 10);
}

// The value of two decimal digits.
constexpr u32 fromBcd(u8 value)
{
    return (value >> 4) * 10u + (value & 0x0f);
}

constexpr SectorTime sectorTimeBcd(u32 sectors)
{
    return {toBcd(sectors / 4500), toBcd((sectors / 75) % 60), toBcd(sectors % 75)};
}

inline u32 discLe16(const u8* p)
{
    return p[0] | (p[1] << 8);
}

inline u32 discLe32(const u8* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (u32(p[3]) << 24);
}
