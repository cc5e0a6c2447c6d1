// The recompilers' code-cache reserve: committed read-write-execute on first touch, the
// default commit first and one 128 KB block after it, the profiler range and the failure texts.
#include "FaultTestSupport.h"
#include "ProcMaps.h"
#include "SystemBase/CodeCacheReserve.h"
#include "Utilities/Exceptions.h"
#include "Utilities/Profiler.h"

namespace
{
// One megabyte in bytes. With 4 KB host pages, 16 * mb comes to 4096 pages, which is the 128
// blocks of 32 pages the tests count.
const u32 mb = 1u << 20;

class CodeCacheReserveTest : public FaultTest
{
};
} // namespace

TEST_F(CodeCacheReserveTest, FirstTouchCommitsTheDefaultThenABlockAtATime)
{
    // The second argument is the default commit in bytes. The reserve below is twice as large, so
    // half the range must still be inaccessible after the first touch.
    CodeCacheReserve cache(L"Test Code Cache", 16 * mb);
    ASSERT_NE(nullptr, cache.Reserve(32 * mb));
    u8* base = cache.GetPtr();
    EXPECT_EQ("---p", protectionAt(base));

    // The touch is off the page start on purpose: the commit still has to begin at base and run
    // for the full default.
    touchWrite(base + 7, 0xC3);
    EXPECT_EQ(16 * mb / hostPageSize, cache.GetCommittedPages()) << "128 blocks of 32 pages";
    EXPECT_EQ("rwxp", protectionAt(base));
    EXPECT_EQ("rwxp", protectionAt(base + 16 * mb - 1));
    EXPECT_EQ("---p", protectionAt(base + 16 * mb));

    // This address lies past the committed 16 MB, so it faults again. The default has been used by
    // now, and just the 128 KB block around the address may follow.
    touchWrite(base + 20 * mb + 7, 0xC3);
    EXPECT_EQ(16 * mb / hostPageSize + 32, cache.GetCommittedPages()) << "then 128 KB";
    EXPECT_EQ("rwxp", protectionAt(base + 20 * mb + 128 * 1024 - 1));
    EXPECT_EQ("---p", protectionAt(base + 20 * mb + 128 * 1024));
}

TEST_F(CodeCacheReserveTest, AFirstTouchNearTheEndCommitsOnlyToTheEnd)
{
    CodeCacheReserve cache(L"Small Code Cache", 16 * mb);
    ASSERT_NE(nullptr, cache.Reserve(20 * mb));
    // From 18 MB only 2 MB of the reserve are left, so the 16 MB default has to be cut to 512
    // pages.
    touchWrite(cache.GetPtr() + 18 * mb, 1);
    EXPECT_EQ(2 * mb / hostPageSize, cache.GetCommittedPages());
    EXPECT_EQ("rwxp", protectionAt(cache.GetPtrEnd() - 1));
}

TEST_F(CodeCacheReserveTest, WithoutADefaultEveryTouchCommitsOneBlock)
{
    CodeCacheReserve cache(L"Plain Code Cache");
    ASSERT_NE(nullptr, cache.Reserve(1 * mb));
    touchWrite(cache.GetPtr(), 1);
    EXPECT_EQ(32u, cache.GetCommittedPages());
}

TEST_F(CodeCacheReserveTest, TheProfilerRangeFollowsTheReserve)
{
    {
        CodeCacheReserve cache(L"Profiled Cache");
        // A name given before Reserve is merely kept. The range reaches the profiler once there is
        // an address to register.
        cache.SetProfilerName("unitTestRec");
        EXPECT_FALSE(profilerHasRange(L"unitTestRec")) << "nothing reserved yet";
        ASSERT_NE(nullptr, cache.Reserve(1 * mb));
        EXPECT_TRUE(profilerHasRange(L"unitTestRec"));
    }
    EXPECT_FALSE(profilerHasRange(L"unitTestRec")) << "removed with the reserve";

    // The opposite order: the reserve exists first, so setting the name has to register the range
    // at once.
    CodeCacheReserve later(L"Named Later");
    ASSERT_NE(nullptr, later.Reserve(1 * mb));
    later.SetProfilerName(wxString(L"unitTestRec2"));
    EXPECT_TRUE(profilerHasRange(L"unitTestRec2"));
}

TEST_F(CodeCacheReserveTest, AnUnmappedCacheThrowsOutOfMemoryWithItsTexts)
{
    // No Reserve call yet, so there is no mapping and the check has to throw. The two long texts
    // are searched for as parts of the message, while the allocation name must match exactly.
    CodeCacheReserve cache(L"Never Reserved");
    try {
        cache.ThrowIfNotMapped();
        FAIL() << "no exception";
    } catch (const Exception::OutOfMemory& ex) {
        EXPECT_NE(
            std::wstring::npos,
            std::wstring(ex.DiagnosticText().wc_str()).find(L"Recompiled code cache could not be mapped."));
        EXPECT_NE(std::wstring::npos, std::wstring(ex.UserText().wc_str())
                                          .find(L"This recompiler was unable to reserve contiguous memory "
                                                L"required for internal caches."));
        EXPECT_EQ(L"Never Reserved", ex.AllocName());
    }
    // The failed check leaves the object usable: the same cache can still be reserved and then
    // passes.
    ASSERT_NE(nullptr, cache.Reserve(1 * mb));
    EXPECT_NO_THROW(cache.ThrowIfNotMapped());
}
