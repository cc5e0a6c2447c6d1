/*
 * Runs real threads through starting, waiting, cancelling, detaching, failing and destruction, and
 * checks what the controlling thread sees at each step. Most tests give a ScriptedThread a lambda
 * that raises one TestFlag on reaching the state of interest, or waits on another until the checks
 * are done, so that the outcome depends little on scheduling. Start, Block and Cancel order the
 * two threads: what a lambda leaves in the test's locals is read once one of them has shown that
 * the thread has ended. The log tests compare captured console lines, and so also pin down which
 * steps ran.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <thread>
#include <typeinfo>

#include "ThreadTestSupport.h"
#include "Utilities/EventSource.h"
#include "Utilities/Exceptions.h"
#include "Utilities/GuestFault.h"

using namespace Threading;

namespace
{

// Records the end-of-thread notices and the thread each came on.
class EndRecorder : public ThreadEndListener
{
public:
    // Called on the ending thread itself, so pthread_self() identifies that thread and not the
    // waiter. Both vectors grow under one lock, which keeps an index in one matched to the same
    // index in the other.
    void DispatchEvent(const int& value) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        values.push_back(value);
        threads.push_back(pthread_self());
    }
    std::vector<int> Values()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return values;
    }

    std::vector<int> values;
    std::vector<pthread_t> threads;

private:
    std::mutex m_lock;
};

TEST(ThreadLifeCycle, StartReturnsOnceTheThreadHasEnteredAndBlockWaitsForItsEnd)
{
    // Declared before the thread, like the other locals the lambda captures by reference, so that
    // they are destroyed after the thread object.
    TestFlag release;
    wxString nameInTask;
    koThread* objectInTask = nullptr;
    bool guiInTask = true;
    pthread_t taskThread{};
    ScriptedThread thread(L"EE Core", [&](ScriptedThread&) {
        nameInTask = CurrentThreadName();
        objectInTask = GetCurrentThreadObject();
        guiInTask = IsGuiThread();
        taskThread = pthread_self();
        release.WaitFor();
    });
    EndRecorder end;
    thread.EndOfThreadEvents().Add(end);

    thread.Start();
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_NE(thread.GetNativeId(), 0u);
    EXPECT_NE(thread.GetNativeId(), MainThreadId());
    EXPECT_TRUE(end.Values().empty());

    release.Set();
    thread.Block();
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(thread.GetNativeId(), 0u);
    EXPECT_EQ(nameInTask, L"EE Core");
    EXPECT_EQ(objectInTask, &thread);
    EXPECT_FALSE(guiInTask);
    // ASSERT rather than EXPECT, because the next check indexes threads[0]. A normal end gives one
    // notice, with the value 0.
    ASSERT_EQ(end.values, std::vector<int>{0});
    EXPECT_TRUE(pthread_equal(end.threads[0], taskThread));
    // The recorder was declared after the thread and is destroyed first, so it has to leave the
    // listener list before the scope ends.
    thread.EndOfThreadEvents().Remove(end);
}

TEST(ThreadLifeCycle, StartOnARunningThreadIsIgnoredAndStartAfterTheEndRunsAgain)
{
    ThreadLogCapture log;
    std::atomic<int> runs{0};
    TestFlag release;
    ScriptedThread thread(L"SysExecutor", [&](ScriptedThread&) {
        // Only the first run waits, so the second Start is certain to meet a running thread. The
        // run begun by the third Start passes straight through, whatever state the flag is in.
        if (++runs == 1) release.WaitFor();
    });
    thread.Start();
    const u32 firstId = thread.GetNativeId();
    thread.Start();
    EXPECT_EQ(thread.GetNativeId(), firstId);
    release.Set();
    thread.Block();
    EXPECT_EQ(runs, 1);

    const std::vector<std::wstring> lines = log.recorder.Lines();
    const std::vector<std::wstring> expected = {
        L"(thread:SysExecutor) Calling pthread_create...",
        L"(thread:SysExecutor) Start() called on running thread; ignorning...",
    };
    EXPECT_EQ(lines, expected);

    thread.Start();
    thread.Block();
    EXPECT_EQ(runs, 2);
}

// The waiter receives what the thread threw, as its own class when it is one of ours and as a
// RuntimeError named after the thread otherwise; nothing ends the process.
struct FailureCase {
    const char* what;
    std::function<void()> thrower;
    // A reference is enough, since type_info objects live as long as the program. It is compared
    // with the dynamic type, so a class derived from the expected one fails the case.
    const std::type_info& caughtAs;
    const wchar_t* diagnostic;
};

// A fault of an emulated processor: the thread machinery knows only the root class.
class GuestAddressFault : public Exception::ConcreteGuestFault<GuestAddressFault, Exception::Ps2Generic>
{
public:
    explicit GuestAddressFault(const wxString& message) { m_message = message; }
    u32 SnapshotPc() const override { return 0; }
    bool SnapshotDelaySlot() const override { return false; }
};

TEST(ThreadFailures, WhatTheTaskThrowsIsRethrownOnceInTheBlockingThread)
{
    const FailureCase cases[] = {
        {"own exception class",
         [] { throw Exception::FileNotFound(L"game.iso").SetDiagnosticText(L"opening"); },
         typeid(Exception::FileNotFound), L"File not found.\nPath: game.iso\nopening(thread:Loader)"},
        {"standard runtime error", [] { throw std::runtime_error("boom"); }, typeid(Exception::RuntimeError),
         L"STL Runtime Error (Loader): boom"},
        {"standard logic error", [] { throw std::logic_error("bad index"); }, typeid(Exception::RuntimeError),
         L"STL Runtime Error (Loader): bad index"},
        {"allocation failure", [] { throw std::bad_alloc(); }, typeid(Exception::RuntimeError),
         L"STL Runtime Error (Loader): std::bad_alloc"},
        {"guest CPU fault", [] { throw GuestAddressFault(L"Address error, addr=0x1234 [store]"); },
         typeid(Exception::RuntimeError),
         L"Unhandled guest CPU exception: Address error, addr=0x1234 [store](thread:Loader)"},
        {"CPU loop stop request", [] { throw Exception::ExitCpuExecute(); }, typeid(Exception::RuntimeError),
         L"CPU execution stop request outside of the CPU loop(thread:Loader)"},
        {"anything else", [] { throw 42; }, typeid(Exception::RuntimeError),
         L"Unknown exception(thread:Loader)"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedThread thread(L"Loader", [&](ScriptedThread&) { c.thrower(); });
        // Start stands outside the try: a failure in the task must wait for Block and not come out
        // here.
        thread.Start();
        // The thread has failed and ended before anybody waits for it.
        while (thread.IsRunning())
            std::this_thread::yield();
        bool caught = false;
        try {
            thread.Block();
        } catch (const Exception::BaseException& e) {
            caught = true;
            EXPECT_TRUE(typeid(e) == c.caughtAs) << typeid(e).name();
            EXPECT_EQ(e.DiagnosticText(), c.diagnostic);
        }
        EXPECT_TRUE(caught);
        // The first Block took the stored failure away with it, so a second wait on the same ended
        // thread returns quietly.
        EXPECT_NO_THROW(thread.Block());
    }
}

// Fails in its task, then takes its time to leave, so that the failure reaches the waiter while
// the thread still holds its in-thread mutex.
class SlowLeavingThread : public ScriptedThread
{
public:
    using ScriptedThread::ScriptedThread;
    TestFlag leave;

protected:
    // Runs after the task's failure has been stored. Waiting before the base class's leave step
    // keeps the thread running, and its in-thread mutex taken, until the test sets the flag.
    void OnLeaveThread() override
    {
        leave.WaitFor();
        ScriptedThread::OnLeaveThread();
    }
};

TEST(ThreadFailures, AFailureStoredDuringTheWaitIsRethrownBetweenSlices)
{
    ThreadLogCapture log;
    SlowLeavingThread thread(L"GS Loader",
                             [](ScriptedThread&) { throw Exception::FileNotFound(L"bios.bin"); });
    thread.Start();
    bool caught = false;
    try {
        thread.Block();
    } catch (const Exception::FileNotFound& e) {
        caught = true;
        EXPECT_EQ(e.StreamName(), L"bios.bin");
        EXPECT_EQ(e.UserText(), L"File not found.\nPath: bios.bin");
        // Still running inside the handler: the failure came out during the wait and not after the
        // thread's end.
        EXPECT_TRUE(thread.IsRunning());
    }
    EXPECT_TRUE(caught);
    thread.leave.Set();
    EXPECT_NO_THROW(thread.Block());

    const std::vector<ConsoleRecord> records = log.recorder.Take();
    EXPECT_EQ(colorOfLine(records, L"(thread:GS Loader) An exception was thrown while waiting on a mutex."),
              Color_StrongRed);
}

// Sets the failing start-up hook of a thread.
class EntryThread : public ScriptedThread
{
public:
    using ScriptedThread::ScriptedThread;
    // Must be set before Start, because the new thread reads it while entering. Left empty, it is
    // skipped; calling an empty std::function would throw.
    std::function<void()> onEnter;

protected:
    void OnEnterThread() override
    {
        ScriptedThread::OnEnterThread();
        if (onEnter) onEnter();
    }
};

// The hook throws on the new thread, yet the exception arrives in the caller of Start with its
// class kept and the thread's name appended. The task isn't entered, and no Block is needed to
// collect the failure.
TEST(ThreadStart, AFailureWhileEnteringIsThrownFromStart)
{
    bool taskRan = false;
    EntryThread thread(L"Enumerator", [&](ScriptedThread&) { taskRan = true; });
    thread.onEnter = [] { throw Exception::RuntimeError().SetDiagnosticText(L"no handle"); };
    bool caught = false;
    try {
        thread.Start();
    } catch (const Exception::RuntimeError& e) {
        caught = true;
        EXPECT_EQ(e.DiagnosticText(), L"no handle(thread:Enumerator)");
    }
    EXPECT_TRUE(caught);
    EXPECT_FALSE(taskRan);
    EXPECT_FALSE(thread.IsRunning());
}

// The one test that waits out the three-second start time-out.
TEST(ThreadStart, AThreadThatNeverPostsItsStartupMakesStartThrowAndIsGoneByThen)
{
    // Nobody posts this, so the thread can only leave by being cancelled inside Wait.
    Semaphore never;
    bool taskRan = false;
    EntryThread thread(L"Stuck", [&](ScriptedThread&) { taskRan = true; });
    thread.onEnter = [&] { never.Wait(); };
    EndRecorder end;
    thread.EndOfThreadEvents().Add(end);
    bool caught = false;
    try {
        thread.Start();
    } catch (const Exception::BaseThreadError& e) {
        caught = true;
        EXPECT_TRUE(typeid(e) == typeid(Exception::BaseThreadError));
        EXPECT_EQ(e.DiagnosticText(), L"Thread creation error: Stuck thread never posted startup semaphore.");
        EXPECT_EQ(e.UserText(), L"Thread creation failure.  An unspecified error occurred while trying to "
                                L"create the Stuck thread.");
        EXPECT_EQ(e.Thread(), &thread);
        // The new thread has left before Start gave up on it.
        EXPECT_EQ(end.Values(), std::vector<int>{0});
    }
    EXPECT_TRUE(caught);
    EXPECT_FALSE(taskRan);
    EXPECT_FALSE(thread.IsRunning());
    thread.EndOfThreadEvents().Remove(end);
}

// The destructor runs both on a normal return and when a cancellation unwinds the stack. Together
// with passedTheWait it tells the two apart: a cancelled wait gives unwound true and passedTheWait
// false, a normal return gives both true.
struct UnwindMarker {
    std::atomic<bool>& unwound;
    ~UnwindMarker() { unwound = true; }
};

TEST(ThreadCancel, CancelWhileBlockedInASemaphoreWaitUnwindsTheTask)
{
    TestFlag waiting;
    std::atomic<bool> unwound{false};
    std::atomic<bool> passedTheWait{false};
    ScriptedThread thread(L"DURO", [&](ScriptedThread& self) {
        UnwindMarker marker{unwound};
        waiting.Set();
        self.EventSemaphore().Wait();
        passedTheWait = true;
    });
    EndRecorder end;
    thread.EndOfThreadEvents().Add(end);
    thread.Start();
    // The flag is set just before the wait, so Cancel may come a little early. A pthread
    // cancellation request stays pending until the thread reaches a cancellation point, so the
    // outcome is the same.
    ASSERT_TRUE(waiting.WaitFor());

    EXPECT_TRUE(thread.Cancel(wxTimeSpan::Seconds(10)));
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_TRUE(unwound);
    EXPECT_FALSE(passedTheWait);
    EXPECT_EQ(end.Values(), std::vector<int>{0});
    // Cancel detached it.
    EXPECT_FALSE(thread.Detach());
    thread.EndOfThreadEvents().Remove(end);
}

TEST(ThreadCancel, BlockingCancelEndsASleepingThread)
{
    TestFlag sleeping;
    ScriptedThread thread(L"Redirector", [&](ScriptedThread&) {
        sleeping.Set();
        for (;;)
            SleepMs(5);
    });
    thread.Start();
    ASSERT_TRUE(sleeping.WaitFor());
    // The loop has no exit, so a cancellation point in the sleep is the only way out. This
    // overload takes no time limit, and it returns with the thread already ended.
    thread.Cancel(true);
    EXPECT_FALSE(thread.IsRunning());
}

TEST(ThreadCancel, ACancelThatExpiresReturnsFalseAndLeavesTheThreadAttached)
{
    TestFlag spinning;
    std::atomic<bool> spin{true};
    std::atomic<bool> pastTheCancelPoint{false};
    // No cancellation point until the test lets it go.
    ScriptedThread thread(L"MTVU", [&](ScriptedThread&) {
        spinning.Set();
        // yield is not a cancellation point, so the request can't take effect while this loop
        // runs.
        while (spin)
            std::this_thread::yield();
        koThread::TestCancel();
        pastTheCancelPoint = true;
    });
    thread.Start();
    ASSERT_TRUE(spinning.WaitFor());

    // Gives up after 200 ms, but the request stays pending. Once spin is cleared, TestCancel acts
    // on it: the thread ends there and pastTheCancelPoint stays false.
    EXPECT_FALSE(thread.Cancel(wxTimeSpan::Milliseconds(200)));
    EXPECT_TRUE(thread.IsRunning());
    spin = false;
    thread.Block();
    EXPECT_FALSE(pastTheCancelPoint);
    // The expired Cancel didn't detach the thread, so the first Detach still succeeds; the second
    // finds it done.
    EXPECT_TRUE(thread.Detach());
    EXPECT_FALSE(thread.Detach());
}

TEST(ThreadCancel, CancelOfADetachedThreadIsIgnoredWithAWarning)
{
    ThreadLogCapture log;
    TestFlag release;
    ScriptedThread thread(L"Writer", [&](ScriptedThread&) { release.WaitFor(); });
    thread.Start();
    EXPECT_TRUE(thread.Detach());

    // True although nothing was cancelled: for a detached thread the request is dropped with a
    // warning, and the task goes on waiting for its flag.
    EXPECT_TRUE(thread.Cancel(wxTimeSpan::Seconds(10)));
    EXPECT_TRUE(thread.IsRunning());
    const std::vector<ConsoleRecord> records = log.recorder.Take();
    EXPECT_EQ(colorOfLine(records, L"(thread:Writer) Ignoring attempted cancellation of detached thread."),
              Color_StrongYellow);

    // A detached thread can still be waited for.
    release.Set();
    thread.Block();
    EXPECT_FALSE(thread.IsRunning());
}

TEST(ThreadWaits, BlockOnTheThreadItselfReturnsAtOnce)
{
    std::atomic<bool> timedResult{false};
    std::atomic<bool> finished{false};
    ScriptedThread thread(L"Self", [&](ScriptedThread& self) {
        self.Block();
        // Thirty seconds is longer than the test's own ten-second wait, so a self-wait that really
        // waited would make the outer Block fail.
        timedResult = self.Block(wxTimeSpan::Seconds(30));
        finished = true;
    });
    thread.Start();
    EXPECT_TRUE(thread.Block(wxTimeSpan::Seconds(10)));
    EXPECT_TRUE(finished);
    EXPECT_TRUE(timedResult);
}

TEST(ThreadWaits, ATimedBlockOnARunningThreadExpires)
{
    TestFlag release;
    ScriptedThread thread(L"Worker", [&](ScriptedThread&) { release.WaitFor(); });
    thread.Start();
    EXPECT_FALSE(thread.Block(wxTimeSpan::Milliseconds(100)));
    EXPECT_TRUE(thread.IsRunning());
    release.Set();
    EXPECT_TRUE(thread.Block(wxTimeSpan::Seconds(10)));
}

TEST(ThreadWaits, AThreadThatLeftItsMutexTakenIsReportedToTheWaiter)
{
    TestFlag torn;
    TestFlag release;
    // Looks to its waiters like a thread torn down while holding its in-thread mutex.
    ScriptedThread thread(L"Torn", [&](ScriptedThread& self) {
        // Makes the thread look ended while it still holds the mutex that Block waits on. That
        // contradiction is what Block reports as a CancelEvent; a thread that ends properly
        // releases the mutex.
        self.m_running = false;
        torn.Set();
        release.WaitFor();
    });
    thread.Start();
    ASSERT_TRUE(torn.WaitFor());
    bool caught = false;
    try {
        thread.Block();
    } catch (const Exception::CancelEvent& e) {
        caught = true;
        EXPECT_EQ(e.DiagnosticText(), L"Action canceled: Blocking thread Torn was terminated while another "
                                      L"thread was waiting on a mutex.");
    }
    EXPECT_TRUE(caught);
    release.Set();
    thread.Block();
}

TEST(ThreadWaits, AThreadThatEndsNormallyDuringAShortWaitIsNeverReportedAsTerminated)
{
    ScriptedThread thread(L"Short", [](ScriptedThread&) {});
    // Repeated because the case depends on timing: a 1 ms slice has to run out close to the
    // thread's end, where the waiter could mistake an ordinary end for a torn one. The loop goes
    // back to Start only after a Block that returned true.
    for (int run = 0; run < 200; ++run) {
        thread.Start();
        try {
            while (!thread.Block(wxTimeSpan::Milliseconds(1))) {
            }
        } catch (const Exception::CancelEvent& e) {
            FAIL() << "run " << run << ": " << e.DiagnosticText();
        }
    }
}

// Holds its thread in the end-of-thread notice, the thread's last call into the object's
// virtual functions, so that the object can be destroyed while its thread still runs.
class HoldingEndListener : public ThreadEndListener
{
public:
    void DispatchEvent(const int&) override
    {
        entered.Set();
        release.WaitFor();
        left = true;
    }
    TestFlag entered;
    TestFlag release;
    std::atomic<bool> left{false};
};

class EmptyThread : public koThread
{
public:
    using koThread::koThread;

protected:
    void RunTask() override {}
};

TEST(ThreadLifeCycle, DestroyingARunningThreadWaitsForItsEnd)
{
    ThreadLogCapture log;
    HoldingEndListener holding;
    auto* thread = new EmptyThread(L"GameDB");
    thread->EndOfThreadEvents().Add(holding);
    thread->Start();
    ASSERT_TRUE(holding.entered.WaitFor());
    EXPECT_TRUE(thread->IsRunning());

    TestFlag destroyed;
    std::atomic<bool> endedBeforeDelete{false};
    // Deletion blocks until the thread has ended, so it needs a thread of its own; the test stays
    // free to watch and then release the listener.
    std::thread deleter([&] {
        delete thread;
        endedBeforeDelete = holding.left.load();
        destroyed.Set();
    });
    EXPECT_FALSE(destroyed.WaitFor(300));
    holding.release.Set();
    EXPECT_TRUE(destroyed.WaitFor());
    deleter.join();
    EXPECT_TRUE(endedBeforeDelete);

    const std::vector<std::wstring> lines = log.recorder.Lines();
    const std::vector<std::wstring> expected = {
        L"(thread:GameDB) Calling pthread_create...",
        L"(thread:GameDB) Executing default destructor!",
        L"(thread:GameDB) Waiting for running thread to end...",
        L"(thread:GameDB) Thread ended gracefully.",
    };
    EXPECT_EQ(lines, expected);
}

// Linux allows a thread name 15 bytes and a terminator. "Savestate writer thread" is cut to
// "Savestate write": 9 letters, a space and 5 more. The full name stays in the object, as
// GetNameLocked shows.
TEST(ThreadNames, TheSystemGetsAtMostFifteenBytesCutBetweenCharacters)
{
    struct NameCase {
        const wchar_t* name;
        const char* kernelName;
    };
    const NameCase cases[] = {
        {L"EE Core", "EE Core"},
        {L"Savestate writer thread", "Savestate write"},
        // 14 ASCII characters, then a two-byte character that would straddle the 15-byte cut.
        {L"abcdefghijklmn\u00e9z", "abcdefghijklmn"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.kernelName);
        std::string kernelName;
        ScriptedThread thread(c.name, [&](ScriptedThread&) {
            char buffer[32] = {};
            pthread_getname_np(pthread_self(), buffer, sizeof(buffer));
            kernelName = buffer;
        });
        thread.Start();
        thread.Block();
        EXPECT_EQ(kernelName, c.kernelName);
        EXPECT_EQ(thread.GetNameLocked(), c.name);
    }
}

TEST(ThreadNames, ThreadsNotCreatedByTheClassAreTheGuiThreadOrUnknown)
{
    EXPECT_EQ(CurrentThreadName(), L"Main/UI");
    EXPECT_TRUE(IsGuiThread());
    EXPECT_EQ(GetCurrentThreadObject(), nullptr);

    wxString name;
    // Starts with the opposite of the expected answer, as the pointer below does, so a value that
    // was never written fails the test. The pointer is only compared, not followed.
    bool gui = true;
    koThread* object = reinterpret_cast<koThread*>(1);
    std::thread other([&] {
        name = CurrentThreadName();
        gui = IsGuiThread();
        object = GetCurrentThreadObject();
    });
    other.join();
    EXPECT_EQ(name, L"Unknown");
    EXPECT_FALSE(gui);
    EXPECT_EQ(object, nullptr);
}

TEST(ThreadCpuTime, TheThreadsOwnTimeIsReportedWhileItRuns)
{
    EXPECT_EQ(koThread::CpuTicksPerSecond(), 10000000u);
    TestFlag busy;
    TestFlag release;
    // 10,000,000 ticks a second divided by 50 is 200,000 ticks, or 20 ms of processor time.
    const u64 wanted = koThread::CpuTicksPerSecond() / 50;
    ScriptedThread thread(L"Meter", [&](ScriptedThread&) {
        // volatile makes the compiler keep the additions, so the loop really uses processor time.
        volatile u32 sink = 0;
        while (CpuTimeOfCurrentThread() < wanted)
            for (int i = 0; i < 10000; ++i)
                sink = sink + i;
        busy.Set();
        release.WaitFor();
    });
    EXPECT_EQ(thread.GetCpuTime(), 0u);
    thread.Start();
    ASSERT_TRUE(busy.WaitFor());
    // The flag is raised only once the thread has used this much, and its time can't go down, so
    // the bound holds however slowly the machine runs. The thread is still held here, because the
    // time reads 0 after it has ended.
    EXPECT_GE(thread.GetCpuTime(), wanted);
    release.Set();
    thread.Block();
    EXPECT_EQ(thread.GetCpuTime(), 0u);
}

} // namespace
