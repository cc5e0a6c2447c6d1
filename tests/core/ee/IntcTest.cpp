// The interrupt controller's registers and the raisers that bring the event test forward.
#include "EventTestSupport.h"

#include "core/ee/EeExceptions.h"

namespace
{

// Rows that go through INTC need im2 in Status, while the D_STAT rows need im3.
const u32 ie = eeStatusIe, exl = eeStatusExl, erl = eeStatusErl, eie = eeStatusEie, im2 = 1u << 10,
          im3 = 1u << 11;

class Intc : public EventTestMachine
{
protected:
    // Status is set after QuietAt so that the case's own bits stand. With both INTC registers and
    // D_STAT at zero, nothing is pending from the row before.
    void At(u32 cycle, u32 status)
    {
        QuietAt(cycle);
        cpuRegs.cop0.n.Status = eeRunnerStatus | status;
        intcStat() = 0;
        intcMask() = 0;
        dmacStat() = 0;
    }
    // The unsigned difference read as signed stays right when the deadline has wrapped: 0x00000bfe
    // - 0xfffffffe is 3072.
    s32 Ahead() const { return static_cast<s32>(eeEventDeadline - cpuRegs.cycle); }
};

TEST_F(Intc, ARaiseSetsItsBitAndBringsTheTestForwardOnlyWhenTheInterruptCouldBeTaken)
{
    struct Case {
        u32 mask;
        u32 status;
        u32 source;
        bool forward;
        const char* why;
    };
    const Case cases[] = {
        {1u << 2, ie | eie | im2, 2, true, "unmasked and enabled"},
        {0, ie | eie | im2, 2, false, "INTC_MASK clear"},
        {1u << 3, ie | eie | im2, 2, false, "another source's mask bit"},
        {1u << 2, eie | im2, 2, false, "IE clear"},
        {1u << 2, ie | im2, 2, false, "EIE clear"},
        {1u << 2, ie | eie | im2 | exl, 2, false, "EXL set"},
        {1u << 2, ie | eie | im2 | erl, 2, false, "ERL set"},
        {1u << 2, ie | eie, 2, false, "IM2 clear"},
        {1u << 12, ie | eie | im2, 12, true, "counter T3"},
        {1u << 31, ie | eie | im2, 31, false, "bits 16-31 of INTC_MASK never come from a write"},
    };
    for (const Case& c : cases) {
        // Starting two cycles below the wrap puts both possible deadlines past zero, so a plain
        // comparison of deadline and cycle would fail here.
        At(0xfffffffeu, c.status);
        // A mask write flips bits, so it yields c.mask only because At() left the mask zero. The
        // deadline is set afterwards so that any change comes from the raise.
        intcWriteMask(c.mask);
        eeEventDeadline = cpuRegs.cycle + 3072;
        intcRaiseIrq(c.source);
        EXPECT_EQ(intcStat(), 1u << c.source) << c.why;
        EXPECT_EQ(Ahead(), c.forward ? 4 : 3072) << c.why;
    }
}

TEST_F(Intc, AMaskWriteFlipsBitsAndTestsTheLineAgain)
{
    At(1000, ie | eie | im2);
    intcRaiseIrq(2);
    EXPECT_EQ(Ahead(), 3072) << "masked: only the bit is set";
    intcWriteMask(4);
    EXPECT_EQ(intcMask(), 4u);
    EXPECT_EQ(Ahead(), 4) << "the unmasking write brings the test forward";
    // The deadline goes back to 3072 ahead, since the unmasking write had left it at 4.
    eeEventDeadline = cpuRegs.cycle + 3072;
    intcWriteMask(4);
    EXPECT_EQ(intcMask(), 0u) << "a second write of 4 flips the bit back";
    EXPECT_EQ(Ahead(), 3072);
    intcWriteMask(0xffff0004);
    EXPECT_EQ(intcMask(), 4u) << "the upper half never changes";
}

TEST_F(Intc, AStatWriteClearsWhereItHasOnesAndTestsNothing)
{
    At(1000, ie | eie | im2);
    intcStat() = 0x80001234;
    intcMask() = 0x4;
    // 0x1234 without the bits of 0x0204 leaves 0x1030, and bit 31 is cleared in the same way.
    intcWriteStat(0x80000204);
    EXPECT_EQ(intcStat(), 0x1030u);
    EXPECT_EQ(Ahead(), 3072);
}

TEST_F(Intc, ADeadlineAlreadyNearIsNotMovedLater)
{
    At(1000, ie | eie | im2);
    intcMask() = 1;
    // Two cycles is nearer than the usual four, so the earlier deadline must win.
    eeEventDeadline = cpuRegs.cycle + 2;
    intcRaiseIrq(0);
    EXPECT_EQ(Ahead(), 2);
}

TEST_F(Intc, TheDmacTestLooksAtChannelEndsWithTheirMasksAndTheBusError)
{
    struct Case {
        u32 stat;
        u32 status;
        bool forward;
        const char* why;
    };
    // The low half of D_STAT holds the status bits and the high half their masks: 0x00020002 is
    // channel 1 with its own mask, 0x00020001 is channel 0 with the mask of channel 1. Bit 15
    // counts without a mask.
    const Case cases[] = {
        {0x00020002, ie | eie | im3, true, "a channel end with its mask"},
        {0x00020001, ie | eie | im3, false, "a mask of another channel"},
        {0x00008000, ie | eie | im3, true, "BEIS alone"},
        {0x00008000, ie | eie | im2, false, "IM3 clear"},
        {0x00020002, ie | eie | im3 | exl, false, "EXL set"},
        {0x00020002, eie | im3, false, "IE clear"},
    };
    for (const Case& c : cases) {
        At(500, c.status);
        dmacStat() = c.stat;
        dmacTestInterrupt();
        EXPECT_EQ(Ahead(), c.forward ? 4 : 3072) << c.why;
    }
}

TEST_F(Intc, ABringForwardEndsARunningIopSliceOnlyDuringTheEventTest)
{
    for (bool busy : {false, true}) {
        At(500, ie | eie | im2);
        intcMask() = 1u << 5;
        eventTestBusy = busy;
        iopCycleBudget = 64;
        iopReturnedCycles = 0;
        intcRaiseIrq(5);
        // The flag is cleared before the checks so that it can't leak into later tests.
        eventTestBusy = false;
        EXPECT_EQ(iopCycleBudget, busy ? 0 : 64) << busy;
        // The unspent 64 cycles move from the budget to the returned count, so their sum is the
        // same in both passes.
        EXPECT_EQ(iopReturnedCycles, busy ? 64 : 0) << busy;
    }
}

} // namespace
