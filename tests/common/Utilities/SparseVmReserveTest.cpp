/*
 * Checks a reserve of address space that commits memory block by block when a page is first
 * touched. The tests cause real faults with touchRead and touchWrite, or call the fault dispatch
 * through DispatchDirectly when the fault is expected to stay unhandled. They then compare the
 * reserve's own account, its block flags and page count, with the protection the system reports
 * for the pages. Commit failures are provoked by replacing hostCommitPages, and cases where the
 * fault must kill the process run in a child.
 */
#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FaultTestSupport.h"
#include "ProcMaps.h"
#include "Utilities/Exceptions.h"
#include "Utilities/VirtualMemory.h"

namespace
{

// A fixed address makes fault messages predictable, so tests can compare them with literal
// addresses such as 0x20004000.
const uptr eeWindow = 0x20000000;
const u32 page = 4096;
const u32 blockBytes = 16 * 1024; // four pages, as the EE recompiler's tables use

// A sparse reserve of `pages` pages in 16 KB blocks at the EE window.
class SparseVmReserveTest : public FaultTest
{
protected:
    // Sets the block size first, because it is fixed once a block is committed. A reserve placed
    // elsewhere is reported but does not stop the test, since a function with a return value
    // cannot use ASSERT.
    u8* Reserve(SparseVmReserve& reserve, u32 pages)
    {
        EXPECT_EQ(blockBytes, reserve.SetBlockBytes(blockBytes));
        u8* base = static_cast<u8*>(reserve.ReserveRange(pages * page, atAddress(eeWindow)));
        EXPECT_EQ(atAddress(eeWindow), base);
        return base;
    }

    // Lists the committed block numbers in ascending order, so one comparison shows both missing
    // and surplus blocks.
    static std::vector<u32> CommittedBlocks(const SparseVmReserve& reserve)
    {
        std::vector<u32> blocks;
        for (u32 block = 0; block < reserve.GetBlockCount(); ++block)
            if (reserve.IsBlockCommitted(block)) blocks.push_back(block);
        return blocks;
    }
};

TEST_F(SparseVmReserveTest, FirstTouchCommitsExactlyTheTouchedBlock)
{
    SparseVmReserve reserve(L"Sparse table");
    u8* base = Reserve(reserve, 64);
    EXPECT_EQ(16u, reserve.GetBlockCount());

    // Page 5 lies in block 5 / 4 = 1, which spans pages 4 to 7. Pages 3 and 8 are its direct
    // neighbours and must stay without access.
    touchWrite(base + 5 * page + 12, 0x77);
    EXPECT_EQ(0x77, base[5 * page + 12]);
    EXPECT_EQ(std::vector<u32>{1}, CommittedBlocks(reserve));
    EXPECT_EQ(4u, reserve.GetCommittedPages());
    EXPECT_EQ("---p", protectionAt(base + 3 * page));
    for (u32 p = 4; p < 8; ++p)
        EXPECT_EQ("rw-p", protectionAt(base + p * page)) << "page " << p;
    EXPECT_EQ("---p", protectionAt(base + 8 * page));

    EXPECT_EQ(0, touchRead(base + 6 * page)); // the same block: nothing more
    EXPECT_EQ(4u, reserve.GetCommittedPages());

    // Page 13 lies in block 3, pages 12 to 15, which brings the count to 8 pages.
    EXPECT_EQ(0, touchRead(base + 13 * page)); // a read commits as well
    EXPECT_EQ((std::vector<u32>{1, 3}), CommittedBlocks(reserve));
    EXPECT_EQ(8u, reserve.GetCommittedPages());
    EXPECT_EQ("rw-p", protectionAt(base + 12 * page));
    EXPECT_EQ("---p", protectionAt(base + 11 * page));
}

TEST_F(SparseVmReserveTest, LastBlockStopsAtTheReserveEnd)
{
    // Six pages in four-page blocks: the second block has only two pages of the reserve.
    SparseVmReserve reserve(L"Short tail");
    u8* base = Reserve(reserve, 6);
    // Occupies pages 6 and 7, just where the second block would continue if it were a full four
    // pages. Any call that ignores the reserve's end would change this mapping's protection.
    TestMapping neighbour(eeWindow + 6 * page, 2 * page);
    ASSERT_TRUE(neighbour.IsMapped());
    EXPECT_EQ(2u, reserve.GetBlockCount());

    touchWrite(base + 5 * page, 1);
    EXPECT_EQ(2u, reserve.GetCommittedPages());
    EXPECT_EQ("rw-p", protectionAt(base + 4 * page));
    EXPECT_EQ("r--p", protectionAt(base + 6 * page)) << "the mapping behind the reserve keeps its protection";
    EXPECT_EQ("r--p", protectionAt(base + 7 * page));

    // Changing protection and decommitting also work by blocks, so they need the same cut at the
    // end as the commit.
    EXPECT_TRUE(reserve.ProtectCommitted(PageAccess::ReadOnly));
    reserve.DecommitAll();
    EXPECT_EQ("r--p", protectionAt(base + 6 * page));
}

TEST_F(SparseVmReserveTest, ProtectCommittedChangesOnlyTheProtection)
{
    SparseVmReserve reserve(L"Protected");
    u8* base = Reserve(reserve, 32);
    // Pages 0 and 13 commit blocks 0 and 3 and leave a gap between them. Protecting one span from
    // the first to the last block would wrongly open the gap for reading.
    touchWrite(base + 0 * page, 0x11);
    touchWrite(base + 13 * page, 0x33);

    EXPECT_TRUE(reserve.ProtectCommitted(PageAccess::ReadOnly));
    EXPECT_EQ("r--p", protectionAt(base));
    EXPECT_EQ("r--p", protectionAt(base + 12 * page));
    EXPECT_EQ("---p", protectionAt(base + 4 * page)) << "uncommitted blocks stay without access";
    EXPECT_EQ(0x11, touchRead(base));
    EXPECT_EQ(0x33, touchRead(base + 13 * page));
    EXPECT_EQ((std::vector<u32>{0, 3}), CommittedBlocks(reserve));

    // A write into a protected committed block is not a first touch.
    EXPECT_FALSE(DispatchDirectly(base + 13 * page));
    EXPECT_EQ("r--p", protectionAt(base + 12 * page));
    EXPECT_EQ(8u, reserve.GetCommittedPages());

    EXPECT_TRUE(reserve.ProtectCommitted(PageAccess::ReadWrite));
    touchWrite(base + 13 * page, 0x44);
    EXPECT_EQ(0x44, base[13 * page]);
}

TEST_F(SparseVmReserveTest, LockWritesProtectsEachCommittedBlock)
{
    SparseVmReserve reserve(L"Scattered");
    u8* base = Reserve(reserve, 32);
    // Pages 1 and 14 again commit blocks 0 and 3, so locking has to treat each block separately
    // and skip pages 4 to 11.
    touchWrite(base + 1 * page, 1);
    touchWrite(base + 14 * page, 2);

    EXPECT_TRUE(reserve.LockWrites());
    EXPECT_EQ("r--p", protectionAt(base));
    EXPECT_EQ("r--p", protectionAt(base + 12 * page));
    EXPECT_EQ("---p", protectionAt(base + 4 * page));
    EXPECT_EQ("---p", protectionAt(base + 7 * page));

    EXPECT_TRUE(reserve.UnlockWrites());
    EXPECT_EQ("rw-p", protectionAt(base));
    EXPECT_EQ("rw-p", protectionAt(base + 15 * page));
    EXPECT_EQ("---p", protectionAt(base + 4 * page));
}

TEST_F(SparseVmReserveTest, LockedReserveReportsAFaultAndLeavesItUnhandled)
{
    SparseVmReserve reserve(L"Locked");
    u8* base = Reserve(reserve, 32);
    EXPECT_TRUE(reserve.LockWrites());
    AssertionCapture assertions;

    // Page 8 plus 4 bytes is 0x20000000 + 0x8000 + 4 = 0x20008004, the address the message must
    // show. The reserve reports the fault but neither commits the block nor claims the fault as
    // handled.
    EXPECT_FALSE(DispatchDirectly(base + 8 * page + 4));
    EXPECT_EQ(0u, reserve.GetCommittedPages());
    EXPECT_EQ("---p", protectionAt(base + 8 * page));
    ASSERT_EQ(1u, AssertionCapture::captured().size());
    EXPECT_EQ("BaseVmReserveListener::OnPageFaultEvent", AssertionCapture::captured()[0].function);
    EXPECT_EQ(
        L"Memory Protection Fault @ 0x20008004 (Locked)\nModification of this reserve has been disabled "
        L"(m_allow_writes == false).",
        AssertionCapture::captured()[0].message);
}

TEST_F(SparseVmReserveTest, LockedReserveFaultEndsTheProgram)
{
    // The block runs in a child process, because the unhandled fault kills it. The last argument
    // is a regular expression matched against the child's error output, hence the escaped
    // parentheses.
    EXPECT_EXIT(
        {
            withoutCoreDump();
            SparseVmReserve reserve(L"Locked");
            u8* base = Reserve(reserve, 32);
            reserve.LockWrites();
            touchWrite(base + 8 * page, 1);
        },
        testing::KilledBySignal(SIGSEGV), "Memory Protection Fault @ 0x20008000 \\(Locked\\)");
}

TEST_F(SparseVmReserveTest, AddressesOutsideTheRangeAreNotItsBusiness)
{
    SparseVmReserve reserve(L"Bounded");
    u8* base = Reserve(reserve, 8);
    // The range is half open: the byte before base and the first byte after the eight pages both
    // lie outside.
    EXPECT_FALSE(DispatchDirectly(base - page));
    EXPECT_FALSE(DispatchDirectly(base - 1));
    EXPECT_FALSE(DispatchDirectly(base + 8 * page));
    EXPECT_EQ(0u, reserve.GetCommittedPages());
    EXPECT_TRUE(CommittedBlocks(reserve).empty());
}

TEST_F(SparseVmReserveTest, DecommitAllGivesTheBlocksBackAndStartsOver)
{
    SparseVmReserve reserve(L"Decommitted");
    u8* base = Reserve(reserve, 32);
    touchWrite(base + 2 * page, 9);
    touchWrite(base + 20 * page, 9);

    // Takes access away from the blocks as well as memory, so the next touch faults and commits
    // again.
    reserve.DecommitAll();
    EXPECT_TRUE(CommittedBlocks(reserve).empty());
    EXPECT_EQ("---p", protectionAt(base));
    EXPECT_EQ("---p", protectionAt(base + 20 * page));

    EXPECT_EQ(0, touchRead(base + 2 * page)) << "committed anew, cleared";
    EXPECT_EQ(std::vector<u32>{0}, CommittedBlocks(reserve));
    // The committed count is kept, so the block size stays fixed.
    EXPECT_EQ(blockBytes, reserve.SetBlockBytes(64 * 1024));
}

TEST_F(SparseVmReserveTest, BlockSizeIsFixedOnceCommittedUntilTheRangeIsFreed)
{
    SparseVmReserve reserve(L"Block size");
    // 4096 pages of 4096 bytes are 16 MB.
    EXPECT_EQ(4096u, reserve.GetBlockPages()) << "16 MB blocks after construction";
    u8* base = Reserve(reserve, 32);
    EXPECT_EQ(8u, reserve.GetBlockCount());
    // 8092 bytes round up to two pages, so 32 pages make 16 blocks. The block count follows a
    // change of size while nothing is committed.
    EXPECT_EQ(8 * 1024u, reserve.SetBlockBytes(8 * 1024 - 100)) << "rounded up to pages";
    EXPECT_EQ(16u, reserve.GetBlockCount());
    reserve.SetBlockPages(4);
    EXPECT_EQ(4u, reserve.GetBlockPages());

    touchWrite(base, 1);
    // With a block committed the request is ignored, and the return value tells the caller the
    // size still in force.
    EXPECT_EQ(blockBytes, reserve.SetBlockBytes(64 * 1024));
    reserve.SetBlockPages(1);
    EXPECT_EQ(4u, reserve.GetBlockPages());

    // Freeing the range clears the committed count, which makes the block size changeable again.
    reserve.FreeRange();
    EXPECT_EQ(0u, reserve.GetCommittedPages());
    EXPECT_EQ(64 * 1024u, reserve.SetBlockBytes(64 * 1024));
    base = static_cast<u8*>(reserve.ReserveRange(32 * page, atAddress(eeWindow)));
    ASSERT_EQ(atAddress(eeWindow), base);
    EXPECT_EQ(2u, reserve.GetBlockCount());
    EXPECT_TRUE(CommittedBlocks(reserve).empty());
    // Blocks now have 16 pages, so page 17 lies in block 1 and the touch commits 16 pages.
    touchWrite(base + 17 * page, 1);
    EXPECT_EQ(std::vector<u32>{1}, CommittedBlocks(reserve));
    EXPECT_EQ(16u, reserve.GetCommittedPages());
}

TEST_F(SparseVmReserveTest, ResizeKeepsEveryCommittedBlockInside)
{
    SparseVmReserve reserve(L"Resized");
    u8* base = Reserve(reserve, 32);
    touchWrite(base + 9 * page, 5); // block 2: pages 8 to 11

    EXPECT_FALSE(reserve.Resize(8 * page)) << "would cut the committed block away";
    EXPECT_FALSE(reserve.Resize(10 * page)) << "would cut the committed block in half";
    EXPECT_EQ(32u, reserve.GetReservedPages());
    EXPECT_EQ(5, base[9 * page]);

    // Twelve pages end exactly behind block 2, so this is the smallest size that keeps it whole.
    EXPECT_TRUE(reserve.Resize(12 * page));
    EXPECT_EQ(12u, reserve.GetReservedPages());
    EXPECT_EQ(3u, reserve.GetBlockCount());

    EXPECT_TRUE(reserve.Resize(512 * page));
    EXPECT_EQ(128u, reserve.GetBlockCount());
    EXPECT_EQ(std::vector<u32>{2}, CommittedBlocks(reserve)) << "the added blocks start uncommitted";
    // Page 500 lies in block 125, well inside the part added by the resize, so that part commits
    // on touch too.
    touchWrite(base + 500 * page, 6);
    EXPECT_EQ((std::vector<u32>{2, 125}), CommittedBlocks(reserve));
}

// ---------------------------------------------------------------------------------------
// Commit failures on the fault path

int refuseCommit(void*, u32, const PageAccess&)
{
    // Reports failure as an errno value and changes no pages.
    return EACCES;
}

TEST_F(SparseVmReserveTest, FailedBlockCommitIsKeptForTheOwnerToRaise)
{
    SparseVmReserve reserve(L"Starved");
    u8* base = Reserve(reserve, 32);
    Lines();
    hostCommitPages = refuseCommit;

    // Page 5 is at 0x20005000, but the message names 0x20004000, the start of the block that
    // should have been committed.
    EXPECT_FALSE(DispatchDirectly(base + 5 * page));
    EXPECT_TRUE(CommittedBlocks(reserve).empty());
    EXPECT_EQ(0u, reserve.GetCommittedPages());
    EXPECT_EQ(
        std::vector<std::wstring>{L"Out of memory while allocating 'Starved':\nAn additional 1 blocks @ "
                                  L"0x20004000 were requested, but could not be committed!"},
        Lines());

    ASSERT_TRUE(reserve.HasPendingCommitFailure());
    try {
        // The fault path only records the failure; the owner raises it later as an exception from
        // ordinary code. Raising it also clears it, so the second call below does nothing.
        reserve.ThrowPendingCommitFailure();
        ADD_FAILURE() << "nothing was raised";
    } catch (const Exception::OutOfMemory& ex) {
        EXPECT_EQ(L"Starved", ex.AllocName());
        EXPECT_EQ(L"An additional 1 blocks @ 0x20004000 were requested, but could not be committed!",
                  ex.DiagMsg());
    }
    EXPECT_FALSE(reserve.HasPendingCommitFailure());
    EXPECT_NO_THROW(reserve.ThrowPendingCommitFailure());
}

TEST_F(SparseVmReserveTest, FailedBlockCommitInARealFaultEndsTheProgramWithTheMessage)
{
    // Here nothing handles the fault, so the touch kills the child process. The message has to be
    // written before that, since the owner gets no chance to raise the failure.
    EXPECT_EXIT(
        {
            withoutCoreDump();
            SparseVmReserve reserve(L"Starved");
            u8* base = Reserve(reserve, 32);
            hostCommitPages = refuseCommit;
            touchWrite(base + 5 * page, 1);
        },
        testing::KilledBySignal(SIGSEGV),
        "Out of memory while allocating 'Starved':\nAn additional 1 blocks @ 0x20004000 were requested, but "
        "could "
        "not be committed!");
}

// Kept at namespace scope so that the callback, a lambda without captures, can count into it.
int pressureCalls;

int shortOfMemoryOnce(void* address, u32 bytes, const PageAccess& mode)
{
    // Stays true for the rest of the process, so only the very first call refuses and later ones
    // reach the real commit function.
    static bool refused = false;
    if (!refused) {
        refused = true;
        return ENOMEM;
    }
    return hostCommitPagesPosix(address, bytes, mode);
}

TEST_F(SparseVmReserveTest, MemoryPressureOnTheFaultPathRetriesOnce)
{
    SparseVmReserve reserve(L"Pressed");
    u8* base = Reserve(reserve, 32);
    pressureCalls = 0;
    memoryPressureCallback = [](u32 bytes) {
        // The callback is told the size of the whole block being committed, 16384 bytes, not of
        // the touched page.
        EXPECT_EQ(blockBytes, bytes);
        ++pressureCalls;
    };
    hostCommitPages = shortOfMemoryOnce;

    // Page 30 lies in block 7. The first commit gets ENOMEM, the callback runs once, and the
    // second attempt succeeds, so the write completes and no failure is left pending.
    touchWrite(base + 30 * page, 3);
    EXPECT_EQ(1, pressureCalls);
    EXPECT_EQ(3, base[30 * page]);
    EXPECT_EQ(std::vector<u32>{7}, CommittedBlocks(reserve));
    EXPECT_FALSE(reserve.HasPendingCommitFailure());
}

} // namespace
