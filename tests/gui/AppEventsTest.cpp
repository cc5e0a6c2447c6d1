// The GUI thread's action events and idle queue under a real application object, and the errors
// of executor requests that reach the GUI thread.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include <wx/eventfilter.h>

#include "GuiTestApp.h"
#include "TempSettings.h"
#include "SystemBase/LogSources.h"
#include "Utilities/LogSource.h"
#include "Utilities/IniSettings.h"
#include "gui/AppConfig.h"
#include "gui/ExecutorThread.h"
#include "tests/common/Utilities/ConsoleTestWriter.h"
#include "tests/core/TestWatchdog.h"

namespace
{

// Runs each test on the GUI thread against the one application object that testApp() returns. The
// idle queue, the console recorder, the handled errors and the static ran all outlive a test, so
// SetUp empties or resets them. A test queues work, lets it run with pumpEventsUntil or a direct
// DispatchIdleQueue, and then compares ran, the recorded lines and the handled errors.
class AppEvents : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        // Wake-ups and idle work left by earlier tests are not this test's.
        testApp().ProcessPendingEvents();
        // Comes after the pending events, because handling one of those can itself put work into
        // the idle queue.
        testApp().DispatchIdleQueue();
        // The recorder and the two log sources are switched on only after the draining, so that
        // leftover work does not add lines to the exact counts made by the tests.
        ConsoleRecorder::Get().Install();
        consoleLogAppEvents.SetEnabled(true);
        koThreadLogSource.SetEnabled(true);
        // The result is dropped on purpose: errors raised by the drained work must not be counted
        // as this test's.
        testApp().TakeHandledErrors();
        ran.clear();
    }
    void TearDown() override
    {
        // Nothing of one test is left for the next.
        testApp().DispatchIdleQueue();
        // The log sources are global objects, so what SetUp switched on is switched off here, even
        // if a test has already done so.
        consoleLogAppEvents.SetEnabled(false);
        koThreadLogSource.SetEnabled(false);
    }
    // Reading is expected to take the lines out: the postponed deletion test counts a line in its
    // first read and requires zero of it in the second. Keep the result in a variable when several
    // counts are needed from it.
    static std::vector<std::wstring> Lines() { return ConsoleRecorder::Get().Lines(); }
    // Compares whole lines, not parts of them, so the expected text has to include the source
    // prefix such as "(AppIdleQueue) ".
    static int Count(const std::vector<std::wstring>& lines, const std::wstring& line)
    {
        int n = 0;
        for (const std::wstring& l : lines)
            n += l == line;
        return n;
    }

    // Written only by the GUI thread's functions, read after they ran.
    static std::vector<std::string> ran;
    // These are plain static functions because the tests pass them as void (*)(), which can carry
    // no state. That is also why ran has to be static.
    static void RunA() { ran.push_back("A"); }
    static void RunB() { ran.push_back("B"); }
    static void RunC() { ran.push_back("C"); }

    // A member of the fixture, which gtest constructs anew for each test, so its lifetime covers
    // SetUp, the body and TearDown. Several bodies block without a time limit of their own, for
    // instance in released.Wait().
    TestWatchdog watchdog{60, "application events test"};
};
std::vector<std::string> AppEvents::ran;

// Counts the events of one type that enter wxWidgets' event processing, whichever handler they are
// meant for, for as long as the object lives.
class TypeCounter : public wxEventFilter
{
public:
    // The filter list keeps the bare pointer, so the object must stay where it is until the
    // destructor takes it out again.
    explicit TypeCounter(wxEventType type) : m_type(type) { wxEvtHandler::AddFilter(this); }
    ~TypeCounter() override { wxEvtHandler::RemoveFilter(this); }
    int FilterEvent(wxEvent& event) override
    {
        if (event.GetEventType() == m_type) ++count;
        // Event_Skip lets the event go on to its normal handlers; another result would end its
        // processing here and change what the test observes.
        return Event_Skip;
    }
    int count = 0;

private:
    wxEventType m_type;
};

TEST_F(AppEvents, ThreeIdleEventsMakeOneWakeUpAndOneDispatchInQueueOrder)
{
    // Created before the first event is queued, so that a wake-up sent by the very first
    // QueueIdleEvent is counted too.
    TypeCounter wakeUps(idleWakeupEventType);
    for (void (*f)() : {RunA, RunB, RunC})
        testApp().QueueIdleEvent(koRpcEvent(f));
    EXPECT_TRUE(ran.empty()) << "nothing runs before the GUI thread idles";
    pumpEventsUntil([] { return ran.size() == 3; });
    EXPECT_EQ((std::vector<std::string>{"A", "B", "C"}), ran);
    EXPECT_EQ(1, wakeUps.count);
    // The trigger is part of the logged text, and this test does not fix which one it is. It
    // therefore collects by a fragment and compares the complete lines with each other.
    std::vector<std::wstring> dispatched;
    for (const std::wstring& line : Lines())
        if (line.find(L"Dispatching event") != std::wstring::npos) dispatched.push_back(line);
    ASSERT_EQ(3u, dispatched.size());
    // One pass: the same trigger for the three.
    EXPECT_EQ(dispatched[0], dispatched[1]);
    EXPECT_EQ(dispatched[0], dispatched[2]);
}

TEST_F(AppEvents, ADirectDispatchNamesItsTrigger)
{
    // The label is expected directly after the queue's name, inside the parentheses: "[Timeout]"
    // turns "(AppIdleQueue)" into "(AppIdleQueue[Timeout])".
    const struct {
        const wxChar* label;
        const wchar_t* line;
    } cases[] = {
        {L"", L"(AppIdleQueue) Dispatching event 'koRpcEvent'"},
        {L"[Timeout]", L"(AppIdleQueue[Timeout]) Dispatching event 'koRpcEvent'"},
    };
    for (const auto& c : cases) {
        ran.clear();
        testApp().QueueIdleEvent(koRpcEvent(RunA));
        // Cleared between queueing and dispatching, so that the comparison below sees only what
        // the dispatch itself writes.
        ConsoleRecorder::Get().Clear();
        testApp().DispatchIdleQueue(c.label);
        EXPECT_EQ(std::vector<std::string>{"A"}, ran);
        EXPECT_EQ((std::vector<std::wstring>{c.line}), Lines());
    }
}

// Kept outside the class because it is read after the thread object is gone.
std::atomic<int> deletedThreads{0};

// A thread whose task ends at once, or fails with a ParseError when m_fail is set, and whose
// destruction can be counted.
class EndedThread : public Threading::koThread
{
public:
    explicit EndedThread(bool fail = false) : koThread(L"EndedThread"), m_fail(fail) {}
    ~EndedThread() override
    {
        // RunTask is an override that reads m_fail, so the wait for the thread belongs in this
        // destructor: by the time the base destructor runs, both are already gone. The count goes
        // up only after this call has returned.
        Block();
        ++deletedThreads;
    }

protected:
    void RunTask() override
    {
        if (m_fail) throw Exception::ParseError().SetDiagnosticText(L"thread failed");
    }
    bool m_fail;
};

// Returns a heap object whose task is over. The tests never delete it themselves; they hand it to
// ScheduleThreadDeletion.
EndedThread* startEndedThread(bool fail)
{
    EndedThread* thread = new EndedThread(fail);
    thread->Start();
    // Waits for the end without taking the stored failure.
    while (thread->IsRunning())
        wxMilliSleep(1);
    return thread;
}

TEST_F(AppEvents, AThreadDeletionDuringAYieldingWaitIsPostponedToTheNextDispatch)
{
    deletedThreads = 0;
    // The thread has ended before its deletion is scheduled, so the postponement seen below comes
    // from the waiting GUI thread and not from a task still running.
    EndedThread* thread = startEndedThread(false);
    Threading::Semaphore released;
    std::atomic<bool> dispatched{false};
    std::thread worker([&] {
        testApp().ScheduleThreadDeletion(thread);
        // CallAfter only queues the function. It runs when the GUI thread handles events inside
        // released.Wait() below, which makes this dispatch a nested one. Post comes last, so the
        // wait cannot end before the dispatch is over.
        testApp().CallAfter([&] {
            testApp().DispatchIdleQueue();
            dispatched = true;
            released.Post();
        });
    });
    // The queued function uses locals of this test by reference. They are still alive when it
    // runs, because this wait returns only after its Post.
    released.Wait();
    worker.join();
    ASSERT_TRUE(dispatched.load());
    EXPECT_EQ(0, deletedThreads.load()) << "the thread object is still alive";
    std::vector<std::wstring> lines = Lines();
    // A lower bound, since any further pass of the queue during the wait would log the
    // postponement again. The scheduling line is independent of the number of passes and is
    // required exactly once.
    EXPECT_LE(1, Count(lines, L"(AppIdleQueue) 1 events postponed due to dependencies."));
    EXPECT_LE(1,
              Count(lines, L"(thread:EndedThread) Deletion postponed due to mutex or semaphore dependency."));
    EXPECT_EQ(1, Count(lines, L"(thread:EndedThread) Scheduling for deletion..."));

    // The GUI thread is no longer inside a wait, so the same queued deletion now goes through: the
    // count moves from 0 to 1.
    testApp().DispatchIdleQueue();
    EXPECT_EQ(1, deletedThreads.load());
    lines = Lines();
    EXPECT_EQ(1, Count(lines, L"(thread:EndedThread) Thread object deleted successfully"));
    EXPECT_EQ(0, Count(lines, L"(AppIdleQueue) 1 events postponed due to dependencies."));
}

std::atomic<int> cleanups{0};
// Has no arguments or state, so its effect is visible only through the global counter.
void countCleanup()
{
    ++cleanups;
}

// A clean-up frees what a function further up the stack may hold: dispatched while the GUI
// thread yields inside a wait, it waits for the next dispatch.
TEST_F(AppEvents, ACleanUpDuringAYieldingWaitWaitsForTheNextDispatch)
{
    cleanups = 0;
    Threading::Semaphore released;
    std::atomic<bool> dispatched{false};
    std::thread worker([&] {
        testApp().CallAfter([&] {
            // Queued on the GUI thread from within the wait, so both the queueing and the first
            // dispatch happen while released.Wait() is still on the stack.
            testApp().QueueCleanupOutsideWaits(countCleanup);
            testApp().DispatchIdleQueue();
            dispatched = true;
            released.Post();
        });
    });
    released.Wait();
    worker.join();
    ASSERT_TRUE(dispatched.load());
    EXPECT_EQ(0, cleanups.load());
    // The first dispatch outside the wait runs the clean-up, 0 to 1. The second one leaves it at
    // 1, which shows that the postponed entry was removed from the queue when it ran.
    testApp().DispatchIdleQueue();
    EXPECT_EQ(1, cleanups.load());
    testApp().DispatchIdleQueue();
    EXPECT_EQ(1, cleanups.load()) << "once";
}

TEST_F(AppEvents, DeletingANullOrAFailedThread)
{
    deletedThreads = 0;
    // A null pointer is accepted at scheduling and is reported and dropped during the dispatch.
    testApp().ScheduleThreadDeletion(nullptr);
    testApp().DispatchIdleQueue();
    EXPECT_EQ(1, Count(Lines(), L"(thread:null) OnDeleteThread: NULL thread object received (and ignored)."));

    // startEndedThread only polls for the end, so the thread still holds its ParseError when the
    // deletion reaches it.
    testApp().ScheduleThreadDeletion(startEndedThread(true));
    testApp().DispatchIdleQueue();
    EXPECT_EQ(1, deletedThreads.load()) << "deleted also when its failure was rethrown";
    EXPECT_EQ(
        1, Count(Lines(), L"(thread:EndedThread) Thread object deleted successfully [exception pending!]"));
    // The failure has to end up in the application's error handling as well as in the log. Its
    // text is the thrown one with the thread's name appended: "thread failed" becomes "thread
    // failed(thread:EndedThread)".
    const auto handled = testApp().TakeHandledErrors();
    ASSERT_EQ(1u, handled.size());
    EXPECT_EQ(typeid(Exception::ParseError).name(), handled[0].type);
    EXPECT_EQ(L"thread failed(thread:EndedThread)", handled[0].diagnostic);
}

// Records whether it ran with a wait state attached.
class ProbeAction : public koActionEvent
{
public:
    ProbeAction() = default;
    ProbeAction(const ProbeAction&) = default;
    wxEvent* Clone() const override { return new ProbeAction(*this); }
    // Static, so that the result can be read whether the event itself or a clone of it was the one
    // that ran.
    static int runs;
    static bool hadState;

protected:
    void Run() override
    {
        ++runs;
        hadState = GetSyncState() != nullptr;
    }
};
int ProbeAction::runs = 0;
// Starts as true, so that the false expected by the test can only come from a Run that found no
// state.
bool ProbeAction::hadState = true;

void throwParseError()
{
    throw Exception::ParseError().SetDiagnosticText(L"bad");
}

TEST_F(AppEvents, ActionsRunAtOnceOnTheGuiThreadAndRethrowInAWaitingWorker)
{
    ProbeAction probe;
    ProbeAction::runs = 0;
    // The count is checked directly after the call, with no event pumping in between: on the GUI
    // thread the action runs inside the call and needs no wait state.
    EXPECT_TRUE(testApp().RunActionAndWait(probe));
    EXPECT_EQ(1, ProbeAction::runs);
    EXPECT_FALSE(ProbeAction::hadState);

    // Plain variables are enough: the worker writes them before it sets done, and the GUI thread
    // reads them after the join.
    std::wstring caught;
    std::string type;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        koRpcEvent call(throwParseError);
        try {
            testApp().RunActionAndWait(call);
        } catch (const Exception::BaseException& ex) {
            caught = ex.DiagMsg().ToStdWstring();
            // typeid of a reference gives the dynamic type, so this shows that the error is still
            // a ParseError after crossing threads and not just some BaseException.
            type = typeid(ex).name();
        }
        done = true;
    });
    // The worker is blocked until the GUI thread runs its action. Joining without pumping first
    // would leave each thread waiting for the other.
    pumpEventsUntil([&] { return done.load(); });
    worker.join();
    // The event's name is put in front of the thrown text: "bad" arrives as "(koRpcEvent) bad".
    EXPECT_EQ(L"(koRpcEvent) bad", caught);
    EXPECT_EQ(typeid(Exception::ParseError).name(), type);
    EXPECT_TRUE(testApp().TakeHandledErrors().empty()) << "the error went to the waiter only";
}

TEST_F(AppEvents, APingReturnsOnlyAfterTheIdleEventsQueuedBeforeIt)
{
    std::vector<std::string> seenAfterPing;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (void (*f)() : {RunA, RunB, RunC})
            testApp().QueueIdleEvent(koRpcEvent(f));
        testApp().PingIdleQueue();
        // The copy is made on the worker as soon as the ping returns. By then the GUI thread has
        // finished RunA, RunB and RunC, and nothing else writes to ran, so no lock is needed.
        seenAfterPing = ran;
        done = true;
    });
    pumpEventsUntil([&] { return done.load(); });
    worker.join();
    EXPECT_EQ((std::vector<std::string>{"A", "B", "C"}), seenAfterPing);
    // The caller is a std::thread and not a koThread, and the line names it "Unknown".
    EXPECT_EQ(1, Count(Lines(), L"(thread:Unknown) App Event Ping Requested."));
}

wxDEFINE_EVENT(testCommandType, wxCommandEvent);

TEST_F(AppEvents, ABlockingCommandIsDeliveredAsItsRealTypeAndHandsItsErrorBack)
{
    int handled = 0;
    int mode = 0;
    // Reads mode by reference, so a single binding serves all the cases. It has a name because
    // Unbind finds a functor by its address and must be given this same object.
    const auto handler = [&](wxCommandEvent&) {
        ++handled;
        if (mode == 1) throwParseError();
        if (mode == 2) throw std::runtime_error("text");
    };
    testApp().Bind(testCommandType, handler);

    struct Case {
        const char* why;
        int mode;
        bool waiter;
        std::wstring waiterError;  // empty: none
        std::wstring handledError; // what reached the application's handling; empty: nothing
    };
    const Case cases[] = {
        {"delivered, waiter released", 0, true, L"", L""},
        {"a BaseException goes to the waiter as it is", 1, true, L"bad", L""},
        {"a std::runtime_error is named after the event's class", 2, true,
         L"STL Runtime Error (koSynchronousCommandEvent): text", L""},
        {"without a waiter the error is rethrown", 1, false, L"", L"bad"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        mode = c.mode;
        handled = 0;
        // A new state for each round, so that IsPosted and the stored error cannot stem from the
        // round before.
        BlockingActionState sync;
        koSynchronousCommandEvent command(c.waiter ? &sync : nullptr, testCommandType);
        ConsoleRecorder::Get().Clear();
        testApp().ProcessEvent(command);
        EXPECT_EQ(1, handled);
        EXPECT_EQ((std::vector<std::wstring>{L"(App) Executing command event synchronously..."}), Lines());
        if (c.waiter) {
            EXPECT_TRUE(sync.IsPosted());
            try {
                sync.RethrowException();
                // Reached only when RethrowException did not throw, so it fails for a case that
                // expected an error.
                EXPECT_EQ(L"", c.waiterError);
            } catch (const Exception::BaseException& ex) {
                EXPECT_EQ(c.waiterError, ex.DiagMsg());
            }
        }
        // Taken in every round, also when nothing is expected, so that an error cannot show up in
        // a later case.
        const auto errors = testApp().TakeHandledErrors();
        if (c.handledError.empty()) {
            EXPECT_TRUE(errors.empty());
        } else {
            ASSERT_EQ(1u, errors.size());
            EXPECT_EQ(c.handledError, errors[0].diagnostic);
        }
    }
    testApp().Unbind(testCommandType, handler);
}

// An error that counts its living objects, so that a test can see when the last one is deleted.
class CountedError : public Exception::ConcreteException<CountedError, Exception::RuntimeError>
{
public:
    CountedError() { ++live; }
    // Copies must be counted too, since the destructor lowers the count for them as well;
    // otherwise a copy would drive it below the true number.
    CountedError(const CountedError& other) : ConcreteException(other) { ++live; }
    ~CountedError() override { --live; }
    static std::atomic<int> live;
};
std::atomic<int> CountedError::live{0};

TEST_F(AppEvents, RethrowEventCopiesShareTheErrorAndTheOneThatRunsDeletesIt)
{
    CountedError::live = 0;
    {
        // The events hold the error by pointer and do not delete it when they are destroyed. The
        // count is 1 after new, still 1 after two clones, 0 once one copy has run, and still 0
        // when all three events are gone.
        RethrowEvent original(new CountedError);
        std::unique_ptr<wxEvent> spare(original.Clone());
        std::unique_ptr<wxEvent> posted(original.Clone());
        EXPECT_EQ(1, CountedError::live.load()) << "copies share the one error";
        testApp().ProcessEvent(*posted);
        const auto errors = testApp().TakeHandledErrors();
        ASSERT_EQ(1u, errors.size());
        EXPECT_EQ(typeid(CountedError).name(), errors[0].type);
        EXPECT_EQ(0, CountedError::live.load()) << "the copy that ran deleted it";
    }
    EXPECT_EQ(0, CountedError::live.load()) << "deleted exactly once";
}

void runsOnGui();
std::atomic<int> guiRuns{0};
std::atomic<bool> ranOnGui{false};
void runsOnGui()
{
    ++guiRuns;
    // Taken inside the function, because only there is the executing thread the one in question.
    ranOnGui = Threading::IsGuiThread();
}

// Counts the settings saves by their notices.
struct SaveCounter : AppNoticeListener {
    // Atomic because saves are announced on the GUI thread while the worker below reads the
    // number.
    std::atomic<int> saves{0};
    void AppNotice_OnUiSettingsLoadSave(IniSettings& ini) override
    {
        // The same notice is sent for loading and for saving; the direction of the ini tells them
        // apart.
        if (!ini.IsLoading()) ++saves;
    }
};

TEST_F(AppEvents, TheApplicationRunsFunctionsAndSavesOnTheGuiThread)
{
    // The saves in this test are carried out, so the UI settings are first pointed at a file in
    // the temporary folder.
    TempSettingsFolders folders;
    folders.UseUiIni(folders.root + "/ui.ini");
    SaveCounter counter;
    // The listener is a local object, so it has to be removed again before the test returns.
    testApp().AppNoticeEvents().Add(counter);
    std::atomic<int>& saveAllSettingsCalls = counter.saves;
    guiRuns = 0;
    EXPECT_FALSE(testApp().RunOnMainThreadAndWait(runsOnGui)) << "on the GUI thread the caller runs it";
    EXPECT_EQ(0, guiRuns.load());

    // False does not mean the same as it does above: RunOnMainThreadAndWait left the function to
    // the caller, whereas here the save has already been made.
    EXPECT_FALSE(testApp().SaveSettingsOnMainThread());
    EXPECT_EQ(1, saveAllSettingsCalls.load()) << "saved at once on the GUI thread";

    bool ranResult = false, saveResult = false;
    int guiRunsOnReturn = 0, savesOnReturn = 0;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        ranResult = testApp().RunOnMainThreadAndWait(runsOnGui);
        // Read immediately after the call returns, to prove that the worker was held until the
        // function had run. The same goes for the save, which takes the count from 1 to 2.
        guiRunsOnReturn = guiRuns;
        saveResult = testApp().SaveSettingsOnMainThread();
        savesOnReturn = saveAllSettingsCalls;
        done = true;
    });
    pumpEventsUntil([&] { return done.load(); });
    worker.join();
    EXPECT_TRUE(ranResult);
    EXPECT_EQ(1, guiRunsOnReturn);
    EXPECT_TRUE(ranOnGui.load());
    EXPECT_TRUE(saveResult);
    EXPECT_EQ(2, savesOnReturn);

    testApp().QueueSaveSettings();
    EXPECT_EQ(2, saveAllSettingsCalls.load()) << "not before the idle queue runs";
    testApp().DispatchIdleQueue();
    EXPECT_EQ(3, saveAllSettingsCalls.load());
    testApp().AppNoticeEvents().Remove(counter);
}

// An executor request that nobody waits for, or whose Finish fails after it released its waiter.
class FailingRequest : public SysExecEvent
{
public:
    // failRun selects the place of the error: true throws in Run, false lets Run succeed and
    // throws in Finish.
    FailingRequest(bool failRun, BlockingActionState* sync = nullptr) : SysExecEvent(sync), m_failRun(failRun)
    {
    }
    FailingRequest* Clone() const override { return new FailingRequest(*this); }
    wxString NameForLog() const override { return L"Failing"; }

protected:
    void Run() override
    {
        if (m_failRun) throw Exception::ParseError().SetDiagnosticText(L"run failed");
    }
    void Finish() override
    {
        // The base call releases the waiter and must come first. An error thrown after it can no
        // longer be handed to that waiter and has to take another way.
        SysExecEvent::Finish();
        // A request that already failed in Run raises nothing here, so one request yields one
        // error at most.
        if (!m_failRun) throw Exception::ParseError().SetDiagnosticText(L"finish failed");
    }
    bool m_failRun;
};

TEST_F(AppEvents, ExecutorErrorsWithoutAWaiterArriveOnTheGuiThread)
{
    SysExecutor executor(new koEvtQueue);
    executor.Start();
    executor.PostEvent(new FailingRequest(true));
    BlockingActionState sync;
    executor.PostEvent(new FailingRequest(false, &sync));
    EXPECT_EQ(0, sync.WaitForResult()) << "the waiter gets nothing of the late error";
    executor.StopQueue();

    std::vector<TestLudraApp::HandledError> errors;
    // TakeHandledErrors removes what it returns and the two errors may arrive in different rounds,
    // so they are gathered across the calls.
    pumpEventsUntil([&] {
        for (auto& e : testApp().TakeHandledErrors())
            errors.push_back(e);
        return errors.size() >= 2;
    });
    ASSERT_EQ(2u, errors.size());
    // Raised again by the RethrowEvent's own guarded run, which names it as well.
    EXPECT_EQ(L"(RethrowEvent) (Failing) run failed", errors[0].diagnostic);
    EXPECT_EQ(L"(RethrowEvent) (Failing) finish failed", errors[1].diagnostic);
    EXPECT_EQ(typeid(Exception::ParseError).name(), errors[0].type);
}

TEST_F(AppEvents, LateErrorsOfManyWaitedRequestsAllReachTheGuiThreadAndNoWaiter)
{
    // With 4 times 600 requests the log lines would only pile up in the recorder; this test looks
    // at none of them.
    consoleLogAppEvents.SetEnabled(false);
    koThreadLogSource.SetEnabled(false);
    SysExecutor executor(new koEvtQueue);
    executor.Start();
    const int threads = 4, perThread = 600;
    std::atomic<int> waiterErrors{0};
    std::atomic<int> finished{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < threads; ++t)
        posters.emplace_back([&, t] {
            // A fixed seed for each thread makes the sequence of yields the same in every run, yet
            // different between the threads.
            std::mt19937 random(1234 + t);
            for (int i = 0; i < perThread; ++i) {
                // The state lives in a frame that is left as soon as the wait returns.
                [&] {
                    BlockingActionState sync;
                    // Finish throws after the waiter was released, when sync may already be gone.
                    // Passing on the late error must therefore not touch the state again.
                    executor.PostEvent(new FailingRequest(false, &sync));
                    try {
                        sync.WaitForResult();
                    } catch (...) {
                        ++waiterErrors;
                    }
                }();
                // Some posters reuse the stack at once, others later.
                if (random() % 4 == 0) std::this_thread::yield();
            }
            ++finished;
        });
    int arrived = 0;
    pumpEventsUntil([&] {
        arrived += static_cast<int>(testApp().TakeHandledErrors().size());
        // Both conditions are needed: the posters must have left their loops before the join, and
        // all 2400 errors must have come in. Testing with >= lets a surplus end the pumping too,
        // and the equality below then reports it.
        return finished.load() == threads && arrived >= threads * perThread;
    });
    for (std::thread& p : posters)
        p.join();
    executor.StopQueue();
    EXPECT_EQ(threads * perThread, arrived);
    EXPECT_EQ(0, waiterErrors.load());
}

} // namespace
