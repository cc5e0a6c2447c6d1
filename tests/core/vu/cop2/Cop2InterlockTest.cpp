// The I bit of the transfers, the micro-program calls and CMSAR1 with real VU programs in micro
// memory, and the waits that a stop request leaves: the instruction is repeated on resume and
// completes once.
#include "Cop2TestSupport.h"
#include "Utilities/GuestFault.h"
#include "core/base/EeEvents.h"
#include "core/ee/EeCpuProvider.h"
#include "core/vif/VifState.h"
#include "core/vu/VuMicroStart.h"
#include "core/vu/VuProvider.h"
#include "tests/core/vu/VuTestProgram.h"

namespace
{
using namespace Cop2Test;
using VuTestProgram::countOne;
using VuTestProgram::eBit;
using VuTestProgram::upperNop;

const u32 mBit = 1u << 29;

int stopCalls;
int stopThrowsAt;
void stopTest()
{
    if (++stopCalls == stopThrowsAt) throw Exception::ExitCpuExecute();
}

struct Start {
    int unit;
    u32 address;
};
std::vector<Start> starts;
void recordStart(int unit, u32 address)
{
    starts.push_back({unit, address});
}

class Cop2InterlockTest : public Cop2GuestTest
{
protected:
    void SetUp() override
    {
        Cop2GuestTest::SetUp();
        ASSERT_NE(VU0.microMem, nullptr);
        ASSERT_NE(VU1.microMem, nullptr);
        stopper = eeInterpreterCpu;
        stopper.TestStopRequest = stopTest;
        stopCalls = stopThrowsAt = 0;
        starts.clear();
        vuMicroStartHook = recordStart;
    }
    void TearDown() override
    {
        vuMicroStartHook = nullptr;
        Cop2GuestTest::TearDown();
    }

    void Prepare(const char* label)
    {
        Cop2GuestTest::Prepare(label);
        VU0.VI[1].UL = VU1.VI[1].UL = 0;
        Fill(VU0, 0x1000, 0, 0);
        Fill(VU1, 0x4000, 0, 0);
    }
    // A counter (VI01 + 1 per pair) over all of micro memory, which TPC wraps around; extra
    // bits on the upper word of the pair at address.
    static void Fill(VuCoreState& vu, u32 size, u32 address, u32 extraBits)
    {
        for (u32 a = 0; a < size; a += 8)
            Put(vu, a, countOne, upperNop | (a == address ? extraBits : 0));
    }
    static void Put(VuCoreState& vu, u32 address, u32 lower, u32 upper)
    {
        std::memcpy(vu.microMem + address, &lower, 4);
        std::memcpy(vu.microMem + address + 4, &upper, 4);
    }
    void RunningFrom(u32 tpc)
    {
        vpuStat() |= vpuStatVu0Running;
        VU0.VI[REG_TPC].UL = tpc;
    }

    EeCpuProvider stopper;
};

TEST_F(Cop2InterlockTest, TheIBitRunsVu0ToTheEndOfTheSliceThatPassedAnMBit)
{
    // An M bit every 512 pairs: each slice of 6144 pairs passes it.
    Prepare("cop2_ctc2i");
    Fill(VU0, 0x1000, 0x400, mBit);
    RunningFrom(0);
    cpuRegs.gpr[5]._u32[0] = 0x1234;
    const u32 eeBefore = cpuRegs.cycle, vuBefore = VU0.cycleCount;
    Step();
    EXPECT_EQ(VU0.VI[1].UL, 0x1800u) << "one slice";
    EXPECT_EQ(VU0.VI[5].UL, 0x1234u) << "then the transfer";
    EXPECT_TRUE(vpuStat() & vpuStatVu0Running) << "the program goes on";
    EXPECT_EQ(cpuRegs.cycle - eeBefore, 2 * (VU0.cycleCount - vuBefore));
    EXPECT_GE(VU0.cycleCount - vuBefore, 0x1800u);

    cpuRegs.pc = Symbol("cop2", "cop2_qmfc2i");
    const u32 eeBetween = cpuRegs.cycle, vuBetween = VU0.cycleCount;
    Step();
    EXPECT_EQ(VU0.VI[1].UL, 0x3000u);
    EXPECT_EQ(cpuRegs.gpr[5]._u32[0], VU0.VF[1].UL[0]);
    EXPECT_EQ(cpuRegs.cycle - eeBetween, 2 * (VU0.cycleCount - vuBetween));

    cpuRegs.pc = Symbol("cop2", "cop2_ctc2_no_i");
    const u32 eeAfter = cpuRegs.cycle;
    Step();
    EXPECT_EQ(VU0.VI[1].UL, 0x3000u) << "without the I bit VU0 does not run";
    EXPECT_EQ(cpuRegs.cycle, eeAfter);
}

TEST_F(Cop2InterlockTest, AProgramThatEndsReturnsTheTransferAtItsEnd)
{
    Prepare("cop2_ctc2i");
    Put(VU0, 0x800, countOne, upperNop | eBit);
    RunningFrom(0);
    Step();
    EXPECT_EQ(VU0.VI[1].UL, 258u) << "0x000 to 0x800 and the pair after the E bit";
    EXPECT_FALSE(vpuStat() & vpuStatVu0Running);
}

TEST_F(Cop2InterlockTest, RunToStopIgnoresTheMBitAndEveryWaitIsBounded)
{
    Prepare("cop2_ctc2i");
    Fill(VU0, 0x1000, 0x400, mBit);
    RunningFrom(0);
    eeCpu = &stopper;
    stopThrowsAt = 1;
    const u32 eeBefore = cpuRegs.cycle, vuBefore = VU0.cycleCount;
    EXPECT_THROW(vu0RunToStop(), Exception::ExitCpuExecute);
    EXPECT_EQ(VU0.VI[1].UL, 3000000u % 65536) << "a whole wait slice, M bits and all";
    EXPECT_EQ(cpuRegs.cycle - eeBefore, 2 * (VU0.cycleCount - vuBefore)) << "charged before the exit";

    Put(VU0, 0x800, countOne, upperNop | eBit);
    vu0RunToStop();
    EXPECT_FALSE(vpuStat() & vpuStatVu0Running);
}

struct BoundedCase {
    const char* label;
    bool charged; // the interlock charges; VCALLMS's wait does not
};

TEST_F(Cop2InterlockTest, AStopRequestLeavesTheInstructionToRunOnceOnResume)
{
    const BoundedCase cases[] = {
        {"cop2_ctc2i", true},
        {"cop2_qmfc2i", true},
        {"cop2_vcallms_100", false},
        {"cop2_ctc2i_slot", true}, // pc goes back to the branch, whose slot it is
    };
    for (const BoundedCase& c : cases) {
        SCOPED_TRACE(c.label);
        Prepare(c.label);
        RunningFrom(0);
        cpuRegs.gpr[5]._u32[0] = 0x4321;
        eeCpu = &stopper;
        stopCalls = 0;
        stopThrowsAt = 1;
        starts.clear();
        const u32 eeBefore = cpuRegs.cycle, vuBefore = VU0.cycleCount;
        EXPECT_THROW(eeRunUntilBreak(eeInterpreterCpu, 100), Exception::ExitCpuExecute);
        EXPECT_EQ(cpuRegs.pc, Symbol("cop2", c.label));
        EXPECT_EQ(cpuRegs.inDelaySlot, 0u);
        EXPECT_TRUE(vpuStat() & vpuStatVu0Running);
        EXPECT_EQ(cpuRegs.cycle - eeBefore, c.charged ? 2 * (VU0.cycleCount - vuBefore) : 0u);
        EXPECT_TRUE(starts.empty());
        EXPECT_EQ(cpuRegs.gpr[6]._u64[0], 0u);

        vu0ForceReset();
        eeCpu = &eeInterpreterCpu;
        const EeRunResult result = eeRunUntilBreak(eeInterpreterCpu, 100);
        ASSERT_EQ(result.stop, EeRunStop::Break);
        EXPECT_EQ(cpuRegs.gpr[6]._u64[0], 1u) << "the instruction after it ran once";
        EXPECT_EQ(cpuRegs.gpr[7]._u64[0], 0u) << "a branch's target was reached";
        if (std::string(c.label) == "cop2_vcallms_100") {
            ASSERT_EQ(starts.size(), 1u);
            EXPECT_EQ(starts[0].address, 0x100u);
        } else if (std::string(c.label) == "cop2_qmfc2i") {
            EXPECT_EQ(cpuRegs.gpr[5]._u32[0], VU0.VF[1].UL[0]);
        } else {
            EXPECT_EQ(VU0.VI[5].UL, 0x4321u);
        }
    }
}

TEST_F(Cop2InterlockTest, CallsStartAtTheirAddressAndLeaveVewClear)
{
    // VCALLMS 0x3fff8: TPC as given, the step masks it to 0xff8, and the program wraps to 0.
    Prepare("cop2_vcallms");
    Put(VU0, 0xff8, countOne, upperNop | eBit);
    vif0Regs().stat = 0;
    Step();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].unit, 0);
    EXPECT_EQ(starts[0].address, 0x3fff8u);
    EXPECT_EQ(VU0.VI[1].UL, 2u) << "0xff8 and 0x000";
    EXPECT_FALSE(vpuStat() & vpuStatVu0Running);
    EXPECT_FALSE(vif0Regs().stat & VifStat::VEW);

    // VCALLMSR from CMSAR0 x 8; a program still running first ends, without an EE charge.
    Prepare("cop2_vcallmsr");
    Put(VU0, 0x100, countOne, upperNop | eBit);
    Put(VU0, 0x40, countOne, upperNop | eBit);
    VU0.VI[REG_CMSAR0].UL = 0xffff0020;
    RunningFrom(0);
    starts.clear();
    const u32 eeBefore = cpuRegs.cycle;
    Step();
    EXPECT_EQ(cpuRegs.cycle, eeBefore);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].address, 0x100u);
    EXPECT_EQ(VU0.VI[1].UL, 10u + 2u) << "0x00 to 0x48, then 0x100 and 0x108";

    // A program that outlasts its first slice still runs, with VEW clear.
    Prepare("cop2_vcallms_100");
    vif0Regs().stat = 0;
    Step();
    EXPECT_TRUE(vpuStat() & vpuStatVu0Running);
    EXPECT_FALSE(vif0Regs().stat & VifStat::VEW);
}

TEST_F(Cop2InterlockTest, Cmsar1StartsVu1AtTheByteAddressAndResumesVif1)
{
    Prepare("cop2_cmsar1");
    Put(VU1, 0x100, countOne, upperNop | eBit);
    cpuRegs.gpr[5]._u32[0] = 0xabcd0100;
    VU0.VI[REG_CMSAR1].UL = 0x77;
    vif1State.vuWait = 1;
    Step();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].unit, 1);
    EXPECT_EQ(starts[0].address, 0x100u) << "the low 16 bits, not scaled";
    EXPECT_EQ(VU1.VI[1].UL, 2u);
    EXPECT_EQ(VU0.VI[REG_CMSAR1].UL, 0x77u) << "the slot itself is not written";
    EXPECT_EQ(vif1State.vuWait, 0) << "VIF1's VU-finished handler ran";
    EXPECT_FALSE(vif1Regs().stat & VifStat::VEW);

    // While VU1 runs the write is dropped.
    Prepare("cop2_cmsar1");
    cpuRegs.gpr[5]._u32[0] = 0x100;
    vpuStat() = vpuStatVu1Running;
    vif1State.vuWait = 1;
    starts.clear();
    Step();
    EXPECT_TRUE(starts.empty());
    EXPECT_EQ(vif1State.vuWait, 1);
    EXPECT_EQ(vpuStat(), vpuStatVu1Running);
    EXPECT_EQ(VU1.VI[1].UL, 0u);

    // A program without an end: the start's slice and one slice of VIF1's VU-finished look, then
    // the EE goes on; VIF1 waits for the event, which looks again later.
    Prepare("cop2_cmsar1");
    cpuRegs.gpr[5]._u32[0] = 0;
    vif1State.vuWait = 1;
    cpuRegs.eventPending = 0;
    eeCpu = &stopper;
    stopThrowsAt = 1;
    const u32 pcAfter = cpuRegs.pc + 4;
    Step();
    EXPECT_EQ(cpuRegs.pc, pcAfter);
    EXPECT_EQ(stopCalls, 0) << "no wait asked for a stop";
    EXPECT_EQ(VU1.VI[1].UL, (2 * 3000000u) % 65536);
    EXPECT_TRUE(vpuStat() & vpuStatVu1Running);
    EXPECT_EQ(vif1State.vuWait, 1);
    EXPECT_TRUE(vif1Regs().stat & VifStat::VEW);
    EXPECT_TRUE(cpuRegs.eventPending & (1u << EeEvent::Vu1Finish));
    eeCpu = &eeInterpreterCpu;
}

} // namespace
