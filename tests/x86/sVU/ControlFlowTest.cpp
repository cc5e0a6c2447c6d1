// Branches, jumps and ends in real code, against the VU interpreter on the same state: the six
// conditional branches over edge values, BAL and JALR links, jumps into programs compiled at run
// time, ends with and without a branch, and the hot loop that compiles once.
#include <cstring>

#include "SuperVuTestSupport.h"

namespace
{
using namespace SvuTest;

struct Outcome {
    u32 tpc;
    u32 vi[16];
    u32 vpuStat;
    u32 cycles;
};

// Runs the program (already in micro memory) from start on engine, with VI planted.
Outcome runFrom(int unit, VuCpuProvider& engine, u32 start, const u32 (&vi)[16])
{
    VuCoreState& vu = VuTestProgram::unitState(unit);
    for (int i = 0; i < 16; ++i)
        vu.VI[i].UL = vi[i];
    vu.VI[REG_TPC].UL = start;
    vu.cycleCount = 0;
    vpuStat() = engine.RunningBit();
    for (int slice = 0; slice < 100 && (vpuStat() & engine.RunningBit()); ++slice)
        engine.Execute(100000);
    Outcome o{vu.VI[REG_TPC].UL, {}, vpuStat(), vu.cycleCount};
    for (int i = 0; i < 16; ++i)
        o.vi[i] = vu.VI[i].UL;
    return o;
}

class SvuControlFlow : public SvuFixture
{
protected:
    // The interpreter's cycle count includes the pipeline's drain after the end; superVU's is
    // its static model, checked by hand where it matters.
    void Compare(int unit, u32 start, const u32 (&vi)[16], const std::string& what)
    {
        SCOPED_TRACE(what + " on VU" + std::to_string(unit));
        const Outcome want = runFrom(unit, interpreter(unit), start, vi);
        const Outcome got = runFrom(unit, svu(unit), start, vi);
        EXPECT_EQ(want.tpc, got.tpc);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(want.vi[i], got.vi[i]) << "VI" << i;
        EXPECT_EQ(want.vpuStat, got.vpuStat);
    }
};

u32 branch(const char* name, u32 is, u32 it, s32 offset)
{
    return lower(name, {0, it, is, 0, offset});
}

// Taken: the E at 40 ends the run at 56; not taken: the E at 16 ends it at 32.
void branchProgram(int unit, u32 word)
{
    wipe(unit);
    program(unit, 0,
            {pair(word, unop()), pair(lnop(), unop()), pair(lnop(), unop(), eBit), pair(lnop(), unop())});
    program(unit, 40, {pair(lnop(), unop(), eBit), pair(lnop(), unop())});
}

TEST_F(SvuControlFlow, AnEndRunsItsPairAndOneMoreAndLeavesTpcAfterThem)
{
    for (int unit = 0; unit < 2; ++unit) {
        program(unit, 0, {pair(lnop(), unop(), eBit), pair(lnop(), unop())});
        const u32 vi[16] = {};
        const Outcome o = runFrom(unit, svu(unit), 0, vi);
        // Two pairs, two cycles by the static model; the unit stops.
        EXPECT_EQ(16u, o.tpc);
        EXPECT_EQ(2u, o.cycles);
        EXPECT_EQ(0u, o.vpuStat & svu(unit).RunningBit());
        Compare(unit, 0, vi, "E on pair 0");
    }
}

TEST_F(SvuControlFlow, ConditionalBranchesAgreeWithTheInterpreterOnEdgeValues)
{
    const char* names[] = {"IBEQ", "IBNE", "IBLTZ", "IBGTZ", "IBLEZ", "IBGEZ"};
    const u32 values[] = {0, 1, 0xffff, 0x8000, 0x7fff};
    for (int unit = 0; unit < 2; ++unit)
        for (const char* name : names)
            for (u32 a : values)
                for (u32 b : {0u, 1u, 0xffffu}) {
                    branchProgram(unit, branch(name, 1, 2, 4));
                    u32 vi[16] = {};
                    vi[1] = a;
                    vi[2] = b;
                    // Either way two blocks of two pairs each.
                    EXPECT_EQ(4u, runFrom(unit, svu(unit), 0, vi).cycles);
                    Compare(unit, 0, vi,
                            std::string(name) + " " + std::to_string(a) + "," + std::to_string(b));
                }
}

TEST_F(SvuControlFlow, IbeqOfVi0WithItselfIsAlwaysTakenAndZeroOperandsCompareWithZero)
{
    struct Row {
        const char* name;
        u32 is, it;
        u32 vi3;
        u32 tpc; // by hand: 56 taken, 32 not
    };
    const Row rows[] = {
        {"IBEQ", 0, 0, 5, 56},                        // VI0 = VI0
        {"IBNE", 0, 0, 5, 32}, {"IBEQ", 3, 0, 0, 56}, // one operand zero: the other against 0
        {"IBEQ", 0, 3, 5, 32}, {"IBNE", 3, 0, 5, 56},
    };
    for (int unit = 0; unit < 2; ++unit)
        for (const Row& r : rows) {
            branchProgram(unit, branch(r.name, r.is, r.it, 4));
            u32 vi[16] = {};
            vi[3] = r.vi3;
            EXPECT_EQ(r.tpc, runFrom(unit, svu(unit), 0, vi).tpc) << r.name << " " << r.is << "," << r.it;
            Compare(unit, 0, vi, r.name);
        }
}

TEST_F(SvuControlFlow, BalLinksAndJumpsThroughRegistersReachProgramsCompiledAtRunTime)
{
    struct Row {
        const char* what;
        std::vector<Pair> at0;
        std::vector<Pair> at32;
        u32 vi1, vi5;
        u32 tpc, linkReg, link; // by hand
        u32 compiles;
    };
    const std::vector<Pair> endHere = {pair(lnop(), unop(), eBit), pair(lnop(), unop())};
    const Row rows[] = {
        // BAL VI5 to 24: link (0 + 16) / 8 = 2.
        {"BAL",
         {pair(branch("BAL", 0, 5, 2), unop()), pair(lnop(), unop()), pair(lnop(), unop()),
          pair(lnop(), unop(), eBit), pair(lnop(), unop())},
         {},
         0,
         0,
         40,
         5,
         2,
         1},
        // JR VI1 to 32 = 4 * 8.
        {"JR", {pair(lower("JR", {0, 0, 1}), unop()), pair(lnop(), unop())}, endHere, 4, 0, 48, 0, 0, 2},
        // JALR VI5, VI1 to 32, then JR VI5 back to the pair after the delay slot, which ends.
        {"JALR and return",
         {pair(lower("JALR", {0, 5, 1}), unop()), pair(lnop(), unop()), pair(lnop(), unop(), eBit),
          pair(lnop(), unop())},
         {pair(lower("JR", {0, 0, 5}), unop()), pair(lnop(), unop())},
         4,
         0,
         32,
         5,
         2,
         3},
        // JALR VI5, VI5 jumps to the old VI5 and links into it.
        {"JALR VI5, VI5",
         {pair(lower("JALR", {0, 5, 5}), unop()), pair(lnop(), unop())},
         endHere,
         0,
         4,
         48,
         5,
         2,
         2},
    };
    for (int unit = 0; unit < 2; ++unit)
        for (const Row& r : rows) {
            wipe(unit);
            svu(unit).Reset();
            program(unit, 0, r.at0);
            program(unit, 32, r.at32);
            u32 vi[16] = {};
            vi[1] = r.vi1;
            vi[5] = r.vi5;
            const u32 before = svuCompileCount;
            const Outcome o = runFrom(unit, svu(unit), 0, vi);
            EXPECT_EQ(r.tpc, o.tpc) << r.what;
            if (r.linkReg) EXPECT_EQ(r.link, o.vi[r.linkReg]) << r.what;
            // A jump target is a program of its own, compiled when the jump is taken.
            EXPECT_EQ(r.compiles, svuCompileCount - before) << r.what;
            Compare(unit, 0, vi, r.what);
        }
}

TEST_F(SvuControlFlow, AnEndInABranchDelaySlotKeepsTheBranchTarget)
{
    for (int unit = 0; unit < 2; ++unit) {
        wipe(unit);
        // B to 24 with the E bit in its delay slot: the program ends, TPC is the target.
        program(unit, 0, {pair(branch("B", 0, 0, 2), unop()), pair(lnop(), unop(), eBit)});
        const u32 vi[16] = {};
        const Outcome o = runFrom(unit, svu(unit), 0, vi);
        // The interpreter runs the target's pair too, as the unit does, and stops after it: the
        // whole program is compiled in advance here, and its end block does not reach the target.
        EXPECT_EQ(24u, o.tpc);
        EXPECT_EQ(0u, o.vpuStat & svu(unit).RunningBit());
    }
}

TEST_F(SvuControlFlow, AHotVu0LoopCompilesOnceAndStopsAtItsHeadWhenTheBudgetIsSpent)
{
    wipe(0);
    // 0: nop; 8: B 0; 16: delay. A block of three pairs, three cycles per pass.
    program(0, 0, {pair(lnop(), unop()), pair(branch("B", 0, 0, -2), unop()), pair(lnop(), unop())});
    VU0.VI[REG_TPC].UL = 0;
    vpuStat() = svu0().RunningBit();
    const u32 before = svuCompileCount;
    svu0().Execute(300);
    EXPECT_EQ(1u, svuCompileCount - before);
    EXPECT_EQ(0u, VU0.VI[REG_TPC].UL) << "the run ends at the loop head";
    EXPECT_NE(0u, vpuStat() & svu0().RunningBit());
    // Each pass but the last adds its 3 cycles before the check sees them.
    EXPECT_GE(VU0.cycleCount, 300u);
    EXPECT_LT(VU0.cycleCount, 300u + 3 * 2);
    const u32 first = VU0.cycleCount;
    svu0().Execute(300);
    EXPECT_EQ(1u, svuCompileCount - before) << "the second Execute compiles nothing";
    EXPECT_GE(VU0.cycleCount - first, 300u);
}

// VU1 ignores the budget: a loop of two blocks (the counter's set-up, then the counted body that
// branches back into it) runs its 100 rounds and its end on any budget. A pair that writes no VI
// sits before the IBNE, so that it tests the new counter. By hand: the first block is the one pair
// before the branch target; the body is a block split off the first at the target, which keeps the
// whole block's five cycles less the one before the split point plus the one between the split
// point and the pair before it: five cycles a round for four pairs; the end block two pairs.
TEST_F(SvuControlFlow, AVu1LoopRunsToItsEndOnAnyBudget)
{
    for (s32 budget : {1, 0, 300}) {
        wipe(1);
        program(1, 0,
                {pair(lowerImmediate("IADDIU", 1, 0, 100), unop()),
                 pair(lowerImmediate("ISUBIU", 1, 1, 1), unop()), pair(lower("IADD"), unop()),
                 pair(branch("IBNE", 1, 0, -3), unop()), pair(lnop(), unop()), pair(lnop(), unop(), eBit),
                 pair(lnop(), unop())});
        VU1.VI[REG_TPC].UL = 0;
        vpuStat() = svu1().RunningBit();
        svu1().Execute(budget);
        EXPECT_EQ(0u, vpuStat() & svu1().RunningBit()) << budget;
        EXPECT_EQ(0u, VU1.VI[1].UL) << budget;
        EXPECT_EQ(56u, VU1.VI[REG_TPC].UL) << budget;
        EXPECT_EQ(1u + 100 * 5 + 2, VU1.cycleCount) << budget;
    }
}

TEST_F(SvuControlFlow, Vu0WithItsRunningBitClearDoesNothing)
{
    program(0, 0, {pair(lnop(), unop(), eBit), pair(lnop(), unop())});
    vpuStat() = 0;
    svuVu0Budget = 1234;
    VU0.VI[REG_TPC].UL = 0;
    svu0().Execute(100);
    EXPECT_EQ(1234u, svuVu0Budget);
    EXPECT_EQ(0u, VU0.cycleCount);
    EXPECT_EQ(0u, VU0.VI[REG_TPC].UL);
}

} // namespace
