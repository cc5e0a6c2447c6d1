// A thread cancelled while a host routine of translated code waits (the frame limiter's sleep, a
// wait for the GS ring): the cancellation must not unwind into the routine's guard, which finishes
// every handler and so would end the process ("exception not rethrown"); it waits until the code
// has left, then ends the thread there.
#include <pthread.h>
#include <unistd.h>

#include <atomic>

#include <gtest/gtest.h>

#include "tests/core/TestWatchdog.h"
#include "x86/shared/RecGuard.h"

namespace
{
std::atomic<bool> waiting{false};
std::atomic<bool> leave{false};
std::atomic<bool> left{false};
std::atomic<bool> finished{false};

// Stands in for translated code: it calls a host routine through the guard, as generated code
// calls the event test.
void translatedCode()
{
    recGuarded([] {
        waiting = true;
        // usleep is a cancellation point.
        while (!leave.load())
            usleep(1000);
    });
}

void* coreThread(void*)
{
    recRunTranslated(translatedCode);
    left = true;
    for (int i = 0; i < 5000; ++i)
        usleep(1000); // the cancellation ends the thread in here
    finished = true;
    return nullptr;
}

TEST(RecGuard, ACancellationWaitsUntilTranslatedCodeHasLeftAndEndsTheThreadThere)
{
    TestWatchdog watchdog{30, "a thread cancelled in translated code"};
    pthread_t thread;
    ASSERT_EQ(0, pthread_create(&thread, nullptr, coreThread, nullptr));
    while (!waiting.load())
        usleep(1000);
    ASSERT_EQ(0, pthread_cancel(thread));
    usleep(50000);
    EXPECT_FALSE(left.load()) << "still in the routine: the cancellation waits";
    leave = true;
    void* result = nullptr;
    ASSERT_EQ(0, pthread_join(thread, &result));
    EXPECT_EQ(PTHREAD_CANCELED, result);
    EXPECT_TRUE(left.load());
    EXPECT_FALSE(finished.load()) << "ended at the first cancellation point after leaving";
}

} // namespace
