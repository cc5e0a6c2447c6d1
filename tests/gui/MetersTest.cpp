// The frame-rate meter and the threads' load meter over an injected counter and injected thread
// times: the warm-up, the window of the last 63 intervals, long frames on a fast counter, and the
// load's percentages over the last three sample periods.
#include <gtest/gtest.h>

#include "GuiTestApp.h"
#include "InjectedClock.h"
#include "gui/FrameRateMeter.h"

namespace
{

class Meters : public GuiTest
{
};

// Each stamp after the given number of ticks.
void addStamps(FrameRateMeter& meter, int count, u64 ticks)
{
    for (int i = 0; i < count; ++i) {
        InjectedClock::now += ticks;
        meter.AddStamp();
    }
}

TEST_F(Meters, TheFrameRateCountsFromThe32ndStampOverTheLast63Intervals)
{
    InjectedClock clock(6000);
    FrameRateMeter meter;
    meter.Reset();
    EXPECT_EQ(0.0, meter.GetRate()) << "right after the reset";
    addStamps(meter, 31, 100);
    EXPECT_EQ(0.0, meter.GetRate()) << "31 stamps are still warm-up";
    addStamps(meter, 1, 100);
    // 32 frames over 32 intervals of 100 ticks at 6000 ticks per second.
    EXPECT_DOUBLE_EQ(60.0, meter.GetRate());

    meter.Reset();
    addStamps(meter, 100, 100);
    addStamps(meter, 63, 200);
    // The ring holds the last 64 stamps: 63 intervals of 200 ticks.
    EXPECT_DOUBLE_EQ(30.0, meter.GetRate());
}

TEST_F(Meters, LongFramesOnAFastCounterAndASpanOfNoTime)
{
    const struct {
        const char* why;
        u64 frequency;
        u64 ticks;
        double rate;
    } cases[] = {
        // 5 s a frame at 1 GHz: 5e9 ticks a frame would wrap in 32 bits and read as 1.42 fps.
        {"63 intervals of 5 s at 1 GHz", 1000000000ull, 5000000000ull, 0.2},
        {"every stamp at the same count", 1000000000ull, 0, 0.0},
    };
    for (const auto& c : cases) {
        InjectedClock clock(c.frequency);
        FrameRateMeter meter;
        meter.Reset();
        addStamps(meter, 63, c.ticks);
        EXPECT_DOUBLE_EQ(c.rate, meter.GetRate()) << c.why;
    }
}

TEST_F(Meters, TheLoadIsEachThreadsTimeOverTheLastThreeSamplePeriods)
{
    // 1000 ticks a second: one second is 10,000,000 units of 100 ns.
    InjectedClock clock(1000);
    HostThreadLoadMeter meter;
    EXPECT_TRUE(meter.IsAvailable());
    const struct {
        const char* why;
        u64 eeCore, gs;
        s32 eePercent, gsPercent;
    } periods[] = {
        {"one second against the reset", 5000000, 15000000, 50, 150},
        {"two seconds back to the reset", 0, 0, 25, 75},
        {"three seconds back to the reset", 0, 0, 16, 50},
        {"the ring has moved past the first second's work", 0, 0, 0, 0},
    };
    for (const auto& p : periods) {
        InjectedClock::now += 1000;
        InjectedClock::times.eeCore += p.eeCore;
        InjectedClock::times.gs += p.gs;
        meter.Sample();
        EXPECT_EQ(p.eePercent, meter.EeCorePercent()) << p.why;
        EXPECT_EQ(p.gsPercent, meter.GsPercent()) << p.why << ": not capped";
        EXPECT_EQ(0, meter.VuPercent()) << p.why << ": a thread that does not run";
        EXPECT_EQ(0, meter.UiPercent()) << p.why;
    }

    // No time since the oldest sample: no percentages.
    meter.Reset();
    InjectedClock::times.eeCore += 1000;
    meter.Sample();
    EXPECT_EQ(0, meter.EeCorePercent());

    // A sample an hour after the last at 1 GHz: 3.6e12 ticks x 10^7 would overflow 64 bits.
    InjectedClock::frequency = 1000000000;
    meter.Reset();
    InjectedClock::now += 3600ull * 1000000000;
    InjectedClock::times.eeCore += 1800ull * 10000000;
    meter.Sample();
    EXPECT_EQ(50, meter.EeCorePercent()) << "half an hour of an hour";
}

TEST_F(Meters, AResumedMachineStartsTheLoadRingAfresh)
{
    InjectedClock clock(1000);
    ThreadLoadMeterProxy meter;
    // A long pause with the EE thread at work before it ...
    InjectedClock::now += 1000;
    InjectedClock::times.eeCore += 10000000;
    // ... and the machine resumed: the ring holds only samples taken now.
    testApp().DispatchVmStatus(VmStatus_Resumed);
    InjectedClock::now += 1000;
    InjectedClock::times.eeCore += 2500000;
    meter.Sample();
    EXPECT_EQ(25, meter.EeCorePercent());

    // Without the reset the same steps read the time before it too.
    ThreadLoadMeterProxy other;
    InjectedClock::now += 1000;
    InjectedClock::times.eeCore += 10000000;
    InjectedClock::now += 1000;
    InjectedClock::times.eeCore += 2500000;
    other.Sample();
    EXPECT_EQ(62, other.EeCorePercent());
}

} // namespace
