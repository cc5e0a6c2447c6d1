// The IOP's side of a random guest round: random general registers, HI, LO and COP0 (but its
// read-only identity), and a pc on a word of the program.
#pragma once

#include <random>

#include "core/iop/IopCore.h"

inline void randomGuestIopState(std::mt19937& rng, u32 programBase, u32 programBytes)
{
    for (int g = 1; g < 32; ++g)
        iopRegs.gpr[g] = rng();
    iopRegs.hi = rng();
    iopRegs.lo = rng();
    const u32 prid = iopRegs.cp0[iopCop0Prid];
    for (u32& c : iopRegs.cp0)
        c = rng();
    iopRegs.cp0[iopCop0Prid] = prid;
    iopRegs.pc = programBase + (rng() % (programBytes / 4)) * 4;
}
