// The register moves, the random-number register and the VIF register reads: random rows on both
// units against the interpreter on the same registers, the hand rows, a long run of RNEXT against
// the shift register worked by hand, the VIF block each unit reads, and the analysis records.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "MicroVuTestSupport.h"
#include "TranslatorHarness.h"
#include "core/mtvu/Vu1Worker.h"
#include "core/vif/VifState.h"
#include "tests/core/vu/VuArithmeticSupport.h"
#include "tests/core/vu/VuWords.h"
#include "x86/microVU/MicroVuMoves.h"

namespace
{
using VuWords::lowerExt;

// These are the low eleven bits of the word. The low two choose the T3 table and bits 6-10 the
// column, so MOVE, 0x33C, is table 0 at column 12.
const u32 MOVE = 0x33C, MR32 = 0x33D, MTIR = 0x3FC, MFIR = 0x3FD, RNEXT = 0x43C, RGET = 0x43D, RINIT = 0x43E,
          RXOR = 0x43F, XTOP = 0x6BC, XITOP = 0x6BD;

// ft/it in bits 16-20, fs/is in 11-15; the field selector fsf where dest sits.
u32 word(u32 code, u32 dest, u32 ft, u32 fs)
{
    return lowerExt(code, dest, ft, fs);
}

void runLower(TranslatorHarness& h, u32 w)
{
    // Reset first, so that no stall or record of an earlier word reaches this analysis. Tests that
    // plant state in the compile record cannot use this helper, because it would be wiped here.
    h.Unit().compile = MvuCompileState{};
    h.Analyze(w, 0, 0, true);
    h.RunOps({{w, true}});
}

// Markers in VF, VI values, and an R with the exponent of 1.0 as RINIT leaves it.
void plant(VuCoreState& vu, std::mt19937& rng)
{
    // prepare comes first because the loops only overwrite part of the state: VF0 and VI0 keep
    // what it gave them, and so do the upper halves of the VI registers.
    VuArithmetic::prepare(vu);
    for (int r = 1; r < 32; ++r)
        for (u32& lane : vu.VF[r].UL)
            lane = rng();
    for (int r = 1; r < 16; ++r)
        vu.VI[r].UL = (vu.VI[r].UL & 0xFFFF0000) | (rng() & 0xFFFF);
    // R always has 0x3F8 on top and 23 random bits below, which keeps it between 0x3F800000 and
    // 0x3FFFFFFF.
    vu.VI[REG_R].UL = 0x3F800000 | (rng() & 0x7FFFFF);
}

class MovesTest : public testing::TestWithParam<int>
{
};

// Operands avoid what the engines do differently by design: RNEXT to VF0 (the interpreter leaves R
// alone), XTOP on VU0 (the interpreter does nothing) and fields 16-31 of VI operands.
TEST_P(MovesTest, RandomRowsMatchTheInterpreter)
{
    TranslatorHarness h(GetParam());
    // A fixed seed for each unit, so a failing round can be repeated.
    std::mt19937 rng(0x30E0 + GetParam());
    VifRegisterBlock& vif = GetParam() ? vif1Regs() : vif0Regs();
    const u32 savedTop = vif.top, savedItop = vif.itop;
    // before is the common starting state of both engines and want is the interpreter's result.
    // Both are whole states, so the comparison can cover more than the registers.
    alignas(16) static VuCoreState before, want;
    for (bool sse41 : {true, false}) {
        if (sse41 && !(x86Host.FeatureBits & x86Feature_SSE41)) continue;
        // With SSE4.1 the argument is 0 and no feature bit is cleared; the second turn clears the
        // bit to reach the other sequences.
        ScopedHostWithout host(sse41 ? 0 : x86Feature_SSE41);
        for (int round = 0; round < 400; ++round) {
            plant(before, rng);
            vif.top = rng() & 0x3FF;
            // Kept within the bits XITOP passes on for the unit, ten on VU1 and eight on VU0. The
            // masking of wider values is tested separately with fixed rows.
            vif.itop = rng() & (GetParam() ? 0x3FF : 0xFF);
            // dest runs from 1 to 15 and is never empty. a and b stop at 15 because they also name
            // VI registers, and field selects one of four lanes.
            const u32 dest = rng() % 15 + 1, a = rng() % 16, b = rng() % 16, field = rng() % 4;
            // The RNEXT target a % 15 + 1 maps 14 to 15 and 15 to 1 and so cannot be VF0. XTOP is
            // pointed at VI0 on VU0, which leaves nothing for the engines to differ on.
            const u32 words[] = {word(MOVE, dest, a, b),   word(MR32, dest, a, b),
                                 word(MTIR, field, a, b),  word(MFIR, dest, a, b),
                                 word(RINIT, field, 0, b), word(RXOR, field, 0, b),
                                 word(RGET, dest, a, 0),   word(RNEXT, dest, a % 15 + 1, 0),
                                 word(XITOP, 0, a, 0),     word(XTOP, 0, GetParam() ? a : 0, 0)};
            // Ten words over 400 rounds give each op 40 turns per kind of host.
            const u32 w = words[round % std::size(words)];
            // The copy replaces the whole state, so AttachData follows it here and again before
            // the recompiled run. Both engines then start from the same bytes.
            std::memcpy(&h.Vu(), &before, sizeof(before));
            h.AttachData();
            h.Interpret(w, true);
            std::memcpy(&want, &h.Vu(), sizeof(want));
            // Interpreting leaves its word in currentWord and the emitted code does not, so the
            // field is put back before the states are compared as a whole.
            want.currentWord = before.currentWord;
            std::memcpy(&h.Vu(), &before, sizeof(before));
            h.AttachData();
            runLower(h, w);
            char what[64];
            std::snprintf(what, sizeof(what), "word %08X on VU%d, sse4.1 %d", w, GetParam(), sse41);
            for (int r = 0; r < 32; ++r)
                EXPECT_EQ(0, std::memcmp(&want.VF[r], &h.Vu().VF[r], 16)) << what << ": VF" << r;
            for (int r = 0; r < 32; ++r)
                EXPECT_EQ(want.VI[r].UL, h.Vu().VI[r].UL) << what << ": VI" << r;
            // The register loops above name the register that differs; this comparison covers the
            // rest of the state, which a move must not touch.
            EXPECT_EQ(0, std::memcmp(&want, &h.Vu(), sizeof(want))) << what << ": nothing else";
            // Only the round loop ends here, so the VIF registers are still restored. HasFailure
            // stays true, which means a following host kind stops after a single round.
            if (HasFailure()) break;
        }
    }
    vif.top = savedTop;
    vif.itop = savedItop;
}

// With checkVf or checkVi at -1 the matching expected values are ignored, while rAfter counts in
// every row. vf1 is loaded into VF1 and vi3 into VI3 before the op runs.
struct HandRow {
    const char* why;
    u32 word;
    u32 vf1[4];
    u32 vi3, r;
    int checkVf; // the VF register whose lanes are checked, or -1
    u32 vf[4];
    int checkVi; // the VI register checked, or -1
    u32 vi;
    u32 rAfter;
};
const u32 m = 0x3E000000; // the markers of VF2 lanes, see plantHand
// clang-format off
const HandRow handRows[] = {
    {"MR32.y writes fs.z into ft.y", word(MR32, VuWords::Y, 2, 1), {1, 2, 3, 4}, 0, 0x3F800000, 2,
     {m | 0x200, 3, m | 0x202, m | 0x203}, -1, 0, 0x3F800000},
    {"MR32.xyzw rotates", word(MR32, VuWords::XYZW, 2, 1), {1, 2, 3, 4}, 0, 0x3F800000, 2, {2, 3, 4, 1}, -1, 0, 0x3F800000},
    {"MR32.xyzw in place", word(MR32, VuWords::XYZW, 1, 1), {1, 2, 3, 4}, 0, 0x3F800000, 1, {2, 3, 4, 1}, -1, 0, 0x3F800000},
    {"MTIR of 1.0 is 0", word(MTIR, 0, 4, 1), {0x3F800000, 2, 3, 4}, 0, 0x3F800000, -1, {}, 4, 0, 0x3F800000},
    {"MTIR of fs.w 0x00012345 is 0x2345", word(MTIR, 3, 4, 1), {1, 2, 3, 0x00012345}, 0, 0x3F800000, -1, {}, 4, 0x2345, 0x3F800000},
    {"MFIR of 0x8000 sign-extends into the dest lanes", word(MFIR, 10, 2, 3), {}, 0x8000, 0x3F800000, 2,
     {0xFFFF8000, m | 0x201, 0xFFFF8000, m | 0x203}, -1, 0, 0x3F800000},
    {"RINIT from VF0.x", word(RINIT, 0, 0, 0), {}, 0, 0x3FFFFFFF, -1, {}, -1, 0, 0x3F800000},
    {"RINIT from VF0.w", word(RINIT, 3, 0, 0), {}, 0, 0x3FFFFFFF, -1, {}, -1, 0, 0x3F800000},
    {"RXOR with fs.y", word(RXOR, 1, 0, 1), {0, 0xFFF0000F, 0, 0}, 0, 0x3F800F0F, -1, {}, -1, 0, 0x3FF00F00},
    {"RNEXT of 0x3F800001", word(RNEXT, VuWords::X, 2, 0), {}, 0, 0x3F800001, 2, {0x3F800002, m | 0x201, m | 0x202, m | 0x203}, -1, 0, 0x3F800002},
    {"RNEXT of 0x3FC00000: bit 22 comes round to bit 0", word(RNEXT, VuWords::XYZW, 2, 0), {}, 0, 0x3FC00000, 2,
     {0x3F800001, 0x3F800001, 0x3F800001, 0x3F800001}, -1, 0, 0x3F800001},
    {"RNEXT to VF0 still steps R", word(RNEXT, VuWords::XYZW, 0, 0), {}, 0, 0x3F800001, 0, {0, 0, 0, 0x3F800000}, -1, 0, 0x3F800002},
    {"RGET after the step sees the new value", word(RGET, VuWords::Z, 2, 0), {}, 0, 0x3F812345, 2,
     {m | 0x200, m | 0x201, 0x3F812345, m | 0x203}, -1, 0, 0x3F812345},
};
// clang-format on

TEST_P(MovesTest, HandRows)
{
    TranslatorHarness h(GetParam());
    for (const HandRow& row : handRows) {
        VuCoreState& vu = h.Vu();
        VuArithmetic::prepare(vu);
        h.AttachData();
        // Each lane of VF2 has its own marker, y for example 0x3E000201, so a row can show both
        // which lanes were written and that the others kept their value.
        for (u32 l = 0; l < 4; ++l)
            vu.VF[2].UL[l] = m | 0x200 | l;
        std::memcpy(vu.VF[1].UL, row.vf1, 16);
        vu.VI[3].UL = row.vi3;
        vu.VI[REG_R].UL = row.r;
        runLower(h, row.word);
        if (row.checkVf >= 0) {
            for (int l = 0; l < 4; ++l)
                EXPECT_EQ(row.vf[l], vu.VF[row.checkVf].UL[l]) << std::hex << row.why << ": lane "
                                                               << "xyzw"[l];
        }
        if (row.checkVi >= 0) {
            // Only the low half is compared, as the rows state the 16-bit value: 0x00012345 in
            // fs.w must arrive as 0x2345.
            EXPECT_EQ(row.vi, vu.VI[row.checkVi].UL & 0xFFFF) << std::hex << row.why;
        }
        // R is checked even for ops that have no business with it. In the RXOR row only the low 23
        // bits take part: 0x000F0F with 0x70000F gives 0x700F00, and with 0x3F8 on top that is
        // 0x3FF00F00.
        EXPECT_EQ(row.rAfter, vu.VI[REG_R].UL) << std::hex << row.why;
    }
}

TEST_P(MovesTest, MovesThatChangeNothingEmitNothing)
{
    TranslatorHarness h(GetParam());
    // A full move onto itself, and then targets that cannot be written, VF0 or VI0. The analysis
    // alone must already mark them as nops.
    for (u32 w :
         {word(MOVE, VuWords::XYZW, 1, 1), word(MOVE, VuWords::XYZW, 0, 2), word(MFIR, VuWords::X, 0, 3),
          word(MTIR, 0, 0, 1), word(XITOP, 0, 0, 0), word(RGET, VuWords::XYZW, 0, 0)}) {
        h.Unit().compile = MvuCompileState{};
        EXPECT_TRUE(h.Analyze(w, 0, 0, true).lower.nop) << std::hex << w;
    }
    // RXOR with a zero field of VF0 changes nothing either.
    h.Unit().compile = MvuCompileState{};
    // For RXOR the test looks at the emitted bytes and not at the nop flag. VF0.z is zero, so the
    // exclusive-or would leave R as it was.
    h.Analyze(word(RXOR, 2, 0, 0), 0, 0, true);
    EXPECT_TRUE(h.Code(word(RXOR, 2, 0, 0), true).empty());
}

// The 23-bit register as the instruction set defines it, step by step.
u32 referenceStep(u32 r)
{
    // Bits 4 and 22 are combined before the shift. For 0x3FC00000 bit 22 is set and bit 4 clear,
    // so the feedback is 1.
    const u32 feedback = ((r >> 4) ^ (r >> 22)) & 1;
    // The shift leaves bit 0 clear, so the exclusive-or simply puts the feedback there. The mask
    // drops the old bit 22 and the exponent of 1.0 is set again: 0x3FC00000 becomes 0x3F800001.
    return (((r << 1) ^ feedback) & 0x7FFFFF) | 0x3F800000;
}

TEST(MicroVuMoves, AThousandStepsOfRnext)
{
    TranslatorHarness h(1);
    VuArithmetic::prepare(h.Vu());
    h.AttachData();
    u32 expected = 0x3F8ACE11;
    h.Vu().VI[REG_R].UL = expected;
    // VF0 as target leaves only the step of R, so the run tests the register chain and no vector
    // result.
    const u32 step = word(RNEXT, VuWords::XYZW, 0, 0);
    std::vector<HarnessOp> ops(1000, HarnessOp{step, true});
    h.Unit().compile = MvuCompileState{};
    // Each op is analysed at its own position k in one shared compile state. The reset must
    // therefore stay outside the loop, or the earlier records would be lost.
    for (u32 k = 0; k < 1000; ++k)
        h.Analyze(step, k, 0, true);
    h.RunOps(ops);
    for (int i = 0; i < 1000; ++i)
        expected = referenceStep(expected);
    // Checking only the end is enough to expose a single wrong step: the step maps different
    // 23-bit values to different results, so an error cannot disappear again in correct steps that
    // follow.
    EXPECT_EQ(expected, h.Vu().VI[REG_R].UL);
}

TEST(MicroVuMoves, TopAndItopComeFromTheUnitsVifOrTheVu1ThreadsCopy)
{
    struct Row {
        const char* why;
        int unit;
        bool mtvu;
        u32 code;
        u32 expected;
    };
    VifRegisterBlock& vif0 = vif0Regs();
    VifRegisterBlock& vif1 = vif1Regs();
    // All three register blocks are globals that other tests use, so they are copied whole and put
    // back at the end.
    const VifRegisterBlock saved0 = vif0, saved1 = vif1, savedWorker = vu1Worker.vifRegs;
    // Every value is different, so the result tells which block was read. Some are wider than what
    // XITOP keeps: 0x3AB must come out as 0xAB on VU0 and 0x7FF as 0x3FF on VU1.
    vif0.top = 0x1234;
    vif0.itop = 0x3AB;
    vif1.top = 0xBEEF;
    vif1.itop = 0x7FF;
    vu1Worker.vifRegs.top = 0x0101;
    vu1Worker.vifRegs.itop = 0x0202;
    for (const Row& row : {Row{"XTOP on VU1 keeps 16 bits", 1, false, XTOP, 0xBEEF},
                           Row{"XITOP on VU1 masks 10 bits", 1, false, XITOP, 0x3FF},
                           Row{"XITOP on VU0 masks 8 bits", 0, false, XITOP, 0xAB},
                           Row{"XTOP on VU0 reads VIF0", 0, false, XTOP, 0x1234},
                           Row{"XTOP on VU1 in MTVU mode reads the thread's copy", 1, true, XTOP, 0x0101},
                           Row{"XITOP on VU1 in MTVU mode", 1, true, XITOP, 0x0202}}) {
        const CoreConfig savedConfig = coreConfig;
        // Both settings are switched together and before the harness is built. The rows without
        // them expect VIF1's own registers and the last two the worker's copy.
        coreConfig.Cpu.Recompiler.UseMicroVU1 = row.mtvu;
        coreConfig.Speedhacks.vuThread = row.mtvu;
        TranslatorHarness h(row.unit);
        VuArithmetic::prepare(h.Vu());
        h.AttachData();
        runLower(h, word(row.code, 0, 5, 0));
        EXPECT_EQ(row.expected, h.Vu().VI[5].UL & 0xFFFF) << row.why;
        coreConfig = savedConfig;
    }
    vif0 = saved0;
    vif1 = saved1;
    vu1Worker.vifRegs = savedWorker;
}

TEST(MicroVuMoves, AnalysisRecords)
{
    // A VF use lists the register and then x, y, z and w. Lanes read carry 1 and lanes written
    // carry 4, so {2, 4, 0, 4, 0} is a write of VF2.xz. MR32.xw reads y for x and x for w, hence
    // {1, 1, 1, 0, 0}.
    struct Row {
        const char* why;
        u32 word;
        MvuVfUse in0, out;
        MvuViUse viIn0, viOut;
        u8 rLat;
        bool dropVf;
    };
    // clang-format off
    const Row rows[] = {
        {"MOVE.xz", word(MOVE, 10, 2, 1), {1, 1, 0, 1, 0}, {2, 4, 0, 4, 0}, {}, {}, 0, false},
        {"MR32.xw reads y and x", word(MR32, 9, 2, 1), {1, 1, 1, 0, 0}, {2, 4, 0, 0, 4}, {}, {}, 0, false},
        {"MTIR fs.z", word(MTIR, 2, 4, 1), {1, 0, 0, 1, 0}, {}, {}, {4, 1}, 0, false},
        {"MFIR", word(MFIR, VuWords::Y, 2, 3), {}, {2, 0, 4, 0, 0}, {3, 1}, {}, 0, false},
        {"RINIT fs.w", word(RINIT, 3, 0, 1), {1, 0, 0, 0, 1}, {}, {}, {}, 1, false},
        {"RNEXT to VF0 drops only its VF result", word(RNEXT, 15, 0, 0), {}, {}, {}, {}, 1, true},
        {"XITOP", word(XITOP, 0, 6, 0), {}, {}, {}, {6, 1}, 0, false},
    };
    // clang-format on
    const auto sameVf = [](const MvuVfUse& a, const MvuVfUse& b) {
        return a.reg == b.reg && a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
    };
    TranslatorHarness h(1);
    for (const Row& row : rows) {
        // Without the reset, rLat and the register uses of the row before could satisfy this one.
        h.Unit().compile = MvuCompileState{};
        const MvuLowerInfo& l = h.Analyze(row.word, 0, 0, true).lower;
        EXPECT_TRUE(sameVf(row.in0, l.vfIn[0])) << row.why;
        EXPECT_TRUE(sameVf(row.out, l.vfOut)) << row.why;
        EXPECT_EQ(row.viIn0.reg, l.viIn[0].reg) << row.why;
        EXPECT_EQ(row.viOut.reg, l.viOut.reg) << row.why;
        EXPECT_EQ(row.viOut.used, l.viOut.used) << row.why;
        EXPECT_EQ(row.rLat, h.Unit().compile.cycleTemp.rLat) << row.why;
        // RNEXT to VF0 must not be dropped as a whole, since R still steps. The record marks only
        // the vector result as unwanted and keeps rLat at 1.
        EXPECT_EQ(row.dropVf, l.dropVfResult) << row.why;
    }
}

TEST(MicroVuMoves, XgkickWaitsForTheKickBeforeAndIsNothingOnVu0)
{
    struct Row {
        const char* why;
        int unit;
        bool hack;
        u8 stall, kickLat;
    };
    // The word names VI3 as its source, which VU1 must record as a read and VU0 must not.
    const u32 kick = lowerExt(0x6FC, 0, 0, 3);
    for (const Row& row : {Row{"VU1", 1, false, 2, 1}, Row{"VU1 with the XGKICK game fix", 1, true, 2, 3},
                           Row{"VU0", 0, false, 0, 0}}) {
        const CoreConfig saved = coreConfig;
        // Set before the harness is built, like the other settings. The game fix changes only the
        // latency recorded for the next kick, from 1 to 3, and not the wait for the one before.
        coreConfig.Gamefixes.XgKickHack = row.hack;
        TranslatorHarness h(row.unit);
        h.Unit().compile = MvuCompileState{};
        // Planted after the reset, which would clear it, and on VU0 as well, so that the stall of
        // 0 expected there shows the op ignoring a pending kick.
        h.Unit().compile.block.pState.kickStall = 2;
        const MvuInstInfo& info = h.Analyze(kick, 0, 0, true);
        EXPECT_EQ(row.stall, info.stallCycles) << row.why;
        EXPECT_EQ(row.kickLat, h.Unit().compile.cycleTemp.kickLat) << row.why;
        EXPECT_EQ(row.unit ? 3 : 0, info.lower.viIn[0].reg) << row.why;
        if (row.unit == 0) {
            EXPECT_TRUE(h.Code(kick, true).empty()) << row.why;
        }
        coreConfig = saved;
    }
}

// Only the MovesTest cases run once per unit. The MicroVuMoves tests choose their units themselves
// and are not part of this suite.
INSTANTIATE_TEST_SUITE_P(BothUnits, MovesTest, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& info) {
                             return "VU" + std::to_string(info.param);
                         });
} // namespace
