// The shared event test: the order in which due events run, the pending set each test sees,
// the DMAC's hold on events, the IOP's slice and the deadline each pass leaves.
#include "EventTestSupport.h"

#include <algorithm>
#include <cstring>

#include "SystemBase/PluginEntries.h"
#include "core/base/IopEvents.h"
#include "core/ee/EeCpuProvider.h"
#include "core/ee/EeExceptions.h"
#include "core/iop/IopMemory.h"
#include "core/vu/VuProvider.h"
#include "tests/core/vu/VuTestProgram.h"
#include "Utilities/GuestFault.h"

namespace
{

// First argument to PrepareSnippet, SetRegister and Symbol. The DEV9 store test declares a local
// array with the same name, which hides this one there.
const char* const program = "events";

// Most tests follow one pattern: QuietAt sets the cycle to start from, events are scheduled
// relative to it, eeEventTest makes one pass, and the calls list tells which handlers ran and
// when. The list and the pending bits carry over from pass to pass within a test, so a test that
// loops over cases clears what the previous case may have left.
class EventTest : public EventTestMachine
{
protected:
    void TearDown() override
    {
        // Several tests install the engine from fixedIop, and the slice tests expect the real
        // interpreter in iopCpu. Putting it back here also covers a test that returned early
        // through a fatal assertion. The hooks and iopSetsDeadline are not restored here; the
        // tests that set them reset them at their end.
        iopCpu = &iopInterpreterCpu;
        EventTestMachine::TearDown();
    }

    // Keeps the order and any repeats but drops the cycles, so a comparison with a plain list
    // checks both which handlers ran and in what sequence.
    std::vector<u32> RanEvents() const
    {
        std::vector<u32> events;
        for (const HandlerCall& call : calls)
            events.push_back(call.event);
        return events;
    }
};

// Run over the assembled busy loop, the event test runs at every taken branch: each event's
// handler runs at the first of them at or after its due cycle, one turn of the loop (at most
// 4 cycles) late at most, in the order of the due cycles, also across the wrap of the counter.
TEST_F(EventTest, OverABusyLoopEachHandlerRunsAtTheFirstBranchAfterItIsDue)
{
    struct Raise {
        u32 event;
        s32 delay;
    };
    // The delays are all different and listed out of order, so neither the order of raising nor
    // the event numbers can pass for the order of due cycles.
    const Raise raises[] = {
        {EeEvent::Vif0, 400},  {EeEvent::Vif1, 100},      {EeEvent::Gif, 40},    {EeEvent::Sif0, 250},
        {EeEvent::Sif1, 0x30}, {EeEvent::Vu1Finish, 300}, {EeEvent::SprTo, 290}, {EeEvent::IpuFrom, 700},
    };
    // The second start lies 256 cycles before the wrap, so the events at 290, 300, 400 and 700
    // come due after it and the others before. The third lies 384 cycles before it, which leaves
    // only 400 and 700 beyond the wrap.
    for (u32 startCycle : {0x1000u, 0xffffff00u, 0xfffffe80u}) {
        PrepareSnippet(program, "ev_busy_loop");
        // The loop has to keep turning past the longest delay, 700 cycles, because all eight
        // handlers must have run by the time the snippet reaches its break.
        SetRegister(program, {3, 300});
        QuietAt(startCycle);
        calls.clear();
        // SPR1 with nothing left ends at its event instead of taking another step.
        sprDmaState.spr1Finished = true;
        for (const Raise& r : raises)
            eeScheduleEvent(r.event, r.delay);

        const EeRunResult result = eeRunUntilBreak(eeInterpreterCpu, 10000);
        // Ending at the break, not at the limit of 10000, shows that the guest code ran to its
        // end.
        ASSERT_EQ(result.stop, EeRunStop::Break);

        // Sorted by delay, not by absolute due cycle, since the absolute values are no longer in
        // order once some of them wrap.
        std::vector<Raise> byDue(std::begin(raises), std::end(raises));
        std::stable_sort(byDue.begin(), byDue.end(),
                         [](const Raise& a, const Raise& b) { return a.delay < b.delay; });
        // Fatal on a mismatch because the loop below uses the same index for both lists.
        ASSERT_EQ(calls.size(), byDue.size()) << std::hex << startCycle;
        for (size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].event, byDue[i].event)
                << "position " << i << " from " << std::hex << startCycle;
            // The unsigned subtraction wraps before the cast, so lateness comes out right across
            // the wrap. From 0xffffff00 a delay of 300 is due at 0x2c, and a handler running at
            // 0x2e is 2 cycles late.
            const s32 late = static_cast<s32>(calls[i].cycle - (startCycle + byDue[i].delay));
            EXPECT_GE(late, 0) << "event " << calls[i].event << " ran before it was due";
            // With a turn of at most 4 cycles, an event due one cycle after a branch waits 3 more
            // cycles for the next one.
            EXPECT_LE(late, 3) << "event " << calls[i].event << " ran later than the next branch";
        }
        EXPECT_EQ(cpuRegs.eventPending, 0u);
    }
}

// Direct passes at chosen cycles: which handlers run and the deadline each pass leaves.
TEST_F(EventTest, EachPassLeavesTheEarliestPendingDueTimeAsItsDeadline)
{
    // 1024 cycles before the wrap, so the first four passes run before it and the last two after
    // it, while the deadline left by the fourth already lies beyond it.
    const u32 base = 0xfffffc00u;
    QuietAt(base);
    eeScheduleEvent(EeEvent::Vif1, 100);
    eeScheduleEvent(EeEvent::Sif1, 50);
    eeScheduleEvent(EeEvent::Vu0Finish, 5000);

    struct Pass {
        u32 at;
        std::vector<u32> ran;
        u32 deadline;
    };
    // The rows share one state and must stay in this order. A deadline is the nearest pending due
    // time, but never more than 3072 cycles away. After the pass at base + 100 only the event at
    // 5000 is left, 4900 cycles off, so the cap gives base + 3172; at base + 4000 it is 1000 off
    // and sets the deadline itself.
    const Pass passes[] = {
        {base, {}, base + 50},
        {base + 49, {}, base + 50},
        {base + 50, {EeEvent::Sif1}, base + 100},
        {base + 100, {EeEvent::Vif1}, base + 100 + 3072},
        {base + 4000, {}, base + 5000},
        {base + 5003, {EeEvent::Vu0Finish}, base + 5003 + 3072},
    };
    for (const Pass& p : passes) {
        cpuRegs.cycle = p.at;
        calls.clear();
        eeEventTest();
        EXPECT_EQ(RanEvents(), p.ran) << "pass at base + " << p.at - base;
        EXPECT_EQ(eeEventDeadline, p.deadline) << "pass at base + " << p.at - base;
        EXPECT_FALSE(eventTestBusy);
    }
}

TEST_F(EventTest, TheDmacHoldsEveryEventAndItsDeadline)
{
    struct Case {
        u32 ctrl;
        u32 enabler;
        bool runs;
        const char* why;
    };
    const Case cases[] = {
        {1, 0, true, "DMAE set, nothing held"},
        {0, 0, false, "DMAE clear"},
        {1, 0x10000, false, "DMAC_ENABLER bit 16"},
        {1, 0x30000, false, "bit 16 alone decides here, not the byte"},
        {1, 0x20000, true, "other enabler bits do not hold the events"},
    };
    for (const Case& c : cases) {
        QuietAt(2000);
        // A held case leaves both its events pending, and they would otherwise show up in the next
        // case.
        cpuRegs.eventPending = 0;
        dmacCtrl() = c.ctrl;
        dmacEnabler() = c.enabler;
        // Due at exactly 2010, the cycle of the pass, while the second event at 2500 stays pending
        // and serves to show whether the deadline takes pending events into account.
        eeScheduleEvent(EeEvent::Vif1, 10);
        eeScheduleEvent(EeEvent::Gif, 500);
        cpuRegs.cycle = 2010;
        calls.clear();
        eeEventTest();
        EXPECT_EQ(RanEvents(), c.runs ? std::vector<u32>{EeEvent::Vif1} : std::vector<u32>{}) << c.why;
        // Bit 1 belongs to Vif1. It must stay set while events are held, so that the event is
        // delayed and not lost.
        EXPECT_EQ(cpuRegs.eventPending & 2u, c.runs ? 0u : 2u) << c.why;
        // While events are held, even the one at 2500 does not count towards the deadline, which
        // falls back to the cap: 2010 + 3072 = 5082.
        EXPECT_EQ(eeEventDeadline, c.runs ? 2500u : 2010u + 3072) << c.why;
    }
}

// A handler that raises another event with delay 0 gets it run in the same pass only when the
// later test reads a pending set that contains it.
TEST_F(EventTest, EventsRaisedByHandlersRunInTheSamePassOnlyWhenTheirTestSeesThem)
{
    struct Case {
        u32 first;
        u32 raised;
        bool samePass;
        const char* why;
    };
    // Together the rows pin down the order of a pass. Events 1 and 2 are tested first, each on the
    // current bits; then a snapshot is taken, which decides events 0 and 6 and whether the group
    // with SprFrom is looked at; events 4 and 18 read the current bits again. Moving a test or the
    // snapshot changes which raised events wait for the next pass.
    const Case cases[] = {
        {EeEvent::Gif, EeEvent::Vif0, true, "the snapshot is taken after event 2"},
        {EeEvent::Gif, EeEvent::Sif1, true, "likewise for event 6"},
        {EeEvent::Vif1, EeEvent::Gif, true, "event 2 reads the pending bits afresh"},
        {EeEvent::Sif0, EeEvent::Sif1, false, "event 6 reads the snapshot taken before"},
        {EeEvent::Sif0, EeEvent::Vif0, false, "so does event 0"},
        {EeEvent::Sif1, EeEvent::SprFrom, false, "the group is skipped on the snapshot"},
        {EeEvent::Vif0, EeEvent::Vif1, false, "event 1 was tested already"},
        {EeEvent::IpuFrom, EeEvent::IpuTo, true, "event 4 reads afresh"},
        {EeEvent::Vif0, EeEvent::Vu1Finish, true, "event 18 reads afresh"},
        {EeEvent::Vu1Finish, EeEvent::Vu0Finish, false, "event 17 came before"},
    };
    for (const Case& c : cases) {
        QuietAt(100);
        cpuRegs.eventPending = 0;
        // Static so that the handler lambda can use it without a capture. The value ~0u means the
        // event has been raised already.
        static u32 toRaise;
        toRaise = c.raised;
        onHandler = [](u32 event) {
            // Raises only from the first handler and only once. Without the marker, a handler
            // running after the raise could schedule the event again and spoil the second pass.
            if (event != toRaise && toRaise != ~0u) {
                eeScheduleEvent(toRaise, 0);
                toRaise = ~0u;
            }
        };
        eeScheduleEvent(c.first, 0);
        calls.clear();
        eeEventTest();
        const std::vector<u32> samePass = {c.first, c.raised};
        const std::vector<u32> firstOnly = {c.first};
        EXPECT_EQ(RanEvents(), c.samePass ? samePass : firstOnly) << c.why;
        // The cycle has not moved, so an event raised with delay 0 but missed by the first pass is
        // still due and must run now. One that already ran must not run twice.
        calls.clear();
        eeEventTest();
        EXPECT_EQ(RanEvents(), c.samePass ? std::vector<u32>{} : std::vector<u32>{c.raised}) << c.why;
        onHandler = nullptr;
    }
}

TEST_F(EventTest, APendingSbusInterruptLatchesTheFirstTwoCountsOnEveryPass)
{
    eeCountersInit();
    QuietAt(1000);
    // One count takes 2 cycles here and 16 times as many, 32, for the next counter. After 64
    // cycles the holds are 32 and 2, after 640 cycles 320 and 20.
    eeCounterWriteMode(0, eeCounterCountEnable);     // bus clock, 2 cycles a count
    eeCounterWriteMode(1, eeCounterCountEnable | 1); // bus clock / 16
    intcStat() = intcStatSbus;
    intcMask() = intcStatSbus;
    // The source is pending and unmasked, which is what the latch depends on, but the CPU cannot
    // take the interrupt. That separates latching from interrupt delivery, as the unchanged pc
    // confirms.
    cpuRegs.cop0.n.Status = eeRunnerStatus | 0x400; // IM2 but IE and EIE clear
    const u32 pcBefore = cpuRegs.pc;
    for (u32 at : {1000u + 64, 1000u + 640}) {
        cpuRegs.cycle = at;
        eeEventTest();
        EXPECT_EQ(eeCounters[0].hold, (at - 1000) / 2);
        EXPECT_EQ(eeCounters[1].hold, (at - 1000) / 32);
    }
    EXPECT_EQ(cpuRegs.pc, pcBefore) << "no interrupt taken";

    intcMask() = 0;
    cpuRegs.cycle = 1000 + 1280;
    eeEventTest();
    // A latch at this pass would have stored 1280 / 2 = 640, so 320 is the value kept from the
    // previous pass.
    EXPECT_EQ(eeCounters[0].hold, 320u) << "a masked SBUS source latches nothing";
}

// An IOP engine that owes a chosen amount after every slice, and optionally leaves its next
// event a chosen number of IOP cycles ahead, as a slice of the IOP does.
s32 iopOwedAfter;
bool iopSetsDeadline;
s32 iopDistanceAfter;
std::vector<s32> iopSlices;
// Runs no IOP code and leaves iopRegs.cycle alone. It records the budget it was given and returns
// a preset debt, taken from the globals above because the provider entry is a plain function.
s32 fixedSlice(s32 eeCycles)
{
    iopSlices.push_back(eeCycles);
    if (iopSetsDeadline) iopEventDeadline = iopRegs.cycle + static_cast<u32>(iopDistanceAfter);
    return iopOwedAfter;
}
// Copies the interpreter's provider and replaces only RunCycles, so the other entries still work.
// The copy is static because iopCpu keeps the pointer after this function returns.
const IopCpuProvider* fixedIop()
{
    static IopCpuProvider provider = [] {
        IopCpuProvider p = iopInterpreterCpu;
        p.RunCycles = fixedSlice;
        return p;
    }();
    return &provider;
}

std::vector<u32> iopEventsRun;
void recordIopEvent(u32 event)
{
    iopEventsRun.push_back(event);
}

TEST_F(EventTest, TheIopIsGivenTheCyclesItIsOwed)
{
    struct Case {
        s32 owedBefore;
        u32 sinceSync;
        bool request;
        std::vector<s32> slices;
        const char* why;
    };
    // The budget is the old debt plus the cycles since the last sync, and a slice runs if that is
    // above zero or a run was requested. For example, -50 + 20 = -30 runs nothing by itself, but
    // with a request the engine is called with -30.
    const Case cases[] = {
        {30, 100, false, {130}, "owed time plus the cycles since the last pass"},
        {-50, 20, false, {}, "an IOP still ahead is not run"},
        {-50, 20, true, {-30}, "unless a run is requested"},
        {0, 0, false, {}, "nothing owed"},
        {-8, 8, false, {}, "zero owed does not ask for a slice"},
    };
    iopCpu = fixedIop();
    iopEventHandlerHook = recordIopEvent;
    for (const Case& c : cases) {
        QuietAt(0x7ffffff0u);
        iopCyclesOwed = c.owedBefore;
        iopSyncCycle = cpuRegs.cycle - c.sinceSync;
        iopRunRequest = c.request;
        iopSlices.clear();
        iopOwedAfter = -3;
        // An IOP event already due shows that the IOP's event test ran.
        iopEventsRun.clear();
        iopScheduleEvent(IopEvent::Dev9, 0);
        eeEventTest();
        EXPECT_EQ(iopSlices, c.slices) << c.why;
        EXPECT_EQ(iopSyncCycle, cpuRegs.cycle) << c.why;
        // After a slice the engine's return value replaces the debt. Without one the elapsed
        // cycles are still added, since the sync cycle moves to now in either case and they would
        // otherwise be lost.
        EXPECT_EQ(iopCyclesOwed, c.slices.empty() ? c.owedBefore + static_cast<s32>(c.sinceSync) : -3)
            << c.why;
        EXPECT_FALSE(iopRunRequest) << c.why;
        EXPECT_EQ(iopEventsRun, std::vector<u32>{IopEvent::Dev9}) << "the IOP's event test runs every pass";
    }
    iopEventHandlerHook = nullptr;
}

// A stop request thrown by a handler (as the vsync-start work does) leaves the pass where it is
// thrown: the busy flag is cleared, the later events and the IOP's slice wait for the next pass.
TEST_F(EventTest, AStopRequestThrownInsideAPassEndsItThereAndClearsTheBusyFlag)
{
    iopCpu = fixedIop();
    QuietAt(100);
    cpuRegs.eventPending = 0;
    eeScheduleEvent(EeEvent::Gif, 0);
    eeScheduleEvent(EeEvent::Vu1Finish, 0);
    iopCyclesOwed = 30;
    // With the sync cycle at now no time is added, so the debt stays at exactly 30 through both
    // passes.
    iopSyncCycle = cpuRegs.cycle;
    iopSlices.clear();
    iopOwedAfter = -3;
    onHandler = [](u32 event) {
        // Gif is tested before Vu1Finish, so the throw leaves one due event that has not been
        // reached.
        if (event == EeEvent::Gif) throw Exception::ExitCpuExecute();
    };
    calls.clear();
    bool stopped = false;
    try {
        eeEventTest();
    } catch (const Exception::ExitCpuExecute&) {
        stopped = true;
    }
    onHandler = nullptr;
    EXPECT_TRUE(stopped) << "the request leaves the event test";
    EXPECT_FALSE(eventTestBusy);
    EXPECT_EQ(RanEvents(), std::vector<u32>{EeEvent::Gif});
    EXPECT_TRUE(cpuRegs.eventPending & (1u << EeEvent::Vu1Finish)) << "still pending";
    EXPECT_TRUE(iopSlices.empty()) << "the IOP's step comes after the events";
    EXPECT_EQ(iopCyclesOwed, 30);

    // The next pass does the rest.
    calls.clear();
    eeEventTest();
    // Gif does not run a second time: its pending bit was already cleared when its handler threw.
    EXPECT_EQ(RanEvents(), std::vector<u32>{EeEvent::Vu1Finish});
    EXPECT_EQ(iopSlices, std::vector<s32>{30});
}


// The IOP idles at the reset vector (b . and its delay slot): every second instruction is a taken
// branch, and a slice ends at the first of them once its budget is used up.
TEST_F(EventTest, TheIopSliceTakesEightCyclesAnInstructionAndEndsAtATakenBranch)
{
    struct Case {
        s32 budget;
        u32 instructions;
        s32 owed;
    };
    // A budget of 20 is not used up after two instructions (16), so the loop goes round again and
    // 20 - 32 leaves -12. A budget of 1 still runs the branch and its slot, leaving 1 - 16 = -15.
    // Zero or negative budgets run nothing and come back unchanged.
    const Case cases[] = {{20, 4, -12}, {16, 2, 0}, {1, 2, -15}, {0, 0, 0}, {-12, 0, -12}};
    for (const Case& c : cases) {
        iopRegs.pc = iopResetPc;
        const u32 iopCycle = iopRegs.cycle;
        EXPECT_EQ(iopCpu->RunCycles(c.budget), c.owed) << c.budget;
        // The IOP's own counter moves by one per instruction, while the budget is charged 8 EE
        // cycles for each.
        EXPECT_EQ(iopRegs.cycle - iopCycle, c.instructions) << c.budget;
        EXPECT_EQ(iopRegs.pc, iopResetPc) << "back in the idle loop";
    }
}

// The IOP program stores to the DEV9 window, whose plugin entry raises an EE interrupt from inside
// the slice; then it idles.
TEST_F(EventTest, AnInterruptRaisedInsideTheSliceEndsItAndTheRestStaysOwed)
{
    const u32 program[] = {
        0xad000000, // sw $0, 0($8)
        0x1000ffff, // b .
        0x00000000, // nop
    };
    std::memcpy(iopMemory + 0x1000, program, sizeof(program));
    iopRegs.pc = 0x1000;
    // The base address for the store, which makes it reach the DEV9write32 entry replaced below.
    iopRegs.gpr[8] = 0x10000000;
    void (*const dev9Write32)(u32, u32) = DEV9write32;
    DEV9write32 = [](u32, u32) {
        // Raises the interrupt only while it is not yet pending, so a repeated store would have no
        // further effect.
        if (!(intcStat() & (1u << IntcSource::Vif0))) intcRaiseIrq(IntcSource::Vif0);
    };
    QuietAt(5000);
    iopSyncCycle = 5000 - 100;
    // The interrupt must be enabled here and unmasked below; one the CPU could not take would not
    // bring the deadline forward.
    cpuRegs.cop0.n.Status = eeRunnerStatus | 0x400 | eeStatusEie | eeStatusIe;
    intcMask() = 1u << IntcSource::Vif0;
    eeEventTest();
    DEV9write32 = dev9Write32;
    // 100 - 3 * 8 = 76. Without the interrupt the slice would go on to the first taken branch past
    // its budget, 13 instructions in all, and leave 100 - 104 = -4.
    EXPECT_EQ(iopCyclesOwed, 76) << "100 owed; the store, the branch and its slot ran, 8 each";
    EXPECT_EQ(iopRegs.pc, 0x1004u) << "the slice ended at the branch";
    EXPECT_EQ(eeEventDeadline, 5004u) << "the interrupt is due within 4 cycles";
}

TEST_F(EventTest, TheNextDeadlineHonoursTheIopsNextEventAndItsCatchUp)
{
    struct Case {
        s32 owedAfter;
        s32 iopDistance; // IOP cycles to the IOP's next event
        s32 expectedDelta;
        const char* why;
    };
    // The distance is turned into EE cycles at 8 per IOP cycle, the debt is subtracted, and the
    // result is kept between 0 and 3072: 10 * 8 - 16 = 64, while 80 - 100 gives 0. A debt above
    // 192 limits the wait to 48 whatever the distance. 0x10000000 * 8 is 0x80000000, which would
    // look negative in 32 bits.
    const Case cases[] = {
        {500, 1000, 48, "far behind: the next pass comes within 48 cycles"},
        {192, 1000, 3072, "192 owed is not yet far behind"},
        {-40, 10, 120, "an IOP 40 cycles ahead: 80 + 40"},
        {16, 10, 64, "an IOP 16 behind: 80 - 16"},
        {0, 0x10000000, 3072, "a distance whose EE cycles overflow 32 bits is far, not past"},
        {0, 0x7fffffff, 3072, "the farthest distance"},
        {0, -5, 0, "an IOP event already due brings the next pass to now"},
        {100, 10, 0, "so does owing more than the distance"},
    };
    iopCpu = fixedIop();
    iopSetsDeadline = true;
    for (const Case& c : cases) {
        QuietAt(0xfffff000u);
        // The previous case may leave a negative debt, which alone would skip the slice. The
        // request makes the engine run, and only then are this case's debt and deadline set.
        iopRunRequest = true;
        iopOwedAfter = c.owedAfter;
        iopDistanceAfter = c.iopDistance;
        eeEventTest();
        EXPECT_EQ(static_cast<s32>(eeEventDeadline - cpuRegs.cycle), c.expectedDelta) << c.why;
    }
    iopSetsDeadline = false;
}

// Each source gives a start plus a length, and the nearest sum wins: 50 + 1000 = 1050 is closer
// than 100 + 3072, and then 90 + 500 = 590 is closer still.
TEST_F(EventTest, TheHsyncEdgeAndTheCounterEventBoundTheDeadline)
{
    QuietAt(100);
    eeHsyncTiming.start = 50;
    eeHsyncTiming.period = 1000;
    eeEventTest();
    EXPECT_EQ(eeEventDeadline, 1050u);
    eeCounterEventStart = 90;
    eeCounterEventDelta = 500;
    eeEventTest();
    EXPECT_EQ(eeEventDeadline, 590u);
}

TEST_F(EventTest, ARunningVu0GetsHalfTheCyclesSinceItsLastSliceAndBoundsTheDeadline)
{
    struct Case {
        bool running;
        s32 sinceLastRun;
        u32 pairs;
        s32 delta;
        const char* why;
    };
    // Pairs are half the elapsed cycles rounded down, so 101 gives 50. While VU0 runs, the next
    // pass is at most 2048 cycles away, unless its last run lies in the future: 1000 ahead gives
    // 1000, and 0x3000 ahead is cut to the usual 3072.
    const Case cases[] = {
        {true, 101, 50, 2048, "runs at half the EE's rate, the odd cycle waits"},
        {true, 4000, 2000, 2048, "a long wait is run in one slice"},
        {true, -1000, 0, 1000, "a last run ahead of now waits until then"},
        {true, -0x3000, 0, 3072, "the start-up lead is farther than any pass"},
        {false, 101, 0, 3072, "a stopped VU0 gets nothing"},
    };
    // A program that counts its pairs in VI01 and never ends.
    for (const Case& c : cases) {
        VuTestProgram::attach(0);
        VuTestProgram::fillCounter(0);
        QuietAt(0xfffffff0u);
        VU0.VI[vuVpuStatSlot].UL = c.running ? vpuStatVu0Running : 0;
        // A negative value puts the last run ahead of now. The unsigned subtraction keeps this
        // right near the wrap.
        vu0Provider->lastRunCycle = cpuRegs.cycle - static_cast<u32>(c.sinceLastRun);
        eeEventTest();
        EXPECT_EQ(VU0.VI[1].UL, c.pairs) << c.why;
        EXPECT_EQ(static_cast<s32>(eeEventDeadline - cpuRegs.cycle), c.delta) << c.why;
        if (c.pairs) {
            EXPECT_EQ(vu0Provider->lastRunCycle, cpuRegs.cycle) << c.why;
        }
    }
    // Clears the running bit so that later passes do not try to run the detached program.
    VU0.VI[vuVpuStatSlot].UL = 0;
    VuTestProgram::detach(0);
}

// Status bits for the interrupt table.
const u32 ie = eeStatusIe, exl = eeStatusExl, eie = eeStatusEie, im2 = 1u << 10, im3 = 1u << 11,
          bev = eeStatusBev;

TEST_F(EventTest, AnUnmaskedInterruptIsBroughtForwardAndTakenAtTheNextBranch)
{
    struct Case {
        bool masked; // INTC_MASK bit of the source clear
        u32 status;
        bool taken;
        u32 vector;
        const char* why;
    };
    const Case cases[] = {
        {false, ie | eie | im2, true, 0x80000200, "enabled and unmasked"},
        {false, ie | eie | im2 | bev, true, 0xbfc00400, "BEV moves the vector"},
        {true, ie | eie | im2, false, 0, "INTC_MASK clear"},
        {false, eie | im2, false, 0, "IE clear"},
        {false, ie | im2, false, 0, "EIE clear"},
        {false, ie | eie | im2 | exl, false, 0, "EXL set"},
        {false, ie | eie | im3, false, 0, "only IM3, the DMAC's line"},
    };
    for (const Case& c : cases) {
        PrepareSnippet(program, "ev_busy_loop");
        SetRegister(program, {3, 1000});
        QuietAt(0x4000);
        // Removes the status and mask bits left by the previous case. The masked case relies on
        // this because it never writes the mask, and DMAE has to be set again afterwards.
        std::memset(eeHwRegs, 0, sizeof(eeHwRegs));
        dmacCtrl() = dmacCtrlEnable;
        cpuRegs.cop0.n.Status = eeRunnerStatus | c.status;
        if (!c.masked) intcMask() = 1u << IntcSource::VblankStart;
        // Comes after the mask and Status are set, because raising the interrupt checks them to
        // decide whether to pull the deadline in to 4 cycles or leave it at 3072.
        intcRaiseIrq(IntcSource::VblankStart);
        EXPECT_EQ(intcStat(), 1u << IntcSource::VblankStart) << c.why;
        EXPECT_EQ(eeEventDeadline - cpuRegs.cycle, c.taken ? 4u : 3072u) << c.why;

        // addiu, then bne with its slot and the event test.
        eeRunUntilBreak(eeInterpreterCpu, 3);
        if (c.taken) {
            EXPECT_EQ(cpuRegs.pc, c.vector) << c.why;
            EXPECT_EQ(cpuRegs.cop0.n.EPC, Symbol(program, "ev_busy_loop")) << c.why;
            // Keeps the exception code (bits 2 to 6) and the interrupt lines (bits 10 to 15) and
            // ignores the rest of Cause.
            EXPECT_EQ(cpuRegs.cop0.n.Cause & 0xfc7c, eeExcIntcLine) << c.why;
            EXPECT_TRUE(cpuRegs.cop0.n.Status & exl) << c.why;
        } else {
            EXPECT_EQ(cpuRegs.pc, Symbol(program, "ev_busy_loop")) << c.why;
        }
    }
}

TEST_F(EventTest, TheDmacLineIsTakenWhenItsByteOfTheEnablerIsNotExactlyOne)
{
    struct Case {
        u32 stat;
        u32 enabler;
        bool taken;
        const char* why;
    };
    // The line is held only when bits 16 to 23 of the enabler equal 1, whereas the hold on events
    // looks at bit 16 alone. An enabler of 0x30000 therefore stops the events but lets the
    // interrupt through.
    const Case cases[] = {
        {0x00010001, 0, true, "a channel end with its mask bit"},
        {0x00000001, 0, false, "a channel end without its mask bit"},
        {0x00008000, 0, true, "BEIS needs no mask"},
        {0x00010001, 0x00010000, false, "enabler byte 1 holds the line"},
        {0x00010001, 0x00030000, true, "enabler byte 3 does not"},
    };
    for (const Case& c : cases) {
        QuietAt(0x100);
        cpuRegs.pc = 0x00100000;
        cpuRegs.cop0.n.Status = eeRunnerStatus | ie | eie | im3;
        dmacStat() = c.stat;
        dmacEnabler() = c.enabler;
        eeEventTest();
        EXPECT_EQ(cpuRegs.pc, c.taken ? 0x80000200u : 0x00100000u) << c.why;
    }
}

TEST_F(EventTest, TheTimerInterruptComesWhenCountHasPassedCompareByLessThan1000)
{
    struct Case {
        u32 countBefore;
        u32 elapsed;
        u32 compare;
        bool im7;
        bool taken;
        const char* why;
    };
    // The rows agree with an unsigned Count - Compare below 1000. 0xfffffff0 + 0x20 wraps to 0x10,
    // which is 8 past a Compare of 8. 0xfffffc00 + 1524 wraps to 500, which is 516 past
    // 0xfffffff0. One short gives 0xffffffff, far outside the window.
    const Case cases[] = {
        {100, 400, 500, true, true, "Count reaches Compare exactly"},
        {100, 1399, 500, true, true, "passed by 999"},
        {100, 1400, 500, true, false, "passed by 1000"},
        {100, 399, 500, true, false, "one short"},
        {0xfffffff0u, 0x20, 0x8, true, true, "Count wrapped past a Compare just above 0"},
        {0xfffffc00u, 0x100, 0xfffffff0u, true, false, "short of a Compare just below 2^32"},
        {0xfffffc00u, 0x400 + 500, 0xfffffff0u, true, true, "passed it across the wrap"},
        {100, 400, 500, false, false, "IM7 clear"},
    };
    for (const Case& c : cases) {
        QuietAt(0x12345678);
        cpuRegs.pc = 0x00100000;
        // Count is only brought up to date during the pass, so setting the last update back makes
        // the pass itself add the elapsed cycles before it compares.
        lastCountCycle = cpuRegs.cycle - c.elapsed;
        cpuRegs.cop0.n.Count = c.countBefore;
        cpuRegs.cop0.n.Compare = c.compare;
        // The timer ignores IE and EIE.
        cpuRegs.cop0.n.Status = eeRunnerStatus | (c.im7 ? eeStatusIm7 : 0);
        cpuRegs.cop0.n.Cause = 0;
        eeEventTest();
        EXPECT_EQ(cpuRegs.cop0.n.Count, c.countBefore + c.elapsed) << c.why;
        EXPECT_EQ(cpuRegs.cop0.n.Cause & eeExcTimer, c.taken ? eeExcTimer : 0u) << c.why;
        EXPECT_EQ(cpuRegs.pc, c.taken ? 0x80000200u : 0x00100000u) << c.why;
    }
}

} // namespace
