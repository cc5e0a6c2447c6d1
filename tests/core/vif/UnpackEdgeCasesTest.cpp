// The edge cases of UNPACK, worked out by hand, and what happens when the EE rewrites the
// unpack's registers while it waits for data.
#include <thread>

#include "tests/core/MtvuQueued.h"
#include "EmitterTestSupport.h"
#include "SystemBase/CoreConfig.h"
#include "core/gs/GsRing.h"
#include "UnpackTestSupport.h"

namespace
{
// Shape leaves the oracle's other defaults alone: ADDR 0, mode 0, unmasked, USN 0, row and column
// zero. A test therefore sets only the fields it is about.
class UnpackEdgeCases : public UnpackFixture
{
protected:
    // The index counts quadwords and is neither wrapped nor checked: 0-255 is valid for unit 0 and
    // 0-1023 for unit 1. A test whose unpack wraps has to reduce the index itself.
    u32* Quad(int unit, u32 index) { return reinterpret_cast<u32*>(Data(unit) + 16 * index); }
    void ExpectQuad(int unit, u32 index, u32 x, u32 y, u32 z, u32 w, const char* why)
    {
        const u32* q = Quad(unit, index);
        EXPECT_EQ(x, q[0]) << why << ": quadword " << index << " x";
        EXPECT_EQ(y, q[1]) << why << ": quadword " << index << " y";
        EXPECT_EQ(z, q[2]) << why << ": quadword " << index << " z";
        EXPECT_EQ(w, q[3]) << why << ": quadword " << index << " w";
    }
    // Fills 1024 words for unit 0 and 4096 for unit 1 and leaves the guard areas alone. A nonzero
    // fill lets a test tell an untouched quadword from one written with zeros.
    void ClearData(int unit, u32 fill = 0) { std::fill_n(Quad(unit, 0), DataBytes(unit) / 4, fill); }

    static UnpackOracle::Shape Shape(int unit, int vnvl, u32 num, u32 cl = 1, u32 wl = 1)
    {
        UnpackOracle::Shape s;
        s.unit = unit;
        s.vnvl = vnvl;
        s.num = num;
        s.cl = cl;
        s.wl = wl;
        return s;
    }
};

alignas(16) u32 source[1100];

// Words after the given ones become 0xabababab, so a read past the intended data is recognisable
// in the result. The list is copied without a bound and must not exceed the 1100 words of the
// array.
void fillSource(std::initializer_list<u32> words)
{
    std::fill(std::begin(source), std::end(source), 0xabababab);
    std::copy(words.begin(), words.end(), source);
}
} // namespace

TEST_F(UnpackEdgeCases, S16OfTheSignBitFollowsUsn)
{
    for (bool usn : {false, true}) {
        ClearData(0);
        UnpackOracle::Shape s = Shape(0, 1, 1);
        s.usn = usn;
        fillSource({0x8000});
        // The element is only 2 bytes, but data is taken in whole words: (2 + 3) / 4 = 1. The
        // other three words of the block are left.
        EXPECT_EQ(1u, RunShape(s, reinterpret_cast<u8*>(source), {4}));
        const u32 v = usn ? 0x8000 : 0xffff8000;
        ExpectQuad(0, 0, v, v, v, v, usn ? "USN 1" : "USN 0");
    }
}

TEST_F(UnpackEdgeCases, V4_5IgnoresUsnAndMode)
{
    for (u32 mode : {0u, 1u, 2u})
        for (bool usn : {false, true}) {
            ClearData(1);
            UnpackOracle::Shape s = Shape(1, 15, 1);
            s.usn = usn;
            s.mode = mode;
            // The row is nonzero so that a wrongly applied mode would show: offset mode would give
            // 0x1000 + 0xf8 in x, and difference mode would also change the row.
            for (int i = 0; i < 4; ++i)
                s.row[i] = 0x1000 + i;
            fillSource({0xffff});
            RunShape(s, reinterpret_cast<u8*>(source), {4});
            // Each 5-bit field is 0x1f, and 0x1f << 3 = 0xf8; bit 15 becomes 1 << 7 = 0x80.
            ExpectQuad(1, 0, 0xf8, 0xf8, 0xf8, 0x80, "V4-5 0xffff");
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(0x1000u + i, vif1State.row[i]) << "the row stays";
        }
}

TEST_F(UnpackEdgeCases, SkippingCl4Wl2Num3WritesQuadwords014)
{
    ClearData(0, 0x5a5a5a5a);
    fillSource({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    // NUM counts written quadwords, not skipped ones, so 3 elements of 4 words are taken. With CL
    // 4 and WL 2, vectors 0 and 1 go to positions 0 and 1, and vector 2 opens the next cycle at
    // position 4.
    EXPECT_EQ(12u, RunShape(Shape(0, 12, 3, 4, 2), reinterpret_cast<u8*>(source), {64}));
    ExpectQuad(0, 0, 1, 2, 3, 4, "first");
    ExpectQuad(0, 1, 5, 6, 7, 8, "second");
    ExpectQuad(0, 2, 0x5a5a5a5a, 0x5a5a5a5a, 0x5a5a5a5a, 0x5a5a5a5a, "skipped");
    ExpectQuad(0, 3, 0x5a5a5a5a, 0x5a5a5a5a, 0x5a5a5a5a, 0x5a5a5a5a, "skipped");
    ExpectQuad(0, 4, 9, 10, 11, 12, "third");
    ExpectQuad(0, 5, 0x5a5a5a5a, 0x5a5a5a5a, 0x5a5a5a5a, 0x5a5a5a5a, "after the unpack");
    // Three quadwords written plus the two skipped by the one finished cycle make 5. The second
    // cycle has written one of its two, which leaves the cycle position at 1.
    EXPECT_EQ(5u * 16, vif0State.dataPos);
    EXPECT_EQ(1u, vif0State.cycle);
}

TEST_F(UnpackEdgeCases, FillingCl1Wl2FillsFromTheNextElementWithoutUsingIt)
{
    // Cycle row 1 takes x and z from the row, y and w from column 1: the fills are defined.
    for (bool split : {false, true}) {
        ClearData(1);
        UnpackOracle::Shape s = Shape(1, 12, 4, 1, 2);
        s.masked = true;
        // 0x99 is 10 01 10 01 in binary, lowest lane first: 1 takes row[lane], 2 takes col[cycle
        // row]. In cycle row 1 both y and w therefore read col[1] = 0xc1, not col[3].
        s.mask = 0x99u << 8; // lanes x=1, y=2, z=1, w=2 in row 1; row 0 all data
        const u32 row[4] = {0x70, 0x71, 0x72, 0x73}, col[4] = {0xc0, 0xc1, 0xc2, 0xc3};
        std::memcpy(s.row, row, 16);
        std::memcpy(s.col, col, 16);
        fillSource({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
        // A split delivery runs from the partial buffer, so the buffer is primed with the source
        // beforehand: the words behind the received data are then the same in both deliveries. The
        // source is 4400 bytes, so 4096 are copied.
        std::memcpy(vifUnpackCache(1).partialBuffer, source, sizeof(source) < 4096 ? sizeof(source) : 4096);
        // NUM 4 with CL 1 and WL 2 is two cycles of one element each, 2 * 4 = 8 words. In the
        // split run they arrive as blocks of 3, 3 and 2, the last offer of 3 being taken only in
        // part.
        EXPECT_EQ(8u, RunShape(s, reinterpret_cast<u8*>(source),
                               split ? std::vector<u32>{3} : std::vector<u32>{64}))
            << "two elements are received";
        ExpectQuad(1, 0, 1, 2, 3, 4, "element 0");
        ExpectQuad(1, 1, 0x70, 0xc1, 0x72, 0xc1, "fill");
        ExpectQuad(1, 2, 5, 6, 7, 8, "element 1");
        ExpectQuad(1, 3, 0x70, 0xc1, 0x72, 0xc1, "fill after the data");
        EXPECT_EQ(4u * 16, vif1State.dataPos);
    }
    // Unmasked, a fill repeats the element at the source position: element 1, then the words
    // after the data.
    ClearData(1);
    fillSource({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    // Quadword 1 reads element 0 * 1 + 1 = 1, and quadword 3 reads element 1 * 1 + 1 = 2. Element
    // 2 lies behind the 8 words received, so the source must be readable past the end of the data.
    RunShape(Shape(1, 12, 4, 1, 2), reinterpret_cast<u8*>(source), {64});
    ExpectQuad(1, 1, 5, 6, 7, 8, "fill from element 1");
    ExpectQuad(1, 3, 9, 10, 11, 12, "fill from the words after the data");
}

// VIF0's data memory is 4 KB, 256 quadwords. The wrap applies to each write address, while dataPos
// runs on to 255 + 2 = 257 quadwords.
TEST_F(UnpackEdgeCases, Vif0Address255WrapsToQuadwordZero)
{
    ClearData(0);
    UnpackOracle::Shape s = Shape(0, 12, 2);
    s.addr = 255;
    fillSource({1, 2, 3, 4, 5, 6, 7, 8});
    RunShape(s, reinterpret_cast<u8*>(source), {64});
    ExpectQuad(0, 255, 1, 2, 3, 4, "quadword 255");
    ExpectQuad(0, 0, 5, 6, 7, 8, "then quadword 0");
    EXPECT_EQ(257u * 16, vif0State.dataPos) << "dataPos keeps counting";
    EXPECT_TRUE(GuardsIntact(0));
}

TEST_F(UnpackEdgeCases, DifferenceModeAccumulatesIntoTheRow)
{
    // S-32 copies its one word to the four lanes, so each vector adds 1 to each row entry: x goes
    // 1, 2, 3, 4. The written quadword is the row after the addition, and the last sum has to end
    // up in the unit's row.
    UnpackOracle::Shape s = Shape(0, 0, 3);
    s.mode = 2;
    const u32 row[4] = {1, 2, 3, 4};
    std::memcpy(s.row, row, 16);
    fillSource({1, 1, 1});
    RunShape(s, reinterpret_cast<u8*>(source), {64});
    ExpectQuad(0, 0, 2, 3, 4, 5, "first");
    ExpectQuad(0, 1, 3, 4, 5, 6, "second");
    ExpectQuad(0, 2, 4, 5, 6, 7, "third");
    const u32 after[4] = {4, 5, 6, 7};
    EXPECT_EQ(0, std::memcmp(after, vif0State.row, 16));
}

TEST_F(UnpackEdgeCases, MaskValue3KeepsTheLaneInEveryMode)
{
    // Lanes y and w protected in every cycle row; MODE 3 is taken as offset mode.
    for (u32 mode : {0u, 1u, 2u, 3u})
        for (int vnvl : {0, 12, 14}) {
            ClearData(0, 0x77777777);
            UnpackOracle::Shape s = Shape(0, vnvl, 4);
            s.masked = true;
            s.mode = mode;
            // 0xCC is 11 00 11 00 in binary: x and z take data, y and w are protected. The same
            // byte repeats for the four cycle rows, so the cycle position makes no difference.
            s.mask = 0xCCCCCCCC;
            fillSource({10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160});
            RunShape(s, reinterpret_cast<u8*>(source), {64});
            for (u32 q = 0; q < 4; ++q) {
                EXPECT_EQ(0x77777777u, Quad(0, q)[1]) << "mode " << mode << " vn/vl " << vnvl;
                EXPECT_EQ(0x77777777u, Quad(0, q)[3]) << "mode " << mode << " vn/vl " << vnvl;
                // Without this check an unpack that wrote nothing at all would pass. The row is
                // zero here, so no mode can turn the source values into the fill.
                EXPECT_NE(0x77777777u, Quad(0, q)[0]) << "mode " << mode << " vn/vl " << vnvl;
            }
        }
}

TEST_F(UnpackEdgeCases, Mode3IsOffsetMode)
{
    UnpackOracle::Shape s = Shape(1, 12, 1);
    s.mode = 3;
    const u32 row[4] = {100, 200, 300, 400};
    std::memcpy(s.row, row, 16);
    fillSource({1, 2, 3, 4});
    RunShape(s, reinterpret_cast<u8*>(source), {64});
    ExpectQuad(1, 0, 101, 202, 303, 404, "offset");
    // For a single vector, difference mode would write the same quadword, 1 + 100 = 101. Only the
    // unchanged row tells the two modes apart.
    EXPECT_EQ(0, std::memcmp(row, vif1State.row, 16)) << "the row is not written back";
}

TEST_F(UnpackEdgeCases, Wl0WithCl1EndsTheCommandAtSetup)
{
    // No data is handed over, because the command must already be finished when the setup phase
    // returns. This differs from CL = WL = 0, which the interpreter test runs as a plain
    // contiguous unpack.
    Begin(Shape(0, 12, 4, 1, 0));
    EXPECT_EQ(0u, vif0State.curCmd) << "the data words are read as VIFcodes";
    EXPECT_EQ(0u, vif0State.phase);
}

TEST_F(UnpackEdgeCases, CodesThatAreNotFormatsWriteNothingAndComplete)
{
    // 0x63 and 0x6B, and 0x73 (0x63 with the mask bit).
    for (int vnvl : {3, 11})
        for (bool masked : {false, true}) {
            if (vnvl == 11 && masked) continue; // 0x7B is an undefined VIFcode
            ClearData(1, 0x31313131);
            UnpackOracle::Shape s = Shape(1, vnvl, 8);
            s.masked = masked;
            s.addr = 5;
            Begin(s);
            EXPECT_EQ(0u, vif1State.curCmd) << vnvl;
            EXPECT_EQ(0u, vif1State.phase) << vnvl;
            EXPECT_EQ(0u, vif1State.wordsLeft) << vnvl;
            EXPECT_EQ(0u, vif1Regs().num) << vnvl;
            // The whole 16 KB is searched, since a stray write need not land near ADDR 5. ASSERT
            // stops at the first hit instead of reporting up to 1024 of them.
            for (u32 q = 0; q < 1024; ++q)
                ASSERT_EQ(0x31313131u, Quad(1, q)[0]) << vnvl;
        }
}

TEST_F(UnpackEdgeCases, PartialBlocksCountNumDownInBothModes)
{
    // Skipping: each 4-word block of V4-32 stands for one quadword.
    fillSource({});
    // The 8 vectors need 32 words. After 4 words NUM is 8 - 1 = 7, after 8 more it is 7 - 2 = 5,
    // and the 12 words wait in the partial buffer as 48 bytes.
    Begin(Shape(0, 12, 8, 1, 1));
    EXPECT_EQ(4u, Block(0, source, 4));
    EXPECT_EQ(7u, vif0Regs().num);
    EXPECT_EQ(8u, Block(0, source + 4, 8));
    EXPECT_EQ(5u, vif0Regs().num);
    EXPECT_EQ(48u, vifUnpackCache(0).partialBytes);

    // Filling CL 1 WL 2: the first block's element is quadword 0; the second block first
    // passes the fill quadword, then uses its element.
    diagConsoleEnabled = true;
    ConsoleLineRecorder lines;
    Begin(Shape(0, 12, 8, 1, 2));
    // NUM 8 in cycles of 2 is 4 cycles with one element each, so 4 * 4 = 16 words are expected
    // although 8 quadwords will be written.
    EXPECT_EQ(16u, vif0State.wordsLeft);
    EXPECT_EQ(4u, Block(0, source, 4));
    EXPECT_EQ(7u, vif0Regs().num);
    EXPECT_EQ(4u, Block(0, source + 4, 4));
    // The second block counts two: the fill quadword takes NUM from 7 to 6 and the element it
    // brings takes it to 5.
    EXPECT_EQ(5u, vif0Regs().num);
    diagConsoleEnabled = false;
    const std::vector<RecordedLine> recorded = lines.Lines();
    ASSERT_EQ(2u, recorded.size());
    // The register follows the first figure, 7, and not the guess of 6. In the second line the two
    // agree.
    EXPECT_EQ(L"Fill!! Partial num left = 7, guessed 6", recorded[0].text);
    EXPECT_EQ(L"Fill!! Partial num left = 5, guessed 5", recorded[1].text);
}

TEST_F(UnpackEdgeCases, NumRewrittenBetweenBlocksIsRestoredFromCode)
{
    ClearData(0);
    fillSource({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    Begin(Shape(0, 12, 3));
    EXPECT_EQ(4u, Block(0, source, 4));
    // One vector is already buffered when the register is overwritten. The VIFcode still carries
    // NUM 3, so the second block takes the 8 words that are left of 12 and not the 64 offered.
    vif0Regs().num = 0xffffffff;
    EXPECT_EQ(8u, Block(0, source + 4, 64));
    ExpectQuad(0, 0, 1, 2, 3, 4, "first");
    ExpectQuad(0, 2, 9, 10, 11, 12, "third");
    ExpectQuad(0, 3, 0, 0, 0, 0, "nothing more");
    EXPECT_EQ(0u, vif0Regs().num);
    EXPECT_EQ(3u * 16, vif0State.dataPos);
}

// Here nothing is buffered yet when NUM changes, so the new value does take effect, unlike a
// rewrite between two blocks.
TEST_F(UnpackEdgeCases, NumRewrittenBeforeTheOnlyBlockRunsAtMost256FromZeroFill)
{
    // NUM 0xffffffff counts as 255 vectors; the three received elements come first, the
    // rest reads zeros, and every write stays inside VU1 data memory.
    ClearData(1, 0x42424242);
    fillSource({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    UnpackOracle::Shape s = Shape(1, 12, 3);
    s.addr = 1000;
    Begin(s);
    vif1Regs().num = 0xffffffff;
    // The words to receive were fixed by the setup phase from NUM 3, so 12 are taken even though
    // 255 vectors are then written.
    EXPECT_EQ(12u, Block(1, source, 64));
    ExpectQuad(1, 1000, 1, 2, 3, 4, "first");
    ExpectQuad(1, 1002, 9, 10, 11, 12, "third");
    ExpectQuad(1, 1003, 0, 0, 0, 0, "zero fill");
    // 1000 + 254 = 1254, which wraps to quadword 230 of 1024. The next one, 231, must still hold
    // the fill.
    ExpectQuad(1, (1000 + 254) & 1023, 0, 0, 0, 0, "the 255th");
    ExpectQuad(1, (1000 + 255) & 1023, 0x42424242, 0x42424242, 0x42424242, 0x42424242, "not a 256th");
    EXPECT_EQ((1000 + 255) * 16u, vif1State.dataPos);
    EXPECT_TRUE(GuardsIntact(1));
}

TEST_F(UnpackEdgeCases, CycleRewrittenToCl0EndsTheFillingCountdown)
{
    fillSource({});
    Begin(Shape(0, 12, 8, 1, 2));
    vif0Regs().cycle = 0 | 2 << 8; // CL 0: no element is ever used
    // The block is taken as usual, but a countdown that waits for a used element would never
    // finish with CL 0, so it has to give up without touching NUM.
    EXPECT_EQ(4u, Block(0, source, 4));
    EXPECT_EQ(8u, vif0Regs().num) << "nothing counted";
    // The EE moves the cycle position out of the pattern: CL 1, WL 3 with cycle at 5.
    vif0Regs().cycle = 1 | 3 << 8;
    // Position 5 is beyond WL 3, a value the cycle pattern itself never reaches. Counting must
    // still come to an end.
    vif0State.cycle = 5;
    EXPECT_EQ(4u, Block(0, source + 4, 4));
    EXPECT_EQ(1u, vif0State.phase) << "still collecting";
    // The setup phase asked for 4 elements, 16 words; 4 + 4 are in, so 8 complete the command
    // whatever the cycle register says by now.
    EXPECT_EQ(8u, Block(0, source + 8, 64));
    EXPECT_EQ(0u, vif0State.phase);
    EXPECT_TRUE(GuardsIntact(0));
}

TEST_F(UnpackEdgeCases, CycleRewrittenToWl0EndsTheDataPhase)
{
    ClearData(0, 0x13131313);
    fillSource({1, 2, 3, 4, 5, 6, 7, 8});
    Begin(Shape(0, 12, 2));
    EXPECT_EQ(4u, Block(0, source, 4));
    vif0Regs().cycle = 1; // CL 1, WL 0
    // The first block was only buffered, not written. When the shape turns out to have WL 0, those
    // 4 words are dropped, the unpack ends and no word of the new block is taken.
    EXPECT_EQ(0u, Block(0, source + 4, 4)) << "the rest is read as VIFcodes";
    EXPECT_EQ(0u, vif0State.curCmd);
    EXPECT_EQ(0u, vif0State.phase);
    EXPECT_EQ(0u, vifUnpackCache(0).partialBytes);
    ExpectQuad(0, 0, 0x13131313, 0x13131313, 0x13131313, 0x13131313, "nothing written");
}

TEST_F(UnpackEdgeCases, CycleRewrittenToALargerShapeReadsZerosAfterTheData)
{
    // Filling CL 1 WL 4 with NUM 8 receives 2 elements; CL = WL = 1 then needs 8.
    ClearData(0, 0x13131313);
    fillSource({1, 2, 3, 4, 5, 6, 7, 8});
    Begin(Shape(0, 12, 8, 1, 4));
    EXPECT_EQ(8u, vif0State.wordsLeft);
    vif0Regs().cycle = 1 | 1 << 8;
    // Only the 8 words fixed at setup are taken. The source goes on with 0xabababab, so zeros in
    // quadwords 2 to 7 prove that the missing elements are not read from behind the block.
    EXPECT_EQ(8u, Block(0, source, 64));
    ExpectQuad(0, 0, 1, 2, 3, 4, "first");
    ExpectQuad(0, 1, 5, 6, 7, 8, "second");
    for (u32 q = 2; q < 8; ++q)
        ExpectQuad(0, q, 0, 0, 0, 0, "zeros past the data");
    ExpectQuad(0, 8, 0x13131313, 0x13131313, 0x13131313, 0x13131313, "after");
}

TEST_F(UnpackEdgeCases, Vif1WithFlgAddsTops)
{
    ClearData(1);
    UnpackOracle::Shape s = Shape(1, 12, 1);
    s.addr = 0x3f0;
    // TOPS must be in place before Begin, because the setup phase adds it to ADDR. 0x3f0 + 0x20 =
    // 0x410, cut to 10 bits, is quadword 0x10, so dataPos starts out already wrapped.
    vif1Regs().tops = 0x20;
    fillSource({1, 2, 3, 4});
    Begin(s, true);
    EXPECT_EQ(((0x3f0 + 0x20) & 0x3ff) * 16u, vif1State.dataPos);
    Block(1, source, 64);
    ExpectQuad(1, 0x10, 1, 2, 3, 4, "ADDR + TOPS wraps at 10 bits");
}

TEST_F(UnpackEdgeCases, MtvuModeQueuesVif1UnpacksToTheVu1Thread)
{
    const CoreConfig saved = coreConfig;
    coreConfig.Cpu.Recompiler.UseMicroVU1 = true;
    coreConfig.Speedhacks.vuThread = true;
    // Empties the queue so that the entry found below can only come from this unpack.
    MtvuQueued::drop();
    ClearData(1, 0x99999999);
    fillSource({1, 2, 3, 4, 5, 6, 7, 8});
    UnpackOracle::Shape s = Shape(1, 12, 2);
    s.mask = 0x1234;
    Begin(s);
    EXPECT_EQ(4u, Block(1, source, 4));
    EXPECT_EQ(4u, Block(1, source + 4, 4));
    // The configuration is global, so it is put back before the first ASSERT, which would leave
    // the test early.
    coreConfig = saved;
    // Two blocks make a single entry: the unpack is queued once its data is complete. It keeps the
    // full NUM of 2, although the register has counted down to 0, and carries the mask even though
    // this unpack is unmasked.
    ASSERT_EQ(1u, MtvuQueued::queued().vifUnpacks.size());
    const MtvuQueued::VifUnpack queued = MtvuQueued::queued().vifUnpacks[0];
    EXPECT_EQ(2u, queued.num);
    EXPECT_EQ(0x1234u, queued.mask);
    EXPECT_EQ(1u | 1u << 8, queued.cycle);
    ASSERT_EQ(32u, queued.data.size());
    EXPECT_EQ(0, std::memcmp(source, queued.data.data(), 32));
    ExpectQuad(1, 0, 0x99999999, 0x99999999, 0x99999999, 0x99999999, "the EE side writes nothing");
    EXPECT_EQ(0u, vif1Regs().num);
    EXPECT_EQ(0u, vif1State.phase);
}

TEST_F(UnpackEdgeCases, TheRoutineTablesFollowTheirSharingRules)
{
    for (int unit = 0; unit < 2; ++unit) {
        const auto& t = vifUnpackRoutines[unit];
        for (int mode = 1; mode < 3; ++mode)
            for (int usn = 0; usn < 2; ++usn)
                for (int m = 0; m < 2; ++m) {
                    // The index is mode * 64 + USN * 32 + mask bit * 16 + vn/vl; masked V4-32 in
                    // mode 2 with USN 1 is 128 + 32 + 16 + 12 = 188. Only modes 1 and 2 are
                    // walked; mode 0 is looked at for V4-5 alone.
                    const int at = mode * 64 + usn * 32 + m * 16;
                    for (int v : {3, 7, 11})
                        EXPECT_EQ(nullptr, t[at + v]);
                    // V3-x shares V4-x; V4-5 shares across modes and USN; 32-bit formats across USN.
                    EXPECT_EQ(t[at + 12], t[at + 8]);
                    EXPECT_EQ(t[at + 13], t[at + 9]);
                    EXPECT_EQ(t[at + 14], t[at + 10]);
                    EXPECT_EQ(t[m * 16 + 15], t[at + 15]);
                    for (int v : {0, 4, 8, 12})
                        EXPECT_EQ(t[mode * 64 + m * 16 + v], t[at + v]);
                    // The equalities would also hold in a table filled with one routine or with
                    // nulls. This check and the ones after the loops rule that out.
                    EXPECT_NE(t[at + 12], t[at + 4]);
                }
        EXPECT_NE(vifUnpackRoutines[0][64 + 12], vifUnpackRoutines[1][64 + 12])
            << "never shared between units";
        EXPECT_NE(t[64 + 12], t[128 + 12]) << "offset and difference differ";
        EXPECT_NE(t[64 + 1], t[64 + 32 + 1]) << "USN matters for 16 bits";
        EXPECT_NE(t[64 + 12], t[64 + 16 + 12]) << "the mask bit matters";
    }
}

TEST_F(UnpackEdgeCases, BothUnitsRunMaskedUnpacksAtOnce)
{
    // VIF0 and VIF1 (as on the VU1 thread) share the expanded mask tables; each must see its
    // own mask. Seeded, under the test's time limit.
    auto run = [this](int unit, u32 mask, u32 rowValue, int rounds, bool* ok) {
        // The array is shared by both threads, but each fills and reads only its own unit's half.
        alignas(16) static u32 src[2][64];
        for (int i = 0; i < 64; ++i)
            src[unit][i] = 0x1000 * (unit + 1) + i;
        for (int r = 0; r < rounds && *ok; ++r) {
            UnpackOracle::Shape s = Shape(unit, 12, 16);
            s.masked = true;
            s.mask = mask;
            // The four column entries are equal, so the result does not depend on the cycle row.
            // The source words start at 0x1000 and 0x2000, so data written by mistake cannot pass
            // for the row or column values.
            for (int i = 0; i < 4; ++i)
                s.row[i] = rowValue, s.col[i] = rowValue + 1;
            RunShape(s, reinterpret_cast<u8*>(src[unit]), {64});
            for (u32 q = 0; q < 16 && *ok; ++q) {
                const u32* d = Quad(unit, q);
                // Mask 0x55..: every lane takes the row; 0xAA..: every lane takes the column.
                const u32 want = mask == 0x55555555 ? rowValue : rowValue + 1;
                for (int l = 0; l < 4; ++l)
                    *ok &= d[l] == want;
            }
        }
    };
    // Each thread has its own flag, which is read here only after the join. A mismatch clears the
    // flag and ends that thread's rounds early.
    bool ok0 = true, ok1 = true;
    std::thread a(run, 0, 0x55555555u, 0x100u, 20000, &ok0);
    std::thread b(run, 1, 0xAAAAAAAAu, 0x200u, 20000, &ok1);
    a.join();
    b.join();
    EXPECT_TRUE(ok0);
    EXPECT_TRUE(ok1);
}
