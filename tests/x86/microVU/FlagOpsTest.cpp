// The flag instructions alone on both units, worked by hand: status readers on the internal
// status layout (lane groups Z 0x0F00, S 0xF000, ZS 0x000F, SS 0x00F0; U, O, I, D at 0x10000 up;
// US, OS, IS, DS at 0x400000 up), MAC and clip readers on their slots, FSSET and FCSET on theirs.
#include <gtest/gtest.h>

#include <string>

#include "MicroVuTestSupport.h"
#include "TranslatorHarness.h"
#include "tests/core/vu/VuAssembler.h"

namespace
{
// The flag ops name their registers in the it and is fields, with a 12- or 24-bit immediate.
constexpr auto flagWord = &VuAsm::lowerImmediate;

struct FlagRow {
    const char* why;
    u32 word;
    u32 status, mac, clip;
    u32 target, expected;
};

// clang-format off
const FlagRow flagRows[] = {
    {"FSAND 0xFFF gives the 12-bit status: one lane of Z is bit 0", flagWord("FSAND", 1, 0, 0xFFF), 0x400, 0, 0, 1, 0x001},
    {"FSAND: one lane of S is bit 1, SS bit 7", flagWord("FSAND", 1, 0, 0xFFF), 0x1010, 0, 0, 1, 0x082},
    {"FSAND: U, O, I, D are bits 2-5, US..DS bits 8-11", flagWord("FSAND", 1, 0, 0xFFF), 0x3CF0000, 0, 0, 1, 0xF3C},
    {"FSAND keeps only the bits of its immediate", flagWord("FSAND", 1, 0, 0x002), 0x0F00, 0, 0, 1, 0},
    {"FSOR sets the immediate's bits over the status", flagWord("FSOR", 1, 0, 0x800), 0x2000, 0, 0, 1, 0x802},
    {"FSEQ 0x001 is 1 with one lane Z set", flagWord("FSEQ", 1, 0, 0x001), 0x0100, 0, 0, 1, 1},
    {"FSEQ 0x001 is 0 when S is also set", flagWord("FSEQ", 1, 0, 0x001), 0x0100 | 0x1000, 0, 0, 1, 0},
    {"FSEQ compares I and DS in their internal places", flagWord("FSEQ", 1, 0, 0x810), 0x2040000, 0, 0, 1, 1},
    {"FMAND with Is 0 gives 0", flagWord("FMAND", 1, 0, 0), 0, 0x1234, 0, 1, 0},
    {"FMOR with Is 0 gives the MAC", flagWord("FMOR", 1, 0, 0), 0, 0x1234, 0, 1, 0x1234},
    {"FMAND of VI2 (0x2222) and the MAC", flagWord("FMAND", 1, 2, 0), 0, 0x3333, 0, 1, 0x2222},
    {"FMEQ of VI2 (0x2222) equal to the MAC is 1", flagWord("FMEQ", 1, 2, 0), 0, 0x2222, 0, 1, 1},
    {"FMEQ of VI2 (0x2222) against another MAC is 0", flagWord("FMEQ", 1, 2, 0), 0, 0x2223, 0, 1, 0},
    {"FCOR 0xFFFFFF is always 1", flagWord("FCOR", 0, 0, 0xFFFFFF), 0, 0, 0, 1, 1},
    {"FCOR is 0 with one bit of the 24 clear", flagWord("FCOR", 0, 0, 0xFFFFFE), 0, 0, 0, 1, 0},
    {"FCAND 0 is always 0", flagWord("FCAND", 0, 0, 0), 0, 0, 0xFFFFFF, 1, 0},
    {"FCAND of one shared bit is 1", flagWord("FCAND", 0, 0, 0x800000), 0, 0, 0x800001, 1, 1},
    {"FCEQ of the clip flag itself is 1", flagWord("FCEQ", 0, 0, 0xABCDEF), 0, 0, 0xABCDEF, 1, 1},
    {"FCEQ of another value is 0", flagWord("FCEQ", 0, 0, 0xABCDEE), 0, 0, 0xABCDEF, 1, 0},
    {"FCGET masks 0xFFF", flagWord("FCGET", 3, 0, 0), 0, 0, 0xABCDEF, 3, 0xDEF},
};
// clang-format on

class FlagOpsTest : public testing::TestWithParam<int>
{
};

TEST_P(FlagOpsTest, ReadersGiveTheHandWorkedValues)
{
    for (const FlagRow& row : flagRows) {
        TranslatorHarness h(GetParam());
        VuCoreState& vu = h.Vu();
        for (u32 r = 1; r < 16; ++r)
            vu.VI[r].UL = 0x1111 * r;
        h.Unit().compile = MvuCompileState{};
        MvuInstInfo& info = h.Analyze(row.word, 0, 0, true);
        EXPECT_TRUE(info.lower.readsFlags) << row.why;
        EXPECT_TRUE(info.lowerFirst) << row.why;
        info.mFlag.readSlot = 0;
        info.cFlag.readSlot = 0;
        h.Unit().macSlots[0] = row.mac;
        h.Unit().clipSlots[0] = row.clip;
        h.statusIn = row.status;
        h.RunOps({{row.word, true}});
        EXPECT_EQ(row.expected, vu.VI[row.target].UL) << row.why << " on VU" << GetParam();
        for (u32 r = 1; r < 16; ++r)
            if (r != row.target) EXPECT_EQ(0x1111 * r, vu.VI[r].UL) << row.why << ": VI" << r;
        EXPECT_EQ(row.status, h.statusOut) << row.why << ": the status slot";
    }
}

// Slot numbers above 3 name VI[18]: FCEQ reads it, FCSET writes it; FCSET writes nothing else.
TEST_P(FlagOpsTest, ClipSlotsAboveThreeAreVi18)
{
    TranslatorHarness h(GetParam());
    VuCoreState& vu = h.Vu();
    vu.VI[1].UL = 0x5555;
    vu.VI[REG_CLIP].UL = 0x123456;
    const u32 fceq = flagWord("FCEQ", 0, 0, 0x123456);
    h.Unit().compile = MvuCompileState{};
    h.Analyze(fceq, 0, 0, true).cFlag.readSlot = 4;
    h.RunOps({{fceq, true}});
    EXPECT_EQ(1u, vu.VI[1].UL);

    const u32 fcset = flagWord("FCSET", 0, 0, 0xFEDCBA);
    h.Unit().compile = MvuCompileState{};
    MvuInstInfo& info = h.Analyze(fcset, 0, 0, true);
    EXPECT_TRUE(info.cFlag.update);
    EXPECT_EQ(4u, info.cFlag.writeSlot);
    h.RunOps({{fcset, true}});
    EXPECT_EQ(0xFEDCBAu, vu.VI[REG_CLIP].UL);
    EXPECT_EQ(1u, vu.VI[1].UL);
}

// A reader into VI0 is dropped by the analysis (FCxx always write VI1 and are never dropped).
TEST_P(FlagOpsTest, AReaderIntoVi0IsDropped)
{
    const struct {
        u32 word;
        bool nop;
    } rows[] = {{flagWord("FSEQ", 0, 0, 0x001), true},      {flagWord("FSAND", 0, 0, 0xFFF), true},
                {flagWord("FMOR", 0, 3, 0), true},          {flagWord("FCGET", 0, 0, 0), true},
                {flagWord("FCAND", 0, 0, 0xFFFFFF), false}, {flagWord("FSEQ", 4, 0, 0x001), false}};
    for (const auto& row : rows) {
        TranslatorHarness h(GetParam());
        h.Unit().compile = MvuCompileState{};
        EXPECT_EQ(row.nop, h.Analyze(row.word, 0, 0, true).lower.nop) << std::hex << row.word;
    }
}

// FSSET without a status update in its pair starts from the last instance with its non-sticky
// bits (Z, S, U, O, I, D) and sets the sticky bits of its immediate.
TEST_P(FlagOpsTest, FssetKeepsTheNonStickyBitsAndSetsItsStickyOnes)
{
    const struct {
        const char* why;
        u32 imm, status, expected;
    } rows[] = {
        {"FSSET 0 keeps the non-sticky bits only", 0x000, 0x3FFFFFF, 0x00FFF00},
        {"ZS and SS", 0x0C0, 0x0001100, 0x00011FF},
        {"US, OS, IS and DS", 0xF00, 0x0040000, 0x3C40000},
        {"the non-sticky bits of the immediate are not set", 0x03F, 0, 0},
    };
    for (const auto& row : rows) {
        TranslatorHarness h(GetParam());
        const u32 w = flagWord("FSSET", 0, 0, static_cast<s32>(row.imm));
        h.Unit().compile = MvuCompileState{};
        MvuInstInfo& info = h.Analyze(w, 0, 0, true);
        EXPECT_TRUE(info.lower.fsset) << row.why;
        h.statusIn = row.status;
        h.RunOps({{w, true}});
        EXPECT_EQ(row.expected, h.statusOut) << row.why << " on VU" << GetParam();
    }
}

// The flag scan learns which kinds the code after a branch reads: status 1, MAC 2, clip 4; the
// setters read nothing.
TEST_P(FlagOpsTest, TheFlagScanMarksTheKindRead)
{
    const struct {
        u32 word;
        u8 kind;
    } rows[] = {
        {flagWord("FSEQ", 1, 0, 0), 1},  {flagWord("FSAND", 1, 0, 0), 1}, {flagWord("FSOR", 1, 0, 0), 1},
        {flagWord("FMEQ", 1, 2, 0), 2},  {flagWord("FMAND", 1, 2, 0), 2}, {flagWord("FMOR", 1, 2, 0), 2},
        {flagWord("FCEQ", 0, 0, 0), 4},  {flagWord("FCAND", 0, 0, 0), 4}, {flagWord("FCOR", 0, 0, 0), 4},
        {flagWord("FCGET", 1, 0, 0), 4}, {flagWord("FSSET", 0, 0, 0), 0}, {flagWord("FCSET", 0, 0, 0), 0}};
    for (const auto& row : rows) {
        TranslatorHarness h(GetParam());
        h.Unit().compile = MvuCompileState{};
        h.Unit().code = row.word;
        mvuTranslateLower(h.Unit(), mvuFlagScanPass);
        EXPECT_EQ(row.kind, h.Unit().compile.block.pState.exactFlags) << std::hex << row.word;
    }
}
} // namespace

INSTANTIATE_TEST_SUITE_P(BothUnits, FlagOpsTest, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& info) {
                             return "VU" + std::to_string(info.param);
                         });
