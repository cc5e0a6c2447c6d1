// Seeded random guest programs on the IOP interpreter: random words in IOP RAM, random general
// registers and COP0 state, run for a bounded number of instructions with exceptions and
// interrupts allowed. The host survives and the run returns; the results are not checked.
#include <random>

#include <gtest/gtest.h>

#include "Utilities/Exceptions.h"
#include "core/iop/IopCore.h"
#include "core/iop/IopMemory.h"
#include "tests/core/RandomGuest.h"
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
} // namespace

TEST(IopRandomGuest, RandomProgramsAndStateNeverHaltTheHost)
{
    const int rounds = randomGuestRounds(12);
    for (int round = randomGuestFirstRound(); round < rounds; ++round) {
        SCOPED_TRACE("seed " + std::to_string(round));
        std::mt19937 rng(0x10900000u + u32(round));
        eeRunnerResetMachine();
        randomGuestProgram(rng, iopMemory + programBase, programBytes, biasedOpcodes);
        for (u32& r : iopRegs.gpr)
            r = rng();
        iopRegs.gpr[0] = 0;
        iopRegs.hi = rng();
        iopRegs.lo = rng();
        const u32 prid = iopRegs.cp0[iopCop0Prid];
        for (u32& r : iopRegs.cp0)
            r = rng();
        iopRegs.cp0[iopCop0Prid] = prid;
        iopRegs.pc = programBase + (rng() % (programBytes / 4)) * 4;

        TestWatchdog watchdog(60, "an IOP interpreter run of seed " + std::to_string(round));
        try {
            iopRunUntilBreak(instructionLimit);
        } catch (const Exception::BaseException&) {
        }
    }
}
