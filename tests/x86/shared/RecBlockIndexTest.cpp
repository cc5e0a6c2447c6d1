// The block index on a byte buffer in place of generated code: jump sites are 32-bit
// displacement words inside the buffer, targets are addresses inside it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "x86/shared/RecBlockIndex.h"

namespace
{

struct FakeCode {
    alignas(4) u8 bytes[4096];
    FakeCode() { std::memset(bytes, 0xcc, sizeof(bytes)); }
    uptr At(int offset) { return (uptr)&bytes[offset]; }
    u32* Site(int offset) { return (u32*)&bytes[offset]; }
    // Where the jump whose displacement lives at offset lands.
    uptr TargetOf(int offset) { return At(offset) + 4 + *Site(offset); }
};

TEST(RecBlockIndex, FindOnEmptyOneAndMany)
{
    RecBlockIndex index;
    EXPECT_EQ(index.Find(0x1000), -1);
    EXPECT_EQ(index.Count(), 0);
    EXPECT_EQ(index.Room(), 0x4000);
    EXPECT_EQ(index.GetDefaultTarget(), 0u);

    index.Add(0x2000, 0x100);
    // With one record no comparison is made: even a pc before it gives 0.
    EXPECT_EQ(index.Find(0x0), 0);
    EXPECT_EQ(index.Find(0x2000), 0);
    EXPECT_EQ(index.Find(0xfffffffc), 0);

    index.Add(0x1000, 0x200);
    index.Add(0x3000, 0x300);
    index.Add(0x2800, 0x400);
    // Sorted: 0x1000, 0x2000, 0x2800, 0x3000.
    const u32 starts[] = {0x1000, 0x2000, 0x2800, 0x3000};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(index[k].startPc, starts[k]);
    struct Case {
        u32 pc;
        int expected;
        const char* why;
    } cases[] = {
        {0x0, 0, "before every record"},
        {0x1000, 0, "exactly the first start"},
        {0x1ffc, 0, "just below the second start"},
        {0x2000, 1, "exactly the second start"},
        {0x2804, 2, "inside the third"},
        {0x3000, 3, "the last start"},
        {0xfffffffc, 3, "far above every record"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(index.Find(c.pc), c.expected) << c.why;
}

TEST(RecBlockIndex, AddStoresZeroSizesAndInsertsAfterEqualStarts)
{
    RecBlockIndex index;
    index.Add(0x500, 0x10);
    index.Add(0x100, 0x20);
    RecBlockEntry* second = index.Add(0x500, 0x30);
    EXPECT_EQ(second->startPc, 0x500u);
    EXPECT_EQ(second->hostCode, 0x30u);
    EXPECT_EQ(second->size, 0);
    EXPECT_EQ(second->hostBytes, 0);
    ASSERT_EQ(index.Count(), 3);
    EXPECT_EQ(index[0].hostCode, 0x20u);
    EXPECT_EQ(index[1].hostCode, 0x10u);
    EXPECT_EQ(index[2].hostCode, 0x30u) << "a second record of the same start goes after the first";
    EXPECT_EQ(second, &index[2]);
    EXPECT_EQ(index.Find(0x500), 2);
}

TEST(RecBlockIndex, AttachJumpAndAddRepointSites)
{
    FakeCode code;
    RecBlockIndex index;
    index.SetDefaultTarget(code.At(0));

    // Nothing compiled at 0x4000 yet: the site goes to the default target.
    index.AttachJump(0x4000, code.Site(100));
    EXPECT_EQ(code.TargetOf(100), code.At(0));
    // A record that merely covers 0x4000 from below is not a block starting there.
    index.Add(0x3ff0, code.At(2000));
    index.AttachJump(0x4000, code.Site(200));
    EXPECT_EQ(code.TargetOf(200), code.At(0));
    EXPECT_EQ(index.JumpSiteCount(0x4000), 2);

    // Compiling 0x4000 points both recorded sites at its code; the other site stays.
    index.AttachJump(0x5000, code.Site(300));
    index.Add(0x4000, code.At(1000));
    EXPECT_EQ(code.TargetOf(100), code.At(1000));
    EXPECT_EQ(code.TargetOf(200), code.At(1000));
    EXPECT_EQ(code.TargetOf(300), code.At(0));

    // A jump attached after the block exists links straight to it, also backwards.
    index.AttachJump(0x4000, code.Site(1500));
    EXPECT_EQ(code.TargetOf(1500), code.At(1000));
    EXPECT_EQ(*code.Site(1500), (u32)(1000 - 1504));
    EXPECT_EQ(index.JumpSiteCount(0x4000), 3);
}

TEST(RecBlockIndex, GrowsPastItsRoomKeepingOrderAndSites)
{
    FakeCode code;
    RecBlockIndex index;
    index.SetDefaultTarget(code.At(0));
    index.AttachJump(0x8, code.Site(16));
    // Descending starts make every insertion shift the whole array.
    const int total = 0x4000 + 0x2000 + 10;
    for (int k = total - 1; k >= 0; --k)
        index.Add(0x1000 + 8 * (u32)k, code.At(k & 0xff));
    EXPECT_EQ(index.Count(), total);
    // Grown before the insertion that would fill it: at 16,383 and at 24,575 records.
    EXPECT_EQ(index.Room(), 0x4000 + 2 * 0x2000);
    for (int k = 0; k < total; ++k)
        ASSERT_EQ(index[k].startPc, 0x1000 + 8 * (u32)k) << k;
    EXPECT_EQ(index.JumpSiteCount(0x8), 1);
    index.Add(0x8, code.At(64));
    EXPECT_EQ(code.TargetOf(16), code.At(64));

    // Emptying keeps the room.
    index.Clear();
    EXPECT_EQ(index.Count(), 0);
    EXPECT_EQ(index.Room(), 0x4000 + 2 * 0x2000);
}

TEST(RecBlockIndex, ClearForgetsSitesWithoutWritingThem)
{
    FakeCode code;
    RecBlockIndex index;
    index.SetDefaultTarget(code.At(0));
    index.Add(0x100, code.At(512));
    index.AttachJump(0x100, code.Site(40));
    EXPECT_EQ(code.TargetOf(40), code.At(512));

    index.Clear();
    EXPECT_EQ(index.Find(0x100), -1);
    EXPECT_EQ(index.JumpSiteCount(0x100), 0);
    EXPECT_EQ(code.TargetOf(40), code.At(512)) << "emptying must not touch the code";

    // A new block at the same start no longer reaches the forgotten site.
    index.Add(0x100, code.At(768));
    EXPECT_EQ(code.TargetOf(40), code.At(512));
}

TEST(RecBlockIndex, RemoveRangeRepointsSitesToTheDefaultAndKeepsThem)
{
    FakeCode code;
    RecBlockIndex index;
    index.SetDefaultTarget(code.At(0));
    index.Add(0x100, code.At(1000));
    index.Add(0x200, code.At(1100));
    index.Add(0x300, code.At(1200));
    index.Add(0x400, code.At(1300));
    index.AttachJump(0x100, code.Site(20));
    index.AttachJump(0x200, code.Site(24));
    index.AttachJump(0x300, code.Site(28));
    index.AttachJump(0x300, code.Site(32));
    index.AttachJump(0x400, code.Site(36));

    index.RemoveRange(1, 2); // the records of 0x200 and 0x300
    ASSERT_EQ(index.Count(), 2);
    EXPECT_EQ(index[0].startPc, 0x100u);
    EXPECT_EQ(index[1].startPc, 0x400u);
    EXPECT_EQ(code.TargetOf(20), code.At(1000));
    EXPECT_EQ(code.TargetOf(24), code.At(0));
    EXPECT_EQ(code.TargetOf(28), code.At(0));
    EXPECT_EQ(code.TargetOf(32), code.At(0));
    EXPECT_EQ(code.TargetOf(36), code.At(1300));
    EXPECT_EQ(index.JumpSiteCount(0x300), 2);

    // Recompiling relinks the kept sites.
    index.Add(0x300, code.At(1400));
    EXPECT_EQ(code.TargetOf(28), code.At(1400));
    EXPECT_EQ(code.TargetOf(32), code.At(1400));
    EXPECT_EQ(code.TargetOf(24), code.At(0));
    EXPECT_EQ(index[1].startPc, 0x300u);
}

} // namespace
