// The memory-pressure shrink: each engine's cache to two thirds of its size, rounded down, in the
// order EE, VU0, VU1, IOP, each engine reset; off the core thread's held points only the sizes change.
#include <cerrno>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "FaultTestSupport.h"
#include "System/CpuProviders.h"
#include "SystemBase/CodeCacheReserve.h"
#include "core/ee/EeCpuProvider.h"
#include "core/iop/IopCore.h"
#include "core/vu/VuProvider.h"

namespace
{

// One log serves the four engines, so that a single vector comparison checks the order across
// them. It has no lock: where another thread fills it, the test joins that thread before reading.
std::vector<std::string> calls;
u32 eeSize, iopSize;

u32 eeGet()
{
    calls.push_back("ee get");
    return eeSize;
}
void eeSet(u32 size)
{
    calls.push_back("ee set " + std::to_string(size));
    eeSize = size;
}
void eeReset()
{
    calls.push_back("ee reset");
}
u32 iopGet()
{
    calls.push_back("iop get");
    return iopSize;
}
void iopSet(u32 size)
{
    calls.push_back("iop set " + std::to_string(size));
    iopSize = size;
}
void iopReset()
{
    calls.push_back("iop reset");
}

// CacheReserveMb is const but has to log, which works because the log is a global and not a
// member. A set stores the new size in the public field, where the tests also put the starting
// size.
class RecordedVu final : public VuCpuProvider
{
public:
    explicit RecordedVu(const char* name) : m_name(name) {}
    const char* ShortName() const override { return m_name; }
    wxString DisplayName() const override { return L"recorded VU"; }
    void Reserve() override {}
    void Shutdown() override {}
    void Reset() override { calls.push_back(std::string(m_name) + " reset"); }
    void Execute(s32) override {}
    void Clear(u32, u32) override {}
    u32 CacheReserveMb() const override
    {
        calls.push_back(std::string(m_name) + " get");
        return size;
    }
    void SetCacheReserveMb(u32 mb) override
    {
        calls.push_back(std::string(m_name) + " set " + std::to_string(mb));
        size = mb;
    }
    u32 size = 0;

private:
    const char* m_name;
};

// Engines whose cache sizes and resets are recorded, installed as the active ones.
class RecordedEngines
{
protected:
    // Works on copies of the interpreter providers and swaps three entries in each, so the other
    // entries stay the interpreter's. The log and the pending flag are globals that an earlier
    // test may have changed, so they start afresh here.
    void Install()
    {
        ee = eeInterpreterCpu;
        ee.GetCacheSize = eeGet;
        ee.SetCacheSize = eeSet;
        ee.ResetState = eeReset;
        iop = iopInterpreterCpu;
        iop.GetCacheSize = iopGet;
        iop.SetCacheSize = iopSet;
        iop.ResetState = iopReset;
        eeCpu = &ee;
        iopCpu = &iop;
        savedVu0 = vu0Provider;
        savedVu1 = vu1Provider;
        vu0Provider = &vu0;
        vu1Provider = &vu1;
        calls.clear();
        sysCodeCacheFlushPending = false;
    }
    // Must run before the fixture goes away, since the four active pointers lead into its members.
    // The EE and IOP go back to the interpreters, whatever was active before Install; the VU
    // providers go back to the saved ones.
    void Uninstall()
    {
        eeCpu = &eeInterpreterCpu;
        iopCpu = &iopInterpreterCpu;
        vu0Provider = savedVu0;
        vu1Provider = savedVu1;
    }
    EeCpuProvider ee;
    IopCpuProvider iop;
    RecordedVu vu0{"vu0"};
    RecordedVu vu1{"vu1"};
    VuCpuProvider* savedVu0;
    VuCpuProvider* savedVu1;
};

class CodeCacheShrinkTest : public ::testing::Test, protected RecordedEngines
{
protected:
    void SetUp() override { Install(); }
    void TearDown() override { Uninstall(); }
};

TEST_F(CodeCacheShrinkTest, EachEngineGetsTwoThirdsRoundedDownAndIsResetInOrder)
{
    struct Case {
        u32 ee, vu0, vu1, iop, eeAfter, vu0After, vu1After, iopAfter;
    };
    // 64 * 2 / 3 gives 42, 5 * 2 / 3 gives 3 and 1 * 2 / 3 gives 0, so a cache of size 1 ends at
    // 0. For 0x80000000 the expected result is 0, which is what doubling first in 32 bits gives,
    // as the product wraps.
    const Case cases[] = {{64, 64, 64, 64, 42, 42, 42, 42},
                          {1, 1, 1, 1, 0, 0, 0, 0},
                          {3, 4, 5, 2, 2, 2, 3, 1},
                          {0, 0x80000000, 96, 96, 0, 0, 64, 64}};
    for (const Case& c : cases) {
        eeSize = c.ee;
        vu0.size = c.vu0;
        vu1.size = c.vu1;
        iopSize = c.iop;
        // The expected list holds the twelve calls of one shrink, so the previous row's calls must
        // go first.
        calls.clear();
        sysShrinkCodeCaches();
        const std::vector<std::string> expected = {
            "ee get",  "ee set " + std::to_string(c.eeAfter),   "ee reset",
            "vu0 get", "vu0 set " + std::to_string(c.vu0After), "vu0 reset",
            "vu1 get", "vu1 set " + std::to_string(c.vu1After), "vu1 reset",
            "iop get", "iop set " + std::to_string(c.iopAfter), "iop reset"};
        EXPECT_EQ(expected, calls);
        EXPECT_FALSE(sysCodeCacheFlushPending) << "off the fault path the engines are reset at once";
    }
}

TEST_F(CodeCacheShrinkTest, ThePressureCallbackShrinks)
{
    // 30, 12 and 9 give exactly 20, 8 and 6; 10 gives 20 / 3, rounded down to 6. The 4096 passed
    // to the callback does not show in the results.
    eeSize = 30;
    vu0.size = 12;
    vu1.size = 10;
    iopSize = 9;
    sysShrinkCodeCachesOnPressure(4096);
    EXPECT_EQ(20u, eeSize);
    EXPECT_EQ(8u, vu0.size);
    EXPECT_EQ(6u, vu1.size);
    EXPECT_EQ(6u, iopSize);
}

// The memory layer's own commit, refused with ENOMEM inside one range for a number of tries.
u8* refusedBase;
u8* refusedEnd;
// Counted down on the faulting thread and read on the test thread, hence atomic.
std::atomic<int> refusalsLeft;

// The address check, with an exclusive end, keeps commits elsewhere from being refused or from
// using up a refusal. With one refusal left the first commit fails and the retry reaches the
// host's commit; with two, both fail.
int refuseInRange(void* address, u32 bytes, const PageAccess& mode)
{
    u8* at = static_cast<u8*>(address);
    if (at >= refusedBase && at < refusedEnd && refusalsLeft > 0) {
        --refusalsLeft;
        return ENOMEM;
    }
    return hostCommitPagesPosix(address, bytes, mode);
}

// A code cache whose commit the host refuses for lack of memory, touched by a thread that is not
// the one the engines belong to: the pressure callback runs on the fault path of that thread.
class CodeCacheShrinkFromFaultTest : public FaultTest, protected RecordedEngines
{
protected:
    void SetUp() override
    {
        FaultTest::SetUp();
        Install();
        // After the page-fault source exists: a reserve joins it when it is made.
        cache = std::make_unique<CodeCacheReserve>(L"Pressed Code Cache");
        ASSERT_NE(nullptr, cache->Reserve(1u << 20));
        // The range is known only once Reserve has succeeded, so the refusing hook is installed
        // after it.
        refusedBase = cache->GetPtr();
        refusedEnd = cache->GetPtrEnd();
        hostCommitPages = refuseInRange;
        memoryPressureCallback = sysShrinkCodeCachesOnPressure;
        // 64, 48, 2 and 1 shrink to 42, 32, 1 and 0, the values written out in shrunkWithoutReset;
        // the two must change together.
        eeSize = 64;
        vu0.size = 48;
        vu1.size = 2;
        iopSize = 1;
    }
    void TearDown() override
    {
        Uninstall();
        FaultTest::TearDown();
        // The shrink leaves this global set, and a core thread resumed by a later test in the same
        // program would flush because of it.
        sysCodeCacheFlushPending = false;
    }
    const std::vector<std::string> shrunkWithoutReset = {"ee get",  "ee set 42", "vu0 get", "vu0 set 32",
                                                         "vu1 get", "vu1 set 1", "iop get", "iop set 0"};
    std::unique_ptr<CodeCacheReserve> cache;
};

TEST_F(CodeCacheShrinkFromFaultTest, ARefusedCommitOnAnotherThreadLowersTheSizesAndLeavesTheResetPending)
{
    refusalsLeft = 1;
    std::thread emitter([&] {
        PageFaultThreadScope scope;
        touchWrite(cache->GetPtr() + 5, 0xC3);
    });
    emitter.join();

    EXPECT_EQ(0, refusalsLeft.load()) << "the commit was refused";
    EXPECT_EQ(0xC3, cache->GetPtr()[5]) << "the retried commit went through and the write was made";
    EXPECT_EQ(shrunkWithoutReset, calls) << "no engine is reset under the faulting thread";
    EXPECT_TRUE(sysCodeCacheFlushPending);
    EXPECT_FALSE(cache->HasPendingCommitFailure());
}

TEST_F(CodeCacheShrinkFromFaultTest, ARetryRefusedAgainIsKeptAsTheCachesOutOfMemory)
{
    // One refusal is for the first commit and one for the retry after the shrink.
    refusalsLeft = 2;
    // Starts true so that the check below can pass only if the dispatch itself returned false.
    bool handled = true;
    // The handler's own dispatch, as a real fault reaches it; a real touch would end the process.
    std::thread emitter([&] { handled = pageFaultDispatch(PageFaultRecord{cache->GetPtr() + 5, true}); });
    emitter.join();

    EXPECT_FALSE(handled);
    EXPECT_EQ(0, refusalsLeft.load());
    EXPECT_EQ(shrunkWithoutReset, calls);
    EXPECT_TRUE(sysCodeCacheFlushPending);
    EXPECT_EQ(0u, cache->GetCommittedPages());
    ASSERT_TRUE(cache->HasPendingCommitFailure());
    // The failure met on the faulting thread is kept in the cache and thrown here, on the test
    // thread.
    EXPECT_THROW(cache->ThrowPendingCommitFailure(), Exception::OutOfMemory);
}

} // namespace
