/*
 * Checks the profiler's registry of code ranges, its hit counts per range and per module, its
 * report texts, and live sampling of a thread. Ranges and counts are shared by the whole process,
 * so the fixture empties them around each test. The earlier tests call the functions directly with
 * chosen addresses and can expect exact figures; the last one samples a spinning thread and can
 * ask only for a majority. Taking a report also resets the counts, which the fixture and the
 * report tests rely on.
 */
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "Utilities/Profiler.h"

// The busy loop lives in a section of its own, so that its code is one range with known bounds.
extern "C" const u8 __start_ludra_profiler_busy[];
// The linker defines both symbols for a section whose name is a valid C identifier, so their
// endings must match the section name below. The stop symbol lies one past the last byte.
extern "C" const u8 __stop_ludra_profiler_busy[];

namespace
{

// Without noinline the loop could end up in its caller, outside the section. The volatile flag is
// read afresh on every pass, and the loop calls nothing, so the thread stays within the range.
__attribute__((section("ludra_profiler_busy"), noinline)) void spinUntilStopped(const volatile bool* stop)
{
    while (!*stop) {
    }
}

// Never called: its address serves as a sample inside the test program itself.
void profiledFunction() {}

class ProfilerTest : public ::testing::Test
{
protected:
    // Ranges registered elsewhere in this process would show up in the reports: they are put
    // aside for the test and brought back after it.
    void SetUp() override
    {
        m_saved = profilerRanges();
        removeAll();
        // The report is thrown away; the call is made to clear hits and modules counted earlier.
        profilerTakeReport(1);
    }
    void TearDown() override
    {
        // Stopped first, so that no sample is counted while the ranges are being exchanged.
        profilerStop();
        removeAll();
        profilerTakeReport(1);
        for (const ProfilerRange& range : m_saved)
            profilerAddRange(range.name, range.base, range.length);
    }

private:
    static void removeAll()
    {
        // Every pass takes an entry out of the registry, so the loop needs profilerRanges() to
        // return a copy.
        for (const ProfilerRange& range : profilerRanges())
            profilerRemoveRange(range.name);
    }

    std::vector<ProfilerRange> m_saved;
};

// The second "first" is ignored, so that name keeps code[0], and code[2] goes to "third". The end
// is the last byte of a range and not the one after it: base + 15 for 16 bytes.
TEST_F(ProfilerTest, RegistryKeepsTheFirstRangeOfAName)
{
    static u8 code[3][16];
    profilerAddRange(L"first", code[0], 16);
    profilerAddRange(L"second", code[1], 16);
    profilerAddRange(L"first", code[2], 16);
    profilerAddRange(L"third", code[2], 16);

    std::vector<ProfilerRange> ranges = profilerRanges();
    ASSERT_EQ(ranges.size(), 3u);
    EXPECT_EQ(ranges[0].name, L"first");
    EXPECT_EQ(ranges[0].base, code[0]);
    EXPECT_EQ(ranges[0].end, code[0] + 15);
    EXPECT_EQ(ranges[0].length, 16u);
    EXPECT_EQ(ranges[0].hits, 0u);

    profilerRemoveRange(L"not registered");
    EXPECT_EQ(profilerRanges().size(), 3u);

    profilerRemoveRange(L"second");
    EXPECT_FALSE(profilerHasRange(L"second"));
    ranges = profilerRanges();
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0].name, L"first");
    EXPECT_EQ(ranges[1].name, L"third");
}

TEST_F(ProfilerTest, HitsCountToTheFirstRangeHoldingTheAddress)
{
    static u8 buffer[64];
    // Starting 8 bytes into the buffer keeps the addresses just outside the ranges, code - 1 and
    // code + 48, within the array.
    const u8* code = buffer + 8;
    profilerAddRange(L"outer", code, 32);
    profilerAddRange(L"overlapping", code + 16, 32);

    const struct {
        const u8* address;
        bool counted;
        const char* why;
    } cases[] = {
        {code, true, "the first byte"},
        {code + 31, true, "the last byte of the first range"},
        {code + 20, true, "inside both: the first registered wins"},
        {code + 32, true, "past the first range, inside the second"},
        {code + 47, true, "the last byte of the second range"},
        {code + 48, false, "one byte past the second range"},
        {code - 1, false, "one byte before the first range"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(profilerCountRangeHit(c.address), c.counted) << c.why;

    const std::vector<ProfilerRange> ranges = profilerRanges();
    // Offsets 0, 31 and 20 go to the first range, although the last two also lie in the second,
    // which covers 16 to 47. That one gets 32 and 47.
    EXPECT_EQ(ranges[0].hits, 3u);
    EXPECT_EQ(ranges[1].hits, 2u);
}

TEST_F(ProfilerTest, ReportLeavesOutTheRangesNotInUse)
{
    static u8 code[3][16];
    const wchar_t* const names[3] = {L"sVU Rec", L"mVU0 Rec", L"mVU1 Rec"};
    const struct {
        bool shown[3];
        const wchar_t* text;
    } cases[] = {
        // 1, 2 and 3 hits in 10 samples; a range left out still counts to the total.
        {{false, true, true}, L"| mVU0 Rec: 20.00% || mVU1 Rec: 30.00% || Recs Total: 60.00% |"},
        {{true, true, false}, L"| sVU Rec: 10.00% || mVU0 Rec: 20.00% || Recs Total: 60.00% |"},
        {{true, false, true}, L"| sVU Rec: 10.00% || mVU1 Rec: 30.00% || Recs Total: 60.00% |"},
        {{true, false, false}, L"| sVU Rec: 10.00% || Recs Total: 60.00% |"},
    };
    for (int range = 0; range < 3; ++range)
        profilerAddRange(names[range], code[range], 16);
    // Each round counts 1 + 2 + 3 = 6 hits in 10 samples, hence the total of 60% whatever is
    // shown. Taking the report clears them; otherwise the second round would start from the
    // figures of the first.
    for (const auto& c : cases) {
        for (int range = 0; range < 3; ++range) {
            profilerShowRange(names[range], c.shown[range]);
            for (int hit = 0; hit <= range; ++hit)
                profilerCountRangeHit(code[range]);
        }
        EXPECT_EQ(profilerTakeReport(10).recompilerText, c.text) << c.shown[0] << c.shown[1] << c.shown[2];
    }
    // The report starts the next period at zero; a name left out before its range exists stays out.
    profilerRemoveRange(names[0]);
    profilerShowRange(names[0], false);
    profilerShowRange(names[1], true);
    profilerShowRange(names[2], true);
    profilerAddRange(names[0], code[0], 16);
    EXPECT_EQ(profilerTakeReport(10).recompilerText,
              L"| mVU0 Rec: 0.00% || mVU1 Rec: 0.00% || Recs Total: 0.00% |");
    // Visibility is remembered by name and outlives the range, and TearDown does not restore it,
    // so it is switched back on here.
    profilerShowRange(names[0], true);
}

TEST_F(ProfilerTest, ModulesAreNamedByTheirFiles)
{
    // Memory without a file behind it has no module name and is reported as "[Unknown]".
    void* anonymous = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(anonymous, MAP_FAILED);

    // stdout points into the C library's data.
    profilerCountModuleHit(stdout);
    // The modules are hit 1, 2 and 3 times in the order of the calls, yet the list must start with
    // the one hit most.
    for (int i = 0; i < 2; ++i)
        profilerCountModuleHit(reinterpret_cast<const void*>(&profiledFunction));
    for (int i = 0; i < 3; ++i)
        profilerCountModuleHit(anonymous);

    const std::vector<ProfilerRange> modules = profilerModules();
    ASSERT_EQ(modules.size(), 3u);
    EXPECT_EQ(modules[0].name, L"[Unknown]");
    EXPECT_EQ(modules[1].name, L"support_tests");
    EXPECT_EQ(modules[2].name, L"libc.so.6");
    const u8* function = reinterpret_cast<const u8*>(&profiledFunction);
    EXPECT_TRUE(modules[1].base <= function && function <= modules[1].end);

    // Shares of 20 samples: 3 hits are 15%, 2 are 10% and 1 is 5%. The report also empties the
    // module list.
    EXPECT_EQ(profilerTakeReport(20).moduleText,
              L"| [Unknown]: 15.00% || support_tests: 10.00% || libc.so.6: 5.00% |");
    EXPECT_TRUE(profilerModules().empty());
    munmap(anonymous, 4096);
}

TEST_F(ProfilerTest, BusyThreadInARangeGetsMostSamples)
{
    const u8* busyBase = __start_ludra_profiler_busy;
    profilerAddRange(L"busy loop", busyBase, static_cast<u32>(__stop_ludra_profiler_busy - busyBase));

    volatile bool stop = false;
    std::thread busy(spinUntilStopped, &stop);
    profilerStart(busy.native_handle());
    EXPECT_TRUE(profilerIsRunning());
    // Far below the 501 samples after which a report resets the counts.
    const u32 wanted = 100;
    // Waits for enough samples instead of a fixed time, giving up after 6000 pauses of 5 ms, at
    // least 30 seconds.
    for (int wait = 0; wait < 6000 && profilerSampleCount() < wanted; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The profiler works on this thread's handle, so it has to stop before the thread is told to
    // end and is joined.
    profilerStop();
    stop = true;
    busy.join();

    EXPECT_FALSE(profilerIsRunning());
    const u32 samples = profilerSampleCount();
    ASSERT_GE(samples, wanted);
    const std::vector<ProfilerRange> ranges = profilerRanges();
    ASSERT_EQ(ranges.size(), 1u);
    // More than half of the samples must fall in the loop: 51 of 100 pass, 50 do not. Some may
    // land elsewhere, for instance while the thread is starting.
    EXPECT_GT(ranges[0].hits * 2, samples) << ranges[0].hits << " of " << samples;
}

} // namespace
