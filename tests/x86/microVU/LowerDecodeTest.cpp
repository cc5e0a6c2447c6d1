// The lower decode and the VI arithmetic: each op translated alone on both units and run against
// the interpreter's handler on the same registers, the hand-worked edge rows, the analysis
// records, and the unassigned encodings.
#include <gtest/gtest.h>

#include <cstdio>

#include "MicroVuTestSupport.h"
#include "core/vu/VuLower.h"
#include "tests/core/vu/VuAssembler.h"
#include "tests/core/vu/VuWords.h"
#include "x86/microVU/MicroVuLower.h"
#include "x86/microVU/MicroVuUpper.h"
#include "x86/microVU/MicroVuUnit.h"

namespace
{
using VuWords::lower;
using VuWords::lowerOp;

// imm15: bits 14-11 in bits 24-21 (dest), bits 10-0 low.
u32 immediate15(u32 op, u32 it, u32 is, u32 imm)
{
    // The four bits that the lower layout keeps for a destination mask carry the top of the
    // immediate here. 0x1234 splits into 2 for the mask field and 0x234 for the low eleven bits;
    // 0x7FFF fills both fields with ones.
    return lower(op, (imm >> 11) & 15, it, is, imm & 0x7FF);
}

class LowerDecodeTest : public testing::TestWithParam<int>
{
protected:
    // The tests work on the global unit records, so each one has to begin from a fresh compile
    // state. Stalls or analysis records from an earlier test would otherwise enter its
    // expectations.
    void SetUp() override
    {
        x86Host.Identify();
        MicroVuUnit& unit = Unit();
        unit.index = static_cast<u32>(GetParam());
        // The sizes are powers of two, which lets progWords - 1 serve as a wrap mask: VU1 gets
        // 0x1000 words and mask 0xFFF, VU0 gets 0x400 words and mask 0x3FF.
        unit.microSize = GetParam() ? 0x4000 : 0x1000;
        unit.progWords = unit.microSize / 4;
        unit.progMask = unit.progWords - 1;
        unit.compile = MvuCompileState{};
        unit.compile.wordPc = 2 * 5; // pair 5, at 0x28
    }
    void TearDown() override { Unit().compile = MvuCompileState{}; }

    MicroVuUnit& Unit() const { return GetParam() ? mvuUnit1 : mvuUnit0; }
    VuCoreState& Vu() const { return GetParam() ? VU1 : VU0; }

    // The interpreter's result for the word on the planted VI registers.
    std::array<u32, 16> Interpreted(u32 word, const std::array<u32, 16>& vi)
    {
        // All 32 bits are planted and read back, not just the 16 an op works on, so that a write
        // to the upper half shows in the comparison.
        for (int i = 0; i < 16; ++i)
            Vu().VI[i].UL = vi[i];
        // The handler takes no arguments and finds its operands in currentWord, which therefore
        // has to be set before the table call. The top seven bits of the word choose the entry.
        Vu().currentWord = word;
        (GetParam() ? vu1LowerTables : vu0LowerTables).main[word >> 25]();
        std::array<u32, 16> out;
        for (int i = 0; i < 16; ++i)
            out[i] = Vu().VI[i].UL;
        return out;
    }

    // The analysis pass, then the code pass run on the same planted registers.
    std::array<u32, 16> Translated(u32 word, const std::array<u32, 16>& vi)
    {
        // The compile state is deliberately not reset here. Whatever the caller has put into the
        // current info record beforehand, such as saveViForBranch, stays in place for both passes.
        MicroVuUnit& unit = Unit();
        unit.code = word;
        mvuTranslateLower(unit, mvuAnalysisPass);
        for (int i = 0; i < 16; ++i)
            Vu().VI[i].UL = vi[i];
        // runEmitted calls the code as soon as it is emitted, so the registers must hold their
        // planted values before this point. The word is set again in the body, ahead of the code
        // pass that decodes it.
        runEmitted([&] {
            unit.code = word;
            mvuTranslateLower(unit, mvuCodePass);
        });
        std::array<u32, 16> out;
        for (int i = 0; i < 16; ++i)
            out[i] = Vu().VI[i].UL;
        return out;
    }
};

// The operands are low halves only; the test puts 0xBEEF above them. A row can therefore state
// wrapping results directly, as 0xFFFF + 1 giving 0x0000 in the low half with nothing carried into
// the upper one.
struct ViRow {
    const char* why;
    u32 word;
    u32 vi1, vi2;
    int dest;
    u32 result; // the low 16 bits written, worked by hand
};
// clang-format off
const ViRow viRows[] = {
    {"IADD 0xFFFF + 1 wraps to 0", lowerOp(0x30, 0, 2, 1, 3), 0xFFFF, 1, 3, 0x0000},
    {"IADD of the same register doubles it", lowerOp(0x30, 0, 2, 2, 3), 0, 0x4321, 3, 0x8642},
    {"ISUB 1 - 2", lowerOp(0x31, 0, 2, 1, 4), 1, 2, 4, 0xFFFF},
    {"ISUB of the same register is 0", lowerOp(0x31, 0, 1, 1, 4), 0x1234, 0, 4, 0},
    {"IAND", lowerOp(0x34, 0, 2, 1, 5), 0xF0F0, 0x3C3C, 5, 0x3030},
    {"IAND of the same register copies it", lowerOp(0x34, 0, 1, 1, 5), 0xABCD, 0, 5, 0xABCD},
    {"IOR", lowerOp(0x35, 0, 2, 1, 6), 0xF000, 0x000F, 6, 0xF00F},
    {"IOR of the same register copies it", lowerOp(0x35, 0, 2, 2, 6), 0, 0x5A5A, 6, 0x5A5A},
    {"IADDI imm5 0x1F is -1", lowerOp(0x32, 0, 7, 1, 0x1F), 0x0010, 0, 7, 0x000F},
    {"IADDI imm5 0x0F is 15", lowerOp(0x32, 0, 7, 1, 0x0F), 0xFFFF, 0, 7, 0x000E},
    {"IADDIU imm15 0x7FFF", immediate15(0x08, 8, 1, 0x7FFF), 0x0001, 0, 8, 0x8000},
    {"ISUBIU imm15 0x7FFF", immediate15(0x09, 8, 1, 0x7FFF), 0x0000, 0, 8, 0x8001},
    {"IADDIU from VI0", immediate15(0x08, 9, 0, 0x1234), 0, 0, 9, 0x1234},
};
// clang-format on

TEST_P(LowerDecodeTest, ViArithmeticMatchesTheInterpreterAndTheHandRows)
{
    for (const ViRow& row : viRows) {
        std::array<u32, 16> vi{};
        // Each register gets a value of its own, VI3 for example 0xBEEF3333, so that reading the
        // wrong source or writing the wrong destination cannot pass by chance. VI0 stays 0.
        for (int i = 1; i < 16; ++i)
            vi[i] = 0xBEEF0000u | (0x1111u * i & 0xFFFF);
        vi[1] = 0xBEEF0000u | row.vi1;
        vi[2] = 0xBEEF0000u | row.vi2;
        const std::array<u32, 16> expected = Interpreted(row.word, vi);
        // Every row starts without the records of the row before. The reset also clears wordPc, so
        // it has to be put back to pair 5 afterwards.
        Unit().compile = MvuCompileState{};
        Unit().compile.wordPc = 10;
        const std::array<u32, 16> got = Translated(row.word, vi);
        // This checks against the hand value and the loop below against the interpreter. An error
        // shared by both engines is caught only here.
        EXPECT_EQ(row.result, got[row.dest] & 0xFFFF) << row.why;
        EXPECT_EQ(0xBEEF0000u, got[row.dest] & 0xFFFF0000u) << row.why << ": only 16 bits are written";
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(expected[i], got[i]) << row.why << ": VI" << i;
    }
}

TEST_P(LowerDecodeTest, TheEmittedCodeOfTheEdgeRows)
{
    MicroVuUnit& unit = Unit();
    char vi1[24], vi2[24];
    // The emitted code addresses the VI registers by absolute address, so the expected assembly
    // has to be built at run time from where the state lies in this process.
    std::snprintf(vi1, sizeof(vi1), "[%#x]", static_cast<unsigned>(reinterpret_cast<uptr>(&Vu().VI[1])));
    std::snprintf(vi2, sizeof(vi2), "[%#x]", static_cast<unsigned>(reinterpret_cast<uptr>(&Vu().VI[2])));
    // The word is captured by value and the unit by reference. Nothing is translated until the
    // returned function is called, and each call sets unit.code itself, so the rows do not depend
    // on one another.
    const auto code = [&unit](u32 word) {
        return [&unit, word] {
            unit.code = word;
            mvuTranslateLower(unit, mvuCodePass);
        };
    };
    // The rows pin the short forms: doubling loads its register once, imm5 0x1F becomes an add of
    // -1, and a VI0 source becomes a cleared eax in place of a memory read.
    expectMatchesGnuAs({
        {std::string("movzx eax, word ptr ") + vi2 + "\nadd ax, ax\nmov word ptr " + vi1 + ", ax",
         code(lowerOp(0x30, 0, 2, 2, 1))},
        // ISUB of one register reads nothing.
        {std::string("xor eax, eax\nmov word ptr ") + vi1 + ", ax", code(lowerOp(0x31, 0, 2, 2, 1))},
        {std::string("movzx eax, word ptr ") + vi2 + "\nadd ax, -1\nmov word ptr " + vi1 + ", ax",
         code(lowerOp(0x32, 0, 1, 2, 0x1F))},
        {std::string("xor eax, eax\nadd ax, 0x7fff\nmov word ptr ") + vi1 + ", ax",
         code(immediate15(0x08, 1, 0, 0x7FFF))},
        // A VI0 destination: no code at all.
        {"", code(lowerOp(0x30, 0, 2, 1, 0))},
        {"", code(immediate15(0x09, 0, 1, 5))},
    });
}

TEST_P(LowerDecodeTest, TheAnalysisRecordsSourcesDestinationAndStall)
{
    MicroVuUnit& unit = Unit();
    // The two sources are given different waits so that the expected stall of 3 tells the larger
    // one from the sum, 4, and from the wait of VI1 alone, 1.
    unit.compile.block.pState.viStall[2] = 3;
    unit.compile.block.pState.viStall[1] = 1;
    unit.code = lowerOp(0x30, 0, 2, 1, 3);
    mvuTranslateLower(unit, mvuAnalysisPass);
    const MvuInstInfo& info = mvuCurrentInfo(unit);
    EXPECT_EQ(3, info.stallCycles);
    EXPECT_EQ(1, info.lower.viIn[0].reg);
    EXPECT_EQ(2, info.lower.viIn[1].reg);
    EXPECT_EQ(3, info.lower.viOut.reg);
    EXPECT_EQ(1, info.lower.viOut.used);
    EXPECT_EQ(3, unit.compile.cycleTemp.viReg);
    EXPECT_EQ(1, unit.compile.cycleTemp.viLat);
    EXPECT_FALSE(info.lower.nop);
    // VI0 as destination: nothing recorded, the op is a nop; VI0 as source is no read.
    unit.compile = MvuCompileState{};
    // The reset has taken wordPc and both planted stalls with it; only the pair address is wanted
    // again.
    unit.compile.wordPc = 10;
    unit.code = lowerOp(0x30, 0, 0, 0, 0);
    mvuTranslateLower(unit, mvuAnalysisPass);
    EXPECT_TRUE(mvuCurrentInfo(unit).lower.nop);
    EXPECT_EQ(0, mvuCurrentInfo(unit).lower.viIn[0].reg);
    EXPECT_EQ(0, unit.compile.cycleTemp.viReg);
}

TEST_P(LowerDecodeTest, ABranchSourceKeepsTheOldValueInViBackup)
{
    MicroVuUnit& unit = Unit();
    // Translated leaves the compile state alone, so the flag set here on the current pair is still
    // there when the code pass runs.
    mvuCurrentInfo(unit).lower.saveViForBranch = true;
    std::array<u32, 16> vi{};
    vi[1] = 0x00017FFF; // the upper half is not part of the value
    // The marker shows that the backup was really written. Source and destination are both VI1, so
    // the old value must be saved before the add stores 0x8000, and saved without the upper half:
    // 0x00017FFF is kept as 0x7FFF.
    unit.viBackup = 0xDEADBEEF;
    const std::array<u32, 16> got = Translated(immediate15(0x08, 1, 1, 1), vi);
    EXPECT_EQ(0x7FFFu, unit.viBackup);
    EXPECT_EQ(0x8000u, got[1] & 0xFFFF);
}

TEST_P(LowerDecodeTest, UnassignedEncodingsLogOneLineAndEmitNothing)
{
    MicroVuUnit& unit = Unit();
    // The three words miss at different levels of the decode: in the op table, in the T3 table
    // behind op 0x3C at column 0x11, and in the main table at entry 0x7F.
    for (u32 word : {lowerOp(0x33, 0, 1, 2, 3), lowerOp(0x3C, 0, 1, 2, 0x11), lower(0x7F, 0, 0, 0, 0)}) {
        unit.compile = MvuCompileState{};
        unit.compile.wordPc = 10;
        unit.code = word;
        mvuTranslateLower(unit, mvuAnalysisPass);
        EXPECT_TRUE(mvuCurrentInfo(unit).badOpcode) << std::hex << word;
        // Made after the analysis pass and anew for each word, so the count below covers the code
        // pass of this word alone.
        ConsoleLineRecorder lines;
        const Bytes bytes = emitBytes([&] {
            unit.code = word;
            mvuTranslateLower(unit, mvuCodePass);
        });
        EXPECT_TRUE(bytes.empty());
        // An ASSERT, because the next line reads element 0 and must not run on an empty list.
        ASSERT_EQ(1u, lines.Lines().size());
        // The address in the message is in bytes: wordPc 10 times 4 gives 0x28.
        EXPECT_EQ(unknownOpcodeLine(GetParam(), word, 0x28), lines.Lines()[0].text);
    }
}

// Every instruction of the instruction set, as the test encoder names them, reaches a translator
// through the decode tables, upper and lower: no named slot is the unknown-op routine.
TEST(MicroVuDecodeTables, EveryNamedInstructionHasATranslator)
{
    // The walk follows the decode: the top seven bits index the main table, entry 0x40 leads on to
    // the low six bits, and ops 0x3C to 0x3F lead on to one of four T3 tables, where bits 6-10
    // give the column.
    for (const VuAsm::Row& r : VuAsm::lowerRows) {
        const u32 word = r.base;
        MvuTranslator t = mvuLowerTable[word >> 25];
        if (word >> 25 == 0x40) {
            t = mvuLowerOpTable[word & 0x3F];
            if ((word & 0x3C) == 0x3C) t = mvuLowerT3Table[word & 3][(word >> 6) & 31];
        }
        EXPECT_NE(&mVU_UNKNOWN, t) << r.name;
    }
    for (const VuAsm::Row& r : VuAsm::upperRows) {
        const u32 word = r.base;
        // Upper words have no main table level. The low six bits are looked up directly, and 0x3C
        // to 0x3F again branch by the low two bits and bits 6-10.
        MvuTranslator t = mvuUpperTable[word & 0x3F];
        if ((word & 0x3C) == 0x3C) t = mvuUpperFdTable[word & 3][(word >> 6) & 31];
        EXPECT_NE(&mVU_UNKNOWN, t) << r.name;
    }
}

INSTANTIATE_TEST_SUITE_P(BothUnits, LowerDecodeTest, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& info) {
                             return "VU" + std::to_string(info.param);
                         });
} // namespace
