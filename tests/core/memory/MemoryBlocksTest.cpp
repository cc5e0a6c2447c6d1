/*
 * Checks the host memory blocks that back the EE's and the VUs' memory: their layout, the steps
 * from reserve through commit, reset and decommit to release, the guest mapping a reset builds,
 * and the errors when the host refuses. The global eeMemory ties the EE tests together, as it
 * points into the block only while that is committed. Commits go through the replaceable function
 * pointer hostCommitPages, which lets a test force a failure. Where a block wishes for a fixed
 * base, a test probes the range beforehand and insists on the address only if it was free.
 */
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "Utilities/Exceptions.h"
#include "Utilities/VirtualMemory.h"
#include "core/cdvd/Bios.h"
#include "tests/core/TestBios.h"
#include "core/memory/EeMemory.h"
#include "core/memory/MemoryMap.h"
#include "core/memory/Vtlb.h"
#include "core/vu/VuMemory.h"

namespace
{

// Compared word for word with the user message of both the failed reserve and the failed commit,
// so a change of that text has to be made here as well.
const wchar_t* const hostVmNoticeEnglish =
    L"Your system is too low on virtual resources for LUDRA to run.  This can be caused by having a small or "
    L"disabled swapfile, or by other programs that are hogging resources.";

uptr addressOf(const void* p)
{
    return reinterpret_cast<uptr>(p);
}

// Whether bytes at the address could be reserved right now, so that a test knows whether a
// block wishing for it must land exactly there.
bool rangeIsFree(uptr address, u32 bytes)
{
    // The probe is given back at once, or it would itself keep the block off the range. The answer
    // holds only for this moment, so callers ask just before they create the block.
    void* probe = hostReservePages(reinterpret_cast<void*>(address), bytes);
    if (probe) hostReleasePages(probe, bytes);
    return probe != nullptr;
}

// An empty range counts as zero.
bool allZero(const u8* bytes, size_t size)
{
    return std::all_of(bytes, bytes + size, [](u8 b) { return b == 0; });
}

TEST(EeMemoryAreas, TileTheBlockAtTheDesignedOffsets)
{
    struct Area {
        EeMemoryAreaIndex index;
        u32 offset;
        u32 size;
        u32 physical;
    };
    const Area expected[] = {
        {eeAreaMainRam, 0x0000000, 0x2000000, 0x00000000},
        {eeAreaScratchpad, 0x2000000, 0x4000, eeAreaNotMapped},
        {eeAreaRom, 0x2004000, 0x400000, 0x1fc00000},
        {eeAreaRom1, 0x2404000, 0x40000, 0x1e000000},
        {eeAreaRom2, 0x2444000, 0x80000, 0x1e400000},
        {eeAreaErom, 0x24c4000, 0x1c0000, 0x1e040000},
        {eeAreaDmaZeroRead, 0x2684000, 0x100000, eeAreaNotMapped},
        {eeAreaDmaDiscard, 0x2784000, 0x100000, eeAreaNotMapped},
    };
    // A newly added area fails here until it gets its row, so the checks below can't silently skip
    // it.
    ASSERT_EQ(static_cast<size_t>(eeAreaCount), arraysize(expected));
    u32 end = 0;
    for (const Area& a : expected) {
        SCOPED_TRACE(eeMemoryAreas[a.index].name);
        EXPECT_EQ(a.offset, eeMemoryAreas[a.index].offset);
        EXPECT_EQ(a.size, eeMemoryAreas[a.index].size);
        EXPECT_EQ(a.physical, eeMemoryAreas[a.index].physical);
        // The running end must meet the next offset: the scratchpad ends at 0x2000000 + 0x4000 =
        // 0x2004000, where ROM begins. This relies on the rows being in offset order.
        EXPECT_EQ(end, a.offset) << "areas follow each other without gaps";
        EXPECT_EQ(0u, a.offset % 16) << "aligned SSE moves rely on it";
        end = a.offset + a.size;
    }
    EXPECT_EQ(0x2884000u, end);
    EXPECT_EQ(0x2884000u, eeMemoryBlockSize);
}

// The reset loads the configured BIOS: a bare ROM directory at the start of ROM, and zeros beside it.
class EeMemoryBlock : public ::testing::Test
{
protected:
    // The globals are saved before anything can fail. A failed assertion here skips the test body
    // but TearDown still runs, and it would otherwise restore a null commit function.
    void SetUp() override
    {
        savedCommit = hostCommitPages;
        savedBios = coreConfig.BiosFilename;
        // The process id keeps test processes that run at the same time from overwriting each
        // other's file.
        path = ::testing::TempDir() + std::to_string(getpid()) + "-memory-blocks-bios.bin";
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(nullptr, f);
        // The image stays in the fixture after it is written out, because onlyTheBios compares the
        // ROM area with it.
        testBiosAddRomDir(bios, 0);
        std::fwrite(bios.data(), 1, bios.size(), f);
        std::fclose(f);
        testBiosUse(path);
    }
    void TearDown() override
    {
        // Restored here as well as in the test that replaces it, so a test that stops early
        // doesn't leave later ones with a commit that refuses.
        hostCommitPages = savedCommit;
        coreConfig.BiosFilename = savedBios;
        std::remove(path.c_str());
    }

    // Zero everywhere but the BIOS bytes at the start of ROM.
    bool onlyTheBios() const
    {
        // Splits the block in three: zeros up to ROM at 0x2004000, the image itself, then zeros
        // from its end to the end of the block.
        const u32 rom = eeMemoryAreas[eeAreaRom].offset;
        return allZero(eeMemory, rom) && std::memcmp(eeMemory + rom, bios.data(), bios.size()) == 0 &&
               allZero(eeMemory + rom + bios.size(), eeMemoryBlockSize - rom - bios.size());
    }

    HostCommitFn* savedCommit = nullptr;
    wxFileName savedBios;
    std::vector<u8> bios;
    std::string path;
};

// Follows one block through its whole life. The order matters, since each step checks the state
// the one before it left.
TEST_F(EeMemoryBlock, WalksReserveCommitResetDecommitRelease)
{
    // Asked before the block reserves anything; afterwards the block's own range would make the
    // answer false.
    const bool wishedFree = rangeIsFree(eeMemoryHostBase, eeMemoryBlockSize);
    EeMainMemoryBlock block;
    EXPECT_EQ(L"EE Main Memory", block.GetName());
    EXPECT_FALSE(block.IsReserved());
    EXPECT_EQ(nullptr, eeMemory);

    u8* base = block.Reserve(eeMemoryHostBase);
    ASSERT_NE(nullptr, base);
    if (wishedFree) {
        EXPECT_EQ(eeMemoryHostBase, addressOf(base));
    }
    // With a block of 0x2884000 bytes, the highest base that passes is 0x7d77c000.
    EXPECT_LE(addressOf(base) + eeMemoryBlockSize, 0x80000000u) << "direct pages stay below bit 31";
    EXPECT_EQ(0u, addressOf(base) % 4096);
    EXPECT_EQ(eeMemoryBlockSize / 4096, block.GetReservedPages());
    // The other base is ignored, so pointers taken from the first call stay good.
    EXPECT_EQ(base, block.Reserve(0x30000000)) << "a second reserve keeps the range";
    EXPECT_EQ(nullptr, eeMemory) << "valid only while committed";

    block.Commit();
    EXPECT_EQ(base, eeMemory);
    EXPECT_EQ(block.GetReservedPages(), block.GetCommittedPages());
    // One mark near the start and one in the very last byte: the second commit must keep both, and
    // the reset must clear both.
    eeMemory[0x123] = 0x5a;
    eeMemory[eeMemoryBlockSize - 1] = 0xa5;
    block.Commit();
    EXPECT_EQ(0x5a, eeMemory[0x123]) << "committing again keeps the contents";
    EXPECT_EQ(0xa5, eeMemory[eeMemoryBlockSize - 1]);

    block.Reset();
    EXPECT_EQ(base, eeMemory);
    EXPECT_TRUE(onlyTheBios());

    block.Decommit();
    EXPECT_EQ(nullptr, eeMemory);
    EXPECT_FALSE(block.IsCommitted());
    EXPECT_TRUE(block.IsReserved());

    block.Commit();
    EXPECT_EQ(base, eeMemory) << "the range stays reserved across a decommit";

    block.Release();
    EXPECT_EQ(nullptr, eeMemory);
    EXPECT_FALSE(block.IsReserved());
}

TEST_F(EeMemoryBlock, ResetOfAnUncommittedBlockCommitsAndClearsAllOfIt)
{
    EeMainMemoryBlock block;
    block.Reserve(eeMemoryHostBase);
    block.Commit();
    // Fills the whole block with a pattern, so that anything surviving the decommit and the reset
    // shows up in onlyTheBios.
    std::memset(eeMemory, 0xcc, eeMemoryBlockSize);
    block.Decommit();
    ASSERT_FALSE(block.IsCommitted());

    block.Reset();
    ASSERT_NE(nullptr, eeMemory);
    EXPECT_TRUE(block.IsCommitted());
    EXPECT_TRUE(onlyTheBios());
}

TEST_F(EeMemoryBlock, ResetMapsRamAndTheRomImagesThroughTheKernelAndUserSegments)
{
    EeMainMemoryBlock block;
    block.Reserve(eeMemoryHostBase);
    // No commit beforehand: the reset does it, and also sets up the mapping examined below.
    block.Reset();

    struct Case {
        const char* why;
        u32 address;
        u32 offset; // in eeMemory
    };
    // Dropping the segment bits gives the physical address, and the area's base and offset do the
    // rest: 0x9fffffff becomes 0x1fffffff, which is 0x3fffff into ROM at 0x1fc00000, so the byte
    // lies at 0x2004000 + 0x3fffff.
    const Case direct[] = {
        {"RAM, user segment", 0x00100000, 0x00100000},
        {"RAM, cached kernel segment", 0x80100000, 0x00100000},
        {"RAM, uncached kernel segment", 0xa0100000, 0x00100000},
        {"last RAM byte", 0x01ffffff, 0x01ffffff},
        {"ROM at the reset vector", 0xbfc00000, 0x2004000},
        {"last ROM byte", 0x9fffffff, 0x2004000 + 0x3fffff},
        {"ROM1", 0xbe000010, 0x2404010},
        {"EROM", 0xbe040000, 0x24c4000},
        {"ROM2", 0x1e400000, 0x2444000},
    };
    for (const Case& c : direct) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(eeMemory + c.offset, vtlbPeekHost(c.address));
    }
    // One store read back through the other two segments shows that all three reach the same
    // bytes.
    eeWrite32(0x80100000, 0x01020304);
    EXPECT_EQ(0x01020304u, eeRead32(0x00100000));
    EXPECT_EQ(0x01020304u, eeRead32(0xa0100000));

    struct HandlerCase {
        const char* why;
        u32 address;
        int id;
    };
    // These addresses have no direct host memory, so the handler id is compared instead. Unmapped
    // pages have two handlers, split at 0x80000000: 0x7ffff000 still gets the lower one and
    // 0xc0000000 the upper.
    const HandlerCase handlers[] = {
        {"beyond 32 MB of RAM: the zero set", 0x02000000, eeMapIds.zero},
        {"hardware registers: the counter page's set", 0xb0000000, eeHwPageHandlerIds[0]},
        {"user space above 512 MB", 0x20100000, vtlbUnmappedVirtualLowerId},
        {"last lower page", 0x7ffff000, vtlbUnmappedVirtualLowerId},
        {"kernel segment 3", 0xc0000000, vtlbUnmappedVirtualUpperId},
    };
    for (const HandlerCase& c : handlers) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(c.id, vtlbPeekHandlerId(c.address));
    }
}

TEST_F(EeMemoryBlock, TakenWishedBaseFallsBackToAnotherLowRange)
{
    EeMainMemoryBlock first;
    u8* firstBase = first.Reserve(eeMemoryHostBase);
    VtlbMemoryBlock second(L"Second Block", eeMemoryBlockSize);
    // Wishes for the address the first block really got, not the constant, so the clash is certain
    // even if the first block had to move.
    u8* secondBase = second.Reserve(addressOf(firstBase));
    ASSERT_NE(nullptr, secondBase);
    EXPECT_NE(firstBase, secondBase);
    EXPECT_LE(addressOf(secondBase) + eeMemoryBlockSize, 0x80000000u);
    // Different bases alone would still allow an overlap; one range has to end at or before the
    // start of the other.
    const bool apart =
        secondBase + eeMemoryBlockSize <= firstBase || firstBase + eeMemoryBlockSize <= secondBase;
    EXPECT_TRUE(apart);
}

TEST_F(EeMemoryBlock, SetBaseAddressCountsOnlyWhileNothingIsReserved)
{
    const uptr wished = 0x31000000;
    const bool wishedFree = rangeIsFree(wished, 0x10000);
    VtlbMemoryBlock block(L"Based Block", 0x10000);
    block.SetBaseAddress(wished);
    u8* base = block.Reserve(0); // no base given: the one set beforehand
    ASSERT_NE(nullptr, base);
    if (wishedFree) {
        EXPECT_EQ(wished, addressOf(base));
    }
    // The range is already reserved, so the new base must not move the block.
    block.SetBaseAddress(0x32000000);
    EXPECT_EQ(base, block.GetPtr());
}

TEST_F(EeMemoryBlock, NoRangeBelowTwoGigabytesFailsWithTheReserveNotice)
{
    // No range of 2.25 GB can end below 0x80000000.
    VtlbMemoryBlock huge(L"Huge Block", 0x90000000);
    // The size alone exceeds the 0x80000000 limit, so the failure doesn't depend on what else
    // occupies the address space.
    try {
        huge.Reserve(eeMemoryHostBase);
        // The cast makes the stream print an address; a u8 pointer would be printed as a character
        // string.
        FAIL() << "reserved " << static_cast<const void*>(huge.GetPtr());
    } catch (const Exception::OutOfMemory& ex) {
        EXPECT_EQ(L"Huge Block", ex.AllocName());
        EXPECT_EQ(L"Vtlb memory could not be reserved.", ex.DiagMsg());
        EXPECT_EQ(hostVmNoticeEnglish, ex.UserMsg());
    }
    EXPECT_FALSE(huge.IsReserved());
}

// Stands in for the host's commit: it touches no memory and reports an error code.
int refuseCommit(void*, u32, const PageAccess&)
{
    return EINVAL;
}

TEST_F(EeMemoryBlock, FailedCommitThrowsBeforeEeMemoryIsSet)
{
    EeMainMemoryBlock block;
    block.Reserve(eeMemoryHostBase);
    // Replaced only after the reserve, so the commit is the step that fails.
    hostCommitPages = refuseCommit;
    try {
        block.Commit();
        FAIL() << "commit did not fail";
    } catch (const Exception::OutOfMemory& ex) {
        EXPECT_EQ(L"EE Main Memory", ex.AllocName());
        EXPECT_EQ(L"Vtlb memory could not be committed.", ex.DiagMsg());
        EXPECT_EQ(hostVmNoticeEnglish, ex.UserMsg());
    }
    EXPECT_EQ(nullptr, eeMemory);
    EXPECT_FALSE(block.IsCommitted());
    // A reset of an uncommitted block has to commit first, so it runs into the same refusal and
    // must leave eeMemory null too.
    EXPECT_THROW(block.Reset(), Exception::OutOfMemory);
    EXPECT_EQ(nullptr, eeMemory);

    // The failures left the reservation intact, so the same block commits once the host function
    // is back.
    hostCommitPages = savedCommit;
    block.Commit();
    EXPECT_EQ(block.GetPtr(), eeMemory);
}

TEST_F(EeMemoryBlock, CommitWithoutAReservationFails)
{
    VtlbMemoryBlock block(L"Unreserved Block", 0x10000);
    EXPECT_THROW(block.Commit(), Exception::OutOfMemory);
    EXPECT_FALSE(block.IsCommitted());
}

// Needs no BIOS, so it runs without the fixture.
TEST(VuOnChipMemory, ReservesItsFourMemoriesAtTheirOffsetsAndResetClearsThem)
{
    const bool wishedFree = rangeIsFree(vuOnChipMemoryHostBase, vuOnChipMemorySize);
    VuOnChipMemoryReserve vu;
    EXPECT_EQ(L"VU0/1 on-chip memory", vu.GetName());
    EXPECT_EQ(nullptr, vu.Area(vuAreaVu0Micro)) << "null while not reserved";

    u8* base = vu.Reserve();
    ASSERT_NE(nullptr, base);
    if (wishedFree) {
        EXPECT_EQ(vuOnChipMemoryHostBase, addressOf(base));
    }
    // 0x1000 + 0x1000 + 0x4000 + 0x4000 = 0xa000 bytes, which is ten pages of 4096.
    EXPECT_EQ(10u, vu.GetReservedPages());
    struct Case {
        VuOnChipArea area;
        u32 offset;
        u32 size;
    };
    const Case areas[] = {{vuAreaVu0Micro, 0x0000, 0x1000},
                          {vuAreaVu0Data, 0x1000, 0x1000},
                          {vuAreaVu1Micro, 0x2000, 0x4000},
                          {vuAreaVu1Data, 0x6000, 0x4000}};
    for (const Case& c : areas) {
        SCOPED_TRACE(vuOnChipAreas[c.area].name);
        EXPECT_EQ(base + c.offset, vu.Area(c.area));
        EXPECT_EQ(c.size, vuOnChipAreas[c.area].size);
    }

    // The area pointers above needed only the reservation, but the fill writes to the pages, so
    // they must be committed first.
    vu.Commit();
    std::memset(base, 0x77, vuOnChipMemorySize);
    vu.Reset();
    EXPECT_TRUE(allZero(base, vuOnChipMemorySize));

    vu.Release();
    EXPECT_FALSE(vu.IsReserved());
    EXPECT_EQ(nullptr, vu.Area(vuAreaVu1Data));
}

} // namespace
