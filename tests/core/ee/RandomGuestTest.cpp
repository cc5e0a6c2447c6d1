// Seeded random guest programs on the EE's engines: random words in RAM and scratchpad, random
// registers, FPU registers and COP0 state, run for a bounded number of instructions with
// exceptions and interrupts allowed, on the interpreter and, in rounds of their own, on the
// recompiler (whose unconstrained runs are held to survival only: it stops at block starts).
// Each run returns, ends only by the limit, the guest's break, its own fault or the core
// thread's pause, and leaves the BIOS images alone.
//
// The comparable form of a seed runs the same program on both engines to the first breakpoint
// entry and compares the final states field by field: interrupts off, every RAM word outside the
// program and the data window a BREAK (the vectors too, so any exception ends the run there),
// and the program's words rewritten where the engines part by design (the table below).
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "Utilities/Exceptions.h"
#include "SystemBase/CoreConfig.h"
#include "core/base/EeRegisters.h"
#include "core/ee/EeCpuProvider.h"
#include "core/memory/EeMemory.h"
#include "tests/core/RandomGuest.h"
#include "tests/core/RandomGuestFences.h"
#include "tests/common/emitter/ScopedHostWithout.h"
#include "core/vu/VuCore.h"
#include "tests/core/TestCoreThreadLink.h"
#include "tests/core/ee/EeComparableCop2.h"
#include "tests/core/ee/EeMachineState.h"
#include "tests/core/ee/EeRecShippedRun.h"
#include "tests/core/vu/VuRandomProgram.h"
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

// Rounds of long runs that once held the host or broke a fence: 1088 starts a VU1 program without
// an end through CMSAR1, which VIF1's VU-end event then waited for inside the instruction; 20112
// meets a VU0 program without an end or an M bit in QMFC2's interlock, which waits as the
// hardware does until the core thread asks the EE to stop; 349 stores a quadword into the ROM.
const int keptRounds[] = {1088, 20112, 349};

// The same on the recompiler: 362 has a BC0FL in the slot of a BC0FL, which once translated
// itself as its own slot until the host's stack ran out; 49, 154 and 349 store into the ROM
// (49 an unaligned word), 234 into the EROM.
const int keptRecompilerRounds[] = {362, 49, 154, 234, 349};

// Runs to the instruction limit, the guest's break, its fault, or the core thread's pause after
// 64 stop tests (the waits for a VU ask between their slices).
void runPausable(const std::function<void()>& run)
{
    TestCoreThreadLink pausing(64);
    try {
        run();
    } catch (const Exception::ExitCpuExecute&) {
        if (!pausing.StopWasRequested()) throw;
    }
}

void runOn(const EeCpuProvider& provider)
{
    runPausable([&] { eeRunUntilBreak(provider, instructionLimit); });
}

// The same on the recompiler, whose limit is checked at block starts.
void runOnRecompiler()
{
    runPausable([] { eeRecRunUntilBreak(instructionLimit); });
}

RandomGuestRound<EeMachineState> round(int n)
{
    RandomGuestRound<EeMachineState> r;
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
    r.capture = [] { return eeMachineStateNow(); };
    r.fields = eeMachineStateFields();
    r.fences = [] { return randomGuestReadOnlyFences(); };
    return r;
}

// The comparable form. Loads and stores go through windowBase, which the program's words never
// write, into a window of random data that no jump of the program aims at.
const int windowBase = 28;
const u32 windowAddress = 0x00180000;
const u32 windowBytes = 0x8000;
const u32 breakWord = 0x0000000d;
const u32 nopWord = 0;

// The fields of an instruction word.
struct Word {
    explicit Word(u32 w)
        : op(w >> 26), rs((w >> 21) & 31), rt((w >> 16) & 31), rd((w >> 11) & 31), funct(w & 0x3f)
    {
    }
    u32 op, rs, rt, rd, funct;
};

// The loads and stores by opcode with the bytes they access. PREF counts as a quadword access:
// its address is the base's too.
struct Access {
    u32 op, bytes;
};
const Access accesses[] = {
    {0x20, 1},  {0x24, 1},  {0x28, 1},                                     // LB LBU SB
    {0x21, 2},  {0x25, 2},  {0x29, 2},                                     // LH LHU SH
    {0x22, 4},  {0x23, 4},  {0x26, 4},  {0x27, 4},  {0x2a, 4},  {0x2b, 4}, // LWL LW LWR LWU SWL SW
    {0x2e, 4},  {0x31, 4},  {0x39, 4},                                     // SWR LWC1 SWC1
    {0x1a, 8},  {0x1b, 8},  {0x2c, 8},  {0x2d, 8},  {0x37, 8},  {0x3f, 8}, // LDL LDR SDL SDR LD SD
    {0x1e, 16}, {0x1f, 16}, {0x36, 16}, {0x3e, 16}, {0x33, 16},            // LQ SQ LQC2 SQC2 PREF
};

// Bytes of the access of a load or store word, 0 for any other word.
u32 accessBytes(u32 w)
{
    for (const Access& a : accesses)
        if (a.op == Word(w).op) return a.bytes;
    return 0;
}

bool isJumpOrBranch(u32 w)
{
    const Word f(w);
    if (f.op == 0) return f.funct == 0x08 || f.funct == 0x09;                // JR JALR
    if (f.op == 1) return (f.rt & 0x0c) == 0;                                // BLTZ..BGEZL, BLTZAL..BGEZALL
    if (f.op >= 0x10 && f.op <= 0x12) return f.rs == 8;                      // BC0x BC1x BC2x
    return (f.op >= 0x02 && f.op <= 0x07) || (f.op >= 0x14 && f.op <= 0x17); // J..BGTZ, BEQL..BGTZL
}

bool raisesAnException(u32 w)
{
    const Word f(w);
    if (f.op == 0)
        return f.funct == 0x0c || f.funct == 0x0d ||
               (f.funct >= 0x30 && f.funct <= 0x36);  // SYSCALL BREAK TGE..TNE
    return f.op == 1 && f.rt >= 0x08 && f.rt <= 0x0e; // TGEI..TNEI
}

// A word of the program as the comparable form runs it, or the word itself.
struct Rewrite {
    bool (*applies)(u32 w);
    u32 (*rewrite)(u32 w);
    const char* reason;
};

const Rewrite rewrites[] = {
    {[](u32 w) {
         const Word f(w);
         return f.op == 0 && (f.funct == 0x20 || f.funct == 0x22 || f.funct == 0x2c || f.funct == 0x2e);
     },
     [](u32 w) { return w | 1; },
     "ADD, SUB, DADD and DSUB wrap on the recompiler where the interpreter raises the overflow "
     "exception: their unsigned twins"},
    {[](u32 w) { return Word(w).op == 0x08 || Word(w).op == 0x18; }, [](u32 w) { return w | (1u << 26); },
     "ADDI and DADDI wrap on the recompiler: ADDIU and DADDIU"},
    {[](u32 w) { return Word(w).op == 1 && (Word(w).rt & 0x1c) == 0x10; },
     [](u32 w) { return w & ~(0x10u << 16); },
     "BLTZAL, BGEZAL, BLTZALL and BGEZALL: the recompiler writes the link also when the branch is not "
     "taken: their forms without the link"},
    {[](u32 w) { return Word(w).op == 0x10; },
     [](u32 w) {
         static const u32 harmless[] = {2, 3, 4, 5, 8, 10, 14, 28, 29, 30};
         switch (w & 3) {
         case 0:
             return 0x42000038u; // EI
         case 1:
             return 0x42000039u; // DI
         default:                // MTC0
             return 0x40800000u | (w & (31u << 16)) | harmless[(w >> 2) % std::size(harmless)] << 11;
         }
     },
     "COP0 words: MFC0 sign-extends and does not mask Status on the recompiler, Count follows time, "
     "TLB writes change a mapping that code read through the physical map does not follow, and "
     "ERET and the BC0 branches depend on all of these: EI, DI and MTC0 of registers without side "
     "effects"},
    {[](u32 w) { return Word(w).op == 0x2f; }, [](u32) { return nopWord; },
     "CACHE does nothing on the recompiler, which emulates no data cache; the interpreter's index "
     "operations read and write tags through TagLo"},
    {[](u32 w) { return Word(w).op == 0x11 && Word(w).rs == 2; }, [](u32) { return nopWord; },
     "CFC1 of FCR31 is masked on the recompiler"},
    {[](u32 w) { return Word(w).op == 0x11 && Word(w).rs == 16; },
     [](u32 w) { return (w & 0xffe0ffc0u) | 6; },
     "FPU arithmetic and compares: on random operands the recompiler's paths clamp and round "
     "apart: MOV.S of the same registers, which every path copies unchanged"},
    {[](u32 w) { return Word(w).op == 0x11 && Word(w).rs == 20; }, [](u32) { return nopWord; },
     "FPU conversions from words: the recompiler's paths round apart"},
    {[](u32 w) { return Word(w).op == 0x12; }, comparableCop2,
     "COP2 words: the micro-program calls and the interlock run VU0 against EE time, which the "
     "engines count apart; the macro operations round and set flags apart on inexact results, "
     "read ACC and Q after their own rounding, and CFC2 of VI0-15 and CTC2 of the control "
     "registers part by design: the exact operations, the moves and the transfers where the "
     "engines agree"},
    {[](u32 w) { return Word(w).rt == windowBase || Word(w).rd == windowBase; },
     [](u32 w) {
         if (Word(w).rt == windowBase) w ^= 1u << 16;
         if (Word(w).rd == windowBase) w ^= 1u << 11;
         return w;
     },
     "no word writes the window's base (this also renames sources, which matters not)"},
    {[](u32 w) {
         const Word f(w);
         return f.op == 0 && (f.funct == 0x08 || f.funct == 0x09) && f.rs == windowBase;
     },
     [](u32 w) { return w ^ (1u << 21); }, "no jump into the window, whose words the stores change"},
    {[](u32 w) { return accessBytes(w) != 0; },
     [](u32 w) {
         const u32 offset = (w & (windowBytes - 1)) & ~(accessBytes(w) - 1);
         return (w & 0xfc1f0000) | (u32(windowBase) << 21) | offset;
     },
     "loads and stores aligned in the window: the recompiler checks no alignment, and a store into "
     "a running block takes effect there only at its next entry"},
};

// In the word after a branch or jump: branches and words that raise an exception.
const Rewrite slotRewrites[] = {
    {isJumpOrBranch, [](u32) { return nopWord; }, "the recompiler skips a branch in a delay slot"},
    {raisesAnException, [](u32) { return nopWord; },
     "the recompiler keeps no delay-slot flag: an exception in a slot gets BD clear"},
};

u32 rewritten(u32 w, const Rewrite* table, size_t rows)
{
    for (size_t i = 0; i < rows; ++i)
        if (table[i].applies(w)) w = table[i].rewrite(w);
    return w;
}

EeRunStop comparableStop = EeRunStop::Limit;

RandomGuestRound<EeMachineState> comparableRound(int n)
{
    RandomGuestRound<EeMachineState> r = round(n);
    const auto drawn = r.prepare;
    r.prepare = [drawn](std::mt19937& rng) {
        drawn(rng);
        u32* ram = reinterpret_cast<u32*>(eeMemoryArea(eeAreaMainRam));
        u32* const program = ram + programBase / 4;
        for (u32 i = 0; i < programBytes / 4; ++i)
            program[i] = rewritten(program[i], rewrites, std::size(rewrites));
        for (u32 i = 0; i + 1 < programBytes / 4; ++i)
            if (isJumpOrBranch(program[i]))
                program[i + 1] = rewritten(program[i + 1], slotRewrites, std::size(slotRewrites));
        // The slot of a branch in the last word would be the BREAK after the program, where the
        // engines part as for an exception in any slot.
        if (isJumpOrBranch(program[programBytes / 4 - 1])) program[programBytes / 4 - 1] = nopWord;
        const u32 words = eeMemoryAreas[eeAreaMainRam].size / 4;
        for (u32 i = 0; i < words; ++i) {
            const u32 at = i * 4;
            if (at - programBase >= programBytes && at - windowAddress >= windowBytes) ram[i] = breakWord;
        }
        // The run on blocks as shipped stops after the general vector's first word.
        ram[(eeShippedRunVector & 0x1fffffff) / 4] = eeShippedRunStopper;
        // Interrupts off (no IE), outside any exception (no EXL, ERL), coprocessors usable;
        // the other COP0 registers stay random, as no word of the program reads them.
        cpuRegs.cop0.n.Status = eeRunnerStatus;
        cpuRegs.cop0.n.Cause = 0;
        cpuRegs.gpr[windowBase] = u128{};
        cpuRegs.gpr[windowBase]._u32[0] = windowAddress;
        // VU0 for the macro operations.
        VuRandomProgram::exactRegisters(VU0, rng);
    };
    r.engines = {
        {"interpreter", [] { comparableStop = eeRunUntilBreak(eeInterpreterCpu, instructionLimit).stop; }},
        {"recompiler",
         [] {
             // The recompiler counts whole blocks: room to reach the break the interpreter reached.
             comparableStop = eeRecRunUntilBreak(4 * instructionLimit).stop;
         }},
        {"recompiler on blocks as shipped", [] { comparableStop = eeRecRunShipped(64 * instructionLimit); }}};
    r.capture = [] { return eeMachineStateNow(comparableStop); };
    r.differences = {eeCountDiffers, eeMacroStickyBitsDiffer};
    r.comparable = [](const EeMachineState& interpreter) { return interpreter.stop == EeRunStop::Break; };
    return r;
}
} // namespace

TEST(EeRandomGuest, RandomProgramsAndStateNeverHaltTheHost)
{
    const int rounds = randomGuestRounds(64);
    for (int n = randomGuestFirstRound(); n < rounds; ++n)
        runRandomGuestRound(round(n));
}

namespace
{
// Runs body on the full host and with SSE2 only (the recompiler resets before each run), with the
// FPU on its default path and on its full-precision path.
void onEveryRecompilerSetting(const std::function<void()>& body)
{
    const RecompilerConfig saved = coreConfig.Cpu.Recompiler;
    for (const bool fullMode : {false, true}) {
        coreConfig.Cpu.Recompiler.fpuFullMode = fullMode;
        for (const u32 without : {0u, x86Feature_SSSE3 | x86Feature_SSE41}) {
            SCOPED_TRACE(testing::Message() << (without ? "with SSE2 only" : "on the full host")
                                            << (fullMode ? ", FPU full precision" : ""));
            ScopedHostWithout host(without);
            body();
        }
    }
    coreConfig.Cpu.Recompiler = saved;
}

// Round n on the recompiler alone, held to survival.
RandomGuestRound<EeMachineState> recompilerRound(int n)
{
    RandomGuestRound<EeMachineState> r = round(n);
    r.engines = {{"recompiler", runOnRecompiler}};
    return r;
}
} // namespace

TEST(EeRandomGuest, RandomProgramsAndStateNeverHaltTheHostOnTheRecompiler)
{
    const int rounds = randomGuestRounds(16);
    onEveryRecompilerSetting([&] {
        for (int n = randomGuestFirstRound(); n < rounds; ++n)
            runRandomGuestRound(recompilerRound(n));
    });
}

TEST(EeRandomGuest, RoundsThatOnceHeldTheHostReturn)
{
    for (int n : keptRounds)
        runRandomGuestRound(round(n));
}

TEST(EeRandomGuest, RoundsThatOnceHeldTheHostReturnOnTheRecompiler)
{
    onEveryRecompilerSetting([&] {
        for (int n : keptRecompilerRounds)
            runRandomGuestRound(recompilerRound(n));
    });
}

TEST(EeRandomGuest, TheComparableFormEndsAsOnTheInterpreter)
{
    const int rounds = randomGuestRounds(32);
    onEveryRecompilerSetting([&] {
        int compared = 0;
        for (int n = randomGuestFirstRound(); n < rounds; ++n)
            compared += runRandomGuestRound(comparableRound(n));
        // Most programs reach a BREAK of the filled RAM well before the limit.
        EXPECT_GE(compared, (rounds - randomGuestFirstRound()) / 2);
    });
}

// Comparable rounds that once parted: 1775 ends its program with a branch, whose slot was the
// BREAK after it.
TEST(EeRandomGuest, ComparableRoundsThatOncePartedAgree)
{
    for (int n : {1775})
        EXPECT_TRUE(runRandomGuestRound(comparableRound(n))) << "round " << n << " compared";
}
