// The GUI-thread wait protocol and the busy cursor against a fake application (its yield and
// cursor hooks): the test's main thread is the program's main thread, so it is the GUI thread.
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "ThreadTestSupport.h"
#include "Utilities/BusyCursor.h"

using namespace Threading;

namespace
{

int yields = 0;
bool yieldingSeen = false;
// Gets the number of the current yield, counted from 1, so a test can choose the slice in which
// something happens.
std::function<void(int)> onYield;
std::vector<int> cursors;

void fakeYield()
{
    ++yields;
    yieldingSeen = IsYieldingToMain();
    if (onYield) {
        // The call runs on a copy, so an action that assigns to onYield does not destroy the
        // function being executed.
        const std::function<void(int)> action = onYield;
        action(yields);
    }
}

void fakeCursor(int kind)
{
    cursors.push_back(kind);
}

const GuiWaitHooks fakeApplication = {fakeYield, fakeCursor};

class GuiThreadWaits : public ::testing::Test
{
protected:
    void SetUp() override
    {
        yields = 0;
        yieldingSeen = false;
        onYield = nullptr;
        cursors.clear();
        ASSERT_TRUE(IsGuiThread());
        InstallGuiWaitHooks(&fakeApplication);
    }
    void TearDown() override
    {
        // The hooks go first, so no later wait reaches the fake. onYield is emptied because its
        // lambdas capture locals of the test body by reference, and those are gone by now.
        InstallGuiWaitHooks(nullptr);
        onYield = nullptr;
    }
};

TEST_F(GuiThreadWaits, TimedWaitsCountTheirTimeInSlicesWithAYieldAfterEach)
{
    struct SliceCase {
        const char* what;
        int timeoutMs;
        int expectedYields;
    };
    // 250 ms: tries at 250, 150 and 50 ms left; a time-out below one slice still gets one try.
    const SliceCase cases[] = {{"250 ms", 250, 3}, {"50 ms", 50, 1}, {"one slice", 100, 1}};
    for (const SliceCase& c : cases) {
        SCOPED_TRACE(c.what);
        Semaphore sem;
        yields = 0;
        // Nobody posts, so the whole time-out is used up.
        EXPECT_FALSE(sem.TimedWait(wxTimeSpan::Milliseconds(c.timeoutMs)));
        EXPECT_EQ(yields, c.expectedYields);

        Mutex mutex;
        // The holder keeps the mutex taken, so every try fails, as with the semaphore above.
        Holder holder(mutex);
        yields = 0;
        EXPECT_FALSE(mutex.TimedAcquire(wxTimeSpan::Milliseconds(c.timeoutMs)));
        EXPECT_EQ(yields, c.expectedYields);
    }
    EXPECT_TRUE(yieldingSeen);
    EXPECT_FALSE(IsYieldingToMain());
}

TEST_F(GuiThreadWaits, BlockingWaitsKeepTheGuiAliveUntilTheySucceed)
{
    Semaphore sem;
    // The post comes from inside the third yield, on the waiting thread itself. The wait must
    // notice it on its next try, so a fourth yield would be an error.
    onYield = [&](int count) {
        if (count == 3) sem.Post();
    };
    sem.Wait();
    EXPECT_EQ(yields, 3);

    Mutex mutex;
    Holder holder(mutex);
    yields = 0;
    onYield = [&](int count) {
        if (count == 2) holder.Release();
    };
    mutex.Acquire();
    EXPECT_EQ(yields, 2);
    mutex.Release();

    // An available semaphore or a free mutex costs no yield.
    yields = 0;
    sem.Post();
    EXPECT_TRUE(sem.TimedWait(wxTimeSpan::Milliseconds(250)));
    mutex.Acquire();
    mutex.Release();
    EXPECT_EQ(yields, 0);
}

TEST_F(GuiThreadWaits, WaitingForAThreadOnTheGuiThreadYieldsBetweenSlices)
{
    // Declared before the thread because the thread's script uses it by reference.
    TestFlag release;
    ScriptedThread thread(L"SysExecutor", [&](ScriptedThread&) { release.WaitFor(); });
    thread.Start();
    // The thread cannot end before the first yield sets the flag, so Block must yield at least
    // once. How many slices the thread then needs to finish depends on scheduling, hence the lower
    // bound instead of an exact count.
    onYield = [&](int) { release.Set(); };
    thread.Block();
    EXPECT_GE(yields, 1);
    EXPECT_FALSE(thread.IsRunning());
}

TEST_F(GuiThreadWaits, AWaitBegunDuringAnotherWaitsYieldBlocksUnderTheBusyCursor)
{
    ThreadLogCapture log;
    Semaphore outer, inner;
    int yieldsBeforeNested = -1, yieldsAfterNested = -1;
    bool nestedResult = true, recursionSeen = false;
    onYield = [&](int count) {
        if (count != 1) return;
        recursionSeen = CheckYieldRecursion(L"probe");
        yieldsBeforeNested = yields;
        // 150 ms is longer than one slice: a yielding wait would yield at 150 and at 50 ms left.
        // An unchanged count therefore shows that the nested wait simply blocked.
        nestedResult = inner.TimedWait(wxTimeSpan::Milliseconds(150));
        yieldsAfterNested = yields;
        outer.Post();
    };
    outer.Wait();

    EXPECT_TRUE(recursionSeen);
    EXPECT_FALSE(nestedResult);
    EXPECT_EQ(yieldsAfterNested, yieldsBeforeNested);
    // One pair only: the nested wait sets the cursor and takes it back, while the probe and the
    // outer wait leave it alone.
    EXPECT_EQ(cursors, (std::vector<int>{Cursor_Busy, Cursor_NotBusy}));
    const std::vector<std::wstring> lines = log.recorder.Lines();
    EXPECT_EQ(lines, (std::vector<std::wstring>{
                         L"(thread:Main/UI) Yield recursion in probe; opening modal dialog.",
                         L"(thread:Main/UI) Yield recursion in Semaphore::TimedWait; opening modal dialog.",
                     }));

    // Once the outer wait is over, waits yield again.
    EXPECT_FALSE(CheckYieldRecursion(L"after"));
    // Without this, the count restarting at 1 would run the nested-wait action again.
    onYield = nullptr;
    yields = 0;
    EXPECT_FALSE(inner.TimedWait(wxTimeSpan::Milliseconds(50)));
    EXPECT_EQ(yields, 1);
}

TEST_F(GuiThreadWaits, WaitsOffTheGuiThreadNeverYield)
{
    // Starts as true so that the false checked below can only come from the timed-out wait. The
    // join makes the worker's write visible here.
    bool result = true;
    std::thread worker([&] {
        Semaphore sem;
        result = sem.TimedWait(wxTimeSpan::Milliseconds(150));
        Mutex mutex;
        mutex.Acquire();
        mutex.Release();
    });
    worker.join();
    EXPECT_FALSE(result);
    EXPECT_EQ(yields, 0);
}

TEST_F(GuiThreadWaits, WithoutTheApplicationTheGuiThreadWaitsPlainly)
{
    InstallGuiWaitHooks(nullptr);
    Semaphore sem;
    EXPECT_FALSE(sem.TimedWait(wxTimeSpan::Milliseconds(150)));
    EXPECT_EQ(yields, 0);
    EXPECT_FALSE(HasGuiApplication());
}

// ---------------------------------------------------------------------------------------
// Busy cursor

class BusyCursor : public GuiThreadWaits
{
};

TEST_F(BusyCursor, NestedScopesShowTheBusiestKindAndRestoreTheOneBelow)
{
    struct NestCase {
        const char* what;
        int outer, inner;
        std::vector<int> opened; // after both scopes opened
        std::vector<int> closed; // after both closed
    };
    // The numbers are cursor kinds: 0 normal, 1 arrow-wait, 2 busy. In the first case opening
    // shows 1 then 2, and closing goes back to 1 then 0. A less busy or equal inner scope sends
    // nothing when it opens or closes. Closing the outermost scope sends 0 even if nothing else
    // was shown.
    const NestCase cases[] = {
        {"busy inside arrow-wait", Cursor_ArrowWait, Cursor_Busy, {1, 2}, {1, 2, 1, 0}},
        {"arrow-wait inside busy", Cursor_Busy, Cursor_ArrowWait, {2}, {2, 0}},
        {"busy inside busy", Cursor_Busy, Cursor_Busy, {2}, {2, 0}},
        {"normal inside nothing", Cursor_NotBusy, Cursor_NotBusy, {}, {0}},
    };
    for (const NestCase& c : cases) {
        SCOPED_TRACE(c.what);
        cursors.clear();
        {
            BusyCursorScope outer(c.outer);
            {
                BusyCursorScope inner(c.inner);
                EXPECT_EQ(cursors, c.opened);
                EXPECT_EQ(busyCursorDepth(), 2);
            }
        }
        EXPECT_EQ(cursors, c.closed);
        EXPECT_EQ(busyCursorDepth(), 0);
    }
}

TEST_F(BusyCursor, ScopesWithoutTheApplicationChangeNothingAndLeaveNoEntryBehind)
{
    InstallGuiWaitHooks(nullptr);
    {
        BusyCursorScope busy(Cursor_Busy);
    }
    EXPECT_EQ(busyCursorDepth(), 0);
    InstallGuiWaitHooks(&fakeApplication);
    {
        // An entry left over from the busy scope would hide this one, because an arrow-wait inside
        // a busy scope shows nothing.
        BusyCursorScope arrow(Cursor_ArrowWait);
    }
    EXPECT_EQ(cursors, (std::vector<int>{Cursor_ArrowWait, Cursor_NotBusy}));
}

TEST_F(BusyCursor, OnlyTheThreeKindsReachTheApplication)
{
    // 3 and -1 lie just outside the valid kinds 0 to 2, so both are dropped without a call to the
    // hook.
    setGlobalCursor(3);
    setGlobalCursor(-1);
    setGlobalCursor(Cursor_ArrowWait);
    EXPECT_EQ(cursors, std::vector<int>{Cursor_ArrowWait});
}

} // namespace
