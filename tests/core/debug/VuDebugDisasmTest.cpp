// The VU debug lines of both units against lines worked out by hand from the operand table,
// sweeps of every slot for the bad-opcode line, and a round trip through the tests' VU encoder.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <map>
#include <regex>
#include <set>
#include <string>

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
    explicit ScopedVu1Flag(bool interpreter) : saved_(vu1Provider->isInterpreter)
    {
        vu1Provider->isInterpreter = interpreter;
    }
    ~ScopedVu1Flag() { vu1Provider->isInterpreter = saved_; }

private:
    u8 saved_;
};

std::string upper1(u32 word, u32 pc = 0)
{
    return VU1DebugDisasm::UpperTable[word & 63](word, pc);
}
std::string lower1(u32 word, u32 pc = 0)
{
    return VU1DebugDisasm::LowerTable[word >> 25](word, pc);
}
std::string upper0(u32 word, u32 pc = 0)
{
    return VU0DebugDisasm::UpperTable[word & 63](word, pc);
}
std::string lower0(u32 word, u32 pc = 0)
{
    return VU0DebugDisasm::LowerTable[word >> 25](word, pc);
}

void setVector(VuCoreState& vu, int reg, float x, float y, float z, float w)
{
    vu.VF[reg].F[0] = x;
    vu.VF[reg].F[1] = y;
    vu.VF[reg].F[2] = z;
    vu.VF[reg].F[3] = w;
}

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

TEST_F(VuDebugDisasm, Vu1LinesByHand)
{
    VU1.VI[5].UL = 0x40;
    VU1.VI[15].UL = 0x1234;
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
        ScopedVu1Flag flag(r.flag);
        EXPECT_EQ(r.upper ? upper1(r.word, r.pc) : lower1(r.word, r.pc), r.text)
            << std::hex << r.word << ": " << r.why;
    }
}

TEST_F(VuDebugDisasm, Vu0LinesByHand)
{
    VU0.VI[5].UL = 0x40;
    setVector(VU0, 1, 1.0f, 2.0f, -0.5f, 0.25f);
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
    EXPECT_EQ(lower0(lower("DIV", {select(fx, fy), 2, 1})),
              "00000000 " + std::string("80820bbc") + ": DIV    , Q x=1.000000 (VF01), Q y=0.000000 (VF02),")
        << "DIV's operands carry Q before the letter";
}

// The widest line: MADD with all four vectors at -FLT_MAX and the flag set.
TEST_F(VuDebugDisasm, TheLongestLineFitsAndNanPrints)
{
    ScopedVu1Flag flag(true);
    for (int reg : {1, 2, 3})
        setVector(VU1, reg, -FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX);
    VU1.ACC.F[0] = VU1.ACC.F[1] = VU1.ACC.F[2] = VU1.ACC.F[3] = -FLT_MAX;
    const std::string line = upper1(upper("MADD", {XYZW, 3, 2, 1}));
    EXPECT_EQ(line.size(), 994u);
    EXPECT_LT(std::strlen(vu1DisasmText), sizeof vu1DisasmText);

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
    ScopedVu1Flag flag(false);
    for (int unit : {0, 1}) {
        SCOPED_TRACE(unit ? "VU1" : "VU0");
        auto upper1 = [unit](u32 word) {
            return unit ? VU1DebugDisasm::UpperTable[word & 63](word, 0)
                        : VU0DebugDisasm::UpperTable[word & 63](word, 0);
        };
        auto lower1 = [unit](u32 word) {
            return unit ? VU1DebugDisasm::LowerTable[word >> 25](word, 0)
                        : VU0DebugDisasm::LowerTable[word >> 25](word, 0);
        };
        auto bad = [unit](const std::string& line) {
            const std::string tail = unit ? " *** Bad OP ***" : " *** Bad OP ***,";
            return line.size() >= tail.size() &&
                   line.compare(line.size() - tail.size(), tail.size(), tail) == 0 &&
                   (unit == 0 || line == tail);
        };
        for (u32 entry = 0; entry < 60; ++entry)
            EXPECT_EQ(bad(upper1(entry)), entry >= 48) << "upper " << entry;
        for (u32 b = 0; b < 4; ++b)
            for (u32 e = 0; e < 32; ++e) {
                const bool undefined = e >= 12 || (b == 3 && e == 10);
                EXPECT_EQ(bad(upper1(0x3C | b | e << 6)), undefined)
                    << "upper sub-table " << b << " entry " << e;
            }
        const std::set<u32> lowerDefined = {0,  1,  4,  5,  8,  9,  16, 17, 18, 19, 20, 21, 22, 23,
                                            24, 26, 27, 28, 32, 33, 36, 37, 40, 41, 44, 45, 46, 47};
        for (u32 op = 0; op < 128; ++op)
            if (op != 64) EXPECT_EQ(bad(lower1(op << 25)), !lowerDefined.count(op)) << "lower " << op;
        const std::set<u32> lowerOpDefined = {48, 49, 50, 52, 53};
        for (u32 op = 0; op < 60; ++op)
            EXPECT_EQ(bad(lower1(0x80000000 | op)), !lowerOpDefined.count(op)) << "lower-op " << op;
        // Defined sub-table slots, by entry: the letters b = 0-3 that exist.
        const std::map<u32, const char*> subDefined = {{12, "ab"},   {13, "abcd"}, {14, "abcd"}, {15, "abcd"},
                                                       {16, "abcd"}, {25, "a"},    {26, "ab"},   {27, "a"},
                                                       {28, "abcd"}, {29, "abc"},  {30, "abcd"}, {31, "abc"}};
        for (u32 b = 0; b < 4; ++b)
            for (u32 e = 0; e < 32; ++e) {
                const auto it = subDefined.find(e);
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
    ScopedVu1Flag flag(false);
    std::mt19937 rng(17101);
    static const std::regex number(R"((-?[0-9a-f]+))");
    auto check = [&](const Row& row, bool isUpper) {
        for (int k = 0; k < 32; ++k) {
            Operands o;
            o.dest = rng() & 15;
            o.ft = rng() & 31;
            o.fs = rng() & 31;
            // In the sub-tables bits 6-10 choose the instruction.
            const bool subTable = (row.base & 0x3C) == 0x3C && (isUpper || row.base >> 25 == 0x40);
            o.fd = subTable ? 0 : rng() & 31;
            o.imm = static_cast<s32>(rng());
            const u32 word = encode(row, o);
            const std::string line = isUpper ? upper1(word) : lower1(word);
            std::string mnemonic = line.substr(1, line.find(' ', 1) - 1);
            const std::string bare = mnemonic.substr(0, mnemonic.find('.'));
            const bool nop =
                std::string(row.name) == "MOVE" && (word >> 11 & 31) == 0 && (word >> 16 & 31) == 0;
            EXPECT_EQ(bare, nop ? "NOP" : row.name) << std::hex << word << ": " << line;
            if (mnemonic.find('.') != std::string::npos) {
                std::string letters;
                if (word & 1u << 24) letters += 'x';
                if (word & 1u << 23) letters += 'y';
                if (word & 1u << 22) letters += 'z';
                if (word & 1u << 21) letters += 'w';
                EXPECT_EQ(mnemonic.substr(mnemonic.find('.') + 1), letters) << line;
            }
            // Register numbers: every VF and VI number in the line is one of the word's fields.
            for (const std::string& prefix : {std::string("VF"), std::string("VI")}) {
                for (size_t at = line.find(prefix); at != std::string::npos; at = line.find(prefix, at + 2)) {
                    const u32 n = static_cast<u32>(std::stoul(line.substr(at + 2, 2)));
                    const u32 mask = prefix == "VF" ? 31 : 15;
                    const bool fromField = n == ((word >> 6) & mask) || n == ((word >> 11) & mask) ||
                                           n == ((word >> 16) & mask) || (prefix == "VI" && n == 1);
                    EXPECT_TRUE(fromField) << line;
                }
            }
            if (row.imm == Imm::Imm11) {
                const s32 expected = static_cast<s32>((word & 0x7FF) ^ 0x400) - 0x400;
                EXPECT_NE(line.find(" " + std::to_string(expected) + ","), std::string::npos) << line;
            } else if (row.imm == Imm::Imm15) {
                const u32 expected = (word >> 10 & 0x7800) | (word & 0x7FF);
                EXPECT_NE(line.find(" " + std::to_string(expected) + ","), std::string::npos) << line;
            } else if (row.imm == Imm::Imm5) {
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

TEST_F(VuDebugDisasm, RandomWordsStayInTheirBuffers)
{
    std::mt19937 rng(1024);
    for (int i = 0; i < 1000000; ++i) {
        const u32 word = rng();
        ScopedVu1Flag flag(i & 1);
        for (const char* line :
             {VU1DebugDisasm::UpperTable[word & 63](word, i), VU1DebugDisasm::LowerTable[word >> 25](word, i),
              VU0DebugDisasm::UpperTable[word & 63](word, i),
              VU0DebugDisasm::LowerTable[word >> 25](word, i)})
            ASSERT_LT(std::strlen(line), 1024u);
    }
}

} // namespace
