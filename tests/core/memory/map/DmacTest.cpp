// The DMA controller's registers: CHCR starts and stops with the busy and suspend rules, the
// deferred start, DMAC_CTRL, DMAC_STAT and DMAC_ENABLEW, the IPU and SIF starts, the busy-channel
// game fix, and DMA address translation with the copies built on it.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HwRegisterMachine.h"

#include "SystemBase/CoreConfig.h"
#include "core/base/EeEvents.h"
#include "core/base/EeRegisters.h"
#include "core/gs/GifDma.h"
#include "core/spr/SprDma.h"
#include "tests/core/UnitCalls.h"
#include "core/base/Dmac.h"
#include "core/base/EeHwRegAddrs.h"
#include "core/base/Intc.h"
#include "core/ipu/IpuDma.h"
#include "core/ipu/IpuState.h"
#include "core/memory/EeHwRegs.h"
#include "core/memory/EeMemory.h"
#include "core/memory/Vtlb.h"
#include "core/sif/Sif.h"
#include "tests/common/Utilities/ConsoleTestWriter.h"
#include "tests/tools/EeRunner.h"

namespace
{

// Reaches the stored word itself, so a test can seed or inspect a register without running its
// write rule. Seeding through guestWrite instead could start a channel or toggle bits.
u32& image(u32 address)
{
    return *eeHwRegWord(address);
}

using namespace EeHwAddr;

// Guest stores through the uncached segment, the way a program reaches the registers.
void guestWrite(u32 address, u32 value)
{
    // For example 0x10009100 becomes 0xb0009100. Going through eeWrite32 is what makes the
    // register's own write rule run.
    eeWrite32(0xa0000000 | address, value);
}

// Matches by substring, so a line passes even with a prefix or suffix around the text. Callers
// clear the recorder first, or an older line could satisfy the search.
bool recorded(const std::vector<std::wstring>& lines, const std::wstring& text)
{
    for (const std::wstring& line : lines)
        if (line.find(text) != std::wstring::npos) return true;
    return false;
}

// Adds the controller's own global state to the common machine: deferred starts, the IPU with its
// DMA, and the recorded calls. Some tests call SetUp again between cases to begin afresh, so it
// must work repeatedly without a TearDown in between.
class Dmac : public HwRegisterMachine
{
protected:
    void SetUp() override
    {
        HwRegisterMachine::SetUp();
        // A bit left over from an earlier case would start that channel as soon as the next case
        // sets DMAE.
        eeDmaPendingStarts = 0;
        ipuResetAll();
        ipuDmaReset();
        UnitCalls::calls.clear();
    }
    void TearDown() override
    {
        HwRegisterMachine::TearDown();
        // The mask is a global that outlives the fixture, so a test that ends with a start still
        // deferred must not pass it on.
        eeDmaPendingStarts = 0;
    }
};

// Writes in order, then the state they leave: CHCR, the pending starts, the starts made, events.
TEST_F(Dmac, ChcrWritesStartDeferOrStopChannelsByTheControllerState)
{
    struct Write {
        u32 address;
        u32 value;
    };
    // Each row seeds the controller and one channel, plays its guest stores in order and then
    // compares the whole outcome. Bit 16 of DMAC_ENABLEW is the suspend: 0x11201 sets it and
    // 0x1201 ends it.
    struct Case {
        const char* why;
        u32 ctrl;
        u32 chcrAddress;
        // Placed straight into the image, so a value with STR (0x100) set describes a channel that
        // is already running, without a start having been made.
        u32 chcrBefore;
        // One bit for each event, in the layout of cpuRegs.eventPending. Rows that stop a channel
        // also set a neighbour's bit where it matters, to show that only the channel's own events
        // are cancelled.
        u32 eventsBefore;
        std::vector<Write> writes;
        // A running channel written with STR clear loses only that bit: 0xabcd0105 written with
        // 0x12340000 gives 0xabcd0005. While suspended, the low half is taken as written and the
        // tag half stays: 0x12340144 gives 0xabcd0144.
        u32 chcrAfter;
        // Bit n stands for channel n, so a deferred GIF start leaves 1 << 2.
        u16 pendingAfter;
        std::vector<std::string> starts;
        u32 eventsAfter;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"DMAE clear: STR is kept and the start deferred",
         0, GIF_CHCR, 0, 0, {{GIF_CHCR, 0x104}}, 0x104, 1u << 2, {}, 0},
        {"setting DMAE starts the deferred channel",
         0, GIF_CHCR, 0, 0, {{GIF_CHCR, 0x104}, {DMAC_CTRL, 1}}, 0x104, 0, {}, 1u << 2},
        {"DMAE set: the channel starts at once",
         1, VIF1_CHCR, 0, 0, {{VIF1_CHCR, 0x105}}, 0x105, 0, {}, 1u << 1}, // VIF1's start raises event 1
        {"suspended: the start waits for the suspend to end",
         1, VIF0_CHCR, 0, 0, {{DMAC_ENABLEW, 0x11201}, {VIF0_CHCR, 0x100}}, 0x100, 1u << 0, {}, 0},
        {"ending the suspend starts the waiting channel",
         1, VIF0_CHCR, 0, 0, {{DMAC_ENABLEW, 0x11201}, {VIF0_CHCR, 0x100}, {DMAC_ENABLEW, 0x1201}},
         0x100, 0, {}, 1u << 0}, // VIF0's start raises event 0
        {"running channel, STR written again: nothing changes",
         1, toSPR_CHCR, 0xabcd0105, 1u << 9, {{toSPR_CHCR, 0x12340100}}, 0xabcd0105, 0, {}, 1u << 9},
        {"running channel, STR clear: only STR goes, the event is cancelled",
         1, toSPR_CHCR, 0xabcd0105, 1u << 9, {{toSPR_CHCR, 0x12340000}}, 0xabcd0005, 0, {}, 0},
        {"suspended running channel keeps its tag half and takes the low half",
         1, toSPR_CHCR, 0xabcd0105, 1u << 9, {{DMAC_ENABLEW, 0x11201}, {toSPR_CHCR, 0x12340144}},
         0xabcd0144, 0, {}, 1u << 9},
        {"suspended running channel stopped: low half taken, event cancelled",
         1, toSPR_CHCR, 0xabcd0105, 1u << 9, {{DMAC_ENABLEW, 0x11201}, {toSPR_CHCR, 0x12340045}},
         0xabcd0045, 0, {}, 0},
        {"stopping VIF1 also cancels its MFIFO event",
         1, VIF1_CHCR, 0x105, (1u << 1) | (1u << 10) | (1u << 2), {{VIF1_CHCR, 0}}, 0x005, 0, {}, 1u << 2},
        {"stopping GIF also cancels its MFIFO event",
         1, GIF_CHCR, 0x105, (1u << 2) | (1u << 11) | (1u << 1), {{GIF_CHCR, 0}}, 0x005, 0, {}, 1u << 1},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Without a fresh machine a row would inherit the suspend of the one before. The VIF1
        // stop, for instance, expects 0x005, which a suspended channel would not give, since it
        // would take the whole low half and end at 0.
        SetUp();
        image(DMAC_CTRL) = c.ctrl;
        image(c.chcrAddress) = c.chcrBefore;
        // Seeded before the stores, because the cancelling rows need the event to be pending when
        // STR is cleared.
        cpuRegs.eventPending = c.eventsBefore;
        for (const Write& w : c.writes)
            guestWrite(w.address, w.value);
        EXPECT_EQ(c.chcrAfter, image(c.chcrAddress));
        EXPECT_EQ(c.pendingAfter, eeDmaPendingStarts);
        EXPECT_EQ(c.starts, UnitCalls::routines());
        EXPECT_EQ(c.eventsAfter, cpuRegs.eventPending);
    }
}

TEST_F(Dmac, DeferredStartsRunInChannelOrderAndSkipChannelsThatWereStopped)
{
    // DMAE is still clear here, so the four starts are only noted. The addresses are deliberately
    // not in channel order, and the mask comes to 0x207.
    for (u32 address : {toSPR_CHCR, GIF_CHCR, VIF0_CHCR, VIF1_CHCR})
        guestWrite(address, 0x100);
    EXPECT_EQ((1u << 9) | (1u << 2) | (1u << 1) | (1u << 0), eeDmaPendingStarts);
    // Stopped behind the controller's back: its start stays pending.
    image(VIF1_CHCR) = 0;
    // The change of DMAE from 0 to 1 is what runs the deferred starts. Each pending channel is
    // checked for STR at this point, which is why VIF1, cleared just above, is passed over.
    guestWrite(DMAC_CTRL, 1);
    EXPECT_TRUE(cpuRegs.eventPending & (1u << 9)) << "SPR1 started: its empty block's end is due";
    EXPECT_TRUE(sprDmaState.spr1Finished);
    EXPECT_TRUE(cpuRegs.eventPending & 1u) << "VIF0 started: its event is raised";
    EXPECT_FALSE(cpuRegs.eventPending & 2u);
    // The GIF channel started too: an empty normal-mode block ends at once.
    EXPECT_EQ(0u, image(GIF_CHCR) & 0x100);
    EXPECT_EQ(1u << 2, image(DMAC_STAT) & (1u << 2)) << "CIS2";
    // Only the bits of channels that started are removed: 0x207 becomes 0x002.
    EXPECT_EQ(1u << 1, eeDmaPendingStarts);
    // DMAE already set: a second write starts nothing.
    UnitCalls::calls.clear();
    // VIF1 now has both STR and its pending bit, so the only thing that holds it back is that DMAE
    // does not change.
    image(VIF1_CHCR) = 0x100;
    guestWrite(DMAC_CTRL, 1);
    EXPECT_TRUE(UnitCalls::calls.empty());
}

// The two halves of DMAC_STAT follow different rules: a 1 in the low half clears the bit, a 1 in
// the high half flips it. With 0x00000003 stored, writing 0x00010001 leaves 2 below and turns bit
// 16 on, giving 0x00010002.
TEST_F(Dmac, StatusWritesClearTheStatusHalfAndToggleTheMaskHalf)
{
    struct Case {
        u32 address;
        u32 before;
        u32 value;
        u32 after;
        const char* why;
    };
    // clang-format off
    const Case cases[] = {
        {DMAC_STAT,       0x00000003, 0x00010001, 0x00010002, "CIS0 cleared, CIM0 flipped on"},
        {DMAC_STAT,       0x40210000, 0x40010000, 0x00200000, "mask bits written with 1 flip off"},
        {DMAC_STAT,       0x0000c3ff, 0x0000ffff, 0x00000000, "every status bit clears"},
        {DMAC_STAT_ALIAS, 0x00000003, 0x00010001, 0x00010002, "the alias writes DMAC_STAT"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        image(DMAC_STAT) = c.before;
        guestWrite(c.address, c.value);
        // The check is made on DMAC_STAT even for the row that writes the alias, since that is
        // where the value must land.
        EXPECT_EQ(c.after, image(DMAC_STAT));
    }
    EXPECT_EQ(0u, image(DMAC_STAT_ALIAS)) << "the alias keeps no value of its own";

    // A status write that leaves CIS and CIM both set brings the event test forward.
    cpuRegs.cop0.n.Status = (1u << 11) | (1u << 16) | 1u; // IM3, EIE, IE
    // Set far ahead, so that a deadline brought forward can be told from one left alone.
    eeEventDeadline = cpuRegs.cycle + 1000;
    // CIS1 is set but its mask is off, so no interrupt is due yet. The store has a zero low half,
    // which keeps CIS1, and flips CIM1 on, so the two meet only as a result of this write.
    image(DMAC_STAT) = 0x2;
    guestWrite(DMAC_STAT, 0x00020000);
    EXPECT_EQ(cpuRegs.cycle + 4, eeEventDeadline);
}

TEST_F(Dmac, ControlWritesLogChangesOfTheStallSourceAndDrain)
{
    diagConsoleEnabled = true;
    ConsoleRecorder::Get().Clear();
    // A message appears only when a field differs from its previous value, hence two writes. 0x11
    // puts 1 in bits 4-5, the stall source; 0xd1 keeps that and puts 3 in bits 6-7, the drain.
    guestWrite(DMAC_CTRL, 0x10 | 1);
    guestWrite(DMAC_CTRL, 0xd0 | 1);
    const std::vector<std::wstring> lines = ConsoleRecorder::Get().Lines();
    EXPECT_TRUE(recorded(lines, L"32bit Stall Source Changed to 1"));
    EXPECT_TRUE(recorded(lines, L"32bit Stall Destination Changed to 3"));
    EXPECT_EQ(0xd1u, image(DMAC_CTRL));
}

TEST_F(Dmac, EnableWritesGoToBothEnableRegisters)
{
    // Bit 16 is set here, so the same write also has to make dmacSuspended() true.
    guestWrite(DMAC_ENABLEW, 0x00011201);
    EXPECT_EQ(0x00011201u, image(DMAC_ENABLEW));
    EXPECT_EQ(0x00011201u, image(DMAC_ENABLER));
    EXPECT_TRUE(dmacSuspended());
    EXPECT_FALSE(dmacRunning());
    // DMAC_ENABLER itself is plain storage: writing it changes nothing else.
    guestWrite(DMAC_ENABLER, 0x1201);
    // The mirroring goes one way only: DMAC_ENABLEW still holds the suspend bit after DMAC_ENABLER
    // was written without it.
    EXPECT_EQ(0x00011201u, image(DMAC_ENABLEW));
}

TEST_F(Dmac, Ipu0StartWithAnOversizedCountEndsTheChannelAndRaisesItsEvent)
{
    image(DMAC_CTRL) = 1;
    // Bit 19 is CIM3, the mask for channel 3. It must be on beforehand, as must the Status bits
    // below, or the channel's end would not bring the event test forward.
    image(DMAC_STAT) = 1u << 19;
    cpuRegs.cop0.n.Status = (1u << 11) | (1u << 16) | 1u;
    eeEventDeadline = cpuRegs.cycle + 1000;
    // The count does not fit in 16 bits, which is what makes it oversized. The start has to end
    // the channel and leave QWC at 0 rather than keep the remainder 0x10.
    image(fromIPU_QWC) = 0x00020010;
    guestWrite(fromIPU_CHCR, 0x100);
    EXPECT_EQ(0u, image(fromIPU_CHCR) & 0x100);
    EXPECT_EQ(0u, image(fromIPU_QWC));
    EXPECT_TRUE(image(DMAC_STAT) & (1u << 3));
    EXPECT_EQ(cpuRegs.cycle + 4, eeEventDeadline) << "CIM3 set: the interrupt is tested";
    ASSERT_TRUE(cpuRegs.eventPending & (1u << EeEvent::IpuFrom));
    EXPECT_EQ(64, cpuRegs.eventDelay[EeEvent::IpuFrom]);

    coreConfig.Gamefixes.EETimingHack = true;
    image(fromIPU_QWC) = 4;
    // The first start ended with STR clear, so this store counts as a new start and not as a write
    // to a running channel. An ordinary count of 4 stays in QWC.
    guestWrite(fromIPU_CHCR, 0x100);
    EXPECT_EQ(4u, image(fromIPU_QWC));
    EXPECT_EQ(8, cpuRegs.eventDelay[EeEvent::IpuFrom]);
}

TEST_F(Dmac, Ipu1StartRecordsTheTransferOrEndsWithTheNormalModeError)
{
    image(DMAC_CTRL) = 1;
    // Chain mode with data and a tag whose IRQ and TIE are both set: the tag's three quadwords
    // go into the input FIFO at once, and no further tag is to be read.
    image(toIPU_QWC) = 3;
    // The low half 0x184 is STR, TIE (bit 7) and chain mode (1 in bits 2-3). The high half stands
    // for the last tag: 0xb is IRQ in bit 31 and tag id 3 in bits 28-30, the values checked below.
    guestWrite(toIPU_CHCR, 0xb0000184);
    EXPECT_EQ(1u, ipu1DmaStatus.transferMode);
    EXPECT_EQ(3u, ipu1DmaStatus.tagId);
    EXPECT_EQ(1u, ipu1DmaStatus.finished);
    EXPECT_EQ(0u, ipu1DmaStatus.inTransfer);
    EXPECT_EQ(0u, image(toIPU_QWC));
    EXPECT_EQ(3u, ipuBitstreamState.inCount);

    // Normal mode with data.
    SetUp();
    // SetUp also emptied the input FIFO. Without that, the three quadwords of the chain case would
    // still be counted and inCount would come to 5 instead of 2.
    image(DMAC_CTRL) = 1;
    image(toIPU_QWC) = 2;
    guestWrite(toIPU_CHCR, 0x101);
    EXPECT_EQ(0u, ipu1DmaStatus.transferMode);
    EXPECT_EQ(1u, ipu1DmaStatus.finished);
    EXPECT_EQ(0u, ipu1DmaStatus.inTransfer);
    EXPECT_EQ(2u, ipuBitstreamState.inCount);

    // Normal mode with nothing to send: an error end.
    SetUp();
    image(DMAC_CTRL) = 1;
    // The three busy bits are set by hand, so that their clearing can be traced to the error end.
    // QWC stays 0, which is what makes this start an error.
    image(IPU_CTRL) = 0x80000000;
    image(IPU_CMD_HIGH) = 0x80000000;
    image(IPU_TOP_HIGH) = 0x80000000;
    ConsoleRecorder::Get().Clear();
    guestWrite(toIPU_CHCR, 0x101);
    EXPECT_EQ(0x001u, image(toIPU_CHCR));
    EXPECT_EQ(0u, image(IPU_CTRL));
    EXPECT_EQ(0u, image(IPU_CMD_HIGH)) << "IPU_CMD busy";
    EXPECT_EQ(0u, image(IPU_TOP_HIGH)) << "IPU_TOP busy";
    // Even the error end raises CIS4, so a program that waits for the channel still sees it
    // finish.
    EXPECT_TRUE(image(DMAC_STAT) & (1u << 4));
    EXPECT_TRUE(UnitCalls::calls.empty());
    EXPECT_TRUE(recorded(ConsoleRecorder::Get().Lines(), L"IPU1 Normal error!"));

    // An oversized count ends the first part and continues with QWC 0: the same error end.
    SetUp();
    image(DMAC_CTRL) = 1;
    // Just past the 16-bit range with its low 16 bits zero, so no data is left to send once the
    // first part has ended.
    image(toIPU_QWC) = 0x00010000;
    guestWrite(toIPU_CHCR, 0x101);
    EXPECT_EQ(0u, image(toIPU_QWC));
    EXPECT_EQ(0u, image(toIPU_CHCR) & 0x100);
    EXPECT_TRUE(UnitCalls::calls.empty());
}

TEST_F(Dmac, SifStartsReachTheSifAndSif2EndsAtOnce)
{
    // The SIF state is global and not covered by the fixture's SetUp, so it is reset before the
    // test and again once the FIFO has been filled.
    sifReset();
    image(DMAC_CTRL) = 1;
    // Written to the image because a guest store to SBUS_F240 changes bit 8 only. Bit 5 belongs to
    // SIF0 and bit 6 to SIF1, while bit 8 must survive both: 0x160 becomes 0x140 and then 0x100.
    image(SBUS_F240) = (1u << 5) | (1u << 6) | (1u << 8);
    // With the IOP side idle the EE side waits, busy and with STR set; the loop's end clears
    // the direction's running and done bits.
    guestWrite(SIF0_CHCR, 0x104);
    EXPECT_TRUE(sif0.ee.busy);
    EXPECT_EQ(0x104u, image(SIF0_CHCR));
    EXPECT_EQ((1u << 6) | (1u << 8), image(SBUS_F240));

    // SIF1's EE side fills the FIFO with its one quadword and ends with its event.
    image(SIF1_CHCR + 0x20) = 1;
    guestWrite(SIF1_CHCR, 0x100);
    // The FIFO counts 32-bit words, so one quadword is 4.
    EXPECT_EQ(4, sif1.fifo.size);
    EXPECT_FALSE(sif1.ee.busy);
    EXPECT_TRUE(cpuRegs.eventPending & (1u << EeEvent::Sif1));
    EXPECT_EQ(1u << 8, image(SBUS_F240));
    sifReset();

    ConsoleRecorder::Get().Clear();
    // No count is set up for SIF2: the start itself clears STR, raises CIS7 and logs, without
    // waiting for the other side.
    guestWrite(SIF2_CHCR, 0x101);
    EXPECT_EQ(0x001u, image(SIF2_CHCR));
    EXPECT_TRUE(image(DMAC_STAT) & (1u << 7));
    EXPECT_TRUE(recorded(ConsoleRecorder::Get().Lines(), L"*LUDRA*: dmaSIF2"));
}

// A write is dropped only when the fix is on, the controller is running, the address is a channel
// register and that channel has STR set. Each row after the first two takes one of these
// conditions away.
TEST_F(Dmac, TheBusyChannelFixDropsWritesToARunningChannelOnly)
{
    struct Case {
        bool fix;
        u32 ctrl;
        u32 chcr;
        u32 address;
        bool stored;
        const char* why;
    };
    // clang-format off
    const Case cases[] = {
        {false, 1, 0x100, VIF1_MADR,  true,  "without the fix every write stores"},
        {true,  1, 0x100, VIF1_MADR,  false, "running channel: MADR write dropped"},
        {true,  1, 0x000, VIF1_MADR,  true,  "idle channel: stored"},
        {true,  0, 0x100, VIF1_MADR,  true,  "controller not running: stored"},
        {true,  1, 0x100, 0x10009100, true,  "bits 4-7 clear: not a channel register"},
        {true,  1, 0x000, DMAC_PCR,   true,  "DMAC_CTRL bit 8 clear: DMAC_PCR stored"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        coreConfig.Gamefixes.DMABusyHack = c.fix;
        image(DMAC_CTRL) = c.ctrl;
        // Set through the image so that VIF1 merely looks busy. A guest store would start a real
        // transfer.
        image(VIF1_CHCR) = c.chcr;
        // The seed must bypass the guest path too, because with the fix on a store to a running
        // channel would be dropped and the two outcomes could not be told apart.
        image(c.address) = 0x1111;
        guestWrite(c.address, 0x2220);
        EXPECT_EQ(c.stored ? 0x2220u : 0x1111u, image(c.address));
    }
}

// Builds the host pointer a translation must return, so the table compares the exact place and not
// merely the bytes found there.
u8* area(EeMemoryAreaIndex index, u32 offset)
{
    return eeMemoryArea(index) + offset;
}

// The translation drops bits 0-3, takes bit 31 as the scratchpad selector and ignores bits 29-30.
// For example 0x80007230 masked with 0x3fff is scratchpad offset 0x3230, and 0x20123450 is RAM
// offset 0x123450.
TEST_F(Dmac, DmaAddressesLandInRamScratchpadOrTheDummyAreas)
{
    struct Case {
        u32 address;
        // The direction matters only for unmapped addresses. Reads and writes get separate areas,
        // so discarded data can never come back as the zeros a later read expects.
        bool write;
        u8* expected;
        const char* why;
    };
    // clang-format off
    const Case cases[] = {
        {0x00123450, false, area(eeAreaMainRam, 0x123450),   "main RAM"},
        {0x0012345c, false, area(eeAreaMainRam, 0x123450),   "the low four bits are dropped"},
        {0x01fffff0, true,  area(eeAreaMainRam, 0x1fffff0),  "the last quadword of RAM"},
        {0x80001230, false, area(eeAreaScratchpad, 0x1230),  "bit 31 selects the scratchpad"},
        {0x80007230, false, area(eeAreaScratchpad, 0x3230),  "scratchpad offsets wrap at 16 KB"},
        {0x10002000, false, area(eeAreaScratchpad, 0x2000),  "0x10000000-0x10003fff is the scratchpad"},
        {0x03000000, false, area(eeAreaDmaZeroRead, 0),      "unmapped reads come from the zero area"},
        {0x03000000, true,  area(eeAreaDmaDiscard, 0),       "unmapped writes go to the discard area"},
        {0x20123450, false, area(eeAreaMainRam, 0x123450),   "bits 29-30 are ignored"},
    };
    // clang-format on
    DmaChannelRegs& ch = dmaChannelRegs(DmaChannel::Gif);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(c.expected, dmaGetAddr(c.address, ch, DmaChannel::Gif, c.write));
    }
    // Unmapped addresses are not errors: none of the rows may raise the bus error bit or a
    // channel's status.
    EXPECT_EQ(0u, image(DMAC_STAT));
}

TEST_F(Dmac, AnAddressOutsideMemoryIsABusErrorOnTheChannel)
{
    DmaChannelRegs& ch = dmaChannelRegs(DmaChannel::Sif0);
    ch.chcr = 0x105;
    ConsoleRecorder::Get().Clear();
    // This is the first address after the scratchpad window, which ends at 0x10003fff. It is
    // refused with a null pointer instead of being sent to a dummy area.
    EXPECT_EQ(nullptr, dmaGetAddr(0x10004000, ch, DmaChannel::Sif0, false));
    // Bit 15 is the bus error status and bit 5 is CIS5 for SIF0. The channel is also stopped, so
    // 0x105 loses STR and becomes 0x005.
    EXPECT_EQ((1u << 15) | (1u << 5), image(DMAC_STAT));
    EXPECT_EQ(0x005u, ch.chcr);
    const std::vector<std::wstring> lines = ConsoleRecorder::Get().Lines();
    EXPECT_TRUE(recorded(lines, L"*LUDRA*: DMA error: 10004000"));
    EXPECT_TRUE(recorded(lines, L"dmaGetAddr BUSERR"));
}

TEST_F(Dmac, QuadwordCopiesStayInsideTheAreaTheyStartIn)
{
    DmaChannelRegs& ch = dmaChannelRegs(DmaChannel::SprFrom);
    u8* spr = eeMemoryArea(eeAreaScratchpad);
    u8* ram = eeMemoryArea(eeAreaMainRam);
    // A varied pattern, so bytes from the end of the scratchpad differ from those at its start:
    // offset 0x3fe0 holds 0x20 and offset 0 holds 0.
    for (u32 i = 0; i < 0x4000; ++i)
        spr[i] = static_cast<u8>(i * 7);
    for (u32 i = 0; i < 16; ++i)
        ram[0x1fffff0 + i] = static_cast<u8>(0xe0 + i);

    // A scratchpad block that runs over the end continues at its start.
    u8 out[48];
    // Three quadwords are 48 bytes, but only 32 remain from 0x3fe0 to 0x4000, so the last 16 come
    // from offset 0.
    ASSERT_TRUE(dmaReadQuadwords(out, 0x80003fe0, 3, ch, DmaChannel::SprFrom));
    EXPECT_EQ(0, std::memcmp(out, spr + 0x3fe0, 32));
    EXPECT_EQ(0, std::memcmp(out + 32, spr, 16));

    // Past main RAM's end the addresses are unmapped: zeros come back, writes vanish.
    std::memset(out, 0x55, sizeof(out));
    // The buffer was filled with 0x55 first, so the zeros checked below must have been written by
    // the copy and were not there before.
    ASSERT_TRUE(dmaReadQuadwords(out, 0x01fffff0, 3, ch, DmaChannel::SprFrom));
    EXPECT_EQ(0, std::memcmp(out, ram + 0x1fffff0, 16));
    const u8 zeros[32] = {};
    EXPECT_EQ(0, std::memcmp(out + 16, zeros, 32));

    // Neighbouring bytes are noted before the write, so that a copy running on past the end of RAM
    // in host memory would show.
    const u8 rom0 = eeMemoryArea(eeAreaRom)[0];
    const u8 spr0 = spr[0];
    u8 in[48];
    std::memset(in, 0xab, sizeof(in));
    // Only the first quadword lands in RAM; the other two fall on unmapped addresses. The call
    // still succeeds, because a discarded write is not an error.
    ASSERT_TRUE(dmaWriteQuadwords(0x01fffff0, in, 3, ch, DmaChannel::SprFrom));
    EXPECT_EQ(0xab, ram[0x1fffff0]);
    EXPECT_EQ(rom0, eeMemoryArea(eeAreaRom)[0]) << "the block after RAM is untouched";
    EXPECT_EQ(spr0, spr[0]);

    ASSERT_TRUE(dmaWriteQuadwords(0x10003ff0, in, 2, ch, DmaChannel::SprFrom));
    EXPECT_EQ(0xab, spr[0x3ff0]);
    EXPECT_EQ(0xab, spr[0x000f]) << "the second quadword wrapped to the scratchpad's start";
    // The wrap writes exactly one quadword. Byte 0x10 keeps its pattern value, 0x10 * 7 = 0x70.
    EXPECT_NE(0xab, spr[0x0010]);

    // A bus error is the one case here where a copy reports failure, so callers have to test the
    // result before using the buffer.
    EXPECT_FALSE(dmaReadQuadwords(out, 0x10004000, 1, ch, DmaChannel::SprFrom));
    EXPECT_TRUE(image(DMAC_STAT) & (1u << 15));
}

TEST_F(Dmac, TagsLoadIntoTheChannelAndSourceChainsStepByTagId)
{
    DmaChannelRegs& ch = dmaChannelRegs(DmaChannel::Sif1);
    const u32 tag[4] = {0x30001234, 0x00004000, 0, 0};
    ch.chcr = 0x0000ffff;
    ASSERT_TRUE(dmaChannelLoadTag(tag, ch, "test"));
    // The tag's high half replaces that of CHCR while the low half, with mode and STR, is kept:
    // 0x30001234 over 0x0000ffff gives 0x3000ffff. Its low 16 bits, 0x1234, become QWC.
    EXPECT_EQ(0x3000ffffu, ch.chcr);
    EXPECT_EQ(0x1234u, ch.qwc);

    ConsoleRecorder::Get().Clear();
    // A null pointer is what a failed address translation returns, so it has to be taken as a bus
    // error and not be read. The name passed in only marks the log line.
    EXPECT_FALSE(dmaChannelLoadTag(nullptr, ch, "sif1 Tag"));
    EXPECT_TRUE(image(DMAC_STAT) & (1u << 15));
    EXPECT_TRUE(recorded(ConsoleRecorder::Get().Lines(), L"sif1 Tag BUSERR"));

    // SIF1 fetches its tags from memory; unmapped addresses read as a zero tag.
    u32* ram = reinterpret_cast<u32*>(eeMemoryArea(eeAreaMainRam));
    // A cnt tag (id 1) for seven quadwords. The offset is divided by 4 because ram is indexed in
    // words.
    ram[0x800 / 4] = 0x10000007;
    image(DMAC_STAT) = 0;
    ch.chcr = 0x105;
    EXPECT_EQ(&ram[0x800 / 4], sif1DmaFetchTag(0x800, ch));
    EXPECT_EQ(0x10000105u, ch.chcr);
    EXPECT_EQ(7u, ch.qwc);
    // A zero tag is still a tag: the pointer is valid and QWC becomes 0. Only a null result means
    // that the chain must stop.
    EXPECT_NE(nullptr, sif1DmaFetchTag(0x05000000, ch));
    EXPECT_EQ(0u, ch.qwc);
    EXPECT_EQ(nullptr, sif1DmaFetchTag(0x12000000, ch));
    // DMAC_STAT was cleared before the fetches, so exactly these two bits, the bus error and CIS6,
    // come from the failed one.
    EXPECT_EQ((1u << 15) | (1u << 6), image(DMAC_STAT));
    EXPECT_EQ(0u, ch.chcr & 0x100);

    struct Step {
        u32 id;
        u32 madrAfter;
        u32 tadrAfter;
        // What dmaSourceChainStep returns: true for refe and end, after which no further tag is to
        // be read.
        bool end;
        const char* why;
    };
    // TADR 0x1000 at the tag, MADR 0x2000 its address field.
    // clang-format off
    const Step steps[] = {
        {0, 0x2000, 0x1010, true,  "refe: data at the address, the chain ends"},
        {1, 0x1010, 0x1010, false, "cnt: data follows the tag"},
        {2, 0x1010, 0x2000, false, "next: data follows, next tag at the address"},
        {3, 0x2000, 0x1010, false, "ref: data at the address, next tag follows"},
        {4, 0x2000, 0x1010, false, "refs: as ref"},
        {5, 0x2000, 0x1000, false, "call: the channel's own"},
        {6, 0x2000, 0x1000, false, "ret: the channel's own"},
        {7, 0x1010, 0x1000, true,  "end: data follows, the chain ends"},
    };
    // clang-format on
    for (const Step& s : steps) {
        SCOPED_TRACE(s.why);
        // The step changes both registers in place, so each row must seed them again. For next (id
        // 2), MADR becomes 0x1000 + 0x10 and TADR takes the old MADR, so the address must be saved
        // before MADR is overwritten.
        ch.tadr = 0x1000;
        ch.madr = 0x2000;
        EXPECT_EQ(s.end, dmaSourceChainStep(ch, s.id));
        EXPECT_EQ(s.madrAfter, ch.madr);
        EXPECT_EQ(s.tadrAfter, ch.tadr);
    }

    ch.chcr = 0x10000000;
    ch.madr = 0x3450;
    ch.tadr = 0x1000;
    // The tag id is read from CHCR bits 28-30. After a cnt tag's data has been moved, MADR points
    // just behind it, which is where the next tag lies.
    dmaCntTagFollow(ch);
    EXPECT_EQ(0x3450u, ch.tadr);
    ch.chcr = 0x20000000;
    ch.madr = 0x5000;
    dmaCntTagFollow(ch);
    EXPECT_EQ(0x3450u, ch.tadr) << "only a cnt tag is followed";
}

TEST_F(Dmac, AnEmptyMfifoRaisesMeisAndClearsTheDrainsCount)
{
    image(0x10003c00) = 0x1f000000;
    image(0x10003020) = 0x1f000000;
    // Bits 2-3 of DMAC_CTRL name the MFIFO's drain: 2 is VIF1 and 3 is GIF. Both counts are seeded
    // so that clearing the wrong one would show.
    image(DMAC_CTRL) = 1 | (2u << 2);
    dmacRaiseMfifoEmpty();
    EXPECT_EQ(1u << 14, image(DMAC_STAT));
    EXPECT_EQ(0u, image(0x10003c00)) << "VIF1 drains: its FQC cleared";
    EXPECT_EQ(0x1f000000u, image(0x10003020));

    image(DMAC_CTRL) = 1 | (3u << 2);
    // Overwrites the whole register, which drops the status raised by the first call and leaves
    // only the mask, bit 30. The second call therefore has to set the status again to bring the
    // deadline forward.
    image(DMAC_STAT) = 1u << 30;
    cpuRegs.cop0.n.Status = (1u << 11) | (1u << 16) | 1u;
    eeEventDeadline = cpuRegs.cycle + 1000;
    dmacRaiseMfifoEmpty();
    EXPECT_EQ(0u, image(0x10003020)) << "GIF drains: its FQC cleared";
    EXPECT_EQ(cpuRegs.cycle + 4, eeEventDeadline) << "MEIM set: the interrupt is tested";
}

} // namespace
