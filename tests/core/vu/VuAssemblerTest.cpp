// The test encoder against its anchors (words the instruction formats give by hand) and, for
// every operation that micro and macro mode share, against GNU as: bits 0-24 of the COP2 macro
// word that mipsel-linux-gnu-as -march=r5900 assembles are the micro-mode word's.
#include <cstdio>
#include <vector>

#include <gtest/gtest.h>

#include "tests/core/vu/VuAssembler.h"

using namespace VuAsm;

namespace
{

// A file that cannot be opened gives an empty vector rather than an error, so a missing fixture
// shows up as a size mismatch in the ASSERT_EQ of the calling test.
std::vector<u32> assembled(const char* name)
{
    std::vector<u32> words;
    const std::string path = std::string(LUDRA_GUEST_DIR) + "/" + name;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        u32 w;
        // Words are read in the host's byte order, so they match the encoder's values when the
        // host is little-endian like the mipsel images. A tail shorter than four bytes ends the
        // loop and is dropped.
        while (std::fread(&w, 4, 1, f) == 1)
            words.push_back(w);
        std::fclose(f);
    }
    return words;
}

// The expected words are literals, so a wrong row or field position in the encoder cannot cancel
// itself out. The cases also reach what the comparison with GNU as leaves out: bits 25-31, and
// lower operations absent from its table, such as IADDIU, FSSET, B, IBNE and XGKICK.
TEST(VuAssembler, AnchoredOnTheFormats)
{
    struct Case {
        u32 word, expected;
        const char* why;
    };
    // Positional operands run dest, ft, fs, fd, which is the reverse of assembly order for the
    // registers. {XYZW, 3, 2, 1} is therefore vf1 = vf2 + vf3: 15 << 21 | 3 << 16 | 2 << 11 | 1 <<
    // 6 | 0x28 = 0x01e31068. A negative immediate keeps its low bits: IADDI's -3 becomes 0x1d, and
    // 0x740 once moved to bit 6. For DIV, select(fx, fy) gives 4, so dest contributes 0x800000.
    const Case cases[] = {
        {upper("NOP"), 0x000002ff, "upper NOP"},
        {upper("ADD", {XYZW, 3, 2, 1}), 0x01e31068, "ADD.xyzw vf1, vf2, vf3"},
        {upper("CLIP", {XYZ, 2, 1}), 0x01c209ff, "CLIPw.xyz vf1, vf2w"},
        {lowerNop(), 0x8000033c, "MOVE with no fields"},
        {lower("IADDIU", {.ft = 1, .fs = 2, .imm = 0x7fff}), 0x11e117ff,
         "imm15 split over bits 0-10 and 21-24"},
        {lower("IADDI", {.ft = 4, .fs = 5, .imm = -3}), 0x80042f72, "imm5 in bits 6-10"},
        {lower("FSSET", {.imm = 0xfff}), 0x2a2007ff, "imm12: bit 11 in bit 21"},
        {lower("FCAND", {.imm = 0xfc0fc0}), 0x24fc0fc0, "imm24 over the register fields"},
        {lower("B", {.imm = -1}), 0x400007ff, "B -1"},
        {lower("IBNE", {.ft = 1, .fs = 2, .imm = 0x400}), 0x52011400, "IBNE vi1, vi2, -1024"},
        {lower("DIV", {select(fx, fy), 2, 1}), 0x80820bbc, "DIV Q, vf1x, vf2y"},
        {lower("XGKICK", {.fs = 7}), 0x80003efc, "XGKICK vi7"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, c.word) << std::hex << c.why;
    // The flags go into the upper word alone: 0x40000000 | 0x10000000 over the NOP's 0x2ff gives
    // 0x500002ff, while the lower word passes through unchanged.
    const Pair p = pair(lowerNop(), upper("NOP"), eBit | dBit);
    EXPECT_EQ(0x500002ffu, p.upper);
    EXPECT_EQ(0x8000033cu, p.lower);
    // find throws at the end of the table it was given, so a mnemonic from the wrong table or a
    // misspelt one cannot turn into a plausible word.
    EXPECT_THROW(upper("MOVE"), std::invalid_argument) << "a lower mnemonic in the upper table";
}

// Rows and assembled words are matched by position alone. An instruction added to or moved in the
// assembly source needs the same change at the same place in this table.
TEST(VuAssembler, SharedOperationsMatchGnuAs)
{
    // In the order of tests/guest/vuops.S.
    struct Row {
        // The whole micro-mode word, bits 25-31 included. The default mask drops those bits
        // because the macro word has its COP2 opcode there.
        u32 word;
        // Text for the failure message; it is not parsed, so it need not spell out the operands.
        const char* name;
        // SQRT reads no fs field; the assembler sets bit 21 of its fsf.
        u32 compared = 0x1ffffff;
    };
    // The nonzero register numbers within a row differ, so two swapped fields change the word. The
    // SQRT row narrows its mask to 0x19fffff: bits 21-22 are ignored, but ftf in bits 23-24 is
    // still compared, and select(0, fz) sets bit 24 there.
    const Row table[] = {
        {upper("ADDx", {XYZW, 3, 2, 1}), "vaddx.xyzw $vf1, $vf2, $vf3x"},
        {upper("SUBy", {X | Z, 6, 5, 4}), "vsuby.xz $vf4, $vf5, $vf6y"},
        {upper("MADDz", {Y, 9, 8, 7}), "vmaddz.y"},
        {upper("MSUBw", {W, 12, 11, 10}), "vmsubw.w"},
        {upper("MAXx", {XYZW, 15, 14, 13}), "vmaxx"},
        {upper("MINIy", {XYZ, 18, 17, 16}), "vminiy"},
        {upper("MULw", {XYZW, 21, 20, 19}), "vmulw"},
        {upper("MULq", {XYZ, 0, 2, 1}), "vmulq"},
        {upper("MAXi", {X, 0, 4, 3}), "vmaxi"},
        {upper("MULi", {Y, 0, 6, 5}), "vmuli"},
        {upper("MINIi", {Z, 0, 8, 7}), "vminii"},
        {upper("ADDq", {W, 0, 10, 9}), "vaddq"},
        {upper("MADDq", {XYZW, 0, 12, 11}), "vmaddq"},
        {upper("ADDi", {XY, 0, 14, 13}), "vaddi"},
        {upper("MADDi", {XYZW, 0, 16, 15}), "vmaddi"},
        {upper("SUBq", {XYZW, 0, 18, 17}), "vsubq"},
        {upper("MSUBq", {XYZW, 0, 20, 19}), "vmsubq"},
        {upper("SUBi", {XYZW, 0, 22, 21}), "vsubi"},
        {upper("MSUBi", {XYZW, 0, 24, 23}), "vmsubi"},
        {upper("ADD", {XYZW, 3, 2, 1}), "vadd"},
        {upper("MADD", {XYZ, 6, 5, 4}), "vmadd"},
        {upper("MUL", {XY, 9, 8, 7}), "vmul"},
        {upper("MAX", {X, 12, 11, 10}), "vmax"},
        {upper("SUB", {Y, 15, 14, 13}), "vsub"},
        {upper("MSUB", {Z, 18, 17, 16}), "vmsub"},
        {upper("OPMSUB", {XYZ, 21, 20, 19}), "vopmsub"},
        {upper("MINI", {W, 24, 23, 22}), "vmini"},
        {upper("ADDAx", {XYZW, 2, 1}), "vaddax"},
        {upper("SUBAy", {XYZW, 4, 3}), "vsubay"},
        {upper("MADDAz", {XYZW, 6, 5}), "vmaddaz"},
        {upper("MSUBAw", {XYZW, 8, 7}), "vmsubaw"},
        {upper("ITOF0", {XYZW, 1, 2}), "vitof0"},
        {upper("ITOF4", {XYZ, 3, 4}), "vitof4"},
        {upper("ITOF12", {XY, 5, 6}), "vitof12"},
        {upper("ITOF15", {X, 7, 8}), "vitof15"},
        {upper("FTOI0", {XYZW, 9, 10}), "vftoi0"},
        {upper("FTOI4", {XYZW, 11, 12}), "vftoi4"},
        {upper("FTOI12", {XYZW, 13, 14}), "vftoi12"},
        {upper("FTOI15", {XYZW, 15, 16}), "vftoi15"},
        {upper("MULAx", {XYZW, 3, 2}), "vmulax"},
        {upper("MULAq", {XYZW, 0, 4}), "vmulaq"},
        {upper("ABS", {XYZW, 5, 6}), "vabs"},
        {upper("MULAi", {XYZW, 0, 7}), "vmulai"},
        {upper("CLIP", {XYZ, 9, 8}), "vclipw"},
        {upper("ADDAq", {XYZW, 0, 10}), "vaddaq"},
        {upper("MADDAq", {XYZW, 0, 11}), "vmaddaq"},
        {upper("ADDAi", {XYZW, 0, 12}), "vaddai"},
        {upper("MADDAi", {XYZW, 0, 13}), "vmaddai"},
        {upper("SUBAq", {XYZW, 0, 14}), "vsubaq"},
        {upper("MSUBAq", {XYZW, 0, 15}), "vmsubaq"},
        {upper("SUBAi", {XYZW, 0, 16}), "vsubai"},
        {upper("MSUBAi", {XYZW, 0, 17}), "vmsubai"},
        {upper("ADDA", {XYZW, 19, 18}), "vadda"},
        {upper("MADDA", {XYZ, 21, 20}), "vmadda"},
        {upper("MULA", {XY, 23, 22}), "vmula"},
        {upper("SUBA", {X, 25, 24}), "vsuba"},
        {upper("MSUBA", {Y, 27, 26}), "vmsuba"},
        {upper("OPMULA", {XYZ, 29, 28}), "vopmula"},
        {upper("NOP"), "vnop"},
        {lower("IADD", {.ft = 3, .fs = 2, .fd = 1}), "viadd"},
        {lower("ISUB", {.ft = 6, .fs = 5, .fd = 4}), "visub"},
        {lower("IADDI", {.ft = 7, .fs = 8, .imm = -3}), "viaddi"},
        {lower("IAND", {.ft = 11, .fs = 10, .fd = 9}), "viand"},
        {lower("IOR", {.ft = 14, .fs = 13, .fd = 12}), "vior"},
        {lower("MOVE", {XY, 6, 7}), "vmove"},
        {lower("MR32", {XYZW, 1, 2}), "vmr32"},
        {lower("LQI", {XYZW, 1, 2}), "vlqi"},
        {lower("SQI", {XYZ, 4, 3}), "vsqi"},
        {lower("LQD", {X, 5, 6}), "vlqd"},
        {lower("SQD", {XYZ, 5, 4}), "vsqd"},
        {lower("DIV", {select(fx, fy), 2, 1}), "vdiv"},
        {lower("SQRT", {select(0, fz), 3}), "vsqrt", 0x1ffffff & ~(3u << 21)},
        {lower("RSQRT", {select(fw, fx), 5, 4}), "vrsqrt"},
        {lower("WAITQ"), "vwaitq"},
        {lower("MTIR", {select(fz), 3, 4}), "vmtir"},
        {lower("MFIR", {XYZW, 5, 6}), "vmfir"},
        {lower("ILWR", {X, 1, 2}), "vilwr"},
        {lower("ISWR", {Y, 3, 4}), "viswr"},
        {lower("RNEXT", {XYZW, 2}), "vrnext"},
        {lower("RGET", {X | Z, 3}), "vrget"},
        {lower("RINIT", {select(fw), 0, 3}), "vrinit"},
        {lower("RXOR", {select(fy), 0, 4}), "vrxor"},
    };
    // The trimming below stops at the table's length, so it cannot hide a word that is too few,
    // and a surplus word that is not zero stays and fails the size check.
    std::vector<u32> words = assembled("vuops.bin");
    // The section is padded to 16 bytes.
    while (words.size() > std::size(table) && words.back() == 0)
        words.pop_back();
    // This has to be fatal: the loop after it runs over words and indexes table with the same i,
    // so a longer image would read past the table.
    ASSERT_EQ(std::size(table), words.size()) << "one word per row of tests/guest/vuops.S";
    for (size_t i = 0; i < words.size(); ++i)
        EXPECT_EQ(words[i] & table[i].compared, table[i].word & table[i].compared)
            << std::hex << table[i].name;
}

// vu-run's fixtures are written as words; they are the mnemonics beside them.
TEST(VuAssembler, TheVuRunFixturesAreWhatTheirCommentsSay)
{
    // The pairs stand in the order of the image, and an image holds two words for each of them.
    struct Fixture {
        const char* image;
        std::vector<Pair> expected;
    };
    // The pair with the E bit is followed by one more, because the VU still executes that delay
    // slot before it stops. A branch offset counts in pairs from the pair after the branch: in the
    // loop program IBNE is pair 3, so -3 leads to 4 - 3 = 1, the ISUBIU that counts vi1 down from
    // 100.
    const Fixture fixtures[] = {
        {"vurun.bin",
         {pair(lower("LQ", {XYZW, 1, 0, 0, 1}), upper("NOP")),
          pair(lower("IADDIU", {.ft = 2, .fs = 0, .imm = 0x12}), upper("NOP")),
          pair(lower("XGKICK", {.fs = 0}), upper("NOP")),
          pair(lowerNop(), upper("ADD", {XYZW, 1, 1, 2}), eBit), pair(lowerNop(), upper("NOP"))}},
        {"vurunmvu.bin",
         {pair(lower("IADDIU", {.ft = 1, .fs = 0, .imm = 0x21}), upper("ADD", {XYZW, 2, 1, 3})),
          pair(lower("IADD", {.ft = 1, .fs = 1, .fd = 2}), upper("MULx", {XY, 2, 3, 4})),
          pair(0x40490fdb, upper("NOP"), iBit),
          pair(lower("ISUBIU", {.ft = 3, .fs = 2, .imm = 1}), upper("NOP"), eBit),
          pair(lower("IOR", {.ft = 1, .fs = 3, .fd = 4}), upper("SUB", {W, 2, 1, 5}))}},
        {"vurunloop.bin",
         {pair(lower("IADDIU", {.ft = 1, .fs = 0, .imm = 100}), upper("NOP")),
          pair(lower("ISUBIU", {.ft = 1, .fs = 1, .imm = 1}), upper("NOP")),
          pair(lower("IADD"), upper("NOP")), pair(lower("IBNE", {.ft = 0, .fs = 1, .imm = -3}), upper("NOP")),
          pair(lowerNop(), upper("NOP")), pair(lowerNop(), upper("NOP"), eBit),
          pair(lowerNop(), upper("NOP"))}},
    };
    // These images hold micro-mode words, so both words of a pair are compared in full, without
    // the mask that the macro words need.
    for (const Fixture& f : fixtures) {
        std::vector<u32> words = assembled(f.image);
        // Zero words are dropped as padding only beyond the expected length of two words per pair.
        while (words.size() > 2 * f.expected.size() && words.back() == 0)
            words.pop_back();
        // A wrong length ends the whole test, so the images after it are not looked at. It also
        // keeps the index 2 * i + 1 within words.
        ASSERT_EQ(2 * f.expected.size(), words.size()) << f.image;
        for (size_t i = 0; i < f.expected.size(); ++i) {
            // The lower word comes first in memory, at the even index, and the upper word follows
            // it.
            EXPECT_EQ(f.expected[i].lower, words[2 * i]) << f.image << " pair " << i;
            EXPECT_EQ(f.expected[i].upper, words[2 * i + 1]) << f.image << " pair " << i;
        }
    }
}

} // namespace
