/*
 * Checks that a thread-local holder builds one object per thread on first use and destroys it when
 * the thread ends or the key is disposed. Counted reports to shared counters, which are atomic
 * because threads other than the test's also build and destroy objects. Each test joins its second
 * thread before it reads results.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "Utilities/ThreadLocal.h"

namespace
{
std::atomic<int> liveInstances{0};
std::atomic<int> constructions{0};
// Makes one construction throw. The constructor clears it first, so the next attempt succeeds.
bool failNextConstruction = false;

struct Counted {
    Counted()
    {
        ++constructions;
        if (failNextConstruction) {
            failNextConstruction = false;
            throw std::runtime_error("constructor failed");
        }
        // Counted after the possible throw, because the destructor does not run for an object
        // whose constructor failed.
        ++liveInstances;
    }
    virtual ~Counted() { --liveInstances; }
    int value = 0;
};

class ThreadLocalTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        liveInstances = 0;
        constructions = 0;
    }
};

TEST_F(ThreadLocalTest, OneInstancePerThreadDestroyedWithTheThread)
{
    Threading::BaseTlsVariable<Counted> var;
    Counted* mine = &var.GetInstance();
    EXPECT_EQ(mine, &var.GetInstance());
    EXPECT_EQ(reinterpret_cast<uptr>(mine) % 16, 0u);

    Counted* theirs = nullptr;
    std::thread other([&] {
        theirs = &var.GetInstance();
        theirs->value = 5;
    });
    other.join();
    // The other object is already destroyed, so its address is compared and not its content.
    EXPECT_NE(mine, theirs);
    EXPECT_EQ(mine->value, 0);
    EXPECT_EQ(liveInstances, 1); // the other thread's instance ended with it
}

TEST_F(ThreadLocalTest, ThreadThatNeverAsksAllocatesNothing)
{
    Threading::BaseTlsVariable<Counted> var;
    std::thread other([] {});
    other.join();
    EXPECT_EQ(constructions, 0);
}

TEST_F(ThreadLocalTest, DisposeKeyDestroysOwnInstanceOnce)
{
    {
        Threading::BaseTlsVariable<Counted> var;
        var.GetInstance();
        EXPECT_EQ(liveInstances, 1);
        var.DisposeKey();
        EXPECT_EQ(liveInstances, 0);
        EXPECT_FALSE(var.IsKeyValid());
    }
    // The holder's destructor has now run too; a second destruction of the object would show here
    // as -1.
    EXPECT_EQ(liveInstances, 0);
}

TEST_F(ThreadLocalTest, ThrowingConstructorLeavesTheSlotEmpty)
{
    Threading::BaseTlsVariable<Counted> var;
    failNextConstruction = true;
    EXPECT_THROW(var.GetInstance(), std::runtime_error);
    // The next use builds a fresh instance instead of returning the half-built one.
    Counted& instance = var.GetInstance();
    // The failed attempt counts as a construction but not as a live instance, hence 2 and 1.
    EXPECT_EQ(constructions, 2);
    EXPECT_EQ(liveInstances, 1);
    EXPECT_EQ(instance.value, 0);
}

TEST_F(ThreadLocalTest, PerThreadIntegersStartAtZero)
{
    // If the threads shared the variable, the other one would see this 3 in its sum.
    tls_ConsoleIndent = 3;
    int seen = -1;
    std::thread other([&] { seen = tls_ConsoleIndent + tls_ConsoleColor + tls_AssertDepth; });
    other.join();
    EXPECT_EQ(seen, 0);
    // Later tests on this thread would otherwise inherit the indent.
    tls_ConsoleIndent = 0;
}
} // namespace
