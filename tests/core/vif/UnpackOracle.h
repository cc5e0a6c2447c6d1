// A scalar model of UNPACK written straight from the format, mask, mode and cycle tables: one
// element at a time, no tables of the product. The interpreter and the generated code are
// checked against it.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "Utilities/Dependencies.h"

namespace UnpackOracle
{
// Bytes per element of each vn/vl; 0 for the codes that are not formats.
inline u32 elementBytes(int vnvl)
{
    switch (vnvl) {
    case 0:
        return 4; // S-32
    case 1:
        return 2; // S-16
    case 2:
        return 1; // S-8
    case 4:
        return 8; // V2-32
    case 5:
        return 4; // V2-16
    case 6:
        return 2; // V2-8
    case 8:
        return 12; // V3-32
    case 9:
        return 6; // V3-16
    case 10:
        return 3; // V3-8
    case 12:
        return 16; // V4-32
    case 13:
        return 8; // V4-16
    case 14:
        return 4; // V4-8
    case 15:
        return 2; // V4-5
    default:
        return 0;
    }
}

inline u32 read32(const u8* p)
{
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}
inline u32 read16(const u8* p, bool usn)
{
    const u16 h = static_cast<u16>(p[0] | p[1] << 8);
    return usn ? h : static_cast<u32>(static_cast<s32>(static_cast<s16>(h)));
}
inline u32 read8(const u8* p, bool usn)
{
    return usn ? p[0] : static_cast<u32>(static_cast<s32>(static_cast<s8>(p[0])));
}

// The four lanes of one element at src (which has at least 16 readable bytes).
inline void lanes(int vnvl, bool usn, const u8* src, u32 out[4])
{
    const int vn = vnvl >> 2, vl = vnvl & 3;
    if (vnvl == 15) {
        const u32 v = static_cast<u32>(src[0] | src[1] << 8);
        out[0] = (v & 0x1f) << 3;
        out[1] = ((v >> 5) & 0x1f) << 3;
        out[2] = ((v >> 10) & 0x1f) << 3;
        out[3] = ((v >> 15) & 1) << 7;
        return;
    }
    u32 value[4];
    for (int i = 0; i < 4; ++i) {
        if (vl == 0)
            value[i] = read32(src + 4 * i);
        else if (vl == 1)
            value[i] = read16(src + 2 * i, usn);
        else
            value[i] = read8(src + i, usn);
    }
    // S: d0 in every lane; V2: d0 d1 d0 d1; V3 and V4: d0 d1 d2 d3 (V3's d3 follows the element).
    for (int l = 0; l < 4; ++l)
        out[l] = vn == 0 ? value[0] : vn == 1 ? value[l & 1] : value[l];
}

// One written quadword: the mode on the data lanes, then the mask (cycle row r = min(cycle, 3)).
inline void writeQuad(int vnvl, u32 mode, bool masked, u32 maskReg, u32 cycle, const u32 value[4], u32 row[4],
                      const u32 col[4], u32 dest[4])
{
    const u32 r = cycle < 3 ? cycle : 3;
    if (mode == 3) mode = 1; // treated as offset mode
    if (vnvl == 15) mode = 0;
    for (int l = 0; l < 4; ++l) {
        const u32 m = masked ? (maskReg >> (8 * r + 2 * l)) & 3 : 0;
        switch (m) {
        case 0:
            if (mode == 0)
                dest[l] = value[l];
            else if (mode == 1)
                dest[l] = value[l] + row[l];
            else {
                row[l] = row[l] + value[l];
                dest[l] = row[l];
            }
            break;
        case 1:
            dest[l] = row[l];
            break;
        case 2:
            dest[l] = col[r];
            break;
        default:
            break; // protected: keeps the old contents
        }
    }
}

struct Shape {
    int unit = 0; // 0 VIF0 (4 KB data memory), 1 VIF1 (16 KB)
    int vnvl = 12;
    bool usn = false;
    bool masked = false;
    u32 num = 1; // 1-256
    u32 addr = 0;
    u32 cl = 1, wl = 1;
    u32 mode = 0;
    u32 mask = 0;
    u32 row[4] = {};
    u32 col[4] = {};
};

struct Result {
    u32 row[4];
    u32 dataPos; // bytes, as the unit counts it (no wrap)
    u32 cycle;
    u32 bytesRead; // source bytes the unpack consumes
};

// The bytes the data phase expects.
inline u32 sourceBytes(const Shape& s)
{
    const u32 e = elementBytes(s.vnvl);
    if (s.cl < s.wl) return e * (s.cl * (s.num / s.wl) + std::min(s.cl, s.num % s.wl));
    return s.num * e;
}

// Runs the unpack on vuData (the unit's whole data memory). src holds sourceBytes(s) bytes and
// at least 16 readable bytes after every element start.
inline Result run(const Shape& s, const u8* src, u8* vuData)
{
    const u32 memBytes = s.unit ? 0x4000 : 0x1000;
    const u32 e = elementBytes(s.vnvl);
    Result res{};
    std::memcpy(res.row, s.row, sizeof(res.row));
    const u32 base = s.addr * 16;
    for (u32 i = 0; i < s.num; ++i) {
        u32 pos, element, inCycle;
        if (s.cl >= s.wl) {
            inCycle = s.wl ? i % s.wl : 0;
            pos = s.wl ? (i / s.wl) * s.cl + inCycle : i;
            element = i;
        } else {
            inCycle = i % s.wl;
            pos = i;
            // Fill quadwords take the element that comes next, without consuming it.
            element = (i / s.wl) * s.cl + std::min(inCycle, s.cl);
        }
        u32 value[4];
        lanes(s.vnvl, s.usn, src + element * e, value);
        u32* dest = reinterpret_cast<u32*>(vuData + ((base + pos * 16) & (memBytes - 1)));
        writeQuad(s.vnvl, s.mode, s.masked, s.mask, inCycle, value, res.row, s.col, dest);
    }
    if (s.cl >= s.wl) {
        const u32 done = s.wl ? s.num / s.wl : 0;
        res.dataPos = base + 16 * (s.num + done * (s.cl - s.wl));
        res.cycle = s.wl ? s.num % s.wl : 0;
    } else {
        res.dataPos = base + 16 * s.num;
        res.cycle = s.num % s.wl;
    }
    res.bytesRead = sourceBytes(s);
    return res;
}
} // namespace UnpackOracle
