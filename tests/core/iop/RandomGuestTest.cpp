// Seeded random guest programs on the IOP interpreter: random words in IOP RAM, random general
// registers and COP0 state, run for a bounded number of instructions with exceptions and
// interrupts allowed. Each run returns, ends with no exception (the IOP's faults are the guest's
// own exceptions) and leaves the EE's side alone; the results are not checked (the recompiler's
// rounds in tests/x86/iop compare the two engines).
#include <random>

#include <gtest/gtest.h>

#include "core/iop/IopCore.h"
#include "core/iop/IopMemory.h"
#include "tests/core/RandomGuest.h"
#include "tests/core/RandomGuestFences.h"
#include "tests/core/RandomIopState.h"
#include "tests/tools/EeRunner.h"
#include "tests/tools/IopRunner.h"

namespace
{
const u32 programBase = 0x00100000;
const u32 programBytes = 0x10000;
const u64 instructionLimit = 20000;

// Loads, stores and COP0 moves more often than random words give them, so that the hardware
// pages, the kernel segment and RFE are reached.
const u32 biasedOpcodes[] = {0x8c000000, 0xac000000, 0x80000000, 0xa0000000, 0x84000000, 0xa4000000,
                             0x40800000, 0x40000000, 0x42000010, 0x0000000c, 0x0000000d, 0x48000000};

RandomGuestRound<RandomGuestNoState> round(int n)
{
    RandomGuestRound<RandomGuestNoState> r;
    r.processor = "IOP";
    r.seed = 0x10900000u + u32(n);
    r.prepare = [](std::mt19937& rng) {
        eeRunnerResetMachine();
        randomGuestProgram(rng, iopMemory + programBase, programBytes, biasedOpcodes);
        randomGuestIopState(rng, programBase, programBytes);
    };
    r.engines = {{"interpreter", [] { iopRunUntilBreak(instructionLimit); }}};
    r.fences = [] { return randomGuestEeOnlyFences(); };
    return r;
}
} // namespace

TEST(IopRandomGuest, RandomProgramsAndStateNeverHaltTheHost)
{
    const int rounds = randomGuestRounds(12);
    for (int n = randomGuestFirstRound(); n < rounds; ++n)
        runRandomGuestRound(round(n));
}
