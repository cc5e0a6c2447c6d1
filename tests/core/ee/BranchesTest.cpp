// Jumps and branches (tests/guest/branches.S): conditions on 64-bit values, delay slots,
// branch-likely nullification, links, and which branches fold the accumulated cost and run the
// event test. In the conditional snippets the delay slot adds 1 to r5 and the word after it adds
// 1 to r6.
#include "EeTestSupport.h"

#include "core/ee/EeCpuProvider.h"
#include "core/ee/Interpreter/Interpreter.h"
#include "core/memory/Vtlb.h"

namespace
{

const char* const program = "branches";

// eventTests is a reference into the counter, so tests can read and zero the count by a short
// name. It must stay declared after counter, because members are initialised in declaration order.
class Branches : public EeGuestTest
{
protected:
    EventTestCounter counter;
    int& eventTests = counter.count;
};

const RegValue slot = {5, 1};     // the delay slot ran
const RegValue after = {6, 1};    // the word after the delay slot ran
const RegValue ra = {31, 0x5a5a}; // a link register that must change only when linked
// The most negative 32-bit value, sign-extended to 64 bits. Bit 63 is set, so it is negative for
// the branches, while plain 0x80000000 is positive.
const u64 negative32 = 0xffffffff80000000;

// Each case gives a snippet, a reason, the registers before and the registers expected after. A
// word that must be skipped shows by its register missing from the last list: taken branches
// expect slot alone, not-taken ones slot and after. The operands 0x100000007 and 7 agree in their
// low 32 bits, so a comparison of just those would choose the wrong way.
TEST_F(Branches, ConditionalBranchesCompareAllSixtyFourBits)
{
    RunCases(
        program,
        {
            {"br_beq", "equal: taken, the slot runs, the word after is skipped", {{2, 7}, {3, 7}}, {slot}},
            {"br_beq",
             "differing only in the upper word: not taken",
             {{2, 0x100000007}, {3, 7}},
             {slot, after}},
            {"br_bne", "differing only in the upper word: taken", {{2, 0x100000007}, {3, 7}}, {slot}},
            {"br_bne", "equal: not taken", {{2, 7}, {3, 7}}, {slot, after}},
            {"br_blez", "zero", {{2, 0}}, {slot}},
            {"br_blez", "0x0000000080000000 is positive", {{2, 0x80000000}}, {slot, after}},
            {"br_blez", "negative", {{2, negative32}}, {slot}},
            {"br_bgtz", "positive", {{2, 1}}, {slot}},
            {"br_bgtz", "zero", {{2, 0}}, {slot, after}},
            {"br_bltz", "negative", {{2, 0x8000000000000000}}, {slot}},
            {"br_bltz", "bit 31 alone is not the sign", {{2, 0x80000000}}, {slot, after}},
            {"br_bgez", "zero", {{2, 0}}, {slot}},
            {"br_bgez", "negative", {{2, negative32}}, {slot, after}},
        });
}

// The expected lists separate the outcomes: slot alone means taken, after alone means not taken
// with the delay slot skipped. An ordinary branch that is not taken would show both.
TEST_F(Branches, BranchLikelySkipsItsDelaySlotWhenNotTaken)
{
    RunCases(program, {
                          {"br_beql", "taken: the slot runs", {{2, 7}, {3, 7}}, {slot}},
                          {"br_beql", "not taken: the slot is skipped", {{2, 7}, {3, 8}}, {after}},
                          {"br_bnel", "taken", {{2, 7}, {3, 8}}, {slot}},
                          {"br_bnel", "not taken", {{2, 7}, {3, 7}}, {after}},
                          {"br_blezl", "taken", {{2, 0}}, {slot}},
                          {"br_blezl", "not taken", {{2, 1}}, {after}},
                          {"br_bgtzl", "taken", {{2, 1}}, {slot}},
                          {"br_bgtzl", "not taken", {{2, negative32}}, {after}},
                          {"br_bltzl", "taken", {{2, negative32}}, {slot}},
                          {"br_bltzl", "not taken", {{2, 0}}, {after}},
                          {"br_bgezl", "taken", {{2, 0}}, {slot}},
                          {"br_bgezl", "not taken", {{2, negative32}}, {after}},
                      });
}

// The link is the branch address plus 8, the word behind the delay slot. Starting r31 at 0x5a5a
// makes an unwanted link visible when the branch is not taken. The text at the end of some cases
// says how the recompiler differs there.
TEST_F(Branches, AndLinkFormsLinkOnlyWhenTaken)
{
    RunCases(
        program,
        {
            {"br_bltzal", "taken: r31 = the branch + 8", {{2, negative32}, ra}, {slot, {31, 8, "br_bltzal"}}},
            {"br_bltzal",
             "not taken: r31 stays",
             {{2, 0}, ra},
             {slot, after},
             {},
             "the recompiler writes the link before the test, also when the branch is not taken"},
            {"br_bgezal", "taken", {{2, 0}, ra}, {slot, {31, 8, "br_bgezal"}}},
            {"br_bgezal",
             "rs negative: not taken, r31 stays",
             {{2, negative32}, ra},
             {slot, after},
             {},
             "the recompiler writes the link before the test, also when the branch is not taken"},
            {"br_bltzall", "taken", {{2, negative32}, ra}, {slot, {31, 8, "br_bltzall"}}},
            {"br_bltzall",
             "not taken: no link, the slot is skipped",
             {{2, 0}, ra},
             {after},
             {},
             "the recompiler writes the link before the test, also when the branch is not taken"},
            {"br_bgezall", "taken", {{2, 5}, ra}, {slot, {31, 8, "br_bgezall"}}},
            {"br_bgezall",
             "not taken",
             {{2, negative32}, ra},
             {after},
             {},
             "the recompiler writes the link before the test, also when the branch is not taken"},
        });
}

TEST_F(Branches, JumpsRunTheirDelaySlotAndLink)
{
    // r2 receives the address of the label, for the jumps that take their target from a register.
    const RegValue target = {2, 0, "br_jump_target"};
    // The code at the target adds 0x10 to r7. In the br_jalr case r7 is also the link register, so
    // it ends as the jump's address + 8 + 0x10.
    const RegValue landed = {7, 0x10};
    RunCases(program, {
                          {"br_j", "", {}, {slot, landed}},
                          {"br_jal", "r31 = the jump + 8", {ra}, {slot, landed, {31, 8, "br_jal"}}},
                          {"br_jr", "", {target}, {slot, landed}},
                          {"br_jalr", "rd = the jump + 8", {target}, {slot, {7, 8 + 0x10, "br_jalr"}}},
                          {"br_jalr_same",
                           "rd = rs: the old rs is the target",
                           {target},
                           {slot, landed, {2, 8, "br_jalr_same"}}},
                      });
}

// Setting bit 31 of the pc runs the snippet at its address in the 0x80000000 segment. The jump
// instruction holds no top bits, so landing on the target in that segment shows that they were
// taken from the running code.
TEST_F(Branches, LinksAreZeroExtendedAndJumpsKeepTheRegionOfTheirDelaySlot)
{
    // The same code run through the kernel segment at 0x80000000.
    PrepareSnippet(program, "br_jal");
    const u32 kseg0 = 0x80000000;
    cpuRegs.pc |= kseg0;
    const EeRunResult result = eeRunUntilBreak(eeInterpreterCpu, 100);
    ASSERT_EQ(result.stop, EeRunStop::Break);
    // The sum is a 32-bit value widened without sign: the upper half of r31 must be zero although
    // bit 31 of the link is set.
    EXPECT_EQ(cpuRegs.gpr[31]._u64[0], static_cast<u64>((Symbol(program, "br_jal") + 8) | kseg0));
    EXPECT_EQ(cpuRegs.gpr[7]._u64[0], 0x10u) << "landed on the target in the same region";
    // EPC is that of the BREAK, the second word at the target, and keeps the segment bit too.
    EXPECT_EQ(cpuRegs.cop0.n.EPC, (Symbol(program, "br_jump_target") + 4) | kseg0);
}

// Guest code in the last word of the first 256 MB region, served by a handler page since RAM
// does not reach that far.
const u32 lastWordOfRegion = 0x0ffffffc;
// The index counts words, so 0x0040000 stands for the byte offset 0x00100000. Joined with the
// region at 0x10000000 it gives the expected target 0x10100000.
const u32 jalIntoTheNextRegion = (3u << 26) | 0x0040000; // JAL with index 0x0040000

// Returns the JAL for the last word of the page and 0, which is a NOP, for its other words.
u32 VTLB_CALL regionEndCode(u32 address)
{
    return address == lastWordOfRegion ? jalIntoTheNextRegion : 0;
}

// The jump sits at 0x0ffffffc and its delay slot at 0x10000000, one region higher. Taking the top
// bits from the jump's own address would land at 0x00100000. The link is 0x0ffffffc + 8 =
// 0x10000004.
TEST_F(Branches, AJumpInTheLastWordOfARegionLandsInTheNextOne)
{
    // Of the access functions only the 32-bit read is supplied, which is what an instruction fetch
    // uses; this page must not be accessed in another way.
    const int id = vtlbRegisterHandler(nullptr, nullptr, regionEndCode, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr);
    vtlbMapHandler(0x0ffff000, id, vtlbPageSize);
    vtlbMapVirtual(0x0ffff000, 0x0ffff000, vtlbPageSize);
    PrepareSnippet(program, "br_j");
    // Replaces the start address chosen by PrepareSnippet, so the br_j code itself does not run;
    // the call just prepares the machine.
    cpuRegs.pc = lastWordOfRegion;
    eeInterpreterCpu.StepOne();
    EXPECT_EQ(cpuRegs.pc, 0x10100000u) << "the top bits come from the delay slot at 0x10000000";
    EXPECT_EQ(cpuRegs.gpr[31]._u64[0], 0x10000004u);
}

// The outer branch still does its own fold and event test after the inner one has finished. With 7
// left in the accumulator, below the 8 that make a cycle, that second fold adds nothing. The two
// words at the target then bring it to 7 + 9 + 9 = 25.
TEST_F(Branches, ABranchInTheDelaySlotOfATakenBranchWins)
{
    RunCases(program,
             {{"br_nested",
               "the inner slot and target run, the outer target does not",
               {},
               {slot, {7, 1}},
               {},
               "the recompiler runs event tests at block exits and skips a branch in a delay slot"}});
    EXPECT_EQ(eventTests, 2) << "both branches fold and run the event test";
    // 11 + 11 + 9 folded by the inner branch (3 cycles, 7 left), nothing more by the outer one,
    // then 9 + 9 for the target's two words.
    EXPECT_EQ(cpuRegs.cycle, 3u);
    EXPECT_EQ(eeOpCycleAccum, 25u);
}

// Instruction costs gather in eeOpCycleAccum in eighths of a cycle. A taken branch moves the whole
// cycles into the counter and leaves the remainder.
TEST_F(Branches, TakenBranchesFoldTheirCostsIntoTheCycleCounter)
{
    PrepareSnippet(program, "br_fold");
    eeInterpreterCpu.StepOne();
    EXPECT_EQ(cpuRegs.cycle, 0u);
    EXPECT_EQ(eeOpCycleAccum, 9u);
    // This step runs the branch together with its delay slot, 11 + 9. With the 9 from before that
    // is 29: 3 cycles and 5 left over.
    eeInterpreterCpu.StepOne();
    EXPECT_EQ(cpuRegs.cycle, 3u) << "(9 + 11 + 9) / 8";
    EXPECT_EQ(eeOpCycleAccum, 5u) << "the remainder carries over";
    EXPECT_EQ(eventTests, 1);

    // The remainder joins the next fold: 5 + ten iterations of 9 + 11 + 9, then the last
    // iteration's costs stay unfolded because its branch is not taken.
    PrepareSnippet(program, "br_loop");
    // Must follow PrepareSnippet, since the expected totals take the accumulator to be 5 when the
    // loop starts.
    eeOpCycleAccum = 5;
    SetRegister(program, {2, 10});
    ASSERT_EQ(eeRunUntilBreak(eeInterpreterCpu, 1000).stop, EeRunStop::Break);
    EXPECT_EQ(cpuRegs.gpr[5]._u64[0], 10u);
    // 5 + 9 * 29 is 266, which makes 33 cycles with 2 left. Carrying the remainder from fold to
    // fold gives the same total as one division at the end.
    EXPECT_EQ(cpuRegs.cycle, (5 + 9 * 29) / 8u) << "nine taken branches";
    // The last iteration and the BREAK are never folded: 2 + 29 + 9 = 40 stays in the accumulator,
    // although that is more than a cycle.
    EXPECT_EQ(eeOpCycleAccum, (5 + 9 * 29) % 8 + 29 + 9u) << "the last iteration and the BREAK";
}

// A branch that is not taken never folds its cost, but some kinds still run the event test. The
// table records which do: the equality and likely forms listed here run it, BLEZ and BGEZAL do
// not.
TEST_F(Branches, WhichNotTakenBranchesRunTheEventTest)
{
    struct Case {
        const char* label;
        const char* why;
        std::vector<RegValue> initial;
        int eventTests;
    };
    const Case cases[] = {
        {"br_beq", "BEQ not taken: the event test, without the fold", {{2, 1}, {3, 2}}, 1},
        {"br_bne", "BNE not taken", {{2, 1}, {3, 1}}, 1},
        {"br_beql", "branch-likely not taken", {{2, 1}, {3, 2}}, 1},
        {"br_bltzall", "and-link likely not taken", {{2, 1}}, 1},
        {"br_blez", "BLEZ not taken: nothing", {{2, 1}}, 0},
        {"br_bgezal", "BGEZAL not taken: nothing", {{2, negative32}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.label) + ": " + c.why);
        PrepareSnippet(program, c.label);
        for (const RegValue& v : c.initial)
            SetRegister(program, v);
        // The count is zeroed after the preparation, so it covers this one step.
        eventTests = 0;
        eeInterpreterCpu.StepOne();
        EXPECT_EQ(eventTests, c.eventTests);
        EXPECT_EQ(cpuRegs.cycle, 0u) << "no fold";
        // A branch that is not taken ends the step by itself: the accumulator holds its 11 without
        // the 9 of a following word.
        EXPECT_EQ(eeOpCycleAccum, 11u);
    }

    // Four BLEZ in a row with r2 = 1, then the BREAK at offset 16. All costs stay in the
    // accumulator, 4 * 11 + 9 = 53, while the cycle counter remains at 0, so a straight run like
    // this can go on without an event test.
    PrepareSnippet(program, "br_blez_chain");
    SetRegister(program, {2, 1});
    eventTests = 0;
    ASSERT_EQ(eeRunUntilBreak(eeInterpreterCpu, 100).stop, EeRunStop::Break);
    EXPECT_EQ(eventTests, 0) << "a straight run of not-taken BLEZ";
    EXPECT_EQ(cpuRegs.cycle, 0u);
    EXPECT_EQ(eeOpCycleAccum, 4 * 11 + 9u);
    EXPECT_EQ(cpuRegs.cop0.n.EPC, Symbol(program, "br_blez_chain") + 16);
}

} // namespace
