// Write protection of RAM pages holding recompiled code, with real faults: a write through a
// host pointer into a protected page reaches ClearRange and becomes possible; faults that are
// not the listener's stay unhandled, and a real one ends the process.
#include <csignal>
#include <cstring>
#include <string>

#include <sys/mman.h>

#include <gtest/gtest.h>

#include "EmitterTestSupport.h"
#include "Utilities/PageFaultSource.h"
#include "core/ee/EeCpuProvider.h"
#include "core/memory/EeMemory.h"
#include "core/memory/PageProtection.h"
#include "core/memory/Vtlb.h"

namespace
{

// Written from the fault handler: plain statics, no allocation.
volatile u32 clearCalls;
// The address and word count belong to the latest call, so a test that causes several clears sees
// just the last range.
volatile u32 clearedAddress;
volatile u32 clearedWords;

void recordClear(u32 address, u32 words)
{
    clearedAddress = address;
    clearedWords = words;
    clearCalls = clearCalls + 1;
}

EeCpuProvider recordingCpu()
{
    EeCpuProvider cpu = {};
    cpu.ClearRange = recordClear;
    return cpu;
}
// Everything but ClearRange stays value-initialized, so a test can count on this provider for
// clears and nothing else.
const EeCpuProvider clearingCpu = recordingCpu();

// 32 MB of RAM and, right behind it, one read-only page that belongs to nobody.
u8* ramBlock;
// 0x02000000 + 0x1000 = 0x02001000 bytes, so a block placed at 0x30000000 ends at 0x32001000, well
// below the VTLB's limit.
const u32 blockBytes = ramBytes + 4096;

// The volatile store cannot be dropped or merged. The signal fences keep the compiler from moving
// other memory accesses across it, because the fault handler runs in the middle of this store and
// changes state the test reads next.
void writeByte(void* p, u8 value)
{
    std::atomic_signal_fence(std::memory_order_seq_cst);
    *static_cast<volatile u8*>(p) = value;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

class PageProtectionTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        pageFaultCreateSource();
        // The block is never unmapped; it keeps its address for the rest of the process.
        if (ramBlock) return; // both suites share the block
        // Below 0x80000000, as the VTLB needs of every direct page.
        void* p = mmap(reinterpret_cast<void*>(0x30000000), blockBytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        ASSERT_NE(p, MAP_FAILED);
        // Without MAP_FIXED the address is a mere hint and the kernel may choose another, so the
        // result is checked before ramBlock is set.
        ASSERT_LT(reinterpret_cast<uptr>(p), 0x80000000u);
        ramBlock = static_cast<u8*>(p);
        mprotect(ramBlock + ramBytes, 4096, PROT_READ);
    }

    void SetUp() override
    {
        savedMemory = eeMemory;
        // Set before the mapping below, which takes eeMemory as the host address of guest page 0.
        eeMemory = ramBlock;
        vtlbAllocLookupTable();
        vtlbInit();
        vtlbMapBlock(0x00000000, ramBytes, eeMemory);
        savedCpu = eeCpu;
        eeCpu = &clearingCpu;
        clearCalls = 0;
        clearedAddress = 0;
        clearedWords = 0;
        // The block outlives each test, and one test ends with page 0 protected and eeMemory null.
        // The reset is therefore repeated here, once eeMemory points at the block again.
        ramPageTrackingReset();
        listener = new MainMemoryFaultListener;
        consoleLogEeRecPerf.SetEnabled(true);
    }

    void TearDown() override
    {
        consoleLogEeRecPerf.SetEnabled(false);
        delete listener;
        ramPageTrackingReset();
        eeCpu = savedCpu;
        eeMemory = savedMemory;
    }

    // Hands the listener a record directly, without raising a fault. The flag starts out false, so
    // a true result can come from the listener alone.
    bool Dispatch(void* address)
    {
        bool handled = false;
        listener->DispatchException(PageFaultRecord{address, true}, handled);
        return handled;
    }

    u8* savedMemory;
    const EeCpuProvider* savedCpu;
    MainMemoryFaultListener* listener;
    // As a member it exists before SetUp and until after TearDown, around every write a test
    // makes.
    PageFaultThreadScope faultStack;
};

TEST_F(PageProtectionTest, WriteToProtectedPageClearsTheRecordedVirtualPage)
{
    // 0x80100123 is rounded down to page 0x80100000 and tracked under its RAM page: 0x00100000 >>
    // 12 = 0x100.
    ramPageProtect(0x80100000 + 0x123);
    EXPECT_EQ(ramPageInfo[0x100].state, RamPageState::WriteProtected);
    EXPECT_EQ(ramPageInfo[0x100].virtualPage, 0x80100000u);

    writeByte(eeMemory + 0x100000 + 0x40, 0x5A);
    EXPECT_EQ(eeMemory[0x100040], 0x5A) << "the faulting write is carried out";
    EXPECT_EQ(clearCalls, 1u);
    EXPECT_EQ(clearedAddress, 0x80100000u) << "the recorded address, not 0x00100000";
    // 0x400 words of 4 bytes are 4096 bytes, the whole page and not just the byte written.
    EXPECT_EQ(clearedWords, 0x400u);
    EXPECT_EQ(ramPageInfo[0x100].state, RamPageState::WrittenAfterProtect);
    EXPECT_EQ(ramPageStateAt(0x100000 + 0x40), RamPageState::WrittenAfterProtect);

    writeByte(eeMemory + 0x100000 + 0x41, 0x5B);
    EXPECT_EQ(clearCalls, 1u) << "the page stays writable";
}

TEST_F(PageProtectionTest, ProtectionLogsOnceAndAgainAfterAWrite)
{
    ConsoleLineRecorder console;
    ramPageProtect(0x80100000);
    // The page is protected already, so this call replaces the virtual page but adds no log line;
    // the count of two below depends on that.
    ramPageProtect(0x00100000); // recorded under the new address, still protected
    EXPECT_EQ(ramPageInfo[0x100].virtualPage, 0x00100000u);
    writeByte(eeMemory + 0x100000, 1);
    EXPECT_EQ(clearedAddress, 0x00100000u);
    ramPageProtect(0x80100000);
    EXPECT_EQ(ramPageInfo[0x100].state, RamPageState::WriteProtected);
    const auto lines = console.Lines();
    ASSERT_EQ(lines.size(), 2u);
    // The message holds the page number: 0x80100000 >> 12 = 0x80100.
    EXPECT_EQ(lines[0].text, L"Protected page @ 0x80100");
    EXPECT_EQ(lines[1].text, L"Re-protecting page @ 0x80100");

    writeByte(eeMemory + 0x100000, 2);
    EXPECT_EQ(clearCalls, 2u) << "protected again, faults again";
}

TEST_F(PageProtectionTest, TrackingResetForgetsEveryPageAndUnprotects)
{
    ramPageProtect(0x00000000);
    ramPageProtect(0x01fff000);
    ramPageTrackingReset();
    for (u32 i = 0; i < ramPageCount; ++i) {
        ASSERT_EQ(ramPageInfo[i].state, RamPageState::Untracked) << i;
        ASSERT_EQ(ramPageInfo[i].virtualPage, 0u) << i;
    }
    // Were either page still protected, its write would fault and reach recordClear.
    writeByte(eeMemory, 1);
    writeByte(eeMemory + ramBytes - 1, 1);
    EXPECT_EQ(clearCalls, 0u);
}

TEST_F(PageProtectionTest, PagesOutsideRamAreIgnored)
{
    ramPageProtect(0x1fc00000); // ROM: a handler page of the default set here
    ramPageProtect(0x12000000);
    for (u32 i = 0; i < ramPageCount; ++i)
        ASSERT_EQ(ramPageInfo[i].state, RamPageState::Untracked) << i;
    // ramBytes >> 12 is 0x2000, one past the last tracked page, and must still get an answer.
    EXPECT_EQ(ramPageStateAt(ramBytes), RamPageState::Untracked);
}

TEST_F(PageProtectionTest, FaultsThatAreNotTheListenersStayUnhandled)
{
    ramPageProtect(0x00000000);
    ramPageProtect(0x01fff000);
    struct Row {
        const char* why;
        void* address;
    };
    const Row rows[] = {
        {"one byte below eeMemory", eeMemory - 1},
        {"eeMemory + 32 MB", eeMemory + ramBytes},
        {"a RAM page that was never protected", eeMemory + 0x5000},
    };
    for (const Row& row : rows)
        EXPECT_FALSE(Dispatch(row.address)) << row.why;
    // This is the first of the two clears counted below; the real fault on page 0 is the second.
    EXPECT_TRUE(Dispatch(eeMemory + ramBytes - 1)) << "the last byte of RAM is the listener's";
    writeByte(eeMemory, 0); // page 0 is still protected and still the listener's
    EXPECT_EQ(clearCalls, 2u);

    ramPageProtect(0x00000000);
    eeMemory = nullptr;
    EXPECT_FALSE(Dispatch(ramBlock)) << "without eeMemory nothing is handled";
    EXPECT_EQ(clearCalls, 2u);
}

using PageProtectionDeathTest = PageProtectionTest;

TEST_F(PageProtectionDeathTest, RealFaultsCrash)
{
    // EXPECT_EXIT runs the write in a child process, so the signal ends the child and not the test
    // program.
    EXPECT_EXIT(writeByte(eeMemory + ramBytes, 1), ::testing::KilledBySignal(SIGSEGV), "")
        << "a read-only page just behind RAM";
    ramPageProtect(0x00200000);
    // The assignment also happens in the child, so the parent's eeMemory stays valid for TearDown.
    EXPECT_EXIT(
        {
            eeMemory = nullptr;
            writeByte(ramBlock + 0x200000, 1);
        },
        ::testing::KilledBySignal(SIGSEGV), "")
        << "a protected page while eeMemory is null";
}

} // namespace
