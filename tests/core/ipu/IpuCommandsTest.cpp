// The commands at their edges: where each one stops for want of input or output room, how a
// register read or a store goes on from there, and what a new command does to a stopped one.
#include <cstring>
#include <string>
#include <vector>

#include "IpuTestSupport.h"

#include "core/ipu/IpuState.h"
#include "tests/common/Utilities/ConsoleTestWriter.h"

namespace
{

class IpuCommands : public IpuMachine
{
};

const std::string topPattern = "1010 1011 1100 1101 1110 1111 0000 0001"; // 0xabcdef01

std::vector<u8> quadword(const std::vector<u8>& bytes, size_t q)
{
    return std::vector<u8>(bytes.begin() + 16 * q, bytes.begin() + 16 * (q + 1));
}

TEST_F(IpuCommands, VdecShortOfBitsWaitsAndARegisterReadFinishesIt)
{
    // The symbol (increment 2, "011") sits at bit 100 of the first quadword.
    const std::vector<u8> stream = streamBits(std::string(100, '0') + "011" + topPattern);
    ASSERT_EQ(32u, stream.size());
    ipuGuestWrite32(IpuReg::Cmd, 0x00000064); // BCLR, pointer 100
    ipuClearInterrupt();
    ipuQueue(stream, 0, 1);
    ipuGuestWrite32(IpuReg::Cmd, 0x30000000); // VDEC, address increment
    EXPECT_EQ(ipuCtrlBusy, ipuCtrlImage() & ipuCtrlBusy) << "28 bits buffered: not enough";
    EXPECT_EQ(0x80000000u, eeHwReg(IpuReg::CmdHigh));
    EXPECT_EQ(0x00010064u, ipuGuestRead32(IpuReg::Bp)) << "nothing consumed, the quadword in the window";
    EXPECT_EQ(0u, ipuInterrupts());

    ipuGuestPushIn(quadword(stream, 1).data());
    EXPECT_EQ(0u, ipuGuestRead32(IpuReg::Ctrl) & (ipuCtrlBusy | ipuCtrlEcd)) << "the read ran it to the end";
    EXPECT_EQ(0x00030002u, ipuGuestRead32(IpuReg::Cmd));
    EXPECT_EQ(0xabcdef01u, ipuGuestRead32(IpuReg::Top));
    EXPECT_EQ(0u, eeHwReg(IpuReg::CmdHigh) | eeHwReg(IpuReg::TopHigh));
    EXPECT_EQ(1u, ipuInterrupts());
}

TEST_F(IpuCommands, VdecWithTheSymbolButNotTheNextBitsKeepsTheSymbolAndWaitsForTop)
{
    // An 11-bit code at bit 96: the symbol fits, the 32 bits after it do not.
    const std::vector<u8> stream = streamBits(std::string(96, '0') + "00000011000" + topPattern);
    ipuGuestWrite32(IpuReg::Cmd, 0x00000060); // BCLR, pointer 96
    ipuQueue(stream, 0, 1);
    ipuGuestWrite32(IpuReg::Cmd, 0x30000000);
    EXPECT_EQ(ipuCtrlBusy, ipuCtrlImage() & ipuCtrlBusy);
    EXPECT_EQ(0x000b0021u, eeHwReg(IpuReg::Cmd)) << "the symbol is already in IPU_CMD";
    EXPECT_EQ(0x80000000u, eeHwReg(IpuReg::CmdHigh));
    EXPECT_EQ(1u, ipuCommandState.pos[0]);
    ipuQueue(stream, 1, 1);
    u64 top = ipuGuestRead64(IpuReg::Top);
    EXPECT_EQ(0x00000000abcdef01ull, top) << "a 64-bit read runs it too";
    EXPECT_EQ(0x000b0021u, eeHwReg(IpuReg::Cmd)) << "decoded once";
}

TEST_F(IpuCommands, FdecConsumesOnlyItsSkipAndTheNextFdecSeesWhatVdecLeft)
{
    ipuQueue(streamBits("10101" + topPattern + "0110", 1));
    ipuGuestWrite32(IpuReg::Cmd, 0x40000005);
    EXPECT_EQ(0xabcdef01u, ipuGuestRead32(IpuReg::Cmd));
    EXPECT_EQ(0xabcdef01u, ipuGuestRead32(IpuReg::Top));
    EXPECT_EQ(5u, ipuGuestRead32(IpuReg::Bp) & 0x7f);
    EXPECT_EQ(0u, ipuCtrlImage() & ipuCtrlBusy);
    EXPECT_EQ(1u, ipuInterrupts());

    // VDEC of "011" (increment 2) then FDEC: FDEC reads on from where VDEC stopped.
    ipuResetAll();
    ipuQueue(streamBits("011" + topPattern, 1));
    ipuGuestWrite32(IpuReg::Cmd, 0x30000000);
    ASSERT_EQ(0x00030002u, ipuGuestRead32(IpuReg::Cmd));
    ipuGuestWrite32(IpuReg::Cmd, 0x40000000);
    EXPECT_EQ(0xabcdef01u, ipuGuestRead32(IpuReg::Cmd));
    EXPECT_EQ(0x00020003u, ipuGuestRead32(IpuReg::Bp)) << "3 bits consumed, both quadwords in the window";
}

TEST_F(IpuCommands, SetiqLoadsTheMatrixTheCommandNamesAndGoesOnAfterAStop)
{
    std::vector<u8> weights(64);
    for (int i = 0; i < 64; ++i)
        weights[i] = static_cast<u8>(i * 3 + 1);
    for (u32 nonIntra = 0; nonIntra < 2; ++nonIntra) {
        SCOPED_TRACE(nonIntra ? "non-intra" : "intra");
        ipuResetAll();
        std::memset(ipuDecoderState.intraWeights, 0xee, 64);
        std::memset(ipuDecoderState.nonIntraWeights, 0xee, 64);
        // 8 bits to skip, then the 64 weights.
        std::vector<u8> stream(80, 0);
        stream[0] = 0xff;
        std::copy(weights.begin(), weights.end(), stream.begin() + 1);
        ipuQueue(stream, 0, 2); // 248 bits after the skip: three units
        ipuGuestWrite32(IpuReg::Cmd, 0x50000008 | (nonIntra << 27));
        EXPECT_EQ(3u, ipuCommandState.pos[0]);
        EXPECT_EQ(ipuCtrlBusy, ipuCtrlImage() & ipuCtrlBusy);
        ipuQueue(stream, 2, 3);
        ipuGuestRead32(IpuReg::Ctrl);
        EXPECT_EQ(0u, ipuCtrlImage() & ipuCtrlBusy);
        EXPECT_EQ(1u, ipuInterrupts());
        const u8* loaded = nonIntra ? ipuDecoderState.nonIntraWeights : ipuDecoderState.intraWeights;
        const u8* other = nonIntra ? ipuDecoderState.intraWeights : ipuDecoderState.nonIntraWeights;
        EXPECT_EQ(weights, std::vector<u8>(loaded, loaded + 64)) << "in stream order";
        EXPECT_EQ(std::vector<u8>(64, 0xee), std::vector<u8>(other, other + 64));
        ipuClearInterrupt();
    }
}

TEST_F(IpuCommands, SetvqStoresTheTableAsItComes)
{
    std::vector<u8> clut(32);
    for (int i = 0; i < 32; ++i)
        clut[i] = static_cast<u8>(0x40 + i);
    ipuQueue(clut);
    ipuGuestWrite32(IpuReg::Cmd, 0x60000000);
    EXPECT_EQ(0u, ipuCtrlImage() & ipuCtrlBusy);
    EXPECT_EQ(0, std::memcmp(clut.data(), ipuVqClut, 32));
}

TEST_F(IpuCommands, CscOfNoMacroblocksCompletesAtOnce)
{
    ipuGuestWrite32(IpuReg::Cmd, 0x70000000);
    EXPECT_EQ(0u, ipuCtrlImage() & ipuCtrlBusy);
    EXPECT_EQ(1u, ipuInterrupts());
    EXPECT_EQ(ipuIdleCommand, ipuCommandState.current);
}

// A macroblock whose luma rows alternate black (Y 16) and white (Y 235), chroma neutral.
std::vector<u8> stripedMacroblock()
{
    std::vector<u8> mb(384, 128);
    for (int r = 0; r < 16; ++r)
        std::memset(&mb[16 * r], (r & 1) ? 235 : 16, 16);
    return mb;
}
// Quadword q of its 32-bit output: four pixels of row q / 4.
std::vector<u8> stripedRgb32(u32 q)
{
    const u8 v = ((q / 4) & 1) ? 0xff : 0x00;
    std::vector<u8> out;
    for (int p = 0; p < 4; ++p)
        out.insert(out.end(), {v, v, v, 0x80});
    return out;
}

// Feeds the stream as the FIFO takes it, running the command after each fill.
void feed(const std::vector<u8>& stream, size_t& next)
{
    while (next < stream.size() / 16) {
        const int taken = ipuQueue(stream, next);
        next += taken;
        ipuGuestRead32(IpuReg::Ctrl);
        if (taken == 0) break;
    }
}

TEST_F(IpuCommands, CscStoppedByTheOutputFifoGoesOnWithTheSameMacroblock)
{
    const u8 filler[48] = {};
    ASSERT_EQ(3, ipuOutFifoWrite(3, filler)); // room for 5
    const std::vector<u8> stream = stripedMacroblock();
    size_t next = 0;
    ipuGuestWrite32(IpuReg::Cmd, 0x70000001);
    feed(stream, next);
    ASSERT_EQ(24u, next);
    EXPECT_EQ(5u, ipuCommandState.pos[1]);
    EXPECT_EQ(0x80u, ipuCtrlImage() & 0xf0) << "OFC 8";
    std::vector<u8> out = ipuDrainOutput();
    std::vector<u8> expected(48, 0);
    for (u32 q = 0; q < 5; ++q) {
        const std::vector<u8> px = stripedRgb32(q);
        expected.insert(expected.end(), px.begin(), px.end());
    }
    EXPECT_EQ(expected, out);

    for (u32 from = 5; from < 64; from += 8) {
        ipuGuestRead32(IpuReg::Ctrl);
        out = ipuDrainOutput();
        expected.clear();
        for (u32 q = from; q < std::min(from + 8, 64u); ++q) {
            const std::vector<u8> px = stripedRgb32(q);
            expected.insert(expected.end(), px.begin(), px.end());
        }
        EXPECT_EQ(expected, out) << "quadwords " << from << " on";
    }
    EXPECT_EQ(0u, ipuGuestRead32(IpuReg::Ctrl) & ipuCtrlBusy);
    EXPECT_EQ(1u, ipuInterrupts());
}

TEST_F(IpuCommands, PackSendsZeroIndicesOrTheSixteenBitPixels)
{
    // Four luma rows of Y 235; the rest of the macroblock is the zeros of the reset.
    const std::vector<u8> rows(64, 235);
    ipuQueue(rows);
    ipuGuestWrite32(IpuReg::Cmd, 0x80000001);
    EXPECT_EQ(std::vector<u8>(128, 0), ipuDrainOutput()) << "8 zero quadwords";
    EXPECT_EQ(0u, ipuGuestRead32(IpuReg::Ctrl) & ipuCtrlBusy);
    EXPECT_TRUE(ConsoleRecorder::Get().Lines().empty());

    // With bit 27: Y 235 with Cb = Cr = 0 is (51, 255, 0), 0x03e6; Y 0 is (0, 154, 0), 0x0260.
    ipuResetAll();
    ipuQueue(rows);
    ipuGuestWrite32(IpuReg::Cmd, 0x88000001);
    std::vector<u8> out = ipuDrainOutput();
    for (int i = 0; i < 3; ++i) {
        ipuGuestRead32(IpuReg::Ctrl);
        const std::vector<u8> more = ipuDrainOutput();
        out.insert(out.end(), more.begin(), more.end());
    }
    ASSERT_EQ(512u, out.size());
    for (int p = 0; p < 256; ++p) {
        const u16 expected = p < 64 ? 0x03e6 : 0x0260;
        EXPECT_EQ(expected, out[2 * p] | (out[2 * p + 1] << 8)) << "pixel " << p;
    }
    EXPECT_EQ(0u, ipuGuestRead32(IpuReg::Ctrl) & ipuCtrlBusy);
    // The line comes each time the macroblock's output is taken up: once, and once for each of
    // the three runs that went on with it.
    EXPECT_EQ(std::vector<std::wstring>(4, L"IPU: VQ not implemented"), ConsoleRecorder::Get().Lines());
}

TEST_F(IpuCommands, SetthTakesItsTwoBytesAndFinishesAtOnce)
{
    ipuGuestWrite32(IpuReg::Cmd, 0x9e11fe22);
    EXPECT_EQ(0x22, ipuThreshold[0]);
    EXPECT_EQ(0x11, ipuThreshold[1]);
    EXPECT_EQ(1u, ipuInterrupts());
    EXPECT_EQ(0u, ipuCtrlImage() & ipuCtrlBusy);
}

TEST_F(IpuCommands, ANewCommandReplacesAStoppedCscAndReadsOnFromItsPosition)
{
    // CSC takes 16 units of its 48, then FDEC is written over it.
    std::vector<u8> stream = stripedMacroblock();
    stream.resize(8 * 16);
    const std::vector<u8> after = streamBits(topPattern);
    stream.insert(stream.end(), after.begin(), after.end());
    ipuQueue(stream, 0, 8);
    ipuGuestWrite32(IpuReg::Cmd, 0x70000001);
    ASSERT_EQ(16u, ipuCommandState.pos[0]);
    ipuQueue(stream, 8, 1);
    ipuGuestWrite32(IpuReg::Cmd, 0x40000000);
    EXPECT_EQ(0xabcdef01u, ipuGuestRead32(IpuReg::Cmd)) << "the bits after what CSC took";
    EXPECT_EQ(0u, ipuCtrlImage() & (ipuCtrlBusy | ipuCtrlOfc)) << "no CSC output, nothing running";
    EXPECT_EQ(ipuIdleCommand, ipuCommandState.current);
}

TEST_F(IpuCommands, BusyStoredByTheGuestOverAFinishedCommandRunsNothing)
{
    // After SETTH (and when idle) a 64-bit store may set BUSY: reads must leave the IPU alone.
    for (u32 command : {0x90000000u, 0x00000000u}) {
        SCOPED_TRACE(command);
        ipuGuestWrite32(IpuReg::Cmd, command);
        ipuQueue(streamBits("1", 2));
        ipuGuestWrite64(IpuReg::Ctrl, ipuCtrlBusy);
        const IpuBitstreamState before = ipuBitstreamState;
        ipuGuestRead32(IpuReg::Top);
        EXPECT_EQ(0, std::memcmp(&before, &ipuBitstreamState, sizeof(before)));
        EXPECT_EQ(ipuCtrlBusy, ipuCtrlImage() & ipuCtrlBusy) << "nothing ran to clear it";
    }
    ipuResetAll();
    ipuGuestWrite64(IpuReg::Ctrl, ipuCtrlBusy);
    ipuGuestRead32(IpuReg::Top);
    EXPECT_EQ(ipuIdleCommand, ipuCommandState.current);
}

} // namespace
