/*
 * Checks how a 16-byte GIF tag is decoded into the counts that parsing relies on. A table row is
 * encoded with appendTag, decoded into a fresh GifTagInfo and compared field by field. Sizes and
 * cycles follow from FLG, NLOOP and NREG, while the A+D flag depends on the mode as well as on the
 * register list.
 */
#include <gtest/gtest.h>

#include "GifTestSupport.h"
#include "core/gs/GifUnit.h"

namespace
{

TEST(GifTag, DecodingByFlg)
{
    struct Case {
        Tag tag;
        u32 flgAfter;
        u32 regCount;
        // Bytes of data after the tag, in whole quadwords: 3 loops of 3 REGLIST registers are 9 x
        // 8 = 72 bytes, rounded up to 80. Cycles are twice this for PACKED and four times this for
        // REGLIST and IMAGE.
        u32 length;
        u32 cycles;
        const char* why;
    };
    // clang-format off
    const Case cases[] = {
        {{3, false, 0, 2, 0},  0, 2,  96,  192, "PACKED: NLOOP x NREG quadwords, twice the length in cycles"},
        {{1, true,  0, 0, 0},  0, 16, 256, 512, "PACKED with NREG 0 has 16 registers"},
        {{3, false, 1, 3, 0},  1, 3,  80,  320, "REGLIST, 9 registers: 5 quadwords, the odd one rounded up"},
        {{2, false, 1, 2, 0},  1, 2,  32,  128, "REGLIST, 4 registers: 2 quadwords"},
        {{1, false, 1, 0, 0},  1, 16, 128, 512, "REGLIST with NREG 0 has 16 registers"},
        {{5, false, 2, 4, 0},  2, 0,  80,  320, "IMAGE: NLOOP quadwords, no registers"},
        {{5, true,  3, 4, 0},  2, 0,  80,  320, "FLG 3 is IMAGE and is stored as 2"},
        {{0, true,  0, 1, 0},  0, 1,  0,   0,   "no loops, no data"},
        {{0x7fff, false, 0, 0, 0}, 0, 16, 0x7fff * 256, 0x7fff * 512, "the largest PACKED tag"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<u8> bytes;
        appendTag(bytes, c.tag);
        GifTagInfo t;
        t.Decode(bytes.data(), true);
        EXPECT_EQ(c.tag.nloop, t.loopCount);
        EXPECT_EQ(c.regCount, t.regCount);
        EXPECT_EQ(c.length, t.length);
        EXPECT_EQ(c.cycles, t.cycles);
        EXPECT_EQ(c.flgAfter, t.Flg());
        EXPECT_EQ(c.tag.eop, t.Eop());
        EXPECT_EQ(0u, t.currentReg);
        EXPECT_TRUE(t.inProgress);
        u32 w[4];
        std::memcpy(w, bytes.data(), 16);
        EXPECT_EQ(w[0], t.words[0]);
        // FLG sits in bits 26 and 27 of the second word. It is replaced before comparing so that a
        // tag sent with FLG 3 matches its stored 2.
        EXPECT_EQ((w[1] & ~(3u << 26)) | (c.flgAfter << 26), t.words[1]) << "only FLG may change";
    }
}

TEST(GifTag, RegisterListAndAd)
{
    struct Case {
        u64 regs;
        u32 nreg;
        bool buildList;
        bool hasAd;
        const char* why;
    };
    // clang-format off
    const Case cases[] = {
        {0xfedcba9876543210ull, 16, true,  true,  "nibble 14 is A+D"},
        {0x0000000000000e00ull, 3,  true,  true,  "A+D as the third register"},
        {0x0000000000001234ull, 4,  true,  false, "no A+D"},
        {0xe000000000000000ull, 1,  true,  true,  "the list is all sixteen nibbles of REGS, whatever NREG says"},
        {0x000000000000000eull, 1,  false, false, "the list is built only when asked"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<u8> bytes;
        // NREG has four bits, so 16 registers are written as 0.
        appendTag(bytes, {1, true, 0, c.nreg & 15, c.regs});
        GifTagInfo t;
        t.Decode(bytes.data(), c.buildList);
        EXPECT_EQ(c.hasAd, t.hasAd);
        if (!c.buildList) continue;
        // Sixteen entries are compared even when NREG is smaller, low nibble first.
        for (u32 i = 0; i < 16; ++i)
            EXPECT_EQ(u32((c.regs >> (i * 4)) & 15), t.regs[i]) << "nibble " << i;
    }
}

TEST(GifTag, RegisterListOfOtherModesIsNotAd)
{
    std::vector<u8> bytes;
    // Both registers are 0xe, which would mean A+D in a PACKED tag.
    appendTag(bytes, {2, true, 1, 2, 0xeeull});
    GifTagInfo t;
    t.Decode(bytes.data(), true);
    EXPECT_FALSE(t.hasAd) << "REGLIST data is not A+D";
}

} // namespace
