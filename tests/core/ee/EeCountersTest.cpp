// The EE counters against a reference that counts cycle by cycle, the gates, and the register
// rules for flags, hblank clocking and savestates.
#include "EventTestSupport.h"

#include <cstddef>
#include <cstring>
#include <random>

#include "tests/core/StateStreams.h"
#include "core/ee/EeCpuProvider.h"
#include "core/ee/EeExceptions.h"
#include "core/ee/Interpreter/Interpreter.h"

namespace
{

// One counter as the hardware behaves: a phase that counts EE cycles up to the rate, and the
// target and overflow tests whenever the count may have changed.
struct RefCounter {
    u32 count = 0;
    u32 mode = 0;
    u32 target = 0xffff;
    u32 rate = 2;
    u32 phase = 0;

    bool Enabled() const { return mode & 0x80; }

    void Test(int index, u32& intc)
    {
        if (count >= target) {
            if (mode & 0x100) {
                mode |= 0x400;
                intc |= 1u << (9 + index);
                if (mode & 0x40)
                    count -= target & 0xffff;
                else
                    target |= 0x10000000;
            } else {
                target |= 0x10000000;
            }
        }
        if (count > 0xffff) {
            if (mode & 0x200) {
                mode |= 0x800;
                intc |= 1u << (9 + index);
            }
            count -= 0x10000;
            target &= 0xffff;
        }
    }

    void Cycle(int index, u32& intc)
    {
        if (!Enabled()) return;
        if (++phase == rate) {
            phase = 0;
            ++count;
        }
        Test(index, intc);
    }

    void WriteCount(u32 v)
    {
        count = v & 0xffff;
        target &= 0xffff;
        if (target < count) target |= 0x10000000;
        if (!Enabled()) phase = 0;
    }

    void WriteMode(u32 v)
    {
        if (!Enabled()) phase = 0;
        mode = (mode & 0xc00 & ~v) | (v & 0x3ff);
    }

    void WriteTarget(u32 v)
    {
        target = v & 0xffff;
        if (count >= target) target |= 0x10000000;
    }
};

class EeCounters : public EventTestMachine
{
protected:
    void SetUp() override
    {
        EventTestMachine::SetUp();
        eeCountersInit();
    }
};

// Seeded random writes and cycle advances per clock source. The machine is advanced at most to
// the deadline it publishes, as every engine does, and compared after every step.
TEST_F(EeCounters, TheyMatchACycleByCycleReferenceOverRandomWritesAndAdvances)
{
    const u32 rates[3] = {2, 32, 512};
    for (u32 source = 0; source < 3; ++source) {
        for (u32 seed = 1; seed <= 6; ++seed) {
            SetUp();
            QuietAt(0xffff0000u + seed * 0x1234);
            eeCountersInit();
            QuietAt(cpuRegs.cycle);
            std::mt19937 random(seed * 7 + source);
            RefCounter ref[4];
            for (RefCounter& r : ref)
                r.rate = rates[0];
            u32 refIntc = 0;
            for (int step = 0; step < 300; ++step) {
                const int i = static_cast<int>(random() % 4);
                const u32 what = random() % 8;
                const u32 value = random();
                const char* action = "advance";
                if (what == 0) {
                    // Clock source fixed, no gate; the other bits at random, count enable mostly set.
                    u32 v = (value & 0xff3f0 & 0xfffffff0u) | source;
                    v &= ~0x4u;
                    if (value & 0x100000) v |= 0x80;
                    ref[i].WriteMode(v);
                    ref[i].rate = rates[source];
                    if (ref[i].Enabled()) ref[i].Test(i, refIntc);
                    eeCounterWriteMode(i, v);
                    action = "mode";
                } else if (what == 1) {
                    const u32 v = (value & 1) ? (value >> 8) & 0xffff : 0xff00 + (value >> 8) % 256;
                    ref[i].WriteCount(v);
                    if (ref[i].Enabled()) ref[i].Test(i, refIntc);
                    eeCounterWriteCount(i, v);
                    action = "count";
                } else if (what == 2) {
                    const u32 v = (value >> 4) % 0x180 + (value & 1 ? ref[i].count : 0);
                    ref[i].WriteTarget(v);
                    eeCounterWriteTarget(i, v);
                    action = "target";
                } else if (what == 3) {
                    intcWriteStat(value);
                    refIntc &= ~value;
                    action = "intc clear";
                }
                // A target armed at or below the count is due at once: the machine's deadline
                // is now and its next event test takes it (a target of 0 right after the
                // overflow).
                for (int k = 0; k < 4; ++k)
                    if (ref[k].Enabled()) ref[k].Test(k, refIntc);
                const s32 room = static_cast<s32>(eeEventDeadline - cpuRegs.cycle);
                const u32 advance = room > 0 ? random() % (static_cast<u32>(room) + 1) : 0;
                for (u32 c = 0; c < advance; ++c)
                    for (int k = 0; k < 4; ++k)
                        ref[k].Cycle(k, refIntc);
                cpuRegs.cycle += advance;
                eeEventTest();

                for (int k = 0; k < 4; ++k) {
                    ASSERT_EQ(eeCounterRead(k) & 0xffff, ref[k].count)
                        << "counter " << k << " source " << source << " seed " << seed << " step " << step
                        << " " << action;
                    ASSERT_EQ(eeCounters[k].mode, ref[k].mode)
                        << "counter " << k << " source " << source << " seed " << seed << " step " << step;
                    ASSERT_EQ(eeCounters[k].target & 0x1000ffff, ref[k].target)
                        << "counter " << k << " source " << source << " seed " << seed << " step " << step;
                }
                ASSERT_EQ(intcStat(), refIntc) << "source " << source << " seed " << seed << " step " << step;
            }
        }
    }
}

TEST_F(EeCounters, TheGateModesActAtTheirEdges)
{
    enum Kind { Start, End };
    struct Case {
        u32 gateMode;
        Kind edge;
        bool countsAfter;
        u32 countAfter;
        const char* why;
    };
    // The counter is counting (bus clock) with count 40 at the edge, 100 cycles after its start.
    const Case cases[] = {
        {0, Start, true, 40, "mode 0 start: counts on from its count"},
        {0, End, false, 90, "mode 0 end: holds its live count"},
        {1, Start, true, 0, "mode 1 start: restarts"},
        {1, End, true, 40, "mode 1 end: nothing"},
        {2, Start, true, 40, "mode 2 start: nothing"},
        {2, End, true, 0, "mode 2 end: restarts"},
        {3, Start, true, 0, "mode 3 start: restarts"},
        {3, End, true, 0, "mode 3 end: restarts"},
    };
    for (bool vblank : {false, true}) {
        for (const Case& c : cases) {
            QuietAt(1000);
            eeCountersInit();
            const u32 mode = 0x4 | (vblank ? 0x8 : 0) | (c.gateMode << 4);
            eeCounterWriteMode(2, mode);
            ASSERT_EQ(eeCounterGates, 1u << 2) << c.why;
            ASSERT_EQ(eeCounters[2].mode & 0x80, 0u) << "a gated counter waits for its edge";
            // Let it count from 900 with 40 counted already.
            eeCounters[2].mode |= 0x80;
            eeCounters[2].count = 40;
            eeCounters[2].start = 900;
            eeCounters[2].target = 0x10000123;
            cpuRegs.cycle = 1000;
            const u32 edge = 980;
            if (c.edge == Start)
                eeCounterGateStart(vblank, edge);
            else
                eeCounterGateEnd(vblank, edge);
            const bool acted = c.countAfter != 40 || (c.gateMode == 0 && c.edge == Start);
            EXPECT_EQ((eeCounters[2].mode & 0x80) != 0, c.countsAfter) << c.why << " vblank " << vblank;
            EXPECT_EQ(eeCounters[2].count, c.countAfter) << c.why << " vblank " << vblank;
            EXPECT_EQ(eeCounters[2].start, acted ? edge : 900u) << c.why << " vblank " << vblank;
            EXPECT_EQ(eeCounters[2].target, c.countAfter == 0 ? 0x123u : 0x10000123u) << c.why;

            // The other kind of edge leaves it alone.
            const EeCounter before = eeCounters[2];
            eeCounterGateStart(!vblank, 0);
            eeCounterGateEnd(!vblank, 0);
            EXPECT_EQ(eeCounters[2].count, before.count) << c.why;
            EXPECT_EQ(eeCounters[2].start, before.start) << c.why;
        }
    }
}

TEST_F(EeCounters, WhichModesGateTheCounter)
{
    struct Case {
        u32 mode;
        bool gated;
        const char* why;
    };
    const Case cases[] = {
        {0x84, true, "bus clock, hblank gate"},
        {0x8c, true, "bus clock, vblank gate"},
        {0x87, false, "hblank clock with an hblank gate is not gated"},
        {0x8f, true, "hblank clock with a vblank gate"},
        {0x80, false, "no gate enable"},
    };
    for (const Case& c : cases) {
        eeCountersInit();
        eeCounterWriteMode(1, c.mode);
        EXPECT_EQ(eeCounterGates, c.gated ? 2u : 0u) << c.why;
        EXPECT_EQ((eeCounters[1].mode & 0x80) != 0, !c.gated) << c.why;
    }
}

TEST_F(EeCounters, ATargetMatchAtCycle200RaisesLine9AndRestartsOnlyWithZeroReturn)
{
    for (bool zeroReturn : {true, false}) {
        QuietAt(0);
        eeCountersInit();
        intcStat() = 0;
        eeCounterWriteTarget(0, 100);
        eeCounterWriteMode(0, 0x180 | (zeroReturn ? 0x40 : 0));
        EXPECT_EQ(eeCounterEventStart + eeCounterEventDelta, 200u);
        cpuRegs.cycle = 200;
        eeEventTest();
        EXPECT_EQ(intcStat(), 1u << 9);
        EXPECT_TRUE(eeCounters[0].mode & 0x400);
        EXPECT_EQ(eeCounterRead(0), 0u + (zeroReturn ? 0 : 100));
        EXPECT_EQ(eeCounters[0].target, zeroReturn ? 100u : 0x10000064u);
        cpuRegs.cycle = 402;
        EXPECT_EQ(eeCounterRead(0) & 0xffff, zeroReturn ? 101u : 201u)
            << "the live count, read between events";
    }
}

TEST_F(EeCounters, ALateUpdateCatchesUpFirstAndRestartsByTheTarget)
{
    QuietAt(0);
    eeCounterWriteTarget(0, 100);
    eeCounterWriteMode(0, 0x1c0);
    // The engine reached its event test 10 cycles after the match.
    cpuRegs.cycle = 210;
    eeEventTest();
    EXPECT_EQ(eeCounterRead(0), 5u) << "105 counted, less the target";
    EXPECT_EQ(eeCounters[0].start, 210u);
}

// Counter, interrupt controller and event test together: the pass that finds T0 at its target
// raises the source after its line test, so the guest is interrupted at the branch after.
TEST_F(EeCounters, ATargetInterruptReachesTheGuestOneBranchAfterTheMatch)
{
    PrepareSnippet("events", "ev_busy_loop");
    SetRegister("events", {3, 1000});
    QuietAt(0x7ffffff0u);
    eeCountersInit();
    eeRunnerLoad({0x0d, 0x00, 0x00, 0x00}, 0x80000200); // BREAK at the interrupt vector
    cpuRegs.cop0.n.Status = eeRunnerStatus | eeStatusIe | eeStatusEie | (1u << 10);
    intcWriteMask(1u << IntcSource::Timer0);
    eeCounterWriteTarget(0, 100);
    eeCounterWriteMode(0, 0x180); // bus clock: due 200 cycles on
    const EeRunResult result = eeRunUntilBreak(eeInterpreterCpu, 10000);
    ASSERT_EQ(result.stop, EeRunStop::Break);
    // Each turn costs 29/8 cycles: the 56th is the first to end 200 cycles or more after the
    // start, and the 57th takes the interrupt.
    EXPECT_EQ(cpuRegs.gpr[2]._u64[0], 57u);
    EXPECT_EQ(cpuRegs.cop0.n.EPC, Symbol("events", "ev_busy_loop"));
    EXPECT_EQ(intcStat(), 1u << IntcSource::Timer0);
    EXPECT_TRUE(eeCounters[0].mode & eeCounterTargetReached);
}

TEST_F(EeCounters, RegisterWritesKeepTheirFlagRules)
{
    QuietAt(0);
    eeCounterWriteMode(3, 0x80);
    cpuRegs.cycle = 20;
    eeCounterWriteTarget(3, 10);
    EXPECT_EQ(eeCounters[3].target, 0x1000000au)
        << "a target equal to the count fires only after the overflow";
    eeCounters[3].mode |= 0xc00;
    eeCounterWriteMode(3, 0x80);
    EXPECT_EQ(eeCounters[3].mode, 0xc80u) << "writing 0 keeps the reached flags";
    eeCounterWriteMode(3, 0x480);
    EXPECT_EQ(eeCounters[3].mode, 0x880u) << "writing 1 clears one";
    eeCounterWriteRegister(0x10001810, 0xffff0880);
    EXPECT_EQ(eeCounters[3].mode, 0x080u) << "through the register; bits above 9 are never written";
    eeCounterWriteRegister(0x10000030, 0x12345678);
    EXPECT_EQ(eeCounters[0].hold, 0x12345678u);
    EXPECT_EQ(eeCounterReadRegister(0x10000030), 0x5678u);
}

TEST_F(EeCounters, AnHblankClockedCounterCountsOncePerHblankStart)
{
    QuietAt(0);
    eeCounterWriteTarget(0, 2);
    eeCounterWriteMode(0, 0x83 | 0x100 | 0x40 | 0x4); // hblank gate on an hblank clock: not gated
    ASSERT_EQ(eeCounterGates, 0u);
    for (u32 edge = 0; edge < 5; ++edge)
        eeCountersHblankStart(edge * 1000);
    EXPECT_EQ(eeCounters[0].count, 1u) << "counted 5, restarted at 2 twice";
    EXPECT_EQ(intcStat(), 1u << 9);
}

TEST_F(EeCounters, AfterLoadingAGatedCounterWaitsFromZero)
{
    QuietAt(300);
    eeCounterWriteMode(1, 0x8c);
    eeCounters[1].mode |= 0x80;
    eeCounters[1].count = 77;
    std::vector<u8> saved;
    {
        SavingStream out;
        eeCountersFreeze(out);
        saved = out.Bytes();
    }
    EXPECT_EQ(saved.size(), 112u + 12 + 12 + 4 + 4);
    eeCountersInit();
    iopRunRequest = false;
    cpuRegs.cycle = 500;
    LoadingStream in(saved);
    eeCountersFreeze(in);
    EXPECT_EQ(eeCounterGates, 2u);
    EXPECT_EQ(eeCounters[1].mode & 0x80, 0u);
    EXPECT_EQ(eeCounters[1].count, 0u);
    EXPECT_EQ(eeCounters[1].start, 500u);
    EXPECT_TRUE(iopRunRequest);
}

// A corrupt state's rate of 0 and INTC source past 31 for T2 (bus clock / 32): the load takes
// both from the mode and the counter's number, so a later read and target match work.
TEST_F(EeCounters, ALoadDerivesTheRateAndTheInterruptAgain)
{
    QuietAt(0);
    eeCounterWriteMode(2, 0x181); // bus / 32, counting, target interrupt
    eeCounters[2].count = 0;
    eeCounters[2].target = 4;
    std::vector<u8> saved;
    {
        SavingStream out;
        eeCountersFreeze(out);
        saved = out.Bytes();
    }
    // The third counter's rate and interrupt words.
    const size_t at = 2 * sizeof(EeCounter) + offsetof(EeCounter, rate);
    std::memset(&saved[at], 0, 4);
    std::memset(&saved[at + 4], 0x8b, 4);
    LoadingStream in(saved);
    eeCountersFreeze(in);
    EXPECT_EQ(eeCounters[2].rate, 32u);
    EXPECT_EQ(eeCounters[2].interrupt, 11u);
    cpuRegs.cycle = eeCounters[2].start + 5 * 32;
    EXPECT_EQ(eeCounterRead(2), 5u);
}

} // namespace
