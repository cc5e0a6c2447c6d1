// What the GIF tests build packets from and the fresh state they start from.
#pragma once

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "Utilities/Dependencies.h"

// GIF tag fields: NLOOP, EOP, FLG (0 PACKED, 1 REGLIST, 2 IMAGE), NREG and the 16 register
// nibbles, low nibble first.
struct Tag {
    u32 nloop;
    bool eop;
    u32 flg;
    u32 nreg;
    u64 regs;
};

inline void appendWords(std::vector<u8>& out, u32 w0, u32 w1, u32 w2, u32 w3)
{
    const u32 w[4] = {w0, w1, w2, w3};
    const u8* p = reinterpret_cast<const u8*>(w);
    out.insert(out.end(), p, p + 16);
}

inline void appendTag(std::vector<u8>& out, const Tag& t)
{
    appendWords(out, t.nloop | (t.eop ? 0x8000u : 0), (t.flg << 26) | (t.nreg << 28),
                static_cast<u32>(t.regs), static_cast<u32>(t.regs >> 32));
}

// One A+D quadword: 64 bits of data for the GS register reg.
inline void appendAd(std::vector<u8>& out, u8 reg, u64 data)
{
    appendWords(out, static_cast<u32>(data), static_cast<u32>(data >> 32), reg, 0);
}

// n quadwords whose words count up from seed.
inline void appendData(std::vector<u8>& out, u32 n, u32 seed = 0x100)
{
    for (u32 i = 0; i < n; ++i)
        appendWords(out, seed + i * 4, seed + i * 4 + 1, seed + i * 4 + 2, seed + i * 4 + 3);
}

inline std::vector<u8> concat(std::vector<u8> a, const std::vector<u8>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A ring packet as recorded: command, then its three words.
struct RingPacket {
    u32 command, a, b, c;
    bool operator==(const RingPacket& o) const
    {
        return command == o.command && a == o.a && b == o.b && c == o.c;
    }
};
inline std::ostream& operator<<(std::ostream& os, const RingPacket& p)
{
    return os << "{" << p.command << ", " << p.a << ", " << p.b << ", " << p.c << "}";
}

// The GIF and ring packets recorded so far, other commands left out.
std::vector<RingPacket> gifRingPackets(bool withWaits = false);

// An idle GIF with empty paths, the GS registers at their reset values, no interrupt, nothing
// recorded, the settings at their defaults.
void resetGifMachine();
