// Seeded random guest programs on the EE interpreter: random words in RAM and scratchpad,
// random registers, FPU registers and COP0 state, run for a bounded number of instructions with
// exceptions and interrupts allowed. Whatever the words do, the host survives and the run
// returns; what the guest computes is not checked.
#include <random>

#include <gtest/gtest.h>

#include "Utilities/Exceptions.h"
#include "core/ee/CoreThreadLink.h"
#include "core/ee/EeCpuProvider.h"
#include "core/ee/EeRegisters.h"
#include "core/ee/R5900Exceptions.h"
#include "core/memory/EeMemory.h"
#include "tests/core/RandomGuest.h"
#include "tests/tools/EeRunner.h"

namespace
{
const u32 programBase = 0x00100000;
const u32 programBytes = 0x10000;
const u64 instructionLimit = 20000;

template <typename T> void randomBytes(std::mt19937& rng, T* place, size_t bytes)
{
    u8* p = reinterpret_cast<u8*>(place);
    for (size_t i = 0; i < bytes; ++i)
        p[i] = u8(rng());
}

// Instructions that reach the kernel and the hardware more often than random words do: loads and
// stores through a base register of random value, the system calls, COP0 moves, ERET, cache ops.
const u32 biasedOpcodes[] = {0x8c000000, 0xac000000, 0xdc000000, 0xfc000000, 0x78000000, 0x7c000000,
                             0x40800000, 0x40000000, 0x42000018, 0x0000000c, 0x0000000d, 0xbc000000};

// Rounds of long runs that once held the host: 1088 starts a VU1 program without an end through
// CMSAR1, which VIF1's VU-end event then waited for inside the instruction; 20112 meets a VU0
// program without an end or an M bit in QMFC2's interlock, which waits as the hardware does
// until the core thread asks the EE to stop.
const int keptRounds[] = {1088, 20112};

// The core thread as the user's pause makes it: after a number of stop tests (the waits for a VU
// ask between their slices) it asks the EE to return.
class PausingThreadLink final : public EeCoreThreadLink
{
public:
    explicit PausingThreadLink(EeCoreThreadLink& machine) : m_machine(machine) {}
    bool HasPendingStateChange() const override { return ++m_stopTests > 64 || m_machine.HasPendingStateChange(); }
    wxString GetBootElfPath() const override { return m_machine.GetBootElfPath(); }
    void GameStarted() override { m_machine.GameStarted(); }
    void ApplyVsyncPatches() override { m_machine.ApplyVsyncPatches(); }

private:
    EeCoreThreadLink& m_machine;
    mutable int m_stopTests = 0;
};

void runRound(int round)
{
    SCOPED_TRACE("seed " + std::to_string(round));
    std::mt19937 rng(0x5eed0000u + u32(round));
    eeRunnerResetMachine();
    randomGuestProgram(rng, eeMemoryArea(eeAreaMainRam) + programBase, programBytes, biasedOpcodes);
    randomBytes(rng, eeMemoryArea(eeAreaScratchpad), eeMemoryAreas[eeAreaScratchpad].size);
    randomBytes(rng, cpuRegs.gpr, sizeof(cpuRegs.gpr));
    randomBytes(rng, &cpuRegs.hi, sizeof(cpuRegs.hi));
    randomBytes(rng, &cpuRegs.lo, sizeof(cpuRegs.lo));
    randomBytes(rng, &eeFloatRegs, sizeof(eeFloatRegs));
    // Most base registers aligned, so that a run gets past its first load or store (an
    // unaligned one stops the machine with the guest's address error).
    for (u128& r : cpuRegs.gpr)
        if (rng() % 4) r._u32[0] &= ~0xfu;
    cpuRegs.gpr[0] = u128{};
    cpuRegs.sa = rng() % 16;
    // COP0: random except the read-only identity; Status keeps the coprocessors usable half
    // the time so that the FPU and COP2 words run rather than trap.
    const u32 prid = cpuRegs.cop0.n.PRid;
    randomBytes(rng, cpuRegs.cop0.r, sizeof(cpuRegs.cop0.r));
    cpuRegs.cop0.n.PRid = prid;
    if (rng() % 2) cpuRegs.cop0.n.Status |= 0x30000000;
    cpuRegs.pc = programBase + (rng() % (programBytes / 4)) * 4;

    TestWatchdog watchdog(60, "an EE interpreter run of seed " + std::to_string(round));
    EeCoreThreadLink& machine = eeCoreThreadLink();
    PausingThreadLink pausing(machine);
    eeSetCoreThreadLink(&pausing);
    try {
        eeRunUntilBreak(eeInterpreterCpu, instructionLimit);
    } catch (const BaseR5900Exception&) {
        // An address error stops the machine with the guest's fault, as on the core thread.
    } catch (const Exception::ExitCpuExecute&) {
    } catch (const Exception::BaseException&) {
    }
    eeSetCoreThreadLink(&machine);
}
} // namespace

TEST(EeRandomGuest, RandomProgramsAndStateNeverHaltTheHost)
{
    const int rounds = randomGuestRounds(64);
    for (int round = randomGuestFirstRound(); round < rounds; ++round)
        runRound(round);
}

TEST(EeRandomGuest, RoundsThatOnceHeldTheHostReturn)
{
    for (int round : keptRounds)
        runRound(round);
}
