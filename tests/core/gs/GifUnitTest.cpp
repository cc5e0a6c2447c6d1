/*
 * Feeds the GIF unit packets on its three paths and checks how it arbitrates, parses and forwards
 * them. Transfers go in through SubmitTransfer or vu1Xgkick; the results are read back from the
 * bytes taken, the GIF_STAT bits, the path buffers and the packets recorded for the GS ring. Later
 * tests follow the side effects of A+D registers on VIF1 state, CSR, SIGLBLID and the GS
 * interrupt, then VU1 packet sizes and the two kinds of reset. The unit, the registers and the
 * ring recorder are global, so the fixture resets them around a test, and table loops that submit
 * transfers reset them again for each row.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GifTestSupport.h"
#include "SystemBase/CoreConfig.h"
#include "core/base/EeHwRegImage.h"
#include "core/base/Intc.h"
#include "core/gs/GifUnit.h"
#include "core/gs/GsPrivRegs.h"
#include "core/gs/GsRing.h"
#include "core/vif/VifState.h"
#include "tests/common/Utilities/ConsoleTestWriter.h"

namespace
{

const u32 gifStatAddress = 0x10003020;
// The bits a scenario sets itself (M3R, IMT, PSE, DIR) are left out, so an expected value names
// only what the unit did.
const u32 statWatched =
    GifStat::P1Q | GifStat::P2Q | GifStat::P3Q | GifStat::Apath | GifStat::OPH | GifStat::IP3;

// APATH counts paths from 1, with 0 for an idle GIF, whereas ring packets and gifUnit.path count
// from 0: path 3 is apath(3) but index 2.
u32 apath(u32 n)
{
    return n << GifStat::ApathShift;
}

// offset and size are bytes within that path's own buffer. Two 32-byte packets in a row on path 3
// are {0, 32, 2} and {32, 32, 2}.
RingPacket pathPacket(u32 offset, u32 size, u32 path)
{
    return {GsRingCommand::PathPacket, offset, size, path};
}

class GifUnitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resetGifMachine();
        ConsoleRecorder::Get().Install();
    }
    void TearDown() override
    {
        // Vu1PacketSizes turns this on; it must not stay on for the tests that follow.
        diagConsoleEnabled = false;
        resetGifMachine();
    }
};

// --- submitting and parsing ------------------------------------------------------------------

struct Submit {
    u32 kind;
    std::vector<u8> bytes;
    // Return value expected from SubmitTransfer: less than the bytes offered when the transfer is
    // refused or when part of a DMA block is given back.
    u32 taken;
};

// One run of submits from a fresh machine. The status and the ring are compared once, after the
// last submit, while the bytes taken are checked at each step.
struct Scenario {
    const char* why;
    u32 statBefore;  // M3R, IMT, PSE, DIR as set before the first submit
    u32 statBetween; // bits set after the first submit (M3R for the EOP rule)
    std::vector<Submit> submits;
    u32 statAfter; // P1Q, P2Q, P3Q, APATH, OPH, IP3
    std::vector<RingPacket> ring;
};

// dataQuadwords need not match what the tag announces. Fewer leave the packet unfinished, which is
// how the tests keep a path active: image2Eop with one quadword still waits for another 16 bytes.
std::vector<u8> tagged(const Tag& t, u32 dataQuadwords = 0, u32 seed = 0x100)
{
    std::vector<u8> out;
    appendTag(out, t);
    appendData(out, dataQuadwords, seed);
    return out;
}

// The single register nibble is 0xe, so each loop is one A+D quadword. nloop may be larger than
// the list: adPacket(1, {}) is a bare tag still waiting for its quadword.
std::vector<u8> adPacket(u32 nloop, const std::vector<std::pair<u8, u64>>& ad)
{
    std::vector<u8> out;
    appendTag(out, {nloop, true, 0, 1, 0xe});
    for (const auto& q : ad)
        appendAd(out, q.first, q.second);
    return out;
}

// An A+D quadword without a tag, to continue a packet that an earlier submit began.
std::vector<u8> adQuadword(u8 reg, u64 data)
{
    std::vector<u8> out;
    appendAd(out, reg, data);
    return out;
}

const Tag image1Eop = {1, true, 2, 0, 0};
// No loops and EOP: a complete packet in 16 bytes, so a path that gets it finishes at once.
const Tag image0Eop = {0, true, 2, 0, 0};
const Tag image1 = {1, false, 2, 0, 0};
const Tag image2Eop = {2, true, 2, 0, 0};
const Tag packed2NoAdEop = {2, true, 0, 1, 0x1}; // PACKED, one register: RGBAQ

// For the interrupted IMAGE, DMA brings 64 bytes: a finished one-quadword IMAGE without EOP (0 to
// 32), then a tag for two quadwords with only one of them. Under IMT the XGKICK gets in there, so
// the finished 32 bytes go to the ring first, path 1 becomes active and IP3 marks path 3 as
// interrupted. In the M3R case the second block is 16 bytes of data that end the packet plus 32
// bytes of a new one; only the first 16 count as taken.
std::vector<Scenario> scenarios()
{
    const std::vector<u8> whole16 = tagged(image0Eop);
    // clang-format off
    return {
        {"a PACKED tag without A+D waits until all its data is there", 0, 0,
         {{GifTransferDma, tagged(packed2NoAdEop, 1), 32}, {GifTransferDma, std::vector<u8>(16, 0x11), 16}},
         0, {pathPacket(0, 48, 2)}},
        {"the first half alone: path 3 keeps the GIF", 0, 0,
         {{GifTransferDma, tagged(packed2NoAdEop, 1), 32}},
         apath(3) | GifStat::OPH, {}},
        {"a PACKED tag with A+D is taken quadword by quadword", 0, 0,
         {{GifTransferDma, adPacket(2, {{0x00, 1}}), 32}, {GifTransferDma, adQuadword(0x00, 2), 16}},
         0, {pathPacket(0, 48, 2)}},
        {"EOP on path 3 under M3R gives the rest of the block back", 0, GifStat::M3R,
         {{GifTransferDma, tagged(image1Eop), 16}, {GifTransferDma, concat(std::vector<u8>(16, 0x22), tagged(image1Eop, 1)), 16}},
         0, {pathPacket(0, 32, 2)}},
        {"without M3R the rest is taken and parsed", 0, 0,
         {{GifTransferDma, tagged(image1Eop), 16}, {GifTransferDma, concat(std::vector<u8>(16, 0x22), tagged(image1Eop, 1)), 48}},
         0, {pathPacket(0, 32, 2), pathPacket(32, 32, 2)}},
        {"an XGKICK while path 2 is active is queued (P1Q) and still buffered", 0, 0,
         {{GifTransferDirect, tagged(image1Eop), 16}, {GifTransferXgkick, whole16, 16}},
         apath(2) | GifStat::OPH | GifStat::P1Q, {}},
        {"path 2 finishing lets the queued path 1 in", 0, 0,
         {{GifTransferDirect, tagged(image1Eop), 16}, {GifTransferXgkick, whole16, 16}, {GifTransferDirect, std::vector<u8>(16, 0x33), 16}},
         0, {pathPacket(0, 32, 1), pathPacket(0, 16, 0)}},
        {"a DIRECT while path 1 is active is refused (P2Q)", 0, 0,
         {{GifTransferXgkick, tagged(image1Eop), 16}, {GifTransferDirect, whole16, 0}},
         apath(1) | GifStat::OPH | GifStat::P2Q, {}},
        {"a DIRECTHL while path 3 runs an IMAGE under IMT is refused", GifStat::IMT, 0,
         {{GifTransferDma, tagged(image2Eop, 1), 32}, {GifTransferDirectHl, whole16, 0}},
         apath(3) | GifStat::OPH | GifStat::P2Q, {}},
        {"a DIRECT is let in, and taking path 2 clears P2Q", GifStat::IMT, 0,
         {{GifTransferDma, tagged(image2Eop, 1), 32}, {GifTransferDirectHl, whole16, 0}, {GifTransferDirect, whole16, 16}},
         apath(3) | GifStat::OPH, {pathPacket(0, 16, 1)}},
        {"IMT: path 1 interrupts path 3's IMAGE; the span so far goes first", GifStat::IMT, 0,
         {{GifTransferDma, concat(tagged(image1, 1), tagged(image2Eop, 1)), 64}, {GifTransferXgkick, tagged(image1Eop), 16}},
         apath(1) | GifStat::OPH | GifStat::IP3, {pathPacket(0, 32, 2)}},
        {"IMT: each call may slice again once path 3 is back", GifStat::IMT, 0,
         {{GifTransferDma, concat(tagged(image1, 1), tagged(image2Eop, 1)), 64}, {GifTransferXgkick, whole16, 16},
          {GifTransferXgkick, tagged(image0Eop), 16}},
         apath(3) | GifStat::OPH, {pathPacket(0, 32, 2), pathPacket(0, 16, 0), pathPacket(16, 16, 0)}},
        {"without IMT path 3 keeps the GIF and path 1 waits", 0, 0,
         {{GifTransferDma, concat(tagged(image1, 1), tagged(image2Eop, 1)), 64}, {GifTransferXgkick, whole16, 16}},
         apath(3) | GifStat::OPH | GifStat::P1Q, {}},
        {"PSE refuses DMA and queues it (P3Q)", GifStat::PSE, 0,
         {{GifTransferDma, whole16, 0}},
         GifStat::P3Q, {}},
        {"M3R with path 3 idle refuses DMA without queueing it", GifStat::M3R, 0,
         {{GifTransferDma, whole16, 0}},
         0, {}},
        {"DIR (GS to EE) refuses path 3", GifStat::DIR, 0,
         {{GifTransferDma, whole16, 0}},
         GifStat::P3Q, {}},
        {"a 0-byte submit does nothing", GifStat::PSE, 0,
         {{GifTransferDma, {}, 0}, {GifTransferDirect, {}, 0}, {GifTransferXgkick, {}, 0}},
         0, {}},
        {"a FIFO quadword while path 3 may not transfer is still taken", GifStat::PSE, 0,
         {{GifTransferFifo, whole16, 16}},
         0, {}},
    };
    // clang-format on
}

TEST_F(GifUnitTest, SubmittingAndParsing)
{
    for (const Scenario& s : scenarios()) {
        SCOPED_TRACE(s.why);
        resetGifMachine();
        // Set after the reset, which would clear it.
        eeHwReg(gifStatAddress) = s.statBefore;
        for (size_t i = 0; i < s.submits.size(); ++i) {
            const Submit& sub = s.submits[i];
            SCOPED_TRACE(i);
            EXPECT_EQ(sub.taken,
                      gifUnit.SubmitTransfer(sub.kind, sub.bytes.data(), u32(sub.bytes.size()), false));
            // Only now is path 3 inside a packet. Set before the first submit, M3R would have
            // found path 3 idle and refused the DMA.
            if (i == 0) eeHwReg(gifStatAddress) |= s.statBetween;
        }
        EXPECT_EQ(s.statAfter, eeHwReg(gifStatAddress) & statWatched);
        EXPECT_EQ(s.ring, gifRingPackets());
    }
}

// FIFO quadwords taken while the GIF was paused sit after path 3's EOP when a masked DMA block
// ends the packet: only the block's own bytes can go back to the DMA.
TEST_F(GifUnitTest, AMaskedEopGivesBackNoMoreThanTheBlock)
{
    // Only the tag is sent, so path 3 is in the middle of a packet and expects one A+D quadword.
    const std::vector<u8> tag = adPacket(1, {});
    ASSERT_EQ(16u, gifUnit.SubmitTransfer(GifTransferDma, tag.data(), 16, false));
    // While paused, the GIF buffers FIFO quadwords without parsing them, so q1 and q2 pile up
    // behind the tag.
    eeHwReg(gifStatAddress) |= GifStat::PSE;
    const std::vector<u8> q1 = adQuadword(0x00, 5);
    const std::vector<u8> q2 = tagged(image0Eop);
    EXPECT_EQ(16u, gifUnit.SubmitTransfer(GifTransferFifo, q1.data(), 16, false));
    EXPECT_EQ(16u, gifUnit.SubmitTransfer(GifTransferFifo, q2.data(), 16, false));
    // The mask does not stop a packet that has begun: path 3 may finish it, but not start the
    // next.
    eeHwReg(gifStatAddress) = (eeHwReg(gifStatAddress) & ~GifStat::PSE) | GifStat::M3P;
    const std::vector<u8> block = tagged(image0Eop);
    // Path 3 now holds the tag (0), q1 (16), q2 (32) and the block (48). The packet ends at 32
    // with 32 bytes behind it, but only 16 of those came with this call. Those go back, so 0 bytes
    // are taken and the buffer ends at 48.
    EXPECT_EQ(0u, gifUnit.SubmitTransfer(GifTransferDma, block.data(), 16, false))
        << "the whole block goes back";
    EXPECT_EQ(48u, gifUnit.path[2].writeEnd) << "the FIFO quadword stays for path 3";
    EXPECT_EQ(32u, gifUnit.path[2].parseOffset);
    EXPECT_EQ(std::vector<RingPacket>{pathPacket(0, 32, 2)}, gifRingPackets());
}

// The same buffer as in the test above, but parsed without a submit, so there is no DMA block to
// give anything back to and the quadword behind the EOP has to stay.
TEST_F(GifUnitTest, AMaskedEopWithoutADmaBlockKeepsWhatFollows)
{
    const std::vector<u8> tag = adPacket(1, {});
    ASSERT_EQ(16u, gifUnit.SubmitTransfer(GifTransferDma, tag.data(), 16, false));
    eeHwReg(gifStatAddress) |= GifStat::PSE;
    const std::vector<u8> q1 = adQuadword(0x00, 5);
    const std::vector<u8> q2 = tagged(image0Eop);
    gifUnit.SubmitTransfer(GifTransferFifo, q1.data(), 16, false);
    gifUnit.SubmitTransfer(GifTransferFifo, q2.data(), 16, false);
    eeHwReg(gifStatAddress) = (eeHwReg(gifStatAddress) & ~GifStat::PSE) | GifStat::M3P;
    gifUnit.ProcessPaths(false); // as a CSR write does
    EXPECT_EQ(48u, gifUnit.path[2].writeEnd) << "the quadword after the EOP is not dropped";
    EXPECT_EQ(32u, gifUnit.path[2].parseOffset);
    EXPECT_EQ(u32(GifPathWait), gifUnit.path[2].state);
    EXPECT_EQ(std::vector<RingPacket>{pathPacket(0, 32, 2)}, gifRingPackets());
    // Unmasked and restarted, path 3 sends it.
    eeHwReg(gifStatAddress) &= ~GifStat::M3P;
    // Parsing goes on from offset 32, where the masked EOP had stopped it.
    gifUnit.ProcessPaths(false);
    EXPECT_EQ((std::vector<RingPacket>{pathPacket(0, 32, 2), pathPacket(32, 16, 2)}), gifRingPackets());
}

TEST_F(GifUnitTest, AZeroByteSubmitKeepsTheLastKind)
{
    const std::vector<u8> q = tagged(image0Eop);
    gifUnit.SubmitTransfer(GifTransferDirect, q.data(), 16, false);
    // The kind differs from the last one on purpose: an empty submit must not be recorded as a DMA
    // transfer.
    gifUnit.SubmitTransfer(GifTransferDma, q.data(), 0, false);
    EXPECT_EQ(u32(GifTransferDirect), gifUnit.lastKind);
}

TEST_F(GifUnitTest, Path3StatesFollowTheTags)
{
    struct Case {
        Tag tag;
        u32 state;
    };
    const Case cases[] = {{{1, true, 0, 1, 0}, GifPathPacked},
                          {{1, true, 1, 1, 0}, GifPathReglist},
                          {{1, true, 2, 0, 0}, GifPathImage},
                          {{1, true, 3, 0, 0}, GifPathImage}};
    for (const Case& c : cases) {
        resetGifMachine();
        const std::vector<u8> t = tagged(c.tag);
        // The tag alone leaves path 3 waiting for data, so its state shows the mode; FLG 3 counts
        // as IMAGE.
        gifUnit.SubmitTransfer(GifTransferDma, t.data(), 16, false);
        EXPECT_EQ(c.state, gifUnit.path[2].state) << "FLG " << c.tag.flg;
        // One quadword completes each of these tags. The single REGLIST register needs only 8
        // bytes but is rounded up to 16.
        const std::vector<u8> data(16, 0);
        gifUnit.SubmitTransfer(GifTransferDma, data.data(), 16, false);
        EXPECT_EQ(u32(GifPathWait), gifUnit.path[2].state) << "path 3 waits after its EOP";
    }
}

TEST_F(GifUnitTest, FinishRaisesTheGsInterruptUnlessMasked)
{
    for (const u32 imr : {0x7f00u, 0x0000u}) {
        resetGifMachine();
        // 0x7f00 masks the GS interrupts and 0 lets them through. The mask holds back only the
        // interrupt: CSR.FINISH is set in both cases.
        gsImr() = imr;
        const std::vector<u8> p = adPacket(1, {{0x61, 0}});
        gifUnit.SubmitTransfer(GifTransferDirect, p.data(), u32(p.size()), false);
        EXPECT_EQ(0x551b4002u, gsCsr()) << "FINISH is set";
        EXPECT_EQ(imr == 0, (intcStat() & 1) != 0) << std::hex << imr;
    }
}

// --- A+D tracking ----------------------------------------------------------------------------

u64 bitbltbuf(u32 spsm)
{
    // SPSM starts at bit 24, so the test can put a marker in the low bits and see that the whole
    // word is kept.
    return u64(spsm) << 24;
}
u64 trxreg(u32 rrw, u32 rrh)
{
    return rrw | (u64(rrh) << 32);
}

TEST_F(GifUnitTest, TransferRegistersAreTrackedForVif1)
{
    struct Case {
        u32 spsm;
        u32 xdir;
        // Quadwords to read back: width x height x bits per pixel / 128. 64 x 32 pixels of 32 bits
        // are 65536 / 128 = 512 quadwords, and of 24 bits 384.
        u32 downloadQwc;
        bool illegal;
    };
    // clang-format off
    const Case cases[] = {
        {0x00, 1, 64 * 32 * 32 / 128, false}, // PSMCT32
        {0x01, 1, 64 * 32 * 24 / 128, false}, // PSMCT24
        {0x02, 1, 64 * 32 * 16 / 128, false}, // PSMCT16
        {0x0a, 1, 64 * 32 * 16 / 128, false}, // PSMCT16S: the low three bits decide
        {0x13, 1, 64 * 32 * 8 / 128,  false}, // PSMT8
        {0x14, 1, 64 * 32 * 32 / 128, true},  // PSMT4 cannot be read back: 32 bits assumed
        {0x00, 0, 7,                  false}, // host to GS: nothing to download
        {0x00, 2, 7,                  false}, // local to local
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spsm);
        resetGifMachine();
        ConsoleRecorder::Get().Clear();
        // A value that none of the downloads gives, so a direction other than 1 can be seen to
        // leave the count alone.
        vif1State.downloadQwc = 7;
        // RRW and RRH above 12 bits are cut.
        const std::vector<u8> p = adPacket(
            3,
            {{0x50, bitbltbuf(c.spsm) | 0x1234}, {0x52, trxreg(0x1000 | 64, 0xf000 | 32)}, {0x53, c.xdir}});
        gifUnit.SubmitTransfer(GifTransferDirect, p.data(), u32(p.size()), false);
        EXPECT_EQ(u32(bitbltbuf(c.spsm) | 0x1234), vif1State.gsTransfer[0]);
        EXPECT_EQ(0u, vif1State.gsTransfer[1]);
        // The registers are kept as written; the cut applies only to the size. 0x1040 & 0xfff is a
        // width of 64, and 0xf020 & 0xfff a height of 32.
        EXPECT_EQ(0x1040u, vif1State.gsTransfer[2]);
        EXPECT_EQ(0xf020u, vif1State.gsTransfer[3]);
        EXPECT_EQ(c.downloadQwc, vif1State.downloadQwc);
        // The message prints SPSM in octal: 0x14 is 024.
        const std::vector<std::wstring> expected =
            c.illegal ? std::vector<std::wstring>{L"Illegal format for GS upload: SPSM=024"}
                      : std::vector<std::wstring>{};
        EXPECT_EQ(expected, ConsoleRecorder::Get().Lines());
    }
}

TEST_F(GifUnitTest, SignalAndLabelMergeUnderTheirMasks)
{
    struct Case {
        u8 reg;
        u32 csrBefore;
        u32 imr;
        u64 siglblidAfter;
        u32 csrAfter;
        bool irq;
        const char* why;
    };
    // clang-format off
    const Case cases[] = {
        {0x60, 0x551b4000, 0x0000, 0x11112222aaaa5678ull, 0x551b4001, true,  "SIGNAL: SIGID merged, interrupt, CSR.SIGNAL"},
        {0x60, 0x551b4000, 0x0100, 0x11112222aaaa5678ull, 0x551b4001, false, "SIGMSK holds the interrupt back"},
        {0x62, 0x551b4000, 0x0000, 0x11115678aaaa5555ull, 0x551b4000, false, "LABEL: LBLID merged"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        resetGifMachine();
        gsCsr() = c.csrBefore;
        gsImr() = c.imr;
        gsReg64(gsRegSiglblid) = 0x11112222aaaa5555ull;
        // The low word is the new ID and the high word its mask. Mask 0x0000ffff replaces the low
        // half only, so SIGID 0xaaaa5555 becomes 0xaaaa5678. LABEL does the same to LBLID in the
        // upper word: 0x11112222 becomes 0x11115678.
        const std::vector<u8> p = adPacket(1, {{c.reg, 0x0000ffff12345678ull}});
        gifUnit.SubmitTransfer(GifTransferDirect, p.data(), u32(p.size()), false);
        EXPECT_EQ(c.siglblidAfter, gsReg64(gsRegSiglblid));
        EXPECT_EQ(c.csrAfter, gsCsr());
        EXPECT_EQ(c.irq, (intcStat() & 1) != 0);
        // CSR.SIGNAL was clear before the write, so a SIGNAL is applied at once instead of being
        // queued.
        EXPECT_FALSE(gifUnit.signalQueued);
        EXPECT_EQ(std::vector<RingPacket>{pathPacket(0, 32, 1)}, gifRingPackets());
    }
}

TEST_F(GifUnitTest, ASecondSignalIsQueuedAndStopsThePacketUntilCsrTakesIt)
{
    gsImr() = 0;
    gsReg64(gsRegSiglblid) = 0;
    // The masks are all ones, so each ID replaces the old one whole and the registers show which
    // quadword was reached last.
    const std::vector<u8> p = adPacket(4, {{0x60, 0xffffffff00000001ull},
                                           {0x60, 0xffffffff00000002ull},
                                           {0x62, 0xffffffff00000003ull},
                                           {0x60, 0xffffffff00000004ull}});
    // All 80 bytes are taken into the buffer although parsing stops at 48, after the tag and two
    // SIGNALs. The ring gets nothing yet because the packet has not reached its end.
    EXPECT_EQ(80u, gifUnit.SubmitTransfer(GifTransferDirect, p.data(), u32(p.size()), false));
    EXPECT_EQ(1u, u32(gsReg64(gsRegSiglblid))) << "the first SIGNAL went through";
    EXPECT_TRUE(gifUnit.signalQueued);
    EXPECT_EQ(0xffffffff00000002ull, gifUnit.queuedSignal);
    EXPECT_EQ(0u, u32(gsReg64(gsRegSiglblid) >> 32)) << "parsing stopped after the queued SIGNAL";
    EXPECT_TRUE(gifRingPackets().empty());
    EXPECT_EQ(48u, gifUnit.path[1].parseOffset);
    EXPECT_FALSE(gifUnit.CanTransferAny());

    // Refused while the SIGNAL waits.
    const std::vector<u8> more = tagged(image0Eop);
    // The queued SIGNAL stops the whole GIF and not just path 2, so path 3 may not transfer
    // either.
    EXPECT_EQ(0u, gifUnit.SubmitTransfer(GifTransferDma, more.data(), 16, false));

    // Cleared so that the interrupt seen next can only come from the queued SIGNAL.
    intcStat() = 0;
    // Writing CSR.SIGNAL applies the queued SIGNAL, which leaves the bit set, and resumes parsing:
    // LABEL 3 goes through, then SIGNAL 4 finds the bit set and takes the free queue slot. It is
    // also the last quadword, so the packet goes out while that SIGNAL is still waiting.
    gsCsrWrite(1);
    EXPECT_EQ(2u, u32(gsReg64(gsRegSiglblid))) << "the queued SIGNAL applied";
    EXPECT_EQ(1u, intcStat() & 1);
    EXPECT_EQ(3u, u32(gsReg64(gsRegSiglblid) >> 32)) << "parsing resumed after it";
    EXPECT_TRUE(gifUnit.signalQueued) << "the fourth SIGNAL found CSR.SIGNAL set and was queued";
    EXPECT_EQ(0xffffffff00000004ull, gifUnit.queuedSignal);
    EXPECT_EQ(std::vector<RingPacket>{pathPacket(0, 80, 1)}, gifRingPackets())
        << "the packet ended with its last quadword";

    gsCsrWrite(1);
    EXPECT_EQ(4u, u32(gsReg64(gsRegSiglblid)));
    EXPECT_FALSE(gifUnit.signalQueued);
    // Applying SIGNAL 4 set the bit again. It takes one more write, with nothing queued, to clear
    // it.
    EXPECT_EQ(0x551b4001u, gsCsr());
    gsCsrWrite(1);
    EXPECT_EQ(0x551b4000u, gsCsr()) << "nothing queued: SIGNAL acknowledged";
}

TEST_F(GifUnitTest, ASignalArrivingWhileOneIsQueuedIsIgnored)
{
    // Sets up by hand what two SIGNALs would leave: one pending in CSR and one in the queue.
    gsCsr() |= 1;
    gifUnit.signalQueued = true;
    gifUnit.queuedSignal = 7;
    EXPECT_FALSE(gifHandleAdRegister(adQuadword(0x60, 9).data()));
    EXPECT_EQ(7u, gifUnit.queuedSignal);
}

// --- XGKICK ----------------------------------------------------------------------------------

struct Vu1Memory {
    alignas(16) u8 bytes[0x4000] = {};
    // Wraps at 16 KB as VU1 addresses do: data put at 0x3ff0 has its first quadword at the end of
    // memory and the rest from address 0.
    void put(u32 address, const std::vector<u8>& data)
    {
        for (size_t i = 0; i < data.size(); ++i)
            bytes[(address + i) & 0x3fff] = data[i];
    }
};

TEST_F(GifUnitTest, Vu1PacketSizes)
{
    struct Case {
        u32 start;
        std::vector<u8> chain;
        // Bytes of the whole chain, tags included, or 0 when it is too long. NLOOP 1022 gives 16 +
        // 1022 x 16 = 16368; 1023 would fill all 16384 bytes and is rejected.
        u32 size;
        const char* why;
    };
    // Two loops of three registers are 96 bytes, nine REGLIST registers round up to 80 and one
    // IMAGE quadword is 16; only the last tag has EOP, so the size must run across all three.
    std::vector<u8> chain = tagged({2, false, 0, 3, 0x123}, 6);
    chain = concat(chain, tagged({3, false, 1, 3, 0}, 5));
    chain = concat(chain, tagged({1, true, 2, 0, 0}, 1));
    // clang-format off
    const std::vector<Case> cases = {
        {0x0000, tagged(image2Eop, 2), 48, "one IMAGE tag"},
        {0x0100, chain, 16 + 96 + 16 + 80 + 16 + 16, "PACKED, REGLIST with an odd count, IMAGE"},
        {0x3ff0, concat(tagged(image1, 1), tagged(image0Eop)), 48, "wrapping past the end of VU1 memory"},
        {0x0000, tagged({1022, true, 2, 0, 0}), 16368, "just under 16 KB"},
        {0x0000, tagged({1023, true, 2, 0, 0}), 0, "16 KB: too long"},
        {0x0000, {}, 0, "a chain that never ends"},
    };
    // clang-format on
    diagConsoleEnabled = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ConsoleRecorder::Get().Clear();
        // Zeroed for each row. The endless chain relies on it: a zero quadword reads as a tag with
        // no loops and no EOP, so the walk goes on until the size limit.
        Vu1Memory vu1;
        vu1.put(c.start, c.chain);
        EXPECT_EQ(c.size, vu1GifPacketSize(c.start, vu1.bytes));
        const std::vector<std::wstring> expected =
            c.size ? std::vector<std::wstring>{}
                   : std::vector<std::wstring>{L"Gif Unit - GS packet size exceeded VU memory size!"};
        EXPECT_EQ(expected, ConsoleRecorder::Get().Lines());
    }
}

TEST_F(GifUnitTest, AnXgkickPastTheEndOfVu1MemoryIsCopiedInTwoPieces)
{
    Vu1Memory vu1;
    const std::vector<u8> packet = concat(tagged(image1, 1, 0x500), tagged(image0Eop));
    vu1.put(0x3ff0, packet);
    std::vector<u8> seen;
    // Collects what the ring's consumer would read, to compare it with the packet as it was before
    // wrapping.
    GsRingTap::inspector = [&](u32 path, const u8* bytes, u32 size) {
        EXPECT_EQ(0u, path);
        seen.insert(seen.end(), bytes, bytes + size);
    };
    // The address counts quadwords: 0x3ff x 16 = 0x3ff0, so the tag is the last quadword of memory
    // and the other 32 bytes start at 0.
    vu1Xgkick(0x3ff | 0x8000, vu1.bytes); // the VI register's upper bits are not part of the address
    EXPECT_EQ(std::vector<RingPacket>{pathPacket(0, 48, 0)}, gifRingPackets());
    // The inspector sees the bytes only when the packets are consumed, so this has to come before
    // the comparison.
    GsRingTap::consume();
    EXPECT_EQ(packet, seen);
    EXPECT_EQ(0u, gifUnit.path[0].Pending());
}

// --- resets ----------------------------------------------------------------------------------

TEST_F(GifUnitTest, SoftResetKeepsTheBuffersAndHardResetEmptiesThem)
{
    // Two quadwords announced and one sent: path 3 is left active with 32 bytes in its buffer.
    const std::vector<u8> partial = tagged(image2Eop, 1);
    gifUnit.SubmitTransfer(GifTransferDma, partial.data(), 32, false);
    gifUnit.signalQueued = true;
    // GIF_CTRL and GIF_MODE get nonzero values so that the reset can be seen to clear them.
    eeHwReg(0x10003000) = 8;
    eeHwReg(0x10003010) = 5;
    // The soft reset clears the registers, the queued SIGNAL and the path state, but the 32
    // buffered bytes and the last transfer kind stay.
    gifUnit.ResetState(true);
    EXPECT_EQ(0u, eeHwReg(gifStatAddress));
    EXPECT_EQ(0u, eeHwReg(0x10003000));
    EXPECT_EQ(0u, eeHwReg(0x10003010));
    EXPECT_FALSE(gifUnit.signalQueued);
    EXPECT_EQ(u32(GifPathIdle), gifUnit.path[2].state);
    EXPECT_EQ(32u, gifUnit.path[2].writeEnd);
    EXPECT_EQ(u32(GifTransferDma), gifUnit.lastKind);
    // The hard reset also drops what the soft one kept, including the half-read tag.
    gifUnit.ResetState(false);
    EXPECT_EQ(0u, gifUnit.path[2].writeEnd);
    EXPECT_EQ(0u, gifUnit.path[2].parseOffset);
    EXPECT_FALSE(gifUnit.path[2].tag.inProgress);
    EXPECT_EQ(u32(GifTransferNone), gifUnit.lastKind);
}

} // namespace
