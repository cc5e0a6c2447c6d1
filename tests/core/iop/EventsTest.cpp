// IOP events and interrupts: scheduling and the deadlines it moves, the event test's dispatch
// order and its counter step, interrupt delivery and how iopTestIrq hurries it in each context,
// the plugin interrupt routines, and the DMA completions of events 9 to 12.
#include "IopTestSupport.h"

#include <vector>

#include "core/base/EeEvents.h"
#include "core/base/IopEvents.h"
#include "core/cdvd/CdvdDrive.h"
#include "core/cdvd/PsxCdrom.h"
#include "core/iop/IopCounters.h"
#include "core/iop/IopHw.h"

namespace
{

// Event numbers in the order their handlers ran, filled through iopEventHandlerHook.
std::vector<u32> ran;
void recordEvent(u32 event)
{
    ran.push_back(event);
}

class IopEvents : public IopGuestTest
{
protected:
    void SetUp() override
    {
        IopGuestTest::SetUp();
        iopRegs.cycle = 0x7ffffff0; // the differences cross the sign boundary
        // Must follow the change of the cycle counter, because the deadlines are computed from it.
        QuietIop();
        ran.clear();
        iopEventHandlerHook = recordEvent;
        eventTestBusy = false;
        iopRunRequest = false;
    }
    void TearDown() override
    {
        iopEventHandlerHook = nullptr;
        iopUsbIrqHandler = nullptr;
        iopDev9IrqHandler = nullptr;
        eventTestBusy = false;
        iopRunRequest = false;
        diagConsoleEnabled = false;
        iopCycleBudget = -1;
    }
    // Nothing of the counters comes due, and the EE's deadline is far.
    void QuietIop()
    {
        // Tests call this again after an event test or a schedule has moved the deadlines, so that
        // the next step starts from a far one.
        iopNextCounterStart = iopRegs.cycle;
        iopNextCounterDelta = 0x10000000;
        iopEventDeadline = iopRegs.cycle + 0x10000000;
        eeEventDeadline = cpuRegs.cycle + 100000;
    }
    void Raise(u32 line) { iopHwStore32(iopHwIStat, iopHwRead32(iopHwIStat) | (1u << line)); }
    bool Pending(u32 line) const { return iopHwRead32(iopHwIStat) & (1u << line); }
};

// The EE's deadline becomes the nearer of its old value and 8 times the distance to the IOP's. In
// the first row 500 shrinks to 100 and the EE gets 800; in the third its own 300 is nearer than
// 800 and stays. An overdue event gives the EE 0, not -160.
TEST_F(IopEvents, SchedulingMovesTheDeadlinesOnlyEarlier)
{
    struct Case {
        s32 delay;
        s32 budget; // -1: between slices
        s32 eeAhead;
        s32 iopDeadlineAfter;
        s32 eeDeadlineAfter;
        const char* why;
    };
    const Case cases[] = {
        {100, -1, 10000, 100, 800, "earlier: both deadlines move, the EE's to 8 x the IOP's distance"},
        {1000, -1, 10000, 500, 4000, "later: the IOP's stays, the EE's follows it"},
        {100, -1, 300, 100, 300, "the EE's deadline is already nearer"},
        {100, 50, 10000, 100, 10000, "inside a slice the EE's deadline is left alone"},
        {-20, -1, 10000, -20, 0, "an event already due brings the EE in now"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        iopRegs.interrupt = 0;
        iopEventDeadline = iopRegs.cycle + 500;
        eeEventDeadline = cpuRegs.cycle + static_cast<u32>(c.eeAhead);
        iopCycleBudget = c.budget;
        iopScheduleEvent(IopEvent::Dev9, c.delay);
        // Deadlines are compared as signed differences, which holds across the counter's sign
        // boundary and lets an overdue event show as -20.
        EXPECT_EQ(static_cast<s32>(iopEventDeadline - iopRegs.cycle), c.iopDeadlineAfter);
        EXPECT_EQ(static_cast<s32>(eeEventDeadline - cpuRegs.cycle), c.eeDeadlineAfter);
        EXPECT_EQ(iopRegs.interrupt, 1u << IopEvent::Dev9);
        // The start and the delay are recorded in every row, even where the deadline did not move.
        EXPECT_EQ(iopRegs.sCycle[IopEvent::Dev9], iopRegs.cycle);
        EXPECT_EQ(iopRegs.eCycle[IopEvent::Dev9], c.delay);
    }
}

TEST_F(IopEvents, ASecondScheduleReplacesTheFirstWithADiagnostic)
{
    // The message is a diagnostic, so the console has to be enabled for the test to see it.
    diagConsoleEnabled = true;
    iopScheduleEvent(IopEvent::Usb, 100);
    EXPECT_TRUE(console.Lines().empty());
    // Time moves on so that the start cycle checked below can come from the second schedule alone.
    iopRegs.cycle += 10;
    iopScheduleEvent(IopEvent::Usb, 300);
    EXPECT_EQ(console.Lines(), std::vector<std::wstring>{L"***** IOP > Twice-thrown int on IRQ 21"});
    EXPECT_EQ(iopRegs.sCycle[IopEvent::Usb], iopRegs.cycle);
    EXPECT_EQ(iopRegs.eCycle[IopEvent::Usb], 300);
}

TEST_F(IopEvents, EventsDueTogetherRunInDispatchOrder)
{
    // Listed in an order that is neither numeric nor the expected one. As they share one due time,
    // the result shows the dispatch order by itself, in which 19 runs between 10 and 5.
    const u32 scheduled[] = {21, 20, 18, 17, 12, 11, 5, 19, 10, 9};
    for (u32 n : scheduled)
        iopScheduleEvent(n, 10);
    iopRegs.cycle += 10;
    iopEventTest();
    EXPECT_EQ(ran, (std::vector<u32>{9, 10, 19, 5, 11, 12, 17, 18, 20, 21}));
    EXPECT_EQ(iopRegs.interrupt, 1u << IopEvent::CdvdRead) << "only the drive's seek step schedules its next";
    EXPECT_EQ(cdvdState.seekDone, 1u) << "the drive's read step ran";
    EXPECT_EQ(cdvdState.intrReason & 0x02, 0x02) << "and its action end";
}

TEST_F(IopEvents, AnEventRunsOnceDueEvenFarPastItAndFoldsIntoTheDeadlineBefore)
{
    iopScheduleEvent(IopEvent::CdvdAction, 50);
    iopScheduleEvent(IopEvent::Sif1, 70);
    iopRegs.cycle += 20;
    iopEventTest();
    EXPECT_TRUE(ran.empty());
    // 50 and 70 cycles were asked for and 20 have passed, so 30 and 50 remain and the nearer one
    // sets the deadline.
    EXPECT_EQ(static_cast<s32>(iopEventDeadline - iopRegs.cycle), 30) << "the earliest pending due time";
    iopRegs.cycle += 100000;
    iopEventTest();
    // Event 5 was due 20 cycles before event 10, yet 10 runs first: among events that are due,
    // dispatch order counts and not due time.
    EXPECT_EQ(ran, (std::vector<u32>{10, 5}));
}

TEST_F(IopEvents, AHandlerMayScheduleItsEventAgain)
{
    // The routine schedules its own event while that event is being dispatched. It answers 0, so
    // no line is raised and the new schedule is what remains to be seen.
    iopDev9IrqHandler = [] {
        iopDev9ScheduleIrq(30);
        return 0;
    };
    // Turned on so that a schedule over a still pending bit would print its message.
    diagConsoleEnabled = true;
    iopDev9ScheduleIrq(5);
    iopRegs.cycle += 5;
    iopEventTest();
    EXPECT_EQ(ran, std::vector<u32>{IopEvent::Dev9});
    EXPECT_EQ(iopRegs.interrupt, 1u << IopEvent::Dev9) << "pending again";
    EXPECT_EQ(iopRegs.eCycle[IopEvent::Dev9], 30);
    EXPECT_EQ(static_cast<s32>(iopEventDeadline - iopRegs.cycle), 30);
    EXPECT_TRUE(console.Lines().empty()) << "the bit was cleared before the handler ran";
    EXPECT_FALSE(Pending(IopIrq::Dev9)) << "the handler answered 0";
}

TEST_F(IopEvents, TheCounterStepRunsWhenTheScheduleIsDue)
{
    const u32 start = iopRegs.cycle - 10;
    // The step was planned 10 cycles ago with a delay of 40, so it is due in 30. The first event
    // test has to leave it alone and move the deadline there; the second runs exactly at the due
    // cycle.
    iopNextCounterStart = start;
    iopNextCounterDelta = 40;
    iopEventTest();
    EXPECT_EQ(iopNextCounterStart, start) << "not stepped yet";
    EXPECT_EQ(iopEventDeadline, iopRegs.cycle + 30) << "the counters' next event";
    EXPECT_FALSE(iopRunRequest);
    iopRegs.cycle += 30;
    iopEventTest();
    EXPECT_EQ(iopNextCounterStart, iopRegs.cycle) << "the counters' step re-planned from now";
    EXPECT_TRUE(iopRunRequest);
}

// Each failing row lacks one condition. Rows 0x201 and 0x8001 both have bit 10 clear, but just the
// second delivers, so a higher mask bit can stand in for it.
TEST_F(IopEvents, DeliveryNeedsICtrlAPendingUnmaskedLineAndStatus)
{
    struct Case {
        u32 iCtrl;
        u32 iMask;
        u32 status;
        bool delivered;
        const char* why;
    };
    const Case cases[] = {
        {1, 1u << 3, 0x401, true, "enabled, unmasked, IEc and IM bit 10"},
        {0, 1u << 3, 0x401, false, "I_CTRL clear"},
        {1, 1u << 4, 0x401, false, "the pending line is masked"},
        {1, 1u << 3, 0x400, false, "IEc clear"},
        {1, 1u << 3, 0x201, false, "IM bit 9 alone is below 0x401"},
        {1, 1u << 3, 0x8001, true, "a higher IM bit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        iopHwStore32(iopHwIStat, 1u << 3);
        iopHwStore32(iopHwIMask, c.iMask);
        iopHwStore32(iopHwICtrl, c.iCtrl);
        iopRegs.cp0[iopCop0Status] = c.status;
        // Not zero, so that the check can see delivery overwrite Cause.
        iopRegs.cp0[iopCop0Cause] = 0x24;
        iopRegs.interrupt = 1u << IopEvent::Interrupt;
        iopRegs.pc = 0x1230;
        iopRunRequest = false;
        // The event test of the row before has moved the deadlines.
        QuietIop();
        iopEventTest();
        // Delivery goes to the exception vector and leaves the interrupted pc in EPC.
        EXPECT_EQ(iopRegs.pc, c.delivered ? 0x80000080u : 0x1230u);
        EXPECT_EQ(iopRunRequest, c.delivered);
        if (c.delivered) {
            EXPECT_EQ(iopRegs.cp0[iopCop0Epc], 0x1230u);
            EXPECT_EQ(iopRegs.cp0[iopCop0Cause], 0u) << "the interrupt code, not in a slot";
            // Taking the exception shifts the low four Status bits up by two, so 0x401 turns its 1
            // into 4. Bit 0 is then clear, which holds off further interrupts until the handler
            // returns.
            EXPECT_EQ(iopRegs.cp0[iopCop0Status] & 0x3f, (c.status & 0xf) << 2);
            EXPECT_EQ(iopRegs.interrupt, 0u) << "bit 0 cleared";
        }
    }
}

TEST_F(IopEvents, TestIrqHurriesDeliveryByContext)
{
    iopHwStore32(iopHwIStat, 1u << 7);
    iopHwStore32(iopHwIMask, 1u << 7);

    iopHwStore32(iopHwICtrl, 0);
    iopTestIrq();
    EXPECT_FALSE(iopRunRequest) << "nothing deliverable: nothing moves";
    EXPECT_EQ(eeEventDeadline, cpuRegs.cycle + 100000);

    iopHwStore32(iopHwICtrl, 1);
    iopTestIrq();
    EXPECT_TRUE(iopRunRequest) << "outside the EE's event test";
    // Outside the event test the EE has to come round soon to run the IOP, so its deadline is
    // pulled in to 16 cycles and the IOP's own stays.
    EXPECT_EQ(eeEventDeadline, cpuRegs.cycle + 16);
    EXPECT_EQ(iopEventDeadline, iopRegs.cycle + 0x10000000);

    QuietIop();
    iopRunRequest = false;
    // With the EE's event test running, the roles change: the IOP's deadline moves and the EE's is
    // left alone.
    eventTestBusy = true;
    iopTestIrq();
    EXPECT_FALSE(iopRunRequest) << "inside it, the IOP's own test comes within 2 cycles";
    EXPECT_EQ(iopEventDeadline, iopRegs.cycle + 2);
    EXPECT_EQ(eeEventDeadline, cpuRegs.cycle + 100000);

    // Inside the IOP's dispatch it only raises; the same event test delivers.
    QuietIop();
    iopHwStore32(iopHwIStat, 0);
    iopHwStore32(iopHwIMask, 1u << IopIrq::Usb);
    iopRegs.cp0[iopCop0Status] = 0x401;
    // I_CTRL is still 1 and eventTestBusy still true from the steps above, so the unchanged
    // deadline shows that a raise during dispatch does not apply the 2-cycle rule. The routine
    // answers 0, so the line it raises itself is the one found pending.
    iopUsbIrqHandler = [] {
        const u32 deadline = iopEventDeadline;
        iopRaiseIrq(IopIrq::Usb);
        EXPECT_EQ(iopEventDeadline, deadline);
        return 0;
    };
    iopUsbScheduleIrq(0);
    iopRegs.pc = 0x2000;
    iopEventTest();
    EXPECT_TRUE(Pending(IopIrq::Usb));
    EXPECT_EQ(iopRegs.pc, 0x80000080u) << "delivered by the event test";
}

// A missing routine counts as consent: the line is raised as if it had answered 1. Any other
// answer in the rows leaves I_STAT as it was.
TEST_F(IopEvents, UsbAndDev9InterruptRoutines)
{
    struct Case {
        PluginIrqHandler handler;
        bool raised;
        const char* why;
    };
    const Case cases[] = {
        {nullptr, true, "no routine: the line is raised"},
        {[] { return 1; }, true, "the routine answers 1"},
        {[] { return 0; }, false, "the routine answers 0"},
        {[] { return 2; }, false, "any other answer raises nothing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        iopHwStore32(iopHwIStat, 0);
        iopUsbIrqHandler = c.handler;
        iopDev9IrqHandler = c.handler;
        iopUsbScheduleIrq(3);
        iopDev9ScheduleIrq(4);
        EXPECT_EQ(iopRegs.eCycle[IopEvent::Usb], 3);
        EXPECT_EQ(iopRegs.eCycle[IopEvent::Dev9], 4);
        // Moves to the later of the two due times, so a single event test runs both routines.
        iopRegs.cycle += 4;
        iopEventTest();
        EXPECT_EQ(Pending(IopIrq::Usb), c.raised);
        EXPECT_EQ(Pending(IopIrq::Dev9), c.raised);
    }
    // Cleared so that the last check can compare the whole register. These two callbacks raise
    // their lines at once, without an event in between.
    iopHwStore32(iopHwIStat, 0);
    iopSpu2IrqCallback();
    iopFwIrqCallback();
    EXPECT_EQ(iopHwRead32(iopHwIStat), (1u << IopIrq::Spu2) | (1u << IopIrq::Fw));
}

// Events 9 to 12 finish the channels whose CHCR is listed, and n is the channel's place in DICR2.
// Event 9 has n = 2: enable bit 18, flag bit 26 and Cause bit 18. With the enable clear the busy
// bit still goes, but flag, Cause and the DMA line stay untouched.
TEST_F(IopEvents, DmaCompletionsClearTheBusyBitAndRaiseTheirFlagWhenEnabled)
{
    struct Case {
        u32 event;
        u32 chcr;
        u32 n; // DICR2 bit 16 + n enables, 24 + n flags, Cause bit 16 + n
    };
    const Case cases[] = {{9, 0x1f801528, 2}, {10, 0x1f801538, 3}, {11, 0x1f801548, 4}, {12, 0x1f801558, 5}};
    for (const Case& c : cases) {
        for (bool enabled : {false, true}) {
            SCOPED_TRACE(testing::Message() << "event " << c.event << (enabled ? " enabled" : " disabled"));
            iopHwStore32(c.chcr, 0x01000201);
            iopHwStore32(iopHwDicr2, enabled ? 1u << (16 + c.n) : 0);
            iopHwStore32(iopHwIStat, 0);
            iopRegs.cp0[iopCop0Cause] = 0;
            iopScheduleEvent(c.event, 1);
            iopRegs.cycle += 1;
            iopEventTest();
            EXPECT_EQ(iopHwRead32(c.chcr), 0x00000201u);
            EXPECT_EQ(iopHwRead32(iopHwDicr2), enabled ? (1u << (16 + c.n)) | (1u << (24 + c.n)) : 0u);
            EXPECT_EQ(iopRegs.cp0[iopCop0Cause], enabled ? 1u << (16 + c.n) : 0u);
            EXPECT_EQ(Pending(IopIrq::Dma), enabled);
        }
    }
    // DICR keeps the same enable and flag places, but its Cause bits start at 9 and not at 16:
    // channel 3 gives enable 19, flag 27 and Cause bit 12.
    iopHwStore32(iopHwDicr, 1u << (16 + 3));
    iopRegs.cp0[iopCop0Cause] = 0;
    iopDicrRaise(3);
    EXPECT_EQ(iopHwRead32(iopHwDicr), (1u << 19) | (1u << 27));
    EXPECT_EQ(iopRegs.cp0[iopCop0Cause], 1u << 12);
}

} // namespace
