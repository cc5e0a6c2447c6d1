// The SIF: the FIFO ring, both directions end to end between real EE and IOP memory with the
// channel registers of both sides and both event tests, the completion delays, the loop's stops
// (TTE with one free word, a pass without progress, a chain without end), the EE bus error,
// SIF2, the SBUS registers as the IOP sees them, and the "SIFdma" section.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../memory/map/HwRegisterMachine.h"

#include "Utilities/Console.h"
#include "SystemBase/CoreConfig.h"
#include "tests/core/StateStreams.h"
#include "core/base/Dmac.h"
#include "core/base/EeEvents.h"
#include "core/base/EeRegisters.h"
#include "core/base/IopEvents.h"
#include "core/iop/IopCore.h"
#include "core/iop/IopCounters.h"
#include "core/iop/IopHw.h"
#include "core/iop/IopMemory.h"
#include "core/memory/EeMemory.h"
#include "core/memory/Vtlb.h"
#include "core/sif/Sif.h"
#include "tests/common/Utilities/ConsoleTestWriter.h"

namespace
{

const u32 D_CTRL = 0x1000e000;
const u32 D_STAT = 0x1000e010;
const u32 SIF0_CHCR = 0x1000c000;
const u32 SIF1_CHCR = 0x1000c400;
const u32 SIF2_CHCR = 0x1000c800;
const u32 F240 = 0x1000f240;

const u32 iopDpcr2 = 0x1f801570;
// Four bits per channel from channel 7 up, the top one being the enable: channel 9 has bit 11 and
// channel 10 bit 15. In iopDicr2 the two channels use bits 18 and 19, and their completion flags
// sit eight bits higher, at 26 and 27.
const u32 iopDicr2 = 0x1f801574;
const u32 ch9Madr = 0x1f801520, ch9Chcr = 0x1f801528, ch9Tadr = 0x1f80152c;
const u32 ch10Madr = 0x1f801530, ch10Chcr = 0x1f801538;

// One call of the IOP CPU's ClearRange. The count is in words, so {0x30000, 4} ends where
// {0x30010, 1} begins.
struct Cleared {
    u32 address, count;
    bool operator==(const Cleared& o) const { return address == o.address && count == o.count; }
};
// At namespace scope because the lambda that SetUp installs captures nothing and can only reach a
// global.
std::vector<Cleared> cleared;
IopCpuProvider spyCpu;

// The address is a byte offset into main RAM, but arithmetic on the result steps in words. Nothing
// is range checked here.
u32* eeRam(u32 address)
{
    return reinterpret_cast<u32*>(eeMemoryArea(eeAreaMainRam) + address);
}
u32* iopRam(u32 address)
{
    return reinterpret_cast<u32*>(iopMemory + address);
}
void putEe(u32 address, const std::vector<u32>& words)
{
    std::memcpy(eeRam(address), words.data(), 4 * words.size());
}
void putIop(u32 address, const std::vector<u32>& words)
{
    std::memcpy(iopRam(address), words.data(), 4 * words.size());
}
std::vector<u32> eeWords(u32 address, size_t n)
{
    return std::vector<u32>(eeRam(address), eeRam(address) + n);
}
std::vector<u32> iopWords(u32 address, size_t n)
{
    return std::vector<u32>(iopRam(address), iopRam(address) + n);
}
// Gives direct access to the register image. Transfers are started with eeWrite32 instead, whose
// handler acts on the value.
u32& eeReg(u32 address)
{
    return *eeHwRegWord(address);
}
// Matches a whole line, not a part of one.
bool recorded(const std::wstring& text)
{
    const std::vector<std::wstring> lines = ConsoleRecorder::Get().Lines();
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// An EE DMA tag's first word.
u32 eeTag(u32 id, u32 qwc, bool irq = false)
{
    // eeTag(7, 2) gives 0x70000002. Nothing is masked: an id above 7 would run into the interrupt
    // bit, and a qwc above 0xffff into the tag's upper half.
    return (irq ? 0x80000000u : 0) | (id << 28) | qwc;
}

// Some tests call SetUp again in mid-test to get a fresh machine for each case, with no TearDown
// in between, so SetUp has to work while its own spy is still installed.
class Sif : public HwRegisterMachine
{
protected:
    void SetUp() override
    {
        HwRegisterMachine::SetUp();
        sifReset();
        // Events left pending from before would satisfy the assertion in RunIopEvent without the
        // transfer under test having raised them.
        iopRegs.interrupt = 0;
        iopHwStore32(iopHwIStat, 0);
        iopRegs.cp0[iopCop0Cause] = 0;
        // On a repeated SetUp iopCpu is already the spy. Saving it then would lose the real
        // provider, and TearDown would put the spy back.
        if (iopCpu != &spyCpu) savedCpu = iopCpu;
        // The spy starts as a full copy, so every entry except ClearRange still does the real
        // provider's work.
        spyCpu = *savedCpu;
        spyCpu.ClearRange = [](u32 address, u32 count) { cleared.push_back({address, count}); };
        iopCpu = &spyCpu;
        cleared.clear();
        // Bit 0 of D_CTRL enables the EE's DMA controller as a whole.
        eeReg(D_CTRL) = 1;
        // Channels 9 and 10 enabled, with their completion flags.
        iopHwStore32(iopDpcr2, (1u << 11) | (1u << 15));
        iopHwStore32(iopDicr2, (1u << 18) | (1u << 19));
    }
    void TearDown() override
    {
        iopCpu = savedCpu;
        sifReset();
        HwRegisterMachine::TearDown();
    }

    // Runs the EE event test once the EE's event n is due, and the IOP's event test once its
    // event m is due.
    void RunEeEvent(u32 n)
    {
        // A failed ASSERT leaves only this helper. The calling test goes on and its later checks
        // run without the event.
        ASSERT_TRUE(cpuRegs.eventPending & (1u << n));
        // Puts the clock exactly on the event's due cycle, start plus delay, so the tests need not
        // step through the wait.
        cpuRegs.cycle = cpuRegs.eventStart[n] + static_cast<u32>(cpuRegs.eventDelay[n]);
        // The IOP has nothing to run: its counters are not due and it owes no cycles.
        iopSyncCycle = cpuRegs.cycle;
        iopCyclesOwed = -1000000;
        iopNextCounterStart = iopRegs.cycle;
        iopNextCounterDelta = 0x7fffffff;
        eeEventTest();
        // The large negative value only served this one event test and must not hold the IOP back
        // afterwards.
        iopCyclesOwed = 0;
    }
    void RunIopEvent(u32 m)
    {
        ASSERT_TRUE(iopRegs.interrupt & (1u << m));
        iopRegs.cycle = iopRegs.sCycle[m] + static_cast<u32>(iopRegs.eCycle[m]);
        iopEventTest();
    }

    static const IopCpuProvider* savedCpu;
};
const IopCpuProvider* Sif::savedCpu = nullptr;

TEST(SifFifoRing, RequestsWrapAtTheEndOfTheRing)
{
    SifFifoRing ring{};
    // Equal positions alone could mean empty or full. The size, zero here from the initialiser, is
    // what tells them apart.
    ring.readPos = ring.writePos = 126;
    const u32 in[5] = {1, 2, 3, 4, 5};
    ring.Write(in, 5);
    // The five words land at 126, 127, 0, 1 and 2, so the next write position is (126 + 5) mod 128
    // = 3.
    EXPECT_EQ(3, ring.writePos);
    EXPECT_EQ(5, ring.size);
    EXPECT_EQ(1u, ring.data[126]);
    EXPECT_EQ(2u, ring.data[127]);
    EXPECT_EQ(3u, ring.data[0]);
    EXPECT_EQ(5u, ring.data[2]);
    u32 out[5] = {};
    ring.Read(out, 5);
    EXPECT_EQ(3, ring.readPos);
    EXPECT_EQ(0, ring.size);
    EXPECT_TRUE(std::equal(in, in + 5, out));
}

// IOP chain: a tag of 5 words (moved as 8) and an end tag of 8 words; each carries the EE's
// destination tag, a cnt to 0x100000 and an end to 0x200000.
void placeSif0Chains()
{
    // Each IOP tag is four words: source address, word count, then the first two words of the EE
    // tag. Bit 31 of the second address ends the chain. The EE tags ask for 2 quadwords each,
    // which matches 8 words and not the 5 of the first IOP tag.
    putIop(0x10000, {0x20000, 5, eeTag(1, 2), 0x100000, 0x80020100, 8, eeTag(7, 2), 0x200000});
    for (u32 i = 0; i < 8; ++i) {
        *iopRam(0x20000 + 4 * i) = 0xa0000000 + i;
        *iopRam(0x20100 + 4 * i) = 0xb0000000 + i;
    }
    iopHwStore32(ch9Tadr, 0x10000);
}

TEST_F(Sif, Sif0MovesAnIopChainIntoAnEeDestinationChainWhicheverSideStartsFirst)
{
    for (const bool eeFirst : {true, false}) {
        SCOPED_TRACE(eeFirst ? "EE first" : "IOP first");
        // Each order needs a fresh machine, or the first pass's FIFO positions and channel
        // registers would carry over into the second.
        SetUp();
        placeSif0Chains();
        // Two stale words follow each EE tag in the FIFO.
        sif0.fifo.data[2] = sif0.fifo.data[3] = 0x5a5a5a5a;
        if (eeFirst) {
            // 0x100 is STR and 0x004 selects chain mode. With the FIFO empty there is no tag to
            // fetch yet, so the channel just stays busy.
            eeWrite32(SIF0_CHCR, 0x104);
            EXPECT_TRUE(sif0.ee.busy);
            EXPECT_EQ(0, sif0.fifo.size);
            EXPECT_FALSE(cpuRegs.eventPending & (1u << EeEvent::Sif0)) << "nothing moved, no event";
            EXPECT_EQ(0u, *eeRam(0x100000));
            // Bit 24 starts the IOP channel. The EE side is already waiting, so the whole transfer
            // runs inside this write.
            iopWrite32(ch9Chcr, 0x01000000);
        } else {
            iopWrite32(ch9Chcr, 0x01000000);
            // Two blocks of 4 tag words and 8 data words: 2 x 12 = 24. The IOP side reaches its
            // end tag without any help from the EE.
            EXPECT_EQ(24, sif0.fifo.size) << "both tags and their rounded data wait in the FIFO";
            EXPECT_FALSE(sif0.iop.busy);
            eeWrite32(SIF0_CHCR, 0x104);
        }
        EXPECT_EQ(0x5a5a5a5au, sif0.fifo.data[2]) << "the stale words are never written";
        EXPECT_EQ(0x5a5a5a5au, sif0.fifo.data[3]);
        EXPECT_EQ(24, sif0.fifo.readPos);
        EXPECT_EQ(24, sif0.fifo.writePos);

        std::vector<u32> first, second;
        for (u32 i = 0; i < 8; ++i) {
            first.push_back(0xa0000000 + i);
            second.push_back(0xb0000000 + i);
        }
        EXPECT_EQ(first, eeWords(0x100000, 8)) << "5 words rounded up to 8";
        EXPECT_EQ(second, eeWords(0x200000, 8));
        // The first word past the block: 8 words are 0x20 bytes.
        EXPECT_EQ(0u, *eeRam(0x100020));
        const DmaChannelRegs& ch = dmaChannelRegs(DmaChannel::Sif0);
        EXPECT_EQ(0x70000000u, ch.chcr & 0xffff0000) << "the last EE tag's upper half";
        // The end tag's address plus 2 quadwords: 0x200000 + 0x20.
        EXPECT_EQ(0x200020u, ch.madr);
        EXPECT_EQ(0u, ch.qwc);
        // Two tags of 16 bytes were read from 0x10000 on.
        EXPECT_EQ(0x10020u, iopHwRead32(ch9Tadr));
        EXPECT_EQ(0x20120u, iopHwRead32(ch9Madr));
        EXPECT_EQ(0u, eeReg(F240) & 0x2020) << "the loop's end clears SIF0's bits";

        // EE: 4 quadwords, 8 cycles. IOP: 16 words, 4 cycles.
        EXPECT_EQ(8, cpuRegs.eventDelay[EeEvent::Sif0]);
        EXPECT_EQ(4, iopRegs.eCycle[IopEvent::Sif0]);
        // The data has already moved, but the channel's running bit, its flag and the interrupt
        // change only when the delayed event runs. Each side completes through its own event.
        RunIopEvent(IopEvent::Sif0);
        EXPECT_EQ(0u, iopHwRead32(ch9Chcr) & (1u << 24));
        EXPECT_TRUE(iopHwRead32(iopDicr2) & (1u << 26));
        EXPECT_TRUE(iopRegs.cp0[iopCop0Cause] & (1u << 18));
        EXPECT_TRUE(iopHwRead32(iopHwIStat) & (1u << 3));
        RunEeEvent(EeEvent::Sif0);
        // The EE's channel flags follow the channel number: bit 5 for SIF0, 6 for SIF1 and 7 for
        // SIF2.
        EXPECT_TRUE(eeReg(D_STAT) & (1u << 5));
        EXPECT_EQ(0u, ch.chcr & dmaChcrStr);
    }
}

TEST_F(Sif, Sif1MovesAnEeSourceChainIntoIopTagsWithUnroundedCounts)
{
    // The stream: IOP tag (6 words... to 0x30000), 5 words, IOP end tag (to 0x30100), 7 words;
    // spread over cnt (2 quadwords), next, ref and refe.
    const std::vector<u32> stream = {0x30000, 5, 0, 0,    0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0x80030100,
                                     7,       0, 0, 0xb0, 0xb1, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6};
    // cnt: the data follows the tag and the next tag follows the data, at 0x300000 + 0x10 + 0x20 =
    // 0x300030.
    putEe(0x300000, {eeTag(1, 2), 0, 0, 0});
    putEe(0x300010, {stream.begin(), stream.begin() + 8});
    // next: the data follows the tag, but the next tag is at the tag's address, 0x300100. This
    // quadword ends inside the second IOP tag, whose last word comes with the ref below.
    putEe(0x300030, {eeTag(2, 1), 0x300100, 0, 0});
    putEe(0x300040, {stream.begin() + 8, stream.begin() + 12});
    // ref: the data is at the tag's address and the next tag directly behind this one. The refe
    // after it works the same way but ends the chain.
    putEe(0x300100, {eeTag(3, 1), 0x310000, 0, 0});
    putEe(0x310000, {stream.begin() + 12, stream.begin() + 16});
    putEe(0x300110, {eeTag(0, 1), 0x320000, 0, 0});
    putEe(0x320000, {stream.begin() + 16, stream.end()});
    dmaChannelRegs(DmaChannel::Sif1).tadr = 0x300000;

    iopWrite32(ch10Chcr, 0x01000000);
    EXPECT_TRUE(sif1.iop.busy) << "the IOP side waits for data";
    eeWrite32(SIF1_CHCR, 0x104);

    EXPECT_EQ((std::vector<u32>{0xa0, 0xa1, 0xa2, 0xa3, 0xa4}), iopWords(0x30000, 5));
    EXPECT_EQ(0u, *iopRam(0x30014)) << "5 words, not rounded";
    EXPECT_EQ((std::vector<u32>{0xb0, 0xb1, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6}), iopWords(0x30100, 7));
    // The cnt's 8 words hold the IOP tag and only 4 of its 5 data words, so the fifth is written,
    // and its code dropped, as a block of its own.
    EXPECT_EQ((std::vector<Cleared>{{0x30000, 4}, {0x30010, 1}, {0x30100, 7}}), cleared)
        << "translated code dropped per block written";
    const DmaChannelRegs& ch = dmaChannelRegs(DmaChannel::Sif1);
    // TADR stops behind the refe tag at 0x300110, while MADR stops behind the data that tag refers
    // to.
    EXPECT_EQ(0x300120u, ch.tadr);
    EXPECT_EQ(0x320010u, ch.madr);
    EXPECT_EQ(0, sif1.fifo.size);
    EXPECT_FALSE(sif1.ee.busy);
    EXPECT_FALSE(sif1.iop.busy);
    EXPECT_EQ(0u, eeReg(F240) & 0x4040);

    EXPECT_EQ(10, cpuRegs.eventDelay[EeEvent::Sif1]) << "5 quadwords";
    // The divisions are integer ones, per block: 1 + 0 + 1 = 2, times 24. The same 12 words in a
    // single block would give 72.
    EXPECT_EQ(48, iopRegs.eCycle[IopEvent::Sif1]) << "24 x (4/4 + 1/4 + 7/4)";
    RunIopEvent(IopEvent::Sif1);
    EXPECT_EQ(0u, iopHwRead32(ch10Chcr) & (1u << 24));
    EXPECT_TRUE(iopHwRead32(iopDicr2) & (1u << 27));
    EXPECT_TRUE(iopRegs.cp0[iopCop0Cause] & (1u << 19));
    EXPECT_TRUE(iopHwRead32(iopHwIStat) & (1u << 3));
    RunEeEvent(EeEvent::Sif1);
    EXPECT_TRUE(eeReg(D_STAT) & (1u << 6));
    EXPECT_EQ(0u, ch.chcr & dmaChcrStr);
}

TEST_F(Sif, WithTteAnEndTagPutsItsUpperWordsIntoTheFifoOnceTwoWordsAreFree)
{
    // The tag's upper words are the first half of the IOP tag.
    putEe(0x300000, {eeTag(7, 1), 0, 0x40030200, 2});
    putEe(0x300010, {0, 0, 0xc0, 0xc1});
    DmaChannelRegs& ch = dmaChannelRegs(DmaChannel::Sif1);
    ch.tadr = 0x300000;
    // One free word: the tag step waits and the loop ends.
    sif1.fifo.size = 127;
    // Bit 6, the 0x40 in 0x144, is TTE.
    eeWrite32(SIF1_CHCR, 0x144);
    EXPECT_EQ(127, sif1.fifo.size) << "the FIFO never holds more than 128 words";
    EXPECT_EQ(0u, ch.qwc);
    // The channel is left waiting with its tag unread, not completed.
    EXPECT_TRUE(sif1.ee.busy);
    EXPECT_FALSE(recorded(L"SIF1 TTE"));

    SetUp();
    // Two quadwords: the rest of the IOP tag and its six words.
    putEe(0x300000, {eeTag(7, 2), 0, 0x40030200, 6});
    // With the tag's two upper words in front, the leading zeros complete the IOP tag: 2 + 8 words
    // make one tag of 4 and 6 words of data. That tag carries bit 30 instead of bit 31, and it
    // ends the IOP side as well.
    putEe(0x300010, {0, 0, 0xc0, 0xc1, 0xc2, 0xc3, 0xc4, 0xc5});
    ch.tadr = 0x300000;
    iopWrite32(ch10Chcr, 0x01000000);
    eeWrite32(SIF1_CHCR, 0x144);
    EXPECT_TRUE(recorded(L"SIF1 TTE"));
    EXPECT_EQ((std::vector<u32>{0xc0, 0xc1, 0xc2, 0xc3, 0xc4, 0xc5}), iopWords(0x30200, 6));
    // 0x300000 plus 0x10 for the tag and 0x20 for two quadwords.
    EXPECT_EQ(0x300030u, ch.madr) << "end: the data follows the tag";
    EXPECT_EQ(0x300000u, ch.tadr) << "end leaves TADR";
    EXPECT_FALSE(sif1.iop.busy);
    EXPECT_EQ(24, iopRegs.eCycle[IopEvent::Sif1]) << "6 words: one cycle";
}

TEST_F(Sif, APassThatMovesNothingEndsTheLoop)
{
    // Three free words and a quadword to send, with the IOP side idle.
    DmaChannelRegs& ch = dmaChannelRegs(DmaChannel::Sif1);
    ch.qwc = 1;
    ch.madr = 0x300000;
    sif1.fifo.size = 125;
    // STR without chain mode: the channel sends the quadword set above and reads no tag. It does
    // not fit, as 125 + 4 = 129 is over 128.
    eeWrite32(SIF1_CHCR, 0x100);
    EXPECT_EQ(125, sif1.fifo.size);
    EXPECT_EQ(1u, ch.qwc);
    EXPECT_TRUE(sif1.ee.busy);
    EXPECT_EQ(0u, eeReg(F240) & 0x4040);
}

TEST_F(Sif, AnEeChainWithoutEndGoesOnFromItsEventAfterALapOfWork)
{
    // A next tag pointing at itself with one quadword, into an IOP side that takes everything.
    putEe(0x300000, {eeTag(2, 1), 0x300000, 0, 0});
    // The first lap's quadword is taken as an IOP tag with the largest positive count. On later
    // laps the same four words are plain data, so the IOP side goes on accepting them.
    putEe(0x300010, {0x30000, 0x7fffffff, 0, 0});
    dmaChannelRegs(DmaChannel::Sif1).tadr = 0x300000;
    iopWrite32(ch10Chcr, 0x01000000);
    // This write has to return although the chain never ends. The rest of the work is left to the
    // pending event.
    eeWrite32(SIF1_CHCR, 0x104);
    EXPECT_TRUE(sif1.ee.busy) << "the call returned with the chain still running";
    EXPECT_TRUE(cpuRegs.eventPending & (1u << EeEvent::Sif1));
    const s32 counter = sif1.iop.counter;
    EXPECT_LT(counter, 0x7fffffff);
    RunEeEvent(EeEvent::Sif1);
    EXPECT_TRUE(sif1.ee.busy);
    EXPECT_LT(sif1.iop.counter, counter) << "the event went on with the transfer";
    EXPECT_EQ(dmaChcrStr, dmaChannelRegs(DmaChannel::Sif1).chcr & dmaChcrStr) << "not completed";
}

TEST_F(Sif, AnEeAddressOutsideMemoryIsABusErrorOfTheSifChannel)
{
    diagConsoleEnabled = true;
    putIop(0x10000, {0x80020000, 4, eeTag(7, 1), 0x12000000});
    iopHwStore32(ch9Tadr, 0x10000);
    iopWrite32(ch9Chcr, 0x01000000);
    eeWrite32(SIF0_CHCR, 0x104);
    const DmaChannelRegs& ch = dmaChannelRegs(DmaChannel::Sif0);
    // Bit 15 is the bus error flag and bit 5 the channel's own. Both are set within the CHCR
    // write, without waiting for an event.
    EXPECT_EQ(0x8020u, eeReg(D_STAT) & 0x8020);
    EXPECT_EQ(0u, ch.chcr & dmaChcrStr);
    EXPECT_TRUE(recorded(L"Write Fifo to EE: ptag == NULL"));
    // The IOP had queued 8 words. The EE took the 4 of the tag and then failed on the data.
    EXPECT_EQ(4, sif0.fifo.size) << "the data stays in the FIFO";
    EXPECT_FALSE(sif0.ee.busy) << "the next pass saw STR clear";
    EXPECT_FALSE(cpuRegs.eventPending & (1u << EeEvent::Sif0));
}

TEST_F(Sif, CompletionDelays)
{
    struct Case {
        u32 words; // one IOP tag of this many words into one EE end tag
        bool timingHack;
        s32 eeDelay;
        s32 sif0IopDelay;
        s32 sif1IopDelay;
    };
    // Small amounts cost 2 EE cycles per quadword, one IOP cycle per 4 words for SIF0 and 24 for
    // SIF1: 20 words give 10, 5 and 120. No words cost as much as 4. At 200 words the IOP delays
    // fall below that rate, to 19 instead of 50 and 1024 instead of 1200.
    const Case cases[] = {
        {4, false, 2, 1, 24},  {20, false, 10, 5, 120},     {0, false, 2, 1, 24},
        {20, true, 8, 5, 120}, {200, false, 100, 19, 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        SetUp();
        coreConfig.Gamefixes.EETimingHack = c.timingHack;
        const u32 qwc = c.words / 4;
        putIop(0x10000, {0x80020000, c.words, eeTag(7, qwc), 0x100000});
        iopHwStore32(ch9Tadr, 0x10000);
        iopWrite32(ch9Chcr, 0x01000000);
        eeWrite32(SIF0_CHCR, 0x104);
        EXPECT_EQ(c.eeDelay, cpuRegs.eventDelay[EeEvent::Sif0]);
        EXPECT_EQ(c.sif0IopDelay, iopRegs.eCycle[IopEvent::Sif0]);

        // SIF1 with the same amount: an IOP tag followed by its words.
        std::vector<u32> data = {0x80030000, c.words, 0, 0};
        data.resize(4 + c.words, 7);
        putEe(0x300000, data);
        DmaChannelRegs& ch = dmaChannelRegs(DmaChannel::Sif1);
        ch.madr = 0x300000;
        // One quadword more than the data, for the IOP tag in front of it.
        ch.qwc = 1 + qwc;
        iopWrite32(ch10Chcr, 0x01000000);
        eeWrite32(SIF1_CHCR, 0x100);
        EXPECT_EQ(c.sif1IopDelay, iopRegs.eCycle[IopEvent::Sif1]);
    }
    // The configuration is global, so the setting must not reach later tests.
    coreConfig.Gamefixes.EETimingHack = false;
}

TEST_F(Sif, ZeroIopCyclesAreTakenAsOneWithAWarning)
{
    diagConsoleEnabled = true;
    // With a count of 0 only the tag moves, so no cycles add up. The EE side is not started, as
    // the delay is set when the IOP side ends.
    putIop(0x10000, {0x80020000, 0, eeTag(7, 0), 0x100000});
    iopHwStore32(ch9Tadr, 0x10000);
    iopWrite32(ch9Chcr, 0x01000000);
    EXPECT_EQ(1, iopRegs.eCycle[IopEvent::Sif0]);
    EXPECT_TRUE(recorded(L"SIF0 IOP: cycles = 0"));
}

TEST_F(Sif, IopCopiesWrapAtTheEndOfIopRam)
{
    // A SIF0 block that starts 8 bytes before the end of RAM.
    putIop(0x10000, {0x801ffff8, 4, eeTag(7, 1), 0x100000});
    // The block starts at 0x1ffff8 with bit 31 as the end mark. Two words fit below 0x200000, and
    // the other two are read from address 0.
    putIop(0x1ffff8, {1, 2});
    putIop(0, {3, 4});
    iopHwStore32(ch9Tadr, 0x10000);
    iopWrite32(ch9Chcr, 0x01000000);
    eeWrite32(SIF0_CHCR, 0x104);
    EXPECT_EQ((std::vector<u32>{1, 2, 3, 4}), eeWords(0x100000, 4));
}

TEST_F(Sif, Sif2EndsAtOnce)
{
    eeWrite32(SIF2_CHCR, 0x101);
    // STR is already clear when the write returns, while the direction bit stays.
    EXPECT_EQ(0x001u, eeReg(SIF2_CHCR));
    EXPECT_TRUE(eeReg(D_STAT) & (1u << 7));
    EXPECT_TRUE(recorded(L"*LUDRA*: dmaSIF2"));
}

TEST_F(Sif, TheIopSeesTheSbusRegistersThroughItsOwnRules)
{
    struct Case {
        u32 address;
        int width;
        u32 before;
        u32 value;
        u32 after;    // the EE's image after the write
        u32 iopReads; // what the IOP reads back at the same width
        const char* why;
    };
    // For F240, a write with a bit of 0xa0 first turns the top digit of the low half into 2, then
    // toggles the written bits: 0xd000 written with 0x20 becomes 0x2000, then 0x2020. The IOP
    // reads it back with 0xf0000002 added, or just 2 at 16 bits.
    const Case cases[] = {
        {0x1d000000, 32, 0x11, 0x22, 0x11, 0x11, "F200: the IOP's writes are ignored"},
        {0x1d000010, 32, 0x11, 0x22, 0x22, 0x22, "F210 stored"},
        {0x1d000010, 16, 0xabcd0011, 0x22, 0xabcd0022, 0x22, "F210: the low half"},
        {0x1d000020, 32, 0xff, 0x0f, 0xf0, 0xf0, "F220: bits cleared"},
        {0x1d000030, 32, 0xf0, 0x0f, 0xff, 0xff, "F230: bits set"},
        {0x1d000040, 32, 0x0, 0x10, 0x10, 0xf0000012, "F240: bit 4 toggled on"},
        {0x1d000040, 32, 0x10, 0x10, 0x0, 0xf0000002, "F240: bit 4 toggled off"},
        {0x1d000040, 32, 0xd000, 0x20, 0x2020, 0xf0002022, "F240: 0xa0 settles the handshake first"},
        {0x1d000040, 16, 0x1234f000, 0x80, 0x12342080, 0x2082, "F240: the low half only"},
        {0x1d000060, 32, 0x1d000060, 0x5, 0, 0, "F260 cleared, reads 0"},
        {0x1d00004c, 32, 0x0, 0x10, 0x10, 0xf0000012, "the low four address bits do not matter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Only address bits 4 to 7 select the register: 0x1d00004c gives 0x1000f240.
        const u32 reg = 0x1000f200 + (c.address & 0xf0);
        // Set in the image directly, so that the starting value does not itself pass through the
        // write rules.
        eeReg(reg) = c.before;
        if (c.width == 32)
            iopWrite32(c.address, c.value);
        else
            iopWrite16(c.address, static_cast<u16>(c.value));
        EXPECT_EQ(c.after, eeReg(reg));
        EXPECT_EQ(c.iopReads, c.width == 32 ? iopRead32(c.address) : iopRead16(c.address));
    }
    // Selectors that are no register: reads see the IOP register image, writes the SIF area.
    iopHwStore32(0x1f800050, 0x1234);
    EXPECT_EQ(0x1234u, iopRead32(0x1d000050));
    iopWrite32(0x1d000070, 0xcafe);
    EXPECT_EQ(0xcafeu, *reinterpret_cast<u32*>(iopMemory + iopSifAreaOffset + 0x70));
    iopWrite16(0x1d000004, 0xbeef);
    EXPECT_EQ(0xbeefu, *reinterpret_cast<u16*>(iopMemory + iopSifAreaOffset + 4))
        << "16-bit 0x00 is no register";
    // The EE's view of F240 has its fixed bits.
    eeReg(F240) = 0;
    // The EE's fixed bits differ from the IOP's 0xf0000002 by bit 8.
    EXPECT_EQ(0xf0000102u, eeRead32(F240));
}

TEST_F(Sif, TheSectionRoundTripsAndRejectsPositionsOutsideTheFifo)
{
    placeSif0Chains();
    // Running only the IOP side leaves 24 words waiting, so the section has real FIFO contents to
    // carry.
    iopWrite32(ch9Chcr, 0x01000000);
    const SifDirection saved0 = sif0;
    sif1.fifo.readPos = 5;
    // 128 is a full FIFO, the largest size the section must still accept.
    sif1.fifo.size = 128;
    const SifDirection saved1 = sif1;
    SavingStream out;
    sifSectionFreeze(out);
    // 32 bytes come before the two directions, and each direction takes 560.
    ASSERT_EQ(32u + 2 * 560u, out.Bytes().size());
    // Without the reset the comparison below would pass even if loading did nothing.
    sifReset();
    LoadingStream in(out.Bytes());
    sifSectionFreeze(in);
    EXPECT_EQ(0, std::memcmp(&saved0, &sif0, sizeof(sif0)));
    EXPECT_EQ(0, std::memcmp(&saved1, &sif1, sizeof(sif1)));

    struct Bad {
        // Offset within the two directions, which start 32 bytes into the section. The ring's 128
        // words fill the first 512 bytes, then come the two positions and, at 520, the size.
        // Adding 560 reaches the same fields of SIF1.
        size_t offset;
        s32 value;
    };
    // Positions must lie in 0 to 127 but the size may be 128, so 128 is refused at offset 512
    // while the size needs 129 to fail.
    for (const Bad b :
         {Bad{512, 128}, Bad{516, -1}, Bad{520, 129}, Bad{560 + 520, -1}, Bad{560 + 512, 200}}) {
        SCOPED_TRACE(b.offset);
        std::vector<u8> bytes = out.Bytes();
        std::memcpy(&bytes[32 + b.offset], &b.value, 4);
        sifReset();
        LoadingStream bad(bytes);
        EXPECT_THROW(sifSectionFreeze(bad), Exception::SaveStateLoadError);
        // The saved SIF0 holds 24 words. A size of 0 even when the bad value is in SIF1 shows that
        // both directions are checked before either is taken over.
        EXPECT_EQ(0, sif0.fifo.size) << "nothing taken from a rejected section";
    }
}

} // namespace
