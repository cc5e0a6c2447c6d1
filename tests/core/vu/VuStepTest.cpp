// Programs through the instruction step: the E bit and its delay slot, the two halves of a pair
// kept apart (a shared destination, a lower source the upper one writes, CLIP against the clip
// flag instructions), the I bit, D and T with and without their enables, the M bit, undefined
// words, branches with their delay slots and chains, and the fetch off a pair boundary.
#include <cstring>

#include <gtest/gtest.h>

#include "core/base/EeHwRegImage.h"
#include "core/base/Intc.h"
#include "core/gs/GifUnit.h"
#include "core/gs/GsRing.h"
#include "core/vif/VifState.h"
#include "core/vu/VuPipelines.h"
#include "core/vu/VuStep.h"
#include "tests/common/Utilities/ConsoleTestWriter.h"
#include "tests/core/vu/VuWords.h"
#include "x86emitter/NearestRounding.h"

using namespace VuWords;

namespace
{

alignas(16) u8 micro[2][0x4000];
alignas(16) u8 data[2][0x4000];

constexpr u32 NOP = upperExt(0x2ff, 0, 0, 0);
constexpr u32 ADD = 0x28, ADDi = 0x22;
constexpr u32 CLIP = 0x1ff;
constexpr u32 MOVE = 0x33c, LQI = 0x37c;
constexpr u32 FCSET = 0x11, FCAND = 0x12, B = 0x20, IADDI = 0x32;
constexpr u32 fbrstVu0DEnable = 1u << 2, fbrstVu1TEnable = 1u << 11;

struct Pair {
    u32 lower, upper;
};

struct StepFixture : ::testing::Test {
    void SetUp() override
    {
        for (int u = 0; u < 2; ++u) {
            VuCoreState& vu = u ? VU1 : VU0;
            std::memset(&vu, 0, sizeof(vu));
            vu.VF[0].F[3] = 1.0f;
            std::memset(micro[u], 0, sizeof(micro[u]));
            vu.microMem = micro[u];
            vu.dataMem = data[u];
        }
        vif0Regs() = {};
        vif1Regs() = {};
        intcStat() = 0;
    }
    void TearDown() override
    {
        VU0.microMem = VU1.microMem = VU0.dataMem = VU1.dataMem = nullptr;
        VU0.VI[REG_VPU_STAT].UL = VU0.VI[REG_FBRST].UL = 0;
        intcStat() = 0;
    }
    static void load(int unit, u32 address, std::initializer_list<Pair> pairs)
    {
        for (const Pair& p : pairs) {
            std::memcpy(micro[unit] + address, &p.lower, 4);
            std::memcpy(micro[unit] + address + 4, &p.upper, 4);
            address += 8;
        }
    }
    // As the providers do it: mask TPC, step, one cycle.
    static void pair(int unit)
    {
        VuCoreState& vu = unit ? VU1 : VU0;
        vu.VI[REG_TPC].UL &= unit ? 0x3fff : 0xfff;
        const ScopedNearestRounding nearest;
        unit ? vuStepVU1(vu) : vuStepVU0(vu);
        vu.cycleCount += 1;
    }
    static u32 busyFmac(const VuCoreState& vu)
    {
        u32 n = 0;
        for (const VuFmacSlot& s : vu.fmacPipe)
            n += s.busy;
        return n;
    }
};

TEST_F(StepFixture, EBitEndsAfterItsDelaySlot)
{
    for (int unit = 0; unit < 2; ++unit) {
        VuCoreState& vu = unit ? VU1 : VU0;
        load(unit, 0,
             {{0, NOP | vuEBit}, {lowerOp(IADDI, 0, 1, 1, 1), NOP}, {lowerOp(IADDI, 0, 1, 1, 1), NOP}});
        const u32 running = unit ? 0x100 : 1;
        VU0.VI[REG_VPU_STAT].UL = running;
        (unit ? vif1Regs() : vif0Regs()).stat = VifStat::VEW;
        pair(unit);
        EXPECT_EQ(VU0.VI[REG_VPU_STAT].UL, running);
        pair(unit);
        EXPECT_EQ(VU0.VI[REG_VPU_STAT].UL, 0u) << unit;
        EXPECT_EQ((unit ? vif1Regs() : vif0Regs()).stat, 0u);
        EXPECT_EQ(vu.endCountdown, 0u);
        EXPECT_EQ(vu.VI[1].US[0], 1) << "the delay slot ran";
        EXPECT_EQ(busyFmac(vu), 0u) << "drained";
    }
}

TEST_F(StepFixture, HalvesOfAPairAreKeptApart)
{
    // ADD VF5 with MOVE VF6, VF5: the move sees the old VF5.
    VU1.VF[5] = VuVector{.F = {1, 1, 1, 1}};
    VU1.VF[7] = VuVector{.F = {2, 2, 2, 2}};
    load(1, 0, {{lowerExt(MOVE, XYZW, 6, 5), upper(ADD, XYZW, 7, 5, 5)}});
    pair(1);
    EXPECT_EQ(VU1.VF[6].F[0], 1.0f);
    EXPECT_EQ(VU1.VF[5].F[0], 3.0f);

    // Both halves write VF5: the upper result stands, LQI does not step, its FMAC slot is issued.
    SetUp();
    VU1.VF[7] = VuVector{.F = {2, 2, 2, 2}};
    VU1.VI[1].US[0] = 4;
    load(1, 0, {{lowerExt(LQI, XYZW, 5, 1), upper(ADD, XYZW, 7, 7, 5)}});
    pair(1);
    EXPECT_EQ(VU1.VF[5].F[0], 4.0f);
    EXPECT_EQ(VU1.VI[1].US[0], 4);
    EXPECT_EQ(busyFmac(VU1), 2u);

    // CLIP with FCAND: FCAND tests the clip word from before.
    SetUp();
    VU1.VI[REG_CLIP].UL = 0x3f;
    VU1.VF[1] = VuVector{.F = {0, 0, 0, 1}};
    VU1.VF[2] = VuVector{.F = {0, 0, 0, 1}};
    load(1, 0, {{lower(FCAND, 0, 0, 0, 0x3f), upperExt(CLIP, XYZ, 2, 1)}});
    pair(1);
    EXPECT_EQ(VU1.VI[1].US[0], 1);
    EXPECT_EQ(VU1.VI[REG_CLIP].UL & 0x3f, 0u) << "CLIP's own judgement stands";
}

TEST_F(StepFixture, ClipWithFcsetWarnsAndDropsTheLowerOperation)
{
    ConsoleRecorder::Get().Install();
    ConsoleRecorder::Get().Clear();
    VU1.VF[1] = VuVector{.F = {0, 0, 0, 1}};
    load(1, 0, {{lower(FCSET, 0, 0, 0, 0x555), upperExt(CLIP, XYZ, 1, 1)}});
    pair(1);
    EXPECT_EQ(VU1.VI[REG_CLIP].UL, 0u);
    const auto lines = ConsoleRecorder::Get().Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], L"*LUDRA*: Warning, VI write to the same reg in both lower/upper cycle");
}

TEST_F(StepFixture, IBitPairLoadsIAfterTheUpperOperation)
{
    for (int unit = 0; unit < 2; ++unit) {
        VuCoreState& vu = unit ? VU1 : VU0;
        vu.VI[REG_I].UL = 0x40000000; // 2.0
        vu.VF[1] = VuVector{.F = {1, 1, 1, 1}};
        load(unit, 0, {{0x3f800000, upper(ADDi, X, 0, 1, 2) | vuIBit}});
        pair(unit);
        EXPECT_EQ(vu.VF[2].F[0], 3.0f) << "the previous I";
        EXPECT_EQ(vu.VI[REG_I].UL, 0x3f800000u);
        EXPECT_EQ(busyFmac(vu), 1u) << "nothing issued for the lower half";
    }
}

TEST_F(StepFixture, DebugTraceAndMBits)
{
    load(0, 0, {{0, NOP | vuDBit | vuMBit}, {0, NOP | vuDBit}});
    pair(0);
    EXPECT_EQ(VU0.VI[REG_VPU_STAT].UL, 0u) << "D without its enable";
    EXPECT_EQ(intcStat(), 0u);
    EXPECT_EQ(VU0.modeFlags, VU_MBIT_SEEN);
    VU0.VI[REG_FBRST].UL = fbrstVu0DEnable;
    pair(0);
    EXPECT_EQ(VU0.VI[REG_VPU_STAT].UL, 1u << 1);
    EXPECT_EQ(intcStat(), 1u << 6);

    load(1, 0, {{0, NOP | vuTBit | vuMBit}});
    VU0.VI[REG_VPU_STAT].UL = 0;
    VU0.VI[REG_FBRST].UL = fbrstVu1TEnable;
    pair(1);
    EXPECT_EQ(VU0.VI[REG_VPU_STAT].UL, 1u << 10);
    EXPECT_EQ(intcStat(), 1u << 6 | 1u << 7);
    EXPECT_EQ(VU1.modeFlags, 0u) << "VU1 ignores M";
}

TEST_F(StepFixture, UndefinedWordsTakeOneCycle)
{
    VU1.VI[1].US[0] = 9;
    load(1, 0, {{0x7e000000, 0x0000003b}});
    VuCoreState before = VU1;
    pair(1);
    EXPECT_EQ(VU1.cycleCount, 1u);
    EXPECT_EQ(VU1.VI[REG_TPC].UL, 8u);
    EXPECT_EQ(std::memcmp(VU1.VF, before.VF, sizeof(VU1.VF)), 0);
    EXPECT_EQ(VU1.VI[1].US[0], 9);
}

TEST_F(StepFixture, BranchesTakeTheirDelaySlots)
{
    // B -1 at 0x100: the slot at 0x108 runs, then 0x100 again.
    load(0, 0x100, {{lower(B, 0, 0, 0, 0x7ff), NOP}, {lowerOp(IADDI, 0, 1, 1, 1), NOP}});
    VU0.VI[REG_TPC].UL = 0x100;
    pair(0);
    EXPECT_EQ(VU0.VI[REG_TPC].UL, 0x108u);
    pair(0);
    EXPECT_EQ(VU0.VI[REG_TPC].UL, 0x100u);
    EXPECT_EQ(VU0.VI[1].US[0], 1);

    // A branch in the delay slot: the first target's pair and the next run, then the second.
    SetUp();
    load(1, 0, {{lower(B, 0, 0, 0, 10), NOP}, {lower(B, 0, 0, 0, 20), NOP}});
    load(1, 0x58, {{lowerOp(IADDI, 0, 1, 1, 1), NOP}, {lowerOp(IADDI, 0, 2, 2, 1), NOP}});
    const u32 expected[] = {0x8, 0x58, 0x60, 0xb0};
    for (u32 tpc : expected) {
        pair(1);
        EXPECT_EQ(VU1.VI[REG_TPC].UL, tpc);
    }
    EXPECT_EQ(VU1.VI[1].US[0], 1);
    EXPECT_EQ(VU1.VI[2].US[0], 1);

    // A branch in the E-bit delay slot: the program ends with the branch still pending.
    SetUp();
    load(1, 0, {{0, NOP | vuEBit}, {lower(B, 0, 0, 0, 4), NOP}});
    VU0.VI[REG_VPU_STAT].UL = 0x100;
    pair(1);
    pair(1);
    EXPECT_EQ(VU0.VI[REG_VPU_STAT].UL, 0u);
    EXPECT_EQ(VU1.branchDelay, 1u);
    pair(1);
    EXPECT_EQ(VU1.VI[REG_TPC].UL, 0x30u);
}

TEST_F(StepFixture, FetchOffAPairBoundaryWrapsInsideMicroMemory)
{
    // TPC 0x3FFC on VU1: the lower word is the last word, the upper word the first.
    const u32 lowerWord = lowerOp(IADDI, 0, 1, 1, 3);
    std::memcpy(micro[1] + 0x3ffc, &lowerWord, 4);
    std::memcpy(micro[1], &NOP, 4);
    std::memset(data[1], 0xff, 8); // what lies behind micro memory must not be read
    VU1.VI[REG_TPC].UL = 0x3ffc;
    pair(1);
    EXPECT_EQ(VU1.VI[1].US[0], 3);
    EXPECT_EQ(VU1.VI[REG_TPC].UL, 0x4004u);

    // TPC 0xFFD on VU0: bytes 0xFFD-0xFFF, then 0x000-0x004.
    u8 bytes[8];
    const u32 w0 = lowerOp(IADDI, 0, 2, 2, 5);
    std::memcpy(bytes, &w0, 4);
    std::memcpy(bytes + 4, &NOP, 4);
    for (u32 k = 0; k < 8; ++k)
        micro[0][(0xffd + k) & 0xfff] = bytes[k];
    VU0.VI[REG_TPC].UL = 0xffd;
    pair(0);
    EXPECT_EQ(VU0.VI[2].US[0], 5);
}

TEST_F(StepFixture, FlagsReachTheLowerHalfFourPairsAfterTheirInstruction)
{
    // VF0 + VF0: x, y and z are zero, so the MAC word gets the three zero bits 0xE.
    constexpr u32 FMAND = 0x1a;
    load(1, 0,
         {{0, upper(ADD, XYZW, 0, 0, 1)},
          {lower(FMAND, 0, 1, 15), NOP},
          {lower(FMAND, 0, 2, 15), NOP},
          {lower(FMAND, 0, 3, 15), NOP},
          {lower(FMAND, 0, 4, 15), NOP}});
    VU1.VI[15].US[0] = 0xffff;
    for (int i = 0; i < 5; ++i)
        pair(1);
    EXPECT_EQ(VU1.VI[1].US[0], 0);
    EXPECT_EQ(VU1.VI[2].US[0], 0);
    EXPECT_EQ(VU1.VI[3].US[0], 0);
    EXPECT_EQ(VU1.VI[4].US[0], 0xe);
}

TEST_F(StepFixture, XgkickDrainsThenHandsThePacketToPathOneInTwoPieces)
{
    gifUnit.ResetState(false);
    // A PACKED tag of 31 loops with one register and EOP: 0x200 bytes from quadword 0x3F0.
    const u32 tag[4] = {31 | 1u << 15, 1u << 28, 0, 0};
    std::memset(data[1], 0, sizeof(data[1]));
    std::memcpy(data[1] + 0x3f00, tag, 16);
    for (u32 i = 16; i < 0x200; ++i)
        data[1][(0x3f00 + i) & 0x3fff] = static_cast<u8>(i);
    // Path 2 holds the bus: path 1 is queued and keeps the data.
    eeHwReg(0x10003020) = 2u << 10;
    VU1.VI[3].UL = 0xabcd0000 | 0x3f0 | 0x400; // only bits 0-9 name the quadword
    VU1.nextMacFlags = 0x8888;
    vuFmacIssue(VU1, 0, 0);
    load(1, 0, {{lowerExt(0x6fc, 0, 0, 3), NOP}});
    pair(1);
    EXPECT_EQ(VU1.VI[REG_MAC].UL, 0x8888u) << "the drain came first";
    EXPECT_TRUE(eeHwReg(0x10003020) & (1u << 8));
    EXPECT_EQ(gifUnit.lastKind, 0x100u);
    const GifPathBuffer& p1 = gifUnit.path[0];
    ASSERT_EQ(p1.writeEnd, 0x200u);
    EXPECT_EQ(std::memcmp(p1.buffer, data[1] + 0x3f00, 0x100), 0);
    EXPECT_EQ(std::memcmp(p1.buffer + 0x100, data[1], 0x100), 0);
    gifUnit.ResetState(false);
    eeHwReg(0x10003020) = 0;
}

} // namespace
