// The scratchpad channels on the EE memories with the EE's event bookkeeping, their events run in
// due order by hand: normal blocks and their bus time with both timing fixes, interleave in both
// directions, SPR0 chains read from the scratchpad with the stall address, SPR1 chains with TTE
// and tag interrupts, bus errors that end the channel, blocks that wrap in the scratchpad and in
// VU memory, the MFIFO fill drained by the real VIF1 and GIF channels, the ring's area lines and
// a ring larger than the memory behind it, and the "SPRdma" section.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../memory/map/HwRegisterMachine.h"
#include "tests/core/gs/GifTestSupport.h"

#include "Utilities/Console.h"
#include "SystemBase/CoreConfig.h"
#include "tests/core/StateStreams.h"
#include "core/base/Dmac.h"
#include "core/base/EeEvents.h"
#include "core/base/EeRegisters.h"
#include "core/base/Intc.h"
#include "core/ee/EeEventHandlers.h"
#include "core/gs/GifDma.h"
#include "core/gs/GifUnit.h"
#include "core/gs/GsRing.h"
#include "core/memory/EeMemory.h"
#include "core/spr/SprDma.h"
#include "core/vif/VifMfifo.h"
#include "core/vif/VifState.h"
#include "core/vu/VuCore.h"
#include "tests/core/MtvuQueued.h"
#include "tests/core/vu/ScriptedVu.h"
#include "tests/common/Utilities/ConsoleTestWriter.h"

namespace
{

const u32 SPR0_CHCR = 0x1000d000, SPR1_CHCR = 0x1000d400, VIF1_CHCR = 0x10009000;
const u32 D_CTRL = 0x1000e000, D_STAT = 0x1000e010, D_SQWC = 0x1000e030, D_RBSR = 0x1000e040,
          D_RBOR = 0x1000e050, D_STADR = 0x1000e060;
const u32 beis = 1u << 15, cis8 = 1u << 8, cis9 = 1u << 9;
const u32 normal = 0x100, chain = 0x104, interleave = 0x108, tte = 1u << 6, tie = 1u << 7;

u32& reg(u32 address)
{
    return *eeHwRegWord(address);
}

u8* ram(u32 address)
{
    return eeMemoryArea(eeAreaMainRam) + address;
}

u8* spad(u32 offset)
{
    return eeMemoryArea(eeAreaScratchpad) + offset;
}

// One quadword whose words are seed, seed + 1, seed + 2, seed + 3.
std::vector<u8> qw(u32 seed)
{
    std::vector<u8> q;
    appendWords(q, seed, seed + 1, seed + 2, seed + 3);
    return q;
}

// n such quadwords, quadword i seeded with seed + 0x10 i.
std::vector<u8> qws(u32 n, u32 seed)
{
    std::vector<u8> out;
    for (u32 i = 0; i < n; ++i)
        out = concat(out, qw(seed + 0x10 * i));
    return out;
}

std::vector<u8> tagQw(u32 id, u32 qwc, u32 address, bool irq = false, u32 w2 = 0, u32 w3 = 0)
{
    std::vector<u8> q;
    appendWords(q, (irq ? 0x80000000u : 0) | (id << 28) | qwc, address, w2, w3);
    return q;
}

void put(u8* at, const std::vector<u8>& bytes)
{
    std::memcpy(at, bytes.data(), bytes.size());
}

std::vector<u8> bytesAt(const u8* at, u32 size)
{
    return std::vector<u8>(at, at + size);
}

struct Ran {
    u32 event, cycle;
};

class SprDma : public HwRegisterMachine
{
protected:
    std::vector<Ran> ran;
    std::vector<u8> path3;
    std::vector<std::wstring> log;
    // The micro memory writes tell the providers what changed.
    ScopedScriptedVus vus;

    void SetUp() override
    {
        HwRegisterMachine::SetUp();
        resetGifMachine();
        gifDmaReset();
        sprDmaState = SprDmaState();
        std::memset(eeMemoryArea(eeAreaMainRam), 0, 0x80000);
        std::memset(ram(0x1ff0000), 0, 0x10000);
        std::memset(eeMemoryArea(eeAreaScratchpad), 0, 0x4000);
        for (u8* vu : {VU0.dataMem, VU1.microMem, VU1.dataMem})
            std::memset(vu, 0, vu == VU0.dataMem ? 0x1000 : 0x4000);
        reg(D_CTRL) = 1;
        reg(D_STAT) = 0;
        reg(D_SQWC) = 0;
        cpuRegs.eventPending = 0;
        cpuRegs.cycle = 0;
        ran.clear();
        path3.clear();
        log.clear();
        GsRingTap::inspector = [this](u32 path, const u8* bytes, u32 size) {
            if (path == 2 && bytes) path3.insert(path3.end(), bytes, bytes + size);
        };
        ScriptedVu::drops.clear();
        MtvuQueued::drop();
        diagConsoleEnabled = true;
        ConsoleRecorder::Get().Clear();
    }
    void TearDown() override
    {
        GsRingTap::inspector = nullptr;
        GsRingTap::dropUnconsumed();
        gifUnit.ResetState(false);
        gifDmaReset();
        sprDmaState = SprDmaState();
        HwRegisterMachine::TearDown();
    }

    static DmaChannelRegs& ch(u32 n) { return dmaChannelRegs(n); }
    static bool raised(u32 event) { return cpuRegs.eventPending & (1u << event); }
    static s32 delay(u32 event) { return cpuRegs.eventDelay[event]; }

    // Runs the DMA events in the order they fall due, moving the EE clock to each, until none
    // is left.
    void Run(int limit = 500)
    {
        struct Handler {
            u32 event;
            void (*run)();
        };
        static const Handler handlers[] = {
            {EeEvent::Vif1, vif1DmaEvent},         {EeEvent::Gif, gifDmaInterrupt},
            {EeEvent::SprFrom, dmaIrqSPR0},        {EeEvent::SprTo, dmaIrqSPR1},
            {EeEvent::Vif1Mfifo, dmaIrqVIF1Mfifo}, {EeEvent::GifMfifo, dmaIrqGIFMfifo},
        };
        for (int i = 0; i < limit; ++i) {
            const Handler* next = nullptr;
            s32 soonest = 0;
            for (const Handler& h : handlers) {
                if (!raised(h.event)) continue;
                const s32 due =
                    static_cast<s32>(cpuRegs.eventStart[h.event] + delay(h.event) - cpuRegs.cycle);
                if (!next || due < soonest) {
                    next = &h;
                    soonest = due;
                }
            }
            if (!next) return;
            if (soonest > 0) cpuRegs.cycle += static_cast<u32>(soonest);
            cpuRegs.eventPending &= ~(1u << next->event);
            ran.push_back({next->event, cpuRegs.cycle});
            next->run();
            GsRingTap::consume();
        }
        ADD_FAILURE() << "the events never stopped";
    }

    // Starts a channel through its CHCR, as the guest does.
    static void Start(u32 chcrAddress, u32 chcr) { dmacRegWrite32(chcrAddress, chcr); }

    // Lines written since SetUp with this text.
    u32 Count(const std::wstring& text)
    {
        const std::vector<std::wstring> lines = ConsoleRecorder::Get().Lines();
        log.insert(log.end(), lines.begin(), lines.end());
        return static_cast<u32>(std::count(log.begin(), log.end(), text));
    }
    static void Mtvu()
    {
        coreConfig.Cpu.Recompiler.UseMicroVU1 = true;
        coreConfig.Speedhacks.vuThread = true;
    }
};

TEST_F(SprDma, NormalBlocksMoveAtOnceAndEndAfterTheirBusTime)
{
    struct Case {
        const char* why;
        u32 channel;
        bool timingFix, ipuFix;
        s32 delay;
    };
    // clang-format off
    const Case cases[] = {
        {"SPR1, 2 cycles a quadword",          DmaChannel::SprTo,   false, false, 20},
        {"SPR1 with EETimingHack",             DmaChannel::SprTo,   true,  false, 8},
        {"SPR1 with IPUWaitHack",              DmaChannel::SprTo,   false, true,  8},
        {"SPR0, 2 cycles a quadword",          DmaChannel::SprFrom, false, false, 20},
        {"SPR0 with EETimingHack",             DmaChannel::SprFrom, true,  false, 8},
        {"SPR0 does not take IPUWaitHack",     DmaChannel::SprFrom, false, true,  20},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        SetUp();
        coreConfig.Gamefixes.EETimingHack = c.timingFix;
        coreConfig.Gamefixes.IPUWaitHack = c.ipuFix;
        const bool toSpr = c.channel == DmaChannel::SprTo;
        const std::vector<u8> data = qws(10, 0x1000);
        put(toSpr ? ram(0x1000) : spad(0x100), data);
        DmaChannelRegs& r = ch(c.channel);
        r.madr = 0x1000;
        r.sadr = 0x100;
        r.qwc = 10;
        Start(toSpr ? SPR1_CHCR : SPR0_CHCR, normal);

        EXPECT_EQ(data, bytesAt(toSpr ? spad(0x100) : ram(0x1000), 160)) << "moved at once";
        EXPECT_EQ(0x10a0u, r.madr);
        EXPECT_EQ(0x1a0u, r.sadr);
        EXPECT_EQ(0u, r.qwc);
        const u32 event = toSpr ? EeEvent::SprTo : EeEvent::SprFrom;
        ASSERT_TRUE(raised(event));
        EXPECT_EQ(c.delay, delay(event));
        EXPECT_TRUE(r.chcr & dmaChcrStr) << "still running until its event";

        Run();
        ASSERT_EQ(1u, ran.size());
        EXPECT_EQ(static_cast<u32>(c.delay), ran[0].cycle);
        EXPECT_EQ(0u, r.chcr & dmaChcrStr);
        EXPECT_EQ(1u << c.channel, reg(D_STAT) & (1u << c.channel));
    }
}

// 8 quadwords with TQWC 2 and SQWC 1: four chunks of 2, each followed by one quadword skipped on
// the memory side; the scratchpad side has no gaps.
TEST_F(SprDma, InterleaveMovesChunksAndSkipsInMemory)
{
    reg(D_SQWC) = (2u << 16) | 1;
    const std::vector<u8> mem = qws(12, 0x100); // quadwords 2, 5, 8 and 11 are skipped
    std::vector<u8> packed;
    for (u32 q : {0u, 1u, 3u, 4u, 6u, 7u, 9u, 10u})
        packed = concat(packed, qw(0x100 + 0x10 * q));

    put(ram(0x2000), mem);
    ch(DmaChannel::SprTo).madr = 0x2000;
    ch(DmaChannel::SprTo).sadr = 0x200;
    ch(DmaChannel::SprTo).qwc = 8;
    Start(SPR1_CHCR, interleave);
    EXPECT_EQ(packed, bytesAt(spad(0x200), 128));
    EXPECT_EQ(0u, spad(0x280)[0]) << "nothing past the eight quadwords";
    EXPECT_EQ(0x2000u + 12 * 16, ch(DmaChannel::SprTo).madr);
    EXPECT_EQ(0x280u, ch(DmaChannel::SprTo).sadr);
    EXPECT_EQ(0u, ch(DmaChannel::SprTo).qwc);
    EXPECT_EQ(16, delay(EeEvent::SprTo));
    Run();
    EXPECT_EQ(0u, ch(DmaChannel::SprTo).chcr & dmaChcrStr);
    EXPECT_EQ(cis9, reg(D_STAT) & cis9);

    // Back out again: the skipped quadwords keep what memory held.
    std::vector<u8> before(12 * 16, 0xee);
    put(ram(0x3000), before);
    ch(DmaChannel::SprFrom).madr = 0x3000;
    ch(DmaChannel::SprFrom).sadr = 0x200;
    ch(DmaChannel::SprFrom).qwc = 8;
    Start(SPR0_CHCR, interleave);
    std::vector<u8> expected = mem;
    for (u32 q : {2u, 5u, 8u, 11u})
        std::fill(expected.begin() + 16 * q, expected.begin() + 16 * q + 16, 0xee);
    EXPECT_EQ(expected, bytesAt(ram(0x3000), 12 * 16));
    EXPECT_EQ(0x3000u + 12 * 16, ch(DmaChannel::SprFrom).madr);
    EXPECT_EQ(16, delay(EeEvent::SprFrom));
    Run();
    EXPECT_EQ(cis8, reg(D_STAT) & cis8);
}

// cnts, cnt, end: each tag is read from the scratchpad ahead of its data; D_STADR follows the
// cnts tag only while STS is 2.
TEST_F(SprDma, Spr0ChainReadsItsTagsFromTheScratchpad)
{
    struct Case {
        u32 sts;
        u32 stadr;
        u32 stallLines;
    };
    for (const Case& c : {Case{0, 0x80001230, 0}, Case{2, 0x80003020, 3}}) {
        SCOPED_TRACE(c.sts);
        SetUp();
        reg(D_CTRL) = 1 | (c.sts << 4);
        reg(D_STADR) = 0x80001230;
        put(spad(0),
            concat(concat(concat(tagQw(0, 2, 0x3000), qws(2, 0xa0)), concat(tagQw(1, 1, 0x3100), qw(0xb0))),
                   concat(tagQw(7, 1, 0x3200), qw(0xc0))));
        DmaChannelRegs& r = ch(DmaChannel::SprFrom);
        r.sadr = 0;
        r.qwc = 0;
        Start(SPR0_CHCR, chain);
        Run();

        EXPECT_EQ(qws(2, 0xa0), bytesAt(ram(0x3000), 32));
        EXPECT_EQ(qw(0xb0), bytesAt(ram(0x3100), 16));
        EXPECT_EQ(qw(0xc0), bytesAt(ram(0x3200), 16));
        EXPECT_EQ(0x70u, r.sadr);
        EXPECT_EQ(0x3210u, r.madr);
        EXPECT_EQ(0x70000000u, r.chcr & 0xffff0000) << "the end tag's upper half";
        EXPECT_EQ(0u, r.chcr & dmaChcrStr);
        EXPECT_EQ(cis8, reg(D_STAT) & cis8);
        EXPECT_EQ(c.stadr, reg(D_STADR));
        EXPECT_EQ(c.stallLines, Count(L"SPR stall control"));
        EXPECT_EQ(c.sts == 2 ? 3u : 0u, Count(L"SPR0 stall 2")) << "at each step";
        ASSERT_EQ(3u, ran.size());
        EXPECT_EQ(8u, ran.back().cycle) << "2 a quadword, tags free";
    }
}

// cnt, ref, end in main RAM: TTE puts each tag quadword into the scratchpad before its data; a
// tag with IRQ under TIE ends the chain after its block.
TEST_F(SprDma, Spr1ChainWithTteAndTagInterrupt)
{
    const std::vector<u8> t1 = tagQw(1, 1, 0, false, 0x11, 0x12), t2 = tagQw(3, 2, 0x5000, false, 0x21, 0x22),
                          t3 = tagQw(7, 1, 0, false, 0x31, 0x32);
    struct Case {
        const char* why;
        u32 chcr;
        bool irqOnFirst;
        std::vector<u8> scratchpad;
        u32 tadr, madr;
    };
    const std::vector<u8> a = qw(0xa0), bc = qws(2, 0xb0), d = qw(0xd0);
    const Case cases[] = {
        {"plain chain", chain, false, concat(concat(a, bc), d), 0x4030, 0x4050},
        {"TTE", chain | tte, false, concat(concat(concat(t1, a), concat(t2, bc)), concat(t3, d)), 0x4030,
         0x4050},
        {"IRQ tag under TIE", chain | tie, true, a, 0x4020, 0x4020},
        {"IRQ tag without TIE", chain, true, concat(concat(a, bc), d), 0x4030, 0x4050},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        SetUp();
        put(ram(0x4000), c.irqOnFirst ? tagQw(1, 1, 0, true, 0x11, 0x12) : t1);
        put(ram(0x4010), a);
        put(ram(0x4020), t2);
        put(ram(0x4030), t3);
        put(ram(0x4040), d);
        put(ram(0x5000), bc);
        DmaChannelRegs& r = ch(DmaChannel::SprTo);
        r.tadr = 0x4000;
        r.sadr = 0;
        r.qwc = 0;
        Start(SPR1_CHCR, c.chcr);
        Run();
        const std::vector<u8>& expected = c.scratchpad;
        EXPECT_EQ(expected, bytesAt(spad(0), static_cast<u32>(expected.size())));
        EXPECT_EQ(0u, spad(static_cast<u32>(expected.size()))[0]) << "nothing after the chain";
        EXPECT_EQ(c.tadr, r.tadr);
        EXPECT_EQ(c.madr, r.madr);
        EXPECT_EQ(expected.size(), r.sadr);
        EXPECT_EQ(0u, r.chcr & dmaChcrStr);
        EXPECT_EQ(cis9, reg(D_STAT) & cis9);
    }
}

// An address nothing answers at is a bus error: the block moves nothing, QWC goes to 0, and the
// channel's next event ends it; it is not retried.
TEST_F(SprDma, RejectedAddressEndsTheChannelWithABusError)
{
    struct Case {
        const char* why;
        u32 channel, chcr, madr, qwc, sqwc;
        std::wstring line;
        u32 scratchpadMoved; // bytes of the scratchpad the part before the error wrote
    };
    // clang-format off
    const Case cases[] = {
        {"SPR1 normal from GS registers",     DmaChannel::SprTo,   normal,     0x12000000, 4, 0,
         L"*LUDRA*: DMA error: 12000000", 0},
        {"SPR0 normal into VU0 micro memory", DmaChannel::SprFrom, normal,     0x11000000, 4, 0,
         L"*LUDRA*: DMA error: 11000000", 0},
        {"SPR1 chain block in the refe tag",  DmaChannel::SprTo,   chain,      0x1f000000, 2, 0,
         L"*LUDRA*: DMA error: 1f000000", 0},
        {"SPR1 interleave, second chunk",     DmaChannel::SprTo,   interleave, 0x0fffffd0, 6, (2u << 16) | 1,
         L"*LUDRA*: DMA error: 10000000", 32},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        SetUp();
        std::memset(spad(0), 0x5a, 0x100);
        reg(D_SQWC) = c.sqwc;
        DmaChannelRegs& r = ch(c.channel);
        r.madr = c.madr;
        r.sadr = 0;
        r.qwc = c.qwc;
        r.chcr = c.chcr & ~dmaChcrStr;
        Start(c.channel == DmaChannel::SprTo ? SPR1_CHCR : SPR0_CHCR, c.chcr);
        EXPECT_EQ(1u, Count(c.line));
        EXPECT_EQ(beis, reg(D_STAT) & beis);
        EXPECT_EQ(0u, r.qwc);
        EXPECT_EQ(std::vector<u8>(c.scratchpadMoved, 0), bytesAt(spad(0), c.scratchpadMoved))
            << "the zero-read area before the error";
        EXPECT_EQ(0x5a, spad(c.scratchpadMoved)[0]) << "nothing from the rejected chunk on";
        Run();
        EXPECT_EQ(1u, Count(c.line)) << "no retry";
        ASSERT_EQ(1u, ran.size()) << "the next event ends it";
        EXPECT_EQ(0u, r.chcr & dmaChcrStr);
        EXPECT_EQ(1u << c.channel, reg(D_STAT) & (1u << c.channel));
    }
}

TEST_F(SprDma, Spr1TagThatCannotBeReadEndsTheStepBeforeItsAddressWord)
{
    DmaChannelRegs& r = ch(DmaChannel::SprTo);
    r.tadr = 0x12000000;
    r.madr = 0x123450;
    r.qwc = 0;
    Start(SPR1_CHCR, chain);
    EXPECT_EQ(1u, Count(L"*LUDRA*: DMA error: 12000000"));
    EXPECT_EQ(1u, Count(L"SPR1 Tag BUSERR"));
    EXPECT_EQ(beis, reg(D_STAT) & beis);
    EXPECT_EQ(0x123450u, r.madr);
    EXPECT_EQ(0x12000000u, r.tadr);
    Run();
    ASSERT_EQ(1u, ran.size());
    EXPECT_EQ(0u, r.chcr & dmaChcrStr);
    EXPECT_EQ(cis9, reg(D_STAT) & cis9);
}

// The scratchpad address is SADR's low 14 bits; a block that reaches its end goes on at its
// start, while SADR itself counts on.
TEST_F(SprDma, ScratchpadBlocksWrapAt16K)
{
    const u8 romByte = *eeMemoryArea(eeAreaRom);

    // SPR1 into the last two quadwords and the first two.
    put(ram(0x1000), qws(4, 0x10));
    ch(DmaChannel::SprTo).madr = 0x1000;
    ch(DmaChannel::SprTo).sadr = 0x13fe0;
    ch(DmaChannel::SprTo).qwc = 4;
    Start(SPR1_CHCR, normal);
    EXPECT_EQ(qws(2, 0x10), bytesAt(spad(0x3fe0), 32));
    EXPECT_EQ(qws(2, 0x30), bytesAt(spad(0), 32));
    EXPECT_EQ(romByte, *eeMemoryArea(eeAreaRom)) << "the ROM image after the scratchpad";
    EXPECT_EQ(0x14020u, ch(DmaChannel::SprTo).sadr);
    Run();

    // SPR0 out of the same four quadwords, from the end round to the start.
    ch(DmaChannel::SprFrom).madr = 0x2000;
    ch(DmaChannel::SprFrom).sadr = 0x3fe0;
    ch(DmaChannel::SprFrom).qwc = 4;
    Start(SPR0_CHCR, normal);
    EXPECT_EQ(qws(4, 0x10), bytesAt(ram(0x2000), 64));
    Run();

    // An SPR0 tag in the last quadword: its data follows at the start.
    put(spad(0x3ff0), tagQw(7, 2, 0x6000));
    ch(DmaChannel::SprFrom).sadr = 0x3ff0;
    ch(DmaChannel::SprFrom).qwc = 0;
    Start(SPR0_CHCR, chain);
    Run();
    EXPECT_EQ(qws(2, 0x30), bytesAt(ram(0x6000), 32));
    EXPECT_EQ(0x4020u, ch(DmaChannel::SprFrom).sadr);

    // SADR off a quadword boundary: a tag across the end takes its second half from the start,
    // and its data follows from there.
    const std::vector<u8> endTag = tagQw(7, 2, 0x7000, false, 0xaaaaaaaa, 0xbbbbbbbb);
    put(spad(0x3ff8), bytesAt(endTag.data(), 8));
    put(spad(0), bytesAt(endTag.data() + 8, 8));
    ch(DmaChannel::SprFrom).sadr = 0x3ff8;
    ch(DmaChannel::SprFrom).qwc = 0;
    Start(SPR0_CHCR, chain);
    EXPECT_EQ(bytesAt(spad(8), 32), bytesAt(ram(0x7000), 32));
    EXPECT_EQ(0x7020u, ch(DmaChannel::SprFrom).madr);
    EXPECT_EQ(0x4028u, ch(DmaChannel::SprFrom).sadr);
    Run();
    EXPECT_EQ(0u, ch(DmaChannel::SprFrom).chcr & dmaChcrStr);
}

// A block into VU memory stays inside the memory it starts in; VU1 micro memory's translations
// are dropped for the range written, clamped to the micro memory; with the VU1 thread in use it
// is waited for first: a micro write queued to it lands before the block.
TEST_F(SprDma, VuMemoryBlocksStayInsideTheirMemory)
{
    struct Case {
        const char* why;
        bool mtvu;
        u32 qwc;
        std::vector<ScriptedVu::Drop> clears;
    };
    const Case cases[] = {
        {"four quadwords round the end", false, 4, {{1, 0x3fe0, 0x20}, {1, 0, 0x20}}},
        {"20 KB: the clear is the whole micro memory", false, 0x500, {{1, 0x3fe0, 0x20}, {1, 0, 0x3fe0}}},
        {"with the VU1 thread", true, 4, {{1, 0x3ff0, 0x10}, {1, 0x3fe0, 0x20}, {1, 0, 0x20}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        SetUp();
        if (c.mtvu) {
            Mtvu();
            vu1Worker.Start();
            // The worker sleeps until something wakes it: a micro write alone does not.
            const std::vector<u8> old = qw(0xdead0);
            mtvuQueueMicroWrite(0x3ff0, old.data(), 16);
        }
        for (u32 q = 0; q < 0x400; ++q)
            put(spad(16 * q), qw(0x10000 + q));
        std::memset(VU1.dataMem, 0x77, 0x4000);
        DmaChannelRegs& r = ch(DmaChannel::SprFrom);
        r.madr = 0x11008000 + 0x3fe0;
        r.sadr = 0;
        r.qwc = c.qwc;
        Start(SPR0_CHCR, normal);
        // The last quadwords written land at the micro offsets they wrap to.
        const u32 last = c.qwc - 1;
        EXPECT_EQ(qw(0x10000 + (last & 0x3ff)), bytesAt(VU1.microMem + ((0x3fe0 + 16 * last) & 0x3fff), 16));
        EXPECT_EQ(std::vector<u8>(0x4000, 0x77), bytesAt(VU1.dataMem, 0x4000)) << "VU1 data memory after it";
        ASSERT_EQ(c.clears.size(), ScriptedVu::drops.size());
        for (size_t i = 0; i < c.clears.size(); ++i) {
            EXPECT_EQ(c.clears[i].unit, ScriptedVu::drops[i].unit);
            EXPECT_EQ(c.clears[i].offset, ScriptedVu::drops[i].offset);
            EXPECT_EQ(c.clears[i].size, ScriptedVu::drops[i].size);
        }
        if (c.mtvu) {
            EXPECT_EQ(qw(0x10001), bytesAt(VU1.microMem + 0x3ff0, 16)) << "the block after the queued write";
            EXPECT_TRUE(vu1Worker.RingEmpty());
            vu1Worker.Stop();
        }
        EXPECT_EQ(c.mtvu ? 1u : 0u, Count(L"MTVU: SPRdmaGetAddr Accessing VU Memory!"));
        EXPECT_EQ(c.mtvu ? 1u : 0u, Count(L"MTVU Warning: SPR Accessing VU1 Memory!!!"));
        Run();
    }

    // VU1 data memory is the last of the VU block: a block from its end goes on at its start.
    SetUp();
    put(spad(0), qws(2, 0x40));
    ch(DmaChannel::SprFrom).madr = 0x1100fff0;
    ch(DmaChannel::SprFrom).sadr = 0;
    ch(DmaChannel::SprFrom).qwc = 2;
    Start(SPR0_CHCR, normal);
    EXPECT_EQ(qw(0x40), bytesAt(VU1.dataMem + 0x3ff0, 16));
    EXPECT_EQ(qw(0x50), bytesAt(VU1.dataMem, 16));
    EXPECT_TRUE(ScriptedVu::drops.empty()) << "data memory has no translations";
    Run();

    // VU0's 4 KB of data memory repeat through their window: SPR1 reads round its end.
    put(VU0.dataMem + 0xff0, qw(0x60));
    put(VU0.dataMem, qw(0x70));
    put(VU1.microMem, qw(0x99));
    ch(DmaChannel::SprTo).madr = 0x11007ff0;
    ch(DmaChannel::SprTo).sadr = 0x100;
    ch(DmaChannel::SprTo).qwc = 2;
    Start(SPR1_CHCR, normal);
    EXPECT_EQ(concat(qw(0x60), qw(0x70)), bytesAt(spad(0x100), 32));
    Run();
}

TEST_F(SprDma, SectionRoundTrip)
{
    sprDmaState.spr0Finished = true;
    sprDmaState.spr1Finished = false;
    sprDmaState.mfifoTransferred = 0x12345678;
    SavingStream out;
    sprSectionFreeze(out);
    EXPECT_EQ(32u + 1 + 1 + 4, out.Bytes().size()) << "tag, two flags, the count";
    EXPECT_EQ(1, out.Bytes()[32]);
    EXPECT_EQ(0, out.Bytes()[33]);
    EXPECT_EQ(0x78, out.Bytes()[34]);
    sprDmaState = SprDmaState();
    sprDmaState.spr1Finished = true;
    LoadingStream in(out.Bytes());
    sprSectionFreeze(in);
    EXPECT_TRUE(sprDmaState.spr0Finished);
    EXPECT_FALSE(sprDmaState.spr1Finished);
    EXPECT_EQ(0x12345678u, sprDmaState.mfifoTransferred);
    EXPECT_TRUE(in.AtEnd());
}

// --- the MFIFO fill --------------------------------------------------------------------------

const u32 ringBase = 0x10000;

class SprMfifo : public SprDma
{
protected:
    void SetUp() override
    {
        SprDma::SetUp();
        reg(D_RBOR) = ringBase;
        reg(D_RBSR) = 0xff0; // 256 quadwords
    }
    static u32 Vif(u32 cmd, u32 imm) { return cmd << 24 | imm; }
    static std::vector<u8> VifQw(u32 w0) { return tagQwWords(w0, 0, 0, 0); }
    static std::vector<u8> tagQwWords(u32 a, u32 b, u32 c, u32 d)
    {
        std::vector<u8> q;
        appendWords(q, a, b, c, d);
        return q;
    }
};

// SPR0 writes a VIF chain across the ring's end; VIF1, waiting on the empty ring, is woken with
// the count once QWC is 0 and runs the chain.
TEST_F(SprMfifo, FillWrapsAtTheRingEndAndWakesVif1)
{
    reg(D_CTRL) = 1 | (2u << 2);
    const std::vector<u8> ringData =
        concat(concat(tagQw(1, 2, 0), VifQw(Vif(0x07, 1))), concat(VifQw(Vif(0x07, 2)), tagQw(7, 0, 0)));
    put(spad(0x800), ringData);
    ch(DmaChannel::SprFrom).madr = ringBase + 0xfe0;
    ch(DmaChannel::Vif1).tadr = ringBase + 0xfe0;
    ch(DmaChannel::Vif1).qwc = 0;
    Start(VIF1_CHCR, 0x105);
    Run();
    EXPECT_TRUE(ch(DmaChannel::Vif1).chcr & dmaChcrStr) << "waits for SPR0";
    EXPECT_EQ(0u, vif1Regs().mark);

    ch(DmaChannel::SprFrom).sadr = 0x800;
    ch(DmaChannel::SprFrom).qwc = 4;
    Start(SPR0_CHCR, normal);
    EXPECT_EQ(bytesAt(ringData.data(), 32), bytesAt(ram(ringBase + 0xfe0), 32));
    EXPECT_EQ(bytesAt(ringData.data() + 32, 32), bytesAt(ram(ringBase), 32)) << "wrapped to the ring start";
    EXPECT_EQ(0u, spad(0)[0]);
    EXPECT_EQ(ringBase + 0x20, ch(DmaChannel::SprFrom).madr);
    EXPECT_EQ(0u, sprDmaState.mfifoTransferred) << "announced";
    Run();
    EXPECT_EQ(2u, vif1Regs().mark);
    EXPECT_EQ(0u, ch(DmaChannel::Vif1).chcr & dmaChcrStr);
    EXPECT_EQ(0u, ch(DmaChannel::SprFrom).chcr & dmaChcrStr);
    EXPECT_EQ(cis8 | 2u, reg(D_STAT) & (cis8 | 2u));
}

// The same for the GIF: a DMA end tag with an image packet of two quadwords, the ring filled by
// an SPR0 chain whose blocks land in the ring.
TEST_F(SprMfifo, FillFromAChainWakesTheGif)
{
    reg(D_CTRL) = 1 | (3u << 2);
    std::vector<u8> packet;
    appendTag(packet, {2, true, 2, 0, 0});
    appendData(packet, 2, 0x300);
    // SPR0's chain: the GIF's DMA end tag and the GIF tag into the ring's last two quadwords,
    // then the two data quadwords at its start.
    put(spad(0), concat(tagQw(1, 2, ringBase + 0xfe0), tagQw(7, 3, 0)));
    put(spad(0x20), bytesAt(packet.data(), 16));
    put(spad(0x30), tagQw(7, 2, ringBase));
    put(spad(0x40), bytesAt(packet.data() + 16, 32));
    ch(DmaChannel::Gif).chcr = chain | dmaChcrStr;
    ch(DmaChannel::Gif).tadr = ringBase + 0xfe0;
    ch(DmaChannel::Gif).qwc = 0;
    gifDmaState.mfifoFlags = GifMfifoFlag::Empty;
    ch(DmaChannel::SprFrom).sadr = 0;
    ch(DmaChannel::SprFrom).madr = ringBase + 0xfe0;
    ch(DmaChannel::SprFrom).qwc = 0;
    Start(SPR0_CHCR, chain);
    Run();
    EXPECT_EQ(packet, path3);
    EXPECT_EQ(ringBase + 0x20, ch(DmaChannel::SprFrom).madr);
    EXPECT_EQ(0u, ch(DmaChannel::Gif).chcr & dmaChcrStr);
    EXPECT_EQ(0u, ch(DmaChannel::SprFrom).chcr & dmaChcrStr);
}

TEST_F(SprMfifo, WritesOutsideTheRingAreaAreReported)
{
    struct Case {
        const char* why;
        u32 mfd, rbor, chcr, madr;
        std::wstring line;
        u32 transferredAfter;
        u32 madrAfter;
    };
    // clang-format off
    const Case cases[] = {
        {"SPR0 block in the area, RBOR off the ring's alignment", 2, ringBase + 0x10, normal, ringBase + 0x10,
         L"SPR MFIFO Write outside MFIFO area", 0, ringBase + 0x40},
        {"VIF drain: interleave far from the ring",             2, ringBase, interleave, 0x50000,
         L"VIF MFIFO Write outside MFIFO area", 0, ringBase + 0x40},
        {"GIF drain: interleave far from the ring",             3, ringBase, interleave, 0x50000,
         L"GIF MFIFO Write outside MFIFO area", 0, ringBase + 0x40},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        SetUp();
        reg(D_CTRL) = 1 | (c.mfd << 2);
        reg(D_RBOR) = c.rbor;
        reg(D_SQWC) = (1u << 16) | 1;
        put(spad(0), qws(2, 0x900));
        DmaChannelRegs& r = ch(DmaChannel::SprFrom);
        r.madr = c.madr;
        r.sadr = 0;
        r.qwc = 2;
        Start(SPR0_CHCR, c.chcr);
        EXPECT_EQ(1u, Count(c.line));
        EXPECT_EQ(c.transferredAfter, sprDmaState.mfifoTransferred);
        EXPECT_EQ(c.madrAfter, r.madr);
    }
    // Interleave chunks go into the ring as their addresses fold into it.
    EXPECT_EQ(qw(0x900), bytesAt(ram(ringBase), 16));
    EXPECT_EQ(qw(0x910), bytesAt(ram(ringBase + 0x20), 16));
}

// A 64 MB ring over 32 MB of RAM: the quadwords past the RAM's end decode as unmapped and are
// discarded, instead of landing in the scratchpad behind the RAM.
TEST_F(SprMfifo, RingLargerThanItsMemoryDiscardsWhatFallsOutside)
{
    reg(D_CTRL) = 1;
    reg(D_RBOR) = 0;
    reg(D_RBSR) = 0x3fffff0;
    put(spad(0x1000), qws(4, 0xe0));
    put(spad(0), qws(2, 0x5a5a));
    DmaChannelRegs& r = ch(DmaChannel::SprFrom);
    r.madr = 0x1ffffe0;
    r.sadr = 0x1000;
    r.qwc = 4;
    Start(SPR0_CHCR, normal);
    EXPECT_EQ(qws(2, 0xe0), bytesAt(ram(0x1ffffe0), 32));
    EXPECT_EQ(qws(2, 0x5a5a), bytesAt(spad(0), 32)) << "the scratchpad after the RAM is untouched";
    EXPECT_EQ(0x2000020u, r.madr);
    EXPECT_EQ(4u, sprDmaState.mfifoTransferred) << "no drain: kept for later";
    EXPECT_EQ(0u, Count(L"SPR MFIFO Write outside MFIFO area"));
}

} // namespace
