// The GIF DMA channel on EE memory with the EE's event bookkeeping, its events run by hand:
// source chains with the call stack to the bytes path 3 received and the channel registers at
// the end, normal mode, stall control, masking, the scratchpad wrap, the MFIFO ring (the
// empty ring, a wrapping block, the ring running dry, a ring that maps to nothing), the timing
// game fix and the "GIFdma" section.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../memory/map/HwRegisterMachine.h"
#include "GifTestSupport.h"

#include "SystemBase/CoreConfig.h"
#include "tests/core/StateStreams.h"
#include "core/base/Dmac.h"
#include "core/base/EeEvents.h"
#include "core/base/EeRegisters.h"
#include "core/ee/EeEventHandlers.h"
#include "core/gs/GifDma.h"
#include "core/gs/GifUnit.h"
#include "core/gs/GsRing.h"
#include "core/memory/EeMemory.h"
#include "tests/common/Utilities/ConsoleTestWriter.h"

namespace
{

// GIF_STAT is both set and read here: bits 24 to 28 hold FQC, and the masking test writes the path
// 3 mask bit straight into it.
const u32 GIF_STAT = 0x10003020;
// D_CTRL and D_STAT belong to the whole controller, D_RBSR and D_RBOR describe the MFIFO ring, and
// D_STADR is the address that stall control compares against.
const u32 D_CTRL = 0x1000e000, D_STAT = 0x1000e010, D_RBSR = 0x1000e040, D_RBOR = 0x1000e050,
          D_STADR = 0x1000e060;
// The D_STAT bits the tests look for: cis2 when the channel ends, sis when it stalls, meis when
// the MFIFO ring runs dry, beis when the ring's tag address maps to nothing.
const u32 cis2 = 1u << 2, sis = 1u << 13, meis = 1u << 14, beis = 1u << 15;
// CHCR bits: chain is the value 1 in the mode field, so starting with str alone means normal mode.
// The channel drops str when it ends, which is how the tests tell an ended channel from a waiting
// one.
const u32 chain = 1u << 2, str = 1u << 8;

u32& reg(u32 address)
{
    return *eeHwRegWord(address);
}

// Builds the first word of a source chain tag: QWC in the low 16 bits, the id from bit 28, the
// interrupt flag in bit 31. For example id 1 with 3 quadwords gives 0x10000003. Nothing is masked,
// so a larger qwc would run into the other fields.
u32 dmaTag(u32 id, u32 qwc, bool irq = false)
{
    return (irq ? 0x80000000u : 0) | (id << 28) | qwc;
}

void putBytes(u8* base, u32 offset, const std::vector<u8>& bytes)
{
    std::memcpy(base + offset, bytes.data(), bytes.size());
}

void putRam(u32 address, const std::vector<u8>& bytes)
{
    putBytes(eeMemoryArea(eeAreaMainRam), address, bytes);
}

// Writes a whole tag quadword, the target address being its second word. Cnt, end and ret tags
// pass 0 there, because their data follows the tag itself.
void putTagAt(u32 address, u32 id, u32 qwc, u32 target)
{
    std::vector<u8> q;
    appendWords(q, dmaTag(id, qwc), target, 0, 0);
    putRam(address, q);
}

// A GIF tag with EOP set in IMAGE format (2), whose data is nloop plain quadwords. A test must
// send exactly that many after it, or path 3 is left in the middle of a packet; imageTag(0) is a
// complete packet alone.
std::vector<u8> imageTag(u32 nloop)
{
    std::vector<u8> q;
    appendTag(q, {nloop, true, 2, 0, 0});
    return q;
}

// One quadword made from the seed; tests give their blocks different seeds so that a swapped or
// repeated block shows in the comparison.
std::vector<u8> dataQw(u32 seed)
{
    std::vector<u8> q;
    appendData(q, 1, seed);
    return q;
}

// Fixture that starts the channel by direct calls and collects what comes out of path 3. No
// scheduler runs: a raised event stays in cpuRegs.eventPending until Drain or the test itself
// calls its handler.
class GifDma : public HwRegisterMachine
{
protected:
    // Bytes of path 3 in the order the ring tap saw them; they arrive only when the tap consumes,
    // so a test must drain or consume before comparing.
    std::vector<u8> received;

    void SetUp() override
    {
        HwRegisterMachine::SetUp();
        resetGifMachine();
        gifDmaReset();
        // The cleared range reaches past the ring at 0x10000, so no tag or data of an earlier test
        // can be followed by a later one.
        std::memset(eeMemoryArea(eeAreaMainRam), 0, 0x20000);
        std::memset(eeMemoryArea(eeAreaScratchpad), 0, 0x4000);
        received.clear();
        GsRingTap::inspector = [this](u32 path, const u8* bytes, u32 size) {
            // Path indexes start at 0, so 2 is path 3. A call without bytes adds nothing.
            if (path == 2 && bytes) received.insert(received.end(), bytes, bytes + size);
        };
        // Bit 0 switches the DMA controller on; tests that write D_CTRL again must keep it set.
        reg(D_CTRL) = 1;
        reg(D_STAT) = 0;
        cpuRegs.eventPending = 0;
        ConsoleRecorder::Get().Take();
    }
    void TearDown() override
    {
        // The inspector holds this fixture's address, so it has to go before the fixture does.
        GsRingTap::inspector = nullptr;
        GsRingTap::dropUnconsumed();
        gifUnit.ResetState(false);
        gifDmaReset();
        HwRegisterMachine::TearDown();
    }

    DmaChannelRegs& ch() { return dmaChannelRegs(DmaChannel::Gif); }
    // Event numbers are bit positions in eventPending.
    bool raised(u32 event) const { return cpuRegs.eventPending & (1u << event); }

    // Runs events 2 and 11 as the event test would, in turn, until neither is raised.
    void Drain(int limit = 200)
    {
        // The limit keeps a channel that raises its own event again and again from hanging the
        // test. The delays in eventDelay are ignored here; tests check them separately.
        for (int i = 0; i < limit && (raised(EeEvent::Gif) || raised(EeEvent::GifMfifo)); ++i) {
            if (raised(EeEvent::Gif)) {
                // Cleared before the handler runs, because the handler may raise the same event
                // for its next step; clearing afterwards would lose that.
                cpuRegs.eventPending &= ~(1u << EeEvent::Gif);
                gifDmaInterrupt();
            } else {
                cpuRegs.eventPending &= ~(1u << EeEvent::GifMfifo);
                dmaIrqGIFMfifo();
            }
        }
        // The handlers only queue ring packets; consuming them is what fills received.
        GsRingTap::consume();
    }
    void Start(u32 chcr)
    {
        ch().chcr = chcr;
        dmaStartGIF();
    }
    bool Logged(const std::wstring& text)
    {
        // A line has to match in full, not just contain the text.
        const std::vector<std::wstring> lines = ConsoleRecorder::Get().Lines();
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }
};

// refe, cnt, next, ref, refs, call twice, ret twice: the data blocks reach path 3 in chain order
// and the call stack unwinds.
TEST_F(GifDma, ChainWithEveryTagKindDeliversItsBlocksInOrder)
{
    // The cnt tag's single quadword is the GIF tag, and the eight blocks below are its image data.
    std::vector<u8> expected = imageTag(8);
    putTagAt(0x1000, DmaTag::Cnt, 1, 0);
    putRam(0x1010, imageTag(8));
    putTagAt(0x1020, DmaTag::Next, 1, 0x2000);
    // The blocks in the order the chain reaches them: data after the next tag, the ref target,
    // data after the two calls and the two rets, then the refs and refe targets. Seeds follow this
    // order, so a wrong turn at one tag changes the received bytes.
    const u32 blocks[8] = {0x1030, 0x3000, 0x2020, 0x4010, 0x5010, 0x4030, 0x3010, 0x3020};
    putTagAt(0x2000, DmaTag::Ref, 1, 0x3000);
    putTagAt(0x2010, DmaTag::Call, 1, 0x4000); // returns to 0x2030
    putTagAt(0x4000, DmaTag::Call, 1, 0x5000); // returns to 0x4020
    putTagAt(0x5000, DmaTag::Ret, 1, 0);
    putTagAt(0x4020, DmaTag::Ret, 1, 0);
    putTagAt(0x2030, DmaTag::Refs, 1, 0x3010);
    putTagAt(0x2040, DmaTag::Refe, 1, 0x3020);
    for (u32 i = 0; i < 8; ++i) {
        putRam(blocks[i], dataQw(0x1000 * (i + 1)));
        const std::vector<u8> q = dataQw(0x1000 * (i + 1));
        expected.insert(expected.end(), q.begin(), q.end());
    }
    ch().tadr = 0x1000;
    ch().qwc = 0;
    Start(chain | str);
    Drain();
    EXPECT_EQ(expected, received);
    EXPECT_EQ(0u, ch().chcr & (str | (3u << 4))) << "ended, ASP back to 0";
    EXPECT_EQ(0u, ch().chcr >> 16) << "the refe tag's upper half";
    // The refe block at 0x3020 is one quadword long, which leaves MADR at 0x3030; TADR has moved
    // past the refe tag at 0x2040.
    EXPECT_EQ(0x3030u, ch().madr);
    EXPECT_EQ(0x2050u, ch().tadr);
    EXPECT_EQ(0u, ch().qwc);
    EXPECT_EQ(0u, ch().asr0);
    EXPECT_EQ(0u, ch().asr1);
    EXPECT_EQ(cis2, reg(D_STAT));
    EXPECT_EQ(0u, reg(GIF_STAT) & (0x1fu << 24)) << "FQC";
    EXPECT_EQ(0u, gifUnit.path[2].Pending());
}

TEST_F(GifDma, ChainEndsAtEndTagAndAtACallBeyondTheStack)
{
    struct Case {
        const char* why;
        bool overflow;
    };
    for (const Case& c : {Case{"end tag", false}, Case{"third call", true}}) {
        SCOPED_TRACE(c.why);
        // Each round sets up and tears down by itself, on top of what the fixture does around the
        // test, so that the second case starts from clean registers and an empty received.
        SetUp();
        u32 last = 0x1000;
        if (c.overflow) {
            putTagAt(0x1000, DmaTag::Call, 0, 0x2000);
            putTagAt(0x2000, DmaTag::Call, 0, 0x3000);
            // Two return addresses fill the stack. The third call still sends its own quadword,
            // but then the channel ends instead of jumping to 0x4000.
            putTagAt(0x3000, DmaTag::Call, 1, 0x4000);
            last = 0x3000;
        } else {
            putTagAt(0x1000, DmaTag::End, 1, 0);
        }
        putRam(last + 16, imageTag(0));
        ch().tadr = 0x1000;
        ch().qwc = 0;
        Start(chain | str);
        Drain();
        EXPECT_EQ(imageTag(0), received);
        EXPECT_EQ(0u, ch().chcr & str);
        // The tag and its one data quadword take 32 bytes, so MADR ends at 0x1020 or 0x3020.
        EXPECT_EQ(last + 32, ch().madr);
        EXPECT_EQ(cis2, reg(D_STAT));
        EXPECT_EQ(c.overflow, Logged(L"Call Stack Overflow (report if it fixes/breaks anything)"));
        if (c.overflow) {
            EXPECT_EQ(2u << 4, ch().chcr & (3u << 4));
            // Each call has saved the address after its tag and data: with QWC 0, 0x1000 gives
            // 0x1010 and 0x2000 gives 0x2010. TADR stays on the tag that ended the chain.
            EXPECT_EQ(0x1010u, ch().asr0);
            EXPECT_EQ(0x2010u, ch().asr1);
            EXPECT_EQ(0x3000u, ch().tadr);
        } else {
            EXPECT_EQ(0x1000u, ch().tadr);
        }
        TearDown();
    }
}

TEST_F(GifDma, NormalModeBlocksAndTheirDelays)
{
    // QWC 0: nothing to move, the channel ends when it starts.
    ch().qwc = 0;
    Start(str);
    EXPECT_EQ(0u, ch().chcr & str);
    EXPECT_EQ(cis2, reg(D_STAT));
    EXPECT_FALSE(raised(EeEvent::Gif));

    struct Case {
        bool timingHack;
        s32 delay;
    };
    // Two quadwords at 2 cycles each make 4; with the timing fix on, the same transfer is given 8.
    for (const Case& c : {Case{false, 4}, Case{true, 8}}) {
        SetUp();
        coreConfig.Gamefixes.EETimingHack = c.timingHack;
        std::vector<u8> packet = concat(imageTag(1), dataQw(0x77));
        putRam(0x8000, packet);
        ch().madr = 0x8000;
        ch().qwc = 2;
        Start(str);
        ASSERT_TRUE(raised(EeEvent::Gif));
        EXPECT_EQ(c.delay, cpuRegs.eventDelay[EeEvent::Gif]) << "2 cycles a quadword";
        // The whole block moves at the start, so MADR and QWC are already final (0x8000 plus 2
        // times 16) while the event that ends the channel is still pending.
        EXPECT_EQ(0x8020u, ch().madr);
        EXPECT_EQ(0u, ch().qwc);
        Drain();
        EXPECT_EQ(packet, received);
        EXPECT_EQ(0u, ch().chcr & str);
        EXPECT_EQ(cis2, reg(D_STAT));
        TearDown();
    }
}

TEST_F(GifDma, ScratchpadBlockWrapsAtItsEnd)
{
    u8* spr = eeMemoryArea(eeAreaScratchpad);
    putBytes(spr, 0x3ff0, imageTag(1));
    putBytes(spr, 0, dataQw(0x55));
    // Bit 31 selects the scratchpad. Offset 0x3ff0 is the last quadword of its 16 KB, so the
    // second one must come from offset 0.
    ch().madr = 0x80003ff0;
    ch().qwc = 2;
    Start(str);
    Drain();
    EXPECT_EQ(concat(imageTag(1), dataQw(0x55)), received);
}

TEST_F(GifDma, RefsBeyondTheStallAddressWaitsAndIsReadAgain)
{
    reg(D_CTRL) = 1 | (2u << 6); // STD = 2: the GIF drains the stall
    reg(D_STADR) = 0x3000;
    // The block runs from 0x3000 to 0x3020 while the stall address is 0x3000, so its end lies
    // beyond it. Once D_STADR is 0x3020 the end is equal to it, and that is enough to go on.
    putTagAt(0x1000, DmaTag::Refs, 2, 0x3000);
    putTagAt(0x1010, DmaTag::Refe, 0, 0);
    putRam(0x3000, concat(imageTag(1), dataQw(0x99)));
    ch().tadr = 0x1000;
    ch().qwc = 0;
    Start(chain | str);
    EXPECT_EQ(sis, reg(D_STAT) & sis);
    EXPECT_EQ(0x1000u, ch().tadr) << "the tag is read again later";
    // QWC must stay 0: a count left over from the refused tag would look like a block in progress,
    // and the tag would not be read again.
    EXPECT_EQ(0u, ch().qwc);
    ASSERT_TRUE(raised(EeEvent::Gif));
    EXPECT_EQ(2, cpuRegs.eventDelay[EeEvent::Gif]);

    // The stall address has not moved: still waiting.
    reg(D_STAT) = 0;
    // Handled by hand rather than through Drain, so that exactly one retry runs; Drain would
    // repeat it up to its limit while the address stands still.
    cpuRegs.eventPending = 0;
    gifDmaInterrupt();
    EXPECT_EQ(sis, reg(D_STAT) & sis);
    EXPECT_EQ(0x1000u, ch().tadr);
    GsRingTap::consume();
    EXPECT_TRUE(received.empty());

    // The stall source has written the block.
    reg(D_STADR) = 0x3020;
    reg(D_STAT) = 0;
    // Works off the event that the waiting step above raised again.
    Drain();
    EXPECT_EQ(concat(imageTag(1), dataQw(0x99)), received);
    EXPECT_EQ(0u, ch().chcr & str);
    EXPECT_EQ(cis2, reg(D_STAT));
}

TEST_F(GifDma, MaskedIdlePath3IsNeitherQueuedNorPolled)
{
    reg(GIF_STAT) = GifStat::M3R;
    putRam(0x8000, concat(imageTag(1), dataQw(1)));
    ch().madr = 0x8000;
    ch().qwc = 2;
    Start(str);
    EXPECT_EQ(0u, reg(GIF_STAT) & GifStat::P3Q);
    EXPECT_FALSE(raised(EeEvent::Gif));
    // The block stays with the channel: the count is untouched and str is still set, yet no event
    // is left that would keep retrying.
    EXPECT_EQ(2u, ch().qwc);
    EXPECT_EQ(str, ch().chcr & str);
}

// Adds an MFIFO ring that the GIF channel drains. The tests play SPR0 by writing into the ring,
// moving fill() and calling mfifoGifTransfer.
class GifMfifo : public GifDma
{
protected:
    void SetUp() override
    {
        GifDma::SetUp();
        // The value 3 in bits 2 and 3 names the GIF as the channel that drains the MFIFO.
        reg(D_CTRL) = 1 | (3u << 2);
        reg(D_RBOR) = 0x10000;
        // D_RBSR is the size less one quadword and serves as a mask: 0xff0 plus 0x10 is 0x1000, so
        // the quadword after 0x10ff0 is at 0x10000 again.
        reg(D_RBSR) = 0xff0; // a 4 KB ring
    }
    // The writer's position in the ring. When the GIF's TADR reaches it there is nothing left to
    // read.
    u32& fill() { return dmaChannelRegs(DmaChannel::SprFrom).madr; }
};

TEST_F(GifMfifo, DataIntoAnEmptyRingWakesTheChannel)
{
    // CHCR is set directly, not through Start, to get a channel that is already running and
    // waiting on an empty ring.
    ch().chcr = chain | str;
    gifDmaState.mfifoFlags = GifMfifoFlag::Empty;
    mfifoGifTransfer(4);
    ASSERT_TRUE(raised(EeEvent::GifMfifo));
    EXPECT_EQ(4, cpuRegs.eventDelay[EeEvent::GifMfifo]);
    EXPECT_EQ(0u, gifDmaState.mfifoFlags & GifMfifoFlag::Empty);
    EXPECT_EQ(16u << 24, reg(GIF_STAT) & (0x1fu << 24));
}

TEST_F(GifMfifo, WrappingBlockGoesInTwoPartsInOneStepThenTheRingRunsDry)
{
    // Three quadwords follow the tag: one at 0x10ff0, the last of the ring, and two from 0x10000.
    // That puts the next tag at 0x10020, exactly where fill() stands, so the ring is empty
    // afterwards.
    putTagAt(0x10fe0, DmaTag::Cnt, 3, 0);
    putRam(0x10ff0, imageTag(2));
    putRam(0x10000, concat(dataQw(0x11), dataQw(0x22)));
    fill() = 0x10020;
    ch().tadr = 0x10fe0;
    ch().qwc = 0;
    ch().chcr = chain | str;
    // A count of 0 makes the channel take its next step from the ring, whereas a positive one
    // reports new data from SPR0.
    mfifoGifTransfer(0);
    GsRingTap::consume();
    EXPECT_EQ(concat(imageTag(2), concat(dataQw(0x11), dataQw(0x22))), received);
    ASSERT_TRUE(raised(EeEvent::GifMfifo));
    // One tag and three quadwords: 2 + 3 * 2 = 8.
    EXPECT_EQ(8, cpuRegs.eventDelay[EeEvent::GifMfifo]) << "2 for the tag, 2 a quadword";
    EXPECT_EQ(0x10020u, ch().madr);
    EXPECT_EQ(0x10020u, ch().tadr);
    EXPECT_EQ(0u, ch().qwc);
    EXPECT_TRUE(gifDmaState.mfifoFlags & GifMfifoFlag::Empty);

    // The packet's end left path 3 in Wait: the first event only lets it go.
    cpuRegs.eventPending = 0;
    dmaIrqGIFMfifo();
    EXPECT_EQ(0u, reg(D_STAT) & meis);
    ASSERT_TRUE(raised(EeEvent::GifMfifo));
    EXPECT_EQ(16, cpuRegs.eventDelay[EeEvent::GifMfifo]);
    cpuRegs.eventPending = 0;
    dmaIrqGIFMfifo();
    EXPECT_EQ(meis, reg(D_STAT) & meis);
    EXPECT_EQ(str, ch().chcr & str) << "waits for SPR0";

    // SPR0 adds the end tag: the channel wakes, takes it and ends.
    putTagAt(0x10020, DmaTag::End, 0, 0);
    // The writer has to be past the new tag before the channel is woken, or the ring would still
    // count as empty.
    fill() = 0x10030;
    reg(D_STAT) = 0;
    mfifoGifTransfer(1);
    Drain();
    EXPECT_EQ(0u, ch().chcr & str);
    EXPECT_EQ(cis2, reg(D_STAT) & cis2);
}

TEST_F(GifMfifo, RingThatMapsToNothingEndsTheChannel)
{
    reg(D_RBOR) = 0x1fff0000;
    fill() = 0x1fff0100;
    ch().tadr = 0x1fff0000;
    ch().qwc = 0;
    ch().chcr = chain | str;
    mfifoGifTransfer(0);
    EXPECT_EQ(0u, ch().chcr & str);
    // The tag itself cannot be read here, so the channel stops at once with a bus error and raises
    // no event.
    EXPECT_EQ(beis, reg(D_STAT) & beis);
    EXPECT_TRUE(Logged(L"*LUDRA*: DMA error: 1fff0000"));
    EXPECT_FALSE(raised(EeEvent::GifMfifo));
}

TEST_F(GifDma, SectionRoundTrip)
{
    gifDmaState.mfifoFlags = 0x13;
    gifDmaState.spare = 0xdeadbeef;
    gifDmaState.path3Finished = true;
    gifDmaState.transferCycles = 1234;
    SavingStream out;
    gifDmaSectionFreeze(out);
    gifDmaReset();
    // Set by hand after the reset so that the true checked below can only come from the stream.
    gifDmaState.path3Finished = false;
    LoadingStream in(out.Bytes());
    gifDmaSectionFreeze(in);
    EXPECT_EQ(0x13u, gifDmaState.mfifoFlags);
    EXPECT_EQ(0xdeadbeefu, gifDmaState.spare);
    EXPECT_TRUE(gifDmaState.path3Finished);
    EXPECT_EQ(1234u, gifDmaState.transferCycles);
}

} // namespace

namespace
{

// A guest chain of empty tags that loops on itself: each step reads a bounded number of tags
// and hands the core thread back to the scheduler.
TEST_F(GifDma, EmptyTagLoopYieldsToTheScheduler)
{
    // A next tag without data that points at itself, so the chain never ends on its own.
    putTagAt(0x1000, DmaTag::Next, 0, 0x1000);
    ch().tadr = 0x1000;
    ch().qwc = 0;
    Start(chain | str);
    ASSERT_TRUE(raised(EeEvent::Gif));
    // Not drained: the channel is still running, and each further event would read the same tag
    // again.
    EXPECT_EQ(256 * 2, cpuRegs.eventDelay[EeEvent::Gif]) << "256 tags at 2 cycles each";
    EXPECT_EQ(str, ch().chcr & str);
    EXPECT_EQ(0x1000u, ch().tadr);
}

// A block outside the ring whose address maps to nothing: reported, and the channel ends at its
// next event instead of reading through nothing.
TEST_F(GifMfifo, BlockThatMapsToNothingEndsTheChannel)
{
    // The tag lies in the ring but its block does not, so reading the tag succeeds and only the
    // data address fails.
    putTagAt(0x10000, DmaTag::Ref, 1, 0x1fff0000);
    fill() = 0x10010;
    ch().tadr = 0x10000;
    ch().qwc = 0;
    ch().chcr = chain | str;
    mfifoGifTransfer(0);
    // TADR in the message is already past the tag: 0x10000 plus 16.
    EXPECT_TRUE(Logged(L"GIF dmaChain error size=1, madr=1fff0000, tadr=10010"));
    // With the count cleared, the next event finds nothing left to move and can end the channel.
    EXPECT_EQ(0u, ch().qwc);
    ASSERT_TRUE(raised(EeEvent::GifMfifo));
    Drain();
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(0u, ch().chcr & str);
    EXPECT_EQ(cis2, reg(D_STAT) & cis2);
}

} // namespace
