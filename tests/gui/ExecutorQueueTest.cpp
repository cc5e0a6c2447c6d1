// The executor queue and its thread without an application object: order of the pending and idle
// lists, refusal and skipping after shutdown, noncancelable requests, the log lines, and running a
// function on the executor and waiting for it.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "System/CoreThread.h"
#include "SystemBase/LogSources.h"
#include "Utilities/Threading.h"
#include "gui/ExecutorThread.h"
#include "tests/common/Utilities/ConsoleTestWriter.h"
#include "tests/core/TestWatchdog.h"

namespace
{

// What ran, in order, as the executor ran it.
class Journal
{
public:
    // Called on the executor's thread by requests and idle passes while the test thread reads, so
    // every access to the entries takes the lock.
    void Add(const std::string& what)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_entries.push_back(what);
        m_changed.notify_all();
    }
    // Waits until the journal holds count entries after the idle passes it began with (a
    // wake-up left over from the previous drain makes one empty pass); the watchdog bounds the
    // wait.
    std::vector<std::string> WaitFor(size_t count)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        // Worked out anew at each check, because the entries grow during the wait. With OnIdle,
        // Gate, A and a count of 2 it gives 1, and 3 - 1 = 2 ends the wait with Gate, A. An
        // expected list must therefore not begin with OnIdle itself.
        const auto first = [&] {
            size_t i = 0;
            while (i < m_entries.size() && m_entries[i] == "OnIdle")
                ++i;
            return i;
        };
        m_changed.wait(lock, [&] { return m_entries.size() - first() >= count; });
        const auto begin = m_entries.begin() + first();
        // Copies exactly count entries; anything that came later is left out of the result.
        return std::vector<std::string>(begin, begin + count);
    }
    // Returns at once if the entry is already there, and does not remove it. To wait for a new
    // OnIdle, the journal has to be cleared first.
    void WaitUntilContains(const std::string& what)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait(lock, [&] {
            for (const std::string& e : m_entries)
                if (e == what) return true;
            return false;
        });
    }
    std::vector<std::string> Entries()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_entries;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_entries.clear();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_entries;
};

// Atomic because requests are created on the test thread and may be destroyed on the executor's.
// TearDown expects it back at zero.
std::atomic<int> liveEvents{0};

// A request that writes its name into the journal when it runs, then does its body.
class JournalEvent : public SysExecEvent
{
public:
    // The flags say whether the request still runs once shutdown has begun and whether it may be
    // cancelled. sync, if given, is what a caller can wait on for the end or the refusal of the
    // request.
    JournalEvent(const std::string& name, Journal& journal, std::function<void()> body = {},
                 bool duringShutdown = false, bool cancelable = true, BlockingActionState* sync = nullptr)
        : SysExecEvent(sync), m_name(name), m_journal(&journal), m_body(std::move(body)),
          m_duringShutdown(duringShutdown), m_cancelable(cancelable)
    {
        ++liveEvents;
    }
    JournalEvent(const JournalEvent& other)
        : SysExecEvent(other), m_name(other.m_name), m_journal(other.m_journal), m_body(other.m_body),
          m_duringShutdown(other.m_duringShutdown), m_cancelable(other.m_cancelable)
    {
        ++liveEvents;
    }
    ~JournalEvent() override { --liveEvents; }
    // Lets a copy made through the base class keep its name, journal and body, as is needed when a
    // request is posted as an object instead of a pointer.
    JournalEvent* Clone() const override { return new JournalEvent(*this); }
    bool RunsDuringShutdown() const override { return m_duringShutdown; }
    bool IsCancelable() const override { return m_cancelable; }
    wxString NameForLog() const override { return wxString::FromUTF8(m_name.c_str()); }

protected:
    void Run() override
    {
        // The name goes in before the body runs, so a test that sees it knows the request has
        // started, even if the body then blocks.
        m_journal->Add(m_name);
        if (m_body) m_body();
    }

    std::string m_name;
    // Not owned. The journal must outlive every request that points to it.
    Journal* m_journal;
    std::function<void()> m_body;
    bool m_duringShutdown;
    bool m_cancelable;
};

class JournalQueue : public koEvtQueue
{
public:
    explicit JournalQueue(Journal& journal) : m_journal(journal) {}
    // Marks the end of a drain in the journal, which gives the tests something to wait for.
    void OnIdle() override { m_journal.Add("OnIdle"); }

private:
    Journal& m_journal;
};

class ExecutorQueue : public ::testing::Test
{
public:
    void SetUp() override
    {
        ConsoleRecorder::Get().Install();
        // The thread is not started here, so a test can look at it or prepare things first. queue
        // stays as a plain pointer for calls the executor does not offer, and the fixture never
        // deletes it.
        executor.reset(new SysExecutor(queue = new JournalQueue(journal)));
    }
    void TearDown() override
    {
        // Must come before the count below, so that requests still held by the queue are gone by
        // then. The log source is global and is switched off for the next test.
        executor.reset();
        consoleLogSysEvents.SetEnabled(false);
        EXPECT_EQ(0, liveEvents.load()) << "every request is deleted";
    }

    // Starts the executor and waits until it is idle, with an empty journal.
    void StartIdle()
    {
        executor->Start();
        // Waits for the first idle pass and then forgets it, so that a test does not mistake the
        // pass at the start for the one after its own requests.
        journal.WaitUntilContains("OnIdle");
        journal.Clear();
    }
    // Posts a request that keeps the executor busy until ReleaseGate, and waits until it runs.
    void HoldInGate()
    {
        // Once Gate is in the journal it has left the pending list and occupies the only executor
        // thread. Requests posted after that pile up untouched, which makes their order
        // independent of timing.
        executor->PostEvent(new JournalEvent("Gate", journal, [this] { gate.WaitWithoutYield(); }));
        journal.WaitUntilContains("Gate");
    }
    // One post lets one waiter go on, and a post made before the wait begins is not lost.
    void ReleaseGate() { gate.Post(); }

    // Declared before the executor and so destroyed after it, since the queue and the requests
    // refer to it.
    Journal journal;
    JournalQueue* queue = nullptr;
    std::unique_ptr<SysExecutor> executor;
    Threading::Semaphore gate;
    TestWatchdog watchdog{60, "executor queue test"};
};

TEST_F(ExecutorQueue, PendingAndIdleListsRunInTheirOrder)
{
    struct Script {
        const char* why;
        std::function<void(ExecutorQueue&)> post;
        std::vector<std::string> expected;
    };
    const Script scripts[] = {
        {"first in, first out",
         [](ExecutorQueue& t) {
             t.HoldInGate();
             for (const char* name : {"A", "B", "C"})
                 t.executor->PostEvent(new JournalEvent(name, t.journal));
             t.ReleaseGate();
         },
         {"Gate", "A", "B", "C", "OnIdle"}},
        {"a request posted from inside Run runs in the same drain, after those already queued",
         [](ExecutorQueue& t) {
             t.HoldInGate();
             // The body runs later on the executor, possibly after this script has returned, so it
             // captures copies of these two pointers.
             Journal* journal = &t.journal;
             koEvtQueue* queue = t.queue;
             t.executor->PostEvent(new JournalEvent(
                 "A", t.journal, [=] { queue->Enqueue(new JournalEvent("Inner", *journal)); }));
             t.executor->PostEvent(new JournalEvent("B", t.journal));
             t.ReleaseGate();
         },
         {"Gate", "A", "B", "Inner", "OnIdle"}},
        {"an idle request with nothing pending runs at once",
         [](ExecutorQueue& t) { t.executor->PostIdleEvent(new JournalEvent("Idle", t.journal)); },
         {"Idle", "OnIdle"}},
        {"an idle request waits for the three pending ones and runs before the next OnIdle",
         [](ExecutorQueue& t) {
             t.HoldInGate();
             for (const char* name : {"A", "B", "C"})
                 t.executor->PostEvent(new JournalEvent(name, t.journal));
             // Passed as a temporary object, not a pointer. It dies at the end of this statement,
             // so the queue has to keep a copy of its own.
             t.executor->PostIdleEvent(JournalEvent("Idle", t.journal));
             t.ReleaseGate();
         },
         {"Gate", "A", "B", "C", "Idle", "OnIdle"}},
        {"an idle request posted while an earlier idle one runs waits for the pending one posted before it",
         [](ExecutorQueue& t) {
             t.HoldInGate();
             t.executor->PostEvent(new JournalEvent("A", t.journal));
             // Waits on the same semaphore as Gate, so this script needs two releases: the first
             // lets Gate end, the second I1.
             t.executor->PostIdleEvent(
                 new JournalEvent("I1", t.journal, [&t] { t.gate.WaitWithoutYield(); }));
             t.ReleaseGate();
             // P and I2 must be posted while I1 is running, not before; otherwise P would simply
             // run ahead of I1 with the other pending requests.
             t.journal.WaitUntilContains("I1");
             t.executor->PostEvent(new JournalEvent("P", t.journal));
             t.executor->PostIdleEvent(new JournalEvent("I2", t.journal));
             t.ReleaseGate();
         },
         {"Gate", "A", "I1", "P", "I2", "OnIdle"}},
    };
    StartIdle();
    for (const Script& s : scripts) {
        SCOPED_TRACE(s.why);
        s.post(*this);
        // The expected list ends with OnIdle, so this also waits until the queue has been drained.
        EXPECT_EQ(s.expected, journal.WaitFor(s.expected.size()));
        journal.Clear();
    }
}

TEST_F(ExecutorQueue, AfterShutdownRequestsAreRefusedAndQueuedOnesSkippedUnlessCritical)
{
    consoleLogSysEvents.SetEnabled(true);
    StartIdle();
    HoldInGate();
    BlockingActionState skipped, critical;
    // Both requests are queued behind Gate and differ only in the flag for running during
    // shutdown: false here, true for Critical.
    executor->PostEvent(new JournalEvent("Skipped", journal, {}, false, true, &skipped));
    executor->PostEvent(new JournalEvent("Critical", journal, {}, true, true, &critical));
    queue->BeginShutdown();
    // Refused: released at once, deleted, never run.
    BlockingActionState refused;
    // Taken before the refused request is created. Creating it adds one and its deletion takes one
    // away, so the count must come out the same.
    const int liveBefore = liveEvents.load();
    // Marked to run during shutdown and refused all the same: the flag helps only requests that
    // were queued before shutdown began.
    executor->PostEvent(new JournalEvent("Refused", journal, {}, true, true, &refused));
    EXPECT_TRUE(refused.IsPosted());
    EXPECT_TRUE(refused.WasRefused());
    EXPECT_EQ(0, refused.WaitForResult());
    EXPECT_EQ(liveBefore, liveEvents.load()) << "the refused request was deleted";
    // Already false although the thread is still inside Gate. The thread's own state is the one
    // asked for through koThread at the end.
    EXPECT_FALSE(executor->IsRunning());
    // Drops the lines of the posts, leaving those of the drain after shutdown.
    ConsoleRecorder::Get().Clear();
    // Has to come before StopQueue, which waits for the thread; with Gate still held that wait
    // would not end.
    ReleaseGate();
    executor->StopQueue();

    // There is no OnIdle after Critical: a queue that is shutting down makes no idle pass.
    EXPECT_EQ((std::vector<std::string>{"Gate", "Critical"}), journal.Entries());
    EXPECT_TRUE(skipped.IsPosted());
    EXPECT_TRUE(skipped.WasRefused());
    EXPECT_TRUE(critical.IsPosted());
    EXPECT_FALSE(critical.WasRefused());
    int skipLines = 0;
    for (const std::wstring& line : ConsoleRecorder::Get().Lines())
        skipLines += line == L"(koEvtQueue:Skipped) Skipping Event: Skipped";
    EXPECT_EQ(1, skipLines);

    // The second stop finds the queue quitting and only waits for the ended thread.
    executor->StopQueue();
    EXPECT_FALSE(executor->koThread::IsRunning());
}

TEST_F(ExecutorQueue, ANoncancelableRequestSurvivesTheCancelOfTheExecutor)
{
    StartIdle();
    Threading::Semaphore running, proceed;
    std::atomic<bool> finished{false};
    executor->PostEvent(new JournalEvent(
        "Critical", journal,
        [&] {
            running.Post();
            // A cancellation point: with cancellation disabled the cancel waits for the request.
            proceed.WaitWithoutYield();
            finished = true;
        },
        true, false));
    // Makes sure the cancel below arrives in the middle of the request and not before it has
    // started.
    running.WaitWithoutYield();
    // Returns without waiting for the thread to end. It must, because the thread cannot go on
    // until the post on the next line.
    executor->Cancel(false);
    proceed.Post();
    // Waits for the thread to end, so the semaphores and the flag on this stack outlive the
    // request that uses them.
    executor->Block();
    EXPECT_TRUE(finished.load());
    EXPECT_FALSE(executor->koThread::IsRunning());
}

TEST_F(ExecutorQueue, TheThreadIsNamedAtItsStartAndLogsPostsRunsAndIdleRuns)
{
    // The name before the start is the general one; the thread takes its own when it begins to
    // run.
    EXPECT_EQ(L"koThread", executor->GetNameLocked());
    StartIdle();
    EXPECT_EQ(L"SysExecutor", executor->GetNameLocked());

    consoleLogSysEvents.SetEnabled(true);
    ConsoleRecorder::Get().Clear();
    // Static because RunMethodAndWait takes a plain function pointer. A lambda converts to one
    // only without captures, and a static can be used without capturing it.
    static std::atomic<int> calls{0};
    calls = 0;
    EXPECT_TRUE(queue->RunMethodAndWait([] { ++calls; }));
    EXPECT_EQ(1, calls.load());
    // The waiter is released before the completion line: the executor's next idle pass comes
    // after it.
    journal.WaitUntilContains("OnIdle");
    HoldInGate();
    // Gate has already left the pending list, so this post logs pending=0. The idle request after
    // it finds A still waiting and logs pending=1, idle=0.
    executor->PostEvent(new JournalEvent("A", journal));
    executor->PostIdleEvent(new JournalEvent("I", journal));
    ReleaseGate();
    journal.WaitUntilContains("I");
    executor->StopQueue();

    const std::vector<std::wstring> lines = ConsoleRecorder::Get().Lines();
    const std::wstring done = L"Event completed in [0-9]+ms";
    const std::vector<std::wstring> expected = {
        L"(koEvtQueue:VoidMethod) Posting event! (pending=0, idle=0)",
        L"(koEvtQueue:VoidMethod) Executing... [Noncancelable]",
        L"(koEvtQueue:VoidMethod) " + done,
        L"(koEvtQueue:Gate) Posting event! (pending=0, idle=0)",
        L"(koEvtQueue:Gate) Executing... [Cancelable]",
        L"(koEvtQueue:A) Posting event! (pending=0, idle=0)",
        L"(koEvtQueue:I) Posting event! (pending=1, idle=0) [idle]",
        L"(koEvtQueue:Gate) " + done,
        L"(koEvtQueue:A) Executing... [Cancelable]",
        L"(koEvtQueue:A) " + done,
        L"(koEvtQueue:I) Executing... [Cancelable](Idle)",
        L"(koEvtQueue:I) " + done,
    };
    ASSERT_EQ(expected.size(), lines.size()) << ::testing::PrintToString(lines);
    for (size_t i = 0; i < expected.size(); ++i) {
        if (expected[i].find(done) == std::wstring::npos) {
            EXPECT_EQ(expected[i], lines[i]);
            continue;
        }
        // The time by pattern only.
        const std::wstring prefix = expected[i].substr(0, expected[i].find(done));
        EXPECT_EQ(prefix, lines[i].substr(0, prefix.size()));
        EXPECT_TRUE(std::regex_match(lines[i].substr(prefix.size()), std::wregex(done))) << lines[i];
    }
}

std::atomic<int> methodCalls{0};
void countCall()
{
    ++methodCalls;
}

TEST_F(ExecutorQueue, RunMethodAndWaitRunsOnTheExecutorAndRethrowsInTheCaller)
{
    StartIdle();
    // On the executor itself: false, nothing posted.
    methodCalls = 0;
    // Starts with the opposite of the expected result, so that a call that never happened would be
    // noticed.
    bool onExecutor = true;
    consoleLogSysEvents.SetEnabled(true);
    ConsoleRecorder::Get().Clear();
    // Waiting here would block the only thread that could run the function, so the call has to
    // report false and leave it to the caller to act.
    executor->PostEvent(
        new JournalEvent("Caller", journal, [&] { onExecutor = queue->RunMethodAndWait(countCall); }));
    journal.WaitUntilContains("OnIdle");
    EXPECT_FALSE(onExecutor);
    EXPECT_EQ(0, methodCalls.load());
    for (const std::wstring& line : ConsoleRecorder::Get().Lines())
        EXPECT_EQ(std::wstring::npos, line.find(L"VoidMethod")) << line;
    consoleLogSysEvents.SetEnabled(false);

    // From another thread: returns after the function ran.
    EXPECT_TRUE(queue->RunMethodAndWait(countCall));
    EXPECT_EQ(1, methodCalls.load());

    // Errors come back as their own type with the request's name before the text.
    struct Thrower {
        const char* why;
        // A plain function pointer, so the lambdas below may not capture anything.
        void (*method)();
        const char* type;
        std::wstring text;
    };
    const Thrower throwers[] = {
        {"a BaseException keeps its class",
         [] { throw Exception::ParseError().SetDiagnosticText(L"bad line"); },
         typeid(Exception::ParseError).name(), L"(VoidMethod) bad line"},
        {"a std::runtime_error becomes a RuntimeError", [] { throw std::runtime_error("text"); },
         typeid(Exception::RuntimeError).name(), L"(VoidMethod) STL Runtime Error: text"},
    };
    for (const Thrower& t : throwers) {
        SCOPED_TRACE(t.why);
        try {
            queue->RunMethodAndWait(t.method);
            ADD_FAILURE() << "nothing was rethrown";
        } catch (const Exception::BaseException& ex) {
            // typeid on a reference gives the class of the object actually thrown. The handler
            // accepts any BaseException, so without this check an error that came back as its base
            // class would pass.
            EXPECT_STREQ(t.type, typeid(ex).name());
            EXPECT_EQ(t.text, ex.DiagMsg());
        }
    }

    // After shutdown: true at once, the function never runs.
    executor->StopQueue();
    methodCalls = 0;
    // True only says that the caller was not on the executor, not that the function ran: the count
    // stays at zero.
    EXPECT_TRUE(queue->RunMethodAndWait(countCall));
    EXPECT_EQ(0, methodCalls.load());
}

// Overrides Suspend to record the call alone, so the test needs no running core.
class SuspendRecordingCore : public SysCoreThread
{
public:
    void Suspend(bool blocking) override
    {
        ++suspends;
        lastBlocking = blocking;
    }
    // Written on the executor's thread and read on the test's, hence atomic.
    std::atomic<int> suspends{0};
    std::atomic<bool> lastBlocking{false};
};

TEST_F(ExecutorQueue, ACoreSuspendRequestIsPostedFromEveryThreadButTheExecutor)
{
    // The request takes no core as an argument; that this object exists is enough for it to be
    // reached. StopQueue ends the executor's thread before the object goes out of scope.
    SuspendRecordingCore core;
    StartIdle();
    bool fromExecutor = true;
    executor->PostEvent(
        new JournalEvent("Caller", journal, [&] { fromExecutor = queue->PostCoreSuspendRequest(); }));
    journal.WaitUntilContains("OnIdle");
    // Without this, the wait for OnIdle after the next request would be met by the pass that is
    // already recorded.
    journal.Clear();
    EXPECT_FALSE(fromExecutor);
    EXPECT_EQ(0, core.suspends.load());

    consoleLogSysEvents.SetEnabled(true);
    ConsoleRecorder::Get().Clear();
    // True means that the request was posted, not that the core is suspended. The test therefore
    // waits and stops the queue before it looks at the count.
    EXPECT_TRUE(queue->PostCoreSuspendRequest());
    journal.WaitUntilContains("OnIdle");
    executor->StopQueue();
    EXPECT_EQ(1, core.suspends.load());
    EXPECT_TRUE(core.lastBlocking.load());
    const std::vector<std::wstring> lines = ConsoleRecorder::Get().Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(L"(koEvtQueue:AppCoreThread::Suspend) Posting event! (pending=0, idle=0)", lines[0]);
    EXPECT_EQ(L"(koEvtQueue:AppCoreThread::Suspend) Executing... [Cancelable]", lines[1]);
}

} // namespace
