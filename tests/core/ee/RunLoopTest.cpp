// The interpreter provider: its run loop with the stop request, the boot-executable and
// fast-boot hooks, host exceptions leaving the loop, and the provider's other slots.
#include "EeTestSupport.h"

#include "Utilities/Exceptions.h"
#include "core/ee/R5900Exceptions.h"
#include "tests/core/CoreThreadSeam.h"
#include "core/cdvd/BootInfo.h"
#include "core/ee/BootHooks.h"
#include "core/ee/EeCpuProvider.h"
#include "core/ee/Interpreter/Interpreter.h"
#include "core/memory/Vtlb.h"

namespace
{

// Names the guest image in which PrepareSnippet and Symbol look up the labels used below.
const char* const program = "runloop";
// A page whose 32-bit writes ask the EE to stop, as the core thread does when it suspends.
const u32 stopRegister = 0x1a000000;

// The address and value are ignored, as the write itself is the request. The handler only changes
// the execution state; the guest runs on past the store until an event test notices it.
void VTLB_CALL requestStop(u32, u32)
{
    GetCoreThread().SetExecutionState(VmThreadState::Suspending);
}

// Guest code stops itself here: a snippet stores through register 4 into the stop page, the
// handler marks the core thread as suspending, and the run loop returns at a later event test. The
// core thread object is reached through GetCoreThread and outlives a single test, so its state and
// call count are set again for each one.
class RunLoop : public EeGuestTest
{
protected:
    void SetUp() override
    {
        EeGuestTest::SetUp();
        // Only the eighth slot, the 32-bit write, is filled, so a snippet has to use a 32-bit
        // store to ask for the stop.
        const int id = vtlbRegisterHandler(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                           requestStop, nullptr, nullptr);
        // Two mappings are needed: the first ties the physical page to the handler, the second
        // makes that page reachable at the same virtual address.
        vtlbMapHandler(stopRegister, id, vtlbPageSize);
        vtlbMapVirtual(stopRegister, stopRegister, vtlbPageSize);
        GetCoreThread().ClearGameStartedCalls();
    }

    void Prepare(const char* label)
    {
        PrepareSnippet(program, label);
        // Register 4 carries the stop address into every snippet, so a test must not reuse it for
        // its own arguments.
        SetRegister(program, {4, stopRegister});
        // An earlier test may have ended with the state at Suspending, which would stop this run
        // before its snippet had done its work.
        GetCoreThread().SetExecutionState(VmThreadState::Running);
    }
};

TEST_F(RunLoop, WithNoBootExecutableItRunsUntilTheStopRequest)
{
    // With an entry point set, the loop could return there instead of at the stop request, so the
    // test requires that none is set.
    ASSERT_EQ(bootElfEntry, bootElfEntryNone);
    Prepare("rl_count_then_stop");
    SetRegister(program, {3, 1000});
    eeInterpreterCpu.RunLoop();
    EXPECT_EQ(cpuRegs.gpr[2]._u64[0], 1000u) << "the loop ran to its end";
    // After its store the snippet spins on a branch to itself, so pc is still at rl_spin whenever
    // the stop is noticed.
    EXPECT_EQ(cpuRegs.pc, Symbol(program, "rl_spin")) << "stopped by the event test after the spin branch";
    EXPECT_EQ(cpuRegs.inDelaySlot, 0u);
}

// Register 2 counts the passes through the snippet, which shows that the second call resumed the
// guest instead of returning at once from the entry point where pc already stood.
TEST_F(RunLoop, ItReturnsAtTheBootExecutablesEntryPointAndNoticesTheGameStartOnce)
{
    Prepare("rl_entry_loop");
    bootElfEntry = Symbol(program, "rl_entry");
    eeInterpreterCpu.RunLoop();
    EXPECT_EQ(cpuRegs.pc, bootElfEntry);
    EXPECT_EQ(cpuRegs.gpr[2]._u64[0], 1u);
    EXPECT_TRUE(eeGameStartedFlag);
    EXPECT_EQ(GetCoreThread().GameStartedCalls(), 1);

    // The core thread calls the loop again: it goes on and meets the entry point once more.
    console.Take();
    eeInterpreterCpu.RunLoop();
    EXPECT_EQ(cpuRegs.pc, bootElfEntry);
    EXPECT_EQ(cpuRegs.gpr[2]._u64[0], 2u);
    // The game-started flag is still set from the first run, so meeting the entry point again is
    // only logged and not reported to the core thread.
    EXPECT_EQ(GetCoreThread().GameStartedCalls(), 1);
    char expected[96];
    std::snprintf(expected, sizeof(expected), "(R5900) Re-executed ELF Entry point (ignored) [addr=0x%08X]",
                  bootElfEntry);
    const std::vector<RecordedLine> lines = console.Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, wxString(expected).ToStdWstring());
    EXPECT_EQ(lines[0].color, Color_Green);
}

TEST_F(RunLoop, TheGameStartGivesTheCoreThreadItsChanceToStop)
{
    Prepare("rl_entry_loop");
    bootElfEntry = Symbol(program, "rl_entry");
    // This has to follow Prepare, which sets the state to Running. Even with a pause already
    // requested, the entry point is reached and the game start is reported before the loop ends.
    GetCoreThread().SetExecutionState(VmThreadState::Pausing);
    eeInterpreterCpu.RunLoop();
    EXPECT_EQ(cpuRegs.pc, bootElfEntry);
    EXPECT_EQ(GetCoreThread().GameStartedCalls(), 1);
    EXPECT_TRUE(eeGameStartedFlag);
}

TEST_F(RunLoop, FastBootRunsTheLoaderHookOnceWhenTheLoaderIsReached)
{
    Prepare("rl_to_loader");
    const GuestImage& image = guestProgram(program);
    // The image's bytes begin at guest address 0x00100000, so subtracting that from a symbol gives
    // its index in the byte vector.
    const u32 from = image.Symbol("rl_stop_code") - 0x00100000;
    const u32 to = image.Symbol("rl_stop_code_end") - 0x00100000;
    // The stop code is copied to the loader address and runs there, away from where it was linked,
    // so it must not depend on its own absolute address.
    eeRunnerLoad(std::vector<u8>(image.bytes.begin() + from, image.bytes.begin() + to), eeBiosLoaderAddress);
    eeFastBootPending = true;

    eeInterpreterCpu.RunLoop();
    // The request is used up by the hook, so reaching the loader address again would not run it a
    // second time.
    EXPECT_FALSE(eeFastBootPending);
    // No boot executable is recognised, so the hook reports the game start itself and the loop
    // runs on until the code at the loader stops it.
    EXPECT_EQ(GetCoreThread().GameStartedCalls(), 1);
    // The run ends on the second word of the copied code, which proves that execution went on into
    // the loader after the hook.
    EXPECT_EQ(cpuRegs.pc, eeBiosLoaderAddress + 4);
}

TEST_F(RunLoop, AddressErrorsLeaveTheLoopWithPcPastTheInstruction)
{
    Prepare("rl_misaligned");
    EXPECT_THROW(eeInterpreterCpu.RunLoop(), R5900Exception::AddressError);
    // pc is advanced before the instruction executes, and the host exception does not wind it
    // back.
    EXPECT_EQ(cpuRegs.pc, Symbol(program, "rl_misaligned") + 4);
    EXPECT_EQ(eeOpCycleAccum, 14u) << "the load's cost stays charged";
}

TEST_F(RunLoop, AnAddressErrorInADelaySlotSkipsTheSlotAndKeepsTheTarget)
{
    Prepare("rl_misaligned_in_slot");
    // A single step covers the branch and its delay slot, so the error is thrown while the branch
    // is still in progress.
    EXPECT_THROW(eeInterpreterCpu.StepOne(), R5900Exception::AddressError);
    EXPECT_EQ(cpuRegs.inDelaySlot, 0u) << "no stale mark for the next guest exception";
    // The branch is completed despite the error: pc is its target, not the word after the slot.
    EXPECT_EQ(cpuRegs.pc, Symbol(program, "rl_misaligned_target"));

    // The next guest exception is entered as one outside a delay slot.
    eeInterpreterCpu.StepOne();
    // A stale delay slot mark would put EPC one instruction before the target and set the BD bit
    // in Cause. The value 0x24 is exception code 9, a breakpoint, shifted left by 2, with BD
    // clear.
    EXPECT_EQ(cpuRegs.cop0.n.EPC, Symbol(program, "rl_misaligned_target"));
    EXPECT_EQ(cpuRegs.cop0.n.Cause, 0x24u);
}

TEST_F(RunLoop, TheStopTestLetsTheEeRunOnlyWhileTheMachineIsActiveAndNotSuspending)
{
    struct Case {
        bool active;
        VmThreadState state;
        bool stops;
    };
    const Case cases[] = {
        {true, VmThreadState::NotStarted, false}, {true, VmThreadState::Suspended, false},
        {true, VmThreadState::Paused, false},     {true, VmThreadState::Running, false},
        {true, VmThreadState::Suspending, true},  {true, VmThreadState::Pausing, true},
        {false, VmThreadState::Running, true},
    };
    // The last row has a running state but an inactive machine, so an inactive machine stops the
    // EE whatever the state says. A stop shows here as a thrown ExitCpuExecute, whereas the
    // RunLoop calls above return normally.
    for (const Case& c : cases) {
        GetCoreThread().SetMachineActive(c.active);
        GetCoreThread().SetExecutionState(c.state);
        if (c.stops)
            EXPECT_THROW(eeInterpreterCpu.TestStopRequest(), Exception::ExitCpuExecute)
                << static_cast<int>(c.state);
        else
            EXPECT_NO_THROW(eeInterpreterCpu.TestStopRequest()) << static_cast<int>(c.state);
    }
    // The core thread object is shared, so leaving the machine inactive would stop the runs of
    // later tests.
    GetCoreThread().SetMachineActive(true);
}

TEST_F(RunLoop, TheProviderSlotsOfTheInterpreter)
{
    EXPECT_EQ(eeCpu, &eeInterpreterCpu);
    cpuRegs.inDelaySlot = 1;
    eeOpCycleAccum = 6;
    // Resetting the engine clears the delay slot mark but not the uncharged instruction costs;
    // eeCoreReset is what drops those.
    eeInterpreterCpu.ResetState();
    EXPECT_EQ(cpuRegs.inDelaySlot, 0u);
    EXPECT_EQ(eeOpCycleAccum, 6u) << "the remainder survives a reset of the engine";
    EXPECT_EQ(eeInterpreterCpu.GetCacheSize(), 0u);

    try {
        // The exception must arrive with its concrete type. If it were thrown again as a base
        // class copy, the handler below would not match and the address and direction would be
        // lost.
        eeInterpreterCpu.RethrowCpuException(R5900Exception::AddressError(0x1234, true));
        ADD_FAILURE();
    } catch (const R5900Exception::AddressError& fault) {
        EXPECT_EQ(fault.Address(), 0x1234u);
        EXPECT_TRUE(fault.OnWrite());
    }
    try {
        eeInterpreterCpu.RethrowException(
            Exception::RuntimeError().SetDiagnosticText(L"from another thread"));
        // Reached only if the call returns, which a rethrow must not do.
        ADD_FAILURE();
    } catch (const Exception::RuntimeError& error) {
        EXPECT_EQ(error.DiagnosticText(), L"from another thread");
    }
}

} // namespace
