// The support library's waits on the GUI thread under a real application object: the GUI keeps
// processing its events while the wait is in progress.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include <wx/app.h>
#include <wx/utils.h>
#include <wx/cursor.h>

#include "Utilities/BusyCursor.h"
#include "Utilities/Threading.h"
#include "gui/GuiSupport.h"
#include "GuiTestApp.h"

using namespace Threading;

namespace
{

// Under the tests' application object, which installs the GUI hooks as it starts.
class GuiToolkit : public GuiTest
{
};

// Ends a wait from another thread once the posted event has run, or after a generous bound so that
// a wait that never lets the GUI run fails the test instead of hanging it.
bool waitForEvent(std::shared_future<void> eventRan)
{
    return eventRan.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
}

struct WaitCase {
    const char* what;
    // Runs the wait on the GUI thread; the release runs on another thread once the event has run.
    std::function<void(std::shared_future<void> eventRan)> wait;
};

TEST_F(GuiToolkit, EveryKindOfWaitKeepsProcessingPostedEvents)
{
    const WaitCase cases[] = {
        {"Semaphore::Wait",
         [](std::shared_future<void> eventRan) {
             Semaphore sem;
             std::thread releaser([&] {
                 waitForEvent(eventRan);
                 sem.Post();
             });
             sem.Wait();
             releaser.join();
         }},
        {"Semaphore::TimedWait",
         [](std::shared_future<void> eventRan) {
             Semaphore sem;
             std::thread releaser([&] {
                 waitForEvent(eventRan);
                 sem.Post();
             });
             EXPECT_TRUE(sem.TimedWait(wxTimeSpan::Seconds(30)));
             releaser.join();
         }},
        {"Mutex::Acquire",
         [](std::shared_future<void> eventRan) {
             Mutex mutex;
             std::promise<void> held;
             std::thread holder([&] {
                 mutex.Acquire();
                 held.set_value();
                 waitForEvent(eventRan);
                 mutex.Release();
             });
             held.get_future().wait();
             mutex.Acquire();
             mutex.Release();
             holder.join();
         }},
        {"koThread::Block",
         [](std::shared_future<void> eventRan) {
             class Waiter : public koThread
             {
             public:
                 explicit Waiter(std::shared_future<void> ran) : koThread(L"Waiter"), m_ran(ran) {}
                 ~Waiter() override { Block(); }

             protected:
                 void RunTask() override { waitForEvent(m_ran); }
                 std::shared_future<void> m_ran;
             } thread(eventRan);
             thread.Start();
             thread.Block();
         }},
    };
    for (const WaitCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Shared with the posted event, which outlives the case when the wait never let it run.
        struct EventState {
            std::promise<void> ran;
            bool waiting = false;
            bool ranDuringWait = false;
        };
        const auto state = std::make_shared<EventState>();
        const std::shared_future<void> eventRan = state->ran.get_future().share();
        wxTheApp->CallAfter([state] {
            state->ranDuringWait = state->waiting;
            state->ran.set_value();
        });
        state->waiting = true;
        c.wait(eventRan);
        state->waiting = false;
        EXPECT_EQ(eventRan.wait_for(std::chrono::seconds(0)), std::future_status::ready);
        EXPECT_TRUE(state->ranDuringWait);
    }
}

TEST_F(GuiToolkit, AnEventThatWaitsDuringAnotherWaitBlocksInsteadOfYieldingAgain)
{
    std::promise<void> ran;
    const std::shared_future<void> eventRan = ran.get_future().share();
    bool nestedResult = true;
    bool nestedSawRecursion = false;
    wxTheApp->CallAfter([&] {
        nestedSawRecursion = CheckYieldRecursion(L"handler");
        Semaphore never;
        nestedResult = never.TimedWait(wxTimeSpan::Milliseconds(150));
        EXPECT_EQ(busyCursorDepth(), 0);
        ran.set_value();
    });
    Semaphore outer;
    std::thread releaser([&] {
        waitForEvent(eventRan);
        outer.Post();
    });
    outer.Wait();
    releaser.join();
    EXPECT_TRUE(nestedSawRecursion);
    EXPECT_FALSE(nestedResult);
    EXPECT_FALSE(CheckYieldRecursion(L"after"));
}

TEST_F(GuiToolkit, BusyCursorsAreMadeOnceAndKept)
{
    const wxCursor* arrowWait = guiCursorForKind(Cursor_ArrowWait);
    const wxCursor* busy = guiCursorForKind(Cursor_Busy);
    ASSERT_NE(arrowWait, nullptr);
    ASSERT_NE(busy, nullptr);
    EXPECT_TRUE(arrowWait->IsOk());
    EXPECT_TRUE(busy->IsOk());
    EXPECT_EQ(guiCursorForKind(Cursor_ArrowWait), arrowWait);
    EXPECT_EQ(guiCursorForKind(Cursor_Busy), busy);
    EXPECT_EQ(guiCursorForKind(Cursor_NotBusy), wxSTANDARD_CURSOR);
    EXPECT_EQ(guiCursorForKind(3), nullptr);
    {
        BusyCursorScope outer(Cursor_ArrowWait);
        BusyCursorScope inner(Cursor_Busy);
        EXPECT_EQ(busyCursorDepth(), 2);
    }
    EXPECT_EQ(busyCursorDepth(), 0);
}

} // namespace
