// The lower instructions through each unit's tables: the integer ALU on 16-bit values that keeps
// the upper half of each VI word, the data-memory map (VU0's window onto VU1's registers), the
// loads and stores with their index steps, moves, flag tests, the random register, XTOP/XITOP
// and the branch recording.
#include <cstring>

#include <gtest/gtest.h>

#include "core/vif/VifState.h"
#include "core/vu/VuLower.h"
#include "tests/core/vu/VuWords.h"

using namespace VuWords;

namespace
{

// 256 quadwords for VU0 and 1024 for VU1. These sizes set where plain addresses wrap: quadword
// 0x100 on VU0 and 0x400 on VU1 are quadword 0 again.
alignas(16) u8 vu0Data[0x1000];
alignas(16) u8 vu1Data[0x4000];

// The units are globals shared by every test, so SetUp rebuilds both of them completely. Tests
// that loop over cases call it again so that no case inherits registers or branch state from the
// one before.
struct LowerFixture : ::testing::Test {
    void SetUp() override
    {
        for (VuCoreState* vu : {&VU0, &VU1}) {
            std::memset(vu, 0, sizeof(*vu));
            // Upper halves that no 16-bit write may touch.
            for (u32 r = 0; r < 16; ++r)
                vu->VI[r].UL = 0xabcd0000;
            // VF00 holds the constant (0, 0, 0, 1), and the memset above has just cleared its w.
            vu->VF[0].UL[3] = 0x3f800000;
        }
        std::memset(vu0Data, 0, sizeof(vu0Data));
        std::memset(vu1Data, 0, sizeof(vu1Data));
        VU0.dataMem = vu0Data;
        VU1.dataMem = vu1Data;
    }
    // The units outlive the fixture, so they must not keep pointers into this file's arrays.
    void TearDown() override { VU0.dataMem = VU1.dataMem = nullptr; }
    // Dispatches on the top seven bits through the unit's own table. Only the handler runs: TPC
    // does not advance and branchDelay is not counted down, so tests set both themselves.
    static void run(VuCoreState& vu, u32 word)
    {
        vu.currentWord = word;
        (&vu == &VU0 ? vu0LowerTables : vu1LowerTables).main[word >> 25]();
    }
    static void setQuad(u8* mem, u32 q, u32 x, u32 y, u32 z, u32 w)
    {
        const u32 v[4] = {x, y, z, w};
        std::memcpy(mem + q * 16, v, 16);
    }
};

// Codes of the decode tables.
constexpr u32 LQ = 0x00, SQ = 0x01, ILW = 0x04, ISW = 0x05, IADDIU = 0x08, FCSET = 0x11, FCAND = 0x12,
              FCEQ = 0x10, FCOR = 0x13, FSEQ = 0x14, FSSET = 0x15, FCGET = 0x1c, B = 0x20, BAL = 0x21,
              JR = 0x24, JALR = 0x25, IBEQ = 0x28, IBLTZ = 0x2c, IBGEZ = 0x2f;
constexpr u32 ISUB = 0x31, IADDI = 0x32, IADD = 0x30;
// These codes join bits 6-10 and 0-5 of the word and go through lowerExt, whereas the short ones
// above go through lower or lowerOp.
constexpr u32 MR32 = 0x33d, LQI = 0x37c, SQI = 0x37d, LQD = 0x37e, SQD = 0x37f, MTIR = 0x3fc, MFIR = 0x3fd,
              RNEXT = 0x43c, XTOP = 0x6bc, XITOP = 0x6bd;

TEST_F(LowerFixture, IntegerAluWrapsAt16BitsAndKeepsTheUpperHalf)
{
    struct Case {
        const char* what;
        u32 word;
        u16 s, t;
        u32 dest;
        // The whole 32-bit word. The five-bit immediate 0x10 is -16, so 5 becomes 0xfff5, and 0 -
        // 1 must not borrow from 0xabcd. The fifteen-bit 0x7fff is not sign-extended: 1 plus it is
        // 0x8000.
        u32 expected;
    } cases[] = {
        {"IADDI -16 on 5", lowerOp(IADDI, 0, 2, 1, 0x10), 5, 0, 2, 0xabcdfff5},
        {"ISUB 0 - 1", lowerOp(ISUB, 0, 2, 1, 3), 0, 1, 3, 0xabcdffff},
        {"IADDIU 0x7FFF", lower(IADDIU, 0xf, 2, 1, 0x7ff), 1, 0, 2, 0xabcd8000},
        {"IADD into VI00 is dropped", lowerOp(IADD, 0, 2, 1, 0), 7, 8, 0, 0xabcd0000},
    };
    for (const Case& c : cases) {
        SetUp();
        VU1.VI[1].US[0] = c.s;
        VU1.VI[2].US[0] = c.t;
        run(VU1, c.word);
        EXPECT_EQ(VU1.VI[c.dest].UL, c.expected) << c.what;
    }
}

TEST_F(LowerFixture, DataAddressMapOfEachUnit)
{
    for (u32 r = 0; r < 32; ++r) {
        VU1.VF[r].UL[0] = 0x1000 + r;
        // The marker goes into the second word of the slot because the first holds the register
        // itself. VI cases therefore read lane 1 and VF cases lane 0.
        VU1.VI[r].UQ._u32[1] = 0x2000 + r;
    }
    setQuad(vu0Data, 0, 0x77, 0, 0, 0);
    setQuad(vu1Data, 0, 0x99, 0, 0, 0);
    struct Case {
        const char* what;
        VuCoreState& vu;
        u16 base;
        // Added to the base before the address is mapped, so 0x3ff + 1 reaches the window on VU0
        // but wraps to quadword 0 on VU1.
        s32 offset;
        u32 lane;
        u32 expected;
    } cases[] = {
        {"VU1 0x3FF + 1 is quadword 0", VU1, 0x3ff, 1, 0, 0x99},
        {"VU0 0x100 is quadword 0", VU0, 0x100, 0, 0, 0x77},
        {"VU0 0x400 is VU1 VF00", VU0, 0x3ff, 1, 0, 0x1000},
        {"VU0 0x4C5 is VU1 VF05", VU0, 0x4c5, 0, 0, 0x1005},
        {"VU0 0x430 is VU1 VI[16]", VU0, 0x430, 0, 1, 0x2010},
    };
    for (const Case& c : cases) {
        c.vu.VI[1].US[0] = c.base;
        run(c.vu, lower(LQ, XYZW, 10, 1, static_cast<u32>(c.offset) & 0x7ff));
        EXPECT_EQ(c.vu.VF[10].UL[c.lane], c.expected) << c.what;
    }
    // LQD from VI01 = 0 reads 0xFFFF: on VU0 the VI31 slot.
    VU0.VI[1].US[0] = 0;
    run(VU0, lowerExt(LQD, XYZW, 6, 1));
    // In 0xffff the bit for the VI half is set and the low five bits are 31, hence the marker
    // 0x2000 + 31.
    EXPECT_EQ(VU0.VF[6].UL[1], 0x201fu);
    EXPECT_EQ(VU0.VI[1].US[0], 0xffff);
    // A store through the window changes VU1's VF00.
    VU0.VF[7].UL[0] = 0x12345678;
    VU0.VI[2].US[0] = 0x400;
    run(VU0, lower(SQ, X, 2, 7, 0));
    EXPECT_EQ(VU1.VF[0].UL[0], 0x12345678u);
}

TEST_F(LowerFixture, LoadsAndStoresWithTheirIndexSteps)
{
    // Each word differs in both halves, so a wrong lane or a wrong half shows in the value.
    setQuad(vu1Data, 3, 0x11110001, 0x22220002, 0x33330003, 0x44440004);
    // LQI with ft 0 loads nothing but still steps the index.
    VU1.VI[1].US[0] = 3;
    run(VU1, lowerExt(LQI, XYZW, 0, 1));
    EXPECT_EQ(VU1.VF[0].UL[0], 0u);
    EXPECT_EQ(VU1.VI[1].UL, 0xabcd0004u);
    // is field 16 names VI00 and still steps it.
    run(VU1, lowerExt(LQI, XYZW, 4, 16));
    // The test for register 0 sees the whole five-bit field, while the register number uses its
    // low four bits.
    EXPECT_EQ(VU1.VI[0].US[0], 1);
    EXPECT_EQ(VU1.VF[4].UL[0], 0u) << "from quadword 0";
    // LQD with is 0 moves nothing and reads what VI00 addresses.
    VU1.VI[0].US[0] = 3;
    run(VU1, lowerExt(LQD, Y, 4, 16));
    EXPECT_EQ(VU1.VI[0].US[0], 3);
    EXPECT_EQ(VU1.VF[4].UL[1], 0x22220002u);
    // VI00 has to be zero again, because the SQI with field 16 below expects to step it from 0 to
    // 1.
    VU1.VI[0].US[0] = 0;
    // SQI and SQD with it 0 do not move; with field 16 they do.
    VU1.VF[8].UL[2] = 0xdead;
    VU1.VI[2].US[0] = 10;
    // SQD steps before it stores, so the word lands in quadword 9. The SQI after it stores to 9
    // first and then steps back to 10.
    run(VU1, lowerExt(SQD, Z, 2, 8));
    EXPECT_EQ(VU1.VI[2].US[0], 9);
    u32 word;
    std::memcpy(&word, vu1Data + 9 * 16 + 8, 4);
    EXPECT_EQ(word, 0xdeadu);
    run(VU1, lowerExt(SQI, Z, 2, 8));
    EXPECT_EQ(VU1.VI[2].US[0], 10);
    run(VU1, lowerExt(SQI, Z, 16, 8));
    EXPECT_EQ(VU1.VI[0].US[0], 1);
    // ILW with every dest bit takes the w word's low half.
    VU1.VI[1].US[0] = 3;
    run(VU1, lower(ILW, XYZW, 5, 1, 0));
    EXPECT_EQ(VU1.VI[5].UL, 0xabcd0004u);
    // ISW zero-extends.
    VU1.VI[6].US[0] = 0xffff;
    run(VU1, lower(ISW, X | W, 6, 1, 1));
    u32 x, w;
    std::memcpy(&x, vu1Data + 4 * 16, 4);
    std::memcpy(&w, vu1Data + 4 * 16 + 12, 4);
    // Sign extension would have stored 0xffffffff.
    EXPECT_EQ(x, 0xffffu);
    EXPECT_EQ(w, 0xffffu);
}

TEST_F(LowerFixture, MovesAndTheRandomRegister)
{
    VU1.VF[3] = VuVector{{1, 2, 3, 4}};
    run(VU1, lowerExt(MR32, X, 3, 3));
    EXPECT_EQ(VU1.VF[3].UL[0], 2u);
    // With only x selected, y keeps its 2; a full rotation would have made it 3.
    EXPECT_EQ(VU1.VF[3].UL[1], 2u);
    VU1.VI[4].US[0] = 0x8000;
    run(VU1, lowerExt(MFIR, XYZW, 5, 4));
    // The 16-bit value is sign-extended on its way into the vector.
    EXPECT_EQ(VU1.VF[5].UL[3], 0xffff8000u);
    VU1.VF[6].UL[2] = 0x3f800000;
    run(VU1, lowerExt(MTIR, select(2, 0), 7, 6));
    EXPECT_EQ(VU1.VI[7].UL, 0xabcd0000u);
    struct Case {
        // The low 23 bits shift left, and bit 4 XOR bit 22 enters at the bottom: 0x10 becomes 0x20
        // | 1, and 0x400000 loses its top bit and leaves 1.
        u32 state, next;
    } cases[] = {{1, 2}, {0x10, 0x21}, {0x400000, 1}};
    for (const Case& c : cases) {
        VU1.VI[REG_R].UL = 0x3f800000 | c.state;
        run(VU1, lowerExt(RNEXT, X, 8, 0));
        EXPECT_EQ(VU1.VI[REG_R].UL, 0x3f800000 | c.next) << c.state;
        EXPECT_EQ(VU1.VF[8].UL[0], 0x3f800000 | c.next);
    }
    run(VU1, lowerExt(RNEXT, X, 0, 0));
    EXPECT_EQ(VU1.VI[REG_R].UL, 0x3f800001u) << "ft 0 leaves R alone";
}

TEST_F(LowerFixture, FlagInstructionsReadThePublishedWords)
{
    VU1.VI[REG_STATUS].UL = 0x0a5;
    run(VU1, lower(FSSET, 1, 0, 0, 0x7ff));
    // Bits 6-11 come from the immediate and bits 0-5 from the old status: 0xfc0 | 0x25.
    EXPECT_EQ(VU1.nextStatusFlags, 0xfe5u);
    VU1.VI[REG_STATUS].UL = 0x040;
    run(VU1, lower(FSEQ, 0, 3, 0, 0));
    EXPECT_EQ(VU1.VI[3].US[0], 0) << "a sticky bit takes part";
    VU1.VI[REG_CLIP].UL = 0xabc123;
    // The 24-bit immediate is spread over the dest, ft, fs and offset fields. The result of the
    // comparison goes to VI01.
    run(VU1, lower(FCEQ, 0xabc123 >> 21, (0xabc123 >> 16) & 31, (0xabc123 >> 11) & 31, 0xabc123 & 0x7ff));
    EXPECT_EQ(VU1.VI[1].UL, 0xabcd0001u);
    run(VU1, lower(FCAND, 0, 0, 0, 0));
    EXPECT_EQ(VU1.VI[1].US[0], 0);
    run(VU1, lower(FCOR, 7, 31, 31, 0x7ff));
    EXPECT_EQ(VU1.VI[1].US[0], 1);
    run(VU1, lower(FCGET, 0, 4, 0, 0));
    // Only the low twelve bits of 0xabc123 are read.
    EXPECT_EQ(VU1.VI[4].US[0], 0x123);
    run(VU1, lower(FCSET, 0, 0, 0, 0x55));
    EXPECT_EQ(VU1.VI[REG_CLIP].UL, 0x55u);
    EXPECT_EQ(VU1.nextClipFlags, 0x55u);
}

TEST_F(LowerFixture, XtopAndXitopPerUnit)
{
    vif0Regs().itop = 0x123;
    vif1Regs().top = 0x345;
    vif1Regs().itop = 0x67;
    run(VU0, lowerExt(XTOP, 0, 2, 0));
    EXPECT_EQ(VU0.VI[2].US[0], 0) << "VU0 has no XTOP";
    run(VU0, lowerExt(XITOP, 0, 2, 0));
    EXPECT_EQ(VU0.VI[2].US[0], 0x123);
    run(VU1, lowerExt(XTOP, 0, 2, 0));
    EXPECT_EQ(VU1.VI[2].US[0], 0x345);
    run(VU1, lowerExt(XITOP, 0, 3, 0));
    EXPECT_EQ(VU1.VI[3].US[0], 0x67);
    // The VIF registers are globals that SetUp does not reset.
    vif0Regs() = {};
    vif1Regs() = {};
}

TEST_F(LowerFixture, BranchTargetsLinksAndChains)
{
    struct Case {
        const char* what;
        VuCoreState& vu;
        u32 pairAddress;
        u32 word;
        u16 s, t;
        bool taken;
        u32 target;
    } cases[] = {
        {"B -1 at 0x100", VU0, 0x100, lower(B, 0, 0, 0, 0x7ff), 0, 0, true, 0x100},
        {"B +1 at 0xFF8 wraps", VU0, 0xff8, lower(B, 0, 0, 0, 1), 0, 0, true, 0x008},
        {"JR 0x300 is not masked", VU0, 0, lower(JR, 0, 0, 1, 0), 0x300, 0, true, 0x1800},
        {"IBLTZ 0x8000", VU1, 0, lower(IBLTZ, 0, 0, 1, 4), 0x8000, 0, true, 0x28},
        {"IBGEZ 0x7FFF", VU1, 0, lower(IBGEZ, 0, 0, 1, 4), 0x7fff, 0, true, 0x28},
        {"IBGEZ 0x8000 not taken", VU1, 0, lower(IBGEZ, 0, 0, 1, 4), 0x8000, 0, false, 0},
        {"IBEQ low halves", VU1, 0, lower(IBEQ, 0, 2, 1, 4), 5, 5, true, 0x28},
    };
    for (const Case& c : cases) {
        SetUp();
        // The handler runs with TPC already past its own pair, and offsets count from there in
        // units of 8 bytes: -1 at 0x100 gives 0x108 - 8.
        c.vu.VI[REG_TPC].UL = c.pairAddress + 8;
        c.vu.VI[1].US[0] = c.s;
        c.vu.VI[2].US[0] = c.t;
        c.vu.VI[1].UL |= 0x10000; // IBEQ compares 0x10005 against 5
        run(c.vu, c.word);
        EXPECT_EQ(c.vu.branchDelay, c.taken ? 2u : 0u) << c.what;
        if (c.taken) EXPECT_EQ(c.vu.branchTarget, c.target) << c.what;
    }
    SetUp();
    VU1.VI[REG_TPC].UL = 0x208;
    run(VU1, lower(BAL, 0, 5, 0, 0));
    // The link is the pair after the delay slot, counted in pairs: (0x208 + 8) / 8 = 0x42.
    EXPECT_EQ(VU1.VI[5].UL, 0xabcd0042u);
    // JALR with it = is: the old value is the target.
    VU1.branchDelay = 0;
    VU1.VI[3].US[0] = 0x20;
    run(VU1, lower(JALR, 0, 3, 3, 0));
    // The target has to be read before the link is written: 0x20 * 8 is 0x100, while the link
    // would have given 0x210.
    EXPECT_EQ(VU1.branchTarget, 0x100u);
    EXPECT_EQ(VU1.VI[3].US[0], 0x42);
    // In a delay slot the branch chains.
    VU1.branchDelay = 1;
    run(VU1, lower(B, 0, 0, 0, 0));
    EXPECT_EQ(VU1.branchDelay, 1u);
    // The first branch keeps its target and its count, and the second waits in the chained fields.
    EXPECT_EQ(VU1.branchTarget, 0x100u);
    EXPECT_EQ(VU1.chainedBranchPending, 1);
    EXPECT_EQ(VU1.chainedBranchTarget, 0x208u);
}

} // namespace
