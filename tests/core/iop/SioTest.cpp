// SIO0's device machines as the drivers reach them: pads through the PAD entries, the multitap,
// memory-card commands through the in-memory card, the first-byte rule, the reply buffer's
// bounds, the auto-eject after a state load and the "sio" section.
#include "SerialTestSupport.h"

#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>

#include "SystemBase/CoreConfig.h"
#include "tests/core/StateStreams.h"
#include "core/iop/IopHw.h"
#include "core/iop/IopMemory.h"
#include "core/iop/Sio.h"

namespace
{

std::vector<u8> zeros(size_t n)
{
    return std::vector<u8>(n, 0);
}

// Takes a by value, so the caller's bytes stay unchanged and a braced list can be passed directly.
std::vector<u8> join(std::vector<u8> a, const std::vector<u8>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class Sio : public SerialTest
{
protected:
    void SetUp() override
    {
        SerialTest::SetUp();
        // coreConfig is global and the tests switch multitap and ejection options in it; the copy
        // is put back in TearDown and before each row of ByteScripts.
        savedConfig = coreConfig;
    }
    void TearDown() override
    {
        coreConfig = savedConfig;
        SerialTest::TearDown();
    }
    // Selects sector (through 0x21 with its four bytes) on port 0.
    void SelectSector(u32 sector)
    {
        // The sector goes out lowest byte first: 0x123 is sent as 0x23, 0x01, 0, 0. The three
        // zeros at the end clock out the rest of the reply, which closes with 0x2b and the
        // terminator.
        Exchange(0, {0x81, 0x21, static_cast<u8>(sector), static_cast<u8>(sector >> 8),
                     static_cast<u8>(sector >> 16), static_cast<u8>(sector >> 24), 0, 0, 0});
    }
    CoreConfig savedConfig;
};

TEST_F(Sio, ByteScripts)
{
    // One exchange and what it must leave behind. before adjusts the fresh default state and after
    // checks what the common assertions don't cover; both may be null.
    struct Row {
        const char* why;
        std::function<void()> before;
        u32 port;
        std::vector<u8> bytes;
        std::vector<u8> answers; // empty: not compared
        u32 recv1;
        // 0 means not compared.
        u32 recv3;
        std::function<void()> after;
    };
    const std::vector<u8> cardHead = {0xff, 0xff};
    const Row rows[] = {
        {"a digital pad: 0x41 gives 4 bytes after the header",
         nullptr,
         0,
         {0x01, 0x42, 0, 0, 0},
         {0xff, 0x41, 0x5a, 0xff, 0xff},
         0x1100,
         0,
         [] {
             // The count follows the low nibble of the pad's first answer, two bytes per unit plus
             // two: 0x41 gives 1 x 2 + 2 = 4 and 0x73 gives 3 x 2 + 2 = 8. A nibble of 0 counts as
             // 16, which gives 34.
             EXPECT_EQ(sio.bufCount, 4u);
             EXPECT_EQ(sio.padState, 0u);
             // The 0x01 is missing here because it goes to PADstartPoll; PADpoll gets the bytes
             // from 0x42 on.
             EXPECT_EQ(scriptedPad.polled, (std::vector<u8>{0x42, 0, 0, 0}));
         }},
        {"an analog pad: 0x73 gives 8",
         [] { scriptedPad.script[0][0] = {0x73, 0x5a, 0xff, 0xff, 0x80, 0x7f, 0x81, 0x7e}; },
         0,
         join({0x01, 0x42}, zeros(7)),
         {0xff, 0x73, 0x5a, 0xff, 0xff, 0x80, 0x7f, 0x81, 0x7e},
         0x1100,
         0,
         [] { EXPECT_EQ(sio.bufCount, 8u); }},
        {"0x70: a low nibble of 0 means 34",
         [] { scriptedPad.script[0][0] = {0x70}; },
         0,
         join({0x01, 0x42}, zeros(33)),
         {},
         0x1100,
         0,
         [] {
             EXPECT_EQ(sio.bufCount, 34u);
             EXPECT_EQ(sio.padState, 0u);
             EXPECT_EQ(scriptedPad.polled.size(), 34u);
         }},
        {"an absent pad in multitap slot 2 only counts its bytes",
         [] {
             coreConfig.MultitapPort0_Enabled = 1;
             // Slots count from 0, so this is the second one, where the row's setup has no pad.
             // recv1 then reports 0x1d100 in place of 0x1100.
             sio.padSlot[0] = 1;
         },
         0,
         {0x01, 0x42, 0, 0, 0},
         {},
         0x1d100,
         0,
         [] {
             EXPECT_EQ(sio.padState, 0u) << "back to idle at bufCount";
             EXPECT_TRUE(scriptedPad.polled.empty());
             EXPECT_EQ(scriptedPad.startPolls, 0);
         }},
        {"multitap 0x21 with the option on, then 0x12",
         [] { coreConfig.MultitapPort0_Enabled = 1; },
         0,
         {0x21, 0x12, 0, 0, 0},
         {0xff, 0x80, 0x5a, 0x04, 0x00},
         0x1100,
         0,
         [] {
             EXPECT_EQ(sio.mtapState, 2u);
             EXPECT_EQ(sio.bufCount, 5u);
         }},
        {"multitap with the option off: no multitap, slots back to 0",
         [] {
             // Set to values other than 0, so that the reset to slot 0 can be seen.
             sio.padSlot[0] = 3;
             sio.mcdSlot[0] = 2;
         },
         0,
         {0x21, 0x12, 0, 0, 0},
         {},
         0x1d100,
         0,
         [] {
             EXPECT_EQ(sio.padSlot[0], 0u);
             EXPECT_EQ(sio.mcdSlot[0], 0u);
         }},
        {"multitap 0x21 selects the pad slot",
         [] { coreConfig.MultitapPort0_Enabled = 1; },
         0,
         {0x21, 0x21, 0x02, 0, 0, 0},
         {0xff, 0x80, 0x5a, 0, 0, 0},
         0x1100,
         0,
         [] {
             EXPECT_EQ(sio.padSlot[0], 2u);
             EXPECT_EQ(sio.mcdSlot[0], 0u);
         }},
        {"multitap 0x22 selects the memory-card slot",
         [] { coreConfig.MultitapPort0_Enabled = 1; },
         0,
         {0x21, 0x22, 0x01, 0, 0, 0},
         {0xff, 0x80, 0x5a, 0, 0, 0},
         0x1100,
         0,
         [] {
             EXPECT_EQ(sio.mcdSlot[0], 1u);
             EXPECT_EQ(sio.padSlot[0], 0u);
         }},
        {"card 0x26: sizes 512, 16, 0x4000 and the XOR byte 0x5a",
         nullptr,
         0,
         join({0x81, 0x26}, zeros(11)),
         {0xff, 0xff, 0x2b, 0x00, 0x02, 0x10, 0x00, 0x00, 0x40, 0x00, 0x00, 0x5a, 0x55},
         0x1100,
         0x83,
         [] { EXPECT_EQ(sio.mcdState, 0u); }},
        {"card 0x21 takes the sector from four bytes",
         nullptr,
         0,
         {0x81, 0x21, 0x23, 0x01, 0, 0, 0, 0, 0},
         {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x2b, 0x55},
         0x1100,
         0x8c,
         [] {
             EXPECT_EQ(sio.sector, 0x123u);
             EXPECT_EQ(sio.transferOffset, 0u);
         }},
        {"card 0x27 sets the terminator",
         nullptr,
         0,
         {0x81, 0x27, 0x5a, 0, 0},
         {0xff, 0xff, 0xff, 0x2b, 0x5a},
         0x1100,
         0x8b,
         [] { EXPECT_EQ(sio.terminator, 0x5au); }},
        {"no card in port 1", nullptr, 1, {0x81, 0x26}, {}, 0x1d100, 0x83, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        // The order matters: configuration, SIO and pad script go back to their defaults first,
        // and only then may before change them. Otherwise a row would lose its own setup or
        // inherit that of the row above.
        coreConfig = savedConfig;
        sioReset();
        scriptedPad = ScriptedPad();
        scriptedPad.present[0][0] = true;
        scriptedPad.script[0][0] = {0x41, 0x5a, 0xff, 0xff};
        if (r.before) r.before();
        // Cleared so that bit 7 below must come from this row's exchange.
        iopHwStore32(iopHwIStat, 0);
        const std::vector<u8> answers = Exchange(r.port, r.bytes);
        if (!r.answers.empty()) {
            EXPECT_EQ(answers, r.answers);
        }
        EXPECT_EQ(sio2.recv1, r.recv1);
        if (r.recv3) {
            // This must be the first read of the register after the exchange, since a second one
            // no longer returns the status.
            EXPECT_EQ(iopRead32(0x1f808274), r.recv3);
        }
        EXPECT_TRUE(sio.statReg & 0x200) << "statReg bit 9";
        EXPECT_TRUE(iopHwRead32(iopHwIStat) & 0x80) << "I_STAT bit 7";
        if (r.after) r.after();
    }
}

TEST_F(Sio, WritesAndReadsMoveCardBytes)
{
    const u8 data[4] = {0x12, 0x34, 0x56, 0x78};
    // The checksum is the XOR of the data: 0x12 ^ 0x34 = 0x26, ^ 0x56 = 0x70, ^ 0x78 = 0x08. The
    // first write below sends 0x09 and must be refused.
    const u8 sum = 0x12 ^ 0x34 ^ 0x56 ^ 0x78;
    u8* card = Card(0, 0);
    SelectSector(2);
    // The card echoes each data byte in its own position. After a wrong checksum the next to last
    // answer is 0x2b; after a right one it is the checksum itself. The terminator 0x55 comes
    // either way, so it says nothing about success.
    EXPECT_EQ(Exchange(0, {0x81, 0x42, 4, 0x12, 0x34, 0x56, 0x78, static_cast<u8>(sum ^ 1), 0, 0}),
              (std::vector<u8>{0xff, 0xff, 0xff, 0x12, 0x34, 0x56, 0x78, 0xff, 0x2b, 0x55}));
    // A page takes 528 bytes in the file, so sector 2 starts at byte 1056. The new card holds 0xff
    // there, which differs from all four data bytes.
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(card[2 * 528 + i], 0xffu) << "a wrong checksum writes nothing";
    // The refused write has not moved the offset, so the next one can go to the same place without
    // selecting the sector again.
    EXPECT_EQ(sio.transferOffset, 0u);

    EXPECT_EQ(Exchange(0, {0x81, 0x42, 4, 0x12, 0x34, 0x56, 0x78, sum, 0, 0}),
              (std::vector<u8>{0xff, 0xff, 0xff, 0x12, 0x34, 0x56, 0x78, 0xff, sum, 0x55}));
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(card[2 * 528 + i], data[i]);
    EXPECT_EQ(card[2 * 528 + 4], 0xffu);
    EXPECT_EQ(sio.transferOffset, 4u);
    Exchange(0, {0x81, 0x81, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(sio2.recv1, 0x1600u) << "0x81 after a write";

    // The write left transferOffset at 4; selecting the sector sets it back to 0, so that the read
    // starts at the bytes just written.
    SelectSector(2);
    // In a read the 0x2b comes before the data, and the checksum and terminator follow it.
    EXPECT_EQ(Exchange(0, {0x81, 0x43, 4, 0, 0, 0, 0, 0, 0, 0}),
              (std::vector<u8>{0xff, 0xff, 0xff, 0x2b, 0x12, 0x34, 0x56, 0x78, sum, 0x55}));
    EXPECT_EQ(sio.transferOffset, 4u);
    Exchange(0, {0x81, 0x81, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(sio2.recv1, 0x1700u) << "0x81 after a read";

    // 0x82 erases the 16-page block of the sector.
    std::memset(card, 0, 40 * 528);
    // 0x12 is sector 18, so the block is sectors 16 to 31, bytes 8448 to 16895 of the file. The 40
    // zeroed pages reach beyond both ends, so an erase that goes too far changes a zero to 0xff.
    SelectSector(0x12);
    const std::vector<u8> erase = Exchange(0, join({0x81, 0x82}, zeros(132)));
    EXPECT_EQ(erase[2], 0x2bu);
    EXPECT_EQ(erase[3], 0x55u);
    EXPECT_EQ(card[16 * 528 - 1], 0u);
    for (u32 i = 16 * 528; i < 32 * 528; i++)
        ASSERT_EQ(card[i], 0xffu) << i;
    EXPECT_EQ(card[32 * 528], 0u);
}

TEST_F(Sio, SectorsThatWrapAreRefused)
{
    // 0x10000001 pages of 528 bytes wrap 32 bits onto sector 1.
    SelectSector(0x10000001);
    // Four zeros XOR to 0, so the checksum is right and cannot be the reason for a refusal.
    // 0x10000001 x 528 is 0x2100000210, whose low 32 bits are 528: a wrapped write would leave
    // zeros at bytes 528 to 531.
    Exchange(0, {0x81, 0x42, 4, 0, 0, 0, 0, 0, 0, 0});
    u8* card = Card(0, 0);
    for (u32 i = 0; i < 2 * 528; i++)
        ASSERT_EQ(card[i], 0xffu) << i;
    // A sector beyond the card reads 0xff.
    card[0] = 0;
    // 0x4000 is the card's sector count, hence the first number beyond its end. Byte 0 was cleared
    // just before, so a read that wrapped to sector 0 would answer 0; the final 0xff is the XOR of
    // the single data byte.
    SelectSector(0x4000);
    EXPECT_EQ(Exchange(0, {0x81, 0x43, 1, 0, 0, 0}), (std::vector<u8>{0xff, 0xff, 0xff, 0x2b, 0xff, 0xff}));
}

TEST_F(Sio, FirstBytesFromSio2DmaMidBlockAreDropped)
{
    // Two commands in one DMA block: the second one's first byte is not a new device command.
    const u32 at = 0x40000;
    PlaceWords(at, {0x00424201, 0x42010000});
    iopWrite32(0x1f808268, 0x3bc);
    iopWrite32(0x1f808200, 0x500);
    iopWrite32(0x1f808204, 0x300);
    iopWrite32(0x1f808208, 0);
    // One block of two words is 8 bytes, the 5 and 3 of the two command words, so the second
    // command begins at byte 5, inside the block.
    sio2DmaIn(at, 0x00010002, 0x01000201);
    EXPECT_EQ(scriptedPad.startPolls, 1);
    EXPECT_EQ(sio2.buf[5], 0xffu);

    // The same bytes through the FIFO register start the second command.
    iopWrite32(0x1f808268, 0x3bc);
    scriptedPad.startPolls = 0;
    for (int i = 0; i < 8; i++)
        iopWrite8(0x1f808260, iopRead8(at + i));
    EXPECT_EQ(scriptedPad.startPolls, 2);

    // And through SIO0's data register.
    sioReset();
    // 0x0002 is the control value SIO2 itself sets for port 0; here the test has to write it, as
    // no command word selects the port.
    iopWrite16(0x1f80104a, 0x0002);
    scriptedPad.startPolls = 0;
    iopWrite8(0x1f801040, 0x01);
    EXPECT_EQ(scriptedPad.startPolls, 1);
    EXPECT_EQ(iopRead8(0x1f801040), 0xffu) << "the pad's first answer";
}

TEST_F(Sio, AReadWithNoByteWaitingAnswersFf)
{
    EXPECT_EQ(iopRead8(0x1f801040), 0xffu);
    // Planted so that a read which ignores statReg and goes straight to buf would return 0x12.
    sio.buf[0] = 0x12;
    EXPECT_EQ(iopRead8(0x1f801040), 0xffu) << "statReg bit 1 is clear";
}

TEST_F(Sio, ReplyMarksNeverLandBeforeBuf)
{
    // Right after a reset bufCount is 0: a multitap sub-command or a card command that marks
    // the reply at bufCount - 1 must leave the registers in front of buf alone.
    sio.baudReg = 0x1234;
    iopWrite16(0x1f80104a, 0x0002);
    iopWrite8(0x1f801040, 0x21);
    iopWrite8(0x1f801040, 0x55);
    EXPECT_EQ(sio.mtapState, 1u) << "an unknown sub-command keeps the state";
    EXPECT_EQ(sio.baudReg, 0x1234u);
    sioReset();
    sio.baudReg = 0x1234;
    sio.mcdState = 1; // a card command byte expected with bufCount still 0
    iopWrite16(0x1f80104a, 0x0002);
    iopWrite8(0x1f801040, 0x52);
    iopWrite8(0x1f801040, 0x99);
    EXPECT_EQ(sio.baudReg, 0x1234u);
}

// The fields behind buf that a command may change; everything else must keep its value.
void expectTailIntact(const SioState& before, const char* why)
{
    SCOPED_TRACE(why);
    // Works on a copy: the fields that may change get their old values back, so one comparison
    // covers the rest. The two limits are checked first, while the copy still holds the new
    // values.
    SioState now = sio;
    EXPECT_LE(now.parp, 256u);
    EXPECT_LE(now.bufCount, 255u);
    now.parp = before.parp;
    now.bufCount = before.bufCount;
    now.packetSize = before.packetSize;
    now.mcdState = before.mcdState;
    now.mtapState = before.mtapState;
    now.rdwr = before.rdwr;
    now.mcCommand = before.mcCommand;
    now.transferOffset = before.transferOffset;
    now.firstByteEnabled = before.firstByteEnabled;
    // Bytes 264 to 319 run from behind buf to the end of the 320-byte state. A field added there
    // that a command may change has to be copied back above as well.
    EXPECT_EQ(
        std::memcmp(reinterpret_cast<const u8*>(&now) + 264, reinterpret_cast<const u8*>(&before) + 264, 56),
        0);
}

TEST_F(Sio, LongPacketsStayInsideBuf)
{
    const Sio2State sio2Before = sio2;
    (void)sio2Before;
    SioState before = sio;
    // 300 bytes, more than the 256 of buf. The reply is 4 bytes up to the 0x2b, 250 of data at 4
    // to 253, the XOR at 254 and the terminator at 255, so 250 is the largest size that fits. An
    // even number of 0xff bytes XORs to 0.
    std::vector<u8> answers = Exchange(0, join({0x81, 0x43, 255}, zeros(297)));
    EXPECT_EQ(sio.bufCount, 255u) << "a size above 250 acts as 250";
    EXPECT_EQ(answers[3], 0x2bu);
    EXPECT_EQ(answers[254], 0u) << "the XOR of 250 bytes of 0xff";
    EXPECT_EQ(answers[255], 0x55u);
    EXPECT_EQ(sio.transferOffset, 250u);
    expectTailIntact(before, "0x43 with 255");

    before = sio;
    // A write has three bytes in front of its data and three behind, so 250 bytes of data again
    // come to 256 in all.
    answers = Exchange(0, join({0x81, 0x42, 255}, zeros(297)));
    EXPECT_EQ(sio.bufCount, 255u);
    expectTailIntact(before, "0x42 with 255");

    before = sio;
    // This exchange runs past the end of buf: parp may reach 256, one past the last index, but
    // goes no further, and the bytes after that are answered with 0xff.
    answers = Exchange(0, join({0x81, 0x52}, zeros(298)));
    EXPECT_EQ(sio.parp, 256u) << "parp stops at the end of buf";
    EXPECT_EQ(answers[299], 0xffu);
    expectTailIntact(before, "300 bytes after 0x52");

    coreConfig.MultitapPort0_Enabled = 1;
    before = sio;
    answers = Exchange(0, join({0x21, 0x12}, zeros(298)));
    EXPECT_EQ(sio.parp, 256u);
    EXPECT_EQ(answers[299], 0xffu);
    expectTailIntact(before, "300 bytes in multitap state 2");
}

// --- auto-eject --------------------------------------------------------------------------------

u64 monotonicNow;
u64 wallNow;
// The fake clocks return what the test last stored, so time stands still until a test changes
// monotonicNow.
u64 monotonic()
{
    return monotonicNow;
}
u64 wall()
{
    return wallNow;
}

class SioEject : public Sio
{
protected:
    void SetUp() override
    {
        Sio::SetUp();
        sioMonotonicMs = monotonic;
        sioWallClockMs = wall;
        monotonicNow = 1000;
        // Gives 3723004 ms, which the two expected log lines show as a time of day. The time zone
        // is set to UTC so that the text does not depend on the machine.
        wallNow = (1 * 3600 + 2 * 60 + 3) * 1000ull + 4; // 01:02:03.004
        setenv("TZ", "UTC", 1);
        tzset();
        diagConsoleEnabled = true;
    }
    void TearDown() override
    {
        sioMonotonicMs = sioDefaultMonotonicMs;
        sioWallClockMs = sioDefaultWallClockMs;
        diagConsoleEnabled = false;
        Sio::TearDown();
    }
    // Saves the "sio" section, changes the card, loads the section back.
    void LoadWithAnotherCard()
    {
        // The section carries a checksum of each card as it was when saved. Changing one byte of
        // the file afterwards makes the card differ from that checksum at load, and this starts
        // the ejection.
        SavingStream saving;
        sioSectionFreeze(saving);
        Card(0, 0)[100] = 0;
        LoadingStream loading(saving.Bytes());
        sioSectionFreeze(loading);
    }
    u32 Access()
    {
        // Command 0x81 serves as a probe: with no read or write before it, recv1 is 0x1100 when
        // the card answers and 0x1d100 when it is missing.
        Exchange(0, {0x81, 0x81, 0, 0, 0, 0, 0, 0, 0});
        return sio2.recv1;
    }
    // The default color of -2 matches a line of whatever color.
    int Count(const std::vector<RecordedLine>& lines, const std::wstring& text, int color = -2)
    {
        int n = 0;
        for (const RecordedLine& l : lines)
            if (l.text == text && (color == -2 || l.color == color)) n++;
        return n;
    }
};

const std::wstring ejectLine = L"[01:02:03.004] Auto-ejecting memcard [port:0, slot:0]";
const std::wstring reinsertLine = L"[01:02:03.004] Re-inserting auto-ejected memcard [port:0, slot:0]";

TEST_F(SioEject, ACardChangedBeforeALoadIsMissingFor128Accesses)
{
    LoadWithAnotherCard();
    EXPECT_EQ(mcdEjectCountdown[0], 128);
    EXPECT_EQ(mcdEjectCountdown[1], 0) << "port 1 has no card either way";
    console.Take();
    // monotonicNow stays at 1000 all through the loop, so the time limit cannot end the ejection
    // and only the count can.
    for (int i = 1; i <= 128; i++)
        ASSERT_EQ(Access(), 0x1d100u) << "access " << i;
    EXPECT_EQ(Access(), 0x1100u) << "back after 128 accesses";
    const std::vector<RecordedLine> lines = console.Take();
    EXPECT_EQ(Count(lines, ejectLine, Color_Green), 1);
    EXPECT_EQ(Count(lines, reinsertLine, Color_Green), 1);
    EXPECT_EQ(lines.size(), 2u) << "no timeout";
}

TEST_F(SioEject, OrFor2800MillisecondsAfterTheSecondAccess)
{
    LoadWithAnotherCard();
    console.Take();
    EXPECT_EQ(Access(), 0x1d100u);
    // The first access, at 1000, must not start the clock, or the one at 5000 would already be
    // past the limit. Counted from 5000, 7799 is still inside and 7800 reaches it. That makes four
    // accesses, the number in the log line, and the fifth finds the card.
    monotonicNow = 5000;
    EXPECT_EQ(Access(), 0x1d100u) << "the second access starts the clock";
    monotonicNow = 5000 + 2799;
    EXPECT_EQ(Access(), 0x1d100u);
    monotonicNow = 5000 + 2800;
    EXPECT_EQ(Access(), 0x1d100u) << "the access that times out still reports no card";
    EXPECT_EQ(Access(), 0x1100u);
    const std::vector<RecordedLine> lines = console.Take();
    EXPECT_EQ(Count(lines, ejectLine), 1);
    EXPECT_EQ(
        Count(lines,
              L"[01:02:03.004] Auto-eject: Timeout reached after mcd was accessed 4 times [port:0, slot:0]"),
        1);
    EXPECT_EQ(Count(lines, reinsertLine), 1);
}

TEST_F(SioEject, TheSameCardOrTheOptionOffEjectsNothing)
{
    SavingStream saving;
    sioSectionFreeze(saving);
    LoadingStream same(saving.Bytes());
    sioSectionFreeze(same);
    EXPECT_EQ(mcdEjectCountdown[0], 0);
    // The saved section still has the checksum from before the change below, so the cards do
    // differ and only the option prevents an ejection.
    coreConfig.McdEnableEjection = 0;
    Card(0, 0)[7] = 0;
    LoadingStream off(saving.Bytes());
    sioSectionFreeze(off);
    EXPECT_EQ(mcdEjectCountdown[0], 0);
    EXPECT_EQ(Access(), 0x1100u);
}

TEST_F(SioEject, ForceEjectAll)
{
    sioForceEjectAll();
    EXPECT_EQ(mcdEjectCountdown[0], 128);
    EXPECT_EQ(mcdEjectCountdown[1], 128);
    EXPECT_EQ(Access(), 0x1d100u);
    sioForceEject(5);
    EXPECT_EQ(mcdEjectCountdown[1], 128) << "no such port";
}

TEST_F(Sio, SectionRoundTripAndRejectedFields)
{
    Exchange(0, {0x81, 0x21, 0x34, 0x12, 0, 0, 0, 0, 0});
    sio.padSlot[1] = 3;
    const SioState saved = sio;
    SavingStream saving;
    sioSectionFreeze(saving);
    // 32 bytes in front, 320 of SioState, then 128 bytes, which is room for 16 checksums of 8
    // bytes.
    EXPECT_EQ(saving.Bytes().size(), 32u + 320u + 128u);
    u64 entry;
    std::memcpy(&entry, saving.Bytes().data() + 32 + 320, 8);
    EXPECT_EQ(entry, cards->GetChecksum(cards, 0, 0)) << "entry [0][0]";
    // Clears the sector and slot set above, so that the comparison passes only if the load brings
    // them back.
    sioReset();
    LoadingStream loading(saving.Bytes());
    sioSectionFreeze(loading);
    EXPECT_EQ(std::memcmp(&sio, &saved, sizeof(sio)), 0);

    struct Bad {
        size_t offset;
        u32 value;
    };
    // Each value is one above its limit: offset 264 takes at most 255 and offset 268 at most 256,
    // the same limits expectTailIntact puts on bufCount and parp.
    for (const Bad& b : {Bad{264, 256}, Bad{268, 257}}) {
        std::vector<u8> bytes = saving.Bytes();
        std::memcpy(bytes.data() + 32 + b.offset, &b.value, 4);
        LoadingStream bad(bytes);
        EXPECT_THROW(sioSectionFreeze(bad), Exception::SaveStateLoadError) << b.offset;
    }
    EXPECT_EQ(std::memcmp(&sio, &saved, sizeof(sio)), 0) << "a rejected section changes nothing";
}

} // namespace
