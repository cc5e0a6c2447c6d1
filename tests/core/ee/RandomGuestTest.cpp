// Seeded random guest programs on the EE's engines: random words in RAM and scratchpad, random
// registers, FPU registers and COP0 state, run for a bounded number of instructions with
// exceptions and interrupts allowed, on the interpreter and, in rounds of their own, on the
// recompiler (whose unconstrained runs are held to survival only: it stops at block starts). Each run returns, ends only by the limit, the guest's break,
// its own fault or the core thread's pause, and leaves the BIOS images alone; with a second
// engine in the list, its final state is compared with the interpreter's field by field.
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "Utilities/Exceptions.h"
#include "core/ee/EeCpuProvider.h"
#include "core/ee/EeRegisters.h"
#include "core/memory/EeMemory.h"
#include "tests/core/RandomGuest.h"
#include "tests/core/RandomGuestFences.h"
#include "tests/core/TestCoreThreadLink.h"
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

// The EE's state record, field by field, for the engines compared on it.
struct EeState {
    u128 gpr[32];
    u128 hi, lo;
    u32 sa, pc;
    u32 cop0[32];
    u32 fpr[32];
    u32 fprc[32];
    u32 acc, accFlag;
    std::vector<u8> ram, scratchpad;
};

EeState eeStateNow()
{
    EeState s;
    std::memcpy(s.gpr, cpuRegs.gpr, sizeof(s.gpr));
    s.hi = cpuRegs.hi;
    s.lo = cpuRegs.lo;
    s.sa = cpuRegs.sa;
    s.pc = cpuRegs.pc;
    std::memcpy(s.cop0, cpuRegs.cop0.r, sizeof(s.cop0));
    std::memcpy(s.fpr, &eeFloatRegs.fpr, sizeof(s.fpr));
    std::memcpy(s.fprc, eeFloatRegs.fprc, sizeof(s.fprc));
    s.acc = eeFloatRegs.acc;
    s.accFlag = eeFloatRegs.accFlag;
    const u8* ram = eeMemoryArea(eeAreaMainRam);
    s.ram.assign(ram, ram + eeMemoryAreas[eeAreaMainRam].size);
    const u8* spr = eeMemoryArea(eeAreaScratchpad);
    s.scratchpad.assign(spr, spr + eeMemoryAreas[eeAreaScratchpad].size);
    return s;
}

// Runs on provider to the instruction limit, the guest's break, its fault, or the core thread's
// pause after 64 stop tests (the waits for a VU ask between their slices).
void runOn(const EeCpuProvider& provider)
{
    TestCoreThreadLink pausing(64);
    try {
        eeRunUntilBreak(provider, instructionLimit);
    } catch (const Exception::ExitCpuExecute&) {
        if (!pausing.StopWasRequested()) throw;
    }
}

// The same on the recompiler, whose limit is checked at block starts.
void runOnRecompiler()
{
    TestCoreThreadLink pausing(64);
    eeRecRunUntilBreak(instructionLimit);
}

RandomGuestRound<EeState> round(int n)
{
    RandomGuestRound<EeState> r;
    r.processor = "EE";
    r.seed = 0x5eed0000u + u32(n);
    r.prepare = [](std::mt19937& rng) {
        eeRunnerResetMachine();
        randomGuestProgram(rng, eeMemoryArea(eeAreaMainRam) + programBase, programBytes, biasedOpcodes);
        randomBytes(rng, eeMemoryArea(eeAreaScratchpad), eeMemoryAreas[eeAreaScratchpad].size);
        randomBytes(rng, cpuRegs.gpr, sizeof(cpuRegs.gpr));
        randomBytes(rng, &cpuRegs.hi, sizeof(cpuRegs.hi));
        randomBytes(rng, &cpuRegs.lo, sizeof(cpuRegs.lo));
        randomBytes(rng, &eeFloatRegs, sizeof(eeFloatRegs));
        // Most base registers aligned, so that a run gets past its first load or store (an
        // unaligned one stops the machine with the guest's address error).
        for (u128& g : cpuRegs.gpr)
            if (rng() % 4) g._u32[0] &= ~0xfu;
        cpuRegs.gpr[0] = u128{};
        cpuRegs.sa = rng() % 16;
        // COP0: random except the read-only identity; Status keeps the coprocessors usable half
        // the time so that the FPU and COP2 words run rather than trap.
        const u32 prid = cpuRegs.cop0.n.PRid;
        randomBytes(rng, cpuRegs.cop0.r, sizeof(cpuRegs.cop0.r));
        cpuRegs.cop0.n.PRid = prid;
        if (rng() % 2) cpuRegs.cop0.n.Status |= 0x30000000;
        cpuRegs.pc = programBase + (rng() % (programBytes / 4)) * 4;
    };
    r.engines = {{"interpreter", [] { runOn(eeInterpreterCpu); }}};
    r.capture = eeStateNow;
    r.fields = {randomGuestField("gpr", &EeState::gpr), randomGuestField("hi", &EeState::hi),
                randomGuestField("lo", &EeState::lo),   randomGuestField("sa", &EeState::sa),
                randomGuestField("pc", &EeState::pc),   randomGuestField("cop0", &EeState::cop0),
                randomGuestField("fpr", &EeState::fpr), randomGuestField("fprc", &EeState::fprc),
                randomGuestField("acc", &EeState::acc), randomGuestField("accFlag", &EeState::accFlag),
                randomGuestField("RAM", &EeState::ram), randomGuestField("scratchpad", &EeState::scratchpad)};
    r.fences = [] { return randomGuestReadOnlyFences(); };
    return r;
}
} // namespace

TEST(EeRandomGuest, RandomProgramsAndStateNeverHaltTheHost)
{
    const int rounds = randomGuestRounds(64);
    for (int n = randomGuestFirstRound(); n < rounds; ++n)
        runRandomGuestRound(round(n));
}

TEST(EeRandomGuest, RandomProgramsAndStateNeverHaltTheHostOnTheRecompiler)
{
    const int rounds = randomGuestRounds(16);
    for (int n = randomGuestFirstRound(); n < rounds; ++n) {
        RandomGuestRound<EeState> r = round(n);
        r.engines = {{"recompiler", runOnRecompiler}};
        runRandomGuestRound(r);
    }
}

TEST(EeRandomGuest, RoundsThatOnceHeldTheHostReturn)
{
    for (int n : keptRounds)
        runRandomGuestRound(round(n));
}
