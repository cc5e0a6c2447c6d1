// The FIFO windows 0x10004000-0x10007fff through guest loads and stores of every width: what
// each access hands the VIFs, the GIF and the IPU, and what a GS download gives back.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/core/GuestStores.h"

#include "HwRegisterMachine.h"

#include "Utilities/Assertions.h"
#include "SystemBase/CoreConfig.h"
#include "SystemBase/PluginEntries.h"
#include "core/base/EeRegisters.h"
#include "core/gs/GifUnit.h"
#include "core/gs/GsRing.h"
#include "core/ipu/IpuState.h"
#include "core/memory/EeHwRegs.h"
#include "core/memory/Vtlb.h"
#include "core/vif/VifDma.h"
#include "core/vif/VifState.h"
#include "tests/common/Utilities/ConsoleTestWriter.h"
#include "tests/tools/EeRunner.h"

namespace
{

// Returns a reference rather than a value, so one helper serves both to seed a register word
// before an access and to check it afterwards.
u32& image(u32 address)
{
    return *eeHwRegWord(address);
}

enum : u32 {
    IPU_CTRL = 0x10002010,
    GIF_STAT = 0x10003020,
    VIF0_STAT = 0x10003800,
    VIF1_STAT = 0x10003c00,
    VIF0_QWC = 0x10008020,
    VIF1_QWC = 0x10009020,
};

// The VIF1_STAT direction bit. While it is set, the VIF1 FIFO runs from the GS to the EE, which is
// what a download needs.
const u32 fdr = 1u << 23;

// Places a quadword count in the FQC field, which starts at bit 24: fqc(2) is 0x02000000 and a
// full FIFO, fqc(16), is 0x10000000.
u32 fqc(u32 n)
{
    return n << 24;
}

// A GS plugin's FIFO read: quadword n holds the words 0xn0, 0xn1, 0xn2, 0xn3 (n from 1).
int gsReads;
// Stands in for the plugin's entry point. The call count is part of the data, so a test can tell
// from the words alone which read produced them: the second call after a reset gives 0x20 to 0x23.
void fakeGsReadFifo(u64* quadword)
{
    // Counted before the words are built, so the first quadword is 0x10 and not 0. A real first
    // read can then never be mistaken for the zeros of a read that found nothing.
    ++gsReads;
    u32 words[4];
    for (u32 i = 0; i < 4; ++i)
        words[i] = (gsReads << 4) | i;
    std::memcpy(quadword, words, sizeof(words));
}

// Holds copies of the texts, so a test can compare them after the handler has returned, whatever
// happens to the caller's strings.
struct ReportedAssertion {
    std::wstring condition;
    std::wstring message;
};
std::vector<ReportedAssertion> assertions;
// Installed as the assertion handler by the fixture. A null condition or message is stored as an
// empty string, because building a std::wstring from a null pointer is undefined.
bool recordAssertion(const AssertionSite& site, const wchar_t* message)
{
    assertions.push_back({site.condition ? site.condition : L"", message ? message : L""});
    return false;
}

// Takes the words lowest address first and assigns all four, since the local starts out
// uninitialised.
u128 quadword(u32 w0, u32 w1, u32 w2, u32 w3)
{
    u128 q;
    q._u32[0] = w0;
    q._u32[1] = w1;
    q._u32[2] = w2;
    q._u32[3] = w3;
    return q;
}

// Turns the quadword into a vector so that EXPECT_EQ can compare it with a braced list and print
// every word on a mismatch.
std::vector<u32> words(const u128& q)
{
    return {q._u32[0], q._u32[1], q._u32[2], q._u32[3]};
}

// The blocks the VIFs were handed, in order.
namespace VifSeen
{
// One call of the transfer hook. The data is copied out, so it stays valid when the caller reuses
// its buffer for the next quadword.
struct Transfer {
    int unit;
    std::vector<u32> words;
    bool fromTag;
    std::vector<u32> after; // the four words after the block
};
std::vector<Transfer> transfers;

// Counts in 32-bit words, not bytes. It also reads the four words past the block, so whoever calls
// the hook must have at least words + 4 readable words at data; for one FIFO quadword that means
// 32 bytes.
void record(int unit, const u32* data, u32 words, bool fromTag)
{
    transfers.push_back({unit, std::vector<u32>(data, data + words), fromTag,
                         std::vector<u32>(data + words, data + words + 4)});
}
} // namespace VifSeen

// Puts recorders in place of the VIF transfer hook, the GS plugin's FIFO read and the assertion
// handler. All three are globals, so each test starts with empty records and TearDown has to take
// the recorders out again.
class HwFifos : public HwRegisterMachine
{
protected:
    void SetUp() override
    {
        HwRegisterMachine::SetUp();
        VifSeen::transfers.clear();
        vifTransferHook = VifSeen::record;
        GsRingTap::waitGsCalls.clear();
        gsReads = 0;
        GSreadFIFO = fakeGsReadFifo;
        // The previous handler must be saved before the next line replaces it, or TearDown would
        // restore the recorder itself.
        savedAssertionHandler = assertionHandler;
        assertionHandler = recordAssertion;
        assertions.clear();
    }
    void TearDown() override
    {
        // The base class is torn down first, while the recorders are still installed; the globals
        // are put back only after that.
        HwRegisterMachine::TearDown();
        GSreadFIFO = nullptr;
        assertionHandler = savedAssertionHandler;
        vifTransferHook = nullptr;
    }

    // A GS download of count quadwords waiting in VIF1's FIFO.
    static void startDownload(u32 count)
    {
        vif1State.downloadQwc = count;
        // FQC can show no more than the 16 quadwords the FIFO holds, while downloadQwc keeps the
        // full count. A download of 20 starts with FQC 16, one of 3 with FQC 3.
        image(VIF1_STAT) = fdr | fqc(count < 16 ? count : 16);
    }

    AssertionHandlerFn* savedAssertionHandler = nullptr;
};

// --- writes ---------------------------------------------------------------------------------------

enum class Unit { Vif0, Vif1, Gif, IpuIn, None };

// The quadwords each unit was handed since the test began, oldest first.
std::vector<std::vector<u32>> handed(Unit unit)
{
    std::vector<std::vector<u32>> out;
    switch (unit) {
    case Unit::Vif0:
    case Unit::Vif1:
        // VIF transfers share one list, so they are filtered by unit here. Each recorded block
        // becomes one entry, with its length as handed over, so a block that was not four words
        // long would fail the comparison.
        for (const VifSeen::Transfer& t : VifSeen::transfers)
            if (t.unit == (unit == Unit::Vif1 ? 1 : 0)) out.push_back(t.words);
        break;
    case Unit::Gif:
        // Path 3 is index 2. The bound admits whole quadwords only: with writeEnd at 40 the loop
        // yields those at 0 and 16 and leaves the last 8 bytes out.
        for (u32 i = 0; i + 16 <= gifUnit.path[2].writeEnd; i += 16) {
            u128 q;
            std::memcpy(&q, &gifUnit.path[2].buffer[i], 16);
            out.push_back(words(q));
        }
        break;
    case Unit::IpuIn:
        // The input FIFO is a ring of 32 words, or eight quadwords, read from readPos onwards. The
        // mask wraps the index: with readPos 28, the second quadword is at (28 + 4) & 31 = 0.
        // Copying 16 bytes in one go relies on readPos being a multiple of 4.
        for (u32 i = 0; i < ipuBitstreamState.inCount; ++i) {
            u128 q;
            std::memcpy(&q, &ipuInputFifo.data[(ipuInputFifo.readPos + 4 * i) & 31], 16);
            out.push_back(words(q));
        }
        break;
    case Unit::None:
        break;
    }
    return out;
}

// Sets the top address bits to reach the register through the uncached kernel segment, so
// 0x10006008 is stored to as 0xb0006008. The case tables can therefore list plain physical
// addresses.
void guestWrite(u32 address, int bits, u64 value)
{
    eeStoreOfWidth(0xa0000000 | address, bits, value);
}

// The address picks the place in the quadword and the rest is zero. For 32 bits it is word
// (address >> 2) & 3, so 0x1000400c lands in word 3. A 16-bit store to 0x10006006 falls in the
// upper half of word 1, giving 0xbeef0000, and a byte at 0x10004003 is the top byte of word 0.
TEST_F(HwFifos, NarrowWritesBecomeOneZeroExtendedQuadword)
{
    struct Case {
        u32 address;
        int bits;
        u64 value;
        Unit unit;
        std::vector<u32> quadword;
        const char* why;
    };
    // clang-format off
    const Case cases[] = {
        {0x10006008, 32, 0x11223344,         Unit::Gif,   {0, 0, 0x11223344, 0},          "32-bit: word 2 of the quadword"},
        {0x1000400c, 32, 0xaabbccdd,         Unit::Vif0,  {0, 0, 0, 0xaabbccdd},          "32-bit: word 3"},
        {0x10004008, 64, 0x8877665544332211, Unit::Vif0,  {0, 0, 0x44332211, 0x88776655}, "64-bit at +8: the upper half"},
        {0x10005004, 64, 0x8877665544332211, Unit::Vif1,  {0x44332211, 0x88776655, 0, 0}, "64-bit: bit 3 alone picks the half"},
        {0x1000701c, 32, 0x01020304,         Unit::IpuIn, {0, 0, 0, 0x01020304},          "IPUin_FIFO, word 3"},
        {0x10006006, 16, 0xbeef,             Unit::Gif,   {0, 0xbeef0000, 0, 0},          "16-bit: merged into the page's read of 0"},
        {0x10004003, 8,  0x5a,               Unit::Vif0,  {0x5a000000, 0, 0, 0},          "8-bit: merged into the page's read of 0"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The GIF and IPU contents are read from the live units, so the machine is reset for each
        // case; the VIF record belongs to the test and has to be cleared separately.
        eeHwReset();
        VifSeen::transfers.clear();
        guestWrite(c.address, c.bits, c.value);
        EXPECT_EQ(std::vector<std::vector<u32>>{c.quadword}, handed(c.unit));
        // The other units are checked too, so a write that reached its own unit and a second one
        // as well would fail.
        for (Unit other : {Unit::Vif0, Unit::Vif1, Unit::Gif, Unit::IpuIn})
            if (other != c.unit) {
                EXPECT_TRUE(handed(other).empty());
            }
    }
    for (const VifSeen::Transfer& t : VifSeen::transfers)
        EXPECT_FALSE(t.fromTag);
}

// The same quadword goes to every window, so the per-unit lists show the routing. Within the IPU
// page, offset 0x10 is the input FIFO and offset 0 the output FIFO, whose write must leave no
// second entry in the input.
TEST_F(HwFifos, QuadwordWritesGoToTheirUnitWhole)
{
    const u128 q = quadword(1, 2, 3, 4);
    eeWrite128(0xb0004000, &q);
    eeWrite128(0xb0005000, &q);
    eeWrite128(0xb0006000, &q);
    eeWrite128(0xb0007010, &q);
    eeWrite128(0xb0007000, &q); // IPUout_FIFO: ignored
    const std::vector<std::vector<u32>> one = {{1, 2, 3, 4}};
    EXPECT_EQ(one, handed(Unit::Vif0));
    EXPECT_EQ(one, handed(Unit::Vif1));
    EXPECT_EQ(one, handed(Unit::Gif));
    EXPECT_EQ(one, handed(Unit::IpuIn)) << "only the IPUin_FIFO write arrived";
}

TEST_F(HwFifos, VifFifoQuadwordsArriveWithSixteenZeroBytesAfterThem)
{
    // An unpack may load 16 bytes from its last element's start.
    const u128 q = quadword(0x11, 0x22, 0x33, 0x44);
    eeWrite128(0xb0004000, &q);
    eeWrite128(0xb0005000, &q);
    // Stops the test if a transfer is absent, since the loop below would pass without checking
    // anything on an empty list.
    ASSERT_EQ(2u, VifSeen::transfers.size());
    for (const VifSeen::Transfer& t : VifSeen::transfers) {
        EXPECT_EQ((std::vector<u32>{0x11, 0x22, 0x33, 0x44}), t.words) << "VIF" << t.unit;
        EXPECT_EQ((std::vector<u32>{0, 0, 0, 0}), t.after) << "VIF" << t.unit;
    }
}

// An access of one width and the diagnostic lines it writes.
struct WidthCase {
    u32 address;
    int bits;
    // In the order they are written; an empty list means that the access must log nothing.
    std::vector<std::wstring> lines;
    const char* why;
};

TEST_F(HwFifos, WidthDiagnosticsAreCyanLinesOnlyWithDiagnostics)
{
    // Runs before diagnostics are switched on, and shows that the same kind of write is then
    // silent.
    eeWrite32(0xb0006000, 1);
    EXPECT_TRUE(ConsoleRecorder::Get().Take().empty());

    diagConsoleEnabled = true;
    using Case = WidthCase;
    // clang-format off
    const Case cases[] = {
        {0x10006000, 32, {L"Writing 32-bit FIFO data (zero-extended to 128 bits)"}, "32-bit write"},
        {0x10006008, 64, {L"Writing 64-bit FIFO data (zero-extended to 128 bits)"}, "64-bit write"},
        {0x10004002, 16, {L"Reading 32-bit FIFO data", L"Writing 32-bit FIFO data (zero-extended to 128 bits)"},
                         "16-bit write: the page's read, then the widened write"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Gives every case the same starting colour. The record is cleared after this call, not
        // before, so that this change cannot be counted among the colours of the access.
        MainConsole.SetColor(Color_Default);
        ConsoleRecorder::Get().Clear();
        guestWrite(c.address, c.bits, 0);
        std::vector<std::wstring> lines;
        std::vector<int> colors;
        for (const ConsoleRecord& r : ConsoleRecorder::Get().Take()) {
            // Lines and colour changes are split into two lists, so the texts and the cyan and
            // default pairs can be compared independently.
            if (r.kind == ConsoleRecord::Line) lines.push_back(r.text);
            if (r.kind == ConsoleRecord::Color) colors.push_back(r.color);
        }
        EXPECT_EQ(c.lines, lines);
        std::vector<int> expectedColors;
        // Two colour changes are expected for each line. The 16-bit write logs two lines and so
        // must give cyan, default, cyan, default.
        for (size_t i = 0; i < c.lines.size(); ++i)
            expectedColors.insert(expectedColors.end(), {int(Color_Cyan), int(Color_Default)});
        EXPECT_EQ(expectedColors, colors) << "each line in cyan, the colour restored after it";
    }
}

TEST_F(HwFifos, VifFifoWritesCountTheQuadwordAndSettleVps)
{
    // A consumed quadword leaves QWC as it was and moves MADR on by 16 (TADR too after a cnt
    // tag); VPS then shows idle without a command, waiting for data when the transfer is done
    // and nothing is queued, and transferring otherwise.
    const u32 nops[4] = {0, 0, 0, 0};
    // Four vectors of four words need 16 data words. Three of them follow the command in this
    // quadword, which leaves the 13.
    const u32 unpack[4] = {0x6c040000, 1, 2, 3}; // V4-32 of 4 vectors: 13 words still expected
    struct Case {
        int unit;
        const u32* words;
        u32 qwcBefore;
        bool done;
        // Bits 28 to 30 hold the ID of the last tag and bit 8 is the channel's start bit.
        // 0x10000104 is a cnt tag on a running channel, 0x10000004 the same with the channel off,
        // and 0x20000104 a running channel with another tag.
        u32 chcr;
        u32 statBefore;
        u32 qwcAfter;
        // The whole register is compared, so bits outside VPS must survive: 0x103 becomes 0x100,
        // with the two VPS bits cleared and bit 8 kept.
        u32 statAfter;
        bool tadrFollows;
        const char* why;
    };
    // clang-format off
    const Case cases[] = {
        {0, nops,   0,          false, 0,          0x00000003, 0,          0x00000000, false, "no command left: VPS idle"},
        {0, unpack, 4,          false, 0,          0x00000002, 4,          0x00000003, false, "a command in progress: transferring"},
        {0, unpack, 0,          true,  0,          0x00000002, 0,          0x00000001, false, "done and nothing queued: VPS waiting"},
        {0, nops,   0x0001ffff, false, 0,          0x00000003, 0x0001ffff, 0x00000000, false, "QWC counts in 16 bits"},
        {1, unpack, 2,          true,  0,          0x00000002, 2,          0x00000003, false, "VIF1: quadwords still queued"},
        {1, nops,   7,          true,  0,          0x00000103, 7,          0x00000100, false, "VIF1: no command left"},
        {1, nops,   3,          false, 0x10000104, 0x00000000, 3,          0x00000000, true,  "VIF1: a cnt tag's TADR follows"},
        {1, nops,   3,          false, 0x10000004, 0x00000000, 3,          0x00000000, false, "not while the channel is off"},
        {1, nops,   3,          false, 0x20000104, 0x00000000, 3,          0x00000000, false, "nor after another tag"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const u32 base = c.unit ? 0x10009000 : 0x10008000;
        const u32 stat = c.unit ? VIF1_STAT : VIF0_STAT;
        // A fresh state is needed because an unpack case leaves its command waiting for 13 words,
        // and the next case's quadword would be taken as its data.
        vifState(c.unit) = VifState();
        vifState(c.unit).dmaDone = c.done;
        image(base) = c.chcr;
        // MADR and TADR start far apart, so a TADR of 0x1010 after the write can only have
        // followed MADR, and 0x5000 shows that it was left alone.
        image(base + 0x10) = 0x1000;
        image(base + 0x20) = c.qwcBefore;
        image(base + 0x30) = 0x5000;
        image(stat) = c.statBefore;
        VifSeen::transfers.clear();
        const u128 q = quadword(c.words[0], c.words[1], c.words[2], c.words[3]);
        eeWrite128(c.unit ? 0xb0005000 : 0xb0004000, &q);
        ASSERT_EQ(1u, VifSeen::transfers.size());
        EXPECT_EQ(c.unit, VifSeen::transfers[0].unit);
        EXPECT_EQ(c.qwcAfter, image(base + 0x20));
        EXPECT_EQ(0x1010u, image(base + 0x10));
        EXPECT_EQ(c.tadrFollows ? 0x1010u : 0x5000u, image(base + 0x30));
        EXPECT_EQ(c.statAfter, image(stat));
    }
    // Both states are globals that the cases have altered, so they go back to their defaults
    // before the test ends.
    vif0State = VifState();
    vif1State = VifState();
}

// Each complaint has its own trigger and they add up. The offset is reported only together with a
// stall: offset 2 without one logs nothing. For VIF0 the offset is the single complaint, so
// 0x00000f00 in its STAT stays silent at offset 0.
TEST_F(HwFifos, VifFifoMisuseIsReportedAndTheWriteGoesAhead)
{
    diagConsoleEnabled = true;
    struct Case {
        int unit;
        u32 stat;
        u32 offset;
        bool stalled;
        std::vector<std::wstring> lines;
        const char* why;
    };
    // clang-format off
    const Case cases[] = {
        {1, fdr,        0, false, {L"writing to fifo when fdr is set!"}, "VIF1 in the GS-to-EE direction"},
        {1, 0x00000800, 0, false, {L"writing to vif1 fifo when stalled"}, "INT pending"},
        {1, 0x00000000, 2, true,  {L"Offset on VIF1 FIFO start!"}, "stalled inside a quadword"},
        {1, fdr | 0x100, 1, true, {L"writing to fifo when fdr is set!", L"writing to vif1 fifo when stalled",
                                   L"Offset on VIF1 FIFO start!"}, "all three, in order"},
        {1, 0x00000000, 2, false, {}, "an offset alone is no misuse"},
        {0, 0x00000000, 3, true,  {L"Offset on VIF0 FIFO start!"}, "VIF0 stalled inside a quadword"},
        {0, 0x00000f00, 0, true,  {}, "VIF0 knows no other complaint"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        image(c.unit ? VIF1_STAT : VIF0_STAT) = c.stat;
        // Offset and stall flag are set in every case, because the state is not rebuilt here and
        // the values of the case before would otherwise remain.
        vifState(c.unit).qwordOffset = c.offset;
        vifState(c.unit).stalled = c.stalled;
        VifSeen::transfers.clear();
        ConsoleRecorder::Get().Clear();
        const u128 q = quadword(1, 2, 3, 4);
        eeWrite128(c.unit ? 0xb0005000 : 0xb0004000, &q);
        EXPECT_EQ(c.lines, ConsoleRecorder::Get().Lines());
        // Checked for each case, including the one with all three complaints: the quadword is
        // still handed over, exactly once.
        EXPECT_EQ(1u, VifSeen::transfers.size());
    }
}

// The tag quadword is the whole input. NLOOP is in the low 15 bits of its first word and EOP is
// bit 15, so 0x8000 is a packet that ends with its tag, while 0x0001 announces one quadword of
// image data that has not come yet.
TEST_F(HwFifos, GifFifoWritesFeedPathThree)
{
    struct Case {
        u32 tag0;    // NLOOP and EOP of an IMAGE tag
        u32 gifStat; // before the write
        u32 stateAfter;
        bool packet; // the tag went to the GS as a packet of its own
        bool warned;
        const char* why;
    };
    // clang-format off
    const Case cases[] = {
        {0x8000, 0,            GifPathIdle,  true,  false, "the end of a packet leaves path 3 idle, not waiting"},
        {0x0001, 0,            GifPathImage, false, false, "a packet waiting for its data keeps its state"},
        {0x8000, GifStat::PSE, GifPathIdle,  false, true,  "path 3 may not transfer: warned, still taken"},
    };
    // clang-format on
    diagConsoleEnabled = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        GsRingTap::dropUnconsumed();
        gifUnit.ResetState(false);
        // Emptied after the drop and the reset, so the size check below counts only what this
        // case's write sends.
        GsRingTap::packets.clear();
        image(GIF_STAT) = c.gifStat;
        ConsoleRecorder::Get().Clear();
        const u128 q = quadword(c.tag0, 0x08000000, 0x30, 0x40); // FLG 2: IMAGE
        eeWrite128(0xb0006000, &q);
        EXPECT_EQ(u32(GifTransferFifo), gifUnit.lastKind);
        EXPECT_EQ((std::vector<std::vector<u32>>{{c.tag0, 0x08000000, 0x30, 0x40}}), handed(Unit::Gif));
        EXPECT_EQ(c.stateAfter, gifUnit.path[2].state);
        ASSERT_EQ(c.packet ? 1u : 0u, GsRingTap::packets.size());
        if (c.packet) {
            // The packet is the tag alone: 16 is the byte size of one quadword, and 2 is the index
            // of path 3 as in gifUnit.path[2].
            EXPECT_EQ(u32(GsRingCommand::PathPacket), GsRingTap::packets[0].command);
            EXPECT_EQ(0u, GsRingTap::packets[0].a);
            EXPECT_EQ(16u, GsRingTap::packets[0].b);
            EXPECT_EQ(2u, GsRingTap::packets[0].c);
        }
        const std::vector<std::wstring> expected =
            c.warned ? std::vector<std::wstring>{L"Gif Unit - Path 3 FIFO transfer while !CanDoPath3()",
                                                 L"Gif Unit - Signal or PSE Set or Dir = GS to EE"}
                     : std::vector<std::wstring>{};
        EXPECT_EQ(expected, ConsoleRecorder::Get().Lines());
    }
    GsRingTap::dropUnconsumed();
    gifUnit.ResetState(false);
}

TEST_F(HwFifos, AFullIpuInputFifoDropsTheQuadwordUnlessTheCommandMakesRoom)
{
    for (u32 i = 0; i < ipuFifoQuadwords; ++i) {
        // Each quadword carries its own index in word 0, so the checks can tell from the last
        // entry whether a later store replaced something.
        const u128 q = quadword(i, 0, 0, 0);
        eeWrite128(0xb0007010, &q);
    }
    ASSERT_EQ(ipuFifoQuadwords, ipuBitstreamState.inCount);
    const u128 extra = quadword(0xee, 0, 0, 0);
    eeWrite128(0xb0007010, &extra);
    EXPECT_EQ(ipuFifoQuadwords, ipuBitstreamState.inCount) << "not busy: the quadword is lost";
    std::vector<u32> last = handed(Unit::IpuIn).back();
    // With indices 0 to 7 queued, the last entry must still be 7. A value of 0xee would mean that
    // the refused quadword had overwritten it.
    EXPECT_EQ(ipuFifoQuadwords - 1, last[0]) << "the refused one is lost";

    // Busy with no command to run (the guest stored BUSY): the run takes nothing.
    eeHwReg(IpuReg::Ctrl) |= ipuCtrlBusy;
    eeWrite128(0xb0007010, &extra);
    EXPECT_EQ(ipuFifoQuadwords, ipuBitstreamState.inCount) << "busy, but the command takes nothing";
    EXPECT_EQ(ipuFifoQuadwords - 1, handed(Unit::IpuIn).back()[0]);

    // A CSC of one macroblock that was waiting before these quadwords came wants 24 of them:
    // the run takes all eight, so the store is kept.
    ipuCommandState.current = 0x70000001;
    eeWrite128(0xb0007010, &extra);
    // The eight older quadwords went to the command, which still wants 16 more, so the newcomer is
    // the single entry left in the FIFO.
    EXPECT_EQ((std::vector<std::vector<u32>>{{0xee, 0, 0, 0}}), handed(Unit::IpuIn));
    eeWrite128(0xb0007000, &extra);
    EXPECT_EQ(1u, ipuBitstreamState.inCount) << "IPUout_FIFO writes do nothing at all";
}

// --- reads ----------------------------------------------------------------------------------------

TEST_F(HwFifos, NarrowVif1ReadsTakeOneQuadwordOfTheDownload)
{
    struct Case {
        u32 address;
        int bits;
        u32 download;
        u64 value;         // of the first GS quadword: 0x10 0x11 0x12 0x13
        u32 downloadAfter; // remaining
        // The smaller of 16 and what remains: 19 left shows as 16, 2 left as 2.
        u32 fqcAfter;
        // The bit is dropped once no more than 16 quadwords remain. Starting from 20, the read
        // leaves 19 and it stays; starting from 17, it leaves 16 and it goes.
        bool ophKept; // GIF_STAT bit 9
        const char* why;
    };
    // clang-format off
    const Case cases[] = {
        {0x10005004, 32, 3,  0x11,               2,  2,  false, "word 1; FQC follows the count"},
        {0x1000500e, 16, 3,  0x0000,             2,  2,  false, "16-bit: the upper half of word 3"},
        {0x1000500c, 16, 3,  0x0013,             2,  2,  false, "16-bit: the lower half of word 3"},
        {0x10005008, 64, 3,  0x0000001300000012, 2,  2,  false, "64-bit at +8: the upper half"},
        {0x10005000, 32, 20, 0x10,               19, 16, true,  "more than 16 left: FQC 16, OPH stays"},
        {0x10005000, 32, 17, 0x10,               16, 16, false, "16 left: OPH cleared"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Restarts the pattern, so each case reads the words 0x10 to 0x13 and its expected value
        // does not depend on the cases before it.
        gsReads = 0;
        startDownload(c.download);
        image(GIF_STAT) = 1u << 9;
        GsRingTap::waitGsCalls.clear();
        u64 value = 0;
        const u32 va = 0xa0000000 | c.address;
        // The 64-bit read returns its result through a pointer while the narrower ones return it
        // directly, hence the three separate branches.
        if (c.bits == 16) value = eeRead16(va);
        if (c.bits == 32) value = eeRead32(va);
        if (c.bits == 64) eeRead64(va, &value);
        EXPECT_EQ(c.value, value);
        EXPECT_EQ(1, gsReads) << "one quadword, whatever the width";
        // Comparing the whole list also checks the number of waits: one per read, made with the
        // argument true.
        EXPECT_EQ(std::vector<bool>{true}, GsRingTap::waitGsCalls) << "the GS thread drained first";
        EXPECT_EQ(c.downloadAfter, vif1State.downloadQwc);
        EXPECT_EQ(fdr | fqc(c.fqcAfter), image(VIF1_STAT));
        EXPECT_EQ(c.ophKept ? 1u << 9 : 0u, image(GIF_STAT));
    }
    EXPECT_TRUE(assertions.empty());
}

// The first read brings the pattern's first quadword and the second the next one. FDR stays set
// when the download runs out; just the count falls to 0.
TEST_F(HwFifos, AQuadwordReadOfVif1TakesTheDownloadInOrder)
{
    startDownload(2);
    u128 q;
    eeRead128(0xb0005000, &q);
    EXPECT_EQ((std::vector<u32>{0x10, 0x11, 0x12, 0x13}), words(q));
    eeRead128(0xb0005000, &q);
    EXPECT_EQ((std::vector<u32>{0x20, 0x21, 0x22, 0x23}), words(q));
    EXPECT_EQ(fdr, image(VIF1_STAT)) << "FQC 0 at the end";
    EXPECT_TRUE(assertions.empty());
}

TEST_F(HwFifos, Vif1ReadsWithoutADownloadGiveZero)
{
    struct Case {
        u32 stat;
        u32 download;
        bool asserted;
        u32 gsReadsExpected;
        std::vector<std::wstring> lines;
        const char* why;
    };
    // clang-format off
    const Case cases[] = {
        {fqc(2),               2, false, 0, {}, "FDR clear: the FIFO runs EE to GS"},
        {fdr,                  2, true,  0, {}, "FQC 0: an assertion, and nothing read"},
        {fdr | fqc(5),         3, false, 1, {L"Warning! GS Download size < FIFO count!"}, "FQC above the count: warned, read"},
        {fdr | fqc(1) | 0x400, 1, false, 1, {L"Reading from vif1 fifo when stalled"}, "stalled: warned, read"},
    };
    // clang-format on
    diagConsoleEnabled = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // STAT and the download count are set by hand instead of through startDownload, because
        // these cases need the two to disagree, such as FQC 5 with 3 quadwords remaining.
        image(VIF1_STAT) = c.stat;
        vif1State.downloadQwc = c.download;
        gsReads = 0;
        assertions.clear();
        ConsoleRecorder::Get().Clear();
        u128 q;
        // Filled with ones beforehand, so the expected zeros must have been written by the read
        // and cannot be left over from the buffer.
        std::memset(&q, 0xff, sizeof(q));
        eeRead128(0xb0005000, &q);
        const std::vector<u32> expected =
            c.gsReadsExpected ? std::vector<u32>{0x10, 0x11, 0x12, 0x13} : std::vector<u32>{0, 0, 0, 0};
        EXPECT_EQ(expected, words(q));
        EXPECT_EQ(int(c.gsReadsExpected), gsReads);
        EXPECT_EQ(c.lines, ConsoleRecorder::Get().Lines());
        if (c.asserted) {
            ASSERT_EQ(1u, assertions.size());
            EXPECT_EQ(L"vif1Regs.stat.FQC != 0", assertions[0].condition);
            EXPECT_EQ(L"FQC = 0 on VIF FIFO READ!", assertions[0].message);
        } else {
            EXPECT_TRUE(assertions.empty());
        }
    }
}

// A null entry point must not be called, yet the bookkeeping goes on as for a real read: the count
// falls from 3 to 2 and FQC with it, so a guest waiting for the FIFO to empty still gets there.
TEST_F(HwFifos, AGsPluginWithoutAFifoReadGivesZerosAndTheDownloadStillRunsDown)
{
    GSreadFIFO = nullptr;
    startDownload(3);
    EXPECT_EQ(0u, eeRead32(0xb0005004));
    EXPECT_EQ(2u, vif1State.downloadQwc);
    EXPECT_EQ(fdr | fqc(2), image(VIF1_STAT));
}

// A store narrower than 32 bits reads the word first, and on this page that read takes a quadword
// from the download. Word 0 is 0x00000010, and 0xabcd at offset 2 replaces its upper half, giving
// 0xabcd0010. Words 1 to 3 are zero and not 0x11 to 0x13, because the merged word is then written
// as a zero-extended 32-bit store.
TEST_F(HwFifos, ANarrowWriteToVif1ConsumesAQuadwordBeforeItWrites)
{
    startDownload(2);
    eeWrite16(0xb0005002, 0xabcd);
    EXPECT_EQ(1, gsReads);
    EXPECT_EQ(1u, vif1State.downloadQwc);
    ASSERT_EQ(1u, VifSeen::transfers.size());
    EXPECT_EQ((std::vector<u32>{0xabcd0010, 0, 0, 0}), VifSeen::transfers[0].words)
        << "word 0 of the download with the new upper half";
}

TEST_F(HwFifos, Vif0AndGifWindowsReadZero)
{
    diagConsoleEnabled = true;
    using Case = WidthCase;
    // clang-format off
    const Case cases[] = {
        {0x10004000, 128, {}, "VIF0, 128-bit: zero and nothing logged"},
        {0x10006000, 128, {}, "GIF, 128-bit"},
        {0x10004004, 32,  {L"Reading 32-bit FIFO data"}, "VIF0, 32-bit"},
        {0x10006002, 16,  {L"Reading 32-bit FIFO data"}, "GIF, 16-bit, the same text"},
        {0x10004008, 64,  {L"Reading 64-bit FIFO data (upper 64 bits discarded)"}, "VIF0, 64-bit at +8"},
        {0x10006000, 64,  {L"Reading 64-bit FIFO data (lower 64 bits discarded)"}, "GIF, 64-bit at +0"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Ones are put in the image behind the window, so a read that fell through to plain
        // register memory would return them and fail.
        for (u32 i = 0; i < 16; i += 4)
            image((c.address & ~0xfu) + i) = 0xffffffff;
        ConsoleRecorder::Get().Clear();
        const u32 va = 0xa0000000 | c.address;
        if (c.bits == 128) {
            u128 q;
            std::memset(&q, 0xff, sizeof(q));
            eeRead128(va, &q);
            EXPECT_EQ((std::vector<u32>{0, 0, 0, 0}), words(q));
        } else {
            // Starts with all bits set, so a 64-bit read that never stored its result would be
            // noticed.
            u64 value = ~0ull;
            if (c.bits == 16) value = eeRead16(va);
            if (c.bits == 32) value = eeRead32(va);
            if (c.bits == 64) eeRead64(va, &value);
            EXPECT_EQ(0u, value);
        }
        EXPECT_EQ(c.lines, ConsoleRecorder::Get().Lines());
    }
}

// Byte reads come from the image in little-endian order: byte 1 of 0x12345678 is 0x56 and byte 3
// of 0x9abcdef0 is 0x9a. A download is pending to show that such a read consumes nothing and logs
// nothing.
TEST_F(HwFifos, EightBitReadsSeeTheImageAndTouchNoFifo)
{
    diagConsoleEnabled = true;
    startDownload(2);
    image(0x10005000) = 0x12345678;
    image(0x10007000) = 0x9abcdef0;
    EXPECT_EQ(0x56u, eeRead8(0xb0005001));
    EXPECT_EQ(0x9au, eeRead8(0xb0007003));
    EXPECT_EQ(0, gsReads);
    EXPECT_EQ(2u, vif1State.downloadQwc);
    EXPECT_TRUE(ConsoleRecorder::Get().Lines().empty());
}

TEST_F(HwFifos, IpuReadsTakeTheOutputFifoAndNeverTheInput)
{
    const u128 out[2] = {quadword(0xa0, 0xa1, 0xa2, 0xa3), quadword(0xb0, 0xb1, 0xb2, 0xb3)};
    // Both quadwords must be accepted, since the OFC values checked below count down from 2.
    ASSERT_EQ(2, ipuOutFifoWrite(2, out));
    const u128 in = quadword(0xc0, 0xc1, 0xc2, 0xc3);
    // Puts distinct words in the input FIFO, so a read that took from the wrong side would return
    // 0xc0 to 0xc3 or lower inCount.
    eeWrite128(0xb0007010, &in);

    u128 q;
    std::memset(&q, 0xff, sizeof(q));
    eeRead128(0xb0007010, &q);
    EXPECT_EQ((std::vector<u32>{0, 0, 0, 0}), words(q)) << "IPUin_FIFO reads zero";
    // OFC is the field in bits 4 to 7, so 0x20 means two quadwords in the output FIFO, and 0x10
    // after the next read means one.
    EXPECT_EQ(0x20u, image(IPU_CTRL) & 0xf0) << "OFC untouched";
    EXPECT_EQ(1u, ipuBitstreamState.inCount);

    EXPECT_EQ(0xa1u, eeRead32(0xb0007004)) << "word 1 of the first; the rest is lost";
    EXPECT_EQ(0x10u, image(IPU_CTRL) & 0xf0);
    // Returns the second quadword from its first word on, which shows that the 32-bit read above
    // removed the whole first quadword and not just one word.
    eeRead128(0xb0007000, &q);
    EXPECT_EQ((std::vector<u32>{0xb0, 0xb1, 0xb2, 0xb3}), words(q));
    std::memset(&q, 0xff, sizeof(q));
    eeRead128(0xb0007000, &q);
    EXPECT_EQ((std::vector<u32>{0, 0, 0, 0}), words(q)) << "an empty output FIFO reads zero";
    // The narrow path is tried on the empty FIFO as well, again from all ones, so the zero has to
    // come from the read.
    u64 d = ~0ull;
    eeRead64(0xb0007008, &d);
    EXPECT_EQ(0u, d);
}

} // namespace
