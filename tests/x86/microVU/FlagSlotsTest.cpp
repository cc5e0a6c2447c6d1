// The flag slots: which slot a read sees at a cycle, the order handed to the next block, and the
// re-ordering code at a block link run on planted registers.
#include <gtest/gtest.h>

#include <memory>

#include "MicroVuTestSupport.h"
#include "x86/microVU/MicroVuFlags.h"
#include "x86/microVU/MicroVuRegCache.h"
#include "x86/microVU/MicroVuUnit.h"
#include "x86emitter/HostCpu.h"

namespace
{
// One call of the slot picker: validAt[i] is the cycle from which slot i may be read, -1 marks a
// slot that holds nothing, and slot is the index a read at cycle must get.
struct PickRow {
    s32 validAt[4];
    s32 cycle;
    u32 slot;
};
// clang-format off
const PickRow pickRows[] = {
    {{-1, -1, 0, -1}, 0, 2},   // the one valid slot, at any cycle from its own
    {{-1, -1, 0, -1}, 100, 2},
    {{4, 5, 6, 7}, 3, 0},      // none valid yet: 0
    {{-1, -1, -1, -1}, 9, 0},  // none valid at all: 0
    {{4, 5, 6, 7}, 6, 2},      // the latest not above the cycle
    {{6, 2, 6, 1}, 7, 0},      // a tie goes to the lower index
};
// clang-format on

TEST(MicroVuFlagSlots, PickTheLatestValidSlot)
{
    for (const PickRow& row : pickRows)
        EXPECT_EQ(row.slot, mvuPickFlagSlot(row.validAt, row.cycle))
            << row.validAt[0] << " " << row.validAt[1] << " " << row.validAt[2] << " " << row.validAt[3]
            << " at " << row.cycle;
}

// The order is the picker's answer at cycle and at the three cycles after it. For {0, 5, -1, -1}
// at 3, cycles 3 and 4 see slot 0 and cycles 5 and 6 see slot 1, which gives {0, 0, 1, 1}. count
// is the number of different slots in the order, here 2.
struct OrderRow {
    s32 validAt[4];
    s32 cycle;
    u32 slots[4];
    u32 count;
};
// clang-format off
const OrderRow orderRows[] = {
    {{4, 5, 6, 7}, 4, {0, 1, 2, 3}, 4},
    {{-1, -1, 0, -1}, 0, {2, 2, 2, 2}, 1},
    {{0, 5, -1, -1}, 3, {0, 0, 1, 1}, 2},
    {{0, 4, 5, -1}, 3, {0, 1, 2, 2}, 3},
    {{3, -1, 6, 7}, 4, {0, 0, 2, 3}, 3},
    {{7, 4, 5, 6}, 4, {1, 2, 3, 0}, 4},
};
// clang-format on

TEST(MicroVuFlagSlots, OrderPicksFourCyclesInARow)
{
    for (const OrderRow& row : orderRows) {
        const MvuSlotOrder order = mvuOrderFlagSlots(row.validAt, row.cycle);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(row.slots[i], order.slot[i]) << "row at cycle " << row.cycle << " place " << i;
        EXPECT_EQ(row.count, order.count);
    }
}

// The status registers, MAC and clip slots and xmm7 planted, re-ordered, and stored.
struct alignas(16) Planted {
    // Sixteen bytes, so the quadword after it also starts on a 16-byte boundary, which the MOVAPS
    // load and store in RunExit need.
    u32 status[4];
    Quad qp;
};
Planted plantedIn, plantedOut;

class BlockExitFlagsTest : public MicroVu0CacheFixture
{
protected:
    void TearDown() override
    {
        MicroVu0CacheFixture::TearDown();
        // mvuUnit0 outlives the test, so the exact kinds and current lanes set here would
        // otherwise change what a later test emits.
        mvuUnit0.compile.block.pState = MvuPipeState{};
        mvuUnit0.qLane = mvuUnit0.pLane = 0;
    }

    // Status slots 0 to 3 go into ebx, ebp, esi and edi and the Q/P quadword into xmm7; the exit
    // code runs on them and the same registers are stored to plantedOut. The MAC and clip slots
    // live in the unit's memory, so the tests look at them there.
    void RunExit(const MvuFlagTimeline& timeline)
    {
        MicroVuUnit& unit = mvuUnit0;
        runEmitted([&] {
            const xHostReg32 regs[4] = {ebx, ebp, esi, edi};
            // The 32-bit calling convention has the callee preserve these four, so they are saved
            // here and popped in reverse order below.
            for (const xHostReg32& r : {ebx, ebp, esi, edi})
                xPushReg(r);
            for (int i = 0; i < 4; ++i)
                xMovRegMem(regs[i], xMemOperand(&plantedIn.status[i]));
            xMovPackedLoad(xSimd::MOVAPS, xmm7, xMemOperand(plantedIn.qp.w));
            mvuEmitBlockExitFlags(unit, timeline);
            for (int i = 0; i < 4; ++i)
                xMovMemReg(xMemOperand(&plantedOut.status[i]), regs[i]);
            xMovPackedStore(xSimd::MOVAPS, xMemOperand(plantedOut.qp.w), xmm7);
            for (const xHostReg32& r : {edi, esi, ebp, ebx})
                xPopReg(r);
        });
    }
};

// One timeline serves all three kinds, so each must end in the same order. The row {7, 4, 5, 6} at
// cycle 4 gives 1, 2, 3, 0: status register 0 ends with 0x222 and register 3 with 0x111, a full
// rotation that needs a spare copy of one value.
TEST_F(BlockExitFlagsTest, EveryOrderGivesEachSlotTheValueOfItsPickedSlot)
{
    MicroVuUnit& unit = mvuUnit0;
    unit.compile.block.pState.exactFlags = 7;
    plantedIn = {{0x111, 0x222, 0x333, 0x444}, {{1, 2, 3, 4}}};
    for (const OrderRow& row : orderRows) {
        MvuFlagTimeline timeline{};
        for (int i = 0; i < 4; ++i) {
            timeline.statusAt[i] = timeline.macAt[i] = timeline.clipAt[i] = row.validAt[i];
        }
        timeline.cycles = row.cycle;
        // Planted anew for each row, as the exit code reorders these slots in place.
        for (int i = 0; i < 4; ++i)
            unit.macSlots[i] = unit.clipSlots[i] = 0xA0 + i;
        RunExit(timeline);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(plantedIn.status[row.slots[i]], plantedOut.status[i])
                << "n " << row.count << " slot " << i;
            EXPECT_EQ(0xA0 + row.slots[i], unit.macSlots[i]) << "n " << row.count << " slot " << i;
            EXPECT_EQ(0xA0 + row.slots[i], unit.clipSlots[i]) << "n " << row.count << " slot " << i;
        }
        EXPECT_EQ(plantedIn.qp, plantedOut.qp) << "Q and P in lanes 0 and 2 stay";
    }
}

// The order here is 1, 2, 3, 0, so a kind that is reordered shows 0xA1 in slot 0 and one left
// alone keeps 0xA0. The status bit is clear in all three masks, so the status registers must come
// out as they went in.
TEST_F(BlockExitFlagsTest, OnlyTheExactKindsAreReordered)
{
    MicroVuUnit& unit = mvuUnit0;
    plantedIn = {{0x111, 0x222, 0x333, 0x444}, {{1, 2, 3, 4}}};
    MvuFlagTimeline timeline{{7, 4, 5, 6}, {7, 4, 5, 6}, {7, 4, 5, 6}, 4};
    for (u8 exact : {0, 2, 4}) {
        unit.compile.block.pState.exactFlags = exact;
        for (int i = 0; i < 4; ++i)
            unit.macSlots[i] = unit.clipSlots[i] = 0xA0 + i;
        RunExit(timeline);
        EXPECT_EQ(0, std::memcmp(plantedIn.status, plantedOut.status, 16)) << +exact;
        EXPECT_EQ(exact == 2 ? 0xA1u : 0xA0u, unit.macSlots[0]) << +exact;
        EXPECT_EQ(exact == 4 ? 0xA1u : 0xA0u, unit.clipSlots[0]) << +exact;
    }
}

// Lanes 0 and 1 hold the two instances of Q, lanes 2 and 3 those of P, and qLane and pLane say
// which is current. The exit code swaps rather than copies: with qLane 1, {0x10, 0x11} becomes
// {0x11, 0x10}, so the other instance is kept.
TEST_F(BlockExitFlagsTest, TheCurrentQAndPMoveToLanesZeroAndTwo)
{
    MicroVuUnit& unit = mvuUnit0;
    plantedIn = {{0, 0, 0, 0}, {{0x10, 0x11, 0x20, 0x21}}};
    const MvuFlagTimeline timeline{};
    struct Row {
        u32 qLane, pLane;
        Quad out;
    };
    for (const Row& row : {Row{1, 0, {{0x11, 0x10, 0x20, 0x21}}}, Row{0, 1, {{0x10, 0x11, 0x21, 0x20}}},
                           Row{1, 1, {{0x11, 0x10, 0x21, 0x20}}}}) {
        unit.qLane = row.qLane;
        unit.pLane = row.pLane;
        RunExit(timeline);
        EXPECT_EQ(row.out, plantedOut.qp) << "q " << row.qLane << " p " << row.pLane;
    }
    unit.qLane = unit.pLane = 0;
    EXPECT_TRUE(emitBytes([&] { mvuEmitBlockExitFlags(unit, timeline); }).empty())
        << "nothing for lanes 0 and 2 and no exact flags";
}

TEST_F(BlockExitFlagsTest, TheCacheIsWrittenBackFirst)
{
    MicroVuUnit& unit = mvuUnit0;
    VU0.VF[3] = VuVector{{0x3F800000, 0x40000000, 0x40400000, 0x40800000}}; // 1, 2, 3, 4
    runEmitted([&] {
        // Takes VF3 as both source and destination with all four lanes, so the sum is formed in a
        // host register and must reach memory by the end of the exit code.
        const xHostRegXMM r = m_cache.acquireReg(3, 3, 15, false);
        xSimdRegReg(xSimd::ADD.PS, r, r);
        m_cache.clearNeeded(r);
        mvuEmitBlockExitFlags(unit, MvuFlagTimeline{});
    });
    // The slots show the emitter's own records after the flush; the compare of VF3 below shows
    // what the emitted code did when it ran.
    for (int i = 0; i < mVUxmmCache::slotCount; ++i)
        EXPECT_LT(m_cache.Slot(i).cachedReg, 0) << "slot " << i;
    const VuVector doubled{{0x40000000, 0x40800000, 0x40C00000, 0x41000000}}; // 2, 4, 6, 8
    EXPECT_EQ(0, std::memcmp(&doubled, &VU0.VF[3], 16));
}

// The functions take the program first and the address second, but the message prints the address
// first, as four hex digits, then the program as three decimal digits: 12 appears as 012.
TEST(MicroVuBadOp, TheWarningNamesThePcAndTheProgram)
{
    ConsoleLineRecorder lines;
    mvuTestBadOp1(7, 0x3F8);
    mvuTestBadOp0(12, 0x10);
    const std::vector<RecordedLine> recorded = lines.Lines();
    ASSERT_EQ(2u, recorded.size());
    EXPECT_EQ(L"microVU1 Warning: Exiting... Block started with illegal opcode. [03f8] [007]",
              recorded[0].text);
    EXPECT_EQ(L"microVU0 Warning: Exiting... Block started with illegal opcode. [0010] [012]",
              recorded[1].text);
}
} // namespace

// ---------------------------------------------------------------------------------------
// Flag preparation on hand-built analysis records

namespace
{
// The tests write the per-pair analysis records directly through Pair and Pairs, run the
// preparation or the history search on them, and read back the slots and marks it left.
class FlagPreparationTest : public testing::Test
{
protected:
    void SetUp() override
    {
        MicroVuUnit& unit = mvuUnit0;
        unit.index = 0;
        unit.progWords = 0x400;
        unit.compile = MvuCompileState{};
        // A block starting at pair 0x1FE, so that its records wrap around micro memory.
        unit.compile.startWord = 0x3FC;
        unit.compile.curBlock = &entry;
        entry = MvuBlock{};
    }
    // Clears curBlock with the rest, since entry is destroyed with the fixture while the unit
    // lives on.
    void TearDown() override { mvuUnit0.compile = MvuCompileState{}; }

    MvuInstInfo& Pair(u32 i) { return mvuPairInfo(mvuUnit0, i); }
    void Pairs(u32 count) { mvuUnit0.compile.count = count; }

    MvuBlock entry;
};

TEST_F(FlagPreparationTest, RecordsWrapAroundMicroMemory)
{
    EXPECT_EQ(&mvuUnit0.compile.info[0x1FE], &Pair(0));
    EXPECT_EQ(&mvuUnit0.compile.info[0], &Pair(2));
}

TEST_F(FlagPreparationTest, SlotsFollowTheWritersAndTheEntrysNewestSlot)
{
    // The entry's newest status slot is 0, so the block writes from slot 1 on.
    entry.pState.flagSlots = 1 << 2;
    Pairs(3);
    Pair(0).sFlag.update = true;
    Pair(1).stallCycles = 2;
    Pair(2).sFlag.update = true;
    const MvuFlagTimeline t = mvuPrepareFlags(mvuUnit0);
    // Worked by hand: pair 0 at cycle 0, pair 1 at 3 (after its stall), pair 2 at 4.
    const s32 statusAt[4] = {0, 4, 8, -1};
    // An update is readable four cycles after its pair issues: pair 0 at cycle 0 fills slot 1 at
    // 4, pair 2 at cycle 4 fills slot 2 at 8. Slot 0 is the entry's and valid from 0.
    EXPECT_EQ(0, std::memcmp(statusAt, t.statusAt, sizeof(statusAt)));
    EXPECT_EQ(5, t.cycles);
    // Pair 1 at cycle 3 still reads slot 0, while pair 2 at cycle 4 reads slot 1. writeSlot is the
    // next slot to fill even for a pair that updates nothing, like pair 1, and lastSlot is the one
    // before it.
    const u8 read[3] = {0, 0, 1}, write[3] = {1, 2, 2}, last[3] = {0, 1, 1};
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(read[i], Pair(i).sFlag.readSlot) << "pair " << i;
        EXPECT_EQ(write[i], Pair(i).sFlag.writeSlot) << "pair " << i;
        EXPECT_EQ(last[i], Pair(i).sFlag.lastSlot) << "pair " << i;
    }
    // No clip writer: the entry's clip slot (0) stays the next one; no MAC slot is valid.
    const s32 clipAt[4] = {-1, -1, -1, 0}, macAt[4] = {-1, -1, -1, -1};
    EXPECT_EQ(0, std::memcmp(clipAt, t.clipAt, sizeof(clipAt)));
    EXPECT_EQ(0, std::memcmp(macAt, t.macAt, sizeof(macAt)));
    EXPECT_EQ(3 << 2, mvuUnit0.compile.block.pState.flagSlots) << "the next status slot is 3";
}

TEST_F(FlagPreparationTest, ExactFlagsCompleteTheWritersWithinFourPairsOfTheEnd)
{
    mvuUnit0.compile.block.pState.exactFlags = 1 | 2;
    entry.pState.exactFlags = 1 | 2;
    Pairs(7);
    for (u32 i : {0u, 1u, 3u, 6u})
        Pair(i).sFlag.update = true;
    const MvuFlagTimeline t = mvuPrepareFlags(mvuUnit0);
    // From the end: pair 6 (a = 1), pair 3 (a = 4, the last one marked), pair 1 and 0 untouched.
    for (u32 i : {3u, 6u}) {
        EXPECT_TRUE(Pair(i).sFlag.updateNonSticky) << i;
        EXPECT_TRUE(Pair(i).mFlag.update) << i;
    }
    for (u32 i : {0u, 1u}) {
        EXPECT_FALSE(Pair(i).sFlag.updateNonSticky) << i;
        EXPECT_FALSE(Pair(i).mFlag.update) << i;
    }
    // Exact slots start at 0 with every slot valid; the status kind leaves flagSlots alone.
    EXPECT_EQ(0, Pair(0).sFlag.writeSlot);
    EXPECT_EQ(0, mvuUnit0.compile.block.pState.flagSlots & 0x0C);
    EXPECT_EQ(7, t.cycles);
}

// updateNonSticky marks a status result that is read. With statusHack on, a writer without that
// mark, here pair 0, loses its update.
TEST_F(FlagPreparationTest, TheFlagHackDropsUnobservedStatusUpdates)
{
    mvuUnit0.compile.statusHack = 1;
    Pairs(2);
    Pair(0).sFlag.update = true;
    Pair(1).sFlag.update = true;
    Pair(1).sFlag.updateNonSticky = true;
    mvuPrepareFlags(mvuUnit0);
    EXPECT_FALSE(Pair(0).sFlag.update);
    EXPECT_TRUE(Pair(1).sFlag.update);
}

// FSSET takes the non-sticky bits from the last status instance and the sticky ones from its
// immediate. Pair 1 must therefore produce its non-sticky bits, while the sticky bits pair 0 would
// have added are replaced anyway, so its update can go.
TEST_F(FlagPreparationTest, FssetKeepsOnlyTheNearestStatusWriter)
{
    diagConsoleEnabled = true;
    ConsoleLineRecorder lines;
    Pairs(3);
    Pair(0).sFlag.update = true;
    Pair(1).sFlag.update = true;
    Pair(2).lower.fsset = true;
    mvuPrepareFlags(mvuUnit0);
    // Turned off before the checks, since ASSERT_EQ below returns early on failure and the global
    // would stay on for later tests.
    diagConsoleEnabled = false;
    EXPECT_TRUE(Pair(1).sFlag.update);
    EXPECT_TRUE(Pair(1).sFlag.updateNonSticky);
    EXPECT_FALSE(Pair(0).sFlag.update);
    ASSERT_EQ(1u, lines.Lines().size());
    EXPECT_EQ(L"microVU0: FSSET Optimization", lines.Lines()[0].text);
    EXPECT_EQ(Color_Green, lines.Lines()[0].color);
}

// Pair 3 writes the status itself, so it needs no earlier writer for its non-sticky bits, and the
// walk back from it drops pairs 2 and 1.
TEST_F(FlagPreparationTest, AnFssetThatUpdatesItselfDropsTheEarlierWritersBackToAnObservedOne)
{
    Pairs(4);
    Pair(0).sFlag.update = true;
    Pair(0).sFlag.updateNonSticky = true;
    Pair(1).sFlag.update = true;
    Pair(2).sFlag.update = true;
    Pair(3).sFlag.update = true;
    Pair(3).lower.fsset = true;
    mvuPrepareFlags(mvuUnit0);
    EXPECT_TRUE(Pair(3).sFlag.updateNonSticky);
    EXPECT_FALSE(Pair(2).sFlag.update);
    EXPECT_FALSE(Pair(1).sFlag.update);
    EXPECT_TRUE(Pair(0).sFlag.update) << "observed already: the walk stops there";
}

// The reader is the pair at index count. With no stall, pair 2 is too near and pair 0 is marked; a
// stall of 2 puts pair 2 at four cycles, and it is taken as the nearer of the two.
TEST_F(FlagPreparationTest, TheHistorySearchMarksTheWriterAtLeastFourCyclesBack)
{
    struct Row {
        u32 readerStall;
        int marked; // -1: none
    };
    // Writers at pairs 0 and 2, the reader at pair 4: pair 2 issued 2 cycles before (plus the
    // reader's stall), pair 0 four.
    for (const Row& row : {Row{0, 0}, Row{2, 2}}) {
        for (bool status : {true, false}) {
            // Marks left by one run would show up in the next, so the records are cleared, and
            // startWord has to be set again with them.
            mvuUnit0.compile = MvuCompileState{};
            mvuUnit0.compile.startWord = 0x3FC;
            Pair(0).sFlag.update = Pair(2).sFlag.update = true;
            Pair(4).stallCycles = static_cast<u8>(row.readerStall);
            Pairs(4);
            mvuFlagHistorySearch(mvuUnit0, status);
            for (u32 i : {0u, 2u}) {
                const bool marked = static_cast<int>(i) == row.marked;
                EXPECT_EQ(marked && status, Pair(i).sFlag.updateNonSticky) << "pair " << i;
                EXPECT_EQ(marked && !status, Pair(i).mFlag.update) << "pair " << i;
            }
        }
    }
    mvuUnit0.compile = MvuCompileState{};
    mvuUnit0.compile.startWord = 0x3FC;
    Pair(0).sFlag.update = true;
    Pairs(3);
    mvuFlagHistorySearch(mvuUnit0, true);
    EXPECT_FALSE(Pair(0).sFlag.updateNonSticky) << "three cycles back is too near";
}
} // namespace
