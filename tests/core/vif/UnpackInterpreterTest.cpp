// The interpreter against the scalar model over a table of shapes: every format, USN, mask
// bit and mode, skipping, filling and CL = WL = 0, destinations that wrap the end of data
// memory, NUM 1, 3 and 256, on both units, delivered in one block and in several.
#include <random>

#include "UnpackTestSupport.h"

namespace
{
const int formats[13] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 15};

struct CycleCase {
    const char* name;
    u32 cl, wl;
};
const CycleCase cycles[] = {
    {"skipping CL 4 WL 2", 4, 2}, {"CL = WL = 3", 3, 3}, {"filling CL 1 WL 3", 1, 3},
    {"filling CL 2 WL 5", 2, 5},  {"CL = WL = 0", 0, 0},
};

// Source bytes: the data and whatever follows it, 16 bytes past the last element at least.
struct Source {
    alignas(16) u8 bytes[vifPartialBufferBytes + 64];
};

class UnpackShapes : public UnpackFixture
{
protected:
    void Check(const UnpackOracle::Shape& s, std::mt19937& rng, bool split)
    {
        static Source src;
        for (u8& b : src.bytes)
            b = static_cast<u8>(rng());
        const u32 memBytes = DataBytes(s.unit);
        u8* vu = Data(s.unit);
        for (u32 i = 0; i < memBytes; ++i)
            vu[i] = static_cast<u8>(rng());
        std::vector<u8> expectMem(vu, vu + memBytes);
        // Split deliveries run from the partial buffer: what follows the data there is what
        // follows it in the source.
        std::memcpy(vifUnpackCache(s.unit).partialBuffer, src.bytes, vifPartialBufferBytes);

        const UnpackOracle::Result expect = UnpackOracle::run(s, src.bytes, expectMem.data());
        const u32 words = (expect.bytesRead + 3) / 4;
        const u32 taken =
            RunShape(s, src.bytes, split ? std::vector<u32>{1, 3, 4, 5} : std::vector<u32>{words + 8});

        const VifState& vif = vifState(s.unit);
        const VifRegisterBlock& regs = vifRegs(s.unit);
        ASSERT_EQ(0, std::memcmp(expectMem.data(), vu, memBytes)) << "VU memory";
        EXPECT_EQ(0, std::memcmp(expect.row, vif.row, 16)) << "row";
        EXPECT_EQ(expect.dataPos, vif.dataPos);
        EXPECT_EQ(expect.cycle, vif.cycle);
        EXPECT_EQ(words, taken);
        EXPECT_EQ(0u, regs.num);
        EXPECT_EQ(0u, vif.phase);
        EXPECT_EQ(0u, vif.curCmd);
        EXPECT_EQ(0u, vifUnpackCache(s.unit).partialBytes);
        EXPECT_TRUE(GuardsIntact(s.unit));
    }
};
} // namespace

TEST_F(UnpackShapes, EveryFormatModeMaskAndCycleMatchesTheModel)
{
    std::mt19937 rng(2026);
    for (int unit = 0; unit < 2; ++unit)
        for (int vnvl : formats)
            for (int usn = 0; usn < 2; ++usn)
                for (int masked = 0; masked < 2; ++masked)
                    for (u32 mode = 0; mode < 3; ++mode)
                        for (const CycleCase& c : cycles)
                            for (u32 num : {1u, 3u, 256u})
                                for (bool split : {false, true}) {
                                    UnpackOracle::Shape s;
                                    s.unit = unit;
                                    s.vnvl = vnvl;
                                    s.usn = usn;
                                    s.masked = masked;
                                    s.mode = mode;
                                    s.cl = c.cl;
                                    s.wl = c.wl;
                                    s.num = num;
                                    // Near the end of data memory, so that most shapes wrap.
                                    const u32 quads = DataBytes(unit) / 16;
                                    s.addr = quads - 1 - rng() % 4;
                                    s.mask = rng();
                                    for (int i = 0; i < 4; ++i)
                                        s.row[i] = rng(), s.col[i] = rng();
                                    SCOPED_TRACE(testing::Message()
                                                 << "VIF" << unit << " vn/vl " << vnvl << " usn " << usn
                                                 << " m " << masked << " mode " << mode << " " << c.name
                                                 << " num " << num << (split ? " split" : " one block"));
                                    Check(s, rng, split);
                                    if (HasFatalFailure()) return;
                                }
}
