// Programs run through the interpreter providers' Execute: the pipelines' timing (flags, a
// dependent FMAC read, Q after WAITQ, P with and without waiting), a rounding case and the
// branches with their targets and links. Every table runs twice: with the host's default MXCSR
// and under 0xFFC0 (round toward zero, flush to zero, denormals are zero, as the recompilers
// leave it), with the same results and MXCSR given back.
#include <functional>
#include <vector>
#include <xmmintrin.h>

#include <gtest/gtest.h>

#include "core/vu/VuProvider.h"
#include "tests/core/vu/VuAssembler.h"
#include "tests/core/vu/VuTestProgram.h"

using namespace VuAsm;

namespace
{

struct Placed {
    u32 address;
    Pair pair;
};

struct Program {
    const char* why;
    int unit;
    u32 startCycle;
    u32 startTpc;
    std::vector<Placed> code;
    std::function<void(VuCoreState&)> setup;
    s32 budget;
    std::function<void(const VuCoreState&)> check;
};

u32 bits(float f)
{
    return bitCast<u32>(f);
}

Pair up(u32 upperWord)
{
    return pair(lowerNop(), upperWord);
}
Pair low(u32 lowerWord)
{
    return pair(lowerWord, upper("NOP"));
}

void run(const Program& p, u32 mxcsr)
{
    SCOPED_TRACE(p.why);
    VuTestProgram::attach(p.unit);
    VuCoreState& vu = VuTestProgram::unitState(p.unit);
    for (u32 a = 0; a < VuTestProgram::microSize[p.unit]; a += 8)
        VuTestProgram::put(p.unit, a, lowerNop(), upper("NOP"));
    for (const Placed& c : p.code)
        VuTestProgram::put(p.unit, c.address, c.pair.lower, c.pair.upper);
    vu.cycleCount = p.startCycle;
    vu.VI[REG_TPC].UL = p.startTpc;
    if (p.setup) p.setup(vu);
    vpuStat() = p.unit ? vpuStatVu1Running : vpuStatVu0Running;
    const u32 caller = _mm_getcsr();
    _mm_setcsr(mxcsr);
    (p.unit ? vu1Provider : vu0Provider)->Execute(p.budget);
    const u32 after = _mm_getcsr();
    _mm_setcsr(caller);
    EXPECT_EQ(mxcsr, after) << "MXCSR given back";
    p.check(vu);
    vpuStat() = 0;
    VuTestProgram::detach(p.unit);
}

const u32 towardZeroFlushed = 0xffc0;

const Program timing[] = {
    {"FMAC flags: an ADD at 10 is seen by the flag instruction at 14, not before",
     1,
     10,
     0,
     {{0, up(upper("ADD", {XYZW, 3, 2, 1}))},
      {8, low(lower("FMAND", {.ft = 2, .fs = 5}))},
      {16, low(lower("FMAND", {.ft = 3, .fs = 5}))},
      {24, low(lower("FMAND", {.ft = 4, .fs = 5}))},
      {32, low(lower("FMAND", {.ft = 6, .fs = 5}))}},
     [](VuCoreState& vu) {
         vu.VF[2] = VuVector{.F = {-1, -1, -1, -1}};
         vu.VI[5].UL = 0xffff;
     },
     5,
     [](const VuCoreState& vu) {
         EXPECT_EQ(0u, vu.VI[2].UL);
         EXPECT_EQ(0u, vu.VI[3].UL);
         EXPECT_EQ(0u, vu.VI[4].UL);
         EXPECT_EQ(0xf0u, vu.VI[6].UL) << "the four sign bits";
         EXPECT_EQ(15u, vu.cycleCount);
     }},
    {"a dependent MUL at 11 runs at 14 and its pair sees the ADD's flags",
     1,
     10,
     0,
     {{0, up(upper("ADD", {XYZW, 3, 2, 1}))},
      {8, pair(lower("FMAND", {.ft = 6, .fs = 5}), upper("MUL", {XYZW, 1, 1, 4}))}},
     [](VuCoreState& vu) {
         vu.VF[2] = VuVector{.F = {-1, -1, -1, -1}};
         vu.VI[5].UL = 0xffff;
     },
     2,
     [](const VuCoreState& vu) {
         EXPECT_EQ(15u, vu.cycleCount) << "14, then the pair's cycle";
         EXPECT_EQ(0xf0u, vu.VI[6].UL);
         EXPECT_EQ(1.0f, vu.VF[4].F[0]);
     }},
    {"DIV at 20, WAITQ at 22: the WAITQ pair runs at 26 with the quotient, 27 after it",
     0,
     20,
     0,
     {{0, low(lower("DIV", {select(fx, fy), 2, 1}))},
      {16, pair(lower("WAITQ"), upper("MULq", {X, 0, 4, 3}))}},
     [](VuCoreState& vu) {
         vu.VF[1].F[0] = 6;
         vu.VF[2].F[1] = 3;
         vu.VF[4].F[0] = 1;
     },
     3,
     [](const VuCoreState& vu) {
         EXPECT_EQ(27u, vu.cycleCount);
         EXPECT_EQ(bits(2.0f), vu.VI[REG_Q].UL);
         EXPECT_EQ(2.0f, vu.VF[3].F[0]) << "the upper half of the WAITQ pair reads the new Q";
     }},
    {"ESADD at 5: P changes at the end of the step at 15",
     1,
     5,
     0,
     {{0, low(lower("ESADD", {.fs = 1}))}, {72, low(lower("MFP", {X, 5}))}, {88, low(lower("MFP", {X, 6}))}},
     [](VuCoreState& vu) {
         vu.VF[1] = VuVector{.F = {1, 2, 3, 100}};
     },
     12,
     [](const VuCoreState& vu) {
         EXPECT_EQ(0.0f, vu.VF[5].F[0]) << "cycle 14: not yet";
         EXPECT_EQ(14.0f, vu.VF[6].F[0]) << "cycle 16";
         EXPECT_EQ(17u, vu.cycleCount);
     }},
    {"MFP after EEXP without WAITP reads the old P and does not stall",
     0,
     0,
     0,
     {{0, low(lower("EEXP", {select(fx), 0, 1}))}, {8, low(lower("MFP", {X, 2}))}},
     [](VuCoreState& vu) { vu.VI[REG_P].UL = bits(7.0f); },
     2,
     [](const VuCoreState& vu) {
         EXPECT_EQ(7.0f, vu.VF[2].F[0]);
         EXPECT_EQ(2u, vu.cycleCount);
     }},
    {"1 + 0.75 ulp rounds to nearest whatever the caller's MXCSR",
     1,
     0,
     0,
     {{0, up(upper("ADD", {X, 2, 1, 3}))}},
     [](VuCoreState& vu) {
         vu.VF[1].UL[0] = 0x3f800000;
         vu.VF[2].UL[0] = 0x33c00000; // 1.5 x 2^-24
     },
     1,
     [](const VuCoreState& vu) { EXPECT_EQ(0x3f800001u, vu.VF[3].UL[0]); }},
};

const Program branches[] = {
    {"B -1: a two-pair loop",
     1,
     0,
     0,
     {{0, low(lower("B", {.imm = -1}))}, {8, low(lower("IADDIU", {.ft = 1, .fs = 1, .imm = 1}))}},
     nullptr,
     6,
     [](const VuCoreState& vu) {
         EXPECT_EQ(3u, vu.VI[1].UL);
         EXPECT_EQ(0u, vu.VI[REG_TPC].UL);
     }},
    {"B at 0xFF8 on VU0: the slot at 0x000, the target 0x008",
     0,
     0,
     0xff8,
     {{0xff8, low(lower("B", {.imm = 1}))},
      {0, low(lower("IADDIU", {.ft = 1, .fs = 1, .imm = 1}))},
      {8, low(lower("IADDIU", {.ft = 2, .fs = 2, .imm = 1}))}},
     nullptr,
     3,
     [](const VuCoreState& vu) {
         EXPECT_EQ(1u, vu.VI[1].UL);
         EXPECT_EQ(1u, vu.VI[2].UL);
         EXPECT_EQ(0x10u, vu.VI[REG_TPC].UL);
     }},
    {"BAL at 0x200 links 0x42",
     1,
     0,
     0x200,
     {{0x200, low(lower("BAL", {.ft = 15, .imm = 2}))}},
     nullptr,
     2,
     [](const VuCoreState& vu) {
         EXPECT_EQ(0x42u, vu.VI[15].UL);
         EXPECT_EQ(0x218u, vu.VI[REG_TPC].UL);
     }},
    {"JALR with it = is jumps to the old value",
     1,
     0,
     0x100,
     {{0x100, low(lower("JALR", {.ft = 3, .fs = 3}))}},
     [](VuCoreState& vu) { vu.VI[3].UL = 0x30; },
     2,
     [](const VuCoreState& vu) {
         EXPECT_EQ(0x22u, vu.VI[3].UL);
         EXPECT_EQ(0x180u, vu.VI[REG_TPC].UL);
     }},
    {"JR 0x300 on VU0: TPC 0x1800, the next fetch at 0x800",
     0,
     0,
     0,
     {{0, low(lower("JR", {.fs = 4}))}, {0x800, low(lower("IADDIU", {.ft = 1, .fs = 1, .imm = 1}))}},
     [](VuCoreState& vu) { vu.VI[4].UL = 0x300; },
     3,
     [](const VuCoreState& vu) {
         EXPECT_EQ(1u, vu.VI[1].UL);
         EXPECT_EQ(0x808u, vu.VI[REG_TPC].UL);
     }},
    {"IBLTZ takes 0x8000 as negative",
     1,
     0,
     0,
     {{0, low(lower("IBLTZ", {.fs = 5, .imm = 3}))}},
     [](VuCoreState& vu) { vu.VI[5].UL = 0x8000; },
     2,
     [](const VuCoreState& vu) { EXPECT_EQ(0x20u, vu.VI[REG_TPC].UL); }},
    {"IBEQ compares 16 bits: 0x10005 equals 5",
     1,
     0,
     0,
     {{0, low(lower("IBEQ", {.ft = 6, .fs = 7, .imm = 3}))}},
     [](VuCoreState& vu) {
         vu.VI[6].UL = 0x10005;
         vu.VI[7].UL = 5;
     },
     2,
     [](const VuCoreState& vu) { EXPECT_EQ(0x20u, vu.VI[REG_TPC].UL); }},
    {"a branch in a branch's delay slot: the first target's pair, then the second target",
     1,
     0,
     0,
     {{0, low(lower("B", {.imm = 10}))},
      {8, low(lower("B", {.imm = 20}))},
      {0x58, low(lower("IADDIU", {.ft = 1, .fs = 1, .imm = 1}))},
      {0x60, low(lower("IADDIU", {.ft = 2, .fs = 2, .imm = 1}))}},
     nullptr,
     4,
     [](const VuCoreState& vu) {
         EXPECT_EQ(1u, vu.VI[1].UL);
         EXPECT_EQ(1u, vu.VI[2].UL);
         EXPECT_EQ(0xb0u, vu.VI[REG_TPC].UL);
     }},
};

TEST(VuPrograms, PipelineTimingAndRoundingUnderEitherMxcsr)
{
    for (u32 mxcsr : {_mm_getcsr(), towardZeroFlushed})
        for (const Program& p : timing)
            run(p, mxcsr);
}

TEST(VuPrograms, BranchTargetsAndLinksUnderEitherMxcsr)
{
    for (u32 mxcsr : {_mm_getcsr(), towardZeroFlushed})
        for (const Program& p : branches)
            run(p, mxcsr);
}

} // namespace
