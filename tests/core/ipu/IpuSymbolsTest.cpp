// The symbol decoders of the macroblock layer against the test encoder's tables, written out
// from the standard: each table is prefix-free (and the DC size tables complete), and every
// entry decodes to its symbol and its length; plus the coefficient decoders' edge cases.
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "IpuEncoder.h"
#include "IpuTestSupport.h"

#include "core/ipu/IpuCoefficients.h"
#include "core/ipu/IpuIdct.h"
#include "core/ipu/IpuState.h"
#include "core/ipu/IpuVlc.h"

namespace
{

class IpuSymbols : public IpuMachine
{
protected:
    // Puts the stream into the FIFO with a fresh window.
    void Feed(const MpegWriter& w)
    {
        ipuBitstreamState = IpuBitstreamState();
        ipuInputFifo = IpuQuadFifo();
        ipuCommandState = IpuCommandState();
        ASSERT_GT(ipuQueue(w.bytes(1)), 0);
        ASSERT_TRUE(ipuBitsEnsure(32));
    }
    static u32 Consumed() { return ipuBitstreamState.bitPos; }
    // Weights and scale that make every reconstructed value equal its level.
    static void UnitQuantiser()
    {
        IpuDecoderState& d = ipuDecoderState;
        std::memset(d.intraWeights, 16, 64);
        std::memset(d.nonIntraWeights, 16, 64);
        std::memset(d.block, 0, sizeof(d.block));
        d.pendingCoefficient = 0;
    }
};

template <typename T> std::vector<std::string> codesOf(const std::vector<T>& table)
{
    std::vector<std::string> codes;
    for (const T& e : table)
        codes.push_back(codeBits(e.code));
    return codes;
}

bool prefixFree(const std::vector<std::string>& codes)
{
    for (size_t i = 0; i < codes.size(); ++i)
        for (size_t j = 0; j < codes.size(); ++j)
            if (i != j && codes[j].compare(0, codes[i].size(), codes[i]) == 0) return false;
    return true;
}

double kraft(const std::vector<std::string>& codes)
{
    double sum = 0;
    for (const std::string& c : codes)
        sum += std::ldexp(1.0, -int(c.size()));
    return sum;
}

} // namespace

TEST_F(IpuSymbols, TheTablesArePrefixFreeAndTheDcSizeTablesComplete)
{
    EXPECT_TRUE(prefixFree(codesOf(annexB1())));
    EXPECT_TRUE(prefixFree(codesOf(annexB2())));
    EXPECT_TRUE(prefixFree(codesOf(annexB9())));
    EXPECT_TRUE(prefixFree(codesOf(annexB12())));
    EXPECT_TRUE(prefixFree(codesOf(annexB13())));
    EXPECT_TRUE(prefixFree(codesOf(annexB14())));
    EXPECT_TRUE(prefixFree(codesOf(annexB15())));
    EXPECT_EQ(1.0, kraft(codesOf(annexB12())));
    EXPECT_EQ(1.0, kraft(codesOf(annexB13())));
    // Only 000000000 is left out of the pattern codes, only twelve leading zeros of table zero.
    EXPECT_EQ(1.0 - std::ldexp(1.0, -9), kraft(codesOf(annexB9())));
    EXPECT_EQ(1.0 - std::ldexp(1.0, -12), kraft(codesOf(annexB14())));
    EXPECT_LE(kraft(codesOf(annexB15())), 1.0);
    // Both coefficient tables code the same symbols.
    std::set<std::pair<int, int>> zero, one;
    for (const AnnexCoefficient& c : annexB14())
        zero.insert({c.run, c.level});
    for (const AnnexCoefficient& c : annexB15())
        one.insert({c.run, c.level});
    EXPECT_EQ(annexB14().size(), zero.size());
    EXPECT_EQ(zero, one);
    EXPECT_EQ(113u, annexB14().size());
}

TEST_F(IpuSymbols, EveryCoefficientCodeDecodesToItsRunLevelAndLength)
{
    for (int tableOne = 0; tableOne < 2; ++tableOne) {
        for (const AnnexCoefficient& c : tableOne ? annexB15() : annexB14()) {
            SCOPED_TRACE(std::string(tableOne ? "B.15 " : "B.14 ") + c.code);
            const std::string bits = codeBits(c.code);
            u32 index = 0;
            for (char b : bits)
                index = index * 2 + (b == '1');
            index <<= 16 - bits.size();
            const IpuCoefficientCode& e = ipuLookupCoefficient(ipuCoefficientTables[tableOne],
                                                               index | ((1u << (16 - bits.size())) - 1));
            EXPECT_EQ(c.run, e.run);
            EXPECT_EQ(bits.size(), e.length);
            if (c.run < 64) EXPECT_EQ(c.level, e.level);
            if (c.run >= 64) continue;

            // Through the intra decoder: the symbol lands at 1 + run with its level (weights
            // 16 and scale 1 reconstruct the level itself), and the block ends after it.
            ipuResetAll();
            UnitQuantiser();
            ipuDecoderState.quantizerScale = 1;
            ipuDecoderState.intraVlcFormat = tableOne;
            MpegWriter w;
            w.coefficient(c.run, -c.level, tableOne).endOfBlock(tableOne);
            Feed(w);
            ASSERT_TRUE(mpegGetIntraBlock());
            EXPECT_EQ(-c.level, ipuDecoderState.block[ipuZigzagScan[1 + c.run]]);
            EXPECT_EQ(w.size(), Consumed());
        }
    }
}

TEST_F(IpuSymbols, TheOtherTablesDecodeEveryEntry)
{
    for (const AnnexCode& c : annexB1()) {
        SCOPED_TRACE(c.code);
        Feed(MpegWriter().bits(c.code));
        const u32 r = mpegGetMacroblockAddressIncrement();
        EXPECT_EQ(u32(c.value), r & 0xffff);
        EXPECT_EQ(codeBits(c.code).size(), r >> 16);
    }
    for (int qst = 0; qst < 2; ++qst)
        for (const AnnexCode& c : annexB9()) {
            SCOPED_TRACE(c.code);
            Feed(MpegWriter().bits(c.code).bits("1"));
            EXPECT_EQ(c.value, mpegGetCodedBlockPattern());
            EXPECT_EQ(codeBits(c.code).size(), Consumed());
        }
    Feed(MpegWriter().bits("0000 0000 0111"));
    EXPECT_EQ(0, mpegGetCodedBlockPattern());
    EXPECT_EQ(0u, Consumed()) << "000000000 is no code";

    // Every size with the smallest and largest differential of each sign.
    for (int luma = 0; luma < 2; ++luma)
        for (int size = 0; size <= 11; ++size) {
            const int lo = size ? 1 << (size - 1) : 0;
            const int hi = size ? (1 << size) - 1 : 0;
            for (int diff : {lo, hi, -lo, -hi}) {
                SCOPED_TRACE(std::to_string(size) + " " + std::to_string(diff));
                MpegWriter w;
                luma ? w.lumaDc(diff) : w.chromaDc(diff);
                Feed(w.bits("1"));
                EXPECT_EQ(diff, luma ? mpegGetLumaDcDiff() : mpegGetChromaDcDiff());
                EXPECT_EQ(w.size() - 1, Consumed());
            }
        }

    for (int qst = 0; qst < 2; ++qst)
        for (int code = 0; code < 32; ++code) {
            ipuDecoderState.qScaleType = qst;
            Feed(MpegWriter().value(code, 5));
            EXPECT_EQ(qst ? table7_6()[code] : 2 * code, mpegGetQuantizerScale());
            EXPECT_EQ(5u, Consumed());
        }
}

TEST_F(IpuSymbols, CoefficientEdgeCases)
{
    IpuDecoderState& d = ipuDecoderState;
    // 0110 ends an intra block in table one, but MPEG-1 reads table zero: run 1, level 1.
    UnitQuantiser();
    d.quantizerScale = 1;
    d.intraVlcFormat = 1;
    Feed(MpegWriter().bits("0110").bits("10"));
    ASSERT_TRUE(mpegGetIntraBlock());
    EXPECT_EQ(4u, Consumed());
    EXPECT_EQ(0, d.block[ipuZigzagScan[2]]);
    UnitQuantiser();
    d.mpeg1 = 1;
    Feed(MpegWriter().bits("0110").bits("10"));
    ASSERT_TRUE(mpegGetIntraBlock());
    EXPECT_EQ(6u, Consumed());
    // The MPEG-1 oddification of the intra table level 1 with W = 16, q = 1: (1 - 1) | 1.
    EXPECT_EQ(1, d.block[ipuZigzagScan[2]]);
    d.mpeg1 = 0;
    d.intraVlcFormat = 0;

    // A non-intra block opening with 1s: level 1 at position 0. W 16, q 2: (3 * 32) >> 5 = 3.
    UnitQuantiser();
    d.quantizerScale = 2;
    Feed(MpegWriter().bits("10").bits("10"));
    ASSERT_TRUE(mpegGetNonIntraBlock());
    EXPECT_EQ(3, d.block[0]);
    EXPECT_EQ(4u, Consumed());
    // ... while 10 after the first coefficient ends the block.
    UnitQuantiser();
    Feed(MpegWriter().bits("11").bits("10").bits("11"));
    ASSERT_TRUE(mpegGetNonIntraBlock());
    EXPECT_EQ(-3, d.block[0]);
    EXPECT_EQ(4u, Consumed());

    // The MPEG-1 16-bit escape 0x80 0x20 is -224; W 16, q 1, non-intra: k = -449,
    // m = -7184 / 32 = -224 (truncated), then -224 | 1 = -223.
    UnitQuantiser();
    d.quantizerScale = 1;
    d.mpeg1 = 1;
    Feed(MpegWriter().bits("0000 01 000000 1000 0000 0010 0000").endOfBlock());
    ASSERT_TRUE(mpegGetNonIntraBlock());
    EXPECT_EQ(-223, d.block[0]);
    d.mpeg1 = 0;

    // An escape with run 63 after position 5 ends the block: nothing stored, its 12 level bits
    // not consumed.
    UnitQuantiser();
    MpegWriter w;
    w.coefficient(4, 1); // position 5
    const size_t before = w.size();
    w.escape(63, 100);
    Feed(w);
    ASSERT_TRUE(mpegGetIntraBlock());
    EXPECT_EQ(1, d.block[ipuZigzagScan[5]]);
    EXPECT_EQ(before + 12, Consumed());
    int stored = 0;
    for (s16 v : d.block)
        stored += v != 0;
    EXPECT_EQ(1, stored);

    // Twelve leading zeros end the block without consuming anything.
    UnitQuantiser();
    Feed(MpegWriter().coefficient(0, 2).bits("0000 0000 0000 1"));
    ASSERT_TRUE(mpegGetIntraBlock());
    EXPECT_EQ(5u, Consumed());
    EXPECT_EQ(2, d.block[ipuZigzagScan[1]]);

    // The alternate scan puts position 1 at (1, 0): row 1 of the IDCT order, column 0.
    UnitQuantiser();
    d.alternateScan = 1;
    Feed(MpegWriter().coefficient(0, 5).endOfBlock());
    ASSERT_TRUE(mpegGetIntraBlock());
    EXPECT_EQ(5, d.block[8 * ipuIdctIndex(1) + ipuIdctIndex(0)]);
    d.alternateScan = 0;
}

TEST_F(IpuSymbols, TheScanTablesAreTheZigzagAndAlternateOrdersInIdctOrder)
{
    // The zigzag walks the anti-diagonals, alternating direction.
    int i = 0;
    for (int s = 0; s < 15; ++s)
        for (int k = 0; k <= s; ++k) {
            const int v = (s % 2) ? k : s - k;
            const int u = s - v;
            if (v > 7 || u > 7) continue;
            EXPECT_EQ(8 * ipuIdctIndex(v) + ipuIdctIndex(u), ipuZigzagScan[i]) << i;
            ++i;
        }
    // The alternate scan: its first column entries and a permutation.
    const int firstAlt[][2] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}};
    for (int j = 0; j < 8; ++j)
        EXPECT_EQ(8 * ipuIdctIndex(firstAlt[j][0]) + ipuIdctIndex(firstAlt[j][1]), ipuAlternateScan[j]) << j;
    std::set<int> seen(ipuAlternateScan, ipuAlternateScan + 64);
    EXPECT_EQ(64u, seen.size());
    EXPECT_EQ(8 * ipuIdctIndex(7) + ipuIdctIndex(7), ipuAlternateScan[63]);
}
