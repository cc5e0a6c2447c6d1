// IDEC and BDEC on macroblocks from the test encoder whose pixels are known by hand: uniform
// blocks (a DC difference d gives samples of 128 + d at DC precision 0) and single
// coefficients.
#include <cstring>
#include <string>
#include <vector>

#include "IpuEncoder.h"
#include "IpuTestSupport.h"

#include "tests/core/StateStreams.h"
#include "core/ipu/IpuCommands.h"
#include "core/ipu/IpuState.h"

namespace
{

class IpuMacroblocks : public IpuMachine
{
protected:
    // Writes the command, then feeds the stream and drains the output until it finishes.
    std::vector<u8> Run(u32 command, const std::vector<u8>& stream)
    {
        size_t fed = ipuQueue(stream);
        ipuGuestWrite32(IpuReg::Cmd, command);
        std::vector<u8> out;
        for (int guard = 0; guard < 100000 && (ipuCtrlImage() & ipuCtrlBusy); ++guard) {
            const std::vector<u8> part = ipuDrainOutput();
            out.insert(out.end(), part.begin(), part.end());
            fed += ipuQueue(stream, fed);
            ipuRunCommand();
        }
        const std::vector<u8> part = ipuDrainOutput();
        out.insert(out.end(), part.begin(), part.end());
        return out;
    }
    void LoadNonIntraWeights(u8 w)
    {
        Run(0x58000000, std::vector<u8>(64, w));
        ASSERT_EQ(w, ipuDecoderState.nonIntraWeights[63]);
    }
};

u32 pixel(const std::vector<u8>& out, size_t i)
{
    u32 v;
    std::memcpy(&v, &out[4 * i], 4);
    return v;
}
s16 sample(const std::vector<u8>& out, size_t i)
{
    s16 v;
    std::memcpy(&v, &out[2 * i], 2);
    return v;
}

// One intra macroblock of flat blocks: luma differences for blocks 1-4, chroma for 5 and 6.
MpegWriter& flatMacroblock(MpegWriter& w, const int (&diff)[6])
{
    w.intraType(false);
    for (int k = 1; k <= 6; ++k)
        w.flatIntraBlock(k, diff[k - 1]);
    return w;
}

const int grey[6] = {0, 0, 0, 0, 0, 0};

} // namespace

TEST_F(IpuMacroblocks, AnIdecSliceOfOneMacroblockEndsAtItsStartCode)
{
    for (bool rgb16 : {false, true}) {
        SCOPED_TRACE(rgb16 ? "RGB16" : "RGB32");
        ipuResetAll();
        ipuClearInterrupt();
        MpegWriter w;
        flatMacroblock(w, grey).startCode(0xb3);
        const std::vector<u8> out = Run(0x10000000 | (rgb16 ? 1u << 27 : 0), w.bytes(2));
        ASSERT_EQ(rgb16 ? 32u * 16 : 64u * 16, out.size());
        // Y 128, Cb = Cr = 128: ((596 * 112) >> 8 + 1) >> 1 = 130 in R, G and B.
        for (size_t i = 0; i < 256; ++i) {
            if (rgb16) {
                EXPECT_EQ(0x4210, u16(sample(out, i))) << i;
            } else {
                EXPECT_EQ(0x80828282u, pixel(out, i)) << i;
            }
        }
        EXPECT_TRUE(ipuCtrlImage() & ipuCtrlScd);
        EXPECT_FALSE(ipuCtrlImage() & ipuCtrlBusy);
        EXPECT_EQ(0x000001b3u, ipuGuestRead32(IpuReg::Top));
        EXPECT_EQ(0u, ipuGuestRead32(IpuReg::TopHigh));
        EXPECT_EQ(0u, ipuGuestRead32(IpuReg::Bp) & 7) << "aligned";
        EXPECT_EQ(32u, ipuGuestRead32(IpuReg::Bp) & 0x7f);
        EXPECT_EQ(1u, ipuInterrupts());
    }
}

TEST_F(IpuMacroblocks, SkippedMacroblocksResetTheDcPredictors)
{
    struct Case {
        const char* increment;
        u32 secondPixel; // first pixel of the second macroblock
    };
    // Y 144 (a difference of +16 carried over): ((596 * 128) >> 8 + 1) >> 1 = 149.
    const Case cases[] = {
        {"1", 0x80959595},               // increment 1: predictors carry over
        {"011", 0x80828282},             // increment 2: reset to 128
        {"0000 0001 000 1", 0x80828282}, // escape + 1 = 33 more
        {"0000 0001 111 1", 0x80959595}, // stuffing adds nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.increment);
        ipuResetAll();
        MpegWriter w;
        const int brighter[6] = {16, 0, 0, 0, 0, 0};
        flatMacroblock(w, brighter).bits(c.increment);
        flatMacroblock(w, grey).startCode(0xb3);
        const std::vector<u8> out = Run(0x10000000, w.bytes(2));
        ASSERT_EQ(2u * 64 * 16, out.size());
        EXPECT_EQ(0x80959595u, pixel(out, 255));
        EXPECT_EQ(c.secondPixel, pixel(out, 256));
        EXPECT_EQ(c.secondPixel, pixel(out, 511));
    }
}

TEST_F(IpuMacroblocks, SignedOutputXorsTheColoursAfterTheThreshold)
{
    ipuGuestWrite32(IpuReg::Cmd, 0x90000020); // TH0 0x20
    MpegWriter w;
    const int black[6] = {-112, 0, 0, 0, 0, 0}; // Y 16: R = G = B = 0, below TH0
    flatMacroblock(w, black).increment(2);      // a skip resets the predictors to 128
    flatMacroblock(w, grey).startCode(0xb3);
    const std::vector<u8> out = Run(0x12000000, w.bytes(2));
    ASSERT_EQ(2u * 64 * 16, out.size());
    EXPECT_EQ(0x00808080u, pixel(out, 0)) << "cleared by TH0, then 0x80 in R, G and B";
    EXPECT_EQ(0x80020202u, pixel(out, 256)) << "0x82 ^ 0x80";
}

TEST_F(IpuMacroblocks, NonIntraBdecWritesOnlyItsCodedBlocks)
{
    LoadNonIntraWeights(16);
    // Scale code 8: q = 16. Level 1: (3 * 16 * 16) >> 5 = 24, samples ((8 * 24) + 32) >> 6 = 3;
    // level 2: 40, samples 5.
    MpegWriter w;
    w.pattern(0x21).coefficient(0, 1, false, true).endOfBlock();
    w.coefficient(0, 2, false, true).endOfBlock().startCode(0xb3);
    const std::vector<u8> out = Run(0x20080000, w.bytes(2));
    ASSERT_EQ(48u * 16, out.size());
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c)
            EXPECT_EQ(r < 8 && c < 8 ? 3 : 0, sample(out, 16 * r + c)) << r << "," << c;
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(0, sample(out, 256 + i)) << "Cb";
        EXPECT_EQ(5, sample(out, 320 + i)) << "Cr";
    }
    EXPECT_EQ(0x21u, (ipuGuestRead32(IpuReg::Ctrl) >> 8) & 0x3f);
    EXPECT_EQ(0x000001b3u, ipuGuestRead32(IpuReg::Top));
    EXPECT_TRUE(ipuCtrlImage() & ipuCtrlScd);
}

TEST_F(IpuMacroblocks, FieldDctPutsTheSecondBlockRowOnTheOddLines)
{
    MpegWriter w;
    const int diffs[6] = {0, 0, 16, -16, 0, 0}; // blocks 1, 2: 128; 3: 144; 4: 128
    for (int k = 1; k <= 6; ++k)
        w.flatIntraBlock(k, diffs[k - 1]);
    w.startCode(0xb3);
    for (bool field : {false, true}) {
        SCOPED_TRACE(field ? "field" : "frame");
        ipuResetAll();
        const std::vector<u8> out = Run(0x2c000000 | (field ? 1u << 25 : 0), w.bytes(2));
        ASSERT_EQ(48u * 16, out.size());
        EXPECT_EQ(128, sample(out, 0));
        EXPECT_EQ(field ? 144 : 128, sample(out, 16 * 1)) << "row 1";
        EXPECT_EQ(field ? 128 : 144, sample(out, 16 * 8)) << "row 8";
        EXPECT_EQ(144, sample(out, 16 * 9)) << "row 9";
        EXPECT_EQ(128, sample(out, 16 * 9 + 8)) << "block 4";
    }
}

TEST_F(IpuMacroblocks, IntraBdecClipsWhereNonIntraKeepsTheSignedResult)
{
    // Intra at DC precision 3: 1024 + 1023 = 2047, samples 256, clipped to 255.
    eeHwReg(IpuReg::Ctrl) = 3u << 16;
    MpegWriter intra;
    intra.flatIntraBlock(1, 1023);
    for (int k = 2; k <= 6; ++k)
        intra.flatIntraBlock(k, 0);
    intra.startCode(0xb3);
    std::vector<u8> out = Run(0x2c000000, intra.bytes(2));
    ASSERT_EQ(48u * 16, out.size());
    EXPECT_EQ(255, sample(out, 0));
    EXPECT_EQ(255, sample(out, 16 * 7 + 7));

    // Non-intra: an escape level 1000 saturates to 2047, samples 256 unclipped; -1 gives -24,
    // samples (-192 + 32) >> 6 = -3.
    ipuResetAll(); // the stream's padding is still queued
    LoadNonIntraWeights(16);
    MpegWriter nonIntra;
    nonIntra.pattern(0x30).escape(0, 1000).endOfBlock().coefficient(0, -1, false, true).endOfBlock();
    nonIntra.startCode(0xb3);
    out = Run(0x20080000, nonIntra.bytes(2));
    ASSERT_EQ(48u * 16, out.size());
    EXPECT_EQ(256, sample(out, 0));
    EXPECT_EQ(-3, sample(out, 8));
    EXPECT_EQ(0, sample(out, 16 * 8));
}

TEST_F(IpuMacroblocks, IdecStoppedInItsOutputStepSendsTheRestBeforeTheNextIncrement)
{
    MpegWriter w;
    const int brighter[6] = {16, 0, 0, 0, 0, 0};
    flatMacroblock(w, brighter).bits("1");
    flatMacroblock(w, grey).startCode(0xb3);
    const std::vector<u8> stream = w.bytes(2);
    const std::vector<u8> whole = Run(0x10000000, stream);

    ipuResetAll();
    ipuQueue(stream);
    ipuGuestWrite32(IpuReg::Cmd, 0x10000000);
    std::vector<u8> out = ipuDrainOutput();
    ipuRunCommand();
    std::vector<u8> more = ipuDrainOutput();
    out.insert(out.end(), more.begin(), more.end());
    ipuRunCommand();
    EXPECT_EQ(2u, ipuCommandState.pos[0]);
    EXPECT_EQ(2u, ipuCommandState.pos[1]) << "the output step";
    EXPECT_EQ(40u, ipuDecoderState.outCount);
    EXPECT_EQ(96u, ipuDecoderState.outIndex);
    const u32 pointer = ipuBitstreamState.bitPos;
    const u32 loaded = ipuBitstreamState.loaded;
    for (int i = 0; i < 4; ++i) {
        more = ipuDrainOutput();
        out.insert(out.end(), more.begin(), more.end());
        ipuRunCommand();
        EXPECT_EQ(pointer, ipuBitstreamState.bitPos) << "nothing parsed while output is due";
        EXPECT_EQ(loaded, ipuBitstreamState.loaded);
    }
    more = ipuDrainOutput();
    out.insert(out.end(), more.begin(), more.end());
    ipuRunCommand();
    // The last of it went out: the increment and the second macroblock were decoded, and that
    // one waits for room.
    EXPECT_NE(pointer, ipuBitstreamState.bitPos);
    EXPECT_EQ(64u, ipuDecoderState.outCount);
    for (int guard = 0; guard < 100 && (ipuCtrlImage() & ipuCtrlBusy); ++guard) {
        more = ipuDrainOutput();
        out.insert(out.end(), more.begin(), more.end());
        ipuRunCommand();
    }
    more = ipuDrainOutput();
    out.insert(out.end(), more.begin(), more.end());
    EXPECT_EQ(whole, out);
}

// A DC size code and its differential take up to 21 bits (chroma size 11). Here one starts 16
// bits before the end of the only quadword the window holds, with the FIFO empty: the block
// must wait for the next quadword rather than read past the data.
TEST_F(IpuMacroblocks, ALongDcDifferenceWaitsForItsBitsAtTheEndOfTheWindow)
{
    MpegWriter w;
    w.bits(std::string(24, '1')); // skipped by the command
    for (int k = 1; k <= 4; ++k)
        w.flatIntraBlock(k, k % 2 ? 1500 : -1500); // 9 + 11 + 2 bits each
    ASSERT_EQ(112u, w.size());
    w.flatIntraBlock(5, 1100).flatIntraBlock(6, -1100).startCode(0xb3);
    const std::vector<u8> stream = w.bytes(2);
    const u32 bdec = 0x2c000018; // intra, DC reset, skip 24
    const std::vector<u8> whole = Run(bdec, stream);
    ASSERT_EQ(48u * 16, whole.size());

    // Starved: the next quadword only once the command has stopped with nothing queued.
    ipuResetAll();
    size_t fed = ipuQueue(stream, 0, 1);
    ipuGuestWrite32(IpuReg::Cmd, bdec);
    std::vector<u8> out;
    for (int guard = 0; guard < 1000 && (ipuCtrlImage() & ipuCtrlBusy); ++guard) {
        const std::vector<u8> part = ipuDrainOutput();
        out.insert(out.end(), part.begin(), part.end());
        if (ipuBitstreamState.inCount == 0) fed += ipuQueue(stream, fed, 1);
        ipuRunCommand();
    }
    const std::vector<u8> part = ipuDrainOutput();
    out.insert(out.end(), part.begin(), part.end());
    EXPECT_EQ(whole, out);
}

// A state saved after a macroblock escape, before the increment code that follows it, keeps the
// 33 skipped macroblocks: restored, the slice still resets its DC predictors.
TEST_F(IpuMacroblocks, AStateSavedInsideAnIncrementKeepsTheSkippedCount)
{
    const int brighter[6] = {16, 0, 0, 0, 0, 0};
    MpegWriter head;
    flatMacroblock(head, brighter).stuffing().bits("0000 0001 000"); // stuffing, the escape
    const u32 skip = (120 - u32(head.size()) % 128 + 128) % 128;
    ASSERT_LT(skip, 64u);
    // The escape ends 8 bits before the end of this quadword; only that much is fed at first.
    const size_t escapeQuadword = (skip + head.size()) / 128;
    MpegWriter w;
    w.bits(std::string(skip, '0'));
    flatMacroblock(w, brighter).stuffing().bits("0000 0001 000").bits("1");
    flatMacroblock(w, grey).startCode(0xb3);
    const std::vector<u8> stream = w.bytes(2);

    ipuResetAll();
    size_t fed = ipuQueue(stream, 0, escapeQuadword + 1);
    ipuGuestWrite32(IpuReg::Cmd, 0x10000000 | skip);
    std::vector<u8> out;
    bool savedAfterEscape = false;
    for (int guard = 0; guard < 1000 && (ipuCtrlImage() & ipuCtrlBusy); ++guard) {
        const std::vector<u8> part = ipuDrainOutput();
        out.insert(out.end(), part.begin(), part.end());
        if (!savedAfterEscape && ipuCommandState.pos[1] == 3 && ipuDecoderState.mbaAccumulator == 33) {
            savedAfterEscape = true;
            u8 regs[0x40];
            std::memcpy(regs, &eeHwRegs[IpuReg::Cmd & 0xffff], sizeof(regs));
            SavingStream saving;
            ipuSectionFreeze(saving);
            ipuResetAll();
            LoadingStream loading(saving.Bytes());
            ipuSectionFreeze(loading);
            std::memcpy(&eeHwRegs[IpuReg::Cmd & 0xffff], regs, sizeof(regs));
        }
        fed += ipuQueue(stream, fed, savedAfterEscape ? ~size_t(0) : escapeQuadword + 1 - fed);
        ipuRunCommand();
    }
    const std::vector<u8> part = ipuDrainOutput();
    out.insert(out.end(), part.begin(), part.end());
    EXPECT_TRUE(savedAfterEscape);
    ASSERT_EQ(2u * 64 * 16, out.size());
    EXPECT_EQ(0x80959595u, pixel(out, 0));
    EXPECT_EQ(0x80828282u, pixel(out, 256)) << "reset by the 33 + 0 skipped";
}
