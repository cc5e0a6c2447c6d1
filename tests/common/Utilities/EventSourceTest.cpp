/*
 * Pins down how an event broadcaster walks its listeners: newest first, over the list as it stood
 * when the dispatch began, logging some kinds of exception and ending early on others. Listeners
 * write their name and the event number to one shared trace, so the order of calls can be compared
 * as strings such as B1, A1. Their actions let a test add, remove, throw or dispatch again in the
 * middle of a walk. The last test runs dispatches and list changes on several threads and counts
 * calls instead of tracing them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ConsoleTestWriter.h"
#include "Utilities/EventSource.h"

namespace
{

typedef EventListenerBase<int> IntListener;
typedef EventBroadcaster<IntListener> IntBroadcaster;

// Appends its name and the event to a shared trace, then runs what the test gives it.
class TraceListener : public IntListener
{
public:
    TraceListener(std::vector<std::string>& trace, std::string name,
                  std::function<void(int)> action = nullptr)
        : m_trace(trace), m_name(std::move(name)), m_action(std::move(action))
    {
    }
    void DispatchEvent(const int& evt) override
    {
        // Written before the action runs, so a listener that throws or dispatches again still
        // appears in calling order.
        m_trace.push_back(m_name + std::to_string(evt));
        if (m_action) m_action(evt);
    }
    // Hands out a reference, so that a test can set the action after construction, when the
    // listeners it refers to exist.
    std::function<void(int)>& Action() { return m_action; }

private:
    // Refers to the test's vector, which has to outlive the listener.
    std::vector<std::string>& m_trace;
    std::string m_name;
    std::function<void(int)> m_action;
};

class EventBroadcasterTest : public ::testing::Test
{
protected:
    // Exceptions swallowed by a dispatch are logged to the console, so the recording table must be
    // in place before a test dispatches.
    void SetUp() override { recorder.Install(); }

    ConsoleRecorder& recorder = ConsoleRecorder::Get();
    std::vector<std::string> trace;
    IntBroadcaster source;
};

TEST_F(EventBroadcasterTest, TheNewestListenerIsCalledFirst)
{
    TraceListener a(trace, "A"), b(trace, "B"), c(trace, "C");
    source.Add(a);
    source.Add(b);
    source.Dispatch(1);
    // C joins between the two dispatches, so event 1 goes to B and A, and event 2 to C, B and A.
    source.Add(c);
    source.Dispatch(2);
    const std::vector<std::string> expected = {"B1", "A1", "C2", "B2", "A2"};
    EXPECT_EQ(trace, expected);
}

TEST_F(EventBroadcasterTest, ADispatchWithoutListenersCallsAndWritesNothing)
{
    source.Dispatch(1);
    EXPECT_TRUE(recorder.Take().empty());
    // The second half covers a broadcaster that had a listener and lost it, besides the one above
    // that was new.
    TraceListener a(trace, "A");
    source.Add(a);
    source.Remove(a);
    source.Dispatch(2);
    EXPECT_TRUE(trace.empty());
    EXPECT_TRUE(source.IsEmpty());
}

TEST_F(EventBroadcasterTest, ThrowingListenersAreLoggedAndTheOthersStillRun)
{
    struct ThrowCase {
        const char* what;
        std::function<void(int)> thrower;
        std::wstring line;
    };
    // Each row gives the complete log line. The percent signs in the first text must come through
    // unchanged, which they would not if the text were used as a format string.
    const ThrowCase cases[] = {
        {"runtime error family",
         [](int) { throw Exception::FileNotFound(L"memcard.ps2").SetDiagnosticText(L"100% gone %s"); },
         L"Ignoring runtime error thrown from event listener: File not found.\nPath: memcard.ps2\n100% gone "
         L"%s"},
        {"other BaseException",
         [](int) { throw Exception::CannotApplySettings(nullptr).SetDiagnosticText(L"bad value"); },
         L"Ignoring non-runtime BaseException thrown from event listener: bad value"},
    };
    for (const ThrowCase& c : cases) {
        SCOPED_TRACE(c.what);
        trace.clear();
        // Made anew for each row together with its listeners, so that no row leaves one behind for
        // the next.
        IntBroadcaster broadcaster;
        TraceListener older(trace, "older"), thrower(trace, "thrower", c.thrower), newer(trace, "newer");
        broadcaster.Add(older);
        broadcaster.Add(thrower);
        broadcaster.Add(newer);
        recorder.Clear();
        broadcaster.Dispatch(7);
        const std::vector<std::string> expected = {"newer7", "thrower7", "older7"};
        EXPECT_EQ(trace, expected);
        const std::vector<ConsoleRecord> records = recorder.Take();
        std::vector<std::wstring> lines;
        // color follows the latest colour record and lineColor keeps its value as of the line, so
        // the restore that comes after the line does not count. -1 means that no colour was seen.
        int lineColor = -1, color = -1;
        for (const ConsoleRecord& record : records) {
            if (record.kind == ConsoleRecord::Color) color = record.color;
            if (record.kind == ConsoleRecord::Line) {
                lines.push_back(record.text);
                lineColor = color;
            }
        }
        EXPECT_EQ(lines, std::vector<std::wstring>{c.line});
        EXPECT_EQ(lineColor, Color_StrongRed);
    }
}

TEST_F(EventBroadcasterTest, FailuresOfOtherKindsEndTheDispatch)
{
    TraceListener older(trace, "older"),
        thrower(trace, "thrower", [](int) { throw std::runtime_error("stl"); });
    source.Add(older);
    source.Add(thrower);
    // A std::runtime_error is no BaseException, so it leaves Dispatch and reaches the caller. The
    // older listener, next in the walk, is not called.
    EXPECT_THROW(source.Dispatch(1), std::runtime_error);
    EXPECT_EQ(trace, std::vector<std::string>{"thrower1"});
}

TEST_F(EventBroadcasterTest, AListenerThatRemovesItselfIsCalledByThatDispatchOnly)
{
    TraceListener a(trace, "A"), b(trace, "B");
    // The lambda may name leaver inside its own initialiser, since it captures by reference and
    // runs later, during a dispatch.
    TraceListener leaver(trace, "L", [&](int) { source.Remove(leaver); });
    source.Add(a);
    source.Add(leaver);
    source.Add(b);
    // Removing the entry being visited must not cut the walk short: A1 still follows L1.
    source.Dispatch(1);
    source.Dispatch(2);
    const std::vector<std::string> expected = {"B1", "L1", "A1", "B2", "A2"};
    EXPECT_EQ(trace, expected);
}

TEST_F(EventBroadcasterTest, AListenerAddedDuringADispatchIsCalledFromTheNextOne)
{
    // Added while event 1 is under way, it misses that event; for event 2 it is the newest and
    // comes before D.
    TraceListener late(trace, "N");
    TraceListener adder(trace, "D");
    adder.Action() = [&](int) {
        source.Add(late);
        adder.Action() = nullptr;
    };
    source.Add(adder);
    source.Dispatch(1);
    source.Dispatch(2);
    const std::vector<std::string> expected = {"D1", "N2", "D2"};
    EXPECT_EQ(trace, expected);
}

TEST_F(EventBroadcasterTest, ANestedDispatchLeavesTheOuterWalkAsItWas)
{
    TraceListener a(trace, "A"), late(trace, "N");
    TraceListener nester(trace, "B");
    nester.Action() = [&](int evt) {
        // The inner dispatch comes back through this listener with event 2; without this test it
        // would dispatch again without end.
        if (evt != 1) return;
        source.Add(late);
        source.Dispatch(2);
    };
    TraceListener c(trace, "C");
    source.Add(a);
    source.Add(nester);
    source.Add(c);
    // Event 2 is finished inside B's call for event 1, which is why A2 stands before A1 in the
    // trace.
    source.Dispatch(1);
    // The outer walk goes on over the list it began with, after the nested one has seen the new one.
    const std::vector<std::string> expected = {"C1", "B1", "N2", "C2", "B2", "A2", "A1"};
    EXPECT_EQ(trace, expected);
}

TEST_F(EventBroadcasterTest, RemovalByListenerTakesEveryEntryAndByPositionOnlyOne)
{
    TraceListener a(trace, "A"), b(trace, "B");
    source.Add(a);
    // Adding the same listener again makes a second entry with a position of its own, so A1 comes
    // twice.
    const IntBroadcaster::ListenerIterator secondA = source.Add(a);
    source.Add(b);
    source.Dispatch(1);
    source.RemoveAt(secondA);
    source.Dispatch(2);
    source.Add(a);
    // The listener has two entries again at this point; both go, and event 3 reaches B alone.
    source.Remove(a);
    source.Dispatch(3);
    const std::vector<std::string> expected = {"B1", "A1", "A1", "B2", "A2", "B3"};
    EXPECT_EQ(trace, expected);
}

// Listeners counted by atomic counters, for dispatches that run on several threads at once.
class CountingListener : public IntListener
{
public:
    void DispatchEvent(const int&) override { ++calls; }
    std::atomic<int> calls{0};
};

TEST(EventBroadcasterThreads, DispatchesAndListChangesOnSeveralThreadsAtOnce)
{
    EventBroadcaster<IntListener> source;
    CountingListener permanent;
    source.Add(permanent);
    std::atomic<bool> stop{false};
    const int dispatchers = 3, dispatchesEach = 2000;

    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&] {
            CountingListener passing;
            while (!stop) {
                const auto pos = source.Add(passing);
                source.RemoveAt(pos);
            }
        });
    }
    std::vector<std::thread> senders;
    for (int t = 0; t < dispatchers; ++t) {
        senders.emplace_back([&] {
            for (int i = 0; i < dispatchesEach; ++i)
                source.Dispatch(i);
        });
    }
    for (std::thread& sender : senders)
        sender.join();
    // Set after the senders have joined, because the passing listeners live on the stacks of these
    // threads: a dispatch still walking an older list could call one that is gone.
    stop = true;
    for (std::thread& thread : threads)
        thread.join();
    // Three senders with 2000 events each make 6000 calls. This listener is not removed while they
    // run, so no change to the list may make a dispatch miss it.
    EXPECT_EQ(permanent.calls, dispatchers * dispatchesEach);
}

} // namespace
