// The VIF transfers over blocks of words, the VU-end events and the DMA channels 0 and 1: chains
// of tags in a fake EE memory block, run by their events in due order.
#include <cstring>
#include <memory>
#include <vector>

#include "tests/core/MtvuQueued.h"
#include "VifTestSupport.h"

#include "SystemBase/CoreConfig.h"
#include "SystemBase/PluginEntries.h"
#include "Utilities/GuestFault.h"
#include "core/base/EeRegisters.h"
#include "core/ee/EeCpuProvider.h"
#include "core/gs/GifUnit.h"
#include "core/gs/GsRing.h"
#include "tests/core/UnitCalls.h"
#include "core/base/Dmac.h"
#include "core/base/EeEvents.h"
#include "core/base/Intc.h"
#include "core/memory/EeMemory.h"
#include "core/vif/VifDma.h"
#include "core/vif/VifMfifo.h"
#include "core/vif/VifRegs.h"
#include "core/vif/VifState.h"
#include "core/vif/VifUnpackCache.h"
#include "core/vu/VuCore.h"
#include "core/vu/VuProvider.h"
#include "tests/core/StateStreams.h"

namespace
{

using namespace VifTest;

// Tests drive the VIF code at two levels: some hand words straight to the transfer functions,
// others lay tags and data in fake memory, start a channel and pump the pending events by hand.
// What was decoded is mostly read back through the MARK register, since a MARK leaves its value
// there, together with the recorded VU program starts, the channel registers and the DMAC status.
// The fixtures share global machine state, so a test that loops over cases resets the machine for
// each one. A second fixture, built on the first, replaces plain memory with a small ring that the
// MFIFO drain reads.
constexpr u32 code(u32 cmd, u32 num, u32 imm)
{
    return cmd << 24 | num << 16 | imm;
}
const u32 nop = 0;
// The immediate counts 8-byte instructions: 0x10 is byte address 0x80, which is where the MPG of
// the long command stream puts its program. An immediate of 0x20 shows up in the recorded starts
// as 0x100.
const u32 mscal = code(0x14, 0, 0x10);
// This is the top bit of the command byte, so it can be ORed onto any word built by code() without
// disturbing the command, the count or the immediate.
const u32 interruptBit = 0x80000000;

// The EE memory block the DMA translates into.
u8* fakeEeMemory()
{
    // The block is allocated on the first call and then shared by the tests, so its old contents
    // survive from one to the next until SetUp zeroes it. The zeroing covers eeMemoryBlockSize
    // bytes and not the 16 spare ones.
    static std::unique_ptr<u8[]> block(new u8[eeMemoryBlockSize + 16]);
    return block.get();
}

// The offset is not checked against the size of the area, so a caller has to stay inside main RAM.
u8* ram(u32 address)
{
    return eeMemoryArea(eeAreaMainRam) + address;
}
u8* spr(u32 offset)
{
    return eeMemoryArea(eeAreaScratchpad) + offset;
}

// Words are copied in host order with no wrap and no bounds check; a block that has to cross a
// ring end is written quadword by quadword in Fill() instead.
void putWords(u32 address, const std::vector<u32>& words)
{
    std::memcpy(ram(address), words.data(), words.size() * 4);
}

// The first word packs QWC in the low 16 bits, the tag id from bit 28 and the interrupt request in
// bit 31; cnt (id 1) with one quadword gives 0x10000001. Nothing is masked, so a larger count
// would spill into the upper fields. Words 2 and 3 matter only when the channel transfers its
// tags.
void putTag(u32 address, u32 id, u32 qwc, u32 target, u32 word2 = 0, u32 word3 = 0, bool irq = false)
{
    putWords(address, {qwc | id << 28 | (irq ? 0x80000000u : 0), target, word2, word3});
}

// The fake GS holds quadwords numbered from 1.
u32 gsQuadwordsRead;
// The counter is raised before it is stored and runs on across calls, so a block fetched in
// several pieces still shows one rising sequence. The different upper halves tell the two 64-bit
// parts of a quadword apart. The destination must have room for 16 bytes per quadword.
void fakeGsReadFifo2(u64* destination, int quadwords)
{
    for (int i = 0; i < quadwords; ++i) {
        ++gsQuadwordsRead;
        destination[2 * i] = 0x1111111100000000ull | gsQuadwordsRead;
        destination[2 * i + 1] = 0x2222222200000000ull | gsQuadwordsRead;
    }
}

// The fixture points the global memory pointer and the GS read callback at the fakes above, and
// offers the small event loop that stands in for the EE's own event test.
class VifDma : public VifMachine
{
protected:
    void SetUp() override
    {
        VifMachine::SetUp();
        eeMemory = fakeEeMemory();
        std::memset(eeMemory, 0, eeMemoryBlockSize);
        // Bit 0 of D_CTRL enables the DMA controller as a whole. Tests that call resetMachine()
        // set it again before they start a channel.
        dmacCtrl() = 1;
        gsQuadwordsRead = 0;
        GSreadFIFO2 = fakeGsReadFifo2;
    }
    void TearDown() override
    {
        // The callback and the memory pointer are globals, so they are taken back before the base
        // class finishes and nothing that runs later reaches the fakes through them.
        GSreadFIFO2 = nullptr;
        eeMemory = nullptr;
        VifMachine::TearDown();
    }

    static DmaChannelRegs& Channel(int unit)
    {
        return dmaChannelRegs(unit ? DmaChannel::Vif1 : DmaChannel::Vif0);
    }
    // The answer only says that the event is armed. Whether it is due yet depends on its start,
    // its delay and the current cycle, which RunEvents() works out.
    static bool Raised(u32 event) { return cpuRegs.eventPending & (1u << event); }

    // Runs the VIF events as the event test does, earliest first, until none is left or limit
    // events have run; returns how many ran.
    static int RunEvents(int limit = 10000)
    {
        // Only these five events are looked at; any other pending bit is left as it is and does
        // not count towards the limit.
        static const u32 events[] = {EeEvent::Vif0, EeEvent::Vif1, EeEvent::Vif1Mfifo, EeEvent::Vu0Finish,
                                     EeEvent::Vu1Finish};
        int ran = 0;
        for (; ran < limit; ++ran) {
            int next = -1;
            s32 best = 0;
            for (u32 e : events) {
                if (!Raised(e)) continue;
                // The unsigned sum may wrap, and the signed cast turns it into a distance from
                // now: start 100 and delay 16 give 6 at cycle 110 and -4 at cycle 120, which means
                // overdue.
                const s32 due =
                    static_cast<s32>(cpuRegs.eventStart[e] + cpuRegs.eventDelay[e] - cpuRegs.cycle);
                // The comparison is strict, so of two events due at the same time the one listed
                // first in the array runs first.
                if (next < 0 || due < best) {
                    next = static_cast<int>(e);
                    best = due;
                }
            }
            if (next < 0) break;
            // The clock jumps forward to the event's due time but does not go back for an overdue
            // one, which runs at the current cycle.
            if (best > 0) cpuRegs.cycle += static_cast<u32>(best);
            // The bit has to be cleared before the handler runs, because a handler that waits or
            // has more data arms its own event again. Clearing it afterwards would lose that
            // request.
            cpuRegs.eventPending &= ~(1u << next);
            switch (next) {
            case EeEvent::Vif0:
                vif0DmaEvent();
                break;
            case EeEvent::Vif1:
                vif1DmaEvent();
                break;
            case EeEvent::Vif1Mfifo:
                dmaIrqVIF1Mfifo();
                break;
            case EeEvent::Vu0Finish:
                vif0VuEndEvent();
                break;
            // The list above holds only five events, so what is left here is the end of VU1.
            default:
                vif1VuEndEvent();
                break;
            }
        }
        return ran;
    }

    // Starts the channel as a CHCR write with STR does.
    static void Start(int unit, u32 chcr)
    {
        // The register is written first so that the start sees the mode. In the values used here
        // 0x100 is STR, 0x4 chain mode, 0x1 the direction from memory, 0x40 the transfer of tags,
        // and bits 4-5 hold the call stack position. 0x105 is therefore a running chain towards
        // VIF1.
        Channel(unit).chcr = chcr;
        unit ? dmaStartVIF1() : dmaStartVIF0();
    }
};

// --- transfers over blocks of words --------------------------------------------------------------

TEST_F(VifDma, ATransferStoppedInsideAQuadwordResumesAtTheSameWord)
{
    DmaChannelRegs& ch = Channel(0);
    ch.chcr = 0x100;
    ch.madr = 0x1000;
    ch.qwc = 3;
    const u32 q[8] = {mscal, code(0x07, 0, 0x55), nop, nop};
    // The return value says whether the caller may go on. The MSCAL itself has been taken although
    // the result is false, which is why the position moves to word 1.
    EXPECT_FALSE(vif0RunTransfer(q, 4, false)) << "a start stalls the unit";
    EXPECT_EQ(1u, vif0State.qwordOffset);
    EXPECT_EQ(1u, vif0Cycles) << "less than a quadword costs one cycle";
    EXPECT_EQ(3u, ch.qwc) << "no whole quadword consumed yet";
    EXPECT_EQ(0x1000u, ch.madr);

    // The VU has ended: the same quadword again, past the word already taken.
    vif0Regs().stat &= ~VifStat::VEW;
    ASSERT_TRUE(vif0State.stalled);
    // The transfer function does not skip the consumed words itself: the caller must advance the
    // pointer and shorten the count by the saved position, here one word on and three words long.
    EXPECT_TRUE(vif0RunTransfer(q + vif0State.qwordOffset, 4 - vif0State.qwordOffset, false));
    EXPECT_EQ(0u, vif0State.qwordOffset);
    EXPECT_EQ(1u + 2u, vif0Cycles) << "the four words counted once: two cycles";
    EXPECT_EQ(2u, ch.qwc);
    EXPECT_EQ(0x1010u, ch.madr);
    EXPECT_EQ(0x55u, vif0Regs().mark) << "the MARK after the MSCAL ran once";
    EXPECT_EQ(1u, UnitCalls::calls.size()) << "the MSCAL started its program once";
}

TEST_F(VifDma, TheLastQuadwordOfATagEndsItsDataAndItsStall)
{
    DmaChannelRegs& ch = Channel(1);
    // The upper half of CHCR keeps the upper half of the last tag, so 0x1000 there names a cnt
    // tag. The end of the data uses that id to decide where TADR goes.
    ch.chcr = 0x10000105; // a cnt tag
    ch.madr = 0x2000;
    ch.qwc = 1;
    // This is the mark of a tag whose data is still moving, set by hand because no chain was
    // started here; the last quadword has to clear it.
    vif1State.dataPending = 1;
    // The MSCAL sits in the last word, so its stall and the end of QWC fall on the same word, and
    // the end of the data wins.
    const u32 q[8] = {nop, nop, nop, mscal};
    EXPECT_TRUE(vif1RunTransfer(q, 4, false)) << "QWC reached 0: the stall is lifted";
    EXPECT_EQ(0u, vif1State.dataPending);
    EXPECT_EQ(0u, ch.qwc);
    EXPECT_EQ(0x2010u, ch.madr);
    EXPECT_EQ(0x2010u, ch.tadr) << "after a cnt tag the next tag follows the data";
}

TEST_F(VifDma, InterruptBitsStallUnlessTheCodeWasMark)
{
    struct Case {
        u32 word;
        bool vis;
        const char* why;
    };
    const Case cases[] = {
        {nop | interruptBit, true, "NOP with the interrupt bit"},
        {code(0x07, 0, 9) | interruptBit, false, "MARK counts the interrupt without VIS"},
        {code(0x01, 0, 0x404) | interruptBit, true, "STCYCL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The interrupt of one case would still be pending in the next and stop its transfer
        // before the first word.
        resetMachine();
        const u32 q[8] = {c.word, nop, nop, nop};
        // The last argument marks the words as coming from a tag, so a zero QWC is no obstacle and
        // the result reflects the interrupt bit alone.
        const bool running = vif1RunTransfer(q, 4, true);
        EXPECT_EQ(1u, vif1State.irqPending);
        EXPECT_EQ(c.vis, (vif1Regs().stat & VifStat::VIS) != 0);
        EXPECT_FALSE(running) << "the loop stops after the interrupt bit either way";
    }
}

TEST_F(VifDma, TagWordsClearTheStallOnlyOnAQuadwordBoundary)
{
    // Words 2 and 3 of a tag: a start in word 3 ends the quadword, one in word 2 does not.
    const u32 endsOnBoundary[2] = {nop, mscal};
    // Position 2 stands for the two words of the tag that the DMA controller keeps for itself;
    // only the upper half of the quadword goes to the VIF.
    vif1State.qwordOffset = 2;
    EXPECT_TRUE(vif1RunTransfer(endsOnBoundary, 2, true));
    EXPECT_EQ(0u, vif1State.qwordOffset);
    // The position counts into the charge: two words from position 2 complete a quadword and cost
    // its two cycles, like the resumed quadword of the first test.
    EXPECT_EQ(2u, vif1Cycles);

    resetMachine();
    const u32 stopsInside[2] = {mscal, nop};
    vif1State.qwordOffset = 2;
    EXPECT_FALSE(vif1RunTransfer(stopsInside, 2, true));
    // One word was taken from position 2, so the tag has to be handed over again from word 3.
    EXPECT_EQ(3u, vif1State.qwordOffset);
    EXPECT_EQ(0u, Channel(1).qwc) << "tag words take nothing off QWC";
}

// --- VU waits ------------------------------------------------------------------------------------

TEST_F(VifDma, AVif0StartMeetingAProgramOfTheEesWaitsThroughTheEndEvent)
{
    // VU0 runs a program the EE started (VEW clear) for 5,000,000 pairs, longer than one wait
    // slice. The MSCAL does not wait inside the start, where a program without an end would hold
    // the EE for good, but through VIF0's VU-end event, which runs one slice a look.
    vpuStat() |= vpuStatVu0Running;
    VifTest::scriptedVu0.programCycles = 5000000;
    const u32 q[4] = {code(0x14, 0, 0x20), code(0x07, 0, 0x55), nop, nop};
    vif0RunTransfer(q, 4, false);
    // The count is taken after the transfer and serves as the base line, so the checks below see
    // only starts that the VU-end event makes.
    const size_t attempts = UnitCalls::calls.size();
    EXPECT_NE(0x100u, VU0.VI[REG_TPC].UL) << "not started yet";
    EXPECT_FALSE(vif0Regs().stat & VifStat::VEW);
    EXPECT_TRUE(vif0State.vuWait);
    // The command stays current while it waits, so the end event can run the same MSCAL again
    // without the DMA handing over its word a second time.
    EXPECT_EQ(0x14u, vif0State.curCmd);
    ASSERT_TRUE(Raised(EeEvent::Vu0Finish)) << "VIF0 goes on from its VU-end event";

    // The first look runs 3,000,000 pairs and looks again after twice their cycles.
    RunEvents(1);
    // One slice takes 3,000,000 off the 5,000,000 pairs, which leaves 2,000,000 for the next look.
    EXPECT_EQ(2000000u, VifTest::scriptedVu0.programCycles);
    ASSERT_TRUE(Raised(EeEvent::Vu0Finish));
    // The EE counts two cycles for each VU cycle, so 3,000,000 pairs delay the next look by
    // 6,000,000.
    EXPECT_EQ(6000000, cpuRegs.eventDelay[EeEvent::Vu0Finish]);
    EXPECT_EQ(attempts, UnitCalls::calls.size());

    // The second look ends the program; the third finds VU0 stopped and the MSCAL starts, once.
    RunEvents(2);
    ASSERT_EQ(attempts + 1, UnitCalls::calls.size()) << "one start";
    // The immediate 0x20 times 8 bytes per instruction gives 0x100.
    EXPECT_EQ(0x100u, UnitCalls::calls.back().a) << "the MSCAL's address";
    EXPECT_EQ(0x100u, VU0.VI[REG_TPC].UL);
    EXPECT_TRUE(vif0Regs().stat & VifStat::VEW) << "VU0 runs the VIF's program";
    EXPECT_FALSE(vif0State.vuWait);
}

TEST_F(VifDma, AVuStillRunningRearmsTheEndEventAndThePendingStartRunsAfterIt)
{
    // A VIF1 chain: MSCAL, then an MSCAL that waits for the first program, then a MARK.
    putTag(0x1000, DmaTag::End, 1, 0);
    putWords(0x1010, {mscal, code(0x14, 0, 0x20), code(0x07, 0, 0x77), nop});
    Channel(1).tadr = 0x1000;
    Start(1, 0x105);
    // The tests step with a limit of 1 where the state between two events matters. They rely on
    // the due times: an event added to the list or a changed delay shifts which handler a step
    // runs.
    RunEvents(1); // the first MSCAL starts its program
    ASSERT_EQ(1u, UnitCalls::calls.size());
    ASSERT_TRUE(Raised(EeEvent::Vu1Finish));

    // That program still runs for 300 cycles of its own when event 18 comes.
    vpuStat() |= vpuStatVu1Running;
    VifTest::scriptedVu1.programCycles = 300;
    const u32 vu1Before = VU1.cycleCount;
    // The VU-end event is the earlier one here. It runs the 300 remaining cycles of VU1 and arms
    // itself again instead of resuming the transfer.
    RunEvents(1);
    EXPECT_EQ(300u, VU1.cycleCount - vu1Before);
    ASSERT_TRUE(Raised(EeEvent::Vu1Finish));
    // Twice the 300 VU cycles just run, because the delay is counted in EE cycles.
    EXPECT_EQ(600, cpuRegs.eventDelay[EeEvent::Vu1Finish]);
    EXPECT_TRUE(vif1Regs().stat & VifStat::VEW) << "not resumed while the VU ran";

    // The DMA meanwhile meets the second MSCAL, which waits.
    RunEvents(1);
    EXPECT_TRUE(vif1State.vuWait);
    EXPECT_EQ(0x14u, vif1State.curCmd);
    EXPECT_EQ(1u, UnitCalls::calls.size());

    // Event 18 finds VU1 stopped: the waiting MSCAL starts, the DMA goes on to the end.
    RunEvents();
    ASSERT_EQ(2u, UnitCalls::calls.size());
    EXPECT_EQ(0x100u, UnitCalls::calls[1].a) << "the waiting MSCAL's address";
    EXPECT_FALSE(vif1State.vuWait);
    EXPECT_EQ(0x77u, vif1Regs().mark);
    EXPECT_EQ(0u, Channel(1).chcr & dmaChcrStr);
    EXPECT_TRUE(dmacStat() & 2) << "CIS1";
}

// --- chains ----------------------------------------------------------------------------------------

TEST_F(VifDma, ChainsWalkEveryTagKindOnBothUnits)
{
    for (int unit : {0, 1}) {
        SCOPED_TRACE(unit);
        resetMachine();
        // Zeroing the first 64 KB removes the tags of the other unit's pass; the whole walk below
        // stays under 0x7110.
        std::memset(eeMemory, 0, 0x10000);
        dmacCtrl() = 1;
        // Each data quadword is a MARK of its own address: the last MARK seen and the count of
        // quadwords moved show the walk.
        auto data = [](u32 address, u32 qwc) {
            for (u32 i = 0; i < qwc; ++i)
                putWords(address + 16 * i, {code(0x07, 0, (address + 16 * i) & 0xffff), nop, nop, nop});
        };
        putTag(0x1000, DmaTag::Cnt, 1, 0);
        data(0x1010, 1);
        putTag(0x1020, DmaTag::Next, 1, 0x3000);
        data(0x1030, 1);
        // For a ref the target is the data, and the next tag follows the tag itself: 0x3010, not
        // the quadword after 0x6000.
        putTag(0x3000, DmaTag::Ref, 2, 0x6000);
        data(0x6000, 2);
        // The return address lies behind the call's own data: 0x3010 plus one quadword for the tag
        // and one for the data is 0x3030.
        putTag(0x3010, DmaTag::Call, 1, 0x4000); // ASP 0 -> 1, returns to 0x3030
        data(0x3020, 1);
        putTag(0x4000, DmaTag::Call, 0, 0x5000); // ASP 1 -> 2, returns to 0x4010
        putTag(0x5000, DmaTag::Ret, 1, 0);       // back to 0x4010
        data(0x5010, 1);
        putTag(0x4010, DmaTag::Ret, 0, 0); // back to 0x3030
        putTag(0x3030, DmaTag::Refs, 1, 0x7000);
        data(0x7000, 1);
        // A refs tag also leaves the next tag right behind it, so the one after 0x3030 is read at
        // 0x3040. Being a refe it ends the chain once its data has moved.
        putTag(0x3040, DmaTag::Refe, 1, 0x7100);
        data(0x7100, 1);
        Channel(unit).tadr = 0x1000;
        std::vector<u32> blocks;
        Start(unit, unit ? 0x105 : 0x104);
        RunEvents();
        const DmaChannelRegs& ch = Channel(unit);
        EXPECT_EQ(0u, ch.chcr & dmaChcrStr);
        // Each channel reports its end in the status bit of its own number, so VIF0 gives 1 and
        // VIF1 gives 2.
        EXPECT_EQ(1u << unit, dmacStat() & 3) << "CIS";
        EXPECT_EQ(0x7100u, vifRegs(unit).mark);
        EXPECT_EQ(0x3050u, ch.tadr) << "refe: TADR past the tag";
        EXPECT_EQ(0x7110u, ch.madr);
        EXPECT_EQ(0u, (ch.chcr >> 4) & 3) << "ASP back to 0";
        EXPECT_EQ(0u, ch.asr0) << "each ret clears its slot";
        EXPECT_EQ(0u, ch.asr1);
    }
}

TEST_F(VifDma, ARetWithAnEmptyStackAndAThirdCallEndTheChain)
{
    struct Case {
        u32 asp;
        u32 id;
        bool warns;
        const char* why;
    };
    const Case cases[] = {
        {0, DmaTag::Ret, false, "ret at ASP 0"},
        {2, DmaTag::Call, true, "call at ASP 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        resetMachine();
        dmacCtrl() = 1;
        putTag(0x1000, c.id, 1, 0x2000);
        putWords(0x1010, {code(0x07, 0, 0x42), nop, nop, nop});
        Channel(1).tadr = 0x1000;
        // The stack position goes into CHCR bits 4-5 before the start: position 2 gives 0x125, a
        // full stack on which the call finds no free slot.
        Start(1, 0x105 | c.asp << 4);
        RunEvents();
        EXPECT_EQ(0x42u, vif1Regs().mark) << "the tag's data still moves";
        EXPECT_EQ(0u, Channel(1).chcr & dmaChcrStr);
        bool warned = false;
        // The message is searched for inside each logged line, so text around it does not matter.
        // The ret case must not log it, which is why the result is compared with the case and not
        // merely expected.
        for (const std::wstring& line : lines())
            warned |=
                line.find(L"Call Stack Overflow (report if it fixes/breaks anything)") != std::wstring::npos;
        EXPECT_EQ(c.warns, warned);
    }
}

TEST_F(VifDma, ATteTagStoppedInsideResumesInsideTheTag)
{
    // Tag words 2-3: MSCAL, MARK 0x31. The tag is read again after the program ended and
    // hands only its last word.
    putTag(0x1000, DmaTag::End, 1, 0, mscal, code(0x07, 0, 0x31));
    putWords(0x1010, {code(0x07, 0, 0x32), nop, nop, nop});
    Channel(1).tadr = 0x1000;
    // 0x145 is the usual chain start plus the bit that sends words 2 and 3 of each tag to the VIF
    // ahead of the tag's data.
    Start(1, 0x145);
    RunEvents(1); // the start's event: the tag's MSCAL stops it
    // The tag's words begin at position 2 and the MSCAL was taken, so 3 is where the second
    // reading of the tag has to go on.
    EXPECT_EQ(3u, vif1State.qwordOffset);
    // TADR may move only once the whole tag has been handed over. Moving it here would lose the
    // MARK in word 3.
    EXPECT_EQ(0x1000u, Channel(1).tadr) << "the tag is not consumed";
    EXPECT_EQ(0u, vif1Regs().mark);
    // The VU end lets the channel read the tag again, which runs MARK 0x31 and then the data with
    // MARK 0x32. The later value is the one left in the register.
    RunEvents();
    EXPECT_EQ(0x32u, vif1Regs().mark);
    EXPECT_EQ(1u, UnitCalls::calls.size()) << "the MSCAL ran once";
    EXPECT_EQ(0u, Channel(1).chcr & dmaChcrStr);
}

TEST_F(VifDma, RefsWaitsForTheStallAddress)
{
    dmacCtrl() = 1 | 1u << 6;     // VIF1 drains the stall
    // The two quadwords at 0x2000 end at 0x2020, 16 bytes past the stall address, so the refs tag
    // may not start yet.
    eeHwReg(0x1000e060) = 0x2010; // D_STADR: the data would end at 0x2020
    dmacStat() = 1u << 29;        // SIM
    putTag(0x1000, DmaTag::Refs, 2, 0x2000);
    putTag(0x1010, DmaTag::End, 0, 0);
    putWords(0x2000, {code(0x07, 0, 0x61), nop, nop, nop, code(0x07, 0, 0x62), nop, nop, nop});
    Channel(1).tadr = 0x1000;
    Start(1, 0x105);
    // Events would run out before five if the stalled channel did not arm itself again each time;
    // the limit ends what would otherwise go on until D_STADR moves.
    EXPECT_EQ(5, RunEvents(5)) << "retried while D_STADR is short";
    EXPECT_TRUE(dmacStat() & 1u << 13) << "SIS";
    EXPECT_EQ(0x1000u, Channel(1).tadr);
    EXPECT_EQ(0u, vif1Regs().mark);
    // The new stall address lies past 0x2020, so the same tag, whose address has stayed in TADR,
    // now passes and the chain goes on to the end tag.
    eeHwReg(0x1000e060) = 0x2030;
    RunEvents();
    EXPECT_EQ(0x62u, vif1Regs().mark);
    EXPECT_EQ(0u, Channel(1).chcr & dmaChcrStr);
}

TEST_F(VifDma, BusErrorsOnATagAndOnData)
{
    // A tag at an address nothing answers ends the channel with BEIS.
    Channel(1).tadr = 0x10004000;
    Start(1, 0x105);
    // The bound catches a channel that keeps arming its event on an address that will not start to
    // answer; such a loop would run up to the default limit.
    EXPECT_LE(RunEvents(), 2) << "not read again and again";
    EXPECT_TRUE(dmacStat() & dmacStatBeis);
    EXPECT_EQ(0u, Channel(1).chcr & dmaChcrStr);

    // Data there: the command in progress and the QWC go; the chain goes on.
    resetMachine();
    dmacCtrl() = 1;
    putTag(0x1000, DmaTag::Ref, 4, 0x10004000);
    putTag(0x1010, DmaTag::End, 1, 0);
    putWords(0x1020, {code(0x07, 0, 0x71), nop, nop, nop});
    Channel(0).tadr = 0x1000;
    // STMASK is left waiting for its one data word. If the bus error did not drop it, the NOP or
    // MARK of the next tag would be swallowed as that mask.
    vif0State.curCmd = 0x20;
    vif0State.wordsLeft = 1;
    Start(0, 0x104);
    RunEvents();
    EXPECT_EQ(0x71u, vif0Regs().mark);
    EXPECT_EQ(0u, Channel(0).chcr & dmaChcrStr);
    bool reported = false;
    for (const std::wstring& line : lines())
        reported |= line.find(L"*LUDRA*: DMA error: 10004000") != std::wstring::npos;
    EXPECT_TRUE(reported);
}

TEST_F(VifDma, NormalStartsWithAndWithoutQwc)
{
    // VIF1 normal with QWC 0 reads a tag first.
    putTag(0x1000, DmaTag::End, 1, 0);
    putWords(0x1010, {code(0x07, 0, 0x81), nop, nop, nop});
    Channel(1).tadr = 0x1000;
    Start(1, 0x101);
    // Kind 2 is the chain: although CHCR says normal mode, a zero QWC makes the start go for a tag
    // at TADR.
    EXPECT_EQ(2u, vif1State.dmaKind);
    RunEvents();
    EXPECT_EQ(0x81u, vif1Regs().mark);

    // With QWC the block at MADR moves; FQC shows it up to 16 on VIF1, 8 on VIF0.
    for (int unit : {0, 1}) {
        resetMachine();
        dmacCtrl() = 1;
        std::memset(ram(0x8000), 0, 20 * 16);
        // The MARK sits in the last of the 20 quadwords, at 0x8130, so it can only be seen if the
        // whole block was moved.
        putWords(0x8000 + 19 * 16, {code(0x07, 0, 0x82), nop, nop, nop});
        DmaChannelRegs& ch = Channel(unit);
        ch.madr = 0x8000;
        ch.qwc = 20;
        Start(unit, unit ? 0x101 : 0x100);
        // FQC starts at bit 24 of the status. The 20 quadwords are more than either FIFO holds, so
        // each unit shows its own maximum.
        EXPECT_EQ(unit ? 16u : 8u, vifRegs(unit).stat >> 24);
        RunEvents();
        EXPECT_EQ(0x82u, vifRegs(unit).mark);
        EXPECT_EQ(0x8000u + 320, ch.madr);
        EXPECT_EQ(0u, vifRegs(unit).stat >> 24);
        EXPECT_EQ(0u, ch.chcr & dmaChcrStr);
    }
}

TEST_F(VifDma, AnInterruptStopsVif1UntilTheStallHackLetsItOn)
{
    for (bool hack : {false, true}) {
        SCOPED_TRACE(hack);
        resetMachine();
        coreConfig.Gamefixes.VIF1StallHack = hack;
        dmacCtrl() = 1;
        putTag(0x1000, DmaTag::Cnt, 1, 0);
        // The MARK in the same quadword is what shows whether decoding went on: it must not run as
        // long as the interrupt holds the unit.
        putWords(0x1010, {nop | interruptBit, code(0x07, 0, 0x91), nop, nop});
        putTag(0x1020, DmaTag::End, 1, 0);
        putWords(0x1030, {code(0x07, 0, 0x92), nop, nop, nop});
        Channel(1).tadr = 0x1000;
        Start(1, 0x105);
        RunEvents();
        EXPECT_TRUE(intcStat() & 1u << IntcSource::Vif1);
        EXPECT_TRUE(vif1Regs().stat & VifStat::INT);
        if (hack) {
            EXPECT_EQ(0x92u, vif1Regs().mark) << "the transfer went on";
            EXPECT_EQ(0u, Channel(1).chcr & dmaChcrStr);
        } else {
            EXPECT_EQ(0u, vif1Regs().mark) << "nothing after the interrupt bit ran";
            EXPECT_TRUE(Channel(1).chcr & dmaChcrStr) << "held until the guest resumes it";
        }
    }
}

TEST_F(VifDma, DataAtTheScratchpadEndIsHandedOverUpToItAndWrapsOnTheNextEvent)
{
    std::memset(eeMemoryArea(eeAreaScratchpad), 0, 0x4000);
    std::memset(eeMemoryArea(eeAreaRom), 0, 64);
    *reinterpret_cast<u32*>(spr(0x3ff0)) = code(0x07, 0, 0xa1);
    *reinterpret_cast<u32*>(spr(0x0010)) = code(0x07, 0, 0xa2);
    // The ROM image after the scratchpad holds a MARK that must not be read.
    *reinterpret_cast<u32*>(eeMemoryArea(eeAreaRom)) = code(0x07, 0, 0xbad);
    std::vector<std::pair<u32, u32>> handed;
    // The hook below captures nothing, so it reaches the local vector through this static pointer,
    // which is set anew on each run.
    static std::vector<std::pair<u32, u32>>* sink;
    sink = &handed;
    vifTransferHook = [](int, const u32* data, u32 words, bool) {
        sink->push_back(
            {static_cast<u32>(reinterpret_cast<const u8*>(data) - eeMemoryArea(eeAreaScratchpad)), words});
    };
    DmaChannelRegs& ch = Channel(0);
    // Bit 31 of MADR selects the scratchpad. From 0x3fe0 only two of the four quadwords fit below
    // its end at 0x4000; the other two belong at offsets 0 and 0x10.
    ch.madr = 0x80003fe0;
    ch.qwc = 4;
    Start(0, 0x100);
    RunEvents();
    // The hook is removed before the vector it writes to goes out of scope, since the static
    // pointer would then dangle.
    vifTransferHook = nullptr;
    // Two pieces of eight words each, the second from offset 0, show that the block was split at
    // the end and not read on into the area behind it.
    EXPECT_EQ((std::vector<std::pair<u32, u32>>{{0x3fe0, 8}, {0, 8}}), handed);
    EXPECT_EQ(0xa2u, vif0Regs().mark);
    EXPECT_EQ(0u, ch.qwc);
    EXPECT_EQ(0u, ch.chcr & dmaChcrStr);
}

// --- block invariance ------------------------------------------------------------------------------

// STCYCL, STMASK, STROW, UNPACKs of several formats, MPG, MSCAL, DIRECT, MARK; 4-word aligned.
std::vector<u32> commandStream()
{
    // STCYCL with 0x0102 writes one vector and then skips one. STMASK and STROW follow with their
    // data of one word and four words, so a cut between quadwords can already part STROW from its
    // values.
    std::vector<u32> s = {code(0x01, 0, 0x0102), code(0x20, 0, 0), 0x0000e4e4, code(0x30, 0, 0)};
    for (u32 i = 0; i < 4; ++i)
        s.push_back(0x1000 + i);
    s.push_back(code(0x05, 0, 1)); // STMOD offset
    // Three vectors of four 32-bit values take 12 words, and the offset mode set just before adds
    // the row register to them.
    s.push_back(code(0x6c, 3, 0)); // V4-32, 3 vectors
    for (u32 i = 0; i < 12; ++i)
        s.push_back(0x100 * i + 7);
    // Five vectors of three 16-bit values are 30 bytes, which the VIF takes as eight whole words;
    // the last half word is padding.
    s.push_back(code(0x79, 5, 0x40)); // V3-16 with the mask bit... (bit 4 of the command)
    for (u32 i = 0; i < 8; ++i)
        s.push_back((0x8001 + 2 * i) | (0x7002u + 2 * i) << 16);
    // Six single bytes occupy two words, of which the last two bytes are unused.
    s.push_back(code(0x62, 6, 0x80)); // V1-8, 6 elements
    s.push_back(0x04030201);
    s.push_back(0x80700605);
    s.push_back(code(0x4a, 2, 0x10)); // MPG of two instructions at 0x80
    for (u32 i = 0; i < 4; ++i)
        s.push_back(0xabc00000 + i);
    s.push_back(mscal);
    // DIRECT has to be the last word of its quadword so that its data starts on a quadword
    // boundary. From 40 words this pads to 43, and the command becomes the 44th.
    while (s.size() % 4 != 3)
        s.push_back(nop);
    s.push_back(code(0x50, 0, 2)); // DIRECT: an IMAGE packet of one quadword
    // The first four words are a GIF tag: one loop with the end-of-packet bit, and format 2
    // (IMAGE) from bit 26 of the second word. The last four are the quadword of image data, which
    // makes the two quadwords DIRECT announces.
    for (u32 w : {0x8001u, 2u << 26, 0u, 0u, 5u, 6u, 7u, 8u})
        s.push_back(w);
    // This MARK closes the stream, so finding 0x1234 in the register proves that nothing before it
    // stalled for good.
    s.push_back(code(0x07, 0, 0x1234));
    while (s.size() % 4)
        s.push_back(nop);
    return s;
}

// This is what a stream leaves behind, as plain copies, so it outlives the reset that comes before
// the next run.
struct MachineImage {
    std::vector<u8> vuData, micro, path2;
    VifRegisterBlock regs;
    u32 row[4];
    std::vector<u32> starts;
};

MachineImage takeImage()
{
    MachineImage m;
    m.vuData.assign(VU1.dataMem, VU1.dataMem + 0x4000);
    m.micro.assign(VU1.microMem, VU1.microMem + 0x4000);
    // Path index 1 is PATH2, the one DIRECT writes to; only the bytes up to the write end are
    // taken, so leftovers behind it cannot make two runs differ.
    m.path2.assign(gifUnit.path[1].buffer, gifUnit.path[1].buffer + gifUnit.path[1].writeEnd);
    m.regs = vif1Regs();
    // These two fields show the momentary state of the unit and its FIFO, which depends on how the
    // words were delivered and not on what they did.
    m.regs.stat &= ~(VifStat::VPS | VifStat::FQC);
    std::memcpy(m.row, vif1State.row, 16);
    for (const UnitCalls::Call& c : UnitCalls::calls)
        m.starts.push_back(c.a);
    return m;
}

// The large buffers are compared to a single truth value, so a difference names the area instead
// of printing 16 KB of bytes.
void expectSame(const MachineImage& a, const MachineImage& b)
{
    EXPECT_TRUE(a.vuData == b.vuData) << "VU data memory";
    EXPECT_TRUE(a.micro == b.micro) << "micro memory";
    EXPECT_TRUE(a.path2 == b.path2) << "GIF bytes";
    EXPECT_EQ(0, std::memcmp(&a.regs, &b.regs, sizeof(a.regs))) << "registers";
    EXPECT_EQ(0, std::memcmp(a.row, b.row, 16)) << "row";
    EXPECT_EQ(a.starts, b.starts) << "program starts";
}

TEST_F(VifDma, AStreamCutIntoChainsOfEveryTagSizeLandsAsTheWholeStream)
{
    const std::vector<u32> stream = commandStream();
    const u32 qwords = static_cast<u32>(stream.size() / 4);
    // The uncut stream goes in without DMA and gives the reference that every chain below has to
    // reproduce.
    feed(1, stream);
    const MachineImage whole = takeImage();
    ASSERT_EQ(0x1234u, whole.regs.mark) << "the stream ran to its end";

    for (u32 kind : {DmaTag::Cnt, DmaTag::Next, DmaTag::Ref}) {
        for (u32 size = 1; size <= 5; ++size) {
            SCOPED_TRACE(testing::Message() << "tag " << kind << " size " << size);
            resetMachine();
            dmacCtrl() = 1;
            std::memset(eeMemory, 0, 0x40000);
            u32 tag = 0x1000;
            for (u32 q = 0; q < qwords; q += size) {
                // The last tag takes what is left: the 14 quadwords of this stream in tags of 5
                // become 5, 5 and 4.
                const u32 n = std::min(size, qwords - q);
                // This is the layout of a cnt chain, with the data behind the tag and the next tag
                // behind the data. The two cases below change only what differs for them.
                u32 dataAt = tag + 16, nextTag = tag + 16 + 16 * n;
                // The tags of a next chain are spread 4 KB apart, so the walk succeeds only if the
                // address in the tag is followed. Even one quadword per tag stays below the ref
                // data at 0x20000.
                if (kind == DmaTag::Next) nextTag = tag + 0x1000;
                if (kind == DmaTag::Ref) {
                    dataAt = 0x20000 + 16 * q;
                    nextTag = tag + 16;
                }
                // The address field means the data for a ref and the next tag for a next; a cnt
                // chain does not use it.
                putTag(tag, kind, n, kind == DmaTag::Ref ? dataAt : nextTag);
                std::memcpy(ram(dataAt), stream.data() + 4 * q, 16 * n);
                tag = nextTag;
            }
            putTag(tag, DmaTag::End, 0, 0);
            Channel(1).tadr = 0x1000;
            Start(1, 0x105);
            RunEvents();
            EXPECT_EQ(0u, Channel(1).chcr & dmaChcrStr);
            expectSame(whole, takeImage());
        }
    }
}

// --- download --------------------------------------------------------------------------------------

TEST_F(VifDma, ADownloadFillsWhatTheGsLacksWithZeros)
{
    // Twelve quadwords are filled although only ten are transferred, so both the zeros written
    // inside the block and any byte written past it stand out against 0xee.
    std::memset(ram(0x4000), 0xee, 12 * 16);
    // The GS has four quadwords left for a transfer of ten. The remaining six must come out as
    // zeros, and the GS must not be read for them.
    vif1State.downloadQwc = 4;
    eeHwReg(0x10003020) = 1u << 9; // GIF_STAT.OPH
    DmaChannelRegs& ch = Channel(1);
    ch.madr = 0x4000;
    ch.qwc = 10;
    // Without the direction bit 0x1 the channel moves data from the VIF to memory.
    Start(1, 0x100);
    EXPECT_EQ(0u, vif1State.dmaKind);
    RunEvents();
    for (u32 q = 0; q < 10; ++q) {
        SCOPED_TRACE(q);
        const u64* p = reinterpret_cast<const u64*>(ram(0x4000 + 16 * q));
        EXPECT_EQ(q < 4 ? 0x1111111100000000ull | (q + 1) : 0, p[0]);
        EXPECT_EQ(q < 4 ? 0x2222222200000000ull | (q + 1) : 0, p[1]);
    }
    EXPECT_EQ(0xeeu, *ram(0x4000 + 160)) << "nothing past the block";
    EXPECT_EQ(0x4000u + 160, ch.madr);
    EXPECT_EQ(0u, vif1State.downloadQwc);
    EXPECT_EQ(0u, vif1Regs().stat >> 24);
    EXPECT_EQ(4u, gsQuadwordsRead);
    EXPECT_FALSE(GsRingTap::waitGsCalls.empty()) << "the GS thread was drained first";
    EXPECT_EQ(0u, eeHwReg(0x10003020) & 1u << 9) << "OPH cleared at the end";
    EXPECT_EQ(0u, ch.chcr & dmaChcrStr);
}

TEST_F(VifDma, ADownloadPastTheScratchpadEndWrapsInsideIt)
{
    std::memset(eeMemoryArea(eeAreaScratchpad), 0, 0x4000);
    std::memset(eeMemoryArea(eeAreaRom), 0x5a, 64);
    vif1State.downloadQwc = 20;
    DmaChannelRegs& ch = Channel(1);
    // Four quadwords fit from 0x3fc0 to the end of the scratchpad; the fifth and sixth have to
    // land at offsets 0 and 0x10.
    ch.madr = 0x80003fc0;
    ch.qwc = 6;
    Start(1, 0x100);
    RunEvents();
    for (u32 q = 0; q < 6; ++q) {
        // The mask mirrors the expected wrap: for q = 4 the sum is 0x4000 and the offset becomes
        // 0.
        const u32 offset = (0x3fc0 + 16 * q) & 0x3fff;
        EXPECT_EQ(0x1111111100000000ull | (q + 1), *reinterpret_cast<const u64*>(spr(offset))) << q;
    }
    EXPECT_EQ(0x5au, *eeMemoryArea(eeAreaRom)) << "the ROM image after the scratchpad is untouched";
    // Here the GS has more than the channel asks for: 20 quadwords less the 6 moved leave 14,
    // which must survive the end of the transfer.
    EXPECT_EQ(14u, vif1State.downloadQwc);
    EXPECT_EQ(14u, vif1Regs().stat >> 24) << "FQC: what the GS still holds";
}

// --- the VIF1 MFIFO --------------------------------------------------------------------------------

// A ring of 16 quadwords at 0x10000.
const u32 ringBase = 0x10000;
// The destination address of the SPR0 channel doubles as the fill pointer of the ring; the drain
// has data for as long as its tag address has not caught up with it.
const u32 spr0Madr = 0x1000d010;

// Blocks of main RAM handed to VIF1: (guest address, words, EE cycle).
struct Block {
    u32 address, words, cycle;
    bool operator==(const Block& o) const
    {
        return address == o.address && words == o.words && cycle == o.cycle;
    }
};
std::vector<Block> blocks;
// Tag words are left out, so the list shows only how the data was cut. The subtraction gives a
// guest address only for pointers into main RAM, where the ring lies.
void recordBlock(int, const u32* data, u32 words, bool fromTag)
{
    if (!fromTag)
        blocks.push_back({static_cast<u32>(reinterpret_cast<const u8*>(data) - eeMemoryArea(eeAreaMainRam)),
                          words, cpuRegs.cycle});
}

// The ring registers and the recording hook are set up on top of the plain fixture, so a normal
// chain start ends up in the MFIFO drain.
class VifMfifo : public VifDma
{
protected:
    void SetUp() override
    {
        VifDma::SetUp();
        dmacCtrl() = 1 | 2u << 2;       // MFD: VIF1 drains the ring
        // The value masks quadword addresses inside the ring: 0xf0 gives 16 quadwords, or 0x100
        // bytes.
        eeHwReg(0x1000e040) = 0xf0;     // D_RBSR
        eeHwReg(0x1000e050) = ringBase; // D_RBOR
        eeHwReg(spr0Madr) = ringBase;
        blocks.clear();
        vifTransferHook = recordBlock;
    }
    void TearDown() override
    {
        vifTransferHook = nullptr;
        VifDma::TearDown();
    }
    // What SPR0 does: quadwords into the ring at its fill pointer, then the announcement.
    static void Fill(const std::vector<u32>& words)
    {
        for (size_t q = 0; q < words.size() / 4; ++q) {
            // The reference goes to the register itself, so moving the pointer is at once visible
            // to the drain code.
            u32& fill = eeHwReg(spr0Madr);
            std::memcpy(ram(fill), words.data() + 4 * q, 16);
            // The pointer wraps inside the ring: from 0x100f0 the next quadword would be 0x10100,
            // and the mask brings it back to 0x10000.
            fill = ringBase + ((fill + 16 - ringBase) & 0xff);
        }
        // The announcement comes last, when the data and the fill pointer are in place, because it
        // may wake a drain that is waiting. Words beyond a whole quadword are not copied, and a
        // fill of more than 16 would overwrite its own start.
        mfifoVif1Transfer(static_cast<u32>(words.size() / 4));
    }
    static std::vector<u32> Tag(u32 id, u32 qwc, u32 address = 0) { return {qwc | id << 28, address, 0, 0}; }
    static std::vector<u32> Mark(u32 value) { return {code(0x07, 0, value), nop, nop, nop}; }
    static std::vector<u32> Cat(std::initializer_list<std::vector<u32>> parts)
    {
        std::vector<u32> out;
        for (const std::vector<u32>& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    }
};

TEST_F(VifMfifo, AChainInTheRingRunsToItsEnd)
{
    Fill(Cat({Tag(DmaTag::Cnt, 2), Mark(1), Mark(2), Tag(DmaTag::End, 1), Mark(3)}));
    Channel(1).tadr = ringBase;
    Start(1, 0x105);
    RunEvents();
    EXPECT_EQ(3u, vif1Regs().mark);
    EXPECT_EQ(0u, Channel(1).chcr & dmaChcrStr);
    EXPECT_TRUE(dmacStat() & 2) << "CIS1";
    EXPECT_EQ(0u, vif1Regs().stat >> 24) << "FQC";
}

TEST_F(VifMfifo, ABlockAcrossTheRingEndGoesOverInTwoPiecesInOneEvent)
{
    // The tag in quadword 13, its four quadwords in 14, 15, 0 and 1.
    eeHwReg(spr0Madr) = ringBase + 13 * 16;
    Fill(Cat({Tag(DmaTag::Cnt, 4), Mark(1), Mark(2), Mark(3), Mark(4)}));
    Channel(1).tadr = ringBase + 13 * 16;
    Start(1, 0x105);
    RunEvents();
    ASSERT_EQ(2u, blocks.size());
    EXPECT_EQ(ringBase + 14 * 16, blocks[0].address);
    EXPECT_EQ(8u, blocks[0].words);
    EXPECT_EQ(ringBase, blocks[1].address);
    EXPECT_EQ(8u, blocks[1].words);
    EXPECT_EQ(blocks[0].cycle, blocks[1].cycle) << "in one event";
    EXPECT_EQ(4u, vif1Regs().mark);
    // Two of the four quadwords lie behind the wrap, so MADR ends 32 bytes into the ring and not
    // at 0x10120.
    EXPECT_EQ(ringBase + 32, Channel(1).madr) << "MADR back inside the ring";

    // The ring ran dry: MEIS, and the channel waits for SPR0.
    EXPECT_TRUE(dmacStat() & 1u << 14) << "MEIS";
    EXPECT_TRUE(Channel(1).chcr & dmaChcrStr);
    EXPECT_FALSE(Raised(EeEvent::Vif1Mfifo));
    // The fill pointer stands at quadword 2 after the five written from quadword 13, exactly where
    // the drain expects its next tag.
    Fill(Tag(DmaTag::End, 0));
    ASSERT_TRUE(Raised(EeEvent::Vif1Mfifo)) << "new data wakes the drain";
    EXPECT_EQ(16, cpuRegs.eventDelay[EeEvent::Vif1Mfifo]);
    RunEvents();
    EXPECT_EQ(0u, Channel(1).chcr & dmaChcrStr);
}

TEST_F(VifMfifo, ABlockedDirectRetriesWithoutTouchingTheRing)
{
    Fill(Cat({Tag(DmaTag::End, 1), Mark(5)}));
    // The channel is set up by hand and the drain called directly, so a DIRECT with one quadword
    // outstanding is already in progress when it first looks.
    Channel(1).chcr = 0x105;
    Channel(1).tadr = ringBase;
    vif1State.curCmd = 0x50;
    vif1State.phase = 1;
    vif1State.wordsLeft = 4;
    eeHwReg(0x10003020) = 1u << GifStat::ApathShift; // path 1 holds the GIF
    for (int i = 0; i < 3; ++i) {
        // The bit is cleared in each round, so the check after the call proves that this very call
        // armed the retry.
        cpuRegs.eventPending = 0;
        dmaIrqVIF1Mfifo();
        ASSERT_TRUE(Raised(EeEvent::Vif1Mfifo));
        EXPECT_EQ(128, cpuRegs.eventDelay[EeEvent::Vif1Mfifo]);
    }
    EXPECT_TRUE(blocks.empty());
    EXPECT_EQ(ringBase, Channel(1).tadr);
    EXPECT_EQ(0u, Channel(1).qwc) << "no tag read";
}

TEST_F(VifMfifo, AnInterruptStopHaltsTheDrainUntilStc)
{
    Fill(Cat({Tag(DmaTag::End, 1), {nop | interruptBit, code(0x07, 0, 6), nop, nop}}));
    Channel(1).tadr = ringBase;
    Start(1, 0x105);
    RunEvents();
    EXPECT_TRUE(intcStat() & 1u << IntcSource::Vif1);
    EXPECT_TRUE(vif1Regs().stat & VifStat::VIS);
    EXPECT_EQ(0u, vif1Regs().mark);
    EXPECT_TRUE(Channel(1).chcr & dmaChcrStr) << "halted, not ended";
    // Clearing the stall is all the guest does here; the write must itself get the drain going
    // again, with the words after the interrupt still to come.
    vifFbrstWrite(1, 8); // STC
    RunEvents();
    EXPECT_EQ(6u, vif1Regs().mark);
    EXPECT_EQ(0u, Channel(1).chcr & dmaChcrStr);
}

// The VU wait of an MSCAL read from the ring: event 18 re-arms while VU1 runs, then starts the
// waiting program, and the drain goes on through the MFIFO, not the DMA event.
TEST_F(VifMfifo, AWaitForTheVuContinuesTheDrainWhenTheVuEnds)
{
    Fill(Cat({Tag(DmaTag::End, 1), {mscal, code(0x14, 0, 0x20), code(0x07, 0, 0x55), nop}}));
    Channel(1).tadr = ringBase;
    Start(1, 0x105);
    RunEvents(1); // the channel event hands over to the drain, whose first MSCAL starts
    ASSERT_EQ(1u, UnitCalls::calls.size());
    ASSERT_TRUE(Raised(EeEvent::Vu1Finish));
    ASSERT_TRUE(Raised(EeEvent::Vif1Mfifo));

    // Event 18 while that program still runs 250 cycles of its own: re-armed, nothing resumed.
    vpuStat() |= vpuStatVu1Running;
    VifTest::scriptedVu1.programCycles = 250;
    // The event is taken off the list and its handler called directly, as RunEvents() would do it,
    // so this step does not depend on which event is due first.
    cpuRegs.eventPending &= ~(1u << EeEvent::Vu1Finish);
    vif1VuEndEvent();
    ASSERT_TRUE(Raised(EeEvent::Vu1Finish));
    EXPECT_EQ(500, cpuRegs.eventDelay[EeEvent::Vu1Finish]) << "twice the VU's cycles";
    EXPECT_TRUE(vif1Regs().stat & VifStat::VEW);

    // The drain meets the second MSCAL, which waits; its next event stops at the wait without
    // re-arming, so only the VU end is left to resume it.
    RunEvents(1);
    EXPECT_TRUE(vif1State.vuWait);
    EXPECT_EQ(0x14u, vif1State.curCmd);
    EXPECT_EQ(1u, UnitCalls::calls.size());
    ASSERT_TRUE(Raised(EeEvent::Vif1Mfifo));
    RunEvents(1);
    EXPECT_EQ(1u << EeEvent::Vu1Finish,
              cpuRegs.eventPending & (1u << EeEvent::Vu1Finish | 1u << EeEvent::Vif1Mfifo));
    EXPECT_FALSE(Raised(EeEvent::Vif1)) << "the drain does not fall back to the DMA event";

    // VU1 ends: the waiting MSCAL starts and the drain goes on to the end tag's data.
    vpuStat() &= ~vpuStatVu1Running;
    RunEvents();
    ASSERT_EQ(2u, UnitCalls::calls.size());
    EXPECT_EQ(0x100u, UnitCalls::calls[1].a) << "the waiting MSCAL's address";
    EXPECT_FALSE(vif1State.vuWait);
    EXPECT_EQ(0x55u, vif1Regs().mark);
    EXPECT_EQ(0u, Channel(1).chcr & dmaChcrStr);
    EXPECT_TRUE(dmacStat() & 2) << "CIS1";
}

TEST_F(VifMfifo, ARingTagWhereNothingAnswersStopsWithABusError)
{
    eeHwReg(0x1000e050) = 0x12000000; // D_RBOR outside every area
    // The fill pointer is 0x40 ahead of the base, so the ring does not look empty and the drain
    // really tries to read a tag.
    eeHwReg(spr0Madr) = 0x12000040;
    Channel(1).chcr = 0x105;
    // TADR is brought into the ring before it is used: offset 0 with this base gives 0x12000000,
    // the address the message must name.
    Channel(1).tadr = 0;
    dmaIrqVIF1Mfifo();
    EXPECT_TRUE(dmacStat() & dmacStatBeis);
    EXPECT_FALSE(Raised(EeEvent::Vif1Mfifo)) << "not retried every few cycles";
    int errors = 0;
    for (const std::wstring& line : lines())
        errors += line.find(L"*LUDRA*: DMA error: 12000000") != std::wstring::npos;
    // Exactly one message is expected, so a drain that tried the same tag again within the call
    // would fail here as well.
    EXPECT_EQ(1, errors);
}

// --- reset and savestates ----------------------------------------------------------------------------

TEST_F(VifDma, ClearStateEmptiesBothRecordsAndThePartialBuffers)
{
    for (bool mtvu : {false, true}) {
        SCOPED_TRACE(mtvu);
        coreConfig.Cpu.Recompiler.UseMicroVU1 = mtvu;
        coreConfig.Speedhacks.vuThread = mtvu;
        // Copies queued by earlier work are dropped first, so the count below covers only the two
        // clears.
        MtvuQueued::drop();
        for (int unit : {0, 1}) {
            std::memset(&vifState(unit), 0x5a, sizeof(VifState));
            std::memset(&vifRegs(unit), 0xa5, sizeof(VifRegisterBlock));
            vifUnpackCache(unit).partialBytes = 64;
            vifUnpackCache(unit).partialBuffer[3] = 7;
            // The unit number is the one field that must not become zero: it starts at a value
            // neither unit has, and each cache has to get its own index back.
            vifUnpackCache(unit).unit = 9;
        }
        vif0ClearState();
        vif1ClearState();
        const VifState zeroState{};
        const VifRegisterBlock zeroRegs{};
        for (int unit : {0, 1}) {
            EXPECT_EQ(0, std::memcmp(&zeroState, &vifState(unit), sizeof(VifState))) << unit;
            EXPECT_EQ(0, std::memcmp(&zeroRegs, &vifRegs(unit), sizeof(VifRegisterBlock))) << unit;
            EXPECT_EQ(0u, vifUnpackCache(unit).partialBytes);
            EXPECT_EQ(0u, vifUnpackCache(unit).partialBuffer[3]);
            EXPECT_EQ(u32(unit), vifUnpackCache(unit).unit);
        }
        // The VU1 thread's row and column are zeroed too.
        ASSERT_EQ(mtvu ? 2u : 0u, MtvuQueued::queued().vifCopies.size());
        if (mtvu) {
            EXPECT_TRUE(MtvuQueued::queued().vifCopies[0].row);
            EXPECT_FALSE(MtvuQueued::queued().vifCopies[1].row);
            for (const auto& copy : MtvuQueued::queued().vifCopies)
                for (u32 v : copy.values)
                    EXPECT_EQ(0u, v);
        }
    }
}

TEST_F(VifDma, AnUnpackSavedBetweenBlocksFinishesAsAnUninterruptedOne)
{
    // V4-16 of 6 vectors: 12 words of data after the VIFcode; saved after the fifth.
    std::vector<u32> stream = {code(0x01, 0, 0x0101), code(0x30, 0, 0), 1, 2, 3, 4, code(0x6d, 6, 0x10)};
    for (u32 i = 0; i < 12; ++i)
        stream.push_back(0x00010001u * (i + 1));
    feed(1, stream);
    const std::vector<u8> whole(VU1.dataMem, VU1.dataMem + 0x4000);

    resetMachine();
    // Seven words of commands and row values plus five of data make 12. Each vector takes two
    // words, so the cut falls in the middle of the third vector, and the half already received
    // must go into the state.
    feed(1, std::vector<u32>(stream.begin(), stream.begin() + 12));
    vif1Cycles = 33;
    SavingStream saved;
    // The sections carry no index to look them up by here, so loading has to call the two
    // functions in the same order as saving.
    vif0DmaSectionFreeze(saved);
    vif1DmaSectionFreeze(saved);
    const VifState before = vif1State;
    // Both the record and the buffered byte count are spoiled, so the rest of the UNPACK can only
    // come out right if the load really restored them.
    std::memset(&vif1State, 0x77, sizeof(VifState));
    vif1Cycles = 0;
    vifUnpackCache1.partialBytes = 0;
    LoadingStream loading(saved.Bytes());
    vif0DmaSectionFreeze(loading);
    vif1DmaSectionFreeze(loading);
    // Nothing left over means that loading reads exactly the bytes that saving wrote, also for the
    // part whose length varies.
    EXPECT_TRUE(loading.AtEnd());
    EXPECT_EQ(0, std::memcmp(&before, &vif1State, sizeof(VifState)));
    EXPECT_EQ(33u, vif1Cycles);
    feed(1, std::vector<u32>(stream.begin() + 12, stream.end()));
    EXPECT_TRUE(whole == std::vector<u8>(VU1.dataMem, VU1.dataMem + 0x4000));
}

TEST_F(VifDma, StatesWithAnImpossibleBufferOrPositionAreRejected)
{
    struct Case {
        u32 bytes;
        u8 qwordOffset;
        bool loads;
        const char* why;
    };
    const Case cases[] = {
        {4096, 3, true, "the largest buffer and position"},
        {4100, 0, false, "a count past the buffer"},
        {6, 0, false, "a count that is no whole word"},
        {0, 4, false, "a position past the quadword"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The section as it would be stored.
        SavingStream out;
        // The section is built by hand in the order the loader reads it: tag, cycle count, state
        // record, byte count, then that many bytes. A change to the stored layout has to be
        // repeated here.
        out.SectionTag("VIF1dma");
        u32 cycles = 0;
        VifState vif{};
        vif.qwordOffset = c.qwordOffset;
        u32 bytes = c.bytes;
        out.Freeze(cycles);
        out.SerializeBytes(&vif, int(sizeof(vif)));
        out.Freeze(bytes);
        // The buffer is stored at its full claimed length, even for 4100, so the load cannot fail
        // merely because the stream is too short; the count itself must be refused.
        std::vector<u8> buffer(c.bytes, 1);
        out.SerializeBytes(buffer.data(), int(buffer.size()));
        LoadingStream in(out.Bytes());
        if (c.loads) {
            EXPECT_NO_THROW(vif1DmaSectionFreeze(in));
            EXPECT_EQ(c.bytes, vifUnpackCache1.partialBytes);
        } else {
            EXPECT_THROW(vif1DmaSectionFreeze(in), Exception::SaveStateLoadError);
        }
    }
}

} // namespace
