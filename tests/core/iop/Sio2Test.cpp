// SIO2 as the pad and card drivers run it: command words, bytes in by IOP DMA channel 11 or the
// FIFO register, transfer done, answers out by channel 12 into IOP RAM, the completion events;
// and the bounds of its answer buffer, its command list and its DMA sizes.
#include "SerialTestSupport.h"

#include <cstring>

#include "tests/core/StateStreams.h"
#include "core/base/IopEvents.h"
#include "core/iop/IopHw.h"
#include "core/iop/IopMemory.h"
#include "core/iop/Sio.h"

namespace
{

const u32 dma11Madr = 0x1f801540;
const u32 dma11Chcr = 0x1f801548;
const u32 dma12Madr = 0x1f801550;
const u32 dma12Chcr = 0x1f801558;
// Bit 24 is the busy bit, which stays set until the channel's event runs. Flipping bit 0 of either
// control makes the transfer do nothing, as EachDmaBlockMayStartOneCommand checks.
const u32 inControl = 0x01000201;
const u32 outControl = 0x41000200;

class Sio2 : public SerialTest
{
protected:
    void Bytes(u32 address, const std::vector<u8>& bytes)
    {
        for (size_t i = 0; i < bytes.size(); i++)
            iopWrite8(address + static_cast<u32>(i), bytes[i]);
    }
    int Count(const std::vector<std::wstring>& lines, const std::wstring& text)
    {
        int n = 0;
        for (const std::wstring& l : lines)
            n += l == text;
        return n;
    }
};

TEST_F(Sio2, APadAndACardDriverExchange)
{
    // Two blocks of 5 words: a pad poll, then a card's size query, each at a block's start.
    const u32 in = 0x30000, out = 0x31000;
    // Two blocks of 5 words are 40 bytes, so the blocks start at bytes 0 and 20. The card command
    // goes to byte 20 because a device command is accepted only at the start of a DMA block.
    std::vector<u8> stream(40, 0);
    const u8 pad[] = {0x01, 0x42, 0, 0, 0};
    const u8 card[] = {0x81, 0x26};
    std::memcpy(&stream[0], pad, sizeof(pad));
    std::memcpy(&stream[20], card, sizeof(card));
    Bytes(in, stream);
    // The fill is longer than the 40 bytes expected, so a transfer that runs on shows up as a
    // changed byte at out + 40.
    std::memset(iopMemory + out, 0xee, 64);

    iopWrite32(0x1f808268, 0x3bc);
    // A command word holds the port in its low bits and the byte count from bit 8 up: 0x1400 is
    // 0x14 = 20 bytes for port 0. The zero word ends the list.
    iopWrite32(0x1f808200, 0x1400);
    iopWrite32(0x1f808204, 0x1400);
    iopWrite32(0x1f808208, 0);
    iopHwStore32(iopHwDicr2, (1u << 20) | (1u << 21));
    // Both channels enabled in DPCR2; each starts on its CHCR write, as the driver does it.
    iopHwStore32(0x1f801570, (8u << 16) | (8u << 20));
    iopWrite32(dma11Madr, in);
    iopWrite32(dma11Madr + 4, 0x00020005);
    iopWrite32(dma11Chcr, inControl);
    EXPECT_EQ(iopHwRead32(dma11Madr), in + 40);
    EXPECT_TRUE(iopRegs.interrupt & (1u << IopEvent::Sio2In));
    EXPECT_EQ(iopRegs.eCycle[IopEvent::Sio2In], 2) << "(5 x 2) / 4 cycles";

    // Cleared here so that bit 17 below can come only from the transfer-done write.
    iopHwStore32(iopHwIStat, 0);
    iopWrite32(0x1f808268, 0x3bd);
    EXPECT_TRUE(iopHwRead32(iopHwIStat) & (1u << 17));
    iopWrite32(dma12Madr, out);
    iopWrite32(dma12Madr + 4, 0x00020005);
    iopWrite32(dma12Chcr, outControl);
    EXPECT_EQ(iopHwRead32(dma12Madr), out + 40);
    // The way out is charged one cycle per word, 5 x 2 = 10, where the way in took a quarter of
    // that, rounded down to 2.
    EXPECT_EQ(iopRegs.eCycle[IopEvent::Sio2Out], 10);

    // Bytes sent after a device has finished its reply are answered with 0xff, which fills both
    // blocks behind the 5 pad answers and the 13 card answers.
    std::vector<u8> expected(40, 0xff);
    const u8 padAnswers[] = {0xff, 0x41, 0x5a, 0xff, 0xff};
    const u8 cardAnswers[] = {0xff, 0xff, 0x2b, 0x00, 0x02, 0x10, 0x00, 0x00, 0x40, 0x00, 0x00, 0x5a, 0x55};
    std::memcpy(&expected[0], padAnswers, sizeof(padAnswers));
    std::memcpy(&expected[20], cardAnswers, sizeof(cardAnswers));
    EXPECT_EQ(std::vector<u8>(iopMemory + out, iopMemory + out + 40), expected)
        << "one answer per byte, in order";
    EXPECT_EQ(iopMemory[out + 40], 0xeeu);
    EXPECT_EQ(iopRead32(0x1f80826c), 0x1100u);
    EXPECT_EQ(iopRead32(0x1f808274), 0x83u) << "the card status once";
    EXPECT_EQ(iopRead32(0x1f808274), 0x83u << 16) << "then packetSize, which took it";

    iopHwStore32(iopHwIStat, 0);
    EXPECT_TRUE(iopHwRead32(dma11Chcr) & iopHwRead32(dma12Chcr) & (1u << 24)) << "busy until the events";
    // 20 cycles cover both delays, 2 for the way in and 10 for the way out, so a single event test
    // completes both channels.
    iopRegs.cycle += 20;
    iopEventTest();
    EXPECT_FALSE(iopHwRead32(dma11Chcr) & (1u << 24));
    EXPECT_FALSE(iopHwRead32(dma12Chcr) & (1u << 24));
    EXPECT_EQ(iopHwRead32(iopHwDicr2) & (3u << 28), 3u << 28) << "both DICR2 flags";
    EXPECT_TRUE(iopHwRead32(iopHwIStat) & (1u << 3));
}

TEST_F(Sio2, CommandWordsSelectThePorts)
{
    iopWrite32(0x1f808268, 0x3bc);
    // 0x501 asks for 5 bytes on port 1 and 0x300 for 3 bytes on port 0. Bit 13 of ctrlReg carries
    // the port, so it reads 0x2002 for bytes 0 to 4 and 0x0002 for bytes 5 to 7.
    iopWrite32(0x1f808200, 0x00000501);
    iopWrite32(0x1f808204, 0x00000300);
    iopWrite32(0x1f808208, 0);
    std::vector<u16> controls;
    for (int i = 0; i < 8; i++) {
        iopWrite8(0x1f808260, 0);
        controls.push_back(sio.ctrlReg);
    }
    EXPECT_EQ(controls, (std::vector<u16>{0x2002, 0x2002, 0x2002, 0x2002, 0x2002, 0x2, 0x2, 0x2}));
    EXPECT_EQ(sio2.cmdPort, 2);
    EXPECT_EQ(sio2.sendSize, 8);
}

TEST_F(Sio2, EachDmaBlockMayStartOneCommand)
{
    const u32 in = 0x30000;
    // Every byte is 0x01, the first byte of a pad command, so each one could start a poll. The
    // transfer is 2 blocks of 3 words, hence the block starts at bytes 0 and 12, and 6 words / 4
    // gives the delay of 1.
    Bytes(in, std::vector<u8>(24, 0x01));
    iopWrite32(0x1f808268, 0x3bc);
    iopWrite32(0x1f808200, 0x1800);
    sio2DmaIn(in, 0x00020003, inControl);
    EXPECT_EQ(scriptedPad.startPolls, 2) << "bytes 0 and 12 only";
    EXPECT_EQ(sio2.sendSize, 24);
    EXPECT_EQ(iopRegs.eCycle[IopEvent::Sio2In], 1);

    iopRegs.interrupt = 0;
    sio2DmaIn(in, 0x00020003, 0x01000200);
    sio2DmaOut(in, 0x00020003, 0x41000201);
    EXPECT_EQ(iopRegs.interrupt, 0u) << "other channel controls do nothing";
    EXPECT_EQ(sio2.sendSize, 24);
}

TEST_F(Sio2, TheAnswerBufferIsBounded)
{
    iopWrite32(0x1f808268, 0x3bc);
    console.Take();
    // One byte more than the buffer holds: the last write must be dropped with a single warning,
    // leaving sendSize at its limit.
    for (int i = 0; i < sio2BufSize + 1; i++)
        iopWrite8(0x1f808260, 0);
    EXPECT_EQ(sio2.sendSize, sio2BufSize);
    std::vector<RecordedLine> lines = console.Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, L"*LUDRA*: sendSize >= 8448");
    EXPECT_EQ(lines[0].color, Color_StrongOrange) << "a warning from the register";

    sio2.recvIndex = sio2BufSize;
    EXPECT_EQ(iopRead8(0x1f808264), 0u);
    EXPECT_EQ(console.Lines(), std::vector<std::wstring>{L"*LUDRA*: buffer overrun"});
    EXPECT_EQ(sio2.recvIndex, sio2BufSize);

    // Below 8448 the byte behind the last answer is read once, then the overrun.
    sio2.sendSize = 3;
    sio2.recvIndex = 0;
    sio2.buf[3] = 0x77;
    for (int i = 0; i < 3; i++)
        iopRead8(0x1f808264);
    EXPECT_EQ(iopRead8(0x1f808264), 0x77u);
    EXPECT_TRUE(console.Lines().empty());
    EXPECT_EQ(iopRead8(0x1f808264), 0u);
    EXPECT_EQ(console.Lines().size(), 1u);
}

TEST_F(Sio2, NoCommandWordBeyondTheSixteenth)
{
    iopWrite32(0x1f808268, 0x3bc);
    for (int i = 0; i < 16; i++)
        iopWrite32(0x1f808200 + 4 * i, 0x100);
    sio2.recv3 = 0x0301; // stands right behind the list
    // The 16 commands take one byte each, so the 17th byte finds none left. Were recv3 taken as a
    // command word, it would mean 3 bytes for port 1 and ctrlReg would become 0x2002.
    for (int i = 0; i < 17; i++)
        iopWrite8(0x1f808260, 0);
    EXPECT_EQ(sio2.cmdPort, 16);
    EXPECT_EQ(sio2.cmdLength, 0);
    EXPECT_EQ(sio.ctrlReg, 0x2u) << "no command for port 1 from beyond the list";
}

TEST_F(Sio2, Dma12WithNothingHeldEndsAtTheFirstOverrun)
{
    const u32 out = 0x32000;
    std::memset(iopMemory + out, 0xee, 16);
    iopWrite32(0x1f808268, 0x3bc);
    sio2.buf[0] = 0x44;
    console.Take();
    // The size asks for 65535 blocks of 65535 words, far more than IOP RAM holds, so the transfer
    // has to stop at the overrun after two bytes. The product also exceeds a signed 32-bit delay,
    // which is why the event gets the largest one.
    sio2DmaOut(out, 0xffffffff, outControl);
    EXPECT_EQ(iopMemory[out], 0x44u) << "the byte behind the answers";
    EXPECT_EQ(iopMemory[out + 1], 0u) << "the overrun's zero";
    EXPECT_EQ(iopMemory[out + 2], 0xeeu);
    EXPECT_EQ(iopHwRead32(dma12Madr), out + 2);
    EXPECT_EQ(console.Lines(), std::vector<std::wstring>{L"*LUDRA*: buffer overrun"});
    EXPECT_EQ(iopRegs.eCycle[IopEvent::Sio2Out], 0x7fffffff) << "the longest delay an event takes";
}

TEST_F(Sio2, SectionRoundTripAndRejectedFields)
{
    Exchange(0, {0x01, 0x42, 0, 0, 0});
    const Sio2State saved = sio2;
    SavingStream saving;
    sio2SectionFreeze(saving);
    EXPECT_EQ(saving.Bytes().size(), 32u + 8628u);
    sio2 = Sio2State();
    LoadingStream loading(saving.Bytes());
    sio2SectionFreeze(loading);
    EXPECT_EQ(std::memcmp(&sio2, &saved, sizeof(sio2)), 0);

    struct Bad {
        size_t offset;
        s32 value;
    };
    // Offsets count from the end of the 32 bytes in front of the state. The fields at 108 and 164
    // take 0 to 8448, the one at 172 takes 0 to 16, and the one at 176 must not be negative.
    const Bad bad[] = {{108, -1}, {108, 8449}, {164, -1}, {164, 8449}, {172, -1}, {172, 17}, {176, -1}};
    for (const Bad& b : bad) {
        std::vector<u8> bytes = saving.Bytes();
        std::memcpy(bytes.data() + 32 + b.offset, &b.value, 4);
        LoadingStream state(bytes);
        EXPECT_THROW(sio2SectionFreeze(state), Exception::SaveStateLoadError) << b.offset << " " << b.value;
    }
    EXPECT_EQ(std::memcmp(&sio2, &saved, sizeof(sio2)), 0);
    // These loads succeed and overwrite sio2, so they have to come after the check that the
    // rejected ones left it alone.
    for (const Bad& b : {Bad{108, 8448}, Bad{172, 16}}) {
        std::vector<u8> bytes = saving.Bytes();
        std::memcpy(bytes.data() + 32 + b.offset, &b.value, 4);
        LoadingStream state(bytes);
        EXPECT_NO_THROW(sio2SectionFreeze(state)) << "the ends of the ranges";
    }
}

} // namespace
