/*
 * Exercises reserved address ranges, and the host page functions that work on them, with real
 * Linux mappings. The tests compare the object's own counters with the protection that
 * protectionAt gives for an address, where "---p" is private memory without access and "rw-p"
 * private memory that can be read and written. A reserve goes from ReserveRange through CommitAll
 * to FreeRange, and the mode from SetProtection is applied at the commit. Messages are compared as
 * text, and the commit and memory-pressure hooks are globals that the fixture puts back after each
 * of its tests.
 */
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <sys/mman.h>

#include <gtest/gtest.h>

#include "ConsoleTestWriter.h"
#include "ProcMaps.h"
#include "Utilities/Console.h"
#include "Utilities/VirtualMemory.h"

namespace
{

// The guest windows, free in a 32-bit process on a 64-bit kernel.
const uptr eeWindow = 0x20000000;
// The windows lie 64 MB apart, so the ranges used here, 2 MB at the most, can't run into one
// another.
const uptr iopWindow = 0x24000000;
const uptr vuWindow = 0x28000000;
// 256 pages of 4096 bytes, the page size that the counts in these tests assume.
const u32 oneMb = 1024 * 1024;

// Pads the name to 32 columns, left-aligned, as the reserve does in its messages.
wxString padded(const wchar_t* name)
{
    return wxString::Format(L"%-32s", name);
}

// Eight digits hold a whole address, as the program is a 32-bit process; the cast to unsigned
// relies on that.
wxString hex8(const void* p)
{
    return wxString::Format(L"0x%08X", static_cast<unsigned>(reinterpret_cast<uptr>(p)));
}

// Records the console, with the developer diagnostics on.
class VirtualMemoryTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ConsoleRecorder::Get().Install();
        savedDiag = diagConsoleEnabled;
        diagConsoleEnabled = true;
        savedCommit = hostCommitPages;
        savedPressure = memoryPressureCallback;
    }
    // Runs after a failed ASSERT too, so an injected commit function can't reach the next test.
    void TearDown() override
    {
        diagConsoleEnabled = savedDiag;
        hostCommitPages = savedCommit;
        memoryPressureCallback = savedPressure;
    }

    // Hands over the lines recorded since the last call. Some tests call it just to discard the
    // messages of their set-up.
    std::vector<std::wstring> Lines() { return ConsoleRecorder::Get().Lines(); }

    bool savedDiag;
    HostCommitFn* savedCommit;
    MemoryPressureFn* savedPressure;
};

// ---------------------------------------------------------------------------------------
// Access modes

struct ModeCase {
    PageAccess mode;
    const wchar_t* text;
    int protection;
};

// All eight combinations, with the flags in the order read, write, execute. Read decides whether
// the host gives any access: write and execute without it map to PROT_NONE.
TEST(PageAccess, DescribeAndHostProtectionOfEveryMode)
{
    const ModeCase cases[] = {
        {{false, false, false}, L"NoAccess", PROT_NONE},
        {{true, false, false}, L"ReadOnly", PROT_READ},
        {{false, true, false}, L"WriteOnly", PROT_NONE}, // no access without read
        {{true, true, false}, L"ReadWrite", PROT_READ | PROT_WRITE},
        {{false, false, true}, L"ExecOnly", PROT_NONE},
        {{true, false, true}, L"ReadExec", PROT_READ | PROT_EXEC},
        {{false, true, true}, L"WriteExec", PROT_NONE},
        {{true, true, true}, L"ReadWriteExec", PROT_READ | PROT_WRITE | PROT_EXEC},
    };
    for (const ModeCase& c : cases) {
        EXPECT_EQ(c.text, c.mode.Describe());
        EXPECT_EQ(c.protection, c.mode.ToPosix()) << c.mode.Describe();
    }
    EXPECT_EQ(L"NoAccess", PageAccess::NoAccess.Describe());
    EXPECT_EQ(L"ReadOnly", PageAccess::ReadOnly.Describe());
    EXPECT_EQ(L"ReadWrite", PageAccess::ReadWrite.Describe());
}

// ---------------------------------------------------------------------------------------
// Reserving

TEST_F(VirtualMemoryTest, ReservesAtTheWishedAddressAndGoesThroughItsLife)
{
    VmReserve reserve(L"EE test memory", oneMb);
    // Size 0 stands for the default given to the constructor, here 1 MB or 256 pages.
    u8* base = static_cast<u8*>(reserve.ReserveRange(0, atAddress(eeWindow)));
    ASSERT_EQ(atAddress(eeWindow), base);
    EXPECT_EQ(256u, reserve.GetReservedPages());
    EXPECT_EQ(
        std::vector<std::wstring>{
            (padded(L"EE test memory") + L" @ 0x20000000 -> 0x20100000 [1mb]").ToStdWstring()},
        Lines());
    EXPECT_EQ("---p", protectionAt(base));
    EXPECT_EQ("---p", protectionAt(base + oneMb - 1));

    // Has to come before the commit, which gives the pages this mode.
    reserve.SetProtection(PageAccess::ReadWrite);
    ASSERT_TRUE(reserve.CommitAll());
    EXPECT_EQ(256u, reserve.GetCommittedPages());
    EXPECT_EQ("rw-p", protectionAt(base + 4096 * 100));
    // A mark to follow: it survives LockWrites, which only changes protection, but not the
    // decommit further down, after which the page reads 0.
    base[4096 * 100] = 0x5A;

    EXPECT_TRUE(reserve.LockWrites());
    EXPECT_FALSE(reserve.AllowsWrites());
    EXPECT_EQ("r--p", protectionAt(base));
    EXPECT_EQ(0x5A, base[4096 * 100]);
    EXPECT_TRUE(reserve.UnlockWrites());
    EXPECT_EQ("rw-p", protectionAt(base));

    EXPECT_TRUE(reserve.ProtectCommitted(PageAccess::ReadOnly));
    EXPECT_EQ("r--p", protectionAt(base + oneMb - 1));

    reserve.DecommitAll();
    EXPECT_EQ(0u, reserve.GetCommittedPages());
    EXPECT_EQ("---p", protectionAt(base));
    ASSERT_TRUE(reserve.CommitAll());
    EXPECT_EQ(0, base[4096 * 100]) << "decommitted memory comes back cleared";

    reserve.FreeRange();
    EXPECT_EQ(nullptr, reserve.GetPtr());
    EXPECT_EQ("", protectionAt(base));
}

TEST_F(VirtualMemoryTest, TakenAddressFallsBackElsewhereAndSaysSo)
{
    // One page at the start of the wished 1 MB is enough to make the whole range unavailable.
    TestMapping squatter(iopWindow, 4096);
    ASSERT_TRUE(squatter.IsMapped());

    VmReserve reserve(L"IOP test memory");
    u8* base = static_cast<u8*>(reserve.ReserveRange(oneMb, atAddress(iopWindow)));
    ASSERT_NE(nullptr, base);
    EXPECT_NE(atAddress(iopWindow), base);
    EXPECT_EQ("---p", protectionAt(base));
    EXPECT_EQ("r--p", protectionAt(atAddress(iopWindow))) << "the squatter is left alone";

    const std::vector<std::wstring> expected = {
        L"IOP test memory: host memory @ 0x24000000 -> 0x24100000 is unavailable; attempting to map "
        L"elsewhere...",
        (padded(L"IOP test memory") + L" @ " + hex8(base) + L" -> " + hex8(base + oneMb) + L" [1mb]")
            .ToStdWstring(),
    };
    EXPECT_EQ(expected, Lines());
}

TEST_F(VirtualMemoryTest, WithoutDiagnosticsTheFallbackIsSilent)
{
    // Both messages of the fallback are diagnostics, so switching them off silences this case
    // completely while the range is still found elsewhere.
    diagConsoleEnabled = false;
    TestMapping squatter(iopWindow, 4096);
    VmReserve reserve(L"IOP test memory");
    EXPECT_NE(nullptr, reserve.ReserveRange(oneMb, atAddress(iopWindow)));
    EXPECT_TRUE(Lines().empty());
}

TEST_F(VirtualMemoryTest, UpperBoundRefusesRangesThatEndAboveIt)
{
    struct Case {
        const char* why;
        bool takeWished;
        // The end may equal the bound but not pass it. With 1 MB at 0x28000000 the end is
        // 0x28100000: a bound of 0x28100000 is accepted, one of 0x28080000 refused.
        uptr bound;
        bool reserved;
    };
    const Case cases[] = {
        {"the wished range ends exactly at the bound", false, vuWindow + oneMb, true},
        {"the wished range ends above, and so does any other", false, vuWindow + oneMb / 2, false},
        {"the wished range is taken, anywhere else is above", true, vuWindow + 2 * oneMb, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::unique_ptr<TestMapping> squatter(c.takeWished ? new TestMapping(vuWindow, 4096) : nullptr);
        VmReserve reserve(L"VU test memory");
        void* base = reserve.ReserveRange(oneMb, atAddress(vuWindow), atAddress(c.bound));
        EXPECT_EQ(c.reserved, base != nullptr);
        EXPECT_EQ(c.reserved, reserve.IsReserved());
        EXPECT_EQ(c.reserved ? atAddress(vuWindow) : nullptr, reserve.GetPtr());
        // With a squatter in place the address is still mapped by the test itself, so the release
        // can be checked only without one.
        if (!c.reserved && !c.takeWished) {
            EXPECT_EQ("", protectionAt(atAddress(vuWindow))) << "what was reserved is released";
        }
    }
}

TEST_F(VirtualMemoryTest, SizesAndRepeatedReservation)
{
    VmReserve odd(L"Odd");
    // One byte over a page rounds up to two pages, 8192 bytes, which the message gives as 8kb.
    u8* base = static_cast<u8*>(odd.ReserveRange(4097));
    ASSERT_NE(nullptr, base);
    EXPECT_EQ(2u, odd.GetReservedPages());
    EXPECT_EQ(
        std::vector<std::wstring>{
            (padded(L"Odd") + L" @ " + hex8(base) + L" -> " + hex8(base + 8192) + L" [8kb]").ToStdWstring()},
        Lines());

    // Already reserved: the same base, the new size ignored.
    EXPECT_EQ(base, odd.ReserveRange(oneMb));
    EXPECT_EQ(2u, odd.GetReservedPages());

    VmReserve noDefault(L"No default");
    EXPECT_EQ(nullptr, noDefault.ReserveRange(0));
    EXPECT_FALSE(noDefault.IsReserved());

    VmReserve withDefault(L"Default", 3 * 4096);
    ASSERT_NE(nullptr, withDefault.ReserveDefaultSize());
    EXPECT_EQ(3u, withDefault.GetReservedPages());
}

TEST_F(VirtualMemoryTest, SetBaseAddressIsTheWishOnlyBeforeReserving)
{
    VmReserve reserve(L"Wished");
    reserve.SetBaseAddress(atAddress(vuWindow));
    ASSERT_EQ(atAddress(vuWindow), reserve.ReserveRange(oneMb));

    // Once reserved, the range stays where it is; the new wish neither moves it nor changes
    // GetPtr.
    reserve.SetBaseAddress(atAddress(eeWindow));
    EXPECT_EQ(atAddress(vuWindow), reserve.GetPtr());
}

// ---------------------------------------------------------------------------------------
// Committing

TEST_F(VirtualMemoryTest, CommitAllNeedsAReserveAndCommitsOnce)
{
    int commits = 0;
    // The hook is a plain function pointer, so the lambda can't capture. A static pointer is
    // reachable without a capture and leads it to this test's counter.
    static int* counter;
    counter = &commits;
    hostCommitPages = [](void* address, u32 bytes, const PageAccess& mode) {
        ++*counter;
        return hostCommitPagesPosix(address, bytes, mode);
    };

    VmReserve reserve(L"Commits");
    EXPECT_FALSE(reserve.CommitAll());
    ASSERT_NE(nullptr, reserve.ReserveRange(8 * 4096));
    reserve.SetProtection(PageAccess::ReadWrite);
    EXPECT_TRUE(reserve.CommitAll());
    // True again, but without another host call, since everything is already committed.
    EXPECT_TRUE(reserve.CommitAll());
    EXPECT_EQ(1, commits);
    EXPECT_EQ(8u, reserve.GetCommittedPages());
}

// The injected commit answers these results in turn, then succeeds for real.
std::vector<int> commitResults;
// Also the index of the next scripted result, so it must be reset along with commitResults.
int commitCalls;
int pressureCalls;
u32 pressureBytes;

// A non-zero result is returned as the error and leaves the pages untouched; 0, or the end of the
// list, makes a real commit. With {ENOMEM} the first call fails and the second commits.
int scriptedCommit(void* address, u32 bytes, const PageAccess& mode)
{
    const int result = commitCalls < static_cast<int>(commitResults.size()) ? commitResults[commitCalls] : 0;
    ++commitCalls;
    return result != 0 ? result : hostCommitPagesPosix(address, bytes, mode);
}

void recordPressure(u32 bytes)
{
    ++pressureCalls;
    pressureBytes = bytes;
}

// Just ENOMEM with a callback set leads to a second attempt, and there is one retry at most:
// {ENOMEM, ENOMEM} gives two commits, one callback call and a false answer. In each case the page
// protection confirms what CommitAll answered.
TEST_F(VirtualMemoryTest, MemoryPressureCallbackAndOneRetry)
{
    struct Case {
        const char* why;
        std::vector<int> results;
        bool callback;
        bool committed;
        int commits;
        int pressure;
    };
    const Case cases[] = {
        {"short of memory: the callback frees some and the retry succeeds", {ENOMEM}, true, true, 2, 1},
        {"short of memory twice: the retry's failure is the answer", {ENOMEM, ENOMEM}, true, false, 2, 1},
        {"short of memory without a callback: false at once", {ENOMEM}, false, false, 1, 0},
        {"another failure is not retried", {EACCES}, true, false, 1, 0},
        {"no failure", {}, true, true, 1, 0},
    };
    hostCommitPages = scriptedCommit;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        commitResults = c.results;
        commitCalls = pressureCalls = 0;
        pressureBytes = 0;
        memoryPressureCallback = c.callback ? recordPressure : nullptr;

        VmReserve reserve(L"Pressure");
        ASSERT_NE(nullptr, reserve.ReserveRange(16 * 4096));
        reserve.SetProtection(PageAccess::ReadWrite);
        EXPECT_EQ(c.committed, reserve.CommitAll());
        EXPECT_EQ(c.commits, commitCalls);
        EXPECT_EQ(c.pressure, pressureCalls);
        if (c.pressure) {
            EXPECT_EQ(16u * 4096, pressureBytes);
        }
        EXPECT_EQ(c.committed ? 16u : 0u, reserve.GetCommittedPages());
        EXPECT_EQ(c.committed ? "rw-p" : "---p", protectionAt(reserve.GetPtr()));
    }
}

TEST_F(VirtualMemoryTest, FailedCommitIsNotTakenForACommitLater)
{
    commitResults = {EACCES};
    commitCalls = 0;
    hostCommitPages = scriptedCommit;
    VmReserve reserve(L"Retry later");
    ASSERT_NE(nullptr, reserve.ReserveRange(4 * 4096));
    reserve.SetProtection(PageAccess::ReadWrite);
    EXPECT_FALSE(reserve.CommitAll());
    // The count must stay at zero after a failure; otherwise the next CommitAll would take the
    // range for committed and skip the host call.
    EXPECT_FALSE(reserve.IsCommitted());
    EXPECT_TRUE(reserve.CommitAll());
    EXPECT_EQ("rw-p", protectionAt(reserve.GetPtr()));
}

TEST_F(VirtualMemoryTest, FreedRangeStartsAfreshWhenReservedAgain)
{
    VmReserve reserve(L"Again");
    reserve.SetProtection(PageAccess::ReadWrite);
    ASSERT_NE(nullptr, reserve.ReserveRange(4 * 4096, atAddress(eeWindow)));
    ASSERT_TRUE(reserve.CommitAll());
    reserve.FreeRange();
    EXPECT_EQ(0u, reserve.GetReservedPages());
    EXPECT_EQ(0u, reserve.GetCommittedPages());

    u8* base = static_cast<u8*>(reserve.ReserveRange(4 * 4096, atAddress(eeWindow)));
    ASSERT_EQ(atAddress(eeWindow), base);
    // SetProtection isn't called again: the mode outlives FreeRange, while the page counts go back
    // to zero.
    ASSERT_TRUE(reserve.CommitAll());
    EXPECT_EQ("rw-p", protectionAt(base));
    base[3 * 4096] = 1;
}

// ---------------------------------------------------------------------------------------
// Resizing

TEST_F(VirtualMemoryTest, ResizeGrowsBehindTheEndAndShrinksFromIt)
{
    const wchar_t* name = L"Code cache";
    VmReserve reserve(name);
    u8* base = static_cast<u8*>(reserve.ReserveRange(oneMb, atAddress(vuWindow)));
    ASSERT_EQ(atAddress(vuWindow), base);
    // Discards the message of the reservation, so that the comparison below sees the resize alone.
    Lines();

    // Grows in place: 256 new pages, 0x28100000 to 0x28200000, are reserved directly behind the
    // old end and the base doesn't move.
    EXPECT_TRUE(reserve.Resize(2 * oneMb));
    EXPECT_EQ(512u, reserve.GetReservedPages());
    EXPECT_EQ("---p", protectionAt(base + 2 * oneMb - 1));
    std::vector<std::wstring> expected = {
        (padded(name) + L" is being expanded by 256 pages.").ToStdWstring(),
        (padded(name) + L" @ 28100000 -> 28200000 [1mb]").ToStdWstring(),
    };
    EXPECT_EQ(expected, Lines());

    // One byte less still rounds up to 512 pages, so there is nothing to do and nothing is logged.
    EXPECT_TRUE(reserve.Resize(2 * oneMb - 1)) << "the same page count";
    EXPECT_TRUE(Lines().empty());

    // 512 KB is 128 pages, so 384 of the 512 are unmapped from the end.
    EXPECT_TRUE(reserve.Resize(oneMb / 2));
    EXPECT_EQ(128u, reserve.GetReservedPages());
    EXPECT_EQ("", protectionAt(base + oneMb / 2)) << "the tail is given back";
    EXPECT_EQ("---p", protectionAt(base + oneMb / 2 - 1));
    expected = {
        (padded(name) + L" is being shrunk by 384 pages.").ToStdWstring(),
        (padded(name) + L" @ 28000000 -> 28180000 [1mb]").ToStdWstring(),
    };
    EXPECT_EQ(expected, Lines());
}

TEST_F(VirtualMemoryTest, ResizeThatMeetsAnotherMappingFails)
{
    const wchar_t* name = L"Blocked cache";
    VmReserve reserve(name);
    ASSERT_EQ(atAddress(vuWindow), reserve.ReserveRange(oneMb, atAddress(vuWindow)));
    TestMapping neighbour(vuWindow + oneMb, 4096);
    ASSERT_TRUE(neighbour.IsMapped());
    // The conflict is reported even with the diagnostics off, unlike the fallback message of a
    // reservation.
    diagConsoleEnabled = false;
    Lines();

    EXPECT_FALSE(reserve.Resize(2 * oneMb));
    EXPECT_EQ(256u, reserve.GetReservedPages());
    const std::vector<std::wstring> expected = {
        (padded(name) + L" could not be passively resized due to virtual memory conflict!").ToStdWstring(),
        L"\t(attempted to map memory @ 28100000 -> 28200000)",
    };
    EXPECT_EQ(expected, Lines());
}

TEST_F(VirtualMemoryTest, ShrinkBelowTheCommittedPagesIsRefused)
{
    VmReserve reserve(L"Committed");
    reserve.SetProtection(PageAccess::ReadWrite);
    ASSERT_NE(nullptr, reserve.ReserveRange(8 * 4096));
    ASSERT_TRUE(reserve.CommitAll());
    // Four pages would cut off committed ones, so the whole request is refused and the last of the
    // eight pages stays writable.
    EXPECT_FALSE(reserve.Resize(4 * 4096));
    EXPECT_EQ(8u, reserve.GetReservedPages());
    EXPECT_EQ("rw-p", protectionAt(reserve.GetPtr() + 7 * 4096));
}

// ---------------------------------------------------------------------------------------
// Protection failures and the host helpers

TEST_F(VirtualMemoryTest, FailedProtectionIsReportedAndAnswered)
{
    VmReserve reserve(L"Vanished");
    reserve.SetProtection(PageAccess::ReadWrite);
    u8* base = static_cast<u8*>(reserve.ReserveRange(2 * 4096, atAddress(eeWindow)));
    ASSERT_EQ(atAddress(eeWindow), base);
    ASSERT_TRUE(reserve.CommitAll());
    // The reserve still counts its pages as committed, so LockWrites goes on to the host, where
    // changing the protection of unmapped pages fails with ENOMEM.
    hostReleasePages(base, 2 * 4096); // gone behind the reserve's back
    Lines();

    EXPECT_FALSE(reserve.LockWrites());
    const std::vector<std::wstring> lines = Lines();
    ASSERT_EQ(1u, lines.size());
    // Compared only up to the opening bracket, as the system's error text follows it and may
    // differ between hosts.
    const std::wstring expected =
        L"VirtualProtect failed @ 0x20000000 -> 0x20002000  (mode=ReadOnly): errno " +
        std::to_wstring(ENOMEM) + L" (";
    EXPECT_EQ(expected, lines[0].substr(0, expected.size()));
}

TEST(HostMemory, ExecutablePageIsReadWriteExecute)
{
    void* page = hostAllocExecutablePage();
    ASSERT_NE(nullptr, page);
    EXPECT_EQ("rwxp", protectionAt(page));
    hostFreeExecutablePage(page);
    EXPECT_EQ("", protectionAt(page));
}

TEST(HostMemory, ZeroedPagesReadZerosAndKeepTheirProtection)
{
    const u32 bytes = 4 * 4096;
    u8* range = static_cast<u8*>(hostReservePages(nullptr, bytes));
    ASSERT_NE(nullptr, range);
    ASSERT_EQ(0, hostCommitPagesPosix(range, bytes, PageAccess::ReadWrite));
    std::memset(range, 0xa5, bytes);
    // The last page read-only, as a recompiler leaves a page of code.
    ASSERT_TRUE(hostProtectPages(PageAccess::ReadOnly, range + 3 * 4096, 4096));
    // Has to clear the read-only page too, where a plain memset would fault, and leave each page's
    // protection as it was.
    hostZeroPages(range, bytes);
    EXPECT_EQ(std::vector<u8>(bytes, 0), std::vector<u8>(range, range + bytes));
    EXPECT_EQ("rw-p", protectionAt(range));
    EXPECT_EQ("r--p", protectionAt(range + 3 * 4096));
    range[5] = 1; // still writable
    EXPECT_EQ(1, range[5]);
    hostReleasePages(range, bytes);
}

TEST(HostMemory, ReserveAtATakenAddressAnswersNull)
{
    TestMapping squatter(eeWindow, 4096);
    ASSERT_TRUE(squatter.IsMapped());
    // Answers null and not another address when the wished one is taken. With no address given, as
    // below, the kernel picks the place.
    EXPECT_EQ(nullptr, hostReservePages(atAddress(eeWindow), 4096));

    void* anywhere = hostReservePages(nullptr, 4096);
    ASSERT_NE(nullptr, anywhere);
    EXPECT_EQ("---p", protectionAt(anywhere));
    hostReleasePages(anywhere, 4096);
}

} // namespace
