// Seeded random words through the IOP recompiler: random IOP RAM, registers and COP0 state, run
// for a bounded number of slices. Only the host's survival is the property here; whether the
// recompiler matches the interpreter is the differential tests' business.
#include <random>

#include "IopRecTestSupport.h"
#include "core/iop/IopMemory.h"
#include "tests/core/RandomGuest.h"
#include "x86/iop/IopRecompiler.h"

namespace
{
const u32 programBase = 0x00100000;
const u32 programBytes = 0x10000;
const int sliceLimit = 2500;

// Loads, stores, COP0 moves, RFE, system calls and jumps more often than random words give them.
const u32 biasedOpcodes[] = {0x8c000000, 0xac000000, 0x80000000, 0xa0000000, 0x40800000, 0x40000000,
                             0x42000010, 0x0000000c, 0x0000000d, 0x10000000, 0x0c000000, 0x00000008};

class IopRecRandomGuest : public IopRecTest
{
};

TEST_F(IopRecRandomGuest, RandomProgramsAndStateNeverHaltTheHost)
{
    const int rounds = randomGuestRounds(12);
    for (int round = randomGuestFirstRound(); round < rounds; ++round) {
        SCOPED_TRACE("seed " + std::to_string(round));
        std::mt19937 rng(0x1093c000u + u32(round));
        Prepare("done", [&] {
            randomGuestProgram(rng, iopMemory + programBase, programBytes, biasedOpcodes);
            for (int r = 1; r < 32; ++r)
                iopRegs.gpr[r] = rng();
            iopRegs.hi = rng();
            iopRegs.lo = rng();
            const u32 prid = iopRegs.cp0[iopCop0Prid];
            for (u32& r : iopRegs.cp0)
                r = rng();
            iopRegs.cp0[iopCop0Prid] = prid;
            iopRegs.pc = programBase + (rng() % (programBytes / 4)) * 4;
        });
        iopCpu = &iopRecompilerCpu;
        iopRecompilerCpu.ResetState();
        {
            TestWatchdog watchdog(60, "an IOP recompiler run of seed " + std::to_string(round));
            for (int slice = 0; slice < sliceLimit; ++slice)
                iopRecompilerCpu.RunCycles(64);
        }
        iopCpu = &iopInterpreterCpu;
    }
}
} // namespace
