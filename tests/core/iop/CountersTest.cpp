// The IOP counters against a reference that advances one IOP cycle at a time, in seeded random
// sequences of register writes, cycle advances through the IOP event test and blank edges; the
// gate table; overflow, targets, the stopped counters, the plugin timers and the section.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "IopTestSupport.h"

#include "SystemBase/PluginEntries.h"
#include "tests/core/StateStreams.h"
#include "core/base/IopEvents.h"
#include "core/iop/IopCounters.h"
#include "core/iop/IopHw.h"
#include "core/iop/IopMemory.h"

namespace
{

u32 regBase(int i)
{
    // Two banks, 16 bytes per counter, with the count at +0, the mode at +4 and the target at +8.
    // Counter 5 is thus at 0x1f8014a0.
    return i < 3 ? 0x1f801100 + 16 * i : 0x1f801480 + 16 * (i - 3);
}
// The I_STAT bit of each counter: bits 4 to 6 for counters 0 to 2, bits 14 to 16 for 3 to 5.
const u32 irqBits[6] = {0x10, 0x20, 0x40, 0x4000, 0x8000, 0x10000};

// One counter as the hardware behaves, cycle by cycle.
struct RefCounter {
    u64 count = 0;
    // Bit 36 lies above any 32-bit count, so a target carrying it cannot be reached. The low bits
    // keep the value, and masking bit 36 off arms the target again.
    u64 target = 1ull << 36;
    u32 mode = 0x400;
    u32 rate = 1;
    bool stopped = false;
    // Clocked by the horizontal blank: cycles() passes the counter over and hblankStart() ticks
    // it.
    bool hblank = false;
    u32 partial = 0; // cycles since the last tick
};

struct Reference {
    RefCounter c[6];
    u32 iStat = 0;

    // Counters 0 to 2 are 16 bits wide, the others 32.
    static u64 mask(int i) { return i < 3 ? 0xffff : 0xffffffff; }

    // Mode bit 0x10 asks for an interrupt on the target, 0x8 resets the count there and 0x40 keeps
    // the target armed after such a reset. With mode 0x18 and target 50, the count reaches 50, the
    // interrupt is raised, the count goes to 0 and the target is disarmed. Without 0x8 the count
    // runs on, and the target waits for an overflow.
    void targetTest(int i)
    {
        RefCounter& r = c[i];
        if (r.count < r.target) return;
        if (r.mode & 0x10) {
            // With 0x80 set, an interrupt pulls flag 0x400 low; a mode read or write sets it
            // again.
            if (r.mode & 0x80) r.mode &= ~0x400u;
            r.mode |= 0x800;
            iStat |= irqBits[i];
        }
        if (r.mode & 0x8) {
            r.count -= r.target;
            if (!(r.mode & 0x40)) r.target |= 1ull << 36;
        } else {
            r.target |= 1ull << 36;
        }
    }
    void overflowTest(int i)
    {
        RefCounter& r = c[i];
        if (r.count <= mask(i)) return;
        if (r.mode & 0x20) {
            iStat |= irqBits[i];
            r.mode |= 0x1000;
            if (r.mode & 0x80) r.mode &= ~0x400u;
        }
        r.count &= mask(i);
        // Drops bit 36, so the wrap is what arms a spent target for the next round.
        r.target &= mask(i);
    }
    // A running counter's target is tested every cycle, whether or not it ticked; an
    // overflow only follows a tick.
    void cycles(u32 n)
    {
        for (u32 k = 0; k < n; ++k)
            for (int i = 0; i < 6; ++i) {
                RefCounter& r = c[i];
                if (r.stopped || r.hblank) continue;
                const bool tick = ++r.partial == r.rate;
                if (tick) {
                    r.partial = 0;
                    ++r.count;
                }
                // The target comes before the overflow: a target armed again by the wrap is first
                // compared on the next cycle.
                targetTest(i);
                if (tick) overflowTest(i);
            }
    }
    void writeMode(int i, u32 v)
    {
        RefCounter& r = c[i];
        r.mode = v | 0x400;
        r.stopped = false;
        r.hblank = false;
        // Bit 0x100 picks another clock for these three: counter 0 then ticks every second cycle,
        // counters 1 and 3 on each horizontal blank. With the gate bit set they start stopped and
        // wait for an edge.
        if (i == 0 || i == 1 || i == 3) {
            r.rate = 1;
            if (v & 0x100) {
                if (i == 0)
                    r.rate = 2;
                else
                    r.hblank = true;
            }
            if (v & 1) r.stopped = true;
        } else if (i == 2) {
            r.rate = (v & 0x200) ? 8 : 1;
            // Gate enabled with gate mode 0 or 3. No blank edge reaches this counter, so it stays
            // stopped until another mode write.
            if ((v & 7) == 1 || (v & 7) == 7) r.stopped = true;
        } else {
            static const u32 pre[4] = {1, 8, 16, 256};
            // Bits 13 and 14 choose the prescaler: 0x4000 gives index 2, a tick every 16 cycles.
            r.rate = pre[(v >> 13) & 3];
            if ((v & 7) == 1 || (v & 7) == 7) r.stopped = true;
        }
        r.count = 0;
        r.partial = 0;
        // A mode write arms the target again along with clearing the count, so a target of 0 is
        // reached on the very next cycle.
        r.target &= mask(i);
    }
    void writeCount(int i, u32 v)
    {
        c[i].count = v & mask(i);
        c[i].target &= mask(i);
    }
    void writeTarget(int i, u32 v)
    {
        c[i].target = v & mask(i);
        // A target the count has already reached must not fire at once: with the count at 500, a
        // target of 400 is disarmed until the wrap.
        if (c[i].target <= c[i].count) c[i].target |= 1ull << 36;
    }
    u32 readMode(int i)
    {
        const u32 v = c[i].mode;
        // Reading acknowledges: the caller gets the old flags, then 0x800 and 0x1000 are cleared.
        c[i].mode = (c[i].mode & ~0x1800u) | 0x400;
        return v;
    }
    bool gated(int i) const { return c[i].mode & 1; }
    u32 gateMode(int i) const { return (c[i].mode >> 1) & 3; }
    void latch(int i)
    {
        c[i].count &= mask(i);
        c[i].stopped = true;
    }
    void restart(int i)
    {
        c[i].count = 0;
        c[i].partial = 0;
        c[i].stopped = false;
    }
    // Blank start and blank end of counter i's gate.
    void gateEnd(int i)
    {
        // Runs at blank start, despite the name. Gate mode 0 counts outside the blank, so the
        // count is held here; mode 2 counts inside it, so it begins from 0.
        if (!gated(i)) return;
        if (gateMode(i) == 0) latch(i);
        if (gateMode(i) == 2) restart(i);
    }
    void gateStart(int i)
    {
        if (!gated(i)) return;
        const u32 m = gateMode(i);
        // Runs at blank end. Mode 1 starts over at each one; mode 3 starts at the first and then
        // runs freely, so it restarts only while stopped.
        if (m == 0 || m == 1 || (m == 3 && c[i].stopped)) restart(i);
        if (m == 2) latch(i);
    }
    void hblankStart()
    {
        for (int i : {1, 3}) {
            RefCounter& r = c[i];
            // Bit 0x100 without the gate always ticks; with the gate it ticks only while the gate
            // has it running.
            if ((r.mode & 0x101) == 0x100 || ((r.mode & 0x101) == 0x101 && !r.stopped)) {
                ++r.count;
                targetTest(i);
                overflowTest(i);
            }
        }
        gateEnd(0);
    }
    void hblankEnd() { gateStart(0); }
    void vblankStart()
    {
        // I_STAT bit 0 marks the start of the vertical blank, bit 11 its end.
        iStat |= 1;
        gateEnd(1);
        gateEnd(3);
    }
    void vblankEnd()
    {
        iStat |= 0x800;
        gateStart(1);
        gateStart(3);
    }
};

class IopCountersTest : public IopGuestTest
{
protected:
    void SetUp() override
    {
        IopGuestTest::SetUp();
        savedSpu2 = SPU2async;
        savedUsb = USBasync;
        // With no plugin entries set, initialising the counters leaves the two plugin timers idle.
        SPU2async = nullptr;
        USBasync = nullptr;
        // Starting away from 0 means that elapsed time has to be taken from each counter's start
        // cycle.
        iopRegs.cycle = 12345;
        iopHwStore32(iopHwIStat, 0);
        iopHwStore32(iopHwICtrl, 0);
        iopCountersInit();
        // Due at once: the first Advance step is one cycle long and runs the event test, which
        // sets the real deadline.
        iopEventDeadline = iopRegs.cycle;
    }
    void TearDown() override
    {
        SPU2async = savedSpu2;
        USBasync = savedUsb;
    }

    // Moves the IOP on by n cycles the way the interpreter does: up to each deadline, where
    // the event test runs.
    void Advance(u32 n)
    {
        while (n) {
            // A signed difference stays right when the 32-bit cycle count wraps. With the deadline
            // 100 ahead and n = 250, the first step is 100 cycles, then the event test runs before
            // the rest.
            const s32 d = static_cast<s32>(iopEventDeadline - iopRegs.cycle);
            const u32 step = d > 0 ? std::min<u32>(n, static_cast<u32>(d)) : 1;
            iopRegs.cycle += step;
            n -= step;
            if (static_cast<s32>(iopEventDeadline - iopRegs.cycle) <= 0) {
                iopEventTest();
                for (int i = 0; i < 6; ++i)
                    ASSERT_LE(iopCounters[i].count, i < 3 ? 0xffffu : 0xffffffffu)
                        << "an overflow passed unseen";
            }
        }
    }
    void HblankStart() { iopCountersBlankEnd(0); }
    void HblankEnd()
    {
        if (iopHblankGates) iopCounterGateStart(0);
    }

    decltype(SPU2async) savedSpu2;
    decltype(USBasync) savedUsb;
};

void compare(const Reference& ref, const std::string& where)
{
    SCOPED_TRACE(where);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(testing::Message() << "counter " << i);
        const u32 count = i < 3 ? iopCounterReadCount16(i) : iopCounterReadCount32(i);
        ASSERT_EQ(static_cast<u32>(ref.c[i].count), count);
        // Looks at the record instead of the register, since a register read would clear the flags
        // being compared.
        ASSERT_EQ(ref.c[i].mode & 0x1c00, iopCounters[i].mode & 0x1c00) << "mode flags";
        ASSERT_EQ(ref.c[i].stopped, (iopCounters[i].mode & iopCounterStopped) != 0);
    }
    ASSERT_EQ(ref.iStat, iopHwRead32(iopHwIStat));
}

TEST_F(IopCountersTest, RandomSequencesMatchACycleByCycleReference)
{
    // Per kind: the counter and the mode bits chosen from.
    const u32 irqModes[] = {0x10, 0x20, 0x30, 0x18, 0x58, 0x98, 0xb8, 0x78, 0x28};
    for (u32 seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        SetUp();
        std::mt19937 rng(seed);
        auto pick = [&](u32 n) { return static_cast<u32>(rng() % n); };
        Reference ref;
        compare(ref, "after the reset");
        // Every counter gets a target first: a target of 0 stays reached after a reset on it,
        // which the lazy counters notice only at their next scheduled step.
        for (int i = 0; i < 6; ++i) {
            const u32 v = 1 + pick(30000);
            ref.writeTarget(i, v);
            iopWriteWidth(regBase(i) + 8, i < 3 ? 16 : 32, v);
        }
        // A failed ASSERT in compare leaves compare alone, so the loop has to look for the failure
        // itself.
        for (int step = 0; step < 300 && !HasFatalFailure(); ++step) {
            const int i = static_cast<int>(pick(6));
            const u32 a = regBase(i);
            const u32 op = pick(12);
            std::string what;
            if (op < 4) {
                const u32 n = 1 + pick(op == 0 ? 20000 : 3000);
                what = "advance " + std::to_string(n);
                ref.cycles(n);
                Advance(n);
            } else if (op == 4) {
                u32 mode = irqModes[pick(9)];
                switch (i) {
                case 0:
                    mode |= pick(2) ? 0x100 : 0;
                    break;
                case 1:
                    mode |= 0x100;
                    break;
                case 2:
                    mode |= 0x200;
                    break;
                case 3:
                    mode |= pick(2) ? 0x100 : 0;
                    break;
                default:
                    mode |= pick(4) << 13;
                }
                // One mode write in three on these counters also sets the gate, with a random gate
                // mode.
                if ((i == 0 || i == 1 || i == 3) && pick(3) == 0) mode |= 1 | (pick(4) << 1);
                what = "mode " + std::to_string(mode);
                ref.writeMode(i, mode);
                iopWriteWidth(a + 4, i < 3 ? 16 : 32, mode);
            } else if (op == 5) {
                // Below the target, so that no target lies behind the new count.
                const u32 target = static_cast<u32>(ref.c[i].target & Reference::mask(i));
                // pick(0) would divide by zero, and a target of 1 leaves no count but 0 to choose.
                if (target <= 1) continue;
                // Half of the time a large target gets a count within 5000 of it, so that it is
                // reached soon: a target of 6000 gives 1000 to 5999.
                const u32 v = target > 5000 && pick(2) ? target - 1 - pick(5000) : pick(target);
                what = "count " + std::to_string(v);
                ref.writeCount(i, v);
                iopWriteWidth(a, i < 3 ? 16 : 32, v);
            } else if (op == 6 || op == 7) {
                u32 v = static_cast<u32>(ref.c[i].count) + 1 + pick(op == 6 ? 4000 : 70000);
                // Close to the top of the 32-bit range, where the target test and the wrap nearly
                // meet.
                if (i >= 3 && pick(4) == 0) v = 0xffffffff - pick(3);
                // The wrap can put the target behind the count, which covers disarming: 65000 +
                // 1000 becomes 464.
                if (i < 3) v &= 0xffff;
                if (v == 0) v = 1;
                what = "target " + std::to_string(v);
                ref.writeTarget(i, v);
                iopWriteWidth(a + 8, i < 3 ? 16 : 32, v);
            } else if (op == 8) {
                what = "mode read";
                // Read once on each side, because the read changes the flags. The mask leaves the
                // prescaler bits, 0x200 and 13 to 14, out of the comparison.
                const u32 expected = ref.readMode(i) & 0x1dff;
                ASSERT_EQ(expected, iopRead32(a + 4) & 0x1dff) << "counter " << i;
            } else if (op == 9) {
                what = "hblank";
                ref.hblankStart();
                HblankStart();
                ref.cycles(40);
                Advance(40);
                ref.hblankEnd();
                HblankEnd();
            } else if (op == 10) {
                what = "vblank start";
                ref.vblankStart();
                iopVblankStart();
            } else {
                what = "vblank end";
                ref.vblankEnd();
                iopVblankEnd();
            }
            compare(ref, "step " + std::to_string(step) + ": " + what);
        }
    }
}

TEST_F(IopCountersTest, GateTable)
{
    struct Case {
        int counter;
        u32 gateMode;
        bool atBlankStart; // else at blank end
        bool runningBefore;
        u32 countAfter; // after 100 cycles before the edge and 10 after it
        bool stoppedAfter;
    };
    // Counters 1 and 3 count cycles here; their gates are vblank, counter 0's hblank.
    std::vector<Case> cases;
    for (int counter : {0, 1, 3}) {
        // The 100 cycles before the edge are held and the 10 after it are not counted. A restart
        // leaves just those 10, and an edge without effect gives 110.
        cases.push_back({counter, 0, true, true, 100, true});   // latch
        cases.push_back({counter, 0, false, true, 10, false});  // restart
        cases.push_back({counter, 1, true, true, 110, false});  // nothing
        cases.push_back({counter, 1, false, true, 10, false});  // restart
        cases.push_back({counter, 2, true, true, 10, false});   // restart
        cases.push_back({counter, 2, false, true, 100, true});  // latch
        cases.push_back({counter, 3, true, true, 110, false});  // nothing
        cases.push_back({counter, 3, false, true, 110, false}); // running: no restart
        // Held at 0 through the first 100 cycles, then released by the edge.
        cases.push_back({counter, 3, false, false, 10, false}); // stopped: restart
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "counter " << c.counter << " gate mode " << c.gateMode
                                        << (c.atBlankStart ? " blank start" : " blank end"));
        SetUp();
        const u32 a = regBase(c.counter);
        iopWriteWidth(a + 4, 32, 1 | (c.gateMode << 1));
        ASSERT_TRUE(iopCounters[c.counter].mode & iopCounterStopped) << "gated counters start stopped";
        // Open the gate so that the counter runs from here (or leave it stopped).
        if (c.runningBefore) {
            iopCounters[c.counter].mode &= ~iopCounterStopped;
            // Without a fresh start cycle the count would include time spent stopped, and the new
            // state needs its own deadline.
            iopCounters[c.counter].startCycle = iopRegs.cycle;
            iopCounterSchedule(c.counter);
        }
        Advance(100);
        if (c.counter == 0) {
            if (c.atBlankStart)
                HblankStart();
            else
                HblankEnd();
        } else if (c.atBlankStart) {
            iopVblankStart();
        } else {
            iopVblankEnd();
        }
        Advance(10);
        const u32 expected = c.runningBefore ? c.countAfter : (c.countAfter == 10 ? 10 : 0);
        EXPECT_EQ(expected,
                  c.counter < 3 ? iopCounterReadCount16(c.counter) : iopCounterReadCount32(c.counter));
        EXPECT_EQ(c.stoppedAfter, (iopCounters[c.counter].mode & iopCounterStopped) != 0);
    }
}

TEST_F(IopCountersTest, Counter0OverflowsAfter0x10000Cycles)
{
    // Overflow interrupt only, one tick per cycle: 0xffff cycles reach the top value and one more
    // wraps it.
    iopWrite16(0x1f801104, 0x20);
    Advance(0xffff);
    EXPECT_EQ(0xffffu, iopRead16(0x1f801100));
    EXPECT_EQ(0u, iopHwRead32(iopHwIStat) & 0x10);
    Advance(1);
    EXPECT_EQ(0x10u, iopHwRead32(iopHwIStat) & 0x10) << "I_STAT bit 4";
    EXPECT_TRUE(iopCounters[0].mode & 0x1000);
    EXPECT_EQ(0u, iopRead16(0x1f801100));
    Advance(5);
    EXPECT_EQ(5u, iopRead16(0x1f801100)) << "and on from 0";
}

TEST_F(IopCountersTest, ATargetAtOrBelowTheCountWaitsForAnOverflow)
{
    iopWrite16(0x1f801104, 0x10);
    Advance(500);
    // The mode write left target 0 armed, which fired at once.
    EXPECT_EQ(0x10u, iopHwRead32(iopHwIStat) & 0x10);
    iopHwStore32(iopHwIStat, 0);
    iopWrite16(0x1f801108, 400);
    // The count stands at 500, so these 65035 cycles take it to 0xffff. The next one wraps it to
    // 0, and 400 more reach the target.
    Advance(0x10000 - 500 - 1);
    EXPECT_EQ(0u, iopHwRead32(iopHwIStat) & 0x10) << "not armed before the overflow";
    Advance(1 + 400);
    EXPECT_EQ(0x10u, iopHwRead32(iopHwIStat) & 0x10) << "armed again by the overflow";
    EXPECT_TRUE(iopCounters[0].mode & 0x800);
}

TEST_F(IopCountersTest, AResetOnTargetWithoutRepeatFiresOnceWithItsLine)
{
    iopWrite16(0x1f801124, 0x18);
    // Written before any cycle passes, so the target of 0 left armed by the mode write does not
    // fire first.
    iopWrite16(0x1f801128, 50);
    Advance(50);
    EXPECT_EQ(0x40u, iopHwRead32(iopHwIStat) & 0x40);
    EXPECT_EQ(0u, iopRead16(0x1f801120)) << "reset on the target";
    EXPECT_EQ(console.Lines(),
              std::vector<std::wstring>{L"Counter 2 repeat intr not set on zero ret, ignoring target"});
    iopHwStore32(iopHwIStat, 0);
    Advance(200);
    EXPECT_EQ(0u, iopHwRead32(iopHwIStat) & 0x40) << "once only";
    // Well past 50 without another reset, since the target was disarmed.
    EXPECT_EQ(200u, iopRead16(0x1f801120));
}

TEST_F(IopCountersTest, StoppedCountersStayStopped)
{
    // Gate enabled with gate mode 0 and 3, the two that stop counter 2 for good.
    for (u32 mode : {1u, 7u}) {
        SetUp();
        iopWrite16(0x1f801124, mode);
        Advance(100);
        iopVblankStart();
        iopVblankEnd();
        iopCountersBlankEnd(0);
        Advance(100);
        EXPECT_EQ(0u, iopRead16(0x1f801120)) << "counter 2, mode " << mode;
    }
    // Counter 4 with a gate: the message, and stopped.
    SetUp();
    console.Take();
    iopWrite32(0x1f801494, 7);
    EXPECT_EQ(console.Lines(), std::vector<std::wstring>{L"Gate set on IOP Counter 4, disabling"});
    Advance(100);
    EXPECT_EQ(0u, iopRead32(0x1f801490));
}

TEST_F(IopCountersTest, ModeReadsReturnThenClearTheReachedFlags)
{
    iopCounters[5].mode = 0x1c00 | 0x30;
    // The read returns all of the old mode; what stays behind is 0x30 with the 0x400 flag set.
    EXPECT_EQ(0x1c30u, iopRead32(0x1f8014a4));
    EXPECT_EQ(0x430u, iopCounters[5].mode);
    // The upper halves of counters 3-5.
    iopWrite32(0x1f8014a2, 0x1234);
    EXPECT_EQ(0x12340000u, iopRead32(0x1f8014a0) & 0xffff0000);
    EXPECT_EQ(0x1234u, iopRead16(0x1f8014a2));
    iopWrite16(0x1f8014aa, 0x0002);
    // The count is far above this target, so bits beyond the 32-bit value are masked off before
    // comparing.
    EXPECT_EQ(0x20000u, iopCounters[5].target & 0xffffffff);
}

TEST_F(IopCountersTest, ThePluginTimersRunOnlyWithTheirEntries)
{
    iopCountersUpdate();
    for (int t : {6, 7}) {
        IopCounter zero{};
        // The start cycle is the one field allowed to differ; every other byte has to be zero.
        zero.startCycle = iopCounters[t].startCycle;
        EXPECT_EQ(0, std::memcmp(&zero, &iopCounters[t], sizeof(zero))) << "record " << t << " stays zero";
    }
    // Static, because the lambdas below become plain function pointers and cannot capture a local.
    static std::vector<std::pair<char, u32>> timerCalls;
    timerCalls.clear();
    SPU2async = [](u32 c) { timerCalls.push_back({'s', c}); };
    USBasync = [](u32 c) { timerCalls.push_back({'u', c}); };
    // Initialising again picks up the entries just set.
    iopCountersInit();
    EXPECT_EQ(9216, iopCounters[6].interval);
    EXPECT_EQ(36864, iopCounters[7].interval);
    // Four SPU2 periods make one USB period (4 × 9216 = 36864), so both fall due on the last
    // cycle, SPU2 first.
    Advance(36864);
    // The SPU2 timer every 9216 cycles, the USB timer once at 36864.
    EXPECT_EQ(
        (std::vector<std::pair<char, u32>>{{'s', 9216}, {'s', 9216}, {'s', 9216}, {'s', 9216}, {'u', 36864}}),
        timerCalls);
}

TEST_F(IopCountersTest, TheSectionRoundTripsAndRejectsARateOfZero)
{
    iopWrite16(0x1f801104, 0x101); // counter 0 gated by hblank
    iopWrite16(0x1f801114, 0x1);   // counter 1 gated by vblank
    iopWrite16(0x1f801128, 77);
    Advance(1000);
    IopCounter saved[8];
    std::memcpy(saved, iopCounters, sizeof(saved));
    const s32 delta = iopNextCounterDelta;
    const u32 start = iopNextCounterStart;
    SavingStream out;
    iopCountersSectionFreeze(out);
    // The 320 bytes are eight records of 40 bytes each, plugin timers included.
    ASSERT_EQ(32u + 320 + 8, out.Bytes().size());
    // Wipes the live counters, so that a match below can come only from the loaded section.
    iopCountersInit();
    LoadingStream in(out.Bytes());
    iopCountersSectionFreeze(in);
    EXPECT_EQ(0, std::memcmp(saved, iopCounters, sizeof(saved)));
    EXPECT_EQ(delta, iopNextCounterDelta);
    EXPECT_EQ(start, iopNextCounterStart);
    // One bit per counter: 1 stands for counter 0 and the 2 below for counter 1, following the
    // gated modes written above.
    EXPECT_EQ(1u, iopHblankGates) << "gates rebuilt";
    EXPECT_EQ(2u, iopVblankGates);

    for (int i = 0; i < 6; ++i) {
        std::vector<u8> bytes = out.Bytes();
        // The rate sits 20 bytes into each record; for counter 2 that is byte 32 + 80 + 20 = 132.
        std::memset(&bytes[32 + 40 * i + 20], 0, 4);
        LoadingStream bad(bytes);
        EXPECT_THROW(iopCountersSectionFreeze(bad), Exception::SaveStateLoadError) << "counter " << i;
    }
    // Holds after all six attempts, so the section has to be checked before any counter is
    // overwritten.
    EXPECT_EQ(0, std::memcmp(saved, iopCounters, sizeof(saved))) << "a rejected section leaves the counters";
}

} // namespace
