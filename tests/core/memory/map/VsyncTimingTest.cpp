/*
 * Exercises the vsync timing arithmetic, the rate update and the frame limiter against a clock the
 * tests move by hand. The fixture installs that clock in the global eeFrameLimitClock and resets
 * the shared config, mode, cached timing and recorded packets. Each test then sets its inputs,
 * calls the core function and reads the results from globals, recorded console lines, ring packets
 * or recorded sleeps. Inputs must be in place before the call, and console recording must be
 * installed before the update whose output is checked.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SystemBase/CoreConfig.h"
#include "core/ee/EeVsync.h"
#include "core/gs/GsRing.h"
#include "tests/common/Utilities/ConsoleTestWriter.h"

namespace
{

// A clock that only moves when told to, at one tick per nanosecond.
u64 fakeNow;
std::vector<u32> sleeps;
u64 fakeClockNow()
{
    return fakeNow;
}
u64 fakeClockFrequency()
{
    return 1000000000ull;
}
void fakeClockSleep(u32 ms)
{
    // Records the request without advancing fakeNow, so the limiter still sees the old time after
    // sleeping and must return without waiting for the clock to reach a target.
    sleeps.push_back(ms);
}

class VsyncTiming : public ::testing::Test
{
protected:
    void SetUp() override
    {
        saved = eeFrameLimitClock;
        eeFrameLimitClock = {fakeClockNow, fakeClockFrequency, fakeClockSleep};
        fakeNow = 1000000;
        sleeps.clear();
        coreConfig = CoreConfig();
        eeVideoMode = 0;
        // The zeroed timing and tick count differ from real rates, so the first UpdateVSyncRate in
        // a test counts as a change and logs.
        eeVsyncInfo = EeVsyncInfo();
        frameLimitTicks = 0;
        GsRingTap::packets.clear();
    }
    void TearDown() override
    {
        eeFrameLimitClock = saved;
        coreConfig = CoreConfig();
        eeVideoMode = 0;
    }

    EeFrameLimitClock saved;
};

TEST_F(VsyncTiming, FieldAndScanlineLengthsOfTheThreeModes)
{
    struct Case {
        u32 mode, framerate, scanlines;
        // Expected values are the worked numbers divided by 10000. PAL fits 22 blank lines, not
        // 26: 188743680 x 22 = 4152360960 gives 415236. Progressive halves each line part again:
        // 187245714 / 4 = 46811428 gives 4681.
        u32 render, blank, hRender, hBlank, hSyncError;
        const char* why;
    };
    // NTSC worked by hand: Frame = 294912000000000 / 2997 = 98402402402; Scanline = 187433147;
    // Blank = 187433147 x 26 = 4873261822; Render = 49201201201 - Blank = 44327939379 (rounds
    // up, so blank keeps 487326); hBlank = 93716573, hRender = 93716574 (rounds up);
    // hSyncError = 4920120 - (18743 x 525) / 2 = 83.
    // clang-format off
    const Case cases[] = {
        {0, 2997, 525, 4432794, 487326, 9372, 9371, 83,  "NTSC"},
        {1, 2500, 625, 5483004, 415236, 9437, 9437, 115, "PAL"},
        {2, 3000, 525, 4428361, 486839, 4681, 4681, 0,   "progressive"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The calculation also depends on this global, not just on its arguments, so it has to be
        // set first.
        eeVideoMode = c.mode;
        EeVsyncInfo info = {};
        eeVsyncInfoCalc(info, c.framerate, c.scanlines);
        EXPECT_EQ(c.framerate, info.framerate);
        EXPECT_EQ(c.render, info.render);
        EXPECT_EQ(c.blank, info.blank);
        EXPECT_EQ(c.hRender, info.hRender);
        EXPECT_EQ(c.hBlank, info.hBlank);
        EXPECT_EQ(c.hSyncError, info.hSyncError);
        EXPECT_EQ(c.scanlines, info.scanlinesPerFrame);
    }
}

TEST_F(VsyncTiming, TheNtscDefaultsLogTheModeAndTheLimitOnce)
{
    ConsoleRecorder::Get().Install();
    const u32 low = UpdateVSyncRate();
    EXPECT_EQ(2997u, eeVsyncInfo.framerate);
    EXPECT_EQ(525u, eeVsyncInfo.scanlinesPerFrame);
    // The divisor is the field rate times 500: 59.94 x 500 = 29970, giving 16683350 ticks, about
    // 16.68 ms.
    EXPECT_EQ(1000000000ull * 500 / 29970, frameLimitTicks);
    EXPECT_EQ(static_cast<u32>(frameLimitTicks), low);
    EXPECT_EQ(fakeNow, frameLimitStart);
    EXPECT_EQ((std::vector<std::wstring>{L"(UpdateVSyncRate) Mode Changed to NTSC.",
                                         L"(UpdateVSyncRate) FPS Limit Changed : 59.94 fps"}),
              ConsoleRecorder::Get().Lines());
    ASSERT_EQ(1u, GsRingTap::packets.size());
    EXPECT_EQ(8u, GsRingTap::packets[0].command);
    EXPECT_EQ(2997u, GsRingTap::packets[0].a);
    EXPECT_EQ(static_cast<u32>(frameLimitTicks), GsRingTap::packets[0].b);
    EXPECT_EQ(0u, GsRingTap::packets[0].c);

    fakeNow = 5000000;
    UpdateVSyncRate();
    // This can only be empty because the earlier Lines() call consumed the first two messages.
    EXPECT_TRUE(ConsoleRecorder::Get().Lines().empty()) << "nothing changed: nothing logged";
    EXPECT_EQ(1u, GsRingTap::packets.size());
    EXPECT_EQ(fakeNow, frameLimitStart) << "the limiter restarts anyway";
}

TEST_F(VsyncTiming, ACustomRateIsLoggedAndProgressiveAtTheSameRateIsNotRecomputed)
{
    // The setting counts fields in hundredths, so 60.00 Hz halves to framerate 3000. That equals
    // the progressive rate, which lets the later mode switch leave the rate unchanged.
    coreConfig.Gs.FramerateNTSC = FixedInt<100>::FromRaw(6000);
    ConsoleRecorder::Get().Install();
    UpdateVSyncRate();
    EXPECT_EQ(3000u, eeVsyncInfo.framerate);
    const std::vector<std::wstring> lines = ConsoleRecorder::Get().Lines();
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ(L"(UpdateVSyncRate) Mode Changed to NTSC.", lines[0]);
    // Compares from the first dot only, ignoring whatever precedes it. With no dot at all, substr
    // would throw.
    EXPECT_EQ(L"... with user configured refresh rate: 60.00 Hz", lines[1].substr(lines[1].find(L'.')));
    EXPECT_EQ(L"(UpdateVSyncRate) FPS Limit Changed : 60.00 fps", lines[2]);
    const u32 render = eeVsyncInfo.render;
    eeVideoMode = 2;
    UpdateVSyncRate();
    EXPECT_EQ(render, eeVsyncInfo.render) << "the mode alone is not compared";
    EXPECT_TRUE(ConsoleRecorder::Get().Lines().empty());
}

TEST_F(VsyncTiming, TheLimitScalarScalesThePeriodAndZeroRatesAreClamped)
{
    UpdateVSyncRate();
    const u64 nominal = frameLimitTicks;
    coreConfig.Gs.LimitScalar = FixedInt<100>::FromRaw(200);
    UpdateVSyncRate();
    // 2997 x 200 / 100 = 5994, so the divisor doubles to 59940 and the period drops to 8341675
    // ticks.
    EXPECT_EQ(1000000000ull * 500 / 59940, frameLimitTicks);
    EXPECT_NEAR(double(nominal) / 2, double(frameLimitTicks), 1.0);
    coreConfig.Gs.LimitScalar = FixedInt<100>::FromRaw(0);
    UpdateVSyncRate();
    EXPECT_EQ(nominal, frameLimitTicks) << "0 is taken as 100";
    coreConfig.Gs.LimitScalar = FixedInt<100>::FromRaw(-5);
    UpdateVSyncRate();
    EXPECT_EQ(nominal, frameLimitTicks);

    ConsoleRecorder::Get().Install();
    coreConfig.Gs.LimitScalar = FixedInt<100>::FromRaw(1); // framerate 50: 1 x 50 / 100 = 0
    coreConfig.Gs.FramerateNTSC = FixedInt<100>::FromRaw(100);
    UpdateVSyncRate();
    EXPECT_EQ(1000000000ull * 500 / 10, frameLimitTicks) << "fpsLimit clamped to 1: (1000 + 50) / 100 = 10";
    coreConfig.Gs.LimitScalar = FixedInt<100>::FromRaw(100);
    coreConfig.Gs.FramerateNTSC = FixedInt<100>::FromRaw(1); // framerate 0
    UpdateVSyncRate();
    EXPECT_EQ(1u, eeVsyncInfo.framerate) << "clamped, not divided by zero";
    EXPECT_NE(0u, eeVsyncInfo.render);
    int warnings = 0;
    for (const ConsoleRecord& r : ConsoleRecorder::Get().Take())
        if (r.kind == ConsoleRecord::Color && r.color == Color_StrongOrange) ++warnings;
    // One warning fits each clamped update: the second has framerate 1 and scalar 100, so its
    // limit is 1 x 100 / 100 = 1 and needs no clamp.
    EXPECT_EQ(2, warnings);
}

TEST_F(VsyncTiming, TheLimiterSleepsWholeMillisecondsAndForgetsLongDelays)
{
    frameLimitTicks = 16683333; // an NTSC field in nanoseconds
    struct Case {
        s64 early; // ns before the ideal end of the field (negative: late)
        std::vector<u32> sleeps;
        // Zero in every row: the next field is measured from the ideal end, not from the actual
        // time, so small errors don't accumulate.
        u64 nextStart; // relative to the ideal end
        const char* why;
    };
    const s64 ms = 1000000;
    const Case cases[] = {
        {2 * ms, {}, 0, "2 ms early: no sleep"},
        {3 * ms + ms / 2, {1}, 0, "3.5 ms early: 1 ms"},
        {4 * ms + ms / 2, {1}, 0, "4.5 ms early: 1 ms"},
        {10 * ms, {10}, 0, "10 ms early: 10 ms"},
        {-1 * ms, {}, 0, "slightly late: measured from the ideal end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        sleeps.clear();
        // The limiter moves this start on each call, so every case has to set it again.
        frameLimitStart = 100000000;
        const u64 ideal = frameLimitStart + frameLimitTicks;
        // A negative early wraps when converted to unsigned, and the subtraction wraps back:
        // 116683333 - (-1000000) = 117683333, 1 ms late.
        fakeNow = ideal - c.early;
        eeFrameLimit();
        EXPECT_EQ(c.sleeps, sleeps);
        EXPECT_EQ(ideal + c.nextStart, frameLimitStart);
    }
    sleeps.clear();
    frameLimitStart = 100000000;
    // Ten periods after the start is nine past the ideal end, beyond the eight-field limit. The
    // new start lies one period before now, so the next ideal end is now itself and the lost
    // fields are not caught up.
    fakeNow = frameLimitStart + frameLimitTicks * 10;
    eeFrameLimit();
    EXPECT_TRUE(sleeps.empty());
    EXPECT_EQ(fakeNow - frameLimitTicks, frameLimitStart)
        << "more than eight fields late: the reference moves";
}

} // namespace
