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
        mvuUnit0.compile.block.pState = MvuPipeState{};
        mvuUnit0.qLane = mvuUnit0.pLane = 0;
    }

    void RunExit(const MvuFlagTimeline& timeline)
    {
        MicroVuUnit& unit = mvuUnit0;
        runEmitted([&] {
            const xHostReg32 regs[4] = {ebx, ebp, esi, edi};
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
        const xHostRegXMM r = m_cache.acquireReg(3, 3, 15, false);
        xSimdRegReg(xSimd::ADD.PS, r, r);
        m_cache.clearNeeded(r);
        mvuEmitBlockExitFlags(unit, MvuFlagTimeline{});
    });
    for (int i = 0; i < mVUxmmCache::slotCount; ++i)
        EXPECT_LT(m_cache.Slot(i).cachedReg, 0) << "slot " << i;
    const VuVector doubled{{0x40000000, 0x40800000, 0x40C00000, 0x41000000}}; // 2, 4, 6, 8
    EXPECT_EQ(0, std::memcmp(&doubled, &VU0.VF[3], 16));
}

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
