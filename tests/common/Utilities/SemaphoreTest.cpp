#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>

#include "ThreadTestSupport.h"

using namespace Threading;

namespace
{

TEST(SemaphoreCounting, PostsAreCountedAndResetClearsThem)
{
    Semaphore sem;
    EXPECT_EQ(sem.Count(), 0);
    EXPECT_FALSE(sem.TryWait());
    sem.Post();
    sem.Post();
    sem.Post();
    EXPECT_EQ(sem.Count(), 3);
    sem.Wait();
    EXPECT_TRUE(sem.TimedWait(wxTimeSpan::Milliseconds(1)));
    EXPECT_EQ(sem.Count(), 1);
    sem.Reset();
    EXPECT_EQ(sem.Count(), 0);
    EXPECT_FALSE(sem.WaitWithoutYield(wxTimeSpan::Milliseconds(20)));
}

TEST(SemaphoreWaits, ATimedWaitWithoutAPostTimesOut)
{
    Semaphore sem;
    EXPECT_FALSE(sem.TimedWait(wxTimeSpan::Milliseconds(50)));
    EXPECT_FALSE(sem.WaitWithoutYield(wxTimeSpan::Milliseconds(50)));
    EXPECT_EQ(sem.Count(), 0);
}

TEST(SemaphoreWaits, ATimedWaitOffTheGuiThreadEndsWithAPostFromAnotherThread)
{
    Semaphore sem;
    TestFlag waiting;
    std::atomic<bool> result{false};
    std::thread waiter([&] {
        waiting.Set();
        result = sem.TimedWait(wxTimeSpan::Seconds(30));
    });
    ASSERT_TRUE(waiting.WaitFor());
    sem.Post();
    waiter.join();
    EXPECT_TRUE(result);
    EXPECT_EQ(sem.Count(), 0);
}

std::atomic<int> signalsHandled{0};
void countSignal(int)
{
    ++signalsHandled;
}

// A signal handler that runs on a waiting thread (the page-fault dispatcher's does) must neither
// end the wait early nor make it report a post that never came.
TEST(SemaphoreWaits, SignalHandlersRunningOnTheWaiterDoNotEndItsWait)
{
    struct sigaction action = {};
    action.sa_handler = countSignal;
    sigemptyset(&action.sa_mask);
    struct sigaction previous;
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    signalsHandled = 0;

    Semaphore sem;
    TestFlag waiting;
    std::atomic<bool> plainReturned{false};
    std::atomic<bool> timedResult{true};
    std::thread waiter([&] {
        waiting.Set();
        timedResult = sem.WaitWithoutYield(wxTimeSpan::Milliseconds(400));
        sem.Wait();
        plainReturned = true;
    });
    ASSERT_TRUE(waiting.WaitFor());
    // One at a time: signals of one kind that are pending together are handled once.
    auto interrupt = [&](int count) {
        for (int i = 0; i < count; ++i) {
            const int before = signalsHandled;
            pthread_kill(waiter.native_handle(), SIGUSR1);
            for (int spins = 0; signalsHandled == before && spins < 10000; ++spins)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            ASSERT_NE(signalsHandled, before) << "signal " << i << " was not handled";
        }
    };
    interrupt(20);
    // Past the timed wait's deadline, into the plain wait, and interrupted there as well.
    std::this_thread::sleep_for(std::chrono::milliseconds(450));
    interrupt(5);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(plainReturned);
    sem.Post();
    waiter.join();
    EXPECT_FALSE(timedResult);
    EXPECT_TRUE(plainReturned);
    EXPECT_EQ(sem.Count(), 0);
    sigaction(SIGUSR1, &previous, nullptr);
}

TEST(SemaphoreWaits, WaitNoCancelCannotBeCancelledHalfWay)
{
    TestFlag waiting;
    std::atomic<bool> passedTheWait{false};
    ScriptedThread thread(L"Waiter", [&](ScriptedThread& self) {
        waiting.Set();
        self.EventSemaphore().WaitNoCancel();
        passedTheWait = true;
        // Cancellation is enabled again after the wait: the pending request is taken here.
        koThread::TestCancel();
        ADD_FAILURE() << "the pending cancellation was not taken";
    });
    thread.Start();
    ASSERT_TRUE(waiting.WaitFor());
    EXPECT_FALSE(thread.Cancel(wxTimeSpan::Milliseconds(150)));
    EXPECT_FALSE(passedTheWait);
    thread.EventSemaphore().Post();
    thread.Block();
    EXPECT_TRUE(passedTheWait);
    EXPECT_FALSE(thread.IsRunning());
}

} // namespace
