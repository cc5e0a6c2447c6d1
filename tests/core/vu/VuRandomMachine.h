// The random machine of the VU rounds (tests/core/vu/RandomGuestTest.cpp and the recompilers'
// rounds): both units cleared and pointed at the round's memories, then the unit's micro and data
// memory, VF and VI registers and TPC drawn from rng.
#pragma once

#include <cstring>
#include <random>

#include "core/gs/GifUnit.h"
#include "core/vu/VuProvider.h"

inline void vuRandomMachine(std::mt19937& rng, int unit, u8 (&micro)[2][0x4000], u8 (&data)[2][0x4000])
{
    VuCoreState& vu = unit ? VU1 : VU0;
    std::memset(&VU0, 0, sizeof(VU0));
    std::memset(&VU1, 0, sizeof(VU1));
    VU0.microMem = micro[0];
    VU0.dataMem = data[0];
    VU1.microMem = micro[1];
    VU1.dataMem = data[1];
    // Upper words rarely carry the end, debug-halt and trace-halt bits, so that programs
    // run on rather than stopping after a pair or two.
    for (u32 at = 0; at < sizeof(micro[unit]); at += 8) {
        u32 lower = rng(), upper = rng();
        if (rng() % 256) upper &= ~0x58000000u;
        std::memcpy(micro[unit] + at, &lower, 4);
        std::memcpy(micro[unit] + at + 4, &upper, 4);
    }
    for (u8& b : data[unit])
        b = u8(rng());
    for (auto& vf : vu.VF)
        for (u32& w : vf.UL)
            w = rng();
    VU0.VF[0].F[3] = VU1.VF[0].F[3] = 1.0f;
    for (int i = 1; i < 16; ++i)
        vu.VI[i].UL = rng() & 0xffff;
    vu.VI[REG_TPC].UL = (rng() % ((unit ? 0x4000 : 0x1000) / 8)) * 8;
    gifUnit.ResetState(false);
}
