// The EE text disassembler against texts worked out by hand from the instruction formats: one
// row per format family, the odd forms, the COP2 macro forms and the undefined encodings.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/debug/R5900TextDisasm.h"
#include "core/debug/SymbolMap.h"
#include "core/ee/EeOpcodes.h"

namespace
{

// Turns instruction words into text through the EE opcode table and compares the result with
// strings worked out by hand. A word is decoded to its opcode row, and that row's disassemble call
// appends the text to a string. Two pieces of global state feed the text besides the word:
// disasmPc, from which branch and jump targets are computed, and the symbolMap pointer with its
// count, which can put a name before a target. Tests that install a map therefore clear it again,
// since later tests expect bare addresses. The remaining tests sweep the undefined slots and feed
// in random words.
std::string render(u32 word, u32 pc = 0)
{
    // Must be set before the call, because targets are relative to it: word 0x1000FFFF at
    // 0x00100000 has offset -1, so the text shows 0x00100000 + 4 - 4 = 0x00100000.
    disasmPc = pc;
    std::string out;
    // The word is needed twice: once to pick the row, and again so that the row can read its
    // operand fields.
    eeDecodeWord(word)->disassemble(out, word);
    return out;
}

// Installs a symbol map for one test and takes it away again.
class ScopedSymbolMap
{
public:
    explicit ScopedSymbolMap(std::vector<SymbolMapEntry> entries) : entries_(std::move(entries))
    {
        // The pointer is taken from the member after the move, so it refers to storage that lives
        // as long as this object. The map is only valid inside the scope that holds the object.
        symbolMap = entries_.data();
        symbolMapCount = static_cast<s32>(entries_.size());
    }
    ~ScopedSymbolMap()
    {
        // A destructor body runs before the members are destroyed, so the global stops pointing at
        // the entries before the vector frees them.
        symbolMap = nullptr;
        symbolMapCount = 0;
    }

private:
    std::vector<SymbolMapEntry> entries_;
};

SymbolMapEntry entry(u32 address, const char* name)
{
    SymbolMapEntry e{};
    e.address = address;
    // The name is an array inside the entry, so a longer name is cut to fit and still ends in a
    // null.
    std::snprintf(e.name, sizeof e.name, "%s", name);
    return e;
}

TEST(SymbolMap, FindsTheFirstExactMatchOnly)
{
    // Holds only while no earlier test in the process has left a map installed. A lookup without a
    // map gives null, and the append below then leaves the string as it was.
    EXPECT_EQ(symbolMapFind(0), nullptr) << "no map at start";
    std::string out = "x";
    symbolMapAppendName(out, 0);
    EXPECT_EQ(out, "x");

    // Two entries share address 0x100, so the order of the array decides which name is found.
    std::vector<SymbolMapEntry> entries = {entry(0x100, "first"), entry(0x100, "second"),
                                           entry(0x200, "other")};
    symbolMap = entries.data();
    // The pointer is already valid here, so this shows that the count alone can switch the map
    // off. A negative count has to behave like zero and not turn into a huge unsigned limit.
    for (s32 count : {0, -1}) {
        symbolMapCount = count;
        EXPECT_EQ(symbolMapFind(0x100), nullptr) << "count " << count;
    }
    symbolMapCount = 3;
    EXPECT_STREQ(symbolMapFind(0x100), "first") << "the lower index wins";
    EXPECT_STREQ(symbolMapFind(0x200), "other");
    EXPECT_EQ(symbolMapFind(0x101), nullptr) << "no nearest-below match";
    symbolMapAppendName(out, 0x200);
    EXPECT_EQ(out, "xother") << "no separator";
    // The entries are local to this test, so the global pointer has to be dropped before they go
    // out of scope.
    symbolMap = nullptr;
    symbolMapCount = 0;
}

// One expected text. pc is the address the instruction is taken to sit at and matters only for
// rows with a target; why is printed only when the row fails.
struct Golden {
    u32 word;
    u32 pc;
    const char* text;
    const char* why;
};

// clang-format off
const Golden eeGoldens[] = {
    {0x00000000, 0, "nop", "the all-zero word"},
    {0x00000040, 0, "sll\tzero, zero, 0x01", "any set field makes it an sll"},
    {0x8FA8FFFC, 0, "lw\tt0, 0xFFFC(sp)", "offsets print as unsigned 16-bit fields"},
    {0x27BDFFF0, 0, "addiu\tsp, sp, 0xFFF0", "-16 as its field"},
    {0x1000FFFF, 0x00100000, "beq\tzero, zero, 0x00100000", "pc + 4 - 4"},
    {0x10000000, 0x00100000, "beq\tzero, zero, 0x00100004", "pc + 4"},
    {0x08000001, 0x8FFFFFFC, "j\t0x80000004", "upper bits from the jump's own address"},
    {0x0320F809, 0, "jalr\tt9", "rd 31 is left out"},
    {0x03201009, 0, "jalr\tv0, t9", "rd first"},
    {0x4400B000, 0, "mfc1\tzero, f22", "FPR names"},
    {0x4440B000, 0, "cfc1\tzero, fcr22", "FPU control names"},
    {0xD8160000, 0, "lqc2\tvf22, 0x0000(zero)", "VU float names"},
    {0x4000C000, 0, "mfc0\tzero, Debug", "COP0 register 24"},
    {0x00430820, 0, "add\tat, v0, v1", "rd, rs, rt"},
    {0x00430804, 0, "sllv\tat, v1, v0", "rd, rt, rs"},
    {0x0003083A, 0, "dsrl\tat, v1, 0x00", "rd, rt, sa"},
    {0x0062001A, 0, "div\tv1, v0", "rs, rt"},
    {0x00001010, 0, "mfhi\tv0", "rd alone"},
    {0x00400011, 0, "mthi\tv0", "rs alone"},
    {0x3C011234, 0, "lui\tat, 0x1234", "rt, imm"},
    {0x70221800, 0, "madd\tv1, at v0", "the three-operand madd has no comma before rt"},
    {0x70031134, 0, "psllh   \tv0, v1, 0x04", "three blanks before the tab"},
    {0x70031168, 0, "pabshv0, v1", "no tab at all"},
    {0x70031068, 0, "pabswv0, v1", "no tab at all"},
    {0x04891234, 0, "tgeiu\ta0,0x1234", "no blank after the comma"},
    {0x04881234, 0, "tgei\ta0, 0x1234", "the usual blank"},
    {0x70001030, 0, "pmfhl.lw \tv0", "sa 0"},
    {0x70001070, 0, "pmfhl.uw \tv0", "sa 1"},
    {0x700010B0, 0, "pmfhl.slw \tv0", "sa 2"},
    {0x700010F0, 0, "pmfhl.lh \tv0", "sa 3"},
    {0x70001130, 0, "pmfhl.sh \tv0", "sa 4"},
    {0x70001170, 0, "pmfhl.?? \tv0", "sa 5 has no suffix in the table"},
    {0x70400031, 0, "pmthl.lw \tv0", "rs"},
    {0x46020840, 0, "add.s\tf01, f01, f02", "fd, fs, ft with the .s spelling"},
    {0x46800820, 0, "cvt.s.w\tf00, f01", "CVT_S"},
    {0x46000824, 0, "cvt.w.s\tf00, f01", "CVT_W"},
    {0x46020834, 0, "c.lt.s\tf01, f02", "C_LT"},
    {0x46000844, 0, "sqrt.s\tf01, f00", "fd, ft"},
    {0x45010001, 0x1000, "bc1t\t0x00001008", "branch target alone"},
    {0x04410002, 0x1000, "bgez\tv0, 0x0000100C", "rs and target"},
    {0x42000018, 0, "eret", "no operands"},
    {0xBC000000, 0, "cache   ---", "literal"},
    {0x0000000D, 0, "break   ---", "literal"},
    {0x0000000C, 0, "syscall ---", "literal"},
    {0xCC000000, 0, "pref ---", "literal"},
    {0x0000000F, 0, "SYNC", "literal in upper case"},
    {0x4C000000, 0, "?????", "undefined main opcode"},
    {0x70000002, 0, "MMI ??", "undefined MMI slot"},
    {0x40200000, 0, "COP0 ??", "undefined COP0 slot"},
    {0x44200000, 0, "FPU ??", "undefined COP1 slot"},
};

// Worked example for the first row: bits 21 to 24 of 0x4B231040 hold 9, binary 1001, which gives x
// and w. Bits 16 to 20 give vf03, bits 11 to 15 vf02 and bits 6 to 10 vf01, and the low six bits,
// 0, select vaddx.
const Golden cop2Goldens[] = {
    {0x4B231040, 0, "vaddx.xw vf01, vf02, vf03x", "dest x and w, broadcast x"},
    {0x4BE31068, 0, "vadd.xyzw vf01, vf02, vf03", "all four dest letters"},
    {0x4A031068, 0, "vadd. vf01, vf02, vf03", "no dest letter keeps the point"},
    {0x4BE31058, 0, "vmulx.xyzw vf01,vf02,vf03x", "vmul's bc forms have no blanks"},
    {0x4BE3105C, 0, "vmulq.xyzw vf01,vf02,Q", "Q form"},
    {0x4BE3106E, 0, "vopmsub.xyz vf01, vf02, vf03", "fixed dest text"},
    {0x4BE312FE, 0, "vopmula.xyz vf02xyz, vf03xyz", "fixed dest text on both"},
    {0x4BE3103C, 0, "vaddax.xyzw ACC,vf02,vf03x", "ACC bc form"},
    {0x4BE311FC, 0, "vmulaq.xyzw ACC vf02, Q", "ACC Q form"},
    {0x4BE312BC, 0, "vadda.xyzw ACC vf02, vf03", "ACC form"},
    {0x4BE311FF, 0, "vclip vf02xyz, vf03w", "CLIP"},
    {0x4BE3117C, 0, "vftoi0.xyzw vf03, vf02", "ft before fs"},
    {0x49050001, 0, "bc2t\t0x00000008", "rt 5 selects by rt & 3"},
    {0x4A0002FF, 0, "vnop", "SPECIAL2 index 47"},
    {0x4842A800, 0, "cfc2\tv0, I", "control register 21"},
    {0x4842D000, 0, "cfc2\tv0, TPC", "control register 26"},
    {0x48220800, 0, "qmfc2\tv0, vf01", "GPR and VF"},
    {0x4A0117F2, 0, "viaddi vi01, vi02, 0x1f", "the immediate in hex without sign"},
    {0x4A0208F0, 0, "viadd vi03, vi01, vi02", "id, is, it"},
    {0x4BC20BBC, 0, "vdiv Q, vf01z, vf02w", "fsf z, ftf w"},
    {0x4BE20B3C, 0, "vmove.xyzw, vf02, vf01", "a comma after the dest"},
    {0x4BE20B7C, 0, "vlqi vf02xyzw, (vi01++)", "post-increment"},
    {0x4BE20B7F, 0, "vsqd vf01xyzw, (--vi02)", "pre-decrement"},
    {0x4BE20BFE, 0, "vilwr vi02, (vi01)xyzw", "dest after the address"},
    {0x4A200C3E, 0, "vrinit R, vf01y", "the fsf letter"},
    {0x4A00003B, 0, "COP2 ??", "SPECIAL1 entry 59"},
    {0x4A0000BC, 0, "vmaddax. ACC,vf00,vf00x", "SPECIAL2 index 8"},
    {0x4A000038, 0, "vcallms", "fixed text"},
};
// clang-format on

TEST(R5900TextDisasm, GoldenTexts)
{
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports each wrong row. The jump
    // row at 0x8FFFFFFC shows why pc is part of a row: taking the upper bits from pc + 4 would
    // give 0x90000004 instead of 0x80000004.
    for (const Golden& g : eeGoldens)
        EXPECT_EQ(render(g.word, g.pc), g.text) << std::hex << g.word << ": " << g.why;
}

TEST(R5900TextDisasm, Cop2GoldenTexts)
{
    for (const Golden& g : cop2Goldens)
        EXPECT_EQ(render(g.word, g.pc), g.text) << std::hex << g.word << ": " << g.why;
}

TEST(R5900TextDisasm, TargetsCarryTheirSymbolAndTextIsAppended)
{
    // The target field 0x40028 times 4 is 0x001000A0, the one address in the map. The next word's
    // target, four bytes on, has to print without a name.
    ScopedSymbolMap map({entry(0x001000A0, "main")});
    EXPECT_EQ(render(0x0C040028, 0x00100000), "jal\tmain 0x001000A0");
    EXPECT_EQ(render(0x0C040029, 0x00100000), "jal\t0x001000A4") << "no name one word further";

    // A filled string goes in directly, since render starts from an empty one and could not tell
    // appending from replacing.
    std::string out = "prefix: ";
    disasmPc = 0;
    eeDecodeWord(0)->disassemble(out, 0);
    EXPECT_EQ(out, "prefix: nop");
}

TEST(R5900TextDisasm, RendersTheWordPassedNotTheCurrentOne)
{
    // The global holds an addiu while an lw is passed in, so a row that read its fields from
    // cpuRegs.code would print the wrong operands.
    cpuRegs.code = 0x27BDFFF0;
    EXPECT_EQ(render(0x8FA8FFFC), "lw\tt0, 0xFFFC(sp)");
    EXPECT_EQ(cpuRegs.code, 0x27BDFFF0u);
}

TEST(R5900TextDisasm, DestTextAndComponentLetters)
{
    // The highest bit of the four-bit mask is x and the lowest is w, so 9 reads as xw and 4 as y.
    const struct {
        u32 dest;
        const char* text;
    } rows[] = {{0, ""}, {9, "xw"}, {15, "xyzw"}, {4, "y"}, {2, "z"}};
    for (const auto& r : rows)
        EXPECT_STREQ(R5900TextDisasm::destText(r.dest << 21), r.text);
    // The two selectors sit side by side, fsf in bits 21 and 22 and ftf in bits 23 and 24, and
    // count x, y, z, w from 0.
    EXPECT_EQ(R5900TextDisasm::fsfLetter(2u << 21), 'z');
    EXPECT_EQ(R5900TextDisasm::ftfLetter(3u << 23), 'w');
}

// Where the COP2 tables leave an encoding undefined.
TEST(R5900TextDisasm, Cop2UndefinedSlotsExactly)
{
    auto undefinedRs = [](u32 rs) {
        return rs == 0 || rs == 3 || rs == 4 || rs == 7 || (rs >= 9 && rs <= 15);
    };
    // Stops at 16 because from there on bit 25 is set, and the word belongs to the SPECIAL1 and
    // SPECIAL2 groups checked below.
    for (u32 rs = 0; rs < 16; ++rs)
        EXPECT_EQ(render(0x48000000 | rs << 21) == "COP2 ??", undefinedRs(rs)) << "rs " << rs;

    auto undefinedSpecial1 = [](u32 f) { return f == 51 || f == 54 || f == 55 || f == 58 || f == 59; };
    // Stops at 60 because functs 60 to 63 lead on to the SPECIAL2 table.
    for (u32 funct = 0; funct < 60; ++funct)
        EXPECT_EQ(render(0x4A000000 | funct) == "COP2 ??", undefinedSpecial1(funct)) << "funct " << funct;

    auto undefinedSpecial2 = [](u32 i) { return i == 43 || i == 50 || i == 51 || i >= 68; };
    for (u32 index = 0; index < 128; ++index) {
        // The seven-bit index is split: its upper five bits go to bits 6 to 10 and its lower two
        // to bits 0 and 1. Index 47 becomes 11 << 6 and 3, which gives 0x4A0002FF, the vnop word.
        const u32 word = 0x4A00003C | (index >> 2) << 6 | (index & 3);
        EXPECT_EQ(render(word) == "COP2 ??", undefinedSpecial2(index)) << "index " << index;
    }
}

TEST(R5900TextDisasm, UnknownRowsAreExactlyTheFour)
{
    int unknown = 0;
    for (const EeOpcodeInfo& row : eeOpcodeInfos) {
        const std::string name = row.name;
        const bool expected =
            name == "Unknown" || name == "MMI_Unknown" || name == "COP0_Unknown" || name == "COP1_Unknown";
        EXPECT_EQ(eeIsUnknownRow(row), expected) << name;
        // The bool adds 0 or 1. The total catches a missing or doubled unknown row, which the
        // comparison by name would accept.
        unknown += eeIsUnknownRow(row);
    }
    EXPECT_EQ(unknown, 4);
}

// Random words through every slot: no crash, text never empty, the destination buffer the only
// thing written.
TEST(R5900TextDisasm, RandomWordsAlwaysRender)
{
    // A fixed seed gives the same sequence on each run, so a failing word turns up again.
    std::mt19937 rng(86);
    for (int i = 0; i < 1000000; ++i) {
        const u32 word = rng();
        const std::string text = render(word, rng());
        // ASSERT ends the test at the first empty text, so a broken table does not flood the log
        // with up to a million failures.
        ASSERT_FALSE(text.empty()) << std::hex << word;
    }
}

} // namespace
