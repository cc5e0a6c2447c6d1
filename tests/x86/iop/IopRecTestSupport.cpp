/*
 * Runs one guest snippet twice from an identical start, once per CPU provider, and compares the
 * end states. Both engines work on the same global registers and RAM, so the runs go one after the
 * other: Prepare rebuilds the machine, Run steps it, and Capture copies the result out before the
 * next Prepare overwrites it. ExpectSame then compares the two copies.
 */
#include "IopRecTestSupport.h"

#include <cstring>

#include "core/base/EeEvents.h"
#include "core/base/IopEvents.h"
#include "core/iop/IopCounters.h"
#include "core/iop/IopHw.h"
#include "core/iop/IopMemory.h"
#include "tests/tools/EeRunner.h"
#include "tests/tools/IopRunner.h"
#include "x86/iop/IopRecompiler.h"

namespace
{
const char* const program = "iop/ioprec";
const u32 loadAddress = 0x00100000;
} // namespace

void IopRecTest::SetUpTestSuite()
{
    iopRecompilerCpu.ReserveMemory();
}

void IopRecTest::SetUp()
{
    eeRunnerResetMachine();
    console.Take();
}

void IopRecTest::TearDown()
{
    iopCpu = &iopInterpreterCpu;
}

u32 IopRecTest::Symbol(const char* label) const
{
    return guestProgram(program).Symbol(label);
}

void IopRecTest::Prepare(const char* label, const std::function<void()>& init)
{
    iopCpu = &iopInterpreterCpu;
    eeRunnerResetMachine();
    iopRunnerLoad(guestProgram(program).bytes, loadAddress);
    const u32 handler = Symbol("handler");
    const u32 handlerEnd = Symbol("handler_end");
    // The mask turns the handler's address into an offset into RAM, so 0x80101234 would give
    // 0x101234.
    std::memcpy(iopMemory + 0x80, iopMemory + (handler & 0x1fffff), handlerEnd - handler);
    std::memset(iopRegs.gpr, 0, sizeof(iopRegs.gpr));
    iopRegs.hi = iopRegs.lo = 0;
    // Exceptions go to the RAM vector at 0x80000080, interrupts stay off.
    iopRegs.cp0[iopCop0Status] = 0;
    iopRegs.cp0[iopCop0Cause] = 0;
    // Nothing of the counters comes due.
    iopNextCounterStart = iopRegs.cycle;
    iopNextCounterDelta = 0x10000000;
    iopEventDeadline = iopRegs.cycle + 0x10000000;
    iopRegs.pc = Symbol(label);
    // Runs last so that init can override anything set above, pc and RAM contents included.
    if (init) init();
}

IopEngineState IopRecTest::Capture(int slices)
{
    IopEngineState s;
    std::memcpy(s.gpr, iopRegs.gpr, sizeof(s.gpr));
    s.hi = iopRegs.hi;
    s.lo = iopRegs.lo;
    std::memcpy(s.cp0, iopRegs.cp0, sizeof(s.cp0));
    s.pc = iopRegs.pc;
    s.pcSegment = 0;
    s.cycle = iopRegs.cycle;
    s.ram.assign(iopMemory, iopMemory + iopRamSize);
    s.hw.assign(iopHwRegs, iopHwRegs + sizeof(iopHwRegs));
    s.slices = slices;
    return s;
}

IopEngineState IopRecTest::Run(const IopCpuProvider& cpu, const char* label,
                               const std::function<void()>& init, int sliceLimit)
{
    Prepare(label, init);
    iopCpu = &cpu;
    cpu.ResetState();
    const u32 done = Symbol("done");
    int slices = 0;
    // pc is checked only between slices, which works because done is a self-loop that holds pc
    // there. If the limit runs out first, the state is captured with pc elsewhere.
    while (iopRegs.pc != done && slices < sliceLimit) {
        cpu.RunCycles(8);
        ++slices;
    }
    IopEngineState s = Capture(slices);
    iopCpu = &iopInterpreterCpu;
    return s;
}

void IopRecTest::ExpectSame(const char* label, const std::function<void()>& init, u32 penalty,
                            const char* why)
{
    const IopEngineState a = Run(iopInterpreterCpu, label, init);
    const IopEngineState b = Run(iopRecompilerCpu, label, init);
    SCOPED_TRACE(std::string(label) + ": " + why);
    // A fatal failure returns from this function only, so callers that loop test HasFailure
    // themselves.
    ASSERT_EQ(a.pc, Symbol("done")) << "the interpreter never reached the end";
    EXPECT_EQ(b.pc, a.pc);
    for (int r = 0; r < 32; ++r)
        EXPECT_EQ(b.gpr[r], a.gpr[r]) << "r" << r;
    EXPECT_EQ(b.hi, a.hi);
    EXPECT_EQ(b.lo, a.lo);
    for (int r = 0; r < 32; ++r)
        EXPECT_EQ(b.cp0[r], a.cp0[r]) << "cop0 " << r;
    // For muldiv_variable the penalty is 7 + 7 + 40 + 40 = 94, so b.cycle must be exactly 94 above
    // a.cycle.
    EXPECT_EQ(b.cycle - penalty, a.cycle);
    EXPECT_TRUE(a.ram == b.ram) << "RAM differs";
}
