// The channel handlers of the event test: the VIF0 continuation with its chain-tag walk, the GIF
// continuation, the IPU1 and SIF ends and the VU-finished handshakes of the two VIFs.
#include <string>
#include <vector>

#include "EventTestSupport.h"

#include "core/gs/GifDma.h"
#include "core/gs/GifUnit.h"
#include "tests/core/UnitCalls.h"
#include "core/base/Dmac.h"
#include "core/base/EeHwRegAddrs.h"
#include "core/gs/GsPrivRegs.h"
#include "core/gs/GsRing.h"
#include "core/ipu/IpuDma.h"
#include "core/ipu/IpuState.h"
#include "core/memory/EeMemory.h"
#include "core/vif/VifDma.h"
#include "core/vif/VifMfifo.h"
#include "core/vif/VifState.h"
#include "core/vu/VuProvider.h"
#include "tests/core/vu/VuTestProgram.h"

namespace
{

using namespace EeHwAddr;

const u32 statusInterruptsOn = (1u << 11) | (1u << 10) | (1u << 16) | 1u; // IM3, IM2, EIE, IE

u32& image(u32 address)
{
    return *eeHwRegWord(address);
}

bool hasLine(const std::vector<std::wstring>& lines, const std::wstring& text)
{
    for (const std::wstring& line : lines)
        if (line.find(text) != std::wstring::npos) return true;
    return false;
}

// Puts a source-chain tag into main RAM.
void putTag(u32 address, u32 id, u32 qwc, u32 target, bool irq = false, u32 word2 = 0, u32 word3 = 0)
{
    u32* tag = reinterpret_cast<u32*>(eeMemoryArea(eeAreaMainRam) + address);
    tag[0] = qwc | (id << 28) | (irq ? 0x80000000u : 0);
    tag[1] = target;
    tag[2] = word2;
    tag[3] = word3;
}

// (guest address, quadwords) of each block of main RAM the VIFs were handed.
std::vector<std::pair<u32, u32>> vifBlocks;

void recordVifBlock(int, const u32* data, u32 words, bool fromTag)
{
    if (!fromTag)
        vifBlocks.push_back(
            {static_cast<u32>(reinterpret_cast<const u8*>(data) - eeMemoryArea(eeAreaMainRam)), words / 4});
}

class ChannelHandlers : public EventTestMachine
{
protected:
    void SetUp() override
    {
        EventTestMachine::SetUp();
        eeEventHandlerHook = nullptr;
        vif0State = VifState();
        vif1State = VifState();
        GsRingTap::dropUnconsumed();
        gifUnit.ResetState(false);
        gifDmaReset();
        ipuDmaReset();
        UnitCalls::calls.clear();
        VuTestProgram::attach(0);
        VuTestProgram::attach(1);
        vifBlocks.clear();
        vifTransferHook = recordVifBlock;
        cpuRegs.eventPending = 0;
        cpuRegs.cop0.n.Status = 0;
        console.Take();
    }
    void TearDown() override
    {
        vifTransferHook = nullptr;
        diagConsoleEnabled = false;
        vif0State = VifState();
        vif1State = VifState();
        GsRingTap::dropUnconsumed();
        gifUnit.ResetState(false);
        gifDmaReset();
        vpuStat() = 0;
        VuTestProgram::detach(0);
        VuTestProgram::detach(1);
        EventTestMachine::TearDown();
    }

    bool Raised(u32 event) const { return cpuRegs.eventPending & (1u << event); }
    s32 Delay(u32 event) const { return cpuRegs.eventDelay[event]; }

    // Runs event 0 the way the event test does, until it is no longer raised.
    struct Pass {
        s32 delay; // of the raise that led to the next pass; -1 when none followed
        u32 tadr, madr, asr0, asr1;
    };
    std::vector<Pass> WalkVif0()
    {
        std::vector<Pass> passes;
        cpuRegs.eventPending |= 1u << EeEvent::Vif0;
        cpuRegs.eventDelay[EeEvent::Vif0] = 0;
        const DmaChannelRegs& ch = dmaChannelRegs(DmaChannel::Vif0);
        for (int guard = 0; guard < 64 && Raised(EeEvent::Vif0); ++guard) {
            cpuRegs.cycle += static_cast<u32>(Delay(EeEvent::Vif0));
            cpuRegs.eventPending &= ~(1u << EeEvent::Vif0);
            eeEventDeadline = cpuRegs.cycle + 1000; // shows whether a pass brings it forward
            vif0DmaEvent();
            passes.push_back(
                {Raised(EeEvent::Vif0) ? Delay(EeEvent::Vif0) : -1, ch.tadr, ch.madr, ch.asr0, ch.asr1});
        }
        return passes;
    }
};

TEST_F(ChannelHandlers, Vif0WalksAChainOfTagsWithCallsAndReturns)
{
    putTag(0x1000, DmaTag::Cnt, 2, 0);
    putTag(0x1030, DmaTag::Next, 1, 0x2000);
    putTag(0x2000, DmaTag::Call, 1, 0x3000);
    putTag(0x3000, DmaTag::Call, 0, 0x4000); // nested: its return goes to ASR1
    putTag(0x4000, DmaTag::Ret, 1, 0);
    putTag(0x3010, DmaTag::Ret, 0, 0);
    putTag(0x2020, DmaTag::Refe, 3, 0x5000);
    DmaChannelRegs& ch = dmaChannelRegs(DmaChannel::Vif0);
    ch.chcr = 0x104; // chain mode, STR
    ch.tadr = 0x1000;
    vif0State.dmaKind = 2; // as the channel start sets it for a chain

    const std::vector<Pass> passes = WalkVif0();
    // clang-format off
    const Pass expected[] = {
        // delay  TADR    MADR    ASR0    ASR1
        {1, 0x1010, 0x1010, 0,      0},      // cnt: data follows the tag; a tag read costs a cycle
        {4, 0x1030, 0x1030, 0,      0},      // its two quadwords; the next tag follows them
        {1, 0x2000, 0x1040, 0,      0},      // next: one quadword here, the next tag at 0x2000
        {2, 0x2000, 0x1050, 0,      0},
        {1, 0x3000, 0x2010, 0x2020, 0},      // call: returns after its one quadword
        {2, 0x3000, 0x2020, 0x2020, 0},
        {1, 0x4000, 0x3010, 0x2020, 0x3010}, // nested call without data
        {1, 0x3010, 0x4010, 0x2020, 0},      // ret pops ASR1 and clears it
        {2, 0x3010, 0x4020, 0x2020, 0},
        {1, 0x2020, 0x3020, 0,      0},      // ret without data pops ASR0
        {1, 0x2030, 0x5000, 0,      0},      // refe: data at its address, the chain ends
        {6, 0x2030, 0x5030, 0,      0},
        {-1, 0x2030, 0x5030, 0,      0},      // the channel ends
    };
    // clang-format on
    ASSERT_EQ(std::size(expected), passes.size());
    for (size_t i = 0; i < passes.size(); ++i) {
        SCOPED_TRACE("pass " + std::to_string(i + 1));
        EXPECT_EQ(expected[i].delay, passes[i].delay);
        EXPECT_EQ(expected[i].tadr, passes[i].tadr);
        EXPECT_EQ(expected[i].madr, passes[i].madr);
        EXPECT_EQ(expected[i].asr0, passes[i].asr0);
        EXPECT_EQ(expected[i].asr1, passes[i].asr1);
    }
    // The data moves: (MADR, QWC) of each block handed to VIF0.
    EXPECT_EQ(
        (std::vector<std::pair<u32, u32>>{{0x1010, 2}, {0x1040, 1}, {0x2010, 1}, {0x4010, 1}, {0x5000, 3}}),
        vifBlocks);
    EXPECT_EQ(0u, ch.chcr & dmaChcrStr);
    EXPECT_EQ(0u, ch.chcr & (3u << 4)) << "the call stack is empty again";
    EXPECT_EQ(1u, dmacStat() & 1) << "CIS0";
    EXPECT_EQ(0u, image(VIF0_STAT) >> 24) << "FQC";
}

TEST_F(ChannelHandlers, Vif0ChainTagsCanEndTheTransferOrFail)
{
    DmaChannelRegs& ch = dmaChannelRegs(DmaChannel::Vif0);
    struct Case {
        const char* why;
        u32 chcr;
        u32 id;
        bool irq;
        u32 target;
        bool done;
        const wchar_t* line;
    };
    // clang-format off
    const Case cases[] = {
        {"IRQ with TIE ends the transfer",       0x184, DmaTag::Cnt,  true,  0,      true,  nullptr},
        {"IRQ without TIE does not",             0x104, DmaTag::Cnt,  true,  0,      false, nullptr},
        {"end ends the transfer",                0x104, DmaTag::End,  false, 0,      true,  nullptr},
        {"ret with an empty stack ends it",      0x104, DmaTag::Ret,  false, 0,      true,  nullptr},
        {"a third call overflows the stack",     0x124, DmaTag::Call, false, 0x6000, true,
         L"Call Stack Overflow (report if it fixes/breaks anything)"},
        {"a call to address 0 skips its data",   0x104, DmaTag::Call, false, 0,      false,
         L"DMA Chain CALL next tag error. Tag Addr = 0"},
    };
    // clang-format on
    diagConsoleEnabled = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        vif0State = VifState();
        vif0State.dmaKind = 2;
        ch.chcr = c.chcr;
        ch.tadr = 0x1000;
        putTag(0x1000, c.id, 1, c.target, c.irq);
        console.Take();
        vif0DmaEvent();
        EXPECT_EQ(c.done, vif0State.dmaDone);
        if (c.line) {
            EXPECT_TRUE(hasLine(console.Lines(), c.line));
        }
    }

    // An end tag's data follows it, whatever its address field holds.
    vif0State = VifState();
    vif0State.dmaKind = 2;
    ch.chcr = 0x104;
    ch.tadr = 0x1000;
    putTag(0x1000, DmaTag::End, 2, 0x7000);
    vif0DmaEvent();
    EXPECT_EQ(0x1010u, ch.madr);
    EXPECT_EQ(0x1000u, ch.tadr);
    EXPECT_TRUE(vif0State.dataPending);
}

TEST_F(ChannelHandlers, Vif0PassesTheTagsSecondHalfWhenTteIsSet)
{
    // Words 2 and 3 of the tag: STCYCL CL 2 WL 1, MARK 0x1234.
    DmaChannelRegs& ch = dmaChannelRegs(DmaChannel::Vif0);
    putTag(0x1000, DmaTag::Cnt, 1, 0, false, 0x01000102, 0x07001234);
    ch.chcr = 0x144;
    ch.tadr = 0x1000;
    vif0State.dmaKind = 2;
    vif0DmaEvent();
    EXPECT_EQ(0x0102u, image(VIF0_CYCLE));
    EXPECT_EQ(0x1234u, image(VIF0_MARK));
    EXPECT_EQ(0x1010u, ch.tadr) << "the tag is consumed";
    EXPECT_EQ(0u, vif0State.qwordOffset);

    vif0Regs() = VifRegisterBlock();
    ch.chcr = 0x104;
    ch.tadr = 0x1000;
    vif0State = VifState();
    vif0State.dmaKind = 2;
    vif0DmaEvent();
    EXPECT_EQ(0u, image(VIF0_CYCLE)) << "without TTE the tag's upper half is no data";
    EXPECT_EQ(0u, image(VIF0_MARK));
}

TEST_F(ChannelHandlers, Vif0TagBusErrorStopsTheChannel)
{
    DmaChannelRegs& ch = dmaChannelRegs(DmaChannel::Vif0);
    ch.chcr = 0x104;
    ch.tadr = 0x10004000;
    vif0State.dmaKind = 2;
    vif0DmaEvent();
    const std::vector<std::wstring> lines = console.Lines();
    EXPECT_TRUE(hasLine(lines, L"*LUDRA*: DMA error: 10004000"));
    EXPECT_TRUE(hasLine(lines, L"vif0 Tag BUSERR"));
    EXPECT_TRUE(dmacStat() & dmacStatBeis);
    EXPECT_FALSE(Raised(EeEvent::Vif0));
    EXPECT_EQ(0u, ch.chcr & dmaChcrStr);
}

TEST_F(ChannelHandlers, Vif0NormalTransferMovesItsDataThenEnds)
{
    DmaChannelRegs& ch = dmaChannelRegs(DmaChannel::Vif0);
    ch.chcr = 0x100;
    ch.madr = 0x8000;
    ch.qwc = 12;
    dmacStat() = 1u << 16; // CIM0
    cpuRegs.cop0.n.Status = statusInterruptsOn;
    const std::vector<Pass> passes = WalkVif0();
    ASSERT_EQ(3u, passes.size());
    EXPECT_EQ(2, passes[0].delay);
    EXPECT_EQ(24, passes[1].delay) << "the accumulated cycles of 12 quadwords";
    EXPECT_EQ(-1, passes[2].delay);
    EXPECT_EQ((std::vector<std::pair<u32, u32>>{{0x8000, 12}}), vifBlocks);
    EXPECT_EQ(0x80c0u, ch.madr);
    EXPECT_EQ(0u, ch.qwc);
    EXPECT_EQ(0u, ch.chcr & dmaChcrStr);
    EXPECT_EQ((1u << 16) | 1u, dmacStat());
    EXPECT_EQ(cpuRegs.cycle + 4, eeEventDeadline) << "CIS0 with CIM0: the interrupt is brought forward";
}

TEST_F(ChannelHandlers, Vif0FqcFollowsQwcUpToEight)
{
    DmaChannelRegs& ch = dmaChannelRegs(DmaChannel::Vif0);
    for (u32 qwc : {3u, 8u, 12u}) {
        SCOPED_TRACE(qwc);
        vif0State = VifState();
        vif0State.vuWait = true; // stops the handler after its first step
        ch.chcr = 0x100;
        ch.qwc = qwc;
        vif0DmaEvent();
        EXPECT_EQ(std::min(qwc, 8u), image(VIF0_STAT) >> 24);
        EXPECT_FALSE(Raised(EeEvent::Vif0)) << "waiting for VU0: nothing further";
    }
}

TEST_F(ChannelHandlers, Vif0InterruptsStallsAndTheMask)
{
    DmaChannelRegs& ch = dmaChannelRegs(DmaChannel::Vif0);

    // A pending VIF interrupt is raised; a stall then holds the transfer.
    ch.chcr = 0x100;
    ch.qwc = 2;
    vif0State.irqPending = 1;
    image(VIF0_STAT) = 1u << 8; // VSS
    vif0DmaEvent();
    EXPECT_TRUE(image(VIF0_STAT) & (1u << 11));
    EXPECT_TRUE(intcStat() & (1u << IntcSource::Vif0));
    EXPECT_EQ(0u, vif0State.irqPending);
    EXPECT_EQ(2u, image(VIF0_STAT) >> 24);
    EXPECT_FALSE(Raised(EeEvent::Vif0));

    // A VIF0 inside a command's data keeps its interrupt.
    vif0State = VifState();
    vif0State.irqPending = 1;
    vif0State.wordsLeft = 3;
    image(VIF0_STAT) = 0;
    intcStat() = 0;
    vif0DmaEvent();
    EXPECT_EQ(1u, vif0State.irqPending);
    EXPECT_EQ(0u, intcStat());

    // Done but stalled with an interrupt still to raise: it comes back at once until the stall is
    // lifted.
    diagConsoleEnabled = true;
    vif0State = VifState();
    vif0State.dmaDone = true;
    vif0State.stalled = true;
    vif0State.irqPending = 1;
    vif0State.wordsLeft = 2;
    console.Take();
    vif0DmaEvent();
    EXPECT_TRUE(Raised(EeEvent::Vif0));
    EXPECT_EQ(0, Delay(EeEvent::Vif0));
    EXPECT_TRUE(hasLine(console.Lines(), L"VIF0 looping on stall"));
    EXPECT_TRUE(ch.chcr & dmaChcrStr);

    // With DMA disabled nothing moves.
    cpuRegs.eventPending = 0;
    vif0State = VifState();
    dmacCtrl() = 0;
    console.Take();
    vif0DmaEvent();
    EXPECT_TRUE(hasLine(console.Lines(), L"vif0 dma masked"));
    EXPECT_FALSE(Raised(EeEvent::Vif0));

    // A continuation of a channel without STR says so.
    dmacCtrl() = 1;
    vif0State = VifState();
    vif0State.vuWait = true;
    ch.chcr = 0x4;
    console.Take();
    vif0DmaEvent();
    EXPECT_TRUE(hasLine(console.Lines(), L"vif0 running when CHCR == 4"));
}

TEST_F(ChannelHandlers, GifContinuationDecidesByPath3TheModeAndTheChannel)
{
    struct Case {
        const char* why;
        u32 path3State;
        u32 vif1Stat;
        u32 ctrl;
        bool signal;
        u32 chcr;
        u32 qwc;
        bool path3Finished;
        bool timingHack;
        std::vector<std::pair<u32, s32>> raised; // event, delay
        std::vector<std::string> calls;
        bool ended;
    };
    const u32 vgw = 1u << 3;
    // clang-format off
    const std::vector<Case> cases = {
        {"path 3 done with its packet lets a waiting VIF1 in first",
         4, vgw, 1, false, 0x100, 4, false, false, {{1, 1}, {2, 16}}, {}, false},
        {"path 3 done, VIF1 not waiting: the channel goes on (its empty block ends at once)",
         4, 0, 1, false, 0x100, 0, false, false, {{2, 0}}, {}, false},
        {"GIF MFIFO drain",
         0, 0, 1 | (3u << 2), false, 0x100, 4, false, false, {{11, 4}}, {}, false},
        {"a queued SIGNAL holds the channel",
         0, 0, 1, true, 0x100, 4, false, false, {{2, 128}}, {}, false},
        {"DMA disabled: try again later",
         0, 0, 0, false, 0x100, 4, false, false, {{2, 64}}, {}, false},
        {"DMA disabled with the timing fix",
         0, 0, 0, false, 0x100, 4, false, true, {{2, 8}}, {}, false},
        {"the packet has not ended",
         0, 0, 1, false, 0x100, 0, false, false, {{2, 0}}, {}, false},
        {"nothing left: the channel ends",
         0, 0, 1, false, 0x100, 0, true, false, {}, {}, true},
        {"STR clear: nothing to do",
         0, 0, 1, false, 0x000, 4, false, false, {}, {}, false},
    };
    // clang-format on
    DmaChannelRegs& ch = dmaChannelRegs(DmaChannel::Gif);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        SetUp();
        gifUnit.path[2].state = c.path3State;
        gifUnit.signalQueued = c.signal;
        gifDmaState.path3Finished = c.path3Finished;
        gifDmaState.transferCycles = 77;
        image(VIF1_STAT) = c.vif1Stat;
        image(GIF_STAT) = 0x1f000000;
        dmacCtrl() = c.ctrl;
        dmacStat() = 0;
        coreConfig.Gamefixes.EETimingHack = c.timingHack;
        ch.chcr = c.chcr;
        ch.qwc = c.qwc;
        gsCsr() = 1u << 15;

        gifDmaInterrupt();

        std::vector<std::pair<u32, s32>> raised;
        for (u32 n = 0; n < 32; ++n)
            if (Raised(n)) raised.push_back({n, Delay(n)});
        EXPECT_EQ(c.raised, raised);
        EXPECT_EQ(c.calls, UnitCalls::routines());
        if (c.path3State == 4) {
            EXPECT_EQ(0u, gifUnit.path[2].state);
        }
        EXPECT_EQ(c.ended, !(ch.chcr & dmaChcrStr) && c.chcr);
        if (c.ended) {
            EXPECT_EQ(0u, image(GIF_STAT));
            EXPECT_EQ(1u << 14, gsCsr() & ((1u << 14) | (1u << 15)));
            EXPECT_EQ(1u << 2, dmacStat());
            EXPECT_EQ(0u, gifDmaState.transferCycles);
            EXPECT_FALSE(gifDmaState.path3Finished);
        }
    }
    coreConfig.Gamefixes.bitset = 0;
}

TEST_F(ChannelHandlers, MaskedGifLogsTheReschedule)
{
    DmaChannelRegs& ch = dmaChannelRegs(DmaChannel::Gif);
    ch.chcr = 0x100;
    ch.qwc = 4;
    dmacCtrl() = 0;
    gifDmaInterrupt();
    EXPECT_TRUE(hasLine(console.Lines(), L"gs dma masked, re-scheduling..."));
}

TEST_F(ChannelHandlers, Ipu1EndsOnlyWhenItsTransferFinished)
{
    DmaChannelRegs& ch = dmaChannelRegs(DmaChannel::IpuTo);
    ch.chcr = 0x100;
    ch.qwc = 1;
    ipu1DmaStatus.finished = 1;
    ipu1DmaStatus.inTransfer = 1;
    ipu1DmaEvent();
    // Still data to move: the step moved it instead of ending the channel.
    EXPECT_EQ(0u, ch.qwc);
    EXPECT_TRUE(ch.chcr & dmaChcrStr);
    EXPECT_EQ(0u, ipu1DmaStatus.inTransfer);

    ipu1DmaEvent();
    EXPECT_EQ(0u, ch.chcr & dmaChcrStr);
    EXPECT_EQ(2u, ipu1DmaStatus.transferMode);
    EXPECT_EQ(1u << 4, dmacStat());
}

TEST_F(ChannelHandlers, SifEndsSetTheirStatusAndTestTheLineOnlyWhenMasked)
{
    struct Case {
        u32 event;
        void (*handler)();
        u32 n;
        bool mask;
        const char* why;
    };
    const Case cases[] = {
        {EeEvent::Sif0, sif0DmaInterrupt, 5, false, "SIF0 without CIM5"},
        {EeEvent::Sif0, sif0DmaInterrupt, 5, true, "SIF0 with CIM5"},
        {EeEvent::Sif1, sif1DmaInterrupt, 6, false, "SIF1 without CIM6"},
        {EeEvent::Sif1, sif1DmaInterrupt, 6, true, "SIF1 with CIM6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        cpuRegs.cop0.n.Status = statusInterruptsOn;
        DmaChannelRegs& ch = dmaChannelRegs(c.n);
        ch.chcr = 0x105;
        dmacStat() = c.mask ? 1u << (16 + c.n) : 0;
        eeEventDeadline = cpuRegs.cycle + 1000;
        c.handler();
        EXPECT_TRUE(dmacStat() & (1u << c.n));
        EXPECT_EQ(0x005u, ch.chcr);
        EXPECT_EQ(cpuRegs.cycle + (c.mask ? 4 : 1000), eeEventDeadline);
    }
}

TEST_F(ChannelHandlers, VuFinishedWaitsForTheVuThenResumesTheWaitingVif)
{
    // VU0 still running, 150 pairs from its end: it is run to its end (150 pairs and the drain's
    // cycle) and the event comes back after twice that.
    VuTestProgram::fillCounter(0);
    VuTestProgram::endAt(0, 148 * 8);
    vpuStat() = vpuStatVu0Running;
    vif0State.vuWait = true;
    vif0VuEndEvent();
    EXPECT_EQ(0u, vpuStat());
    EXPECT_EQ(150u, VU0.VI[1].UL);
    ASSERT_TRUE(Raised(EeEvent::Vu0Finish));
    EXPECT_EQ(302, Delay(EeEvent::Vu0Finish));
    EXPECT_TRUE(vif0State.vuWait) << "the VIF is not resumed yet";

    // VU0 stopped: VEW goes, the waiting MSCAL starts its program and the DMA resumes (here:
    // ends).
    cpuRegs.eventPending = 0;
    image(VIF0_STAT) = 1u << 2;
    image(VIF0_CODE) = 0x14000010;
    vif0State.curCmd = 0x14;
    vif0State.dmaDone = true;
    dmaChannelRegs(DmaChannel::Vif0).chcr = 0x100;
    VuTestProgram::fillShortPrograms(0);
    VU0.VI[1].UL = 0;
    vif0VuEndEvent();
    EXPECT_FALSE(vif0State.vuWait);
    EXPECT_EQ(2u, VU0.VI[1].UL) << "one program of two pairs ran";
    EXPECT_EQ(0x90u, VU0.VI[REG_TPC].UL) << "from the MSCAL's address in bytes";
    EXPECT_EQ(0u, vif0State.curCmd);
    EXPECT_EQ(1, Delay(EeEvent::Vu0Finish)) << "the new program's end is awaited";
    EXPECT_EQ(0u, dmaChannelRegs(DmaChannel::Vif0).chcr & dmaChcrStr) << "the resumed DMA ended the channel";

    // With event 0 pending the DMA is left to it.
    UnitCalls::calls.clear();
    vif0State.vuWait = true;
    vpuStat() = 0;
    dmaChannelRegs(DmaChannel::Vif0).chcr = 0x100;
    cpuRegs.eventPending = 1u << EeEvent::Vif0;
    vif0VuEndEvent();
    EXPECT_TRUE(dmaChannelRegs(DmaChannel::Vif0).chcr & dmaChcrStr);

    // Nothing waited: only VEW is cleared.
    VU0.VI[1].UL = 0;
    image(VIF0_STAT) = 1u << 2;
    vif0VuEndEvent();
    EXPECT_EQ(0u, image(VIF0_STAT));
    EXPECT_EQ(0u, VU0.VI[1].UL) << "no program started";
}

TEST_F(ChannelHandlers, Vif1VuFinishedResumesThroughTheMfifoOrTheDmaContinuation)
{
    struct Case {
        const char* why;
        u32 ctrl;
        u32 chcr;
        u32 pending;
        bool ended; // the continuation found nothing left and ended the channel
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"normal drain",          1,            0x100, 0,        true},
        {"VIF1 MFIFO drain",      1 | (2u << 2), 0x100, 0,        false},
        {"event 1 pending",       1,            0x100, 1u << 1,  false},
        {"event 10 pending",      1,            0x100, 1u << 10, false},
        {"channel not started",   1,            0x000, 0,        false},
    };
    // clang-format on
    VuTestProgram::fillShortPrograms(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        VU1.VI[1].UL = 0;
        vif1State = VifState();
        vif1State.vuWait = true;
        vif1State.curCmd = 0x14;
        vif1Regs().code = 0x14000020;
        image(VIF1_STAT) = 1u << 2;
        dmacCtrl() = c.ctrl;
        dmacStat() = 0;
        vpuStat() = 0;
        dmaChannelRegs(DmaChannel::Vif1).chcr = c.chcr;
        cpuRegs.eventPending = c.pending;
        vif1VuEndEvent();
        EXPECT_EQ(2u, VU1.VI[1].UL) << "the waiting MSCAL ran its program";
        EXPECT_EQ(0x110u, VU1.VI[REG_TPC].UL) << "from its address";
        EXPECT_FALSE(image(VIF1_STAT) & (1u << 2)) << "VEW cleared by the program's end";
        EXPECT_FALSE(vif1State.vuWait);
        EXPECT_EQ(c.ended, (dmacStat() & 2) != 0) << "CIS1";
        if (c.ctrl & (2u << 2)) {
            // The MFIFO step ran: its ring is empty, so it looks again shortly.
            EXPECT_TRUE(vif1State.dataPending & vifMfifoRingEmpty);
            EXPECT_TRUE(Raised(EeEvent::Vif1Mfifo));
        }
        if (c.chcr) {
            EXPECT_EQ(c.ended, (dmaChannelRegs(DmaChannel::Vif1).chcr & dmaChcrStr) == 0);
        }
    }

    // VU1 still running, 40 pairs and the drain from its end: run to its end first.
    VuTestProgram::fillCounter(1);
    VuTestProgram::endAt(1, 38 * 8);
    VU1.VI[REG_TPC].UL = 0;
    VU1.VI[1].UL = 0;
    vpuStat() = vpuStatVu1Running;
    cpuRegs.eventPending = 0;
    vif1VuEndEvent();
    EXPECT_EQ(0u, vpuStat());
    EXPECT_EQ(82, Delay(EeEvent::Vu1Finish));
}

} // namespace
