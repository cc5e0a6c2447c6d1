// Runs IOP snippets of tests/guest/iop/ioprec.S on the interpreter and on the recompiler from the
// same state, in the 8-EE-cycle slices the EE hands out, until the snippet jumps into its final
// self-loop, and captures what the comparison needs.
#pragma once

#include <functional>
#include <vector>

#include "tests/core/ee/EeTestSupport.h"

#include "core/iop/IopCore.h"

struct IopEngineState {
    u32 gpr[32];
    u32 hi, lo;
    u32 cp0[32];
    u32 pc;
    u32 pcSegment; // bits 29-31 of pc where a test compares them apart, else 0
    u32 cycle;
    std::vector<u8> ram;
    std::vector<u8> hw; // the hardware register image
    int slices;
};

class IopRecTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    u32 Symbol(const char* label) const;
    // Resets the machine, loads the snippets and the exception handler, clears the registers and
    // runs init; pc is the label's address.
    void Prepare(const char* label, const std::function<void()>& init);
    // Prepare, then slices on cpu until pc reaches "done" (or the slice limit).
    IopEngineState Run(const IopCpuProvider& cpu, const char* label, const std::function<void()>& init,
                       int sliceLimit = 20000);
    static IopEngineState Capture(int slices);
    // Both engines from the same start; the recompiler's cycle exceeds the interpreter's by penalty.
    void ExpectSame(const char* label, const std::function<void()>& init, u32 penalty, const char* why);

    RecordingConsole console;
};
