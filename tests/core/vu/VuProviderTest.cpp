// The interpreter providers and the micro-program controls: Execute's budget and its extra pair,
// the time slices against the EE's cycle and deadline, the starts and waits (also in MTVU mode
// and against a stop request), the force resets, the miscount line and the load step.
#include <cstring>

#include <gtest/gtest.h>

#include "tests/core/MtvuQueued.h"
#include "SystemBase/CoreConfig.h"
#include "tests/core/StateStreams.h"
#include "core/base/EeEvents.h"
#include "core/base/EeRegisters.h"
#include "core/ee/EeCpuProvider.h"
#include "core/ee/EeEventHandlers.h"
#include "core/gs/GsRing.h"
#include "core/vif/VifState.h"
#include "core/vu/VuMicroStart.h"
#include "core/vu/VuProvider.h"
#include "Utilities/GuestFault.h"
#include "tests/common/Utilities/ConsoleTestWriter.h"
#include "tests/core/vu/VuTestProgram.h"

using namespace VuTestProgram;

namespace
{

constexpr u32 B = 0x20;

constexpr u32 branch(u32 op, s32 offset)
{
    return VuWords::lower(op, 0, 0, 0, static_cast<u32>(offset) & 0x7ff);
}

// The EE's stop test, made to throw at its n-th call (0: never), as a pending suspend would.
int stopCalls;
int stopThrowsAt;
void stopTest()
{
    if (++stopCalls == stopThrowsAt) throw Exception::ExitCpuExecute();
}

struct Providers : ::testing::Test {
    void SetUp() override
    {
        attachBoth();
        cpuRegs.cycle = 0x1000;
        eeEventDeadline = cpuRegs.cycle + 0x10000;
        stopper = eeInterpreterCpu;
        stopper.TestStopRequest = stopTest;
        eeCpu = &stopper;
        stopCalls = stopThrowsAt = 0;
        MtvuQueued::drop();
        diagConsoleEnabled = true;
        ConsoleRecorder::Get().Install();
        ConsoleRecorder::Get().Clear();
    }
    void TearDown() override
    {
        eeCpu = &eeInterpreterCpu;
        coreConfig = CoreConfig();
        diagConsoleEnabled = false;
        detach(0);
        detach(1);
        vpuStat() = 0;
        cpuRegs.eventPending = 0;
    }
    static std::vector<std::wstring> lines() { return ConsoleRecorder::Get().Lines(); }

    EeCpuProvider stopper;
};

TEST_F(Providers, NamesAndFieldsOfTheInterpreters)
{
    IntVu0Provider vu0;
    IntVu1Provider vu1;
    EXPECT_STREQ("intVU0", vu0.ShortName());
    EXPECT_STREQ("intVU1", vu1.ShortName());
    EXPECT_EQ(wxString(L"VU0 Interpreter"), vu0.DisplayName());
    EXPECT_EQ(wxString(L"VU1 Interpreter"), vu1.DisplayName());
    EXPECT_EQ(1, vu0.isInterpreter);
    EXPECT_EQ(1, vu1.isInterpreter);
    EXPECT_EQ(0, vu0.vuIndex);
    EXPECT_EQ(1, vu1.vuIndex);
    EXPECT_EQ(0u, vu0.lastRunCycle);
    EXPECT_EQ(0, vu1.reservationCount.load());
    EXPECT_EQ(0u, vu0.ReservedQuery());
    EXPECT_EQ(0u, vu1.CacheReserveMb());
}

TEST_F(Providers, ExecuteCountsPairsAndStopsWithTheRunningBit)
{
    fillCounter(0);
    IntVu0Provider& vu = static_cast<IntVu0Provider&>(*vu0Provider);
    for (s32 budget : {0, -1, -0x7fffffff - 1}) {
        vpuStat() = vpuStatVu0Running;
        vu.Execute(budget);
        EXPECT_EQ(0u, VU0.VI[1].UL) << budget << " runs nothing";
    }
    vu.Execute(7);
    EXPECT_EQ(7u, VU0.VI[1].UL);
    EXPECT_EQ(7u, VU0.cycleCount);
    EXPECT_EQ(56u, VU0.VI[REG_TPC].UL);

    vpuStat() = 0;
    vu.Execute(5);
    EXPECT_EQ(7u, VU0.VI[1].UL) << "stopped, nothing pending: nothing runs";

    // The program ends inside the budget: the E bit's pair and its delay slot, then nothing.
    vpuStat() = vpuStatVu0Running;
    endAt(0, 64);
    vu.Execute(100);
    EXPECT_EQ(10u, VU0.VI[1].UL);
    EXPECT_EQ(80u, VU0.VI[REG_TPC].UL);
    EXPECT_EQ(0u, vpuStat());

    // TPC past the micro memory is masked before the fetch.
    VU1.VI[REG_TPC].UL = 0x4008;
    put(1, 8, countOne, upperNop | eBit);
    put(1, 16, countOne, upperNop);
    vpuStat() = vpuStatVu1Running;
    vu1Provider->Execute(10);
    EXPECT_EQ(2u, VU1.VI[1].UL);
    EXPECT_EQ(0x18u, VU1.VI[REG_TPC].UL);
}

TEST_F(Providers, ABranchInTheEndSlotGetsOneMorePairAndLeavesTpcAtItsTarget)
{
    for (int unit = 0; unit < 2; ++unit) {
        VuCpuProvider& vu = unit ? *vu1Provider : *vu0Provider;
        // 0: E bit; 8: B to 0x40 (delay slot of the E bit); 16: the branch's delay slot.
        put(unit, 0, countOne, upperNop | eBit);
        put(unit, 8, branch(B, 6), upperNop);
        put(unit, 16, countOne, upperNop);
        put(unit, 0x40, countOne, upperNop | eBit);
        vpuStat() = unit ? vpuStatVu1Running : vpuStatVu0Running;
        vu.Execute(1000);
        const VuCoreState& state = unitState(unit);
        EXPECT_EQ(0u, vpuStat()) << unit;
        EXPECT_EQ(2u, state.VI[1].UL) << "the pair at 16 ran after the end";
        EXPECT_EQ(0x40u, state.VI[REG_TPC].UL) << "a continue resumes at the target";
        EXPECT_EQ(0u, state.branchDelay);
        EXPECT_EQ(4u, state.cycleCount) << "three pairs and the drain";
    }
}

TEST_F(Providers, TimeSlicesRunOnePairPerTwoEeCycles)
{
    fillCounter(0);
    VuCpuProvider& vu = *vu0Provider;
    const u32 start = cpuRegs.cycle;

    // Start-up: 6144 pairs at once, the deadline within 0x3800, the unit accounted 0x3000 ahead.
    vpuStat() = vpuStatVu0Running;
    vu.RunTimeSlice(true);
    EXPECT_EQ(6144u, VU0.VI[1].UL);
    EXPECT_EQ(start + 0x3800, eeEventDeadline);
    EXPECT_EQ(start + 0x3000, vu.lastRunCycle);

    struct Case {
        u32 eeCycles; // since the start-up slice
        u32 pairs;    // run by this slice
        s32 deadline; // relative to now
        const char* why;
    };
    const Case cases[] = {
        {0x2ffe, 0, 2, "before 12,288: nothing runs, the next test comes at the accounted point"},
        {0x3000 + 1000, 500, 0x800, "1000 EE cycles: 500 pairs"},
        {0x3000 + 1000 + 999, 499, 0x800, "999 EE cycles: 499, bit 0 of the difference cleared"},
    };
    u32 counted = VU0.VI[1].UL;
    for (const Case& c : cases) {
        cpuRegs.cycle = start + c.eeCycles;
        eeEventDeadline = cpuRegs.cycle + 0x10000;
        vu.RunTimeSlice(false);
        EXPECT_EQ(c.pairs, VU0.VI[1].UL - counted) << c.why;
        EXPECT_EQ(c.deadline, static_cast<s32>(eeEventDeadline - cpuRegs.cycle)) << c.why;
        counted = VU0.VI[1].UL;
    }
    EXPECT_EQ(cpuRegs.cycle, vu.lastRunCycle);

    // The deadline only moves earlier; a stopped unit is left alone.
    cpuRegs.cycle += 100;
    eeEventDeadline = cpuRegs.cycle + 10;
    vu.RunTimeSlice(false);
    EXPECT_EQ(cpuRegs.cycle + 10, eeEventDeadline);
    vpuStat() = 0;
    cpuRegs.cycle += 100;
    vu.RunTimeSlice(false);
    EXPECT_EQ(counted + 50, VU0.VI[1].UL);

    // The short slice: 128 pairs, 256 EE cycles accounted, the deadline within 256.
    vpuStat() = vpuStatVu0Running;
    const u32 last = vu.lastRunCycle;
    eeEventDeadline = cpuRegs.cycle + 0x1000;
    counted = VU0.VI[1].UL;
    vuRunShortSlice(&vu);
    EXPECT_EQ(128u, VU0.VI[1].UL - counted);
    EXPECT_EQ(last + 256, vu.lastRunCycle);
    EXPECT_EQ(cpuRegs.cycle + 256, eeEventDeadline);
}

TEST_F(Providers, StartsSetVewAndTheRunningBitAndVu0ContinuesAtTpc)
{
    fillShortPrograms(0);
    VU0.VI[REG_TPC].UL = 0x50;
    vpuStat() = 0x0e00 | 0x0c; // VU1's byte and VU0's D and T stops
    vu0ExecMicro(-1);
    EXPECT_EQ(0x60u, VU0.VI[REG_TPC].UL) << "two pairs from TPC";
    EXPECT_EQ(0x0e00u, vpuStat()) << "the stop bits went with the start, VU1's byte stays";
    EXPECT_EQ(0u, vif0Regs().stat & VifStat::VEW) << "set by the start, cleared by the end";
    EXPECT_TRUE(lines().empty());

    // VU1 runs synchronously; a program still running is completed first.
    fillCounter(1);
    endAt(1, 0x200);
    vpuStat() = vpuStatVu1Running;
    VU1.VI[REG_TPC].UL = 0x100;
    put(1, 0x1000, countOne, upperNop);
    endAt(1, 0x1008);
    vu1StartMicro(0x1000);
    EXPECT_EQ(0x22u + 3u, VU1.VI[1].UL) << "0x22 pairs of the old program, then 3 of the new";
    EXPECT_EQ(0x1018u, VU1.VI[REG_TPC].UL);
    EXPECT_EQ(0u, vpuStat());

    // Started while VU0 still runs: the developer warning, then the old program is finished.
    fillCounter(0);
    endAt(0, 0x20);
    endAt(0, 0x800);
    VU0.VI[1].UL = 0;
    VU0.VI[REG_TPC].UL = 0;
    vpuStat() = vpuStatVu0Running;
    vu0ExecMicro(0x7f8);
    EXPECT_EQ(std::vector<std::wstring>{L"vu0ExecMicro > Stalling for previous microprogram to finish"},
              lines());
    EXPECT_EQ(6u + 3u, VU0.VI[1].UL);
    EXPECT_EQ(0x810u, VU0.VI[REG_TPC].UL);
}

TEST_F(Providers, InMtvuModeVu1StartsAreQueuedAndWaitsOnlyLook)
{
    coreConfig.Cpu.Recompiler.UseMicroVU1 = true;
    coreConfig.Speedhacks.vuThread = true;
    vif1Regs().top = 0x123;
    vif1Regs().itop = 0x45;
    vpuStat() = 0xff01;
    vu1StartMicro(0x200);
    ASSERT_EQ(1u, MtvuQueued::queued().executes.size());
    EXPECT_EQ(0x200u, MtvuQueued::queued().executes[0].address);
    EXPECT_EQ(0x123u, MtvuQueued::queued().executes[0].top);
    EXPECT_EQ(0x45u, MtvuQueued::queued().executes[0].itop);
    EXPECT_EQ(0x01u, vpuStat()) << "VU1's byte cleared, its running bit not set";
    EXPECT_TRUE(vif1Regs().stat & VifStat::VEW);
    EXPECT_EQ(0u, VU1.VI[REG_TPC].UL) << "the VU1 thread sets TPC";

    vpuStat() = vpuStatVu1Running;
    vu1WaitFinish();
    EXPECT_EQ(std::vector<std::wstring>{L"MTVU: VU0.VI[REG_VPU_STAT].UL & 0x100"}, lines());
    EXPECT_EQ(0u, VU1.VI[1].UL) << "no wait";
}

TEST_F(Providers, ForceResetsClearOnlyTheirUnitsBytes)
{
    VU0.VI[REG_TPC].UL = 0x40;
    VU0.branchDelay = 1;
    vpuStat() = 0x0f0f;
    VU0.VI[REG_FBRST].UL = 0x0f0f;
    vif0Regs().stat = vif1Regs().stat = VifStat::VEW;
    vu0ForceReset();
    EXPECT_EQ(0x0f00u, vpuStat());
    EXPECT_EQ(0x0f00u, VU0.VI[REG_FBRST].UL);
    EXPECT_EQ(0u, vif0Regs().stat);
    EXPECT_EQ(VifStat::VEW, vif1Regs().stat);
    EXPECT_EQ(0x40u, VU0.VI[REG_TPC].UL);
    EXPECT_EQ(1u, VU0.branchDelay);
    vu1ForceReset();
    EXPECT_EQ(0u, vpuStat());
    EXPECT_EQ(0u, VU0.VI[REG_FBRST].UL);
    EXPECT_EQ(0u, vif1Regs().stat);
}

TEST_F(Providers, DestroyedWithReservationsLeftReportsTheCount)
{
    {
        IntVu0Provider vu;
        vu.reservationCount = 2;
    }
    EXPECT_EQ(std::vector<std::wstring>{L"Cleanup miscount detected on CPU provider.  Count=2"}, lines());
    ConsoleRecorder::Get().Clear();
    const int waits = MtvuQueued::waitIdleCalls;
    {
        IntVu1Provider vu;
        vu.Reset();
        vu.Shutdown();
    }
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(waits + 3, MtvuQueued::waitIdleCalls) << "Reset, Shutdown and the destructor";
}

// 3,000,000 pairs from 0 through VU0's 512 pairs leave TPC at 192 pairs and VI01 at 3,000,000
// mod 2^16; through VU1's 2048 pairs, TPC at 1728 pairs.
const u32 sliceCount = 3000000 % 65536;

TEST_F(Providers, WaitsStopOnAStopRequestAndGoOnAfterTheResume)
{
    fillCounter(0);
    vpuStat() = vpuStatVu0Running;
    VU0.modeFlags = VU_MBIT_SEEN;
    stopThrowsAt = 1;
    EXPECT_THROW(vu0WaitFinish(), Exception::ExitCpuExecute);
    EXPECT_EQ(vpuStatVu0Running, vpuStat()) << "still running";
    EXPECT_EQ(sliceCount, VU0.VI[1].UL);
    EXPECT_EQ(192u * 8, VU0.VI[REG_TPC].UL);
    EXPECT_EQ(0u, VU0.modeFlags);

    // Resumed: the program goes on to its E bit.
    endAt(0, 0x800);
    vu0WaitFinish();
    EXPECT_EQ(0u, vpuStat());
    EXPECT_EQ(sliceCount + 66, VU0.VI[1].UL);
    EXPECT_EQ(1, stopCalls) << "no stop test once the program has ended";

    // A start repeated whole after the unwind waits, then starts once.
    attach(0);
    fillCounter(0);
    vpuStat() = vpuStatVu0Running;
    stopCalls = 0;
    EXPECT_THROW(vu0ExecMicro(0x100), Exception::ExitCpuExecute);
    EXPECT_EQ(0u, vif0Regs().stat & VifStat::VEW) << "the start has not begun";
    EXPECT_EQ(192u * 8, VU0.VI[REG_TPC].UL);
    endAt(0, 0x800);
    vu0ExecMicro(0x100);
    EXPECT_EQ(0u, vpuStat());
    EXPECT_EQ(sliceCount + 66 + 226, VU0.VI[1].UL) << "the old program's end, then 0x100 to 0x808";

    // VIF1's VU-finished event runs one slice of a program still running, without a stop test
    // (the EE goes on between its looks), and looks again after twice the slice's cycles.
    fillCounter(1);
    vpuStat() = vpuStatVu1Running;
    stopCalls = 0;
    cpuRegs.eventPending = 0;
    u32 before = VU1.cycleCount;
    vif1VuEndEvent();
    EXPECT_EQ(0, stopCalls);
    EXPECT_EQ(vpuStatVu1Running, vpuStat());
    EXPECT_EQ(1728u * 8, VU1.VI[REG_TPC].UL);
    EXPECT_EQ(sliceCount, VU1.VI[1].UL);
    EXPECT_TRUE(cpuRegs.eventPending & (1u << EeEvent::Vu1Finish));
    EXPECT_EQ(static_cast<s32>(VU1.cycleCount - before) * 2, cpuRegs.eventDelay[EeEvent::Vu1Finish]);
    endAt(1, 0x3800);
    before = VU1.cycleCount;
    cpuRegs.eventPending = 0;
    vif1VuEndEvent();
    EXPECT_EQ(0u, vpuStat());
    EXPECT_EQ(sliceCount + 66, VU1.VI[1].UL);
    EXPECT_TRUE(cpuRegs.eventPending & (1u << EeEvent::Vu1Finish));
    EXPECT_EQ(static_cast<s32>(VU1.cycleCount - before) * 2, cpuRegs.eventDelay[EeEvent::Vu1Finish]);
}

TEST_F(Providers, ALoadAccountsBothUnitsFromTheRestoredEeCycle)
{
    SavingStream save;
    vuMicroRegsSectionFreeze(save);
    vu0Provider->lastRunCycle = 0x80001234;
    vu1Provider->lastRunCycle = 7;
    cpuRegs.cycle = 0x5000;
    LoadingStream load(save.Bytes());
    vuMicroRegsSectionFreeze(load);
    EXPECT_EQ(0x5000u, vu0Provider->lastRunCycle);
    EXPECT_EQ(0x5000u, vu1Provider->lastRunCycle);

    // So the next slice runs what has passed since, not 2^30 pairs.
    fillCounter(0);
    vpuStat() = vpuStatVu0Running;
    cpuRegs.cycle += 20;
    vu0Provider->RunTimeSlice(false);
    EXPECT_EQ(10u, VU0.VI[1].UL);
}

} // namespace
