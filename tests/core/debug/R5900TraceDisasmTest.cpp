// The EE trace lines: hand-worked lines of every operand form and special routine, the slots
// that print the bad-op line or the mnemonic alone, and random words through the tables.
#include <random>
#include <string>
#include <vector>

#include "TraceTestSupport.h"
#include "core/debug/R5900TraceDisasm.h"

namespace
{

// Produces the trace line of an instruction word and compares it with a hand-worked one. The top
// six bits of the word choose a handler in OpcodeTable, which may pass it on to a nested table;
// the line holds the word in hex, a mnemonic and operands with their current values. Those values
// come from the global cpuRegs, eeFloatRegs and VU0, so registers and pc have to be set before the
// call. Later tests sort the lines of whole tables by their ending to find which slots are
// undefined or print no operands, and check that a direct call and a table call agree.
std::string trace(u32 code)
{
    std::string out;
    R5900TraceDisasm::OpcodeTable[code >> 26](out, code);
    return out;
}

// w0 is the least significant word, while the lines print the most significant first: words 1, 2,
// 3, 4 appear as 00000004_00000003_00000002_00000001.
void setGpr(u32 n, u32 w0, u32 w1 = 0, u32 w2 = 0, u32 w3 = 0)
{
    cpuRegs.gpr[n]._u32[0] = w0;
    cpuRegs.gpr[n]._u32[1] = w1;
    cpuRegs.gpr[n]._u32[2] = w2;
    cpuRegs.gpr[n]._u32[3] = w3;
}

// Takes the fields in x to w order, but a line prints them from w to x, so 1, 2, 3, 4 shows as w=4
// z=3 y=2 x=1.
void setVf(u32 n, float x, float y, float z, float w)
{
    VU0.VF[n].F[0] = x;
    VU0.VF[n].F[1] = y;
    VU0.VF[n].F[2] = z;
    VU0.VF[n].F[3] = w;
}

using R5900Trace = TraceRegistersTest;

TEST_F(R5900Trace, LinesOfTheOperandFormsAndSpecialRoutines)
{
    const u32 t1 = 9, t2 = 10, a0 = 4, ra = 31;
    setGpr(a0, 0x00100000);
    setGpr(ra, 0x12345678);
    // The two words of HI differ so that the MFHI line shows their order, 22222222_11111111.
    cpuRegs.hi._u32[0] = 0x11111111;
    cpuRegs.hi._u32[1] = 0x22222222;
    cpuRegs.sa = 5;
    cpuRegs.cop0.r[14] = 0xbfc00000;
    // The FPU registers are filled with raw bit patterns, and the lines print them as decimal
    // floats.
    eeFloatRegs.fpr[1] = 0x3fc00000; // 1.5
    eeFloatRegs.fpr[2] = 0x40000000; // 2.0
    eeFloatRegs.fpr[3] = 0x3fc00000;
    eeFloatRegs.acc = 0x3e800000; // 0.25
    eeFloatRegs.fprc[31] = 0x01000001;
    setVf(2, 1, 2, 3, 4);
    setVf(3, 5, 6, 7, 8);
    // z is the odd value out, so the VSQRT line proves that ftf 2 picks this field and not a
    // neighbour.
    setVf(5, 1, 2, -3.25f, 4);
    VU0.ACC.F[0] = VU0.ACC.F[1] = VU0.ACC.F[2] = VU0.ACC.F[3] = 0.5f;
    VU0.VI[21].UL = 0x3f800000; // I
    VU0.VI[22].UL = 0x40000000; // Q = 2.0

    // Registers not set above are expected to read as zero. Some operand values follow from the
    // word alone: SYSCALL 0x0048d14c shifted right by 6 gives 0x12345, and DSRA32 with sa 31 shows
    // 31 + 32 = 63, or 3f.
    const TraceCase cases[] = {
        {0x00000000, 0, "(00000000) NOP    \t", "the word 0 alone is NOP"},
        {0x00000040, 0, "(00000040) SLL    \t00000000_00000000 (r0),00000000 (r0),01 (1),",
         "sa 1 and nothing else is a shift"},
        {0x4c000000, 0, "(4c000000) *** Bad OP ***\t", "primary 19 is undefined; the text is never padded"},
        {0x70000000, 0, "(70000000) *** Bad OP ***\t", "MMI slot 0 (MADD) is left undefined"},
        {0xbc1c0000, 0, "(bc1c0000) CACHE  , 1c,0000 (00000000 (r0)),", "CACHE: comma, operation, then MEM"},
        {0x3408ffff, 0, "(3408ffff) ORI    \t00000000_00000000 (t0),00000000_00000000 (r0),ffff (65535),",
         "an immediate is zero-extended in both forms"},
        {0x1000ffff, 0x00100000,
         "(1000ffff) BEQ    \t00000000_00000000 (r0),00000000_00000000 (r0),00100000,",
         "offset -1 lands on the branch itself"},
        {0x10007fff, 0xffff0000,
         "(10007fff) BEQ    \t00000000_00000000 (r0),00000000_00000000 (r0),00010000,",
         "a target past 2^32 wraps"},
        {0x08000040, 0xa0000000, "(08000040) J      \ta0000100,", "the top four bits come from pc"},
        {0x000007ff, 0, "(000007ff) DSRA32 \t00000000_00000000 (r0),00000000_00000000 (r0),3f (63),",
         "the 32 forms show sa + 32"},
        {0x4a000039, 0, "(4a000039) VCALLMSR\t", "an eight-letter mnemonic runs into the tab"},
        {0xc4830008, 0, "(c4830008) LWC1   \t1.500000 (FPR3),0008 (00100000 (a0)),", "LWC1: F rt, then MEM"},
        {0xe4830008, 0, "(e4830008) SWC1   \t1.500000 (FPR3),0008 (00100000 (a0)),", "SWC1: F rt, then MEM"},
        {0x4b0503bd, 0, "(4b0503bd) VSQRT  \tQ z=-3.250000 (VF05),", "ftf 2 picks z of VF[ft]"},
        {0x4849a800, 0, "(4849a800) CFC2   \t00000000 (t1),3f800000 (I),", "control register 21 is I"},
        {0x4602081c, 0, "(4602081c) MADDs  \t0.000000 (FPR0),0.250000 (ACC),1.500000 (FPR1),2.000000 (FPR2),",
         "the FPU accumulator between fd and the sources"},
        {0x44c8f800, 0, "(44c8f800) CTC1   \t01000001 (FStatus),00000000_00000000 (t0),",
         "FC shows fcr31 by its name, first"},
        {0x46800820, 0, "(46800820) CVTSw  \t0.000000 (FPR0),1.500000 (FPR1),", "COP1_W slot 32"},
        {0x40087000, 0, "(40087000) MFC0   \t00000000 (t0),bfc00000 (ExceptPC),",
         "COP0 14 by its trace name"},
        {0x4be3104b, 0,
         "(4be3104b) VMADDw \tw=0.000000 z=0.000000 y=0.000000 x=0.000000 (VF01),"
         "w=0.500000 z=0.500000 y=0.500000 x=0.500000 (ACC),"
         "w=4.000000 z=3.000000 y=2.000000 x=1.000000 (VF02),w=8.000000 (VF03),",
         "fields w to x, then the broadcast field alone"},
        {0x4a001060, 0,
         "(4a001060) VADDq  \tw=0.000000 z=0.000000 y=0.000000 x=0.000000 (VF01),"
         "w=4.000000 z=3.000000 y=2.000000 x=1.000000 (VF02),2.000000 (Q),",
         "Q is VI[22] read as a float"},
        {0x00004010, 0, "(00004010) MFHI   \t00000000_00000000 (t0),22222222_11111111 (hi),",
         "HI's two low words"},
        {0x0048d14c, 0, "(0048d14c) SYSCALL\t00012345,", "the code field of SYSCALL"},
        {0x01000029, 0, "(01000029) MTSA   \t00000000_00000000 (t0),00000005,", "SAREG is the SA register"},
        {0x0000000d, 0, "(0000000d) BREAK  \t", "a row without operands"},
    };
    for (const auto& c : cases) {
        // Branch and J targets are worked out from this global. For 0x10007fff at 0xffff0000 the
        // sum is 0xffff0000 + 4 + 0x1fffc, which passes 2^32 and leaves 0x00010000.
        cpuRegs.pc = c.pc;
        EXPECT_EQ(c.line, trace(c.code)) << c.why;
    }

    // Filled only after the loop, because the CFC2 row above expects t1 to be zero still.
    setGpr(t1, 1, 2, 3, 4);
    setGpr(t2, 5, 6, 7, 8);
    // Each word has its own value, so a mix-up of halves or of sources shows: the upper doubleword
    // of t1 is 00000004_00000003.
    EXPECT_EQ("(712a44a8) PEXTUW \t00000000_00000000_00000000_00000000 (t0),00000004_00000003 (t1),"
              "00000008_00000007 (t2),",
              trace(0x712a44a8))
        << "the upper doublewords of the sources";
    EXPECT_EQ("(712a43a9) PCPYUD \t00000000_00000000_00000000_00000000 (t0),"
              "00000008_00000007_00000006_00000005 (t2),00000004_00000003_00000002_00000001 (t1),",
              trace(0x712a43a9))
        << "PCPYUD shows rt before rs";
}

TEST_F(R5900Trace, JumpsAppendTheNameOfTheirTargetAfterTheLastComma)
{
    // JR and JALR take their target from a0. The value in ra is printed as well but has no map
    // entry, so a name looked up for the wrong register would be noticed.
    setGpr(4, 0x00100200);
    setGpr(31, 0x12345678);
    // The bare lines serve twice: as the full expectation without a map, and as the prefix to
    // which the name is added once a map is installed.
    const struct {
        u32 code;
        u32 pc;
        const char* bare;
    } jumps[] = {
        {0x08000040, 0xa0000000, "(08000040) J      \ta0000100,"},
        {0x0c000040, 0x00100000, "(0c000040) JAL    \t00000100,12345678 (ra),"},
        {0x00800008, 0x00100000, "(00800008) JR     \t00100200 (a0),"},
        {0x0080f809, 0x00100000, "(0080f809) JALR   \t00100200 (a0),12345678 (ra),"},
    };
    for (const auto& j : jumps) {
        cpuRegs.pc = j.pc;
        EXPECT_EQ(j.bare, trace(j.code)) << "no map: nothing after the comma";
    }

    // J and JAL carry the same target field, 0x40, but their pc differs in the top four bits. One
    // lands on 0xa0000100 and the other on 0x00000100, so they need separate entries.
    SymbolMapEntry entries[3] = {{0xa0000100, "kernelEntry"}, {0x00000100, "start"}, {0x00100200, "handler"}};
    symbolMap = entries;
    symbolMapCount = 3;
    // In the order of the jumps above; handler stands twice because JR and JALR both go to the
    // address in a0.
    const char* const names[] = {"kernelEntry", "start", "handler", "handler"};
    for (size_t i = 0; i < 4; ++i) {
        cpuRegs.pc = jumps[i].pc;
        EXPECT_EQ(std::string(jumps[i].bare) + names[i], trace(jumps[i].code));
    }
    cpuRegs.pc = 0x00100000;
    // Register r0 gives target 0, which the installed map does not list, so the line ends at the
    // comma.
    EXPECT_EQ("(00000008) JR     \t00000000 (r0),", trace(0x00000008)) << "a target with no entry";
}

TEST_F(R5900Trace, EachLineReplacesTheStringAndReadsTheRegistersAtTheCall)
{
    // Starts with old text to show that a handler overwrites the string, so a caller can reuse one
    // buffer but has to copy a line it wants to keep.
    std::string out = "left over from before";
    R5900TraceDisasm::SPECIAL(out, 0x00000000);
    EXPECT_EQ("(00000000) NOP    \t", out);

    setGpr(8, 5);
    R5900TraceDisasm::OpcodeTable[9](out, 0x25080001);
    // A copy, since the next call writes into the same string.
    const std::string before = out;
    setGpr(8, 6);
    R5900TraceDisasm::OpcodeTable[9](out, 0x25080001);
    // The destination shows 5 and not 6: tracing prints the register as it stands and does not
    // carry out the add.
    EXPECT_EQ("(25080001) ADDIU  \t00000000_00000005 (t0),00000005 (t0),0001 (1),", before);
    EXPECT_EQ("(25080001) ADDIU  \t00000000_00000006 (t0),00000006 (t0),0001 (1),", out);
}

// clang-format off
const TableSlots tables[] = {
    {"OpcodeTable", 0x00000000, 26, 64, "19, 29, 48, 50, 52-53, 56, 58-61", "51", "0-1, 16-18, 28"},
    {"SPECIAL", 0x00000000, 0, 64, "1, 5, 14, 21, 28-31, 53, 55, 57, 61", "13, 15", ""},
    {"REGIMM", 0x04000000, 16, 32, "4-7, 13, 15, 20-23, 26-31", "", ""},
    {"COP0", 0x40000000, 21, 32, "1-3, 5-7, 9-15, 17-31", "", "8, 16"},
    {"COP0_BC0", 0x41000000, 16, 32, "4-31", "", ""},
    {"COP0_C0", 0x42000000, 0, 64, "0, 3-5, 7, 9-23, 25-55, 58-63", "1-2, 6, 8, 24, 56-57", ""},
    {"COP1", 0x44000000, 21, 32, "1, 3, 5, 7, 9-15, 17-19, 21-31", "", "8, 16, 20"},
    {"COP1_BC1", 0x45000000, 16, 32, "4-31", "0-3", ""},
    {"COP1_S", 0x46000000, 0, 64, "8-21, 23, 27, 32-35, 37-39, 42-47, 49, 51, 53, 55-63", "", ""},
    {"COP1_W", 0x46800000, 0, 64, "0-31, 33-63", "", ""},
    {"COP2", 0x48000000, 21, 32, "0, 3-4, 7, 9-15", "1, 5", "8, 16-31"},
    {"COP2_BC2", 0x49000000, 16, 32, "4-31", "0-3", ""},
    {"COP2_SPECIAL1", 0x4a000000, 0, 64, "51, 54-55, 58-59", "12-31, 33, 35-50, 52-53, 56-57", "60-63"},
    {"MMI", 0x70000000, 0, 64, "0-7, 10-23, 26-39, 42-63", "24-25", "8-9, 40-41"},
    {"MMI0", 0x70000008, 6, 32, "11-15, 28-29", "0-10, 16-17, 19-21, 23-27, 30-31", ""},
    {"MMI1", 0x70000028, 6, 32, "0, 8-9, 11-15, 19, 23, 28-31", "1-7, 10, 16-17, 20-21, 24-27", ""},
    {"MMI2", 0x70000009, 6, 32, "1, 5-7, 11, 15, 22-25", "0, 2-4, 8-10, 12-13, 16-17, 20-21, 26-31", ""},
    {"MMI3", 0x70000029, 6, 32, "1-2, 4-7, 11, 15-17, 20-25, 28-29, 31", "0, 3, 8-10, 12-13, 26, 30", ""},
};
// clang-format on

Shape shapeOf(const std::string& line, u32 code)
{
    // The header is an opening bracket, eight hex digits, a closing bracket and a blank, 11
    // characters and the null, so it fits.
    char header[16];
    std::snprintf(header, sizeof header, "(%8.8x) ", code);
    EXPECT_EQ(0u, line.find(header)) << line;
    // Has to come before the test for a closing tab, because the bad-op line ends in a tab too.
    if (line == std::string(header) + "*** Bad OP ***\t") return Shape::Bad;
    if (!line.empty() && line.back() == '\t') return Shape::Bare;
    // A line with operands ends in a comma only as long as no symbol name follows it, so the jump
    // slots rely on their targets having no map entry.
    EXPECT_EQ(',', line.back()) << line;
    return Shape::Operands;
}

// In the rows of tables, the last list names slots that lead on to another table. COP0 slot 16,
// for example, is 16 << 21 on top of 0x40000000, which is 0x42000000, the base word of the COP0_C0
// row.
TEST_F(R5900Trace, EverySlotPrintsTheBadOpLineOrItsMnemonicAloneExactlyWhereListed)
{
    for (const TableSlots& t : tables)
        expectSlotShapes(t, [](u32 code) { return shapeOf(trace(code), code); });
    // SPECIAL2 is checked apart from the other tables because its index is spread over two bit
    // fields, which a single shift cannot express.
    const auto bad = slotList("28-31, 36-39, 43-47, 50-55, 60-63, 68-127");
    const auto bare = slotList("0-7, 12-23, 25-27, 32-35, 40-42, 49, 56, 58-59, 64-67");
    for (u32 index = 0; index < 128; ++index) {
        // Index 68 gives 17 << 6 with low bits 0, and with the bit at 11 the word is 0x4a000c7c.
        const u32 code = 0x4a00003c | (index >> 2) << 6 | (index & 3) | 1 << 11;
        // A slot found in neither list has to print operands, so a change to any of the 128 slots
        // means the lists must follow.
        const Shape expected = bad.count(index)    ? Shape::Bad
                               : bare.count(index) ? Shape::Bare
                                                   : Shape::Operands;
        EXPECT_EQ(expected, shapeOf(trace(code), code)) << "COP2_SPECIAL2 " << index;
    }
}

TEST_F(R5900Trace, DispatchersAndTheirTablesGiveTheSameLine)
{
    std::mt19937 rng(87);
    for (int i = 0; i < 2000; ++i) {
        // The mask keeps the low 26 bits, so the primary opcode stays 28, MMI, whatever the
        // generator returns.
        const u32 code = 0x70000000 | (rng() & 0x03ffffff); // MMI words
        std::string direct, viaTable;
        R5900TraceDisasm::MMI(direct, code);
        // The same word takes three routes: the MMI dispatcher, the slot picked by its low six
        // bits, and the full path from the primary table. Slots 8, 9, 40 and 41 go through one
        // more table on the way.
        R5900TraceDisasm::Table::MMI[code & 63](viaTable, code);
        EXPECT_EQ(direct, viaTable);
        EXPECT_EQ(direct, trace(code));
    }
}

} // namespace
