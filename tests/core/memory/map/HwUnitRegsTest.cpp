// Guest writes to the IPU, GIF and VIF control registers, through the register pages, seen in
// the register image, the units' state and what the VU1 thread's queue was handed.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/core/MtvuQueued.h"
#include "HwRegisterMachine.h"

#include "SystemBase/CoreConfig.h"
#include "core/base/EeEvents.h"
#include "core/base/EeRegisters.h"
#include "core/gs/GifUnit.h"
#include "core/gs/GsRing.h"
#include "core/ipu/IpuState.h"
#include "core/memory/EeHwRegs.h"
#include "core/memory/Vtlb.h"
#include "core/vif/VifState.h"
#include "tests/common/Utilities/ConsoleTestWriter.h"
#include "tests/tools/EeRunner.h"

namespace
{

// Gives a reference into the register image, so a test can seed or read a register without the
// side effects that a guest write to the same address has.
u32& image(u32 address)
{
    return *eeHwRegWord(address);
}

// ORing in 0xa0000000 turns the physical address into its uncached kernel-segment alias,
// 0x10002010 into 0xb0002010, so the store goes through the memory map and its register handlers
// and not straight into the image as image() does.
void guestWrite(u32 address, u32 value)
{
    eeWrite32(0xa0000000 | address, value);
}

// Physical addresses, because image() takes them as they are and guestWrite() adds the segment
// itself. Where a register is 64 bits wide the tests reach its upper half with + 4, so bit 63 of
// IPU_CMD is bit 31 of the word at 0x10002004.
enum : u32 {
    IPU_CMD = 0x10002000,
    IPU_CTRL = 0x10002010,
    IPU_BP = 0x10002020,
    IPU_TOP = 0x10002030,
    GIF_CTRL = 0x10003000,
    GIF_MODE = 0x10003010,
    GIF_STAT = 0x10003020,
    VIF0_STAT = 0x10003800,
    VIF0_FBRST = 0x10003810,
    VIF0_ERR = 0x10003820,
    VIF0_MARK = 0x10003830,
    VIF1_STAT = 0x10003c00,
    VIF1_FBRST = 0x10003c10,
    VIF1_ERR = 0x10003c20,
    VIF1_MARK = 0x10003c30,
    VIF0_CHCR = 0x10008000,
    VIF0_QWC = 0x10008020,
    VIF1_CHCR = 0x10009000,
    VIF1_QWC = 0x10009020,
    DMAC_CTRL = 0x1000e000,
    INTC_STAT = 0x1000f000,
};

// The queue meant for the VU1 thread can still hold entries from an earlier test, so it is emptied
// once the base machine is up; the ROW and COL test counts its entries from zero.
class HwUnitRegs : public HwRegisterMachine
{
protected:
    void SetUp() override
    {
        HwRegisterMachine::SetUp();
        MtvuQueued::drop();
    }
    void TearDown() override { HwRegisterMachine::TearDown(); }
};

// --- IPU_CMD --------------------------------------------------------------------------------------

TEST_F(HwUnitRegs, EachIpuCommandCodeSetsBusyAndItsFlagsOrFinishesAtOnce)
{
    // The top four bits of the command select its code. In the IDEC row the control word
    // 0x0300c000 loses the error bits 14-15, its PCT field in bits 24-26 goes from 3 to 1 and
    // BUSY, bit 31, is set, which gives 0x81000000.
    struct Case {
        u32 command;
        u32 ctrlBefore;
        u32 ctrlAfter;
        bool readsInput; // the command runs at once and asks the empty input FIFO for data
        bool interrupt;  // INTC source 8
        bool cmdBusy;    // IPU_CMD bit 63
        bool topBusy;    // IPU_TOP bit 63
        const char* why;
    };
    // clang-format off
    const Case cases[] = {
        {0x00000005, 0x8000c000, 0x00000000, false, true,  false, false, "BCLR: error bits and BUSY cleared, interrupt"},
        {0x10000000, 0x0300c000, 0x81000000, true,  false, false, true,  "IDEC: PCT becomes 1, TOP busy"},
        {0x20000000, 0x0000c000, 0x80000000, true,  false, false, true,  "BDEC: TOP busy"},
        {0x30000000, 0x00000000, 0x80000000, true,  false, true,  true,  "VDEC: CMD and TOP busy"},
        {0x40000000, 0x00000000, 0x80000000, true,  false, true,  true,  "FDEC: CMD and TOP busy"},
        {0x50000000, 0x00000000, 0x80000000, true,  false, false, false, "SETIQ"},
        {0x60000000, 0x00000000, 0x80000000, true,  false, false, false, "SETVQ"},
        {0x70000001, 0x00000000, 0x80000000, true,  false, false, false, "CSC of one macroblock"},
        {0x80000001, 0x00000000, 0x80000000, true,  false, false, false, "PACK of one macroblock"},
        {0x90000000, 0x8000c000, 0x00000000, false, true,  false, false, "SETTH: done at once, interrupt"},
        {0xa0000000, 0x8000c000, 0x00000000, false, false, false, false, "code 10 is undefined: BUSY cleared"},
        {0xb0000000, 0x80000000, 0x00000000, false, false, false, false, "code 11 likewise"},
        {0xf000003f, 0x80000000, 0x00000000, false, false, false, false, "code 15 likewise"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        image(IPU_CTRL) = c.ctrlBefore;
        image(IPU_CMD + 4) = 0;
        image(IPU_TOP + 4) = 0;
        image(INTC_STAT) = 0;
        // A nonzero leftover from an earlier command; only a start that clears the command state
        // brings it to 0.
        ipuCommandState.pos[2] = 0x55;
        // A toIPU channel parked on a full FIFO: any read of the input wakes it.
        cpuRegs.eventPending = 0;
        cpuRegs.eventDelay[EeEvent::IpuTo] = 0x9999;
        guestWrite(IPU_CMD, c.command);
        EXPECT_EQ(c.ctrlAfter, image(IPU_CTRL));
        EXPECT_EQ(c.readsInput, (cpuRegs.eventPending >> EeEvent::IpuTo) & 1);
        EXPECT_EQ(c.interrupt ? 0x100u : 0u, image(INTC_STAT));
        EXPECT_EQ(c.cmdBusy ? 0x80000000u : 0u, image(IPU_CMD + 4));
        EXPECT_EQ(c.topBusy ? 0x80000000u : 0u, image(IPU_TOP + 4));
        EXPECT_EQ(c.command, ipuCommandState.current);
        EXPECT_EQ(0u, ipuCommandState.pos[2]) << "the command state starts afresh";
    }
}

TEST_F(HwUnitRegs, AnUndefinedIpuCommandIsReportedOnlyWithDiagnostics)
{
    guestWrite(IPU_CMD, 0xc0000000);
    EXPECT_TRUE(ConsoleRecorder::Get().Lines().empty());
    diagConsoleEnabled = true;
    guestWrite(IPU_CMD, 0xc0000000);
    EXPECT_EQ(1u, ConsoleRecorder::Get().Lines().size());
}

TEST_F(HwUnitRegs, BclrAndSetthHandTheirOperandsToTheIpu)
{
    const u8 queued[48] = {};
    // The call returns how many quadwords the input FIFO took. The three here must really be
    // queued, or the empty FIFO seen after BCLR would prove nothing.
    ASSERT_EQ(3, ipuInFifoWrite(3, queued));
    guestWrite(IPU_CMD, 0x000000c5);
    EXPECT_EQ(0u, ipuBitstreamState.inCount) << "BCLR empties the input FIFO";
    EXPECT_EQ(0x45u, eeRead32(0xb0002020) & 0xffff) << "IPU_BP: pointer v & 0x7f, input FIFO empty";

    // One operand word carries both thresholds: 0xcd in its low half goes to entry 0, and 0xab,
    // from bit 16 up, goes to entry 1.
    guestWrite(IPU_CMD, 0x90ab00cd);
    EXPECT_EQ(0xcd, ipuThreshold[0]);
    EXPECT_EQ(0xab, ipuThreshold[1]);
}

TEST_F(HwUnitRegs, AdvancingCommandsMoveTheBitPointerAndTheWindow)
{
    // The low six bits of the command are the amount to skip. FDEC with 0x28 moves from 100 to
    // 140, which is 12 past the 128-bit quadword, so the fill drops from 2 to 1 and IPU_BP reads
    // 12 | 1 << 16 = 0x0001000c. VDEC steps 20 from 120 to the same 12, discards the queued
    // quadword that the pointer has passed and loads the next one, marked 0xc1.
    struct Case {
        u32 command;
        u32 pointer, fill, queued; // before
        u32 bp;                    // IPU_BP after: pointer | queued << 8 | fill << 16
        u8 window0;                // first byte of the window's quadword after
        const char* why;
    };
    // IDEC and BDEC stop after the skip when fewer than 32 bits are left, FDEC consumes nothing
    // after it; the others run as far as the data goes.
    // clang-format off
    const Case cases[] = {
        {0x1000003f, 40,  1, 0, 0x00010067, 0xa0, "IDEC: + 63 stays in the quadword"},
        {0x40000028, 100, 2, 0, 0x0001000c, 0xb0, "FDEC: past 128, the second half moves up"},
        {0x20000014, 120, 0, 1, 0x0000000c, 0xc0, "BDEC: past 128 with an empty window, the queued one is dropped"},
        {0x30000014, 120, 0, 2, 0x0001000c, 0xc1, "VDEC: the same drop, then the next one is read"},
        {0x40000000, 127, 2, 0, 0x0002007f, 0xa0, "FDEC by 0 moves nothing"},
        {0x10000001, 127, 1, 0, 0x00000000, 0xa0, "IDEC: exactly 128 moves on"},
        {0x6000003f, 100, 0, 0, 0x00000064, 0xa0, "SETVQ does not advance"},
        {0x7000003f, 100, 0, 0, 0x00000064, 0xa0, "CSC does not advance"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The bitstream state and the input FIFO are both rebuilt for each row; quadwords left by
        // the row before would change the fill and the queued count that IPU_BP reports.
        ipuBitstreamState = IpuBitstreamState();
        ipuBitstreamState.bitPos = c.pointer;
        ipuBitstreamState.loaded = c.fill;
        // The window holds two quadwords. Different first bytes in its halves, and 0xc0 upward in
        // the queued ones, tell from window[0] alone which quadword ended up in front.
        ipuBitstreamState.window[0] = 0xa0;
        ipuBitstreamState.window[16] = 0xb0;
        ipuInputFifo = IpuQuadFifo();
        for (u32 i = 0; i < c.queued; ++i) {
            u8 q[16] = {static_cast<u8>(0xc0 + i)};
            ASSERT_EQ(1, ipuInFifoWrite(1, q));
        }
        guestWrite(IPU_CMD, c.command);
        image(IPU_CTRL) = 0; // not busy, so that the read below only reads
        EXPECT_EQ(c.bp, eeRead32(0xb0002020));
        EXPECT_EQ(c.window0, ipuBitstreamState.window[0]);
    }
}

TEST_F(HwUnitRegs, IdecAndBdecSetUpTheDecoder)
{
    // IPU_CTRL: MP1, QST, IVF, AS and IDP 2; IDEC with bit 24 clear, SGN, OFM, scale 21.
    image(IPU_CTRL) = 0x00f20000;
    // Code 1 sits in the top four bits and 21 in bits 16-20. Bits 25 and 27 are set while 24 and
    // 26 are clear, which gives signedOutput and rgb16Output 1, idecBit26 0 and, through the
    // inversion, framePredFrameDct 1.
    guestWrite(IPU_CMD, 0x1a150000);
    const IpuDecoderState& d = ipuDecoderState;
    EXPECT_EQ(1u, d.codingType);
    EXPECT_EQ(21u, d.quantizerScale) << "IDEC takes the scale unchanged, QST or not";
    EXPECT_EQ(2u, d.intraDcPrecision);
    EXPECT_TRUE(d.mpeg1 && d.qScaleType && d.intraVlcFormat && d.alternateScan);
    EXPECT_EQ(1u, d.framePredFrameDct) << "the inverse of bit 24";
    EXPECT_EQ(1u, d.signedOutput);
    EXPECT_EQ(0u, d.idecBit26);
    EXPECT_EQ(1u, d.rgb16Output);
    EXPECT_EQ(1u, d.dcReset);

    // The scale code is bits 16-20: 0x15 is 21, giving 44 through the non-linear table and 21 * 2
    // = 42 without it. Bit 27 picks between 0x01 and 0x02 in modes, bit 25 adds 0x20, and bit 26
    // becomes dcReset.
    struct Case {
        u32 ctrl;
        u32 command;
        u32 scale;
        u32 dcReset;
        u32 modes;
        const char* why;
    };
    // clang-format off
    const Case cases[] = {
        {0x00400000, 0x2e150000, 44,  1, 0x21, "QST: non-linear entry 21; DCR, DT, MBI set"},
        {0x03400000, 0x201f0000, 112, 0, 0x02, "QST: the last non-linear entry; MBI clear; PCT 3 kept"},
        {0x00400000, 0x20090000, 10,  0, 0x02, "QST: entry 9 is the first that differs from the code"},
        {0x00000000, 0x22150000, 42,  0, 0x22, "linear: twice the code; DT alone"},
        {0x00000000, 0x28010000, 2,   0, 0x01, "linear: MBI alone"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        image(IPU_CTRL) = c.ctrl;
        // Filled with a pattern that is not zero, so that the zeros checked below can only come
        // from BDEC clearing both macroblock buffers.
        std::memset(&ipuDecoderState.mb8, 0xaa, sizeof(ipuDecoderState.mb8));
        std::memset(&ipuDecoderState.mb16, 0xaa, sizeof(ipuDecoderState.mb16));
        guestWrite(IPU_CMD, c.command);
        EXPECT_EQ(c.scale, d.quantizerScale);
        EXPECT_EQ(c.dcReset, d.dcReset);
        EXPECT_EQ(c.modes, d.macroblockModes);
        EXPECT_EQ(1u, d.codingType);
        EXPECT_EQ(c.ctrl & 0x07000000, image(IPU_CTRL) & 0x07000000) << "BDEC leaves PCT";
        EXPECT_EQ(0, d.mb8.y[0] | d.mb8.cr[63]);
        EXPECT_EQ(0, d.mb16.y[0] | d.mb16.cr[63]);
    }
}

// --- IPU_CTRL -------------------------------------------------------------------------------------

TEST_F(HwUnitRegs, IpuCtrlKeepsItsStatusBitsAndFixesAnInvalidDcPrecision)
{
    // For the all-ones write the low half 0xffff and bit 31 come from the old value, bits 20-26
    // and 30 from the new one, bits 18-19 and 27-29 stay 0 and IDP becomes 1: 0xc7f1ffff. In rows
    // with a reset the image is expected to be 0, and after only records the step before it.
    struct Case {
        u32 before;
        u32 value;
        u32 after;  // as the write leaves it; a reset then clears it
        bool reset; // RST was written
        bool message;
        const char* why;
    };
    // clang-format off
    const Case cases[] = {
        {0x00000000, 0x40030000, 0x40010000, true,  true,  "RST with IDP 3: IDP 1, the message, then the reset"},
        {0x8000ffff, 0xffffffff, 0xc7f1ffff, true,  true,  "all bits: 0-15 and 31 kept, IDP 3 fixed"},
        {0x00000000, 0x00020000, 0x00020000, false, false, "IDP 2 is valid"},
        {0x0000c0f5, 0x38fc0000, 0x00f0c0f5, false, false, "bits 18-19 and 27-29 are not taken"},
        {0x80000000, 0x00000000, 0x80000000, false, false, "BUSY is not the guest's to clear"},
        {0x00f30000, 0x000c0000, 0x00000000, false, false, "bits 16-17 and 20-26 are replaced"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        image(IPU_CTRL) = c.before;
        // A nonzero bit pointer tells the two outcomes apart: a plain write must leave 9, and RST
        // must bring it to 0 along with IPU_CTRL.
        ipuBitstreamState.bitPos = 9;
        ConsoleRecorder::Get().Clear();
        guestWrite(IPU_CTRL, c.value);
        EXPECT_EQ(c.reset ? 0u : c.after, image(IPU_CTRL));
        EXPECT_EQ(c.reset ? 0u : 9u, ipuBitstreamState.bitPos) << "the reset clears the bit pointer";
        const std::vector<std::wstring> expected =
            c.message ? std::vector<std::wstring>{L"IPU Invalid Intra DC Precision, switching to 9 bits"}
                      : std::vector<std::wstring>{};
        EXPECT_EQ(expected, ConsoleRecorder::Get().Lines());
    }
}

// --- GIF_CTRL, GIF_MODE ---------------------------------------------------------------------------

TEST_F(HwUnitRegs, GifCtrlAndModeCopyTheirBitsIntoGifStat)
{
    // In GIF_STAT bit 3 is PSE and bits 0 and 2 are M3R and IMT. Writing 0xfffffff6 to GIF_CTRL
    // leaves RST and PSE clear, so the status 0x0d loses only bit 3 and becomes 0x05; writing 5 to
    // GIF_MODE over the status 0x08 gives 0x0d.
    struct Case {
        u32 address;
        u32 statBefore;
        u32 value;
        u32 stored;
        u32 statAfter;
        int resets; // soft GIF resets
        const char* why;
    };
    // clang-format off
    const Case cases[] = {
        {GIF_CTRL, 0x00000000, 0x00000008, 0x00000008, 0x00000008, 0, "PSE without a reset"},
        {GIF_CTRL, 0x00000008, 0x00000001, 0x00000000, 0x00000000, 1, "RST resets the GIF, PSE clear"},
        {GIF_CTRL, 0x0000000d, 0xfffffff6, 0x00000000, 0x00000005, 0, "only RST and PSE are stored"},
        {GIF_CTRL, 0x00000000, 0x00000009, 0x00000000, 0x00000000, 1, "RST with PSE: the status follows the reset register"},
        {GIF_MODE, 0x00000008, 0x00000005, 0x00000005, 0x0000000d, 0, "M3R and IMT copied"},
        {GIF_MODE, 0x0000000f, 0xfffffffa, 0xfffffffa, 0x0000000a, 0, "stored whole; M3R and IMT cleared"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        image(GIF_STAT) = c.statBefore;
        // The path at index 2 is made to look busy, with data up to offset 16 and an IMAGE
        // transfer open. A soft reset shows as the state turning idle, and an unwanted one in the
        // other rows would show the same way.
        gifUnit.path[2].writeEnd = 16;
        gifUnit.path[2].state = GifPathImage;
        guestWrite(c.address, c.value);
        EXPECT_EQ(c.stored, image(c.address));
        EXPECT_EQ(c.statAfter, image(GIF_STAT));
        EXPECT_EQ(c.resets ? u32(GifPathIdle) : u32(GifPathImage), gifUnit.path[2].state);
        EXPECT_EQ(16u, gifUnit.path[2].writeEnd) << "the soft reset keeps the buffers";
    }
    // The pretended transfer never had a real packet behind it; the unit is reset so that later
    // tests do not find it.
    gifUnit.ResetState(false);
}

// --- VIF1_STAT, MARK ------------------------------------------------------------------------------

TEST_F(HwUnitRegs, Vif1StatTakesOnlyFdrAndSetsFqcFromTheDownload)
{
    // FDR is bit 23 and FQC starts at bit 24. With 5 quadwords left, 5 << 24 | 0x00800000 is
    // 0x05800000; with 40 the count is capped at 16, or 0x10 << 24. In the stalled row bit 8 of
    // the old status survives, giving 0x02800100.
    struct Case {
        u32 before;
        u32 value;
        u32 download; // VIF1's remaining GS-download quadwords
        u32 after;
        bool stopsChannel; // VIF1_CHCR STR cleared
        const char* why;
    };
    // clang-format off
    const Case cases[] = {
        {0x00000000, 0x00800000, 5,  0x05800000, false, "FDR set: FQC = the download count"},
        {0x00000000, 0x00800000, 40, 0x10800000, false, "FQC is at most 16"},
        {0x05800000, 0x00000000, 5,  0x00000000, false, "FDR cleared: FQC 0 whatever the count"},
        {0x00000000, 0xff7fffff, 5,  0x00000000, false, "every other bit is the VIF's"},
        {0x00000100, 0x00800000, 2,  0x02800100, true,  "direction change while stalled stops the channel"},
        {0x00800800, 0x00800000, 2,  0x02800800, false, "FDR unchanged: no stop even when stalled"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        image(VIF1_STAT) = c.before;
        image(VIF1_CHCR) = 0x00000145;
        vif1State.downloadQwc = c.download;
        guestWrite(VIF1_STAT, c.value);
        EXPECT_EQ(c.after, image(VIF1_STAT));
        EXPECT_EQ(c.stopsChannel ? 0x45u : 0x145u, image(VIF1_CHCR));
    }
}

TEST_F(HwUnitRegs, AStalledDirectionChangeIsReportedWithDoneAndQwc)
{
    diagConsoleEnabled = true;
    // Bit 9 is one of the stall bits, the one that FBK sets, and FDR goes from 0 to 1, so this
    // write takes the reporting path. The count 0x1c is printed in hex and dmaDone as 1.
    image(VIF1_STAT) = 0x00000200;
    image(VIF1_QWC) = 0x0000001c;
    vif1State.dmaDone = true;
    guestWrite(VIF1_STAT, 0x00800000);
    EXPECT_EQ(std::vector<std::wstring>{L"changing dir when vif1 fifo stalled done = 1 qwc = 1c"},
              ConsoleRecorder::Get().Lines());
}

TEST_F(HwUnitRegs, MarkWritesClearMrkAndStoreTheValue)
{
    for (u32 unit = 0; unit < 2; ++unit) {
        SCOPED_TRACE(unit);
        const u32 stat = unit ? VIF1_STAT : VIF0_STAT;
        const u32 mark = unit ? VIF1_MARK : VIF0_MARK;
        image(stat) = 0x000000ff;
        guestWrite(mark, 0x0000beef);
        EXPECT_EQ(0x000000bfu, image(stat));
        EXPECT_EQ(0x0000beefu, image(mark));
    }
}

// --- FBRST ----------------------------------------------------------------------------------------

TEST_F(HwUnitRegs, FbrstBitsActInOrderOnTheVifAndItsEvents)
{
    // The masks in the table count on Vif0 being event 0, Vif1 event 1 and Vif1Mfifo event 10. So
    // allEvents & ~1u means that only VIF0's event was cancelled, and 1u << 0 that VIF1 cancelled
    // both of its own and left VIF0's.
    const u32 allEvents = (1u << EeEvent::Vif0) | (1u << EeEvent::Vif1) | (1u << EeEvent::Vif1Mfifo);
    // The last two rows fix the order. With 0xc the stop sets bit 8 and stalled, then STC clears
    // bit 8, finds a stalled channel that is running and raises event 0. With 0x9 the reset has
    // already cleared bit 8 and stalled, so STC has nothing to restart.
    struct Case {
        int unit;
        u32 value;
        u32 statBefore;
        bool stalled;
        bool channelRuns; // CHCR STR
        u32 mfd;          // DMAC_CTRL bits 2-3
        u32 statAfter;
        u32 pendingAfter; // of the three VIF events, all pending before
        int raised;       // the event raised with delay 0, -1 none
        bool stalledAfter;
        const char* why;
    };
    // clang-format off
    const Case cases[] = {
        {0, 0x1, 0xffffffff, true,  true,  0, 0xf0fff0fc, allEvents & ~1u,   -1, false, "VIF0 RST"},
        {1, 0x1, 0xffffffff, true,  true,  0, 0xe07ff0fc, 1u << 0,           -1, false, "VIF1 RST"},
        {0, 0x2, 0x00000003, false, true,  0, 0x00000200, allEvents & ~1u,   -1, false, "VIF0 FBK"},
        {1, 0x2, 0x00000103, false, true,  0, 0x00000300, 1u << 0,           -1, false, "VIF1 FBK"},
        {0, 0x4, 0x00000002, false, true,  0, 0x00000100, allEvents,         -1, true,  "VIF0 STP keeps its event"},
        {1, 0x4, 0x00000002, false, true,  0, 0x00000100, 1u << 0,           -1, true,  "VIF1 STP cancels its events"},
        {0, 0x8, 0x00003f03, true,  true,  0, 0x00000003, allEvents,          0, true,  "VIF0 STC restarts event 0"},
        {1, 0x8, 0x00000400, true,  true,  0, 0x00000000, allEvents,          1, true,  "VIF1 STC restarts event 1"},
        {1, 0x8, 0x00000200, true,  true,  2, 0x00000000, allEvents,         10, true,  "VIF1 STC in MFIFO mode: event 10"},
        {0, 0x8, 0x00000100, true,  false, 0, 0x00000000, allEvents,         -1, true,  "STC: channel idle, no event"},
        {0, 0x8, 0x00002800, true,  true,  0, 0x00000000, allEvents,         -1, true,  "STC: only INT and ER1 were set"},
        {0, 0x8, 0x00000100, false, true,  0, 0x00000000, allEvents,         -1, false, "STC: not stalled"},
        {1, 0x9, 0x00000100, true,  true,  0, 0x00000000, 1u << 0,           -1, false, "RST + STC: the reset leaves STC nothing"},
        {0, 0xc, 0x00000000, false, true,  0, 0x00000000, allEvents,          0, true,  "STP + STC: the stop is cancelled again"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const u32 stat = c.unit ? VIF1_STAT : VIF0_STAT;
        const u32 chcr = c.unit ? VIF1_CHCR : VIF0_CHCR;
        VifState& vif = vifState(c.unit);
        vif = VifState();
        vif.stalled = c.stalled;
        vifCycles(c.unit) = 77;
        image(stat) = c.statBefore;
        image(chcr) = c.channelRuns ? 0x100 : 0;
        image(DMAC_CTRL) = c.mfd << 2;
        // The three events are pending with delay 500 beforehand, so cancelling shows as a lost
        // bit and raising as a delay of 0.
        cpuRegs.eventPending = allEvents;
        for (u32 n : {EeEvent::Vif0, EeEvent::Vif1, EeEvent::Vif1Mfifo})
            cpuRegs.eventDelay[n] = 500;
        guestWrite(c.unit ? VIF1_FBRST : VIF0_FBRST, c.value);
        EXPECT_EQ(c.statAfter, image(stat));
        const u32 expectedPending = c.raised >= 0 ? (c.pendingAfter | (1u << c.raised)) : c.pendingAfter;
        EXPECT_EQ(expectedPending, cpuRegs.eventPending);
        if (c.raised >= 0) {
            EXPECT_EQ(0, cpuRegs.eventDelay[c.raised]);
            EXPECT_EQ(0u, vifCycles(c.unit)) << "a restart begins a new cycle count";
        }
        for (u32 n : {EeEvent::Vif0, EeEvent::Vif1, EeEvent::Vif1Mfifo}) {
            if (static_cast<int>(n) == c.raised) continue;
            EXPECT_EQ(500, cpuRegs.eventDelay[n]) << "event " << n << " not raised";
        }
        EXPECT_EQ(c.stalledAfter, vif.stalled);
        EXPECT_EQ(0u, image(c.unit ? VIF1_FBRST : VIF0_FBRST)) << "FBRST is never stored";
    }
}

TEST_F(HwUnitRegs, FbrstResetClearsTheVifButKeepsRowAndColumn)
{
    for (int unit = 0; unit < 2; ++unit) {
        SCOPED_TRACE(unit);
        const u32 fifo = unit ? 0x10005000 : 0x10004000;
        VifState& vif = vifState(unit);
        // Every byte of the record set, the row and column to a pattern of their own.
        std::memset(&vif, 0xff, sizeof(vif));
        u8 rowCol[32];
        for (u32 i = 0; i < sizeof(rowCol); ++i)
            rowCol[i] = static_cast<u8>(0x40 + i);
        // The row and the column must be the first 32 bytes of VifState: the pattern is laid over
        // the start of the record, and the loop below checks from byte 32 on. Moving those fields
        // would invalidate both steps.
        std::memcpy(&vif, rowCol, sizeof(rowCol));
        image(unit ? VIF1_CHCR : VIF0_CHCR) = 0x00000145;
        image(unit ? VIF1_QWC : VIF0_QWC) = 0x1234;
        for (u32 i = 0; i < 4; ++i)
            image(fifo + 4 * i) = 0xffffffff;
        image(unit ? VIF1_ERR : VIF0_ERR) = 7;
        image(0x10003cf0) = 0x5555;
        image(GIF_STAT) = 0xffffffff;

        guestWrite(unit ? VIF1_FBRST : VIF0_FBRST, 1);

        const u8* bytes = reinterpret_cast<const u8*>(&vif);
        EXPECT_EQ(0, std::memcmp(rowCol, bytes, sizeof(rowCol))) << "row and col survive byte for byte";
        // Walking raw bytes and not named fields covers a newly added member without a change
        // here, padding included. dmaDone is the one exception: after a reset it is 1.
        for (u32 i = 32; i < sizeof(VifState); ++i) {
            const u8 expected = i == offsetof(VifState, dmaDone) ? 1 : 0;
            EXPECT_EQ(expected, bytes[i]) << "byte 0x" << std::hex << i;
        }
        for (u32 i = 0; i < 4; ++i)
            EXPECT_EQ(0u, image(fifo + 4 * i)) << "the FIFO window's image";
        EXPECT_EQ(0x45u, image(unit ? VIF1_CHCR : VIF0_CHCR));
        EXPECT_EQ(0u, image(unit ? VIF1_QWC : VIF0_QWC));
        EXPECT_EQ(0u, image(unit ? VIF1_ERR : VIF0_ERR));
        // The word at 0x10003cf0 and M3P belong to VIF1, so a VIF0 reset must leave both as
        // seeded. M3P is bit 1 of GIF_STAT: 0xffffffff becomes 0xfffffffd.
        if (unit) {
            EXPECT_EQ(0u, image(0x10003cf0)) << "path3Masked";
            EXPECT_EQ(0xfffffffdu, image(GIF_STAT)) << "VIF1's reset clears M3P, and only M3P";
        } else {
            EXPECT_EQ(0x5555u, image(0x10003cf0));
            EXPECT_EQ(0xffffffffu, image(GIF_STAT));
        }
    }
}

TEST_F(HwUnitRegs, ForceBreakIsAnnouncedOnTheMainConsole)
{
    guestWrite(VIF0_FBRST, 2);
    guestWrite(VIF1_FBRST, 2);
    EXPECT_EQ((std::vector<std::wstring>{L"vif0 force break", L"vif1 force break"}),
              ConsoleRecorder::Get().Lines());
}

// --- ROW and COL ----------------------------------------------------------------------------------

TEST_F(HwUnitRegs, RowAndColumnWritesGoToTheVifAndInMtvuModeToTheVu1Thread)
{
    // The registers lie 16 bytes apart, four for the row and then four for the column. 0x10003d50
    // is 0x50 past VIF1's first row register, slot 5, and thus column entry 1; VIF0's block begins
    // at 0x10003900.
    struct Case {
        u32 address;
        bool mtvu;
        int unit;
        bool row;
        u32 index;
        bool queued;
        const char* why;
    };
    // clang-format off
    const Case cases[] = {
        {0x10003920, false, 0, true,  2, false, "VIF0_ROW2"},
        {0x10003970, true,  0, false, 3, false, "VIF0_COL3: VIF0 is never queued"},
        {0x10003d00, false, 1, true,  0, false, "VIF1_ROW0 without the VU1 thread"},
        {0x10003d30, true,  1, true,  3, true,  "VIF1_ROW3 in MTVU mode: the whole row"},
        {0x10003d50, true,  1, false, 1, true,  "VIF1_COL1 in MTVU mode: the whole column"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        coreConfig.Cpu.Recompiler.UseMicroVU1 = c.mtvu;
        coreConfig.Speedhacks.vuThread = c.mtvu;
        VifState& vif = vifState(c.unit);
        // Rows hold 0x100 to 0x103 and columns 0x200 to 0x203, so a write that hits the wrong
        // entry or the wrong array is visible.
        for (u32 i = 0; i < 4; ++i) {
            vif.row[i] = 0x100 + i;
            vif.col[i] = 0x200 + i;
        }
        MtvuQueued::drop();
        image(c.address) = 0;
        guestWrite(c.address, 0xcafe);
        u32* values = c.row ? vif.row : vif.col;
        u32 expected[4] = {c.row ? 0x100u : 0x200u, c.row ? 0x101u : 0x201u, c.row ? 0x102u : 0x202u,
                           c.row ? 0x103u : 0x203u};
        expected[c.index] = 0xcafe;
        EXPECT_EQ(0, std::memcmp(expected, values, sizeof(expected)));
        EXPECT_EQ(0u, image(c.address)) << "not in the register image";
        if (c.queued) {
            // A single register write queues all four values with the new one already in place, so
            // one entry is expected in the queue.
            ASSERT_EQ(1u, MtvuQueued::queued().vifCopies.size());
            EXPECT_EQ(c.row, MtvuQueued::queued().vifCopies[0].row);
            EXPECT_EQ(0, std::memcmp(expected, MtvuQueued::queued().vifCopies[0].values, sizeof(expected)));
        } else {
            EXPECT_TRUE(MtvuQueued::queued().vifCopies.empty());
        }
    }
}

} // namespace
