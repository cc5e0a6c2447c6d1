// The in-memory memory-card component: instances by type, cards present or absent per port and
// slot, bit-clearing saves, block erases, content checksums, and every range checked against
// the card.
#include <gtest/gtest.h>

#include <vector>

#include "SystemBase/McdMemoryCards.h"

namespace
{

using namespace McdMemoryCards;

// Each test starts with a fresh instance holding one blank card, in port 1, slot 3. The other
// places stay empty, so a mix-up of port and slot shows as an absent card.
class McdMemory : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mcd = library.New(8);
        ASSERT_NE(mcd, nullptr);
        Insert(mcd, 1, 3);
    }
    void TearDown() override { library.Delete(mcd); }
    McdComponentApi* mcd = nullptr;
};

TEST(McdMemoryLibrary, OnlyType8MakesAnInstance)
{
    for (int type : {0, 1, 7, 9, 16})
        EXPECT_EQ(library.New(type), nullptr) << type;
    McdComponentApi* a = library.New(8);
    McdComponentApi* b = library.New(8);
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, b);
    // The component is a table of function pointers, so the instance is passed again as the first
    // argument of each call.
    a->Open(a, 0);
    a->Close(a);
    library.Delete(a);
    library.Delete(b);
}

TEST_F(McdMemory, PresenceAndSizes)
{
    EXPECT_EQ(mcd->IsPresent(mcd, 1, 3), 1);
    EXPECT_EQ(mcd->IsPresent(mcd, 0, 0), 0);
    // Port 2 and slot 8 lie just outside the valid numbers and must read as absent.
    EXPECT_EQ(mcd->IsPresent(mcd, 2, 0), 0);
    EXPECT_EQ(mcd->IsPresent(mcd, 0, 8), 0);
    // Filled with other values first, so the checks prove that the call wrote the fields.
    McdSizeInfo info = {1, 2, 3, 4};
    mcd->GetSizeInfo(mcd, 1, 3, &info);
    EXPECT_EQ(info.sectorSize, 512);
    EXPECT_EQ(info.eraseBlockSizeInSectors, 16);
    EXPECT_EQ(info.mcdSizeInSectors, 0x4000u);
    Remove(mcd, 1, 3);
    EXPECT_EQ(mcd->IsPresent(mcd, 1, 3), 0);
    EXPECT_EQ(Bytes(mcd, 1, 3), nullptr);
}

TEST_F(McdMemory, SavesOnlyClearBitsAndErasesSetABlock)
{
    const u8 first[2] = {0xf0, 0x3c};
    const u8 second[2] = {0x0f, 0xff};
    EXPECT_EQ(mcd->Save(mcd, 1, 3, first, 1000, 2), 1);
    // A save ANDs new data into the card: 0xf0 & 0x0f is 0x00 and 0x3c & 0xff stays 0x3c. The read
    // starts one byte early and ends one late to show untouched neighbours.
    mcd->Save(mcd, 1, 3, second, 1000, 2);
    u8 back[4];
    EXPECT_EQ(mcd->Read(mcd, 1, 3, back, 999, 4), 1);
    EXPECT_EQ(std::vector<u8>(back, back + 4), (std::vector<u8>{0xff, 0x00, 0x3c, 0xff}));

    u8* card = Bytes(mcd, 1, 3);
    // An erase block is 16 sectors of 528 bytes, or 8448. Three blocks are zeroed and the middle
    // one erased, so a spill to either side would show.
    std::fill(card, card + 3 * 8448, 0);
    EXPECT_EQ(mcd->EraseBlock(mcd, 1, 3, 8448), 1);
    EXPECT_EQ(card[8447], 0u);
    for (u32 i = 8448; i < 2 * 8448; i++)
        ASSERT_EQ(card[i], 0xffu);
    EXPECT_EQ(card[2 * 8448], 0u);
}

TEST_F(McdMemory, RangesOutsideTheCard)
{
    const u32 size = cardBytes;
    EXPECT_EQ(size, 0x4000u * 528u);
    const u8 zeros[8] = {};
    u8* card = Bytes(mcd, 1, 3);
    struct Range {
        u32 offset;
        int size;
    };
    // The third range wraps: 0xfffffffc + 8 is 4 in 32 bits, so comparing the plain sum with the
    // card size would let it pass.
    for (const Range& r : {Range{size - 4, 8}, Range{size, 1}, Range{0xfffffffc, 8}, Range{0, -1}}) {
        SCOPED_TRACE(r.offset);
        EXPECT_EQ(mcd->Save(mcd, 1, 3, zeros, r.offset, r.size), 0);
        // Prefilled with 1 to show that a refused read still fills the buffer with 0xff.
        u8 back[8] = {1, 1, 1, 1, 1, 1, 1, 1};
        if (r.size > 0) {
            EXPECT_EQ(mcd->Read(mcd, 1, 3, back, r.offset, r.size), 0);
            for (int i = 0; i < r.size; i++)
                EXPECT_EQ(back[i], 0xffu);
        }
    }
    EXPECT_EQ(card[size - 1], 0xffu) << "nothing changed at the end";
    // One byte later than the last possible block start, so the erase would end one byte past the
    // card.
    EXPECT_EQ(mcd->EraseBlock(mcd, 1, 3, size - 8448 + 1), 0);
    EXPECT_EQ(mcd->EraseBlock(mcd, 1, 3, size - 8448), 1);
    EXPECT_EQ(mcd->Save(mcd, 0, 0, zeros, 0, 8), 0) << "an absent card";
    u8 back[2] = {};
    mcd->Read(mcd, 0, 0, back, 0, 2);
    EXPECT_EQ(back[0], 0xffu);
}

TEST_F(McdMemory, ChecksumsFollowTheContent)
{
    Insert(mcd, 0, 0);
    const u64 blank = mcd->GetChecksum(mcd, 0, 0);
    EXPECT_EQ(mcd->GetChecksum(mcd, 1, 3), blank) << "two blank cards";
    // Clears a single bit of byte 5. Erasing block 0 sets it again, and the checksum must return
    // to the blank value.
    const u8 z = 0xfe;
    mcd->Save(mcd, 0, 0, &z, 5, 1);
    const u64 changed = mcd->GetChecksum(mcd, 0, 0);
    EXPECT_NE(changed, blank);
    mcd->EraseBlock(mcd, 0, 0, 0);
    EXPECT_EQ(mcd->GetChecksum(mcd, 0, 0), blank);
}

} // namespace
