// Exhaustive decode: every opcode pattern of the fifteen tables, with the bits outside the
// pattern's fields set in several ways, reaches the row the R5900 table names for it, with that
// row's cost. The tables and costs below are transcribed once from the instruction table's
// definition, in its own words, and parsed here.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/EeRegisters.h"
#include "core/ee/EeOpcodes.h"

namespace
{

// Checks the EE instruction decoder against a hand-written copy of its tables. SetUp parses the
// strings below into maps from table and slot to row name and from row name to cost, and the tests
// compare the decoder's rows with them. The reach list holds what the strings don't, namely which
// bits of a word lead to a table and which bits index it, and it is joined to them by table name.
// The sweep builds words from that list, and the other tests cover the set of rows, single
// boundary words and disassembly text. The decoder reads its word from the global cpuRegs, so the
// fixture saves and restores that state around each test.
struct TableText {
    const char* table;
    // Row name expected for a slot number that the list leaves out; several tables share one such
    // name.
    const char* unknown;
    // Comma-separated pairs of decimal slot number and row name. A gap in the numbers is itself an
    // expectation: 19 is absent from Main, so primary 19 must decode to Unknown.
    const char* slots;
};

// clang-format off
const TableText tableTexts[] = {
    {"Main", "Unknown", "0 SPECIAL, 1 REGIMM, 2 J, 3 JAL, 4 BEQ, 5 BNE, 6 BLEZ, 7 BGTZ, 8 ADDI, 9 ADDIU, 10 SLTI, 11 SLTIU, 12 ANDI, 13 ORI, 14 XORI, 15 LUI, 16 COP0, 17 COP1, 18 COP2, 20 BEQL, 21 BNEL, 22 BLEZL, 23 BGTZL, 24 DADDI, 25 DADDIU, 26 LDL, 27 LDR, 28 MMI, 30 LQ, 31 SQ, 32 LB, 33 LH, 34 LWL, 35 LW, 36 LBU, 37 LHU, 38 LWR, 39 LWU, 40 SB, 41 SH, 42 SWL, 43 SW, 44 SDL, 45 SDR, 46 SWR, 47 CACHE, 49 LWC1, 51 PREF, 54 LQC2, 55 LD, 57 SWC1, 62 SQC2, 63 SD"},
    {"SPECIAL", "Unknown", "0 SLL, 2 SRL, 3 SRA, 4 SLLV, 6 SRLV, 7 SRAV, 8 JR, 9 JALR, 10 MOVZ, 11 MOVN, 12 SYSCALL, 13 BREAK, 15 SYNC, 16 MFHI, 17 MTHI, 18 MFLO, 19 MTLO, 20 DSLLV, 22 DSRLV, 23 DSRAV, 24 MULT, 25 MULTU, 26 DIV, 27 DIVU, 32 ADD, 33 ADDU, 34 SUB, 35 SUBU, 36 AND, 37 OR, 38 XOR, 39 NOR, 40 MFSA, 41 MTSA, 42 SLT, 43 SLTU, 44 DADD, 45 DADDU, 46 DSUB, 47 DSUBU, 48 TGE, 49 TGEU, 50 TLT, 51 TLTU, 52 TEQ, 54 TNE, 56 DSLL, 58 DSRL, 59 DSRA, 60 DSLL32, 62 DSRL32, 63 DSRA32"},
    {"REGIMM", "Unknown", "0 BLTZ, 1 BGEZ, 2 BLTZL, 3 BGEZL, 8 TGEI, 9 TGEIU, 10 TLTI, 11 TLTIU, 12 TEQI, 14 TNEI, 16 BLTZAL, 17 BGEZAL, 18 BLTZALL, 19 BGEZALL, 24 MTSAB, 25 MTSAH"},
    {"MMI", "MMI_Unknown", "0 MADD, 1 MADDU, 4 PLZCW, 8 MMI0, 9 MMI2, 16 MFHI1, 17 MTHI1, 18 MFLO1, 19 MTLO1, 24 MULT1, 25 MULTU1, 26 DIV1, 27 DIVU1, 32 MADD1, 33 MADDU1, 40 MMI1, 41 MMI3, 48 PMFHL, 49 PMTHL, 52 PSLLH, 54 PSRLH, 55 PSRAH, 60 PSLLW, 62 PSRLW, 63 PSRAW"},
    {"MMI0", "MMI_Unknown", "0 PADDW, 1 PSUBW, 2 PCGTW, 3 PMAXW, 4 PADDH, 5 PSUBH, 6 PCGTH, 7 PMAXH, 8 PADDB, 9 PSUBB, 10 PCGTB, 16 PADDSW, 17 PSUBSW, 18 PEXTLW, 19 PPACW, 20 PADDSH, 21 PSUBSH, 22 PEXTLH, 23 PPACH, 24 PADDSB, 25 PSUBSB, 26 PEXTLB, 27 PPACB, 30 PEXT5, 31 PPAC5"},
    {"MMI1", "MMI_Unknown", "1 PABSW, 2 PCEQW, 3 PMINW, 4 PADSBH, 5 PABSH, 6 PCEQH, 7 PMINH, 10 PCEQB, 16 PADDUW, 17 PSUBUW, 18 PEXTUW, 20 PADDUH, 21 PSUBUH, 22 PEXTUH, 24 PADDUB, 25 PSUBUB, 26 PEXTUB, 27 QFSRV"},
    {"MMI2", "MMI_Unknown", "0 PMADDW, 2 PSLLVW, 3 PSRLVW, 4 PMSUBW, 8 PMFHI, 9 PMFLO, 10 PINTH, 12 PMULTW, 13 PDIVW, 14 PCPYLD, 16 PMADDH, 17 PHMADH, 18 PAND, 19 PXOR, 20 PMSUBH, 21 PHMSBH, 26 PEXEH, 27 PREVH, 28 PMULTH, 29 PDIVBW, 30 PEXEW, 31 PROT3W"},
    {"MMI3", "MMI_Unknown", "0 PMADDUW, 3 PSRAVW, 8 PMTHI, 9 PMTLO, 10 PINTEH, 12 PMULTUW, 13 PDIVUW, 14 PCPYUD, 18 POR, 19 PNOR, 26 PEXCH, 27 PCPYH, 30 PEXCW"},
    {"COP0", "COP0_Unknown", "0 MFC0, 4 MTC0, 8 COP0_BC0, 16 COP0_C0"},
    {"COP0_BC0", "COP0_Unknown", "0 BC0F, 1 BC0T, 2 BC0FL, 3 BC0TL"},
    {"COP0_C0", "COP0_Unknown", "1 TLBR, 2 TLBWI, 6 TLBWR, 8 TLBP, 24 ERET, 56 EI, 57 DI"},
    {"COP1", "COP1_Unknown", "0 MFC1, 2 CFC1, 4 MTC1, 6 CTC1, 8 COP1_BC1, 16 COP1_S, 20 COP1_W"},
    {"COP1_BC1", "COP1_Unknown", "0 BC1F, 1 BC1T, 2 BC1FL, 3 BC1TL"},
    {"COP1_S", "COP1_Unknown", "0 ADD_S, 1 SUB_S, 2 MUL_S, 3 DIV_S, 4 SQRT_S, 5 ABS_S, 6 MOV_S, 7 NEG_S, 22 RSQRT_S, 24 ADDA_S, 25 SUBA_S, 26 MULA_S, 28 MADD_S, 29 MSUB_S, 30 MADDA_S, 31 MSUBA_S, 36 CVT_W, 40 MAX_S, 41 MIN_S, 48 C_F, 50 C_EQ, 52 C_LT, 54 C_LE"},
    {"COP1_W", "COP1_Unknown", "32 CVT_S"},
};

// One cost and the rows that have it. A name should stand in one list only, because SetUp assigns
// by name and a later entry would silently replace an earlier one.
struct CostText {
    u32 cycles;
    const char* rows;
};

// "Every MMI0 and MMI1 instruction" costs 14 as well; it is added from those tables below.
const CostText costTexts[] = {
    {7, "MFC0, MTC0, TLBR, TLBWI, TLBWR, TLBP, ERET, EI, DI, MFC1, CFC1, MTC1, CTC1, ADD_S, SUB_S, ADDA_S, SUBA_S, ABS_S, MOV_S, NEG_S, MAX_S, MIN_S, C_F, C_EQ, C_LT, C_LE, CVT_S, CVT_W"},
    {9, "Unknown, MMI_Unknown, COP0_Unknown, COP1_Unknown, COP2, CACHE, PREF, SYNC, SYSCALL, BREAK, J, JAL, JR, JALR, ADD, ADDU, SUB, SUBU, AND, OR, XOR, NOR, DADD, DADDU, DSUB, DSUBU, ADDI, ADDIU, DADDI, DADDIU, SLTI, SLTIU, ANDI, ORI, XORI, LUI, SLT, SLTU, SLL, SRL, SRA, SLLV, SRLV, SRAV, DSLL, DSRL, DSRA, DSLL32, DSRL32, DSRA32, DSLLV, DSRLV, DSRAV, MOVZ, MOVN, MFHI, MTHI, MFLO, MTLO, MFHI1, MTHI1, MFLO1, MTLO1, MFSA, MTSA, MTSAB, MTSAH"},
    {11, "BEQ, BNE, BLEZ, BGTZ, BEQL, BNEL, BLEZL, BGTZL, BLTZ, BGEZ, BLTZL, BGEZL, BLTZAL, BGEZAL, BLTZALL, BGEZALL, BC0F, BC0T, BC0FL, BC0TL, BC1F, BC1T, BC1FL, BC1TL, TGE, TGEU, TLT, TLTU, TEQ, TNE, TGEI, TGEIU, TLTI, TLTIU, TEQI, TNEI"},
    {14, "LB, LBU, LH, LHU, LW, LWU, LWL, LWR, LD, LDL, LDR, LQ, LWC1, LQC2, SB, SH, SW, SWL, SWR, SD, SDL, SDR, SQ, SWC1, SQC2, PLZCW, PMFHL, PMTHL, PSLLH, PSRLH, PSRAH, PSLLW, PSRLW, PSRAW, PSLLVW, PSRLVW, PINTH, PCPYLD, PAND, PXOR, PEXEH, PREVH, PEXEW, PROT3W, PSRAVW, PMTHI, PMTLO, PINTEH, PCPYUD, POR, PNOR, PEXCH, PCPYH, PEXCW"},
    {16, "MULT, MULTU, MULT1, MULTU1, MADD, MADDU, MADD1, MADDU1"},
    {24, "PMADDW, PMSUBW, PMFHI, PMFLO, PMULTW, PMADDH, PHMADH, PMSUBH, PHMSBH, PMULTH, PMADDUW, PMULTUW"},
    {32, "MUL_S, MULA_S, MADD_S, MSUB_S, MADDA_S, MSUBA_S"},
    {48, "DIV_S, SQRT_S"},
    {64, "RSQRT_S"},
    {112, "DIV, DIVU, DIV1, DIVU1"},
    {176, "PDIVW, PDIVUW, PDIVBW"},
};
// clang-format on

// How a table is reached: the fixed bits that route a word to it (in the fields of route), and
// the field that indexes it.
struct TableReach {
    // Must spell a TableText name exactly. The maps are read with operator[], so a misspelt name
    // would yield an empty table and an empty expected name.
    const char* table;
    u32 fixed;
    u32 route;
    // Lowest bit of the index field within the word.
    u32 shift;
    // Size of the index field's range, which must be a power of two because slots - 1 serves as
    // its mask: 32 slots at shift 6 give 0x7c0, bits 6 to 10.
    u32 slots;
};

// The unsigned suffix matters here, since 0x3f shifted left by 26 doesn't fit a signed 32-bit int.
const u32 primary = 0x3fu << 26;
const u32 rsField = 0x1fu << 21;
const u32 function = 0x3f;

// A nested table needs the bits of each level above it. MMI1 slot 1, for example, is primary 28,
// function 40 and 1 in bits 6 to 10, giving 0x70000068 for PABSW. Main has no routing bits because
// the primary field is its index.
const TableReach reaches[] = {
    {"Main", 0, 0, 26, 64},
    {"SPECIAL", 0u << 26, primary, 0, 64},
    {"REGIMM", 1u << 26, primary, 16, 32},
    {"MMI", 28u << 26, primary, 0, 64},
    {"MMI0", (28u << 26) | 8, primary | function, 6, 32},
    {"MMI1", (28u << 26) | 40, primary | function, 6, 32},
    {"MMI2", (28u << 26) | 9, primary | function, 6, 32},
    {"MMI3", (28u << 26) | 41, primary | function, 6, 32},
    {"COP0", 16u << 26, primary, 21, 32},
    {"COP0_BC0", (16u << 26) | (8u << 21), primary | rsField, 16, 32}, // rt & 3 picks the slot
    {"COP0_C0", (16u << 26) | (16u << 21), primary | rsField, 0, 64},
    {"COP1", 17u << 26, primary, 21, 32},
    {"COP1_BC1", (17u << 26) | (8u << 21), primary | rsField, 16, 32},
    {"COP1_S", (17u << 26) | (16u << 21), primary | rsField, 0, 64},
    {"COP1_W", (17u << 26) | (20u << 21), primary | rsField, 0, 64},
};

// Bits that every table's pattern leaves free, in several fillings.
const u32 fillings[] = {0x00000000, 0xffffffff, 0x5a5a5a5a, 0xa5a5a5a5, 0x12345678, 0xedcba987};

// Splits at commas, then lets stream extraction skip the blank after each comma and separate
// number from name, so " 1 REGIMM" becomes slot 1. A repeated number would keep the last name.
std::map<int, std::string> parseSlots(const char* text)
{
    std::map<int, std::string> slots;
    std::stringstream in(text);
    std::string entry;
    while (std::getline(in, entry, ',')) {
        std::stringstream fields(entry);
        int slot;
        std::string name;
        fields >> slot >> name;
        slots[slot] = name;
    }
    return slots;
}

std::vector<std::string> parseNames(const char* text)
{
    std::vector<std::string> names;
    std::stringstream in(text);
    std::string name;
    while (std::getline(in, name, ',')) {
        // Splitting at commas leaves a leading blank on each name after the first, and with it the
        // exact-match lookups in the cost map would miss.
        name.erase(0, name.find_first_not_of(' '));
        names.push_back(name);
    }
    return names;
}

// Rows that only pass decoding on to another table. The sweep skips them as results, and the row
// test demands a subclass selector of them and no cost or interpreter entry. COP2 isn't among
// them, so it is checked as an ordinary row costing 9.
const std::set<std::string> classNames = {"SPECIAL", "REGIMM",   "MMI",    "MMI0",     "MMI1",
                                          "MMI2",    "MMI3",     "COP0",   "COP0_BC0", "COP0_C0",
                                          "COP1",    "COP1_BC1", "COP1_S", "COP1_W"};

class Decode : public ::testing::Test
{
protected:
    void SetUp() override
    {
        saved = cpuRegs;
        for (const TableText& t : tableTexts) {
            tables[t.table] = parseSlots(t.slots);
            unknowns[t.table] = t.unknown;
        }
        for (const CostText& c : costTexts)
            for (const std::string& name : parseNames(c.rows))
                costs[name] = c.cycles;
        // Has to follow the parsing of tableTexts, whose slots it walks. Only listed slots get the
        // 14, so MMI_Unknown keeps its 9 even when reached through these tables.
        for (const char* table : {"MMI0", "MMI1"})
            for (const auto& slot : tables[table])
                costs[slot.second] = 14;
    }
    void TearDown() override { cpuRegs = saved; }

    // The row the tables name for a slot of a table.
    std::string Expected(const TableReach& reach, u32 slot)
    {
        const auto& named = tables[reach.table];
        // COP0_BC0 alone ignores the upper three bits of its index: slot 5 becomes 1 and expects
        // BC0T. The same slot in COP1_BC1 isn't reduced and expects COP1_Unknown.
        const u32 index = std::string(reach.table) == "COP0_BC0" ? (slot & 3) : slot;
        const auto found = named.find(static_cast<int>(index));
        return found == named.end() ? unknowns[reach.table] : found->second;
    }

    EeCpuRegisters saved;
    std::map<std::string, std::map<int, std::string>> tables;
    std::map<std::string, std::string> unknowns;
    // Expected cycles by row name, shared by all tables, so a row reached from several slots has
    // one cost.
    std::map<std::string, u32> costs;
};

TEST_F(Decode, EveryOpcodePatternReachesItsRowWithItsCost)
{
    int checked = 0;
    for (const TableReach& reach : reaches) {
        // The fields that route to the table and index it stay; every other bit is free.
        const u32 selectMask = reach.route | ((reach.slots - 1) << reach.shift);
        for (u32 slot = 0; slot < reach.slots; ++slot) {
            const std::string expected = Expected(reach, slot);
            if (classNames.count(expected)) continue; // reached through its own table's patterns
            for (u32 filling : fillings) {
                // Clearing the select bits from the filling keeps it from changing the route or
                // the slot. For MMI0 slot 2 with all ones, the mask is 0xfc0007ff and the word
                // 0x73fff888, which still has to decode to PCGTW.
                const u32 word = reach.fixed | (slot << reach.shift) | (filling & ~selectMask);
                std::ostringstream where;
                where << reach.table << " slot " << slot << " word 0x" << std::hex << word;
                SCOPED_TRACE(where.str());
                // eeGetCurrentOpcode takes no argument, so the word must be stored here before the
                // call.
                cpuRegs.code = word;
                const EeOpcodeInfo* row = eeGetCurrentOpcode();
                EXPECT_STREQ(row->name, expected.c_str());
                // Asserted before the lookup below, because operator[] would insert a cost of 0
                // for a missing name and blur the cause of the failure.
                ASSERT_TRUE(costs.count(expected)) << "no cost for " << expected;
                EXPECT_EQ(row->cycles, costs[expected]);
                // Compares addresses, so both decoders must return the same table entry and not
                // merely equal contents.
                EXPECT_EQ(eeDecodeWord(word), row) << "the side-effect-free decode agrees";
                EXPECT_NE(row->interpret, nullptr);
                EXPECT_NE(row->disassemble, nullptr);
                // A selector here would mean that decoding had stopped at a class row instead of
                // following it to an instruction.
                EXPECT_EQ(row->selectSubclass, nullptr);
                ++checked;
            }
        }
    }
    // Keeps the test from passing without having compared a single word.
    EXPECT_GT(checked, 0);
}

TEST_F(Decode, TheRowsAreOnePerMnemonicClassAndUnknownName)
{
    std::set<std::string> names;
    for (const EeOpcodeInfo& row : eeOpcodeInfos) {
        // The set drops a repeated name, so a duplicate row shows up only through the insert
        // result, not in the comparisons at the end.
        EXPECT_TRUE(names.insert(row.name).second) << "duplicate row " << row.name;
        if (classNames.count(row.name)) {
            EXPECT_NE(row.selectSubclass, nullptr) << row.name;
            EXPECT_EQ(row.cycles, 0u) << row.name;
            EXPECT_EQ(row.interpret, nullptr) << row.name;
        } else {
            EXPECT_EQ(costs.count(row.name), 1u) << "row without a listed cost: " << row.name;
            EXPECT_LT(row.cycles, 256u);
        }
    }
    // Every name the tables list, and every unknown name, is a row.
    std::set<std::string> listed(classNames);
    for (const auto& table : tables)
        for (const auto& slot : table.second)
            listed.insert(slot.second);
    for (const auto& unknown : unknowns)
        listed.insert(unknown.second);
    // Equality works both ways: a listed name without a row fails, and so does a row that no table
    // lists.
    EXPECT_EQ(names, listed);
    // Catches a name dropped from the rows and the text alike, which the equality above would
    // accept. The fifteen tables' unknown entries add only four names.
    EXPECT_EQ(names.size(), 278u);
}

TEST_F(Decode, EdgeWordsOfTheTables)
{
    struct Case {
        u32 word;
        const char* name;
        const char* why;
    };
    // These words sit next to a different outcome, such as rt = 5, which wraps to a branch under
    // COP0 but is undefined under COP1. The zero word passes through two tables, Main slot 0 to
    // SPECIAL and its slot 0 to SLL.
    const Case cases[] = {
        {(16u << 26) | (8u << 21) | (5u << 16), "BC0T", "COP0 rs = 8, rt = 5: rt & 3 = 1"},
        {(17u << 26) | (20u << 21) | 0, "COP1_Unknown", "COP1 W, function 0"},
        {(17u << 26) | (20u << 21) | 32, "CVT_S", "COP1 W, function 32"},
        {(28u << 26) | 2, "MMI_Unknown", "MMI function 2"},
        {(19u << 26), "Unknown", "primary 19"},
        {(17u << 26) | (8u << 21) | (5u << 16), "COP1_Unknown", "BC1 is indexed by all of rt"},
        {0, "SLL", "the all-zero word"},
    };
    for (const Case& c : cases) {
        cpuRegs.code = c.word;
        EXPECT_STREQ(eeGetCurrentOpcode()->name, c.name) << c.why;
    }
}

TEST_F(Decode, TheDisassemblyEntriesNameTheInstructionOrMarkItUnknown)
{
    // The operand order is part of the check: 0x0064102d holds rs = 3, rt = 4 and rd = 2, and the
    // text puts rd first, as v0, v1, a0.
    const struct {
        u32 word;
        const char* text;
    } cases[] = {
        {0x0064102d, "daddu\tv0, v1, a0"},
        {(28u << 26) | 2, "MMI ??"}, // an undefined MMI slot names its table
        {(19u << 26), "?????"},
        {0x70432818, "mult1\ta1, v0, v1"},
    };
    for (const auto& c : cases) {
        // Starts empty for each case, so text from one instruction can't carry over into the next
        // comparison.
        std::string text;
        const EeOpcodeInfo* row = eeDecodeWord(c.word);
        row->disassemble(text, c.word);
        EXPECT_EQ(text, c.text);
    }
}

} // namespace
