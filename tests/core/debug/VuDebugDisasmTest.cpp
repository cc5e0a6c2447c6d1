// The VU debug lines of both units against lines worked out by hand from the operand table,
// sweeps of every slot for the bad-opcode line, and every instruction of the tests' VU encoder
// with random fields, operand by operand against the fields it was given.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstdarg>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <random>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/debug/VuDebugDisasm.h"
#include "core/vu/VuCore.h"
#include "core/vu/VuProvider.h"
#include "tests/core/vu/VuAssembler.h"

namespace
{

using namespace VuAsm;

// VU1's lines while a recompiler (flag clear) or the interpreter (flag set) is VU1's provider.
class ScopedVu1Flag
{
public:
    // Keeps the flag as found and sets the wanted one for the object's lifetime. vu1Provider must
    // already point to a provider, and the same one must still be in place when the scope ends, or
    // the old value lands in another object.
    explicit ScopedVu1Flag(bool interpreter) : saved_(vu1Provider->isInterpreter)
    {
        vu1Provider->isInterpreter = interpreter;
    }
    // Runs on each normal way out of the scope, including the early return of a failed ASSERT, so
    // one test's view does not carry over into the next.
    ~ScopedVu1Flag() { vu1Provider->isInterpreter = saved_; }

private:
    // The value found, rather than the opposite of the one set, so that nested scopes unwind in
    // the right order.
    u8 saved_;
};

// The low six bits choose the upper routine: an ADD word 01e31068 gives 0x28, entry 40. Returning
// std::string copies the text, so a later disassembly cannot change a line already taken.
std::string upper1(u32 word, u32 pc = 0)
{
    return VU1DebugDisasm::UpperTable[word & 63](word, pc);
}
// The top seven bits choose the lower routine, so the index stays within 0-127: 0x48002800 >> 25
// is 36, the entry of JR.
std::string lower1(u32 word, u32 pc = 0)
{
    return VU1DebugDisasm::LowerTable[word >> 25](word, pc);
}
// VU0 has its own pair of tables, indexed by the same bits as VU1's, so one word can be rendered
// for both units.
std::string upper0(u32 word, u32 pc = 0)
{
    return VU0DebugDisasm::UpperTable[word & 63](word, pc);
}
std::string lower0(u32 word, u32 pc = 0)
{
    return VU0DebugDisasm::LowerTable[word >> 25](word, pc);
}

// Takes the components in index order, x first, while the lines print them from w down to x.
void setVector(VuCoreState& vu, int reg, float x, float y, float z, float w)
{
    vu.VF[reg].F[0] = x;
    vu.VF[reg].F[1] = y;
    vu.VF[reg].F[2] = z;
    vu.VF[reg].F[3] = w;
}

// The units are globals that outlive a test, so both are cleared before each one; expected texts
// such as the zero VF02 and VF03 of VU0's ADD row depend on it. The interpreter flag is not reset
// here: a test whose VU1 text depends on it holds a ScopedVu1Flag.
class VuDebugDisasm : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (VuCoreState* vu : {&VU0, &VU1}) {
            std::memset(vu->VF, 0, sizeof vu->VF);
            std::memset(vu->VI, 0, sizeof vu->VI);
            std::memset(&vu->ACC, 0, sizeof vu->ACC);
        }
    }
};

// Each row carries its own flag, because the flag changes the whole form of a VU1 line: clear
// gives names only, set gives the pc and word prefix and the register values.
TEST_F(VuDebugDisasm, Vu1LinesByHand)
{
    // Shown by the JR and MFIR rows that have the flag set.
    VU1.VI[5].UL = 0x40;
    // Reached by a VI field of 31: only four bits count, and 31 & 15 is 15.
    VU1.VI[15].UL = 0x1234;
    // Four different values that are exact in binary, so a swapped component shows and the bit
    // patterns are easy to work out: 0.25 is 3e800000.
    setVector(VU1, 1, 1.0f, 2.0f, -0.5f, 0.25f);
    const struct {
        bool flag;
        bool upper;
        u32 word, pc;
        const char* text;
        const char* why;
    } rows[] = {
        {false, true, upper("ADD", {XYZW, 3, 2, 1}), 0, " ADD.xyzw     VF01, VF02, VF03,",
         "12-column mnemonic, every operand ends in a comma"},
        {true, false, 0x48002800, 0x128, "00000128 48002800: JR           00000040 (VI05),",
         "prefix and VI value"},
        {false, true, upper("ADD", {0, 3, 2, 1}), 0, " ADD.         VF01, VF02, VF03,",
         "a lone point without dest bits"},
        {false, false, lowerNop(), 0, " NOP.        ", "the lower NOP has no operands"},
        {false, false, lower("MOVE", {XYZW, 2, 0}), 0, " MOVE.xyzw    VF02, VF00,", "MOVE with ft set"},
        {false, false, lower("B", {0, 0, 0, 0, 0x7FF}), 0, " B            -1,", "imm11 sign-extended"},
        {false, false, lower("B", {0, 0, 0, 0, 0x3FF}), 0, " B            1023,", "largest positive imm11"},
        {false, false, lower("IADDI", {0, 0, 0, 0, -16}), 0, " IADDI        VI00, VI00, -16,",
         "imm5 sign-extended"},
        {false, false, lower("IADDIU", {0, 0, 0, 0, 0x7FFF}), 0, " IADDIU       VI00, VI00, 32767,",
         "imm15 from bits 21-24 and 0-10"},
        {true, false, 0x48000000 | 31u << 11, 0, "00000000 4800f800: JR           00001234 (VI15),",
         "the fifth bit of a VI field is ignored"},
        {true, false, lower("MFIR", {XYZW, 1, 5}), 0,
         "00000000 81e12bfd: MFIR.xyzw    w=0.250000 (3e800000) z=-0.500000 (bf000000) y=2.000000 (40000000) "
         "x=1.000000 (3f800000) (VF01), 00000040 (VI05),",
         "full vectors carry bit patterns"},
        {true, true, upper("CLIP", {XYZW, 1, 1}), 0,
         "00000000 01e109ff: CLIP.xyzw    w=0.250000 (3e800000) z=-0.500000 (bf000000) y=2.000000 (40000000) "
         "x=1.000000 (3f800000) (VF01), w=0.250000 (VF01),",
         "fs full, ft's w alone"},
        {false, false, lower("FCEQ", {0, 0, 0, 0, 0x123456}), 0, " FCEQ         VI01, Clip,", "no immediate"},
        {false, false, lower("FCAND", {0, 0, 0, 0, 0x123}), 0, " FCAND        VI01, 00000123,",
         "eight digits"},
        {false, false, lower("FCSET", {0, 0, 0, 0, 0x123}), 0, " FCSET        Clip, 000123,",
         "at least six digits"},
        {false, false, lower("FSSET", {0, 0, 0, 0, 0x5}), 0, " FSSET        Status,", "only the register"},
        {false, false, lower("FSAND", {0, 2, 0, 0, 0x12}), 0, " FSAND        VI02, Status, 012,",
         "at least three digits"},
        {false, false, lower("DIV", {select(fz, fw), 2, 1}), 0, " DIV          VF01z, VF02w,",
         "the field letters after the names"},
        {false, false, lower("MFP", {XYZW, 3}), 0, " MFP.xyzw     VF03, *RES*,", "P under its name"},
        {false, true, 0x00000030, 0, " *** Bad OP ***", "upper entry 48"},
        {true, true, 0x00000030, 0x10, "00000010 00000030: *** Bad OP ***", "the prefix stays"},
    };
    for (const auto& r : rows) {
        // Declared before the line is rendered and gone at the end of the row, so the next row
        // starts from the flag as it was found.
        ScopedVu1Flag flag(r.flag);
        EXPECT_EQ(r.upper ? upper1(r.word, r.pc) : lower1(r.word, r.pc), r.text)
            << std::hex << r.word << ": " << r.why;
    }
}

// VU0's expected texts have the prefix and the register values without any flag being set, and a
// comma follows the mnemonic itself.
TEST_F(VuDebugDisasm, Vu0LinesByHand)
{
    VU0.VI[5].UL = 0x40;
    setVector(VU0, 1, 1.0f, 2.0f, -0.5f, 0.25f);
    // Q lives among the integer registers as raw float bits; 0x3F800000 is 1.0, which the MULq row
    // expects as 1.000000.
    VU0.VI[REG_Q].UL = 0x3F800000;
    const struct {
        bool upper;
        u32 word, pc;
        const char* text;
        const char* why;
    } rows[] = {
        {false, 0x48002800, 0x128, "00000128 48002800: JR     , 00000040 (VI05),",
         "7-column mnemonic and its comma"},
        {true, upper("ADD", {XYZW, 3, 2, 1}), 0,
         "00000000 01e31068: ADD.xyzw, w=0.250000 z=-0.500000 y=2.000000 x=1.000000 (VF01), w=0.000000 "
         "z=0.000000 y=0.000000 x=0.000000 (VF02), w=0.000000 z=0.000000 y=0.000000 x=0.000000 (VF03),",
         "a longer mnemonic is not cut; full vectors without bit patterns"},
        {false, lowerNop(), 0, "00000000 8000033c: NOP.   ,", "the lower NOP"},
        {false, lower("B", {0, 0, 0, 0, 0x7FF}), 0, "00000000 400007ff: B      , 2047,", "imm11 unsigned"},
        {false, lower("IADDI", {0, 0, 0, 0, -16}), 0,
         "00000000 80000432: IADDI  , 00000000 (VI00), 00000000 (VI00), 16,", "imm5 unsigned"},
        {true, upper("MULq", {XYZW, 0, 1, 2}), 0,
         "00000000 01e0089c: MULq.xyzw, w=0.000000 z=0.000000 y=0.000000 x=0.000000 (VF02), w=0.250000 "
         "z=-0.500000 y=2.000000 x=1.000000 (VF01), 1.000000 (Q),",
         "Q read as a float"},
        {true, 0x00000030, 0, "00000000 00000030: *** Bad OP ***,", "the bad op keeps the comma"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(r.upper ? upper0(r.word, r.pc) : lower0(r.word, r.pc), r.text)
            << std::hex << r.word << ": " << r.why;
    }
    // The word adds up from its fields: ftf y is 1 in bits 23-24 (00800000), ft 2 is 00020000, fs
    // 1 is 00000800, and the rest, 800003bc, is the opcode. Only VF01 was set above, so VF02's y
    // prints as zero.
    EXPECT_EQ(lower0(lower("DIV", {select(fx, fy), 2, 1})),
              "00000000 " + std::string("80820bbc") + ": DIV    , Q x=1.000000 (VF01), Q y=0.000000 (VF02),")
        << "DIV's operands carry Q before the letter";
}

// The widest line: MADD with all four vectors at -FLT_MAX and the flag set.
TEST_F(VuDebugDisasm, TheLongestLineFitsAndNanPrints)
{
    // Only the view with values grows with the register contents, so the flag must be set for the
    // longest line.
    ScopedVu1Flag flag(true);
    // With %f, -FLT_MAX takes 47 characters: the sign, 39 digits, the point and six decimals. No
    // finite float prints longer.
    for (int reg : {1, 2, 3})
        setVector(VU1, reg, -FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX);
    VU1.ACC.F[0] = VU1.ACC.F[1] = VU1.ACC.F[2] = VU1.ACC.F[3] = -FLT_MAX;
    const std::string line = upper1(upper("MADD", {XYZW, 3, 2, 1}));
    // The prefix takes 18 characters and the padded mnemonic 13. Each VF operand takes 252: four
    // components of 60 with their bit patterns, three blanks between them, the 7 of the register
    // name, and the blank and comma around it. ACC has no bit patterns and takes 207. So 18 + 13 +
    // 3 * 252 + 207 = 994.
    EXPECT_EQ(line.size(), 994u);
    // Strictly less, because the terminating zero needs a byte too.
    EXPECT_LT(std::strlen(vu1DisasmText), sizeof vu1DisasmText);

    // Replaces three components of VF01, the fs of the ABS below; its w stays at -FLT_MAX, so the
    // line is searched for pieces instead of being compared whole.
    VU1.VF[1].F[0] = std::nanf("");
    VU1.VF[1].F[1] = INFINITY;
    VU1.VF[1].F[2] = -INFINITY;
    const std::string special = upper1(upper("ABS", {XYZW, 2, 1}));
    EXPECT_NE(special.find("x=nan (7fc00000)"), std::string::npos) << special;
    EXPECT_NE(special.find("y=inf (7f800000)"), std::string::npos) << special;
    EXPECT_NE(special.find("z=-inf (ff800000)"), std::string::npos) << special;
}

// The bad-opcode line appears exactly in the slots the encoding leaves undefined.
TEST_F(VuDebugDisasm, BadOpcodesExactlyWhereTheTablesHaveNone)
{
    // With the flag clear a VU1 line has no prefix, so a bad slot's line is the bare message and
    // can be compared whole.
    ScopedVu1Flag flag(false);
    for (int unit : {0, 1}) {
        SCOPED_TRACE(unit ? "VU1" : "VU0");
        // Hides the file's helper of the same name, so that the loops below read alike for both
        // units.
        auto upper1 = [unit](u32 word) {
            return unit ? VU1DebugDisasm::UpperTable[word & 63](word, 0)
                        : VU0DebugDisasm::UpperTable[word & 63](word, 0);
        };
        auto lower1 = [unit](u32 word) {
            return unit ? VU1DebugDisasm::LowerTable[word >> 25](word, 0)
                        : VU0DebugDisasm::LowerTable[word >> 25](word, 0);
        };
        // A VU0 line always has a prefix, so only its end is compared, with the comma; a VU1 line
        // must equal the message exactly. The size test comes first because the unsigned
        // subtraction would wrap around on a line shorter than the message.
        auto bad = [unit](const std::string& line) {
            const std::string tail = unit ? " *** Bad OP ***" : " *** Bad OP ***,";
            return line.size() >= tail.size() &&
                   line.compare(line.size() - tail.size(), tail.size(), tail) == 0 &&
                   (unit == 0 || line == tail);
        };
        // Entries 60-63 are left out because they lead to the sub-tables, which the next loop
        // sweeps.
        for (u32 entry = 0; entry < 60; ++entry)
            EXPECT_EQ(bad(upper1(entry)), entry >= 48) << "upper " << entry;
        // 0x3C | b selects one of the entries 60-63 and bits 6-10 select the row within it: b = 3
        // and e = 10 give the word 0x2BF.
        for (u32 b = 0; b < 4; ++b)
            for (u32 e = 0; e < 32; ++e) {
                // Twelve rows in four sub-tables less the one gap make 47 defined slots, the
                // sub-table count that the encoder's upper rows are held to further down.
                const bool undefined = e >= 12 || (b == 3 && e == 10);
                EXPECT_EQ(bad(upper1(0x3C | b | e << 6)), undefined)
                    << "upper sub-table " << b << " entry " << e;
            }
        // Values of the top seven bits that have an instruction of their own. 64 is absent because
        // it leads to another table and is swept separately.
        const std::set<u32> lowerDefined = {0,  1,  4,  5,  8,  9,  16, 17, 18, 19, 20, 21, 22, 23,
                                            24, 26, 27, 28, 32, 33, 36, 37, 40, 41, 44, 45, 46, 47};
        for (u32 op = 0; op < 128; ++op)
            if (op != 64) {
                // Every other field of the word is 0, so only the opcode decides the result.
                EXPECT_EQ(bad(lower1(op << 25)), !lowerDefined.count(op)) << "lower " << op;
            }
        // Indexed by the low six bits under a top field of 64, which is 0x80000000 in the word.
        // The sweep stops before 60 since entries 60-63 again lead to sub-tables.
        const std::set<u32> lowerOpDefined = {48, 49, 50, 52, 53};
        for (u32 op = 0; op < 60; ++op)
            EXPECT_EQ(bad(lower1(0x80000000 | op)), !lowerOpDefined.count(op)) << "lower-op " << op;
        // Defined sub-table slots, by entry: the letters b = 0-3 that exist.
        const std::map<u32, const char*> subDefined = {{12, "ab"},   {13, "abcd"}, {14, "abcd"}, {15, "abcd"},
                                                       {16, "abcd"}, {25, "a"},    {26, "ab"},   {27, "a"},
                                                       {28, "abcd"}, {29, "abc"},  {30, "abcd"}, {31, "abc"}};
        for (u32 b = 0; b < 4; ++b)
            for (u32 e = 0; e < 32; ++e) {
                // An entry missing from the map has no instruction under any of the four letters.
                const auto it = subDefined.find(e);
                // The end test must come first, as it->second may not be read for a missing entry.
                // 'a' + b runs from 'a' to 'd', so strchr never matches the terminating zero.
                const bool defined =
                    it != subDefined.end() && std::strchr(it->second, static_cast<char>('a' + b));
                // MOVE with fs = ft = 0 is NOP, which is defined too.
                EXPECT_EQ(bad(lower1(0x80000000 | 0x3C | b | e << 6 | 1u << 16)), !defined)
                    << "lower sub-table " << b << " entry " << e;
            }
    }
}

// Every row of the tests' encoder, with random operands, reads back as its mnemonic, its
// register numbers and its immediates.
TEST_F(VuDebugDisasm, EncoderRowsRoundTrip)
{
    // The flag stays clear for the whole test, so each line begins with a blank and the mnemonic,
    // which is what the cutting below relies on.
    ScopedVu1Flag flag(false);
    // A fixed seed, so a failing word comes up again on the next run.
    std::mt19937 rng(17101);
    static const std::regex number(R"((-?[0-9a-f]+))");
    // Expected values are taken from the encoded word and not from the operands, so fields that
    // share bits cannot cause a false mismatch. Register numbers are checked only for belonging to
    // the word, not for their order; EveryOpcodeAgainstTheEncodersFields compares operand by
    // operand.
    auto check = [&](const Row& row, bool isUpper) {
        for (int k = 0; k < 32; ++k) {
            Operands o;
            o.dest = rng() & 15;
            o.ft = rng() & 31;
            o.fs = rng() & 31;
            // In the sub-tables bits 6-10 choose the instruction.
            const bool subTable = (row.base & 0x3C) == 0x3C && (isUpper || row.base >> 25 == 0x40);
            // A random fd here would change the opcode itself. For lower words the sub-tables
            // exist only under a top field of 0x40, so other lower rows may have 0x3C in their low
            // bits and still keep a random fd.
            o.fd = subTable ? 0 : rng() & 31;
            // All 32 bits are random, negative values included; the checks below look only at the
            // bits found in the word.
            o.imm = static_cast<s32>(rng());
            const u32 word = encode(row, o);
            const std::string line = isUpper ? upper1(word) : lower1(word);
            // Skips the leading blank and stops at the next one: \" ADD.xyzw     VF01, ...\" gives
            // ADD.xyzw, and the next line cuts that to ADD.
            std::string mnemonic = line.substr(1, line.find(' ', 1) - 1);
            const std::string bare = mnemonic.substr(0, mnemonic.find('.'));
            // MOVE with both register fields 0 is printed as NOP, and random fields can hit that
            // case.
            const bool nop =
                std::string(row.name) == "MOVE" && (word >> 11 & 31) == 0 && (word >> 16 & 31) == 0;
            EXPECT_EQ(bare, nop ? "NOP" : row.name) << std::hex << word << ": " << line;
            // Instructions without dest letters have no point in their mnemonic and skip this
            // check. A point with nothing after it is right when all four bits are 0.
            if (mnemonic.find('.') != std::string::npos) {
                std::string letters;
                // The letters run from bit 24 for x down to bit 21 for w, the order in which they
                // are printed.
                if (word & 1u << 24) letters += 'x';
                if (word & 1u << 23) letters += 'y';
                if (word & 1u << 22) letters += 'z';
                if (word & 1u << 21) letters += 'w';
                EXPECT_EQ(mnemonic.substr(mnemonic.find('.') + 1), letters) << line;
            }
            // Register numbers: every VF and VI number in the line is one of the word's fields.
            for (const std::string& prefix : {std::string("VF"), std::string("VI")}) {
                // Register numbers have two digits, so the search takes the two characters after
                // the prefix and moves on past the prefix to find the next register.
                for (size_t at = line.find(prefix); at != std::string::npos; at = line.find(prefix, at + 2)) {
                    const u32 n = static_cast<u32>(std::stoul(line.substr(at + 2, 2)));
                    // VI fields are five bits wide in the word, but only the low four name a
                    // register: a field of 18 must show as VI02.
                    const u32 mask = prefix == "VF" ? 31 : 15;
                    // VI01 is allowed without a matching field because the FCEQ, FCOR and FCAND
                    // lines name it as a fixed operand.
                    const bool fromField = n == ((word >> 6) & mask) || n == ((word >> 11) & mask) ||
                                           n == ((word >> 16) & mask) || (prefix == "VI" && n == 1);
                    EXPECT_TRUE(fromField) << line;
                }
            }
            if (row.imm == Imm::Imm11) {
                // Flipping the sign bit and subtracting its weight extends the sign: 0x7FF becomes
                // 0x3FF - 0x400 = -1, and 0x3FF becomes 0x7FF - 0x400 = 1023.
                const s32 expected = static_cast<s32>((word & 0x7FF) ^ 0x400) - 0x400;
                // The blank and the comma pin the whole operand, so -1 is not found inside -16.
                EXPECT_NE(line.find(" " + std::to_string(expected) + ","), std::string::npos) << line;
            } else if (row.imm == Imm::Imm15) {
                // Bits 21-24 move down by 10 to become bits 11-14 above the low eleven; the result
                // is unsigned and at most 32767.
                const u32 expected = (word >> 10 & 0x7800) | (word & 0x7FF);
                EXPECT_NE(line.find(" " + std::to_string(expected) + ","), std::string::npos) << line;
            } else if (row.imm == Imm::Imm5) {
                // The same sign extension for five bits: 16 becomes 0 - 16 = -16. Bits 6-10 are
                // also where fd stands, one more reason to read them from the word.
                const s32 expected = static_cast<s32>((word >> 6 & 31) ^ 16) - 16;
                EXPECT_NE(line.find(" " + std::to_string(expected) + ","), std::string::npos) << line;
            }
        }
    };
    for (const Row& row : upperRows)
        check(row, true);
    for (const Row& row : lowerRows)
        check(row, false);
}

// The C library's formatting, for the expected texts.
std::string strprintf(const char* fmt, ...)
{
    // Has to hold a trace message with a complete disassembly line in it; the longest line worked
    // out above has 994 characters. Anything longer would be cut, still with its terminating zero.
    char text[2048];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

// One word of every operand format, the fields set apart (fd/id 1, fs/is 2, ft/it 3), VU1 with
// the flag clear: the line as the operand table orders it, worked out by hand.
TEST_F(VuDebugDisasm, EveryFormatsOperandOrderByHand)
{
    // Only names are printed in this view, so no register needs a value.
    ScopedVu1Flag flag(false);
    // Operands written without names go in the order dest, ft, fs, fd, imm. {XYZW, 3, 2, 1} is
    // therefore ft 3, fs 2, fd 1, and the three-register line reads VF01, VF02, VF03.
    const struct {
        bool upper;
        u32 word;
        const char* text;
    } rows[] = {
        {true, upper("SUB", {XYZW, 3, 2, 1}), " SUB.xyzw     VF01, VF02, VF03,"},
        {true, upper("ADDy", {X | Z, 3, 2, 1}), " ADDy.xz      VF01, VF02, VF03,"},
        {true, upper("MULi", {W, 3, 2, 1}), " MULi.w       VF01, VF02, I,"},
        {true, upper("ADDq", {XYZW, 3, 2, 1}), " ADDq.xyzw    VF01, VF02, Q,"},
        {true, upper("MADD", {XYZW, 3, 2, 1}), " MADD.xyzw    VF01, ACC, VF02, VF03,"},
        {true, upper("MSUBz", {Y, 3, 2, 1}), " MSUBz.y      VF01, ACC, VF02, VF03,"},
        {true, upper("MADDi", {X, 3, 2, 1}), " MADDi.x      VF01, ACC, VF02, I,"},
        {true, upper("MSUBq", {XYZW, 3, 2, 1}), " MSUBq.xyzw   VF01, ACC, VF02, Q,"},
        {true, upper("OPMULA", {XYZ, 3, 2}), " OPMULA.xyz   ACC, VF02, VF03,"},
        {true, upper("MULAw", {XYZW, 3, 2}), " MULAw.xyzw   ACC, VF02, VF03,"},
        {true, upper("SUBAi", {XYZW, 3, 2}), " SUBAi.xyzw   ACC, VF02, I,"},
        {true, upper("MADDAq", {XYZW, 3, 2}), " MADDAq.xyzw  ACC, VF02, Q,"},
        {true, upper("FTOI4", {XYZW, 3, 2}), " FTOI4.xyzw   VF03, VF02,"},
        {true, upper("CLIP", {XYZ, 3, 2}), " CLIP.xyz     VF02, VF03,"},
        {true, upper("NOP"), " NOP         "},
        {false, lower("LQ", {.dest = XYZW, .ft = 3, .fs = 2, .imm = -5}), " LQ.xyzw      VF03, VI02, -5,"},
        {false, lower("SQ", {.dest = XY, .ft = 3, .fs = 2, .imm = 100}), " SQ.xy        VF02, VI03, 100,"},
        {false, lower("LQD", {XYZW, 3, 2}), " LQD.xyzw     VF03, VI02,"},
        {false, lower("SQI", {W, 3, 2}), " SQI.w        VF02, VI03,"},
        {false, lower("ISW", {.dest = X, .ft = 3, .fs = 2, .imm = 7}), " ISW.x        VI03, 7, VI02,"},
        {false, lower("ILWR", {Y, 3, 2}), " ILWR.y       VI03, VI02,"},
        {false, lower("ISUB", {.ft = 3, .fs = 2, .fd = 1}), " ISUB         VI01, VI02, VI03,"},
        {false, lowerImmediate("IADDI", 3, 2, -7), " IADDI        VI03, VI02, -7,"},
        {false, lowerImmediate("ISUBIU", 3, 2, 0x1234), " ISUBIU       VI03, VI02, 4660,"},
        {false, lowerImmediate("B", 0, 0, -3), " B            -3,"},
        {false, lowerImmediate("BAL", 3, 0, 4), " BAL          4, VI03,"},
        {false, lowerImmediate("JR", 0, 2, 0), " JR           VI02,"},
        {false, lowerImmediate("JALR", 3, 2, 0), " JALR         VI03, VI02,"},
        {false, lowerImmediate("IBNE", 3, 2, -2), " IBNE         -2, VI03, VI02,"},
        {false, lowerImmediate("IBLTZ", 3, 2, -1), " IBLTZ        -1, VI03, VI02,"},
        {false, lowerImmediate("FCOR", 0, 0, 0xabcdef), " FCOR         VI01, Clip,"},
        {false, lowerImmediate("FCAND", 0, 0, 0xabcd), " FCAND        VI01, 0000abcd,"},
        {false, lowerImmediate("FCSET", 0, 0, 0xabc), " FCSET        Clip, 000abc,"},
        {false, lowerImmediate("FCGET", 3, 0, 0), " FCGET        VI03, Clip,"},
        {false, lowerImmediate("FSOR", 3, 0, 0x7ff), " FSOR         VI03, Status, 7ff,"},
        // The line reads the mask from bits 0-11 of the word; the mask's own bit 11 sits in bit 21.
        {false, lowerImmediate("FSEQ", 3, 0, 0x801), " FSEQ         VI03, Status, 001,"},
        {false, lowerImmediate("FSSET", 0, 0, 0xfff), " FSSET        Status,"},
        {false, lowerImmediate("FMAND", 3, 2, 0), " FMAND        VI03, MAC, VI02,"},
        {false, lower("MOVE", {XYZW, 3, 2}), " MOVE.xyzw    VF03, VF02,"},
        {false, lower("MR32", {Y | Z | W, 3, 2}), " MR32.yzw     VF03, VF02,"},
        {false, lower("MFIR", {X, 3, 2}), " MFIR.x       VF03, VI02,"},
        // fsf y is bit 21, which the suffix reads as w.
        {false, lower("MTIR", {select(fy), 3, 2}), " MTIR.w       VI03, VF02y,"},
        {false, lower("MFP", {XYZW, 3}), " MFP.xyzw     VF03, *RES*,"},
        {false, lower("DIV", {select(fz, fw), 3, 2}), " DIV          VF02z, VF03w,"},
        {false, lower("RSQRT", {select(fw, fx), 3, 2}), " RSQRT        VF02w, VF03x,"},
        {false, lower("SQRT", {select(fx, fy), 3}), " SQRT         VF03y,"},
        {false, lower("RXOR", {select(fw), 0, 2}), " RXOR.zw      R, VF02w,"},
        {false, lower("RGET", {XYZW, 3}), " RGET.xyzw    R, VF03,"},
        {false, lower("WAITQ"), " WAITQ       "},
        {false, lower("ELENG", {XYZW, 0, 2}), " ELENG        VF02,"},
        {false, lower("ESIN", {select(fy), 0, 2}), " ESIN         VF02y,"},
        {false, lower("XTOP", {.ft = 3}), " XTOP         VI03,"},
        {false, lower("XGKICK", {.fs = 2}), " XGKICK       VI02,"},
        {false, lower("WAITP"), " WAITP       "},
    };
    for (const auto& r : rows)
        EXPECT_EQ(r.upper ? upper1(r.word) : lower1(r.word), r.text) << std::hex << r.word;
}

// The operand table, by format: which operands, in which order, and whether the mnemonic carries
// the dest letters.
// clang-format off
enum class Operand : u8 {
    // Id, Is and It further down read the same fields as Fd, Fs and Ft but name integer registers,
    // where four bits count. Vi01 comes from no field at all.
    Fd, Fs, Ft,          // whole vectors by field
    // The component comes from the last letter of the mnemonic, y for ADDy; CLIP has no such
    // letter and uses w.
    FtBc, FtW,           // ft's component the mnemonic names, ft's w
    // fsf is the low two bits of the dest field and ftf the high two, so these operands and the
    // dest letters can share bits.
    FsFsf, FtFtf,        // the component the fsf or ftf field names
    Acc, I, Q, Id, Is, It, Status, Mac, Clip, R, Res, Vi01,
    Imm5, Imm11, Imm12, Imm15, Imm24Six, Imm24Eight,
};
// clang-format on

struct Format {
    // Single blanks only, with none at the ends: formatOf and the walk over the names both split
    // on them.
    const char* mnemonics; // blank-separated
    // True when the mnemonic is followed by a point and the dest letters, even if none of the bits
    // is set.
    bool dest;
    // In the order they are printed, which is not always the order of the fields: BAL shows its
    // immediate before the register.
    std::vector<Operand> operands;
};

// Built on the first call and kept until the program ends, so the pointers that formatOf hands out
// stay valid. Each mnemonic should stand in one row only, since the first match wins.
const std::vector<Format>& operandFormats()
{
    using O = Operand;
    static const std::vector<Format> formats = {
        {"ADD SUB MUL MAX MINI OPMSUB", true, {O::Fd, O::Fs, O::Ft}},
        {"ADDx ADDy ADDz ADDw SUBx SUBy SUBz SUBw MULx MULy MULz MULw MAXx MAXy MAXz MAXw MINIx MINIy MINIz "
         "MINIw",
         true,
         {O::Fd, O::Fs, O::FtBc}},
        {"ADDi SUBi MULi MAXi MINIi", true, {O::Fd, O::Fs, O::I}},
        {"ADDq SUBq MULq", true, {O::Fd, O::Fs, O::Q}},
        {"MADD MSUB", true, {O::Fd, O::Acc, O::Fs, O::Ft}},
        {"MADDx MADDy MADDz MADDw MSUBx MSUBy MSUBz MSUBw", true, {O::Fd, O::Acc, O::Fs, O::FtBc}},
        {"MADDi MSUBi", true, {O::Fd, O::Acc, O::Fs, O::I}},
        {"MADDq MSUBq", true, {O::Fd, O::Acc, O::Fs, O::Q}},
        {"ADDA SUBA MULA MADDA MSUBA OPMULA", true, {O::Acc, O::Fs, O::Ft}},
        {"ADDAx ADDAy ADDAz ADDAw SUBAx SUBAy SUBAz SUBAw MULAx MULAy MULAz MULAw MADDAx MADDAy MADDAz "
         "MADDAw "
         "MSUBAx MSUBAy MSUBAz MSUBAw",
         true,
         {O::Acc, O::Fs, O::FtBc}},
        {"ADDAi SUBAi MULAi MADDAi MSUBAi", true, {O::Acc, O::Fs, O::I}},
        {"ADDAq SUBAq MULAq MADDAq MSUBAq", true, {O::Acc, O::Fs, O::Q}},
        {"ITOF0 ITOF4 ITOF12 ITOF15 FTOI0 FTOI4 FTOI12 FTOI15 ABS", true, {O::Ft, O::Fs}},
        {"CLIP", true, {O::Fs, O::FtW}},
        {"NOP", false, {}},
        {"LQ", true, {O::Ft, O::Is, O::Imm11}},
        {"SQ", true, {O::Fs, O::It, O::Imm11}},
        {"LQI LQD", true, {O::Ft, O::Is}},
        {"SQI SQD", true, {O::Fs, O::It}},
        {"ILW ISW", true, {O::It, O::Imm11, O::Is}},
        {"ILWR ISWR", true, {O::It, O::Is}},
        {"IADD ISUB IAND IOR", false, {O::Id, O::Is, O::It}},
        {"IADDI", false, {O::It, O::Is, O::Imm5}},
        {"IADDIU ISUBIU", false, {O::It, O::Is, O::Imm15}},
        {"B", false, {O::Imm11}},
        {"BAL", false, {O::Imm11, O::It}},
        {"JR", false, {O::Is}},
        {"JALR", false, {O::It, O::Is}},
        {"IBEQ IBNE IBLTZ IBGTZ IBLEZ IBGEZ", false, {O::Imm11, O::It, O::Is}},
        {"FCEQ FCOR", false, {O::Vi01, O::Clip}},
        {"FCAND", false, {O::Vi01, O::Imm24Eight}},
        {"FCSET", false, {O::Clip, O::Imm24Six}},
        {"FCGET", false, {O::It, O::Clip}},
        {"FSEQ FSAND FSOR", false, {O::It, O::Status, O::Imm12}},
        {"FSSET", false, {O::Status}},
        {"FMEQ FMAND FMOR", false, {O::It, O::Mac, O::Is}},
        {"MOVE MR32", true, {O::Ft, O::Fs}},
        {"MFIR", true, {O::Ft, O::Is}},
        {"MTIR", true, {O::It, O::FsFsf}},
        {"MFP", true, {O::Ft, O::Res}},
        {"DIV RSQRT", false, {O::FsFsf, O::FtFtf}},
        {"SQRT", false, {O::FtFtf}},
        {"RINIT RXOR", true, {O::R, O::FsFsf}},
        {"RNEXT RGET", true, {O::R, O::Ft}},
        {"WAITQ WAITP", false, {}},
        {"ESADD ERSADD ELENG ERLENG ESUM EATANxy EATANxz", false, {O::Fs}},
        {"ESQRT ERSQRT ERCPR ESIN EATAN EEXP", false, {O::FsFsf}},
        {"XTOP XITOP", false, {O::It}},
        {"XGKICK", false, {O::Is}},
    };
    return formats;
}

const Format* formatOf(const std::string& mnemonic)
{
    for (const Format& f : operandFormats()) {
        // Blanks around both the list and the name make only whole names match: looking for ADD
        // does not stop at ADDx.
        const std::string list = std::string(" ") + f.mnemonics + " ";
        if (list.find(" " + mnemonic + " ") != std::string::npos) return &f;
    }
    // A null result means the encoder has a row that the operand table lacks; the caller must test
    // for it before use.
    return nullptr;
}

// The three ways a line shows its operands: VU1 with the flag clear (names), VU1 with the flag
// set and VU0 (values).
enum class View { Vu1Names, Vu1Values, Vu0 };

// What the operand table makes of one operand, from the fields the encoder was given.
std::string expectedOperand(Operand op, const Operands& o, const std::string& mnemonic, View view)
{
    const bool values = view != View::Vu1Names;
    const VuCoreState& vu = view == View::Vu0 ? VU0 : VU1;
    // The position of a letter is also its index in F, x at 0 and w at 3.
    const char* const letters = "xyzw";
    auto vector = [&](u32 reg) {
        reg &= 31;
        std::string text;
        if (!values) return strprintf("VF%02u", reg);
        // Runs from w down to x, with a blank before each component but the first.
        for (int c = 3; c >= 0; --c) {
            text += strprintf("%s%c=%f", c == 3 ? "" : " ", letters[c], vu.VF[reg].F[c]);
            if (view == View::Vu1Values) text += strprintf(" (%08x)", vu.VF[reg].UL[c]);
        }
        return text + strprintf(" (VF%02u)", reg);
    };
    // byField marks a component chosen by fsf or ftf. By name it shows its letter, as in VF02w,
    // while a broadcast component shows only VF02 because the mnemonic already has the letter. VU0
    // also puts \"Q \" before the value of a component chosen by field.
    auto component = [&](u32 reg, int c, bool byField) {
        reg &= 31;
        if (!values) return byField ? strprintf("VF%02u%c", reg, letters[c]) : strprintf("VF%02u", reg);
        return strprintf("%s%c=%f (VF%02u)", byField && view == View::Vu0 ? "Q " : "", letters[c],
                         vu.VF[reg].F[c], reg);
    };
    // Status, MAC, Clip, R and P sit in the VI array beside the numbered registers, so they share
    // this form of eight hex digits and a name.
    auto integer = [&](int index, const std::string& name) {
        return values ? strprintf("%08x (%s)", vu.VI[index].UL, name.c_str()) : name;
    };
    auto vi = [&](u32 field) { return integer(field & 15, strprintf("VI%02u", field & 15)); };
    auto real = [&](int index, const char* name) {
        float f;
        // Copies the register's bits into a float without converting the number: 0x3fc00000
        // becomes 1.5.
        std::memcpy(&f, &vu.VI[index].UL, 4);
        return values ? strprintf("%f (%s)", f, name) : std::string(name);
    };
    // VU0 prints the raw field where VU1 extends the sign: an Imm11 of 0x7ff is 2047 on VU0 and -1
    // on VU1.
    const bool unsignedImm = view == View::Vu0;
    switch (op) {
    case Operand::Fd:
        return vector(o.fd);
    case Operand::Fs:
        return vector(o.fs);
    case Operand::Ft:
        return vector(o.ft);
    case Operand::FtBc:
        // The distance of the mnemonic's last letter from the start of \"xyzw\" is the component,
        // so MULAw gives 3. This holds only for mnemonics that end in one of these letters, as
        // every FtBc row's do.
        return component(o.ft, static_cast<int>(std::strchr(letters, mnemonic.back()) - letters), false);
    case Operand::FtW:
        return component(o.ft, 3, false);
    case Operand::FsFsf:
        return component(o.fs, o.dest & 3, true);
    case Operand::FtFtf:
        // The shift binds before the mask, so this takes bits 2-3 of dest: a dest of 13 gives ftf
        // 3 and leaves fsf 1.
        return component(o.ft, o.dest >> 2 & 3, true);
    case Operand::Acc:
        return values ? strprintf("w=%f z=%f y=%f x=%f (ACC)", vu.ACC.F[3], vu.ACC.F[2], vu.ACC.F[1],
                                  vu.ACC.F[0])
                      : "ACC";
    case Operand::I:
        return real(REG_I, "I");
    case Operand::Q:
        return real(REG_Q, "Q");
    case Operand::Id:
        return vi(o.fd);
    case Operand::Is:
        return vi(o.fs);
    case Operand::It:
        return vi(o.ft);
    case Operand::Status:
        return integer(REG_STATUS, "Status");
    case Operand::Mac:
        return integer(REG_MAC, "MAC");
    case Operand::Clip:
        return integer(REG_CLIP, "Clip");
    case Operand::R:
        return integer(REG_R, "R");
    case Operand::Res:
        return integer(REG_P, "*RES*");
    case Operand::Vi01:
        return integer(1, "VI01");
    case Operand::Imm5:
        // With imm = -7 the field is 25; VU0 shows 25, and VU1 gets (25 ^ 16) - 16 = -7.
        return std::to_string(unsignedImm ? (o.imm & 31) : ((o.imm & 31) ^ 16) - 16);
    case Operand::Imm11:
        return std::to_string(unsignedImm ? (o.imm & 0x7ff) : ((o.imm & 0x7ff) ^ 0x400) - 0x400);
    case Operand::Imm12:
        // The line reads the mask from bits 0-11 of the word: bits 0-10 of the mask and the low
        // bit of the fs field; the mask's bit 11 sits in bit 21 and is not shown.
        return strprintf("%03x", (o.imm & 0x7ff) | (o.fs & 1) << 11);
    case Operand::Imm15:
        // Unsigned in every view, so 0x1234 shows as 4660.
        return std::to_string(o.imm & 0x7fff);
    case Operand::Imm24Six:
        // The width is a minimum: 0xabc shows as 000abc, while a full 24-bit value fills all six
        // digits.
        return strprintf("%06x", o.imm & 0xffffff);
    case Operand::Imm24Eight:
        return strprintf("%08x", o.imm & 0xffffff);
    }
    // Reached only by a value outside the enum; no operand on a line looks like this, so the
    // comparison would fail.
    return "?";
}

// Fields for one word of the format: every field the format names gets a random value, the
// others stay 0 (an immediate or the opcode may live there), except fs under a 12-bit mask,
// whose low bit the line shows as the mask's bit 11.
Operands randomOperands(const Format& f, const Row& row, std::mt19937& rng)
{
    Operands o;
    for (Operand op : f.operands) {
        switch (op) {
        case Operand::Fd:
        case Operand::Id:
            // Goes up to 31 even for integer registers, so that the masking to four bits is
            // exercised as well.
            o.fd = rng() & 31;
            break;
        case Operand::Fs:
        case Operand::Is:
            o.fs = rng() & 31;
            break;
        case Operand::Ft:
        case Operand::FtBc:
        case Operand::FtW:
        case Operand::It:
            o.ft = rng() & 31;
            break;
        case Operand::FsFsf:
            o.fs = rng() & 31;
            // Replaces only the low two bits, so that an ftf already chosen survives; DIV and
            // RSQRT have both.
            o.dest = (o.dest & ~3u) | (rng() & 3);
            break;
        case Operand::FtFtf:
            o.ft = rng() & 31;
            o.dest = (o.dest & 3) | (rng() & 3) << 2;
            break;
        default:
            break;
        }
    }
    // Comes after the loop and overwrites any fsf in the same bits. That is harmless for MTIR,
    // RINIT and RXOR, because expectedOperand reads fsf from the final dest. A 15-bit immediate
    // needs bits 21-24 for itself, so dest is left alone there.
    if (f.dest && row.imm != Imm::Imm15) o.dest = rng() & 15;
    // Wider than any immediate field; expectedOperand masks it to the width of each format.
    if (row.imm != Imm::None) o.imm = static_cast<s32>(rng());
    if (row.imm == Imm::Imm12) o.fs = rng() & 31;
    return o;
}

// Splits the operands off a line: after the head, pieces of a blank, the text and a comma.
std::vector<std::string> operandsOf(const std::string& line, size_t head)
{
    // Starting after the head, \" VF01, VF02,\" gives VF01 and VF02. Values contain blanks but no
    // commas, so only a comma ends an operand.
    std::vector<std::string> ops;
    size_t at = head;
    while (at < line.size()) {
        const size_t comma = line.find(',', at);
        // A missing comma or blank leaves the rest as one marked entry, so the comparison fails
        // with the text in view and the loop still ends.
        if (comma == std::string::npos || line[at] != ' ') {
            ops.push_back("<unparsed: " + line.substr(at) + ">");
            break;
        }
        ops.push_back(line.substr(at + 1, comma - at - 1));
        at = comma + 1;
    }
    return ops;
}

// Every instruction of the tests' encoder, with random fields, disassembled in each view: the
// mnemonic, the dest letters and every operand against the fields the encoder was given, by the
// operand table above.
TEST_F(VuDebugDisasm, EveryOpcodeAgainstTheEncodersFields)
{
    // Every register and component gets its own value, exact in binary, and the two units differ
    // in sign and step. A line that reads the wrong register, component or unit therefore shows a
    // different number: VF02's y is 2.25 on VU0 and -2.125 on VU1.
    for (int reg = 0; reg < 32; ++reg)
        for (int c = 0; c < 4; ++c) {
            VU0.VF[reg].F[c] = reg + c * 0.25f;
            VU1.VF[reg].F[c] = -reg - c * 0.125f;
        }
    // Distinct values again, so that a wrong VI index shows in the hex digits.
    for (int i = 0; i < 24; ++i) {
        VU0.VI[i].UL = 0x100 * i + 7;
        VU1.VI[i].UL = 0x300 * i + 5;
    }
    VU0.VI[REG_I].UL = 0x3fc00000; // 1.5
    VU1.VI[REG_I].UL = 0xc0200000; // -2.5
    VU0.VI[REG_Q].UL = 0x3f400000; // 0.75
    VU1.VI[REG_Q].UL = 0x40500000; // 3.25
    setVector(VU0, 0, 0, 0, 0, 1);
    // The fixture left ACC at zero, so one component in each unit is enough to tell the units and
    // the order of the components apart.
    VU0.ACC.F[0] = 9.5f;
    VU1.ACC.F[3] = -4.0f;

    // The encoder and the operand table name the same instructions.
    std::set<std::string> encoded;
    for (const Row& r : upperRows)
        encoded.insert(r.name);
    for (const Row& r : lowerRows)
        encoded.insert(r.name);
    // This direction catches a name in the operand table that the encoder lacks; the null test on
    // formatOf's result in check catches the reverse.
    for (const Format& f : operandFormats()) {
        std::string names = f.mnemonics;
        for (size_t at = 0; at < names.size();) {
            // For the last name find returns npos, and min turns that into the end of the string;
            // the next position then lies beyond it and ends the loop.
            const size_t end = std::min(names.find(' ', at), names.size());
            EXPECT_TRUE(encoded.count(names.substr(at, end - at))) << names.substr(at, end - at);
            at = end + 1;
        }
    }
    EXPECT_EQ(95u, std::size(upperRows)) << "48 main and 47 sub-table upper instructions";

    std::mt19937 rng(17102);
    auto check = [&](const Row& row, bool isUpper) {
        const Format* f = formatOf(row.name);
        // A failed ASSERT returns from the lambda only, so the remaining rows are still checked.
        ASSERT_NE(nullptr, f) << row.name << " has no operand format";
        for (View view : {View::Vu1Names, View::Vu1Values, View::Vu0})
            for (int k = 0; k < 16; ++k) {
                const Operands o = randomOperands(*f, row, rng);
                // pc is a multiple of 8 up to 0x1ff8.
                const u32 word = encode(row, o), pc = (rng() & 0x3ff) * 8;
                ScopedVu1Flag flag(view == View::Vu1Values);
                const std::string line = view == View::Vu0 ? (isUpper ? upper0(word, pc) : lower0(word, pc))
                                                           : (isUpper ? upper1(word, pc) : lower1(word, pc));
                // Needs both fields to be 0 after masking. The line then shows NOP without
                // operands but keeps the dest letters, since the format is still MOVE's.
                const bool nop = std::string(row.name) == "MOVE" && (o.fs & 31) == 0 && (o.ft & 31) == 0;
                std::string mnemonic = nop ? "NOP" : row.name;
                if (f->dest) {
                    mnemonic += '.';
                    // 8 >> c runs through the dest bits from x to w: a dest of 10 gives xz.
                    for (int c = 0; c < 4; ++c)
                        if (o.dest & 8 >> c) mnemonic += "xyzw"[c];
                }
                // The names view has no prefix; the other two begin with pc and word in eight hex
                // digits each.
                std::string head = view == View::Vu1Names ? "" : strprintf("%08x %08x:", pc, word);
                // The widths are minimums, so a mnemonic of more than 7 characters moves VU0's
                // comma along: ADD.xyzw has 8. That is why the head is built for each line and its
                // size is not a constant.
                head += view == View::Vu0 ? strprintf(" %-7s,", mnemonic.c_str())
                                          : strprintf(" %-12s", mnemonic.c_str());
                std::vector<std::string> expected;
                if (!nop)
                    for (Operand op : f->operands)
                        expected.push_back(expectedOperand(op, o, row.name, view));
                SCOPED_TRACE(strprintf("%s view %d word %08x: %s", row.name, static_cast<int>(view), word,
                                       line.c_str()));
                // Must hold before the operands are split off, because their start is taken from
                // the size of the head.
                ASSERT_EQ(head, line.substr(0, head.size()));
                const std::vector<std::string> got = operandsOf(line, head.size());
                // Guards the loop below, which uses one index for both lists.
                ASSERT_EQ(expected.size(), got.size());
                for (size_t i = 0; i < expected.size(); ++i)
                    EXPECT_EQ(expected[i], got[i]) << "operand " << i + 1;
            }
    };
    for (const Row& row : upperRows)
        check(row, true);
    for (const Row& row : lowerRows)
        check(row, false);
}

TEST_F(VuDebugDisasm, RandomWordsStayInTheirBuffers)
{
    std::mt19937 rng(1024);
    // Random words fill all fields together and hit undefined slots as well, which the sweeps
    // above do only one field at a time. The index doubles as pc, so odd addresses occur too.
    for (int i = 0; i < 1000000; ++i) {
        const u32 word = rng();
        // Alternates between the two forms of VU1's lines, names on even rounds and values on odd
        // ones.
        ScopedVu1Flag flag(i & 1);
        for (const char* line :
             {VU1DebugDisasm::UpperTable[word & 63](word, i), VU1DebugDisasm::LowerTable[word >> 25](word, i),
              VU0DebugDisasm::UpperTable[word & 63](word, i),
              VU0DebugDisasm::LowerTable[word >> 25](word, i)})
            ASSERT_LT(std::strlen(line), 1024u);
    }
}

} // namespace
