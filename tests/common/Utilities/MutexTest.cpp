/*
 * Checks how mutexes lock, time out, nest, are destroyed and are replaced when left held, and how
 * the scoped lock keeps track of its hold. Whether a mutex is free is often asked from a second
 * thread, since a recursive mutex lets its own holder in again. The destruction and recovery tests
 * also capture the log, which must stay empty unless a mutex really had to be replaced.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "ThreadTestSupport.h"

using namespace Threading;

namespace
{

TEST(MutexLocking, TryAcquireOnAMutexHeldElsewhereFailsWithoutBlocking)
{
    Mutex mutex;
    {
        Holder holder(mutex);
        EXPECT_FALSE(mutex.TryAcquire());
    }
    EXPECT_TRUE(mutex.TryAcquire());
    // A plain mutex held by this very thread is busy too.
    EXPECT_FALSE(mutex.TryAcquire());
    mutex.Release();
}

TEST(MutexLocking, TimedWaitsFailOnAHeldMutexAndSucceedOnceItIsFreed)
{
    Mutex mutex;
    Holder holder(mutex);
    EXPECT_FALSE(mutex.TimedAcquire(wxTimeSpan::Milliseconds(50)));
    EXPECT_FALSE(mutex.TimedLockNoYield(wxTimeSpan::Milliseconds(50)));
    EXPECT_FALSE(mutex.Wait(wxTimeSpan::Milliseconds(50)));

    // Frees the mutex from a second thread while this one waits. The 10 seconds are only an upper
    // bound that keeps a failure from hanging the test. TimedAcquire leaves this thread as the
    // owner, so it has to release before Wait can succeed.
    std::thread releaser([&] { holder.Release(); });
    EXPECT_TRUE(mutex.TimedAcquire(wxTimeSpan::Seconds(10)));
    releaser.join();
    mutex.Release();
    // Wait leaves the mutex free.
    EXPECT_TRUE(mutex.Wait(wxTimeSpan::Seconds(1)));
    EXPECT_TRUE(mutex.TryAcquire());
    mutex.Release();
}

TEST(MutexLocking, ARecursiveMutexNestsAndIsFreeOnlyAfterTheLastRelease)
{
    RecursiveMutex mutex;
    EXPECT_TRUE(mutex.IsRecursive());
    mutex.Acquire();
    EXPECT_TRUE(mutex.TryAcquire());
    EXPECT_TRUE(mutex.TimedAcquire(wxTimeSpan::Milliseconds(10)));

    // Asks from a new thread, because the holder itself would just gain another level. The probe
    // gives back what it took, so asking changes nothing.
    auto freeElsewhere = [&] {
        bool taken = false;
        std::thread other([&] {
            taken = mutex.TryAcquire();
            if (taken) mutex.Release();
        });
        other.join();
        return taken;
    };
    // Acquire, TryAcquire and TimedAcquire took three levels. After two releases one is left and
    // another thread must still be refused; the third release frees the mutex.
    mutex.Release();
    mutex.Release();
    EXPECT_FALSE(freeElsewhere());
    mutex.Release();
    EXPECT_TRUE(freeElsewhere());
}

TEST(MutexLocking, RecursiveMutexesBuiltOnManyThreadsAtOnceAreAllRecursive)
{
    // Atomic because all six builders may count at once. A mutex that refuses its own holder a
    // second time was not built recursive.
    std::atomic<int> notRecursive{0};
    std::vector<std::thread> builders;
    for (int t = 0; t < 6; ++t) {
        builders.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                RecursiveMutex mutex;
                mutex.Acquire();
                if (mutex.TryAcquire())
                    mutex.Release();
                else
                    ++notRecursive;
                mutex.Release();
            }
        });
    }
    for (std::thread& builder : builders)
        builder.join();
    EXPECT_EQ(notRecursive, 0);
}

TEST(MutexDestruction, ARecursiveMutexHeldTwiceByTheDestroyingThreadIsDestroyedAtOnce)
{
    ThreadLogCapture log(false);
    {
        RecursiveMutex mutex;
        mutex.Acquire();
        mutex.Acquire();
        // Both levels are still held here. Destroy must succeed all the same, and Recreate must
        // then give a mutex that can be taken.
        EXPECT_TRUE(mutex.Destroy());
        mutex.Recreate();
        EXPECT_TRUE(mutex.TryAcquire());
        mutex.Release();
    }
    // The same through the destructor: two levels are held when the object goes, and no line may
    // be logged.
    auto held = std::make_unique<RecursiveMutex>();
    held->Acquire();
    held->Acquire();
    held.reset();
    EXPECT_TRUE(log.recorder.Lines().empty());
}

TEST(MutexDestruction, DestroyWaitsForAHolderThatReleasesInTime)
{
    ThreadLogCapture log(false);
    Mutex mutex;
    Holder holder(mutex);
    std::thread releaser([&] {
        // Gives Destroy time to meet a held mutex before it is released.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        holder.Release();
    });
    EXPECT_TRUE(mutex.Destroy());
    // Joined before Recreate, so that the holder's Release is over before the mutex is built anew.
    releaser.join();
    mutex.Recreate();
    EXPECT_TRUE(mutex.TryAcquire());
    mutex.Release();
    EXPECT_TRUE(log.recorder.Lines().empty());
}

TEST(MutexRecovery, RecreateOnAFreeMutexChangesNothing)
{
    ThreadLogCapture log;
    Mutex mutex;
    EXPECT_FALSE(mutex.RecreateIfStuck());
    ScriptedThread owner(L"Owner");
    EXPECT_FALSE(mutex.RecreateForThread(&owner));
    EXPECT_TRUE(mutex.TryAcquire());
    mutex.Release();
    EXPECT_TRUE(log.recorder.Lines().empty());
}

// The one mutex test that waits out the six-second deadlock time-out.
TEST(MutexRecovery, AMutexLeftTakenByAnExitedThreadIsReplacedAfterTheDeadlockTimeOut)
{
    ThreadLogCapture log;
    Mutex mutex;
    // The thread ends without releasing. Joining it makes sure that the mutex is taken before the
    // next line tries it.
    std::thread([&] { mutex.Acquire(); }).join();
    EXPECT_FALSE(mutex.TryAcquire());

    ScriptedThread owner(L"EE Core");
    EXPECT_TRUE(mutex.RecreateForThread(&owner));
    EXPECT_TRUE(mutex.TryAcquire());
    mutex.Release();
    const std::vector<ConsoleRecord> records = log.recorder.Take();
    EXPECT_EQ(colorOfLine(records, L"(thread:EE Core) Possible deadlock detected on restarted mutex!"),
              Color_StrongRed);
    EXPECT_EQ(linesOf(records).size(), 1u);
}

TEST(ScopedLocks, TheHolderTracksWhatItHolds)
{
    Mutex first, second;
    auto freeElsewhere = [](Mutex& mutex) {
        bool taken = false;
        std::thread other([&] {
            taken = mutex.TryAcquire();
            if (taken) mutex.Release();
        });
        other.join();
        return taken;
    };
    {
        ScopedMutexLock none(nullptr);
        // Built on null, the lock holds nothing: Acquire and Release have no effect and TryAcquire
        // returns false.
        EXPECT_FALSE(none.IsLocked());
        none.Acquire();
        none.Release();
        EXPECT_FALSE(none.TryAcquire());
    }
    {
        ScopedMutexLock lock(first);
        EXPECT_TRUE(lock.IsLocked());
        // Trying again while held keeps the hold instead of losing track of it.
        EXPECT_TRUE(lock.TryAcquire());
        EXPECT_FALSE(freeElsewhere(first));
        // Moving to another mutex lets go of the first.
        lock.AssignAndLock(second);
        EXPECT_TRUE(freeElsewhere(first));
        EXPECT_FALSE(freeElsewhere(second));
        lock.Release();
        EXPECT_FALSE(lock.IsLocked());
        EXPECT_TRUE(freeElsewhere(second));
        // Release kept the assignment, so this locks the second mutex again, and the end of the
        // scope frees it.
        lock.Acquire();
        EXPECT_FALSE(freeElsewhere(second));
    }
    EXPECT_TRUE(freeElsewhere(second));
    {
        ScopedMutexLock lock(first);
        lock.Release();
        // The second Release and the destructor find nothing held and must leave the mutex free.
        lock.Release();
    }
    EXPECT_TRUE(freeElsewhere(first));
}

} // namespace
