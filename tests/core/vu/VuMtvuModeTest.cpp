// VU1 programs as the VU1 thread runs them, with VPU_STAT's bit 8 clear: Execute runs a queued
// program to its end and takes the pending pair after it, and the step leaves VPU_STAT, VIF1's
// STAT and INTC, which the core thread owns, alone. The same program without the VU1 thread
// ends with the same registers. VU0's window onto VU1's registers waits for the thread first.
#include <cstring>

#include <gtest/gtest.h>

#include "tests/core/MtvuQueued.h"
#include "SystemBase/CoreConfig.h"
#include "core/base/EeHwRegImage.h"
#include "core/base/Intc.h"
#include "core/gs/GifUnit.h"
#include "core/gs/GsRing.h"
#include "core/vif/VifState.h"
#include "core/vu/VuLower.h"
#include "core/vu/VuProvider.h"
#include "tests/core/vu/VuTestProgram.h"

using namespace VuTestProgram;

namespace
{

const u32 dBit = 1u << 28, tBit = 1u << 27;
// DE1 and TE1.
const u32 vu1StopEnables = 0xc00;
constexpr u32 B = 0x20;

constexpr u32 branch(u32 op, s32 offset)
{
    return VuWords::lower(op, 0, 0, 0, static_cast<u32>(offset) & 0x7ff);
}

struct MtvuMode : ::testing::Test {
    void SetUp() override
    {
        attachBoth();
        intcStat() = 0;
    }
    void TearDown() override
    {
        coreConfig = CoreConfig();
        detach(0);
        detach(1);
        vpuStat() = 0;
        intcStat() = 0;
    }
    static void SetMtvu(bool on)
    {
        coreConfig.Cpu.Recompiler.UseMicroVU1 = on;
        coreConfig.Speedhacks.vuThread = on;
    }
};

// A counter from 0 to an E bit at 0x100, with D and T on the pair at 0x40.
void counterWithStops()
{
    fillCounter(1);
    put(1, 0x40, countOne, upperNop | dBit | tBit);
    endAt(1, 0x100);
}

TEST_F(MtvuMode, TheVu1ThreadRunsAQueuedProgramToItsEndAndLeavesTheCoreThreadsWords)
{
    counterWithStops();
    SetMtvu(true);
    ASSERT_TRUE(coreConfig.MtvuMode());
    VU0.VI[REG_FBRST].UL = vu1StopEnables;
    vpuStat() = vpuStatVu0Running; // VU0's, and VU1's bit clear as the start leaves it
    const u32 vif1Stat = VifStat::VEW | VifStat::INT | VifStat::VGW;
    vif1Regs().stat = vif1Stat;
    vu1Provider->Execute(3000000);
    EXPECT_EQ(VU1.VI[1].UL, 0x100u / 8 + 2) << "the program ran to its end";
    EXPECT_EQ(VU1.VI[REG_TPC].UL, 0x110u);
    EXPECT_EQ(vpuStat(), vpuStatVu0Running) << "no running bit, no D or T stop";
    EXPECT_EQ(vif1Regs().stat, vif1Stat) << "VEW is the core thread's to clear";
    EXPECT_EQ(intcStat(), 0u) << "D and T raise nothing";
    const VuCoreState onThread = VU1;

    // Without the VU1 thread, as vu1StartMicro runs it.
    attach(1);
    counterWithStops();
    SetMtvu(false);
    vpuStat() = vpuStatVu0Running | vpuStatVu1Running;
    vif1Regs().stat = vif1Stat;
    vu1Provider->Execute(3000000);
    EXPECT_EQ(std::memcmp(&onThread, &VU1, sizeof(VU1)), 0) << "the same VU1 state";
    EXPECT_EQ(vpuStat(), vpuStatVu0Running | (1u << 9) | (1u << 10)) << "ended, stopped by D and T";
    EXPECT_EQ(vif1Regs().stat, vif1Stat & ~VifStat::VEW);
    EXPECT_EQ(intcStat(), 1u << 7);
}

TEST_F(MtvuMode, TheBudgetStillBoundsTheRunAndTheEndSlotsBranchGetsItsPair)
{
    SetMtvu(true);
    fillCounter(1);
    vu1Provider->Execute(7);
    EXPECT_EQ(VU1.VI[1].UL, 7u);

    // 0: E bit; 8: B to 0x40 (the E bit's delay slot); 16: the branch's delay slot.
    attach(1);
    put(1, 0, countOne, upperNop | eBit);
    put(1, 8, branch(B, 6), upperNop);
    put(1, 16, countOne, upperNop);
    put(1, 0x40, countOne, upperNop | eBit);
    vu1Provider->Execute(1000);
    EXPECT_EQ(VU1.VI[1].UL, 2u) << "the pair at 16 ran after the end";
    EXPECT_EQ(VU1.VI[REG_TPC].UL, 0x40u);
    EXPECT_EQ(VU1.branchDelay, 0u);
    EXPECT_EQ(vpuStat(), 0u);

    // An E bit in the end's delay slot extends the program, here too.
    attach(1);
    fillCounter(1);
    put(1, 0, countOne, upperNop | eBit);
    put(1, 8, countOne, upperNop | eBit);
    vu1Provider->Execute(1000);
    EXPECT_EQ(VU1.VI[1].UL, 3u);
}

TEST_F(MtvuMode, XgkickOnTheVu1ThreadOnlyGrowsPathOnesSpan)
{
    SetMtvu(true);
    gifUnit.ResetState(false);
    // A PACKED tag of one loop with one register and EOP: 32 bytes from quadword 0x10.
    const u32 tag[4] = {1 | 1u << 15, 1u << 28, 0, 0};
    std::memcpy(data[1] + 0x100, tag, 16);
    for (u32 i = 16; i < 32; ++i)
        data[1][0x100 + i] = static_cast<u8>(i);
    const u32 gifStatBefore = 2u << 10; // path 2 holds the bus
    eeHwReg(0x10003020) = gifStatBefore;
    VU1.VI[3].UL = 0x10;
    put(1, 0, VuWords::lowerExt(0x6fc, 0, 0, 3), upperNop | eBit);
    put(1, 8, countOne, upperNop);
    vu1Provider->Execute(1000);
    const GifPathBuffer& p1 = gifUnit.path[0];
    EXPECT_EQ(p1.writeEnd, 32u);
    EXPECT_EQ(p1.parseOffset, 32u) << "taken into the span unparsed";
    EXPECT_EQ(p1.span.size, 32u);
    EXPECT_EQ(std::memcmp(p1.buffer, data[1] + 0x100, 32), 0);
    EXPECT_EQ(eeHwReg(0x10003020), gifStatBefore) << "GIF_STAT is the core thread's";
    EXPECT_EQ(gifUnit.lastKind, u32{GifTransferNone});
    gifUnit.ResetState(false);
    eeHwReg(0x10003020) = 0;
}

TEST_F(MtvuMode, Vu0sWindowOntoVu1WaitsForTheThreadOnlyInMtvuMode)
{
    for (bool mtvu : {false, true}) {
        SCOPED_TRACE(mtvu ? "MTVU" : "no MTVU");
        SetMtvu(mtvu);
        const int before = MtvuQueued::waitIdleCalls;
        EXPECT_EQ(vuDataQuad(VU0, 0x10), VU0.dataMem + 0x100);
        EXPECT_EQ(MtvuQueued::waitIdleCalls, before) << "VU0's own memory";
        EXPECT_EQ(vuDataQuad(VU0, 0x405), reinterpret_cast<u8*>(&VU1.VF[5]));
        EXPECT_EQ(vuDataQuad(VU0, 0x421), reinterpret_cast<u8*>(&VU1.VI[1]));
        EXPECT_EQ(MtvuQueued::waitIdleCalls, before + (mtvu ? 2 : 0));
        EXPECT_EQ(vuDataQuad(VU1, 0x405), VU1.dataMem + 0x50) << "quadword 0x405 wraps to 5";
        EXPECT_EQ(MtvuQueued::waitIdleCalls, before + (mtvu ? 2 : 0)) << "VU1's own memory";
    }
}

} // namespace
