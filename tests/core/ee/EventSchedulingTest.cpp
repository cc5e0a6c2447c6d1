// Raising and clearing scheduled events, and the deadline they leave, across the wrap of the
// cycle counter.
#include "EventTestSupport.h"

namespace
{

class EventScheduling : public EventTestMachine
{
};

TEST_F(EventScheduling, ARaiseRecordsStartAndDelayAndOnlyEverPullsTheDeadlineEarlier)
{
    struct Case {
        u32 cycle;
        u32 deadline;
        s32 delay;
        u32 expectedDeadline;
        const char* why;
    };
    // With cycle 0xfffffff0, deadline 16 lies 32 cycles ahead in 32-bit arithmetic. A delay of 100
    // is farther and leaves it, while 20 gives 0xfffffff0 + 20 = 4 and pulls it. In the last row
    // the deadline is 240 cycles behind, a signed distance of -240, which is less than 100, so it
    // stays.
    const Case cases[] = {
        {1000, 3000, 100, 1100, "a nearer event pulls the deadline"},
        {1000, 3000, 5000, 3000, "a farther event leaves it"},
        {1000, 3000, 2000, 3000, "an event due exactly at the deadline leaves it"},
        {1000, 3000, 1999, 2999, "one cycle earlier pulls it"},
        {0xfffffff0u, 16, 100, 16, "a deadline past the wrap is 32 cycles ahead, nearer than 100"},
        {0xfffffff0u, 16, 20, 4, "and 20 cycles from 2^32 - 16 is cycle 4"},
        {0xfffffff0u, 0xffffff00u, 100, 0xffffff00u, "a deadline already passed stays"},
    };
    for (const Case& c : cases) {
        cpuRegs.cycle = c.cycle;
        // Clearing the pending bits makes each row a first raise rather than a repeat of the row
        // before.
        cpuRegs.eventPending = 0;
        eeEventDeadline = c.deadline;
        eeScheduleEvent(EeEvent::Vif1, c.delay);
        EXPECT_EQ(eeEventDeadline, c.expectedDeadline) << c.why;
        EXPECT_EQ(cpuRegs.eventPending, 1u << EeEvent::Vif1) << c.why;
        // Start and delay are recorded as given even in the rows where the deadline does not move.
        EXPECT_EQ(cpuRegs.eventStart[EeEvent::Vif1], c.cycle) << c.why;
        EXPECT_EQ(cpuRegs.eventDelay[EeEvent::Vif1], c.delay) << c.why;
    }
}

TEST_F(EventScheduling, ARaiseOfAPendingEventReplacesItAndWarnsOnceExceptForTheGif)
{
    diagConsoleEnabled = true;
    cpuRegs.cycle = 1000;
    eeScheduleEvent(EeEvent::Vif1, 100);
    EXPECT_TRUE(console.Lines().empty()) << "the first raise does not warn";
    cpuRegs.cycle = 1050;
    // The second raise replaces both start and delay, so the event is now due at 1050 + 300 = 1350
    // instead of 1100.
    eeScheduleEvent(EeEvent::Vif1, 300);
    EXPECT_EQ(cpuRegs.eventStart[EeEvent::Vif1], 1050u);
    EXPECT_EQ(cpuRegs.eventDelay[EeEvent::Vif1], 300);
    // Lines empties the recorder, so each of these checks sees only what was written since the one
    // before.
    EXPECT_EQ(console.Lines(), std::vector<std::wstring>{L"***** EE > Twice-thrown int on IRQ 1"});

    eeScheduleEvent(EeEvent::Gif, 10);
    eeScheduleEvent(EeEvent::Gif, 20);
    EXPECT_TRUE(console.Lines().empty()) << "the GIF event never warns";

    diagConsoleEnabled = false;
    // Vif1 is still pending from the raises above, so this is again a repeated raise and only the
    // diagnostics switch differs.
    eeScheduleEvent(EeEvent::Vif1, 300);
    EXPECT_TRUE(console.Lines().empty()) << "without diagnostics nothing is written";
}

TEST_F(EventScheduling, TheTimingHackMakesEveryEventDueEightCyclesOn)
{
    coreConfig.Gamefixes.EETimingHack = true;
    cpuRegs.cycle = 500;
    eeEventDeadline = 500 + 3072;
    // The 5000 asked for is ignored: each event is recorded with a delay of 8, and the deadline
    // comes to 500 + 8 = 508, well before the 3572 set above.
    for (u32 n : {EeEvent::Vif0, EeEvent::Sif1, EeEvent::Vu1Finish}) {
        eeScheduleEvent(n, 5000);
        EXPECT_EQ(cpuRegs.eventDelay[n], 8) << n;
    }
    EXPECT_EQ(eeEventDeadline, 508u);
}

TEST_F(EventScheduling, NearEventsEndARunningIopSlice)
{
    struct Case {
        s32 delay;
        s32 budgetBefore;
        s32 budgetAfter;
        s32 returnedAfter;
    };
    // The limit lies between 28 and 29 cycles. At 28 the unused budget of 40 moves to the returned
    // cycles, 7 + 40 = 47, and the budget becomes 0, while at 29 both stay as they were. Starting
    // the returned cycles at 7 shows that the budget is added and does not overwrite them.
    const Case cases[] = {
        {28, 40, 0, 40 + 7}, {0, 40, 0, 40 + 7},
        {29, 40, 40, 7},     {10, 0, 0, 7}, // a slice that has used its budget has nothing to give back
        {10, -8, -8, 7},                    // nor one that overran
    };
    for (const Case& c : cases) {
        iopCycleBudget = c.budgetBefore;
        iopReturnedCycles = 7;
        cpuRegs.eventPending = 0;
        eeScheduleEvent(EeEvent::Sif0, c.delay);
        EXPECT_EQ(iopCycleBudget, c.budgetAfter) << c.delay;
        EXPECT_EQ(iopReturnedCycles, c.returnedAfter) << c.delay;
    }
}

// The recorded start and delay survive the clear, so they mean something only while the event's
// pending bit is set.
TEST_F(EventScheduling, ClearingDropsOnlyThePendingBit)
{
    eeScheduleEvent(EeEvent::Sif0, 77);
    eeScheduleEvent(EeEvent::Sif1, 88);
    const u32 start = cpuRegs.eventStart[EeEvent::Sif0];
    eeClearEvent(EeEvent::Sif0);
    EXPECT_EQ(cpuRegs.eventPending, 1u << EeEvent::Sif1);
    EXPECT_EQ(cpuRegs.eventStart[EeEvent::Sif0], start);
    EXPECT_EQ(cpuRegs.eventDelay[EeEvent::Sif0], 77);
}

// The distance to the deadline is taken from the start passed in, not from cpuRegs.cycle, which
// this test leaves alone. From 2000 the deadline 3000 is 1000 ahead, so 500 pulls it to 2500,
// while 1000 and 1500 leave it. Across the wrap, 10 is 26 cycles after 0xfffffff0: 8 pulls it to
// 0xfffffff8 and 40 does not.
TEST_F(EventScheduling, SetNextEventMeasuresFromItsOwnStart)
{
    struct Case {
        u32 deadline;
        u32 start;
        s32 delta;
        u32 expected;
    };
    const Case cases[] = {
        {3000, 2000, 500, 2500},           {3000, 2000, 1000, 3000},  {3000, 2000, 1500, 3000},
        {10, 0xfffffff0u, 8, 0xfffffff8u}, {10, 0xfffffff0u, 40, 10},
    };
    for (const Case& c : cases) {
        eeEventDeadline = c.deadline;
        eeSetNextEvent(c.start, c.delta);
        EXPECT_EQ(eeEventDeadline, c.expected) << c.start << " + " << c.delta;
    }
}

} // namespace
