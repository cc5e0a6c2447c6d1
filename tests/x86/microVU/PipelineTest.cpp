// The pipeline analysis worked by hand: latencies counting down pair by pair, the stall of a read,
// the Q and P instances, the delayed FDIV flags and XGKICK, the pair's two-op conflicts and the
// state handed to the next block.
#include <gtest/gtest.h>

#include "x86/microVU/MicroVuFlags.h"
#include "x86/microVU/MicroVuPipeline.h"
#include "x86/microVU/MicroVuUnit.h"

namespace
{
class PipelineTest : public testing::Test
{
protected:
    void SetUp() override
    {
        mvuUnit1.index = 1;
        mvuUnit1.progWords = 0x1000;
        mvuUnit1.compile = MvuCompileState{};
        mvuUnit1.qLane = mvuUnit1.pLane = 0;
    }
    void TearDown() override
    {
        mvuUnit1.compile = MvuCompileState{};
        mvuUnit1.qLane = mvuUnit1.pLane = 0;
    }

    MicroVuUnit& unit = mvuUnit1;
    MvuPipeState& State() { return unit.compile.block.pState; }
    MvuInstInfo& Current() { return mvuPairInfo(unit, unit.compile.count); }

    // One pair as the analysis pass runs it: the clock advances by 1, the stall is the pair's,
    // then the pair settles with the latencies set by `write`.
    template <typename Write> void Pair(u8 stall, Write write)
    {
        unit.compile.cycleTemp = MvuCycleTemp{};
        mvuAdvanceCycles(unit, 1);
        Current().stallCycles = stall;
        write(unit.compile.cycleTemp, Current());
        mvuSettlePair(unit);
        ++unit.compile.count;
    }
    void Pair(u8 stall = 0)
    {
        Pair(stall, [](MvuCycleTemp&, MvuInstInfo&) {});
    }
};

MvuVfUse lanesOf(u8 reg, u8 x, u8 y, u8 z, u8 w)
{
    return MvuVfUse{reg, x, y, z, w};
}

TEST_F(PipelineTest, AReadRightAfterALatencyFourWriteStallsThree)
{
    Pair(0, [](MvuCycleTemp& t, MvuInstInfo&) {
        t.vfReg[0] = 1;
        t.vfLat[0][0] = 4; // x
    });
    mvuAdvanceCycles(unit, 1);
    EXPECT_EQ(3, mvuVfReadStall(State(), lanesOf(1, 1, 0, 0, 0)));
    EXPECT_EQ(0, mvuVfReadStall(State(), lanesOf(1, 0, 1, 0, 0))) << "another lane";
    EXPECT_EQ(0, mvuVfReadStall(State(), lanesOf(2, 1, 1, 1, 1))) << "another register";
    // Four pairs later nothing is left.
    mvuAdvanceCycles(unit, 3);
    EXPECT_EQ(0, mvuVfReadStall(State(), lanesOf(1, 1, 0, 0, 0)));
    EXPECT_EQ(5u, unit.compile.cycles);
}

TEST_F(PipelineTest, TheStallAdvancesTheClockAndCountersSaturate)
{
    Pair(0, [](MvuCycleTemp& t, MvuInstInfo&) {
        t.vfReg[1] = 7;
        t.vfLat[1][3] = 2;
        t.viReg = 3;
        t.viLat = 6;
    });
    Pair(4); // 1 + 4 cycles: VF7.w (2) is used up without going below 0, VI3 has 1 left
    EXPECT_EQ(0, State().vfStall[7][3]);
    EXPECT_EQ(1, State().viStall[3]);
    EXPECT_EQ(6u, unit.compile.cycles);
}

TEST_F(PipelineTest, QArrivesInTheOtherLaneWithItsFlagsFourCyclesEarlier)
{
    Pair(0, [](MvuCycleTemp& t, MvuInstInfo&) { t.qLat = 7; });
    // qStall 7 counts down one per pair: the pair where it drops to 4 gets the FDIV flags, the
    // one where it reaches 0 flips the current Q.
    for (int pair = 1; pair <= 7; ++pair) {
        Pair();
        const MvuInstInfo& info = mvuPairInfo(unit, pair);
        EXPECT_EQ(pair == 3, info.divFlagNow) << "pair " << pair;
        EXPECT_EQ(pair == 7 ? 1u : 0u, unit.qLane) << "pair " << pair;
    }
}

TEST_F(PipelineTest, PFlipsWhenItArrivesAndWhenANewOneStarts)
{
    Pair(0, [](MvuCycleTemp& t, MvuInstInfo&) { t.pLat = 3; });
    Pair();
    EXPECT_EQ(0u, unit.pLane);
    // A pair that starts another EFU op while one is pending moves to the other instance.
    unit.compile.cycleTemp = MvuCycleTemp{};
    unit.compile.cycleTemp.pLat = 5;
    mvuAdvanceCycles(unit, 1);
    EXPECT_EQ(1u, unit.pLane);
    EXPECT_EQ(1, State().pStall);
}

TEST_F(PipelineTest, ADelayedKickFiresAtItsPair)
{
    Pair(0, [](MvuCycleTemp& t, MvuInstInfo&) { t.kickLat = 2; });
    Pair();
    EXPECT_FALSE(mvuPairInfo(unit, 1).kickNow);
    Pair();
    EXPECT_TRUE(mvuPairInfo(unit, 2).kickNow);
    Pair();
    EXPECT_FALSE(mvuPairInfo(unit, 3).kickNow);
}

struct ConflictRow {
    const char* why;
    u8 upperReg, lowerReg; // written VF registers
    u8 lowerViLat;
    MvuVfUse upperOut, lowerIn, lowerOut, upperIn;
    bool nop, dropVf, lowerFirst, keepOldVf;
};
// clang-format off
const ConflictRow conflictRows[] = {
    {"both write VF1: the lower op is dropped", 1, 1, 0, {1, 4, 0, 0, 0}, {}, {1, 4, 4, 4, 4}, {}, true, false, false, false},
    {"both write VF1, the lower op also writes a VI: only its VF result goes", 1, 1, 1, {1, 4, 0, 0, 0}, {}, {1, 4, 4, 4, 4}, {}, false, true, false, false},
    {"the lower op reads the x the upper op writes: lower first", 2, 0, 0, {2, 4, 0, 0, 0}, {2, 1, 0, 0, 0}, {}, {}, false, false, true, false},
    {"another lane: no order", 2, 0, 0, {2, 4, 0, 0, 0}, {2, 0, 1, 0, 0}, {}, {}, false, false, false, false},
    {"both ways: the upper op keeps the old value", 2, 3, 0, {2, 4, 0, 0, 0}, {2, 1, 0, 0, 0}, {3, 0, 0, 4, 0}, {3, 0, 0, 1, 0}, false, false, true, true},
};
// clang-format on

TEST_F(PipelineTest, TheTwoOpsOfAPairAreOrderedOrDropped)
{
    for (const ConflictRow& row : conflictRows) {
        SetUp();
        Pair(0, [&](MvuCycleTemp& t, MvuInstInfo& info) {
            t.vfReg[0] = row.upperReg;
            t.vfReg[1] = row.lowerReg;
            t.viReg = row.lowerViLat ? 5 : 0;
            t.viLat = row.lowerViLat;
            info.upper.vfOut = row.upperOut;
            info.lower.vfIn[1] = row.lowerIn;
            info.lower.vfOut = row.lowerOut;
            info.upper.vfIn[0] = row.upperIn;
        });
        const MvuInstInfo& info = mvuPairInfo(unit, 0);
        EXPECT_EQ(row.nop, info.lower.nop) << row.why;
        EXPECT_EQ(row.dropVf, info.lower.dropVfResult) << row.why;
        EXPECT_EQ(row.lowerFirst, info.lowerFirst) << row.why;
        EXPECT_EQ(row.keepOldVf, info.keepOldVf) << row.why;
    }
}

TEST_F(PipelineTest, TheEndStateDropsLatenciesOfOne)
{
    State().vfStall[4][2] = 1;
    State().vfStall[4][3] = 2;
    State().viStall[9] = 1;
    State().qStall = 1;
    State().pStall = 3;
    State().rStall = 5;
    mvuTrimEndState(unit);
    EXPECT_EQ(0, State().vfStall[4][2]);
    EXPECT_EQ(2, State().vfStall[4][3]);
    EXPECT_EQ(0, State().viStall[9]);
    EXPECT_EQ(0, State().qStall);
    EXPECT_EQ(1u, unit.qLane) << "the Q that arrives at the next block's first cycle is the current one";
    EXPECT_EQ(3, State().pStall);
    EXPECT_EQ(0u, unit.pLane);
    EXPECT_EQ(0, State().rStall);
}
} // namespace
