// Runs raw guest images on an EE provider until the guest executes BREAK or an instruction
// limit is reached: the engine of the ee-run tool and of the guest-program tests.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Utilities/Dependencies.h"

struct EeCpuProvider;

// A raw image (the .text of a guest program) and, when its symbol list exists, the addresses
// of its labels.
struct GuestImage {
    std::vector<u8> bytes;
    std::map<std::string, u32> symbols;

    // Throws std::runtime_error when the image cannot be read. The symbol list is the output of
    // nm ("address type name" per line); a missing list leaves symbols empty.
    static GuestImage Load(const std::string& imagePath, const std::string& symbolPath = std::string());
    // Throws std::out_of_range for an unknown label.
    u32 Symbol(const std::string& name) const;
};

// Status the runner gives the guest: kernel mode with coprocessors usable, and neither BEV nor
// ERL, so that exceptions take the ordinary vectors at 0x80000000.
static const u32 eeRunnerStatus = 0x70000000;

// Resets the machine (memory map and registers) the way a VM reset does, reserving the guest
// memory on first use, and marks the core thread's machine active and running so that the stop
// test lets the EE run. Then sets Status to eeRunnerStatus.
void eeRunnerResetMachine();

// Copies bytes into guest memory from address on (through the VTLB, byte by byte).
void eeRunnerLoad(const std::vector<u8>& bytes, u32 address);

enum class EeRunStop {
    Break, // the guest entered the breakpoint exception
    Limit, // the instruction limit was reached
};

struct EeRunResult {
    EeRunStop stop;
    u64 instructions;
    // Where the engine cannot tell how many instructions ran, why (instructions is then a guess).
    const char* unknownInstructions = nullptr;
};

// Steps the provider from the current pc. Instructions are counted one by one, a branch and its
// delay slot as two (derived from the costs each step charged); an instruction whose fetch
// missed counts as none. A step is never split, so the count may end one past the limit when
// the limit falls between a branch and its delay slot.
EeRunResult eeRunUntilBreak(const EeCpuProvider& provider, u64 instructionLimit);

// The same on the EE recompiler, which runs its run loop with every block start watched: it stops
// at the first block that starts at the breakpoint entry, or at the first block start after the
// limit. Instructions are counted as the interpreter counts them: each block entered by where it
// was left (its end, with the slot of a branch-likely not taken skipped, or the instruction that
// raised an exception), one for each step the recompiler leaves to the interpreter. Where that
// cannot be told (an exception taken with EXL set, a branch-likely whose target follows its
// slot), unknownInstructions says why. The recompiler is reset first unless the options already
// compile the watch into every block (PreBlockCheckEE); it is the active engine while it runs.
// When the core thread wants the EE back, it throws Exception::ExitCpuExecute, as the
// interpreter's step does.
EeRunResult eeRecRunUntilBreak(u64 instructionLimit);

// True right after the guest entered the breakpoint exception: Cause holds the BREAK code and
// pc stands at the vector it was taken to.
bool eeAtBreakpointEntry();

// One "name value" line each: r0..r31 as 128-bit hex, hi, lo, hi1, lo1, sa, pc, epc, cause,
// cycle, instructions (left out, with the reason on standard error, when not known) and the stop
// reason.
void eeRunnerPrintState(std::FILE* out, const EeRunResult& result);
