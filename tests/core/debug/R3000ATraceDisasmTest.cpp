// The IOP trace lines: hand-worked lines of the operand pieces, the bad-op and mnemonic-only
// slots of every table, and random words with random register files through both
// disassemblers.
#include <algorithm>
#include <random>
#include <string>

#include "TraceTestSupport.h"
#include "core/debug/R3000ATraceDisasm.h"
#include "core/debug/R5900TraceDisasm.h"

namespace
{

// Looks the word up in the primary table by its top six bits, so the index stays within 0 to 63,
// and the chosen handler builds the line from the word, pc and the global IOP registers. The tests
// below set those registers first and then compare the returned text, either with lines worked by
// hand, with the shape listed for a table slot, or with the line a class handler gives directly.
// The last test also runs the EE disassembler over the same random words.
std::string trace(u32 code, u32 pc)
{
    return R3000ATraceDisasm::OpcodeTable[code >> 26](code, pc);
}

using R3000ATrace = TraceRegistersTest;

TEST_F(R3000ATrace, LinesOfTheOperandPieces)
{
    // Each register gets a different value, so a line that reads the wrong one shows it. Registers
    // the cases expect as zero, such as t0 and Cause, are not set here and must already be zero
    // when the body starts.
    iopRegs.gpr[2] = 7;           // v0
    iopRegs.gpr[4] = 0x00100000;  // a0
    iopRegs.gpr[9] = 0x80000000;  // t1
    iopRegs.gpr[29] = 0x001ffff0; // sp
    iopRegs.gpr[31] = 0x00000abc; // ra
    iopRegs.hi = 0xdeadbeef;
    iopRegs.lo = 0x00c0ffee;
    iopRegs.cp0[12] = 0x10400000;
    // Two cases traced: BEQ 1000ffff at 00001000 has offset -1, so its target is 1000 + 4 - 4 =
    // 00001000. LWC2 c8490004 has base field 2 and transfer field 9, giving 00000007 (v0) as the
    // base and 80000000 (t1) as the register.
    const TraceCase cases[] = {
        {0x00000000, 0x00000000, "00000000 00000000: NOP    ,", "the word 0 alone is NOP"},
        {0x00000040, 0x00000000, "00000000 00000040: SLL    , 00000000 (r0), 00000000 (r0), 01 (1),",
         "sa 1 is a shift"},
        {0x3c088000, 0xbfc00100, "bfc00100 3c088000: LUI    , 00000000 (t0), 8000 (32768),", "rt, immediate"},
        {0x2508ffff, 0x00001000, "00001000 2508ffff: ADDIU  , 00000000 (t0), 00000000 (t0), ffff (65535),",
         "the immediate is zero-extended"},
        {0x1000ffff, 0x00001000, "00001000 1000ffff: BEQ    , 00000000 (r0), 00000000 (r0), 00001000,",
         "offset -1 lands on the branch"},
        {0x0c000040, 0x00001000, "00001000 0c000040: JAL    , 00000100, 00000abc (ra),",
         "the target, then r31 before the jump"},
        {0x0c000040, 0xbfc00000, "bfc00000 0c000040: JAL    , b0000100, 00000abc (ra),",
         "the top four bits come from pc"},
        {0x0411ffff, 0x00001000, "00001000 0411ffff: BGEZAL , 00000000 (r0), 00001000,", "REGIMM 17"},
        {0x0080f809, 0x00001000, "00001000 0080f809: JALR   , 00100000 (a0), 00000abc (ra),", "rs, then rd"},
        {0x00004010, 0x00001000, "00001000 00004010: MFHI   , 00000000 (t0), deadbeef (hi),", "HI named hi"},
        {0x01000013, 0x00001000, "00001000 01000013: MTLO   , 00c0ffee (lo), 00000000 (t0),", "LO first"},
        {0x000947c3, 0x00001000, "00001000 000947c3: SRA    , 00000000 (t0), 80000000 (t1), 1f (31),",
         "the shift amount twice"},
        {0x8fa8fffc, 0x00001000, "00001000 8fa8fffc: LW     , 00000000 (t0), fffc (001ffff0 (sp)),",
         "the memory piece: offset, base value and name"},
        {0xc8490004, 0x00001000, "00001000 c8490004: LWC2   , 80000000 (t1), 0004 (00000007 (v0)),",
         "the transfer register as the general register of its number"},
        {0x40086000, 0x00001000, "00001000 40086000: MFC0   , 00000000 (t0), 10400000 (Status),", "rt, COP0"},
        {0x40886800, 0x00001000, "00001000 40886800: MTC0   , 00000000 (Cause), 00000000 (t0),", "COP0, rt"},
        {0x4008c800, 0x00001000, "00001000 4008c800: MFC0   , 00000000 (t0), 00000000 (*RES* ),",
         "register 25's name ends with a blank"},
        {0x40083800, 0x00001000, "00001000 40083800: MFC0   , 00000000 (t0), 00000000 (*Check me*),",
         "register 7"},
        {0x42000010, 0x00001000, "00001000 42000010: RFE    ,", "RFE"},
        {0x4200003f, 0x00001000, "00001000 4200003f: RFE    ,", "rs 16 is RFE whatever the low bits"},
        {0x48025800, 0x00001000, "00001000 48025800: MFC2   , 00000007 (v0),", "MFC2 shows rt alone"},
        {0x4884f800, 0x00001000, "00001000 4884f800: MTC2   ,", "MTC2 has no operands"},
        {0x4a180001, 0x00001000, "00001000 4a180001: RTPS   ,", "GTE operations by name"},
        {0x4b400006, 0x00001000, "00001000 4b400006: NCLIP  ,", "GTE"},
        {0x4a400012, 0x00001000, "00001000 4a400012: MVMVA  ,", "GTE"},
        {0x4b58002d, 0x00001000, "00001000 4b58002d: AVSZ3  ,", "GTE"},
        {0x4a00003f, 0x00001000, "00001000 4a00003f: NCCT   ,", "GTE, the last slot"},
        {0x0000000c, 0x00001000, "00001000 0000000c: SYSCALL,", "seven letters fill the column"},
        {0x44000000, 0x00001000, "00001000 44000000: *** Bad OP ***,", "primary 17 is undefined"},
        {0x4a000002, 0x00001000, "00001000 4a000002: *** Bad OP ***,", "an empty GTE slot"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.line, trace(c.code, c.pc)) << c.why;

    // The same word at the same pc is traced with two values of t0, so a line kept from an earlier
    // call would fail the second check. Both operands are t0 and show its value before the
    // addition: 1 and 1, not 2.
    iopRegs.gpr[8] = 1;
    const std::string before = trace(0x25080001, 0x1000);
    iopRegs.gpr[8] = 2;
    EXPECT_EQ("00001000 25080001: ADDIU  , 00000001 (t0), 00000001 (t0), 0001 (1),", before);
    EXPECT_EQ("00001000 25080001: ADDIU  , 00000002 (t0), 00000002 (t0), 0001 (1),",
              trace(0x25080001, 0x1000));
}

// clang-format off
const TableSlots tables[] = {
    {"OpcodeTable", 0x00000000, 26, 64, "17, 19-31, 39, 44-45, 47-49, 51-57, 59-63", "", "0-1, 16, 18"},
    {"SPECIAL", 0x00000000, 0, 64, "1, 5, 10-11, 14-15, 20-23, 28-31, 40-41, 44-63", "12-13", ""},
    {"REGIMM", 0x04000000, 16, 32, "2-15, 18-31", "", ""},
    {"COP0", 0x40000000, 21, 32, "1, 3, 5, 7-15, 17-31", "16", ""},
    {"COP2", 0x48000000, 0, 64, "2-5, 7-11, 13-15, 21, 23-26, 29, 31, 33-39, 43-44, 47, 49-60",
     "1, 6, 12, 16-20, 22, 27-28, 30, 32, 40-42, 45-46, 48, 61-63", "0"},
    {"COP2_BASIC", 0x48000000, 21, 32, "1, 3, 5, 7-31", "4, 6", ""},
};
// clang-format on

Shape shapeOf(const std::string& line, u32 code, u32 pc)
{
    // The prefix is 18 characters, two zero-padded eight-digit numbers with a blank and a colon,
    // so it fits with its terminator.
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "%8.8x %8.8x:", pc, code);
    EXPECT_EQ(0u, line.find(prefix)) << line;
    // This must come before the comma count: the bad-op line also has a single comma and would
    // otherwise pass as Bare.
    if (line == std::string(prefix) + " *** Bad OP ***,") return Shape::Bad;
    EXPECT_EQ(',', line.back()) << line;
    // The mnemonic and each operand end in a comma, so one comma means no operands: "RFE    ," is
    // Bare, while "MFC2   , 00000007 (v0)," has two and is Operands.
    return std::count(line.begin(), line.end(), ',') == 1 ? Shape::Bare : Shape::Operands;
}

TEST_F(R3000ATrace, EverySlotPrintsTheBadOpLineOrItsMnemonicAloneExactlyWhereListed)
{
    // The pc given to trace and to shapeOf must be the same, because shapeOf rebuilds the expected
    // prefix from it.
    for (const TableSlots& t : tables)
        expectSlotShapes(t, [](u32 code) { return shapeOf(trace(code, 0x2000), code, 0x2000); });
}

TEST_F(R3000ATrace, ClassHandlersGiveTheLineOfTheirTable)
{
    std::mt19937 rng(3000);
    for (int i = 0; i < 2000; ++i) {
        // Clearing the top six bits makes this a SPECIAL word and leaves them free for the COP2
        // opcode below.
        const u32 code = rng() & 0x03ffffff;
        // SPECIAL is checked against its own table, indexed by the low six bits; the std::string
        // makes this a comparison of text.
        EXPECT_EQ(std::string(R3000ATraceDisasm::SPECIAL(code, 0x1000)),
                  R3000ATraceDisasm::Table::SPECIAL[code & 63](code, 0x1000));
        // 0x48000000 is 18 << 26, so trace reaches COP2 through slot 18 of the primary table.
        const u32 cop2 = 0x48000000 | code;
        EXPECT_EQ(std::string(R3000ATraceDisasm::COP2(cop2, 0x1000)), trace(cop2, 0x1000));
    }
}

// Random words with random register files through both disassemblers: every line is one line,
// and the IOP's stay under 100 characters.
TEST_F(R3000ATrace, RandomWordsAndRegistersGiveOneShortLineEach)
{
    // The fixed seed repeats the same words and registers on each run; adding or moving a draw
    // changes everything drawn after it.
    std::mt19937 rng(1000000);
    std::string ee;
    size_t longestIop = 0;
    for (int i = 0; i < 1000000; ++i) {
        // True at i = 0, so the registers are random before the first word, and then once every
        // 4096 words, 245 times in all.
        if (i % 4096 == 0) {
            // The generator is captured by reference so that each fill continues the sequence.
            // Sizes are in bytes, and a remainder below four would be left unfilled.
            auto fill = [&rng](void* p, size_t bytes) {
                u32* w = static_cast<u32*>(p);
                for (size_t k = 0; k < bytes / 4; ++k)
                    w[k] = rng();
            };
            fill(cpuRegs.gpr, sizeof cpuRegs.gpr);
            // The 32 here and the 8 for the IOP are written out rather than taken from sizeof, so
            // they depend on how the members from hi onwards are laid out.
            fill(&cpuRegs.hi, 32);
            fill(cpuRegs.cop0.r, sizeof cpuRegs.cop0.r);
            fill(&eeFloatRegs, sizeof eeFloatRegs);
            fill(VU0.VF, sizeof VU0.VF);
            fill(VU0.VI, sizeof VU0.VI);
            fill(&VU0.ACC, sizeof VU0.ACC);
            fill(iopRegs.gpr, sizeof iopRegs.gpr);
            fill(&iopRegs.hi, 8);
            fill(iopRegs.cp0, sizeof iopRegs.cp0);
            cpuRegs.pc = rng();
            cpuRegs.sa = rng();
        }
        const u32 code = rng();
        R5900TraceDisasm::OpcodeTable[code >> 26](ee, code);
        // ASSERT ends the test at the first bad word and prints it in hex, rather than reporting
        // up to a million failures.
        ASSERT_EQ(std::string::npos, ee.find_first_of("\r\n")) << std::hex << code;
        const std::string iop = trace(code, rng());
        ASSERT_EQ(std::string::npos, iop.find_first_of("\r\n")) << std::hex << code;
        longestIop = std::max(longestIop, iop.size());
    }
    // Checked once, on the longest line seen: 99 characters pass and 100 fail.
    EXPECT_LT(longestIop, 100u);
}

} // namespace
