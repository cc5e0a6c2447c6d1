// The IPU's DMA channels against the real DMAC registers and the EE's event test: IPU1 streams
// from guest memory into the input FIFO, IPU0 carries the output FIFO into guest memory, each
// step scheduled as an EE event.
#include <cstring>
#include <string>
#include <vector>

#include "EventTestSupport.h"
#include "IpuEncoder.h"
#include "IpuTestSupport.h"

#include "tests/core/StateStreams.h"
#include "core/base/Dmac.h"
#include "core/base/EeHwRegAddrs.h"
#include "core/ipu/IpuCommands.h"
#include "core/ipu/IpuDma.h"
#include "core/ipu/IpuState.h"
#include "core/memory/EeMemory.h"

namespace
{

using namespace EeHwAddr;

const u32 chcrNormalFromMemory = 0x101; // DIR 1, normal, STR
const u32 chcrChainFromMemory = 0x105;  // DIR 1, source chain, STR
// DIR 0, normal, STR: the channel writes to memory.
const u32 chcrToMemory = 0x100;

// Tests start a channel by writing its CHCR, then let RunEvents carry it on. Several call SetUp
// again partway through to begin a new scenario from a clean state.
class IpuDma : public EventTestMachine
{
protected:
    // Since tests also call this between scenarios, it has to clear whatever one may leave behind:
    // pending events, logged lines and the channels' own state. A line left in the log would
    // satisfy a later Logged check.
    void SetUp() override
    {
        EventTestMachine::SetUp();
        ipuResetAll();
        ipuDmaReset();
        std::memset(ipuThreshold, 0, sizeof(ipuThreshold));
        ipuCodedBlockPattern = 0;
        cpuRegs.eventPending = 0;
        console.Take();
        lines.clear();
    }

    static u8* Ram(u32 address) { return eeMemoryArea(eeAreaMainRam) + address; }
    static u8* Scratchpad(u32 offset) { return eeMemoryArea(eeAreaScratchpad) + offset; }
    // A quadword whose words are tag, a, 0, 0.
    static void PutQuadword(u8* at, u32 w0, u32 w1 = 0)
    {
        const u32 q[4] = {w0, w1, 0, 0};
        std::memcpy(at, q, 16);
    }
    static DmaChannelRegs& Ipu0() { return dmaChannelRegs(DmaChannel::IpuFrom); }
    static DmaChannelRegs& Ipu1() { return dmaChannelRegs(DmaChannel::IpuTo); }
    // Tests the event's own bit; a parked channel has it clear, whatever its delay says.
    static bool Pending(u32 event) { return cpuRegs.eventPending & (1u << event); }
    // Unsigned, so the sum wraps together with the cycle counter. Compare two of these by the sign
    // of their difference, never directly.
    static u32 Due(u32 event) { return cpuRegs.eventStart[event] + u32(cpuRegs.eventDelay[event]); }

    // Runs the event test at each due IPU event, in time order, while one is due by limit.
    void RunEvents(u32 limit = 0x100000)
    {
        // The bound turns a channel that keeps rescheduling itself without getting anywhere into a
        // failure instead of a hang.
        for (int guard = 0; guard < 100000; ++guard) {
            int next = -1;
            // Picks the earlier of the two by signed difference, which stays right across a wrap
            // of the counter. On a tie IpuFrom goes first, because IpuTo must be strictly earlier
            // to replace it.
            for (u32 e : {EeEvent::IpuFrom, EeEvent::IpuTo})
                if (Pending(e) && (next < 0 || s32(Due(e) - Due(u32(next))) < 0)) next = int(e);
            // The limit is an absolute cycle, not a duration, and an event due exactly on it still
            // runs. Later ones stay pending, so a test can stop in the middle of a transfer and go
            // on with another call.
            if (next < 0 || s32(Due(u32(next)) - limit) > 0) return;
            QuietAt(Due(u32(next)));
            eeEventTest();
        }
        FAIL() << "the channels never came to rest";
    }
    std::vector<u32> CallCycles(u32 event)
    {
        std::vector<u32> cycles;
        for (const HandlerCall& c : calls)
            if (c.event == event) cycles.push_back(c.cycle);
        return cycles;
    }
    bool Logged(const std::wstring& text)
    {
        // Lines are gathered in the fixture before the search, so one call does not hide text from
        // the next. A line gathered twice does no harm, as only its presence counts.
        for (const std::wstring& line : console.Lines())
            lines.push_back(line);
        for (const std::wstring& line : lines)
            if (line.find(text) != std::wstring::npos) return true;
        return false;
    }
    std::vector<std::wstring> lines;
    std::vector<u32> FifoWords()
    {
        std::vector<u32> words;
        // Gives the first word of each queued quadword, oldest first. readPos counts words in a
        // ring of 32, hence the mask: from 28 the second quadword starts at (28 + 4) & 31 = 0.
        // Looking at the array directly takes nothing out and cannot wake the channel, as a real
        // read could.
        for (u32 i = 0; i < ipuBitstreamState.inCount; ++i)
            words.push_back(ipuInputFifo.data[(ipuInputFifo.readPos + 4 * i) & 31]);
        return words;
    }
};

} // namespace

TEST_F(IpuDma, ANormalTransferParksOnAFullFifoAndWakesWhenTheDecoderDrainsIt)
{
    // A BDEC macroblock heavy enough to use up most of the FIFO.
    MpegWriter w;
    w.pattern(0x3f);
    // Six blocks, one for each bit set in the pattern 0x3f.
    for (int k = 0; k < 6; ++k) {
        for (int i = 0; i < 10; ++i)
            w.escape(0, 100 + i);
        w.endOfBlock();
    }
    w.startCode(0xb3);
    std::vector<u8> stream = w.bytes();
    // Pads with zeros to exactly the 20 quadwords given to QWC below.
    stream.resize(20 * 16);
    std::memcpy(Ram(0x1000), stream.data(), stream.size());

    const u32 start = cpuRegs.cycle;
    Ipu1().madr = 0x1000;
    Ipu1().qwc = 20;
    // MADR and QWC have to be in place by now, because this write moves the first block at once: 8
    // of the 20 quadwords, as many as the FIFO holds. That leaves 12, and MADR at 0x1000 + 8 x 16
    // = 0x1080.
    dmacRegWrite32(toIPU_CHCR, chcrNormalFromMemory);
    EXPECT_EQ(8u, ipuBitstreamState.inCount);
    EXPECT_EQ(12u, Ipu1().qwc);
    EXPECT_EQ(0x1080u, Ipu1().madr);
    ASSERT_TRUE(Pending(EeEvent::IpuTo));
    EXPECT_EQ(16, cpuRegs.eventDelay[EeEvent::IpuTo]) << "2 cycles a quadword";

    // The one event, 16 cycles on, finds the FIFO still full. It moves nothing and leaves the
    // channel waiting for the decoder rather than polling.
    RunEvents();
    EXPECT_EQ(std::vector<u32>{start + 16}, CallCycles(EeEvent::IpuTo));
    EXPECT_FALSE(Pending(EeEvent::IpuTo)) << "parked";
    EXPECT_EQ(0x9999, cpuRegs.eventDelay[EeEvent::IpuTo]);
    EXPECT_EQ(12u, Ipu1().qwc);

    // The decoder takes input: below 3 queued quadwords the channel is scheduled again.
    ipuGuestWrite32(IpuReg::Cmd, 0x20010000);
    EXPECT_LT(ipuBitstreamState.inCount, 3u);
    ASSERT_TRUE(Pending(EeEvent::IpuTo));
    // The wake-up comes from the decoder's own reads of the FIFO. The delay is a fixed 32 cycles,
    // unlike the 2 cycles a quadword that follow a block.
    EXPECT_EQ(32, cpuRegs.eventDelay[EeEvent::IpuTo]);
    RunEvents();
    EXPECT_EQ(0u, Ipu1().qwc);
    EXPECT_EQ(0u, Ipu1().chcr & dmaChcrStr);
    // Transfer mode 2 is what the channel is left with when it is done; bit 4 of DMAC_STAT is its
    // completion flag.
    EXPECT_EQ(2u, ipu1DmaStatus.transferMode);
    EXPECT_TRUE(eeHwReg(DMAC_STAT) & (1u << 4));
}

TEST_F(IpuDma, ChainsFollowCntNextAndEndTags)
{
    // cnt with 2 quadwords, then end with 1.
    PutQuadword(Ram(0x2000), 0x10000002);
    PutQuadword(Ram(0x2010), 0xd0);
    PutQuadword(Ram(0x2020), 0xd1);
    PutQuadword(Ram(0x2030), 0x70000001);
    PutQuadword(Ram(0x2040), 0xd2);
    Ipu1().tadr = 0x2000;
    // With QWC 0 there is no block to move first, so the channel starts by fetching the tag at
    // TADR.
    Ipu1().qwc = 0;
    dmacRegWrite32(toIPU_CHCR, chcrChainFromMemory);
    RunEvents();
    // 0x2000 + 16 for the tag + 2 x 16 of data = 0x2030. The end tag found there does not move
    // TADR any further.
    EXPECT_EQ(0x2030u, Ipu1().tadr) << "past the cnt data";
    EXPECT_EQ(1u, ipu1DmaStatus.finished);
    EXPECT_EQ((std::vector<u32>{0xd0, 0xd1, 0xd2}), FifoWords());
    EXPECT_EQ(0u, Ipu1().chcr & dmaChcrStr);
    EXPECT_TRUE(eeHwReg(DMAC_STAT) & (1u << 4));
    // The cnt block is moved by the CHCR write itself, so it has no call of its own.
    EXPECT_EQ(2u, CallCycles(EeEvent::IpuTo).size()) << "the second block, then the end";

    // next: the data follows the tag, then the chain goes on at the tag's address.
    SetUp();
    // The second word of the tag is where the chain goes on; the quadword at 0x3010 is this tag's
    // data.
    PutQuadword(Ram(0x3000), 0x20000001, 0x3100);
    PutQuadword(Ram(0x3010), 0xe0);
    PutQuadword(Ram(0x3100), 0x70000001);
    PutQuadword(Ram(0x3110), 0xe1);
    Ipu1().tadr = 0x3000;
    dmacRegWrite32(toIPU_CHCR, chcrChainFromMemory);
    // Checked before any event runs: TADR takes the next address when the tag is read, not when
    // its data has been moved.
    EXPECT_EQ(0x3100u, Ipu1().tadr);
    EXPECT_EQ(0x3100u, ipu1DmaStatus.nextTagAddress);
    RunEvents();
    EXPECT_EQ((std::vector<u32>{0xe0, 0xe1}), FifoWords());
    EXPECT_EQ(2u, ipu1DmaStatus.transferMode);

    // refs, call and ret are not for this channel: the data goes on from MADR as it was.
    SetUp();
    // The tag id is in bits 28-30, here 5, with a count of 1. The count is still used, but the tag
    // supplies no address, so MADR is set by hand below.
    PutQuadword(Ram(0x3000), 0x50000001);
    PutQuadword(Ram(0x5000), 0xf0);
    Ipu1().tadr = 0x3000;
    Ipu1().madr = 0x5000;
    dmacRegWrite32(toIPU_CHCR, chcrChainFromMemory);
    EXPECT_EQ(std::vector<u32>{0xf0}, FifoWords());
    EXPECT_TRUE(Logged(L"IPU ERROR: different transfer mode!, Please report to LUDRA Team"));
}

TEST_F(IpuDma, Ipu0StallsTheGifAndWarnsAtItsEnd)
{
    eeHwReg(DMAC_CTRL) = 1 | (3u << 4) | (2u << 6); // STS IPU, STD GIF
    // Bit 31 is set beforehand so that the check on STADR can tell whether the update preserves
    // it.
    eeHwReg(DMAC_STADR) = 0x80000000;
    const u32 q[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(2, ipuOutFifoWrite(2, q));
    Ipu0().madr = 0x4000;
    Ipu0().qwc = 2;
    const u32 start = cpuRegs.cycle;
    dmacRegWrite32(fromIPU_CHCR, chcrToMemory);
    RunEvents();
    // The first call comes 64 cycles after the start and moves both quadwords. The second, 2 x 2 =
    // 4 cycles later, ends the transfer.
    EXPECT_EQ((std::vector<u32>{start + 64, start + 68}), CallCycles(EeEvent::IpuFrom));
    EXPECT_EQ(0, std::memcmp(Ram(0x4000), q, 32));
    // 0x4000 + 2 x 16 = 0x4020, with the bit set at the start still there.
    EXPECT_EQ(0x80004020u, eeHwReg(DMAC_STADR)) << "MADR in bits 0-30, bit 31 kept";
    EXPECT_TRUE(Logged(L"GIFSTALL"));
    EXPECT_TRUE(Logged(L"IPU GIF Stall"));
    EXPECT_EQ(0u, ipuStallFlags) << "the completion clears it";
    EXPECT_EQ(0u, Ipu0().chcr & dmaChcrStr);
    EXPECT_TRUE(eeHwReg(DMAC_STAT) & (1u << 3));
}

TEST_F(IpuDma, Ipu0PollsAnEmptyFifoEvery64Cycles)
{
    Ipu0().madr = 0x6000;
    Ipu0().qwc = 1;
    const u32 start = cpuRegs.cycle;
    dmacRegWrite32(fromIPU_CHCR, chcrToMemory);
    // The limit falls between the third poll, at 192, and the fourth, at 256, so the channel is
    // left running with its next event pending.
    RunEvents(start + 200);
    EXPECT_EQ((std::vector<u32>{start + 64, start + 128, start + 192}), CallCycles(EeEvent::IpuFrom));
    EXPECT_TRUE(Ipu0().chcr & dmaChcrStr);

    // A CHCR write with STR to the running channel changes nothing.
    const u32 due = Due(EeEvent::IpuFrom);
    // The value differs from the running CHCR in its mode bits, so a write that got through would
    // show in the register, and a restart would show in the due cycle.
    dmacRegWrite32(fromIPU_CHCR, 0x10c);
    EXPECT_EQ(chcrToMemory, Ipu0().chcr);
    EXPECT_EQ(due, Due(EeEvent::IpuFrom));

    const u32 q[4] = {0x11, 0x22, 0x33, 0x44};
    // Filling the FIFO schedules nothing here; the poll already pending finds the quadword.
    ipuOutFifoWrite(1, q);
    RunEvents();
    EXPECT_EQ(0, std::memcmp(Ram(0x6000), q, 16));
    EXPECT_EQ(0u, Ipu0().chcr & dmaChcrStr);
}

TEST_F(IpuDma, BlocksFollowTheAreasTheirAddressesDecode)
{
    // A scratchpad block at 0x3fc0 wraps to the scratchpad's start.
    for (u32 i = 0; i < 8; ++i)
        PutQuadword(Scratchpad((0x3fc0 + 16 * i) & 0x3fff), 0x50 + i);
    // Bit 31 of MADR selects the scratchpad. Only four quadwords fit between 0x3fc0 and its end at
    // 0x4000, so the fifth, 0x54, comes from offset 0.
    Ipu1().madr = 0x80003fc0;
    Ipu1().qwc = 8;
    dmacRegWrite32(toIPU_CHCR, chcrNormalFromMemory);
    EXPECT_EQ((std::vector<u32>{0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57}), FifoWords());

    // A block at the end of RAM reads zeros past it.
    SetUp();
    for (u32 i = 0; i < 4; ++i)
        PutQuadword(Ram(0x1ffffc0 + 16 * i), 0x60 + i);
    // RAM ends at 0x2000000, so the first four quadwords are real and the other four read as
    // zeros. MADR still advances by the full 8 x 16 bytes, to 0x2000040.
    Ipu1().madr = 0x1ffffc0;
    Ipu1().qwc = 8;
    dmacRegWrite32(toIPU_CHCR, chcrNormalFromMemory);
    EXPECT_EQ((std::vector<u32>{0x60, 0x61, 0x62, 0x63, 0, 0, 0, 0}), FifoWords());
    EXPECT_EQ(0x2000040u, Ipu1().madr);

    // IPU0 to an address with no target writes nothing but still finishes.
    SetUp();
    const u32 q[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ipuOutFifoWrite(2, q);
    Ipu0().madr = 0x12000000;
    Ipu0().qwc = 2;
    dmacRegWrite32(fromIPU_CHCR, chcrToMemory);
    RunEvents();
    EXPECT_TRUE(Logged(L"*LUDRA*: DMA error: 12000000"));
    // MADR, QWC and the output FIFO all move on as though the data had been stored: 0x12000000 + 2
    // x 16, nothing left to send, and an output count of 0.
    EXPECT_EQ(0x12000020u, Ipu0().madr);
    EXPECT_EQ(0u, Ipu0().qwc);
    EXPECT_EQ(0u, Ipu0().chcr & dmaChcrStr);
    EXPECT_EQ(0u, (ipuCtrlImage() >> 4) & 0xf);
    EXPECT_FALSE(eeHwReg(DMAC_STAT) & (1u << 15)) << "no bus error";

    // IPU1 from there moves nothing and says so.
    SetUp();
    Ipu1().madr = 0x12000000;
    Ipu1().qwc = 1;
    dmacRegWrite32(toIPU_CHCR, chcrNormalFromMemory);
    EXPECT_TRUE(Logged(L"ipu1dma NULL!"));
    EXPECT_EQ(0u, ipuBitstreamState.inCount);
    EXPECT_FALSE(eeHwReg(DMAC_STAT) & (1u << 15));
}

TEST_F(IpuDma, TheSectionKeepsTheChannelState)
{
    ipu1DmaStatus = Ipu1DmaStatus{1, 1, 0, {}, 2, {}, 0x1230};
    ipuStallFlags = ipuStallSif;
    SavingStream saving;
    ipuDmaSectionFreeze(saving);
    SavingStream tagOnly;
    tagOnly.SectionTag("IPUdma");
    // Besides its tag the section takes 24 bytes. A change in that size would stop saved states
    // from lining up when they are loaded.
    EXPECT_EQ(tagOnly.Bytes().size() + 4 + 20, saving.Bytes().size());
    // Reset between saving and loading, so the values checked below can only have come from the
    // stream.
    ipuDmaReset();
    LoadingStream loading(saving.Bytes());
    ipuDmaSectionFreeze(loading);
    EXPECT_EQ(1u, ipu1DmaStatus.inTransfer);
    EXPECT_EQ(2u, ipu1DmaStatus.tagId);
    EXPECT_EQ(0x1230u, ipu1DmaStatus.nextTagAddress);
    EXPECT_EQ(ipuStallSif, ipuStallFlags);
}

// The same stream and output however the stream is cut into DMA blocks.
TEST_F(IpuDma, MacroblocksComeOutTheSameHoweverTheStreamIsCut)
{
    // What must not depend on the cut: the pixels or coefficients written, the control flags, the
    // next 32 bits, and how far into the stream the decoder got.
    struct Result {
        std::vector<u8> output;
        u32 ctrlFlags;
        u32 top;
        u32 bitsConsumed;
    };
    // Stream, tags and output lie far apart in RAM, so a chain's copy of the data does not
    // overwrite the plain stream or the output.
    const u32 streamAt = 0x10000, tagsAt = 0x80000, outAt = 0x100000;
    // kind 0: one normal transfer; 1: a chain of one-quadword cnt blocks; 2: cnt and end split
    // at quadword split.
    auto run = [&](const MacroblockFixture& f, int kind, u32 split) {
        SetUp();
        const u32 n = u32(f.stream.size() / 16);
        std::memcpy(Ram(streamAt), f.stream.data(), f.stream.size());
        // Filled with a pattern so that output that was never written does not pass for zeros.
        std::memset(Ram(outAt), 0xcd, 16 * f.outputQuadwords);
        eeHwReg(IpuReg::Ctrl) = f.ctrl;
        loadTestWeights();
        // The command is issued while the FIFO is still empty, so it has to stop at once and be
        // carried on by the arriving data. IPU0 is started before IPU1 so that output already has
        // somewhere to go when input begins.
        ipuGuestWrite32(IpuReg::Cmd, f.command);
        Ipu0().madr = outAt;
        Ipu0().qwc = f.outputQuadwords;
        dmacRegWrite32(fromIPU_CHCR, chcrToMemory);
        if (kind == 0) {
            Ipu1().madr = streamAt;
            Ipu1().qwc = n;
            dmacRegWrite32(toIPU_CHCR, chcrNormalFromMemory);
        } else {
            u32 at = tagsAt;
            // Writes a tag with its data right behind it and steps past both, count + 1 quadwords,
            // which is where a cnt tag makes the channel look for the next one.
            auto block = [&](u32 id, u32 first, u32 count) {
                PutQuadword(Ram(at), (id << 28) | count);
                std::memcpy(Ram(at + 16), f.stream.data() + 16 * first, 16 * count);
                at += 16 * (count + 1);
            };
            if (kind == 1) {
                // Written as i + 1 < n so the last quadword is left for the end tag; a stream of
                // one quadword is then just an end block.
                for (u32 i = 0; i + 1 < n; ++i)
                    block(DmaTag::Cnt, i, 1);
                block(DmaTag::End, n - 1, 1);
            } else {
                block(DmaTag::Cnt, 0, split);
                block(DmaTag::End, split, n - split);
            }
            Ipu1().tadr = tagsAt;
            Ipu1().qwc = 0;
            dmacRegWrite32(toIPU_CHCR, chcrChainFromMemory);
        }
        RunEvents();
        Result r;
        EXPECT_EQ(0u, ipuCtrlImage() & ipuCtrlBusy);
        EXPECT_EQ(0u, Ipu0().chcr & dmaChcrStr);
        EXPECT_EQ(0u, Ipu1().chcr & dmaChcrStr);
        r.output.assign(Ram(outAt), Ram(outAt) + 16 * f.outputQuadwords);
        // The FIFO counts are masked out because they depend on when data arrived, which is the
        // very thing that varies between runs.
        r.ctrlFlags = ipuGuestRead32(IpuReg::Ctrl) & ~(ipuCtrlIfc | ipuCtrlOfc);
        r.top = ipuGuestRead32(IpuReg::Top);
        const u32 bp = ipuGuestRead32(IpuReg::Bp);
        // Quadwords delivered, less those still queued (bits 8-11) and those in the window (bits
        // 16 up), plus the bits used in the current one. With 10 delivered, 3 queued, 2 in the
        // window and pointer 5: 128 x 5 + 5 = 645.
        r.bitsConsumed = 128 * (n - ((bp >> 8) & 0xf) - (bp >> 16)) + (bp & 0x7f);
        return r;
    };
    auto same = [](const Result& a, const Result& b) {
        EXPECT_EQ(a.output, b.output);
        EXPECT_EQ(a.ctrlFlags, b.ctrlFlags);
        EXPECT_EQ(a.top, b.top);
        EXPECT_EQ(a.bitsConsumed, b.bitsConsumed);
    };
    for (const MacroblockFixture& f : macroblockFixtures()) {
        SCOPED_TRACE(f.name);
        // The reference: the stream through the FIFO directly, the output drained at once.
        SetUp();
        eeHwReg(IpuReg::Ctrl) = f.ctrl;
        loadTestWeights();
        size_t fed = ipuQueue(f.stream);
        ipuGuestWrite32(IpuReg::Cmd, f.command);
        Result ref;
        // Output is drained before the command runs again, so it has room, and input is topped up
        // as far as the FIFO takes it. The guard ends the loop if the command never finishes.
        for (int guard = 0; guard < 100000 && (ipuCtrlImage() & ipuCtrlBusy); ++guard) {
            const std::vector<u8> q = ipuDrainOutput();
            ref.output.insert(ref.output.end(), q.begin(), q.end());
            fed += ipuQueue(f.stream, fed);
            ipuRunCommand();
        }
        // The run that clears BUSY may have left output behind, and the loop ends without draining
        // it.
        const std::vector<u8> q = ipuDrainOutput();
        ref.output.insert(ref.output.end(), q.begin(), q.end());
        ASSERT_EQ(16u * f.outputQuadwords, ref.output.size());
        ref.ctrlFlags = ipuGuestRead32(IpuReg::Ctrl) & ~(ipuCtrlIfc | ipuCtrlOfc);
        ref.top = ipuGuestRead32(IpuReg::Top);
        const u32 bp = ipuGuestRead32(IpuReg::Bp);
        // Uses fed rather than the stream's length: the command may finish before the whole stream
        // has been queued, and quadwords that never went in must not count as consumed.
        ref.bitsConsumed = u32(128 * (fed - ((bp >> 8) & 0xf) - (bp >> 16)) + (bp & 0x7f));

        {
            SCOPED_TRACE("normal");
            same(ref, run(f, 0, 0));
        }
        {
            SCOPED_TRACE("one-quadword cnt blocks");
            same(ref, run(f, 1, 0));
        }
        const u32 n = u32(f.stream.size() / 16);
        // From 1 to n - 1, so neither the cnt nor the end block is empty.
        for (u32 split = 1; split < n; ++split) {
            SCOPED_TRACE("split at " + std::to_string(split));
            same(ref, run(f, 2, split));
            // One failing split is enough to go on; carrying on would repeat much the same
            // differences for the remaining ones.
            if (HasFailure()) return;
        }
    }
}
