// The command handlers one by one: the loop's interrupt rule, the settings, the micro-program
// starts with double buffering, the waits for the VU and the GIF, MSKPATH3, MPG, the undefined
// codes and the positions a restored state may hold.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/core/MtvuQueued.h"
#include "VifTestSupport.h"
#include "SystemBase/CoreConfig.h"
#include "core/base/EeEvents.h"
#include "core/base/EeRegisters.h"
#include "core/gs/GifDma.h"
#include "core/gs/GifUnit.h"
#include "core/gs/GsPrivRegs.h"
#include "core/gs/GsRing.h"
#include "tests/core/UnitCalls.h"
#include "core/base/EeHwRegImage.h"
#include "core/vif/VifCommands.h"
#include "core/vif/VifState.h"
#include "core/vu/VuCore.h"
#include "core/vu/VuProvider.h"
#include "tests/core/vu/ScriptedVu.h"

namespace
{

using namespace VifTest;

// The fields are not cut, so an IMMEDIATE above 0xffff would run into NUM. Bit 7 of cmd is the
// interrupt bit: 0xb0 is STROW, 0x30, with the interrupt.
constexpr u32 code(u32 cmd, u32 num, u32 imm)
{
    return (cmd << 24) | (num << 16) | imm;
}
const u32 nop = 0;

// Offers all words as one block and returns how many the loop consumed; fewer than offered means
// it stopped early.
u32 run(int unit, const std::vector<u32>& words)
{
    return runLoop(unit, words.data(), static_cast<u32>(words.size()));
}

// Both switches change together. A test that calls resetMachine has to switch the mode on again
// afterwards.
void mtvuMode(bool on)
{
    coreConfig.Cpu.Recompiler.UseMicroVU1 = on;
    coreConfig.Speedhacks.vuThread = on;
}

bool pending(u32 event)
{
    return cpuRegs.eventPending & (1u << event);
}

// Both units share this one word in VU0's registers: VU0 has the low byte and VU1 the next one.
// The reference lets a test preset the bits as well as read them.
u32& vpuStatWord()
{
    return VU0.VI[REG_VPU_STAT].UL;
}

class VifCommands : public VifMachine
{
};

// --- the loop ----------------------------------------------------------------------------------

TEST_F(VifCommands, TheInterruptBitStopsTheLoopUnlessMiiOrTheStallHack)
{
    struct Case {
        bool interruptBit, mii, stallHack;
        u32 irqPending;
        bool stalled;
        u32 wordsLeft;
    };
    // clang-format off
    const Case cases[] = {
        {false, false, false, 0, false, 0},
        {false, true,  false, 0, false, 0},
        {false, false, true,  0, false, 0},
        {false, true,  true,  0, false, 0},
        {true,  false, false, 1, true,  2}, // the rest of the block waits
        {true,  true,  false, 0, false, 0}, // MII: the bit does nothing
        {true,  false, true,  1, false, 0}, // the hack counts it and goes on, on both units
        {true,  true,  true,  0, false, 0},
    };
    // clang-format on
    for (int unit = 0; unit < 2; ++unit)
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "unit " << unit << " bit " << c.interruptBit << " MII "
                                            << c.mii << " hack " << c.stallHack);
            resetMachine();
            vifRegs(unit).err = c.mii ? u32(VifErr::MII) : 0u;
            coreConfig.Gamefixes.VIF1StallHack = c.stallHack;
            // The bit sits on the first of three NOPs. The NOP itself is still consumed when the
            // loop stops, so the two words left are the ones behind it.
            run(unit, {c.interruptBit ? 0x80000000u : nop, nop, nop});
            const VifState& vif = vifState(unit);
            EXPECT_EQ(c.irqPending, vif.irqPending);
            EXPECT_EQ(c.stalled, vif.stalled != 0);
            EXPECT_EQ(c.wordsLeft, vif.chunkWords);
        }
}

TEST_F(VifCommands, AResumedCommandKeepsItsInterruptBit)
{
    // 0xb0 is STROW with the interrupt bit. The bit has to survive in curCmd while the command
    // waits for data, because the interrupt is raised when the command completes, not when its
    // VIFcode is read.
    const std::vector<u32> first = {code(0xb0, 0, 0), 0x11};
    EXPECT_EQ(2u, run(0, first));
    EXPECT_EQ(0xb0u, vif0State.curCmd) << "STROW waits for three more words";
    EXPECT_EQ(0u, vif0State.irqPending);
    EXPECT_FALSE(vif0State.stalled);
    // The three missing row words are consumed, the pending interrupt then stops the loop, and the
    // fourth word stays unread.
    EXPECT_EQ(3u, run(0, {0x22, 0x33, 0x44, nop}));
    EXPECT_EQ(1u, vif0State.irqPending);
    EXPECT_TRUE(vif0State.stalled) << "the NOP after it waits";
    const u32 row[4] = {0x11, 0x22, 0x33, 0x44};
    EXPECT_EQ(0, std::memcmp(row, vif0State.row, sizeof(row)));
}

TEST_F(VifCommands, TheLoopClearsEr1SetsVpsAndStoresEachVifcode)
{
    for (int unit = 0; unit < 2; ++unit) {
        VifRegisterBlock& regs = vifRegs(unit);
        // MRK is set as well to show that only ER1 is cleared: the expected status is exactly MRK
        // and VPS.
        regs.stat = VifStat::ER1 | VifStat::MRK;
        run(unit, {code(0x00, 0x12, 0x3456)});
        EXPECT_EQ(VifStat::MRK | VifStat::VPS, regs.stat);
        EXPECT_EQ(code(0x00, 0x12, 0x3456), regs.code);
    }
}

// --- settings ----------------------------------------------------------------------------------

TEST_F(VifCommands, SettingCommandsStoreTheirFields)
{
    struct Case {
        int unit;
        std::vector<u32> words;
        // A pointer to member lets one loop check a different register for each case.
        u32 VifRegisterBlock::*field;
        u32 address; // where the guest reads the register
        u32 expected;
        const char* why;
    };
    // clang-format off
    const Case cases[] = {
        {0, {code(0x01, 0, 0x1234)},       &VifRegisterBlock::cycle, 0x10003840, 0x1234, "STCYCL: CL 0x34, WL 0x12"},
        {1, {code(0x04, 0, 0xffff)},       &VifRegisterBlock::itops, 0x10003c90, 0x3ff,  "ITOP takes 10 bits"},
        {0, {code(0x04, 0, 0xffff)},       &VifRegisterBlock::itops, 0x10003890, 0x3ff,  "on VIF0 too; the start checks it"},
        {1, {code(0x05, 0, 0x0007)},       &VifRegisterBlock::mode,  0x10003c50, 3,      "STMOD takes 2 bits"},
        {0, {code(0x07, 0, 0xabcd)},       &VifRegisterBlock::mark,  0x10003830, 0xabcd, "MARK"},
        {1, {code(0x03, 0, 0x07ff)},       &VifRegisterBlock::base,  0x10003ca0, 0x3ff,  "BASE takes 10 bits"},
        {1, {code(0x02, 0, 0x0fff)},       &VifRegisterBlock::ofst,  0x10003cb0, 0x3ff,  "OFFSET takes 10 bits"},
        {0, {code(0x20, 0, 0), 0xdeadbeef}, &VifRegisterBlock::mask, 0x10003870, 0xdeadbeef, "STMASK takes its data word"},
        {1, {code(0x06, 0, 0x8000)},       &VifRegisterBlock::path3Masked, 0x10003cf0, 1, "MSKPATH3"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        resetMachine();
        EXPECT_EQ(c.words.size(), run(c.unit, c.words));
        EXPECT_EQ(c.expected, vifRegs(c.unit).*c.field);
        // The same value is read a second time at the guest's address, so a handler that updated
        // only one of the two views would fail.
        EXPECT_EQ(c.expected, eeHwReg(c.address));
        EXPECT_EQ(0u, vifState(c.unit).curCmd);
        EXPECT_FALSE(vifState(c.unit).stalled);
    }
    resetMachine();
    run(1, {code(0x07, 0, 0x1)});
    // MARK has a second effect that the table does not cover: besides storing its value it sets
    // MRK in the status.
    EXPECT_TRUE(vif1Regs().stat & VifStat::MRK);
    EXPECT_EQ(code(0x07, 0, 0x1), eeHwReg(0x10003c80)) << "VIF1_CODE";
}

// --- micro programs ----------------------------------------------------------------------------

TEST_F(VifCommands, TwoMscalsOnVif1AlternateTheDoubleBuffer)
{
    VifRegisterBlock& regs = vif1Regs();
    // DBF is set by hand so that its reset by OFFSET can be seen.
    regs.stat = VifStat::DBF;
    // BASE comes before OFFSET because OFFSET copies BASE to TOPS; in the other order TOPS would
    // not receive 0x100.
    feed(1, {code(0x03, 0, 0x100), code(0x02, 0, 0x40), code(0x04, 0, 0x12)});
    EXPECT_FALSE(regs.stat & VifStat::DBF) << "OFFSET resets DBF";
    EXPECT_EQ(0x100u, regs.tops) << "and TOPS to BASE";

    struct Step {
        u32 top, tops;
        bool dbf;
    };
    // Each start copies TOPS to TOP, flips DBF and sets TOPS for the next start: BASE + OFFSET =
    // 0x140 when DBF becomes set, BASE = 0x100 when it becomes clear. The third step shows that
    // the pair repeats.
    const Step steps[] = {{0x100, 0x140, true}, {0x140, 0x100, false}, {0x100, 0x140, true}};
    for (const Step& s : steps) {
        feed(1, {code(0x14, 0, 0x20)});
        EXPECT_EQ(s.top, regs.top) << "TOP latches TOPS";
        EXPECT_EQ(s.tops, regs.tops);
        EXPECT_EQ(s.dbf, (regs.stat & VifStat::DBF) != 0);
        EXPECT_EQ(0x12u, regs.itop) << "ITOP latches ITOPS";
    }
    // After three starts DBF is set and TOPS is 0x140. An OFFSET with an unchanged value still
    // resets both.
    feed(1, {code(0x02, 0, 0x40)});
    EXPECT_FALSE(regs.stat & VifStat::DBF);
    EXPECT_EQ(0x100u, regs.tops);
}

TEST_F(VifCommands, AStartRunsTheVuAndSchedulesItsEndEvent)
{
    for (int unit = 0; unit < 2; ++unit) {
        for (bool timingHack : {false, true}) {
            SCOPED_TRACE(testing::Message() << "unit " << unit << " EETimingHack " << timingHack);
            resetMachine();
            coreConfig.Gamefixes.EETimingHack = timingHack;
            // The unit's own byte is 0xf0 or 0xfe, with the running bit clear so that the start is
            // not put off. That byte ends up 0 as a whole, and the other byte, 0x0f, must come
            // through unchanged.
            vpuStatWord() = unit ? 0xfe0f : 0x0ff0; // the other unit's byte stays
            // The NOP behind the start stays unread: the pause comes even though the start itself
            // is complete and curCmd is 0.
            EXPECT_EQ(1u, run(unit, {code(0x14, 0, 0x20), nop}));
            const VifState& vif = vifState(unit);
            EXPECT_TRUE(vif.stalled) << "processing pauses after every start";
            EXPECT_EQ(0u, vif.curCmd);
            EXPECT_TRUE(vifRegs(unit).stat & VifStat::VEW);
            EXPECT_EQ(0x100u, (unit ? VU1 : VU0).VI[REG_TPC].UL) << "the address is IMMEDIATE x 8";
            const u32 event = unit ? EeEvent::Vu1Finish : EeEvent::Vu0Finish;
            EXPECT_TRUE(pending(event));
            // The timing hack changes only when the end event comes, 8 cycles instead of 1; the VU
            // itself has already run inside the command.
            EXPECT_EQ(timingHack ? 8 : 1, cpuRegs.eventDelay[event]);
            // The scripted VU's program ends at once: the unit's running bit is set and cleared.
            EXPECT_EQ(unit ? 0x000fu : 0x0f00u, vpuStatWord());
            const ScriptedVu& vu = unit ? VifTest::scriptedVu1 : VifTest::scriptedVu0;
            EXPECT_EQ(std::vector<u32>{unit ? 3000000u : 6144u}, vu.executed);
        }
    }
}

TEST_F(VifCommands, MscntContinuesAtTpc)
{
    for (int unit = 0; unit < 2; ++unit) {
        resetMachine();
        (unit ? VU1 : VU0).VI[REG_TPC].UL = 0x55;
        // The IMMEDIATE of 0x20 would give address 0x100 if MSCNT used it. The start gets
        // 0xffffffff in place of an address, and TPC keeps its 0x55.
        run(unit, {code(0x17, 0, 0x20)});
        EXPECT_EQ(0x55u, (unit ? VU1 : VU0).VI[REG_TPC].UL);
        ASSERT_EQ(1u, UnitCalls::calls.size());
        EXPECT_EQ(0xffffffffu, UnitCalls::calls[0].a);
        EXPECT_TRUE(vifState(unit).stalled);
    }
}

TEST_F(VifCommands, AStartWhileTheVuRunsConsumesOnlyItsVifcodeAndWaits)
{
    // MSCAL, MSCALF and MSCNT must behave alike here. The VIFcode is consumed and kept in curCmd,
    // so the start can be resumed without reading it again, and no end event is scheduled by the
    // waiting command.
    const u32 starts[] = {code(0x14, 0, 0x20), code(0x15, 0, 0x20), code(0x17, 0, 0)};
    for (int unit = 0; unit < 2; ++unit)
        for (u32 start : starts) {
            SCOPED_TRACE(testing::Message() << "unit " << unit << " " << std::hex << start);
            resetMachine();
            vifRegs(unit).stat = VifStat::VEW;
            EXPECT_EQ(1u, run(unit, {start, nop}));
            const VifState& vif = vifState(unit);
            EXPECT_TRUE(vif.vuWait);
            EXPECT_TRUE(vif.stalled);
            EXPECT_EQ(start >> 24, vif.curCmd) << "the start waits for the VU-end event";
            EXPECT_TRUE(UnitCalls::calls.empty());
            EXPECT_EQ(0u, cpuRegs.eventPending);
        }
}

TEST_F(VifCommands, MpgWhileTheVuRunsConsumesNothing)
{
    vif1Regs().stat = VifStat::VEW;
    // Unlike a start, MPG returns 0 words and stays in phase 0. Whoever feeds the loop has to
    // offer the same VIFcode again, followed by its data.
    EXPECT_EQ(0u, run(1, {code(0x4a, 1, 0), 1, 2}));
    EXPECT_TRUE(vif1State.vuWait);
    EXPECT_TRUE(vif1State.stalled);
    EXPECT_EQ(0x4au, vif1State.curCmd);
    EXPECT_EQ(0u, vif1State.phase) << "the VIFcode is read again";
}

TEST_F(VifCommands, FlusheWaitsForTheVuOnTheDmaSide)
{
    for (int unit = 0; unit < 2; ++unit) {
        resetMachine();
        vifRegs(unit).stat = VifStat::VEW;
        // FLUSHE is consumed and finished although it has to wait; what waits is the NOP behind
        // it. With the VU idle, in the second half, both words go through in one call.
        EXPECT_EQ(1u, run(unit, {code(0x10, 0, 0), nop}));
        EXPECT_TRUE(vifState(unit).vuWait);
        EXPECT_TRUE(vifState(unit).stalled);
        EXPECT_EQ(0u, vifState(unit).curCmd) << "FLUSHE itself is complete";
        resetMachine();
        EXPECT_EQ(2u, run(unit, {code(0x10, 0, 0), nop}));
        EXPECT_FALSE(vifState(unit).vuWait);
    }
}

TEST_F(VifCommands, ItopsBeyondTheUnitsRangeIsReportedAndCut)
{
    // 0x1ff is stored in full by ITOP and only cut to VIF0's 8 bits when the program starts: 0x1ff
    // & 0xff = 0xff. The cut value goes back to ITOPS as well as to ITOP.
    feed(0, {code(0x04, 0, 0x1ff), code(0x14, 0, 0)});
    EXPECT_EQ(std::vector<std::wstring>{L"VIF0 ITOP overrun! 1ff"}, lines());
    EXPECT_EQ(0xffu, vif0Regs().itops);
    EXPECT_EQ(0xffu, vif0Regs().itop);

    resetMachine();
    vif1Regs().itops = 0x400; // only a guest register write gets it there
    feed(1, {code(0x14, 0, 0)});
    EXPECT_EQ(std::vector<std::wstring>{L"VIF1 ITOP overrun! 400"}, lines());
    // 0x400 is cut to 10 bits and gives 0. A limit to the largest value would have given 0x3ff.
    EXPECT_EQ(0u, vif1Regs().itop);

    resetMachine();
    feed(1, {code(0x04, 0, 0x3ff), code(0x14, 0, 0)});
    EXPECT_TRUE(lines().empty()) << "1023 is in range on VIF1";
    EXPECT_EQ(0x3ffu, vif1Regs().itop);
}

TEST_F(VifCommands, InMtvuModeVif1StartsAreQueuedToTheVu1Thread)
{
    mtvuMode(true);
    feed(1, {code(0x03, 0, 0x10), code(0x02, 0, 0x20), code(0x04, 0, 0x7), code(0x14, 0, 0x30),
             code(0x17, 0, 0)});
    ASSERT_EQ(2u, MtvuQueued::queued().executes.size());
    // 0x30 * 8 = 0x180. The values of TOP and ITOP travel with the queued start, since the
    // registers move on: the second entry already has TOP 0x10 + 0x20 = 0x30.
    EXPECT_EQ(0x180u, MtvuQueued::queued().executes[0].address);
    EXPECT_EQ(0x10u, MtvuQueued::queued().executes[0].top);
    EXPECT_EQ(0x7u, MtvuQueued::queued().executes[0].itop);
    EXPECT_EQ(0xffffffffu, MtvuQueued::queued().executes[1].address) << "MSCNT continues at TPC";
    EXPECT_EQ(0x30u, MtvuQueued::queued().executes[1].top);
    EXPECT_TRUE(VifTest::scriptedVu1.executed.empty());
    EXPECT_EQ(0u, vpuStatWord()) << "VU1's running bit is the VU1 thread's";
    // The end event is scheduled as without the thread, although no program has run on this side.
    EXPECT_TRUE(pending(EeEvent::Vu1Finish));
}

// A program the EE started (VEW clear): the MSCAL is deferred to VIF0's VU-end event, which it
// arms, instead of waiting inside the start.
TEST_F(VifCommands, Vu0StillRunningDefersTheStartToTheEndEvent)
{
    // Only the VU's own running bit is set. VIF0's VEW is clear, so the check that makes a start
    // wait for a VIF-started program does not apply.
    vpuStatWord() = 1;
    // The program would still need 100 cycles, so the command cannot get round the wait by finding
    // it finished.
    VifTest::scriptedVu0.programCycles = 100;
    run(0, {code(0x14, 0, 4)});
    EXPECT_TRUE(lines().empty());
    EXPECT_TRUE(VifTest::scriptedVu0.executed.empty()) << "nothing runs inside the command";
    EXPECT_TRUE(vif0State.vuWait);
    EXPECT_TRUE(pending(EeEvent::Vu0Finish));
    EXPECT_NE(0x20u, VU0.VI[REG_TPC].UL) << "not started";
}

// --- waits for the GIF ---------------------------------------------------------------------------

TEST_F(VifCommands, FlushFlushaMscalfAndDirectWaitForTheGifPaths)
{
    // A state is applied after resetMachine and changes only what it names; the rest of the GIF is
    // idle.
    struct State {
        const char* name;
        std::function<void()> set;
    };
    const State states[] = {
        {"all paths idle", [] {}},
        {"path 1 busy", [] { gifUnit.path[0].writeEnd = 32; }},
        {"path 1 with MTVU packets",
         [] {
             mtvuMode(true);
             gifUnit.path[0].mtvuPacketCount = 2;
         }},
        {"MTVU path 1 counts only its packets",
         [] {
             // With the VU1 thread on, path 1 is judged by its packet count alone, so 32 bytes in
             // the buffer do not hold up FLUSH.
             mtvuMode(true);
             gifUnit.path[0].writeEnd = 32;
         }},
        {"path 2 busy", [] { gifUnit.path[1].state = GifPathPacked; }},
        {"path 2 with data to parse", [] { gifUnit.path[1].writeEnd = 16; }},
        {"path 3 in an image", [] { gifUnit.path[2].state = GifPathImage; }},
        {"path 3 waiting after a packet", [] { gifUnit.path[2].state = GifPathWait; }},
        {"a FIFO packet without EOP",
         [] {
             // The warning needs all of this together: a FIFO transfer, a packet still open, and
             // nothing left to parse, since writeEnd equals parseOffset. The DMA case and the case
             // with data left each change one part and expect no warning.
             gifUnit.lastKind = GifTransferFifo;
             gifUnit.path[2].state = GifPathPacked;
             gifUnit.path[2].writeEnd = gifUnit.path[2].parseOffset = 48;
         }},
        {"a DMA packet without EOP",
         [] {
             gifUnit.lastKind = 0x502;
             gifUnit.path[2].state = GifPathPacked;
         }},
        {"a FIFO packet with data left",
         [] {
             gifUnit.lastKind = GifTransferFifo;
             gifUnit.path[2].state = GifPathPacked;
             gifUnit.path[2].writeEnd = 64;
         }},
        {"path 1 holds the GIF", [] { eeHwReg(0x10003020) = 1u << GifStat::ApathShift; }},
    };
    const u32 flush = code(0x11, 0, 0), flusha = code(0x13, 0, 0), mscalf = code(0x15, 0, 0x10),
              direct = code(0x50, 0, 1);
    // Three ways of waiting show in the consumed count. FLUSH and FLUSHA take 0 words and are read
    // again; a refused DIRECT takes its VIFcode but none of the data; MSCALF takes its VIFcode and
    // starts in any case. An idle DIRECT runs through all 6 words: the VIFcode, one quadword and
    // the NOP.
    struct Case {
        const char* state;
        u32 command;
        bool waits; // VGW and stalled
        u32 consumed;
        bool warned;
    };
    // clang-format off
    const Case cases[] = {
        {"all paths idle",                       flush,  false, 2, false},
        {"all paths idle",                       flusha, false, 2, false},
        {"all paths idle",                       mscalf, false, 1, false},
        {"all paths idle",                       direct, false, 6, false},
        {"path 1 busy",                          flush,  true,  0, false},
        {"path 1 busy",                          flusha, true,  0, false},
        {"path 1 busy",                          mscalf, true,  1, false},
        {"path 1 with MTVU packets",             flush,  true,  0, false},
        {"path 1 with MTVU packets",             mscalf, true,  1, false},
        {"MTVU path 1 counts only its packets",  flush,  false, 2, false},
        {"path 2 busy",                          flush,  true,  0, false},
        {"path 2 busy",                          flusha, true,  0, false},
        {"path 2 busy",                          mscalf, true,  1, false},
        {"path 2 with data to parse",            flush,  true,  0, false},
        {"path 3 in an image",                   flush,  false, 2, false},
        {"path 3 in an image",                   flusha, true,  0, false},
        {"path 3 in an image",                   mscalf, false, 1, false},
        {"path 3 waiting after a packet",        flusha, true,  0, false},
        {"a FIFO packet without EOP",            flusha, true,  0, true},
        {"a FIFO packet without EOP",            flush,  false, 2, false},
        {"a DMA packet without EOP",             flusha, true,  0, false},
        {"a FIFO packet with data left",         flusha, true,  0, false},
        {"path 1 holds the GIF",                 direct, true,  1, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.state << ", " << std::hex << c.command);
        resetMachine();
        // States are found by name, so the strings in the two tables have to match exactly: an
        // unknown name would leave the GIF idle.
        for (const State& s : states)
            if (std::string(s.name) == c.state) s.set();
        VifRegisterBlock& regs = vif1Regs();
        // With VGW set beforehand, the cases that do not wait also prove that the command clears
        // it.
        regs.stat = VifStat::VGW; // left from an earlier wait
        // The quadword is a GIF tag with EOP, no data and the IMAGE format, a complete packet by
        // itself, so path 2 is not left in the middle of one.
        const std::vector<u32> words = c.command == direct
                                           ? std::vector<u32>{direct, 0x8000, 2u << 26, 0, 0, nop}
                                           : std::vector<u32>{c.command, nop};
        EXPECT_EQ(c.consumed, run(1, words));
        EXPECT_EQ(c.waits, (regs.stat & VifStat::VGW) != 0);
        const bool started = c.command == mscalf;
        // MSCALF stalls the loop even with the GIF idle, because processing pauses after a start;
        // for the other commands a stall means a wait.
        EXPECT_EQ(c.waits || started, vif1State.stalled != 0);
        if (c.consumed == 0) {
            EXPECT_EQ(c.command >> 24, vif1State.curCmd) << "the command stays pending";
        }
        EXPECT_EQ(started ? 1u : 0u, UnitCalls::calls.size()) << "MSCALF starts whatever the GIF does";
        const std::vector<std::wstring> warning = {L"Vif FlushA - path3 has no more data, but didn't EOP"};
        EXPECT_EQ(c.warned ? warning : std::vector<std::wstring>{}, lines());
    }
}

TEST_F(VifCommands, ARefusedDirectResumesFromTheSameWord)
{
    u32& gifStat = eeHwReg(0x10003020);
    gifStat = 1u << GifStat::ApathShift; // path 1 holds the GIF
    // DIRECTHL of an IMAGE packet with one quadword of data.
    const std::vector<u32> words = {code(0x51, 0, 2), 0x8001, 2u << 26, 0, 0, 5, 6, 7, 8, nop};
    EXPECT_EQ(1u, run(1, words));
    // P2Q marks path 2 as queued for the GIF. The VIFcode is gone, but the count of 8 words still
    // to come is kept for the next call.
    EXPECT_TRUE(gifStat & GifStat::P2Q);
    EXPECT_EQ(8u, vif1State.wordsLeft);
    EXPECT_EQ(0u, gifUnit.path[1].writeEnd) << "nothing taken";
    gifStat = 0;
    // Starts behind the VIFcode that was already consumed: 8 data words and the NOP make 9. If the
    // refused call had taken data, the 32 bytes compared below would be short or shifted.
    EXPECT_EQ(9u, runLoop(1, words.data() + 1, 9));
    EXPECT_FALSE(vif1Regs().stat & VifStat::VGW);
    EXPECT_EQ(u32(GifTransferDirectHl), gifUnit.lastKind);
    const GifPathBuffer& path2 = gifUnit.path[1];
    ASSERT_EQ(32u, path2.writeEnd);
    EXPECT_EQ(0, std::memcmp(words.data() + 1, path2.buffer, 32)) << "each word once, in order";
    EXPECT_TRUE(path2.IsFinished()) << "the GIF sent the packet on";
}

TEST_F(VifCommands, DirectSizes)
{
    run(1, {code(0x50, 0, 0)});
    // 65536 quadwords of 4 words are 0x40000 words. The count is set when the VIFcode is read,
    // before any data arrives.
    EXPECT_EQ(0x40000u, vif1State.wordsLeft) << "IMMEDIATE 0 is 65536 quadwords";
    EXPECT_EQ(1u, vif1State.phase);
    resetMachine();
    run(1, {code(0x50, 0, 3)});
    // 3 quadwords are 12 words; the block of 5 leaves 7, and the command stays current in phase 1.
    EXPECT_EQ(12u, vif1State.wordsLeft);
    // A block that runs out leaves the rest for the next one.
    EXPECT_EQ(5u, runLoop(1, std::vector<u32>(5, 9).data(), 5));
    EXPECT_EQ(7u, vif1State.wordsLeft);
    EXPECT_EQ(0x50u, vif1State.curCmd);
    // A restored state in phase 1 with nothing left completes without a transfer.
    resetMachine();
    // After the reset wordsLeft is 0, a combination the VIFcode itself cannot produce, as its
    // smallest transfer is one quadword. The command has to end instead of waiting for data.
    vif1State.curCmd = 0x50;
    vif1State.phase = 1;
    run(1, {nop});
    EXPECT_EQ(std::vector<std::wstring>{L"Vif Direct: No Data Transfer?"}, lines());
    EXPECT_EQ(0u, vif1State.curCmd);
}

// --- MSKPATH3 ------------------------------------------------------------------------------------

TEST_F(VifCommands, Mskpath3MasksPath3)
{
    // Path 3 waiting together with VGW is the combination in which unmasking wakes VIF1 and the
    // GIF. With the mask bit set, the same starting point must change neither the path nor the
    // events.
    gifUnit.path[2].state = GifPathWait;
    vif1Regs().stat = VifStat::VGW;
    run(1, {code(0x06, 0, 0x8000)});
    EXPECT_EQ(1u, vif1Regs().path3Masked);
    EXPECT_EQ(2u, eeHwReg(0x10003020)) << "GIF_STAT.M3P";
    EXPECT_EQ(u32(GifPathWait), gifUnit.path[2].state) << "masking lets nothing go";
    EXPECT_EQ(0u, cpuRegs.eventPending);
}

TEST_F(VifCommands, UnmaskingPath3LetsTheGifGoOn)
{
    const u32 gifChcr = 0x1000a000, gifMadr = 0x1000a010, gifQwc = 0x1000a020, gifTadr = 0x1000a030,
              sprFromMadr = 0x1000d010, dmacCtrl = 0x1000e000, dmacStat = 0x1000e010, gifStat = 0x10003020;
    // The cases go through the decisions behind an unmask: a waiting path 3 goes idle, with VIF1
    // woken only if VGW was set; otherwise the outcome depends on the MFIFO setting, a queued
    // SIGNAL, and whether the GIF channel is running with DMA enabled. With STR clear nothing is
    // scheduled.
    struct Case {
        const char* why;
        u32 path3State;
        bool vgw;
        u32 ctrl; // D_CTRL: DMAE bit 0, MFD bits 2-3
        bool signal;
        bool str;
        u32 qwc;
        bool packetEnding;
        bool timingHack;
        // What follows.
        u32 path3After;
        s32 vif1Delay, gifDelay; // -1: not scheduled
        // The real channel steps run here, so the name only selects which effects are expected
        // below.
        const char* call;        // GIF channel step run, or null (seen by its effects below)
        bool finished;           // the GIF channel ended here
        bool warned;
    };
    // clang-format off
    const Case cases[] = {
        {"Wait with VGW: VIF1 first, the GIF later", GifPathWait, true, 1, false, true, 4, false, false,
         GifPathIdle, 1, 16, nullptr, false, false},
        {"the same delays under EETimingHack", GifPathWait, true, 1, false, true, 4, false, true,
         GifPathIdle, 8, 8, nullptr, false, false},
        {"Wait without VGW, the channel idle", GifPathWait, false, 1, false, false, 0, false, false,
         GifPathIdle, -1, -1, nullptr, false, false},
        {"GIF MFIFO: its handler runs", GifPathIdle, true, 0xd, false, true, 4, false, false,
         GifPathIdle, -1, -1, "dmaIrqGIFMfifo", false, false},
        {"a queued SIGNAL: the GIF event later", GifPathIdle, false, 1, true, true, 4, false, false,
         GifPathIdle, -1, 128, nullptr, false, false},
        {"STR with QWC 0 and the packet ending: the channel ends", GifPathIdle, false, 1, false, true, 0, true, false,
         GifPathIdle, -1, -1, nullptr, true, false},
        {"STR with data and DMAE: the GIF event runs at once", GifPathIdle, false, 1, false, true, 4, false, false,
         GifPathIdle, -1, -1, "dmaIrqGIF", false, false},
        {"STR with the packet not ended", GifPathIdle, false, 1, false, true, 0, false, false,
         GifPathIdle, -1, -1, "dmaIrqGIF", false, false},
        {"DMAE clear: re-scheduled", GifPathIdle, false, 0, false, true, 4, false, false,
         GifPathIdle, -1, 64, nullptr, false, true},
        {"nothing to do", GifPathIdle, false, 1, false, false, 4, false, false,
         GifPathIdle, -1, -1, nullptr, false, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        resetMachine();
        std::memset(gsPrivRegs, 0, sizeof(gsPrivRegs));
        coreConfig.Gamefixes.EETimingHack = c.timingHack;
        gifUnit.path[2].state = c.path3State;
        gifUnit.signalQueued = c.signal;
        gifDmaState.path3Finished = c.packetEnding;
        // The register is masked by hand so that the command has something to undo.
        vif1Regs().path3Masked = 1;
        vif1Regs().stat = c.vgw ? u32(VifStat::VGW) : 0u;
        // M3P is bit 1 and the FIFO count starts at bit 24. Clearing the mask alone must leave
        // 0x1f000000.
        eeHwReg(gifStat) = 0x1f000002; // M3P and a FIFO count
        eeHwReg(dmacCtrl) = c.ctrl;
        eeHwReg(gifChcr) = c.str ? 0x100 : 0;
        eeHwReg(gifQwc) = c.qwc;
        // A step that gets as far as the data reports the missing memory with its own console
        // line, which is how the test recognises it. With QWC 0 no data is looked for and the line
        // does not appear.
        eeHwReg(gifMadr) = 0x1fff0000; // maps to nothing: a step that reaches the data says so
        eeHwReg(gifTadr) = 0;
        // The read position in TADR equals the write position, which is what makes the ring empty.
        eeHwReg(sprFromMadr) = 0; // the MFIFO ring is empty
        gsCsr() = 1u << 15;       // the FIFO holds data

        // The command consumes its one word in each case; what the GIF does afterwards does not
        // hold it up.
        EXPECT_EQ(1u, run(1, {code(0x06, 0, 0)}));

        EXPECT_EQ(0u, vif1Regs().path3Masked);
        EXPECT_EQ(c.path3After, gifUnit.path[2].state);
        EXPECT_EQ(c.vif1Delay >= 0, pending(EeEvent::Vif1));
        if (c.vif1Delay >= 0) {
            EXPECT_EQ(c.vif1Delay, cpuRegs.eventDelay[EeEvent::Vif1]);
        }
        const std::string step = c.call ? c.call : "";
        // The normal step reaches the data (or ends its empty block) and runs again at once.
        const s32 gifDelay = step == "dmaIrqGIF" ? 0 : c.gifDelay;
        // A normal step that ran leaves the GIF event pending with delay 0, so its delay is not
        // the -1 of the table. For the other cases the table's value holds.
        EXPECT_EQ(gifDelay >= 0, pending(EeEvent::Gif));
        if (gifDelay >= 0) {
            EXPECT_EQ(gifDelay, cpuRegs.eventDelay[EeEvent::Gif]);
        }
        // The MFIFO drain finds its ring empty and looks again 4 cycles later.
        EXPECT_EQ(step == "dmaIrqGIFMfifo", pending(EeEvent::GifMfifo));
        if (step == "dmaIrqGIFMfifo") {
            EXPECT_EQ(4, cpuRegs.eventDelay[EeEvent::GifMfifo]);
        }
        // No stubbed routine may have been called in place of the real steps.
        EXPECT_TRUE(UnitCalls::routines().empty());
        if (c.finished) {
            // Only the case with STR, QWC 0 and a packet ending gets here. The channel's end also
            // clears STR, raises its interrupt status and uses up path3Finished; with the packet
            // still open the step leaves the channel running.
            EXPECT_EQ(0u, eeHwReg(gifStat)) << "M3P cleared by the command, FQC by the channel's end";
            EXPECT_EQ(0u, eeHwReg(gifChcr));
            EXPECT_EQ(1u << 14, gsCsr()) << "the GS FIFO is empty";
            EXPECT_EQ(1u << 2, eeHwReg(dmacStat)) << "CIS2";
            EXPECT_FALSE(gifDmaState.path3Finished);
        } else {
            // The normal step sets the FIFO count to the quadwords left (at most 16).
            const u32 fqc = step == "dmaIrqGIF" ? std::min(c.qwc, 16u) << 24 : 0x1f000000u;
            // For QWC 4 the normal step leaves 4 << 24 = 0x04000000 and for QWC 0 it leaves 0.
            // Where no such step ran, the old count of 0x1f stays.
            EXPECT_EQ(fqc, eeHwReg(gifStat)) << "M3P cleared";
            EXPECT_EQ(1u << 15, gsCsr());
            EXPECT_EQ(0u, eeHwReg(dmacStat));
        }
        // The two lines belong to different cases: one needs DMAE clear, the other needs a step
        // that reached the data.
        std::vector<std::wstring> warning;
        if (c.warned) warning.push_back(L"gs dma masked, re-scheduling...");
        if (step == "dmaIrqGIF" && c.qwc) warning.push_back(L"Hackfix - NULL GIFchain");
        EXPECT_EQ(warning, lines());
        EXPECT_EQ(0u, vif1State.curCmd);
    }
}

// --- undefined codes ---------------------------------------------------------------------------

TEST_F(VifCommands, UndefinedCodesAreReportedUnlessMe1)
{
    struct Case {
        int unit;
        u32 command;
        const wchar_t* line;
    };
    // Codes 02, 03, 06, 11, 13, 50 and 51 are valid on VIF1 and undefined only on VIF0, so the
    // unit matters as well as the number. 67, 77 and 7b lie in the UNPACK range but name no
    // format.
    const Case cases[] = {
        {0, 0x02, L"Vif0: Unknown VifCmd! [2]"},  {0, 0x03, L"Vif0: Unknown VifCmd! [3]"},
        {0, 0x06, L"Vif0: Unknown VifCmd! [6]"},  {0, 0x11, L"Vif0: Unknown VifCmd! [11]"},
        {0, 0x13, L"Vif0: Unknown VifCmd! [13]"}, {0, 0x50, L"Vif0: Unknown VifCmd! [50]"},
        {0, 0x51, L"Vif0: Unknown VifCmd! [51]"}, {0, 0x67, L"Vif0: Unknown VifCmd! [67]"},
        {1, 0x67, L"Vif1: Unknown VifCmd! [67]"}, {1, 0x77, L"Vif1: Unknown VifCmd! [77]"},
        {1, 0x7b, L"Vif1: Unknown VifCmd! [7b]"}, {1, 0x08, L"Vif1: Unknown VifCmd! [8]"},
        {0, 0x4b, L"Vif0: Unknown VifCmd! [4b]"},
    };
    for (const Case& c : cases)
        for (bool me1 : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << "unit " << c.unit << " " << std::hex << c.command << " ME1 " << me1);
            resetMachine();
            VifRegisterBlock& regs = vifRegs(c.unit);
            regs.err = me1 ? u32(VifErr::ME1) : 0u;
            // NUM and IMMEDIATE are nonzero, yet no data is awaited: with ME1 set, the two words
            // behind the code are read as NOPs and all 3 are consumed.
            const u32 consumed = run(c.unit, {code(c.command, 0x12, 0x3456), nop, nop});
            EXPECT_EQ(me1 ? std::vector<std::wstring>{} : std::vector<std::wstring>{c.line}, lines());
            EXPECT_EQ(!me1, (regs.stat & VifStat::ER1) != 0);
            EXPECT_EQ(!me1, vifState(c.unit).stalled != 0);
            EXPECT_EQ(me1 ? 3u : 1u, consumed) << "the VIFcode alone is dropped";
            EXPECT_EQ(0u, vifState(c.unit).curCmd);
        }
}

TEST_F(VifCommands, AnUndefinedCommandInPhase1IsABadVifcode)
{
    // In phase 1 the loop resumes curCmd without a new VIFcode, so an undefined command can only
    // get here from outside. The word 7 has command byte 0 and would itself read as a NOP.
    vif0State.curCmd = 0x02;
    vif0State.phase = 1;
    EXPECT_EQ(3u, run(0, {7, nop, nop}));
    EXPECT_EQ(std::vector<std::wstring>{L"Vif0 bad vifcode! [CMD = 2]"}, lines());
    EXPECT_EQ(0u, vif0State.curCmd);
}

// --- MPG ---------------------------------------------------------------------------------------

TEST_F(VifCommands, MpgWritesOnlyChangedRangesAndDropsTheirTranslations)
{
    // 256 instructions of 2 words are 512 words, and 0x7f * 8 = 0x3f8 is the byte offset.
    run(1, {code(0x4a, 0, 0x7f)});
    EXPECT_EQ(512u, vif1State.wordsLeft) << "NUM 0 is 256 instructions";
    EXPECT_EQ(0x3f8u, vif1State.dataPos);

    resetMachine();
    const std::vector<u32> program = {code(0x4a, 2, 0x10), 0x11111111, 0x22222222, 0x33333333, 0x44444444};
    // VU1's micro memory starts at 0x2000 of the test's memory and VU0's at 0. Address 0x10 * 8 is
    // byte 0x80.
    u8* micro1 = vuMemory + 0x2000;
    std::memcpy(micro1 + 0x80, program.data() + 1, 16);
    EXPECT_EQ(5u, run(1, program));
    EXPECT_TRUE(ScriptedVu::drops.empty()) << "the same code: nothing to drop";

    resetMachine();
    std::memcpy(micro1 + 0x80, program.data() + 1, 16);
    // Byte 0x8d belongs to the fourth word, 0x44444444. With that single difference the 16 bytes
    // of the transfer count as changed together.
    micro1[0x8d] = 0;
    run(1, program);
    ASSERT_EQ(1u, ScriptedVu::drops.size());
    EXPECT_EQ(1, ScriptedVu::drops[0].unit);
    EXPECT_EQ(0x80u, ScriptedVu::drops[0].offset);
    EXPECT_EQ(16u, ScriptedVu::drops[0].size) << "one changed byte drops the whole range";
    EXPECT_EQ(0x44u, micro1[0x8d]);

    resetMachine();
    // 0x1ff * 8 = 0xff8 is the last instruction of VU0's 4 KB, so a transfer of one instruction
    // just fits and does not wrap.
    run(0, {code(0x4a, 1, 0x1ff), 0x55, 0x66});
    EXPECT_EQ(0x55u, vuMemory[0xff8]) << "VIF0 writes VU0's micro memory";
    ASSERT_EQ(1u, ScriptedVu::drops.size());
    EXPECT_EQ(0, ScriptedVu::drops[0].unit);
    EXPECT_EQ(0xff8u, ScriptedVu::drops[0].offset);
}

TEST_F(VifCommands, MpgPastTheEndWrapsToTheStartOfMicroMemory)
{
    struct Case {
        int unit;
        u32 imm;
        u32 microBase, microSize;
        const wchar_t* line;
    };
    const Case cases[] = {
        {1, 0x7ff, 0x2000, 0x4000, L"Vif1 MPG Split Overflow"},
        {0, 0x1ff, 0x0000, 0x1000, L"Vif0 MPG Split Overflow"},
    };
    for (const Case& c : cases)
        for (bool split : {false, true}) {
            SCOPED_TRACE(testing::Message() << "unit " << c.unit << " split " << split);
            resetMachine();
            // Two instructions are sent to the address of the last one: the first still fits, the
            // second has to wrap. 0x7ff * 8 = 0x3ff8 on VU1 and 0x1ff * 8 = 0xff8 on VU0.
            const std::vector<u32> words = {code(0x4a, 2, c.imm), 0x11111111, 0x22222222, 0x33333333,
                                            0x44444444};
            // Split at the end of micro memory, the second block starts past it.
            feed(c.unit, words, split ? std::vector<size_t>{3} : std::vector<size_t>{});
            // The result has to be the same for both deliveries. In the split one the first block
            // ends exactly at the end of micro memory, so the wrap happens when the command
            // resumes.
            u32 end[2], start[2];
            std::memcpy(end, vuMemory + c.microBase + c.microSize - 8, 8);
            std::memcpy(start, vuMemory + c.microBase, 8);
            EXPECT_EQ(0x11111111u, end[0]);
            EXPECT_EQ(0x22222222u, end[1]);
            EXPECT_EQ(0x33333333u, start[0]) << "the overflowing words go to the start";
            EXPECT_EQ(0x44444444u, start[1]);
            // The data memory behind it keeps its contents.
            u32 touched = 0;
            // The memory starts out zero and the 16 program bytes are all nonzero, so the count of
            // nonzero bytes shows any write outside the two places.
            for (u32 i = 0; i < sizeof(vuMemory); ++i)
                touched += vuMemory[i] != 0;
            EXPECT_EQ(16u, touched) << "nothing else is written";
            // One drop for each side of the wrap; a single range of 16 bytes would reach past the
            // end of micro memory.
            ASSERT_EQ(2u, ScriptedVu::drops.size());
            EXPECT_EQ(c.microSize - 8, ScriptedVu::drops[0].offset);
            EXPECT_EQ(8u, ScriptedVu::drops[0].size);
            EXPECT_EQ(0u, ScriptedVu::drops[1].offset);
            EXPECT_EQ(8u, ScriptedVu::drops[1].size);
            const std::vector<std::wstring> diag = lines();
            ASSERT_FALSE(diag.empty());
            // Only the first line is compared; others may follow it.
            EXPECT_EQ(c.line, diag[0]);
        }
}

TEST_F(VifCommands, InMtvuModeMpgIsQueuedInTwoRangesWhenItWraps)
{
    mtvuMode(true);
    run(1, {code(0x4a, 2, 0x7ff), 0x11111111, 0x22222222, 0x33333333, 0x44444444});
    ASSERT_EQ(2u, MtvuQueued::queued().writes.size());
    // The wrap is resolved before queuing, so each entry is a plain range inside the 16 KB: 8
    // bytes at 0x3ff8 and 8 bytes at 0.
    EXPECT_TRUE(MtvuQueued::queued().writes[0].micro);
    EXPECT_EQ(0x3ff8u, MtvuQueued::queued().writes[0].offset);
    EXPECT_EQ((std::vector<u8>{0x11, 0x11, 0x11, 0x11, 0x22, 0x22, 0x22, 0x22}),
              MtvuQueued::queued().writes[0].bytes);
    EXPECT_EQ(0u, MtvuQueued::queued().writes[1].offset);
    EXPECT_EQ((std::vector<u8>{0x33, 0x33, 0x33, 0x33, 0x44, 0x44, 0x44, 0x44}),
              MtvuQueued::queued().writes[1].bytes);
    EXPECT_TRUE(ScriptedVu::drops.empty()) << "the VU1 thread drops the translations";
    for (u8 b : vuMemory)
        ASSERT_EQ(0, b) << "the core thread leaves VU1 memory alone";

    // VIF0 is never queued.
    resetMachine();
    // The mode is on here as well, so VIF0 writing directly is due to the unit and not to the
    // setting.
    mtvuMode(true);
    run(0, {code(0x4a, 1, 0), 1, 2});
    EXPECT_TRUE(MtvuQueued::queued().writes.empty());
    EXPECT_EQ(1u, vuMemory[0]);
}

// --- STROW and STCOL -------------------------------------------------------------------------

TEST_F(VifCommands, InMtvuModeTheWholeRowIsQueuedAfterEveryBlock)
{
    mtvuMode(true);
    // The old value in row[1] makes it visible that the whole row is queued: after the first
    // block, which brings one word, the copy is 0x10, 0xaa, 0, 0.
    vif1State.row[1] = 0xaa;
    run(1, {code(0x30, 0, 0), 0x10});
    EXPECT_EQ(0x30u, vif1State.curCmd);
    run(1, {0x20, 0x30, 0x40});
    // One copy per block, not per word: the second block brings three words and adds a single
    // entry.
    ASSERT_EQ(2u, MtvuQueued::queued().vifCopies.size());
    const u32 first[4] = {0x10, 0xaa, 0, 0}, second[4] = {0x10, 0x20, 0x30, 0x40};
    EXPECT_TRUE(MtvuQueued::queued().vifCopies[0].row);
    EXPECT_EQ(0, std::memcmp(first, MtvuQueued::queued().vifCopies[0].values, 16));
    EXPECT_EQ(0, std::memcmp(second, MtvuQueued::queued().vifCopies[1].values, 16));

    resetMachine();
    mtvuMode(true);
    run(1, {code(0x31, 0, 0), 1, 2, 3, 4});
    ASSERT_EQ(1u, MtvuQueued::queued().vifCopies.size());
    EXPECT_FALSE(MtvuQueued::queued().vifCopies[0].row) << "STCOL queues the column";

    resetMachine();
    // The reset has switched the mode off, so the same command leaves the queue empty.
    run(1, {code(0x30, 0, 0), 1, 2, 3, 4});
    EXPECT_TRUE(MtvuQueued::queued().vifCopies.empty()) << "nothing to queue without the VU1 thread";
}

// --- positions a restored state may hold -------------------------------------------------------

TEST_F(VifCommands, PositionsFromARestoredStateStayInsideTheirArrays)
{
    for (bool column : {false, true}) {
        SCOPED_TRACE(column ? "STCOL" : "STROW");
        resetMachine();
        VifState& vif = vif0State;
        for (u32 i = 0; i < 4; ++i) {
            vif.row[i] = 0x100 + i;
            vif.col[i] = 0x200 + i;
        }
        vif.curCmd = column ? 0x31 : 0x30;
        vif.phase = 1;
        // Position 6 is outside the 4 entries. It is reduced to 6 & 3 = 2, so the two remaining
        // words go to entries 2 and 3, and the other array must stay as it was.
        vif.dataPos = 6;
        vif.wordsLeft = 2;
        EXPECT_EQ(2u, run(0, {0xa, 0xb}));
        const u32 row[4] = {0x100, 0x101, column ? 0x102u : 0xau, column ? 0x103u : 0xbu};
        const u32 col[4] = {0x200, 0x201, column ? 0xau : 0x202u, column ? 0xbu : 0x203u};
        EXPECT_EQ(0, std::memcmp(row, vif.row, 16));
        EXPECT_EQ(0, std::memcmp(col, vif.col, 16));
        EXPECT_EQ(0u, vif.curCmd);
    }

    // MPG at any position writes inside the micro memory.
    resetMachine();
    vif1State.curCmd = 0x4a;
    vif1State.phase = 1;
    // Cut to the 16 KB of VU1's micro memory, 0x12345678 becomes offset 0x1678.
    vif1State.dataPos = 0x12345678;
    vif1State.wordsLeft = 2;
    EXPECT_EQ(2u, run(1, {0x01020304, 0x05060708}));
    u32 touched = 0;
    for (u32 i = 0; i < sizeof(vuMemory); ++i)
        touched += vuMemory[i] != 0;
    // The 8 bytes written are all nonzero, so the count shows that nothing landed anywhere else.
    // The first of them is 4, the low byte of 0x01020304.
    EXPECT_EQ(8u, touched);
    EXPECT_EQ(4u, vuMemory[0x2000 + 0x1678]);
}

} // namespace
