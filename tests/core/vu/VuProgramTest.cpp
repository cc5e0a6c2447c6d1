// Programs run through the interpreter providers' Execute: the hazards between the halves of a
// pair and the flag bits of the upper word, the pipelines' timing (flags, a dependent FMAC read,
// Q after WAITQ, P with and without waiting), a rounding case and the branches with their
// targets and links. Every table runs twice: with the host's default MXCSR
// and under 0xFFC0 (round toward zero, flush to zero, denormals are zero, as the recompilers
// leave it), with the same results and MXCSR given back.
#include <cstring>
#include <functional>
#include <vector>
#include <xmmintrin.h>

#include <gtest/gtest.h>

#include "core/base/EeHwRegImage.h"
#include "core/base/Intc.h"
#include "core/gs/GifUnit.h"
#include "core/gs/GsRing.h"
#include "core/vu/VuProvider.h"
#include "tests/common/Utilities/ConsoleTestWriter.h"
#include "tests/core/vu/VuAssembler.h"
#include "tests/core/vu/VuTestProgram.h"

using namespace VuAsm;

namespace
{

// The address is in bytes; a pair takes 8, so consecutive pairs are 8 apart.
struct Placed {
    u32 address;
    Pair pair;
};

// One program and its verdict. The budget counts pairs, not cycles, so stalls can move cycleCount
// further than the budget. A null setup is allowed, but check is called unconditionally.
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

// One half does the work and the other is a NOP, so a timing or branch case has no second
// instruction to interfere.
Pair up(u32 upperWord)
{
    return pair(lowerNop(), upperWord);
}
Pair low(u32 lowerWord)
{
    return pair(lowerWord, upper("NOP"));
}

// Loads the program into the unit, runs it for its budget through the provider and lets the
// program's check look at the state before anything is torn down.
void run(const Program& p, u32 mxcsr)
{
    SCOPED_TRACE(p.why);
    VuTestProgram::attach(p.unit);
    VuCoreState& vu = VuTestProgram::unitState(p.unit);
    // Fills the whole micro memory with NOP pairs, so addresses a program leaves out cost one
    // cycle each and change nothing. The timing cases count on those gaps, and no code of an
    // earlier program can remain.
    for (u32 a = 0; a < VuTestProgram::microSize[p.unit]; a += 8)
        VuTestProgram::put(p.unit, a, lowerNop(), upper("NOP"));
    for (const Placed& c : p.code)
        VuTestProgram::put(p.unit, c.address, c.pair.lower, c.pair.upper);
    // Cycle and TPC are written before setup runs, so a setup can still override them.
    vu.cycleCount = p.startCycle;
    vu.VI[REG_TPC].UL = p.startTpc;
    if (p.setup) p.setup(vu);
    // Execute runs nothing on a stopped unit, so the running bit is needed. It is assigned after
    // setup, which therefore cannot preset VPU_STAT.
    vpuStat() = p.unit ? vpuStatVu1Running : vpuStatVu0Running;
    // The tested mode is in force for Execute alone; setup and check do their float work under the
    // caller's mode.
    const u32 caller = _mm_getcsr();
    _mm_setcsr(mxcsr);
    (p.unit ? vu1Provider : vu0Provider)->Execute(p.budget);
    // Read before the caller's value is restored, otherwise the comparison would say nothing about
    // Execute.
    const u32 after = _mm_getcsr();
    _mm_setcsr(caller);
    EXPECT_EQ(mxcsr, after) << "MXCSR given back";
    p.check(vu);
    // Cleared only after check, since some checks read VPU_STAT. A program cut short by its budget
    // leaves its running bit set.
    vpuStat() = 0;
    VuTestProgram::detach(p.unit);
}

const u32 towardZeroFlushed = 0xffc0;

const std::vector<std::wstring> noLines;
// Compared with the recorder's full list of lines, so the text must match exactly and no other
// line may appear.
const std::wstring bothHalvesLine = L"*LUDRA*: Warning, VI write to the same reg in both lower/upper cycle";

// Entries still in flight after the run. After a one-pair budget this tells whether one half, both
// or neither issued to the FMAC pipeline.
u32 busyFmac(const VuCoreState& vu)
{
    u32 n = 0;
    for (const VuFmacSlot& slot : vu.fmacPipe)
        n += slot.busy;
    return n;
}

// Adds 1 to VI01, so the register ends up counting how many such pairs ran; flags go into the
// upper word.
Pair counted(u32 flags = 0)
{
    return pair(lower("IADDIU", {.ft = 1, .fs = 1, .imm = 1}), upper("NOP"), flags);
}

// D and T: the stop bit in VPU_STAT and the unit's INTC line only with the FBRST enable.
Program debugBit(int unit, u32 bit, bool enabled)
{
    const bool d = bit == dBit;
    const u32 enable = (d ? 1u << 2 : 1u << 3) << (unit ? 8 : 0);
    const u32 stop = (d ? 1u << 1 : 1u << 2) << (unit ? 8 : 0);
    const u32 line = unit ? 1u << 7 : 1u << 6;
    return {"D or T bit",
            unit,
            0,
            0,
            {{0, pair(lowerNop(), upper("NOP"), bit)}},
            [=](VuCoreState&) {
                // The enables of both units sit in VU0's FBRST, also when the program runs on VU1.
                VU0.VI[REG_FBRST].UL = enabled ? enable : 0;
                intcStat() = 0;
            },
            1,
            [=](const VuCoreState&) {
                const u32 running = unit ? vpuStatVu1Running : vpuStatVu0Running;
                // The running bit is still expected after this one pair; the stop bit comes on top
                // of it and does not replace it.
                EXPECT_EQ(enabled ? running | stop : running, vpuStat()) << unit << d << enabled;
                EXPECT_EQ(enabled ? line : 0u, intcStat()) << unit << d << enabled;
                // FBRST and INTC_STAT are shared, so they are cleared here to keep an enable or a
                // pending line away from the next program.
                VU0.VI[REG_FBRST].UL = 0;
                intcStat() = 0;
            }};
}

// Most of these run a single pair, so the check sees the registers right after both halves, with
// FMAC entries still in flight.
const Program hazards[] = {
    {"ADD VF5 with MOVE VF6, VF5: the move sees the old VF5",
     1,
     0,
     0,
     {{0, pair(lower("MOVE", {XYZW, 6, 5}), upper("ADD", {XYZW, 5, 7, 5}))}},
     [](VuCoreState& vu) {
         // In the upper operand lists the mask comes first and the destination last, so VF05 =
         // VF07 + VF05 = 2 + 1 = 3. MOVE runs in the same pair and must still copy the 1.
         vu.VF[5] = VuVector{.F = {1, 1, 1, 1}};
         vu.VF[7] = VuVector{.F = {2, 2, 2, 2}};
     },
     1,
     [](const VuCoreState& vu) {
         EXPECT_EQ(1.0f, vu.VF[6].F[0]);
         EXPECT_EQ(3.0f, vu.VF[5].F[0]);
     }},
    {"both halves write VF5: the upper result stands, LQI does not step, both slots issue",
     1,
     0,
     0,
     {{0, pair(lower("LQI", {XYZW, 5, 1}), upper("ADD", {XYZW, 7, 7, 5}))}},
     [](VuCoreState& vu) {
         // The sum is 2 + 2 = 4. A load that took effect would replace VF05 and step VI01 from 4
         // to 5, so the two checks cover both of its effects.
         vu.VF[7] = VuVector{.F = {2, 2, 2, 2}};
         vu.VI[1].UL = 4;
     },
     1,
     [](const VuCoreState& vu) {
         EXPECT_EQ(4.0f, vu.VF[5].F[0]);
         EXPECT_EQ(4u, vu.VI[1].UL);
         EXPECT_EQ(2u, busyFmac(vu));
     }},
    {"CLIP with FCAND: FCAND tests the clip word from before",
     1,
     0,
     0,
     {{0, pair(lower("FCAND", {.imm = 0x3f}), upper("CLIP", {XYZ, 2, 1}))}},
     [](VuCoreState& vu) {
         // The old word has all six low bits set, while the new judgement of a zero vector against
         // w = 1 sets none. FCAND gives 1 from the old word and would give 0 from the new one.
         vu.VI[REG_CLIP].UL = 0x3f;
         vu.VF[1] = VuVector{.F = {0, 0, 0, 1}};
         vu.VF[2] = VuVector{.F = {0, 0, 0, 1}};
     },
     1,
     [](const VuCoreState& vu) {
         EXPECT_EQ(1u, vu.VI[1].UL);
         EXPECT_EQ(0u, vu.VI[REG_CLIP].UL & 0x3f) << "CLIP's own judgement stands";
     }},
    {"CLIP with FCSET: the warning, and FCSET is dropped",
     1,
     0,
     0,
     {{0, pair(lower("FCSET", {.imm = 0x555}), upper("CLIP", {XYZ, 1, 1}))}},
     [](VuCoreState& vu) {
         // A zero vector against w = 1 sets no clip bits, so the word stays 0 unless FCSET's 0x555
         // gets through.
         vu.VF[1] = VuVector{.F = {0, 0, 0, 1}};
         // Drops lines left by earlier programs, as the check expects exactly one.
         ConsoleRecorder::Get().Clear();
     },
     1,
     [](const VuCoreState& vu) {
         EXPECT_EQ(0u, vu.VI[REG_CLIP].UL);
         EXPECT_EQ(std::vector<std::wstring>{bothHalvesLine}, ConsoleRecorder::Get().Lines());
     }},
    {"an I-bit pair: the upper half uses the old I, the lower word is the new one",
     0,
     0,
     0,
     {{0, pair(0x3f800000, upper("ADDi", {X, 0, 1, 2}), iBit)}},
     [](VuCoreState& vu) {
         vu.VI[REG_I].UL = 0x40000000;
         vu.VF[1] = VuVector{.F = {1, 1, 1, 1}};
     },
     1,
     [](const VuCoreState& vu) {
         EXPECT_EQ(3.0f, vu.VF[2].F[0]);
         EXPECT_EQ(0x3f800000u, vu.VI[REG_I].UL);
         EXPECT_EQ(1u, busyFmac(vu)) << "nothing issued for the lower half";
     }},
    {"the E bit ends the program after its delay slot",
     0,
     0,
     0,
     {{0, counted(eBit)}, {8, counted()}, {16, counted()}},
     nullptr,
     100,
     [](const VuCoreState& vu) {
         // The pairs at 0 and 8 run; the one at 16 would make the count 3. The budget of 100
         // leaves room for it, so it is the E bit that stops the program.
         EXPECT_EQ(2u, vu.VI[1].UL);
         EXPECT_EQ(16u, vu.VI[REG_TPC].UL);
         EXPECT_EQ(0u, vpuStat());
     }},
    {"an E bit in the delay slot extends the program by one pair",
     1,
     0,
     0,
     {{0, counted(eBit)}, {8, counted(eBit)}, {16, counted()}, {24, counted()}},
     nullptr,
     100,
     [](const VuCoreState& vu) {
         // The second E bit at 8 lets the pair at 16 run too, giving 3 and TPC 24.
         EXPECT_EQ(3u, vu.VI[1].UL);
         EXPECT_EQ(24u, vu.VI[REG_TPC].UL);
     }},
    debugBit(0, dBit, false),
    debugBit(0, dBit, true),
    debugBit(0, tBit, false),
    debugBit(0, tBit, true),
    debugBit(1, dBit, false),
    debugBit(1, dBit, true),
    debugBit(1, tBit, false),
    debugBit(1, tBit, true),
    {"the M bit marks VU0",
     0,
     0,
     0,
     {{0, pair(lowerNop(), upper("NOP"), mBit)}},
     nullptr,
     1,
     [](const VuCoreState& vu) { EXPECT_EQ(VU_MBIT_SEEN, vu.modeFlags); }},
    {"VU1 ignores the M bit",
     1,
     0,
     0,
     {{0, pair(lowerNop(), upper("NOP"), mBit)}},
     nullptr,
     1,
     [](const VuCoreState& vu) { EXPECT_EQ(0u, vu.modeFlags); }},
    {"undefined words take a cycle and change nothing",
     1,
     0,
     0,
     {{0, pair(0x7e000000, 0x0000003b)}},
     [](VuCoreState& vu) { vu.VI[1].UL = 9; },
     1,
     [](const VuCoreState& vu) {
         // One cycle and one pair forward, like a NOP; VI01 keeps its 9 and no pipeline slot is
         // taken.
         EXPECT_EQ(1u, vu.cycleCount);
         EXPECT_EQ(8u, vu.VI[REG_TPC].UL);
         EXPECT_EQ(9u, vu.VI[1].UL);
         EXPECT_EQ(0u, busyFmac(vu));
     }},
};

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
         // VF03 is 0, so all four sums are -1 and MAC gets the sign bits 0xf0. The FMANDs run at
         // 11, 12, 13 and 14: the flags come out in the test that ends the step at 13, so only the
         // last one sees them.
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
         // MUL reads VF01, which ADD is still writing, so the pair waits from 11 to 14. The stall
         // comes before both halves execute, which is why the FMAND beside it already gets 0xf0.
         // The product is -1 x -1 = 1.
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
         // 6 / 3 = 2. The unlisted pair at 8 is a NOP at cycle 21, which puts WAITQ at 22; the
         // divide is due at 20 + 6 = 26.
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
         // 1 + 4 + 9 = 14; w is 100 so that including it would be obvious. Starting at 5, the pair
         // at address 72 is the tenth and runs at 14, the one at 88 is the twelfth and runs at 16.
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
         // Two pairs in two cycles: had MFP waited for the EFU, the cycle would be higher and the
         // 7 gone.
         EXPECT_EQ(7.0f, vu.VF[2].F[0]);
         EXPECT_EQ(2u, vu.cycleCount);
     }},
    {"1 + 0.75 ulp rounds to nearest whatever the caller's MXCSR",
     1,
     0,
     0,
     {{0, up(upper("ADD", {X, 2, 1, 3}))}},
     [](VuCoreState& vu) {
         // One ulp of 1.0 is 2^-23, so the addend is 0.75 ulp. Rounding to nearest gives
         // 0x3f800001, rounding toward zero would give 0x3f800000, so the run under 0xFFC0 shows
         // that the caller's mode does not reach the addition.
         vu.VF[1].UL[0] = 0x3f800000;
         vu.VF[2].UL[0] = 0x33c00000; // 1.5 x 2^-24
     },
     1,
     [](const VuCoreState& vu) { EXPECT_EQ(0x3f800001u, vu.VF[3].UL[0]); }},
};

// Relative targets count in pairs from the delay slot: branch address + 8 + imm x 8. The budgets
// are sized to stop at a known point, so TPC shows where the next pair would come from.
const Program branches[] = {
    {"B -1: a two-pair loop",
     1,
     0,
     0,
     {{0, low(lower("B", {.imm = -1}))}, {8, low(lower("IADDIU", {.ft = 1, .fs = 1, .imm = 1}))}},
     nullptr,
     6,
     [](const VuCoreState& vu) {
         // The target is 0 + 8 - 8 = 0. Six pairs make three rounds, with the count in the delay
         // slot.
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
         // VU0 has 4 KB of micro memory, so the slot at 0xff8 + 8 wraps to 0 and the target 0x1008
         // to 0x008. Both counters at 1 show that slot and target each ran once.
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
         // The link is the address after the delay slot in pairs, (0x200 + 16) / 8 = 0x42; the
         // target is 0x208 + 16 = 0x218.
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
         // The jump goes to 0x30 x 8 = 0x180 and the link is 0x110 / 8 = 0x22. Writing the link
         // before reading the register would jump to 0x110.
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
         // 0x300 x 8 = 0x1800 lies past VU0's 4 KB and is fetched from 0x800, so the count there
         // becomes 1 and TPC ends one pair further.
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
         // Only the low halves are equal. Taken, the branch goes to 8 + 24 = 0x20; not taken, TPC
         // would be 0x10 after the two pairs.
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
         // The targets are 8 + 80 = 0x58 and 0x10 + 160 = 0xb0. The four pairs run are those at 0,
         // 8, 0x58 and 0x60, after which TPC holds the second target.
         EXPECT_EQ(1u, vu.VI[1].UL);
         EXPECT_EQ(1u, vu.VI[2].UL);
         EXPECT_EQ(0xb0u, vu.VI[REG_TPC].UL);
     }},
};

// XGKICK VI03 on VU1 with a packet tag at a quadword: PACKED with one register and EOP, or IMAGE.
Program kick(const char* why, u32 vi, u32 quadword, u32 nloop, bool image,
             std::function<void(const VuCoreState&)> check)
{
    return {why,
            1,
            0,
            0,
            {{0, pair(lower("XGKICK", {.fs = 3}), upper("NOP"))}},
            [=](VuCoreState& vu) {
                // The GIF unit and the ring outlive a program, so leftovers would spoil the byte
                // and packet counts checked below.
                gifUnit.ResetState(false);
                GsRingTap::dropUnconsumed();
                eeHwReg(0x10003020) = 0;
                // nloop is in the low bits, EOP is bit 15, the format starts at bit 26 of the
                // second word (2 is IMAGE) and the register count at bit 28. IMAGE with nloop 1023
                // makes 1024 quadwords with its tag, exactly 16 KB.
                const u32 tag[4] = {nloop | 1u << 15, (image ? 2u << 26 : 0) | 1u << 28, 0, 0};
                std::memcpy(vu.dataMem + quadword * 16, tag, 16);
                // Fills the other bytes of the 16 KB data memory with a pattern. The index wraps,
                // and the loop stops before it would come round to the tag.
                for (u32 i = 16; i < 0x4000; ++i)
                    vu.dataMem[(quadword * 16 + i) & 0x3fff] = static_cast<u8>(i * 7);
                // XGKICK takes its address in quadwords: 0x400 x 16 = 0x4000 is one past the end
                // of the data memory and wraps to 0.
                vu.VI[3].UL = vi;
            },
            1,
            std::move(check)};
}

const Program kicks[] = {
    kick("VI 0x400 names quadword 0", 0x400, 0, 1, false,
         [](const VuCoreState& vu) {
             const GifPathBuffer& p1 = gifUnit.path[0];
             // The tag and one data quadword make 32 bytes. Failure here leaves the lambda before
             // its cleanup, but the next program's setup resets the same state.
             ASSERT_EQ(32u, p1.writeEnd);
             EXPECT_EQ(0, std::memcmp(p1.buffer, vu.dataMem, 32));
             EXPECT_EQ(0x100u, gifUnit.lastKind);
             EXPECT_EQ(0u, eeHwReg(0x10003020) & (1u << 8)) << "path 1 may transfer";
             EXPECT_EQ(1u, GsRingTap::unconsumed()) << "one pass over the paths, one packet";
             GsRingTap::dropUnconsumed();
             gifUnit.ResetState(false);
         }),
    kick("a packet reaching 16 KB sends nothing", 0, 0, 1023, true,
         [](const VuCoreState&) {
             // The refused packet leaves no trace: no bytes in the path, no kind recorded and
             // nothing in the ring.
             EXPECT_EQ(0u, gifUnit.path[0].writeEnd);
             EXPECT_EQ(0u, gifUnit.lastKind);
             EXPECT_EQ(0u, GsRingTap::unconsumed());
             gifUnit.ResetState(false);
         }),
};

TEST(VuPrograms, XgkickHandsItsPacketToPathOne)
{
    // Runs once per program, under the mode the host thread already has.
    for (const Program& p : kicks)
        run(p, _mm_getcsr());
}

TEST(VuPrograms, HazardsAndFlagBitsUnderEitherMxcsr)
{
    // The CLIP with FCSET program reads the recorded console lines, so the recorder must be in
    // place before the table starts.
    ConsoleRecorder::Get().Install();
    // The host's mode is read once, before the first program; run() puts it back after each one,
    // so the second pass starts from the same state.
    for (u32 mxcsr : {_mm_getcsr(), towardZeroFlushed})
        for (const Program& p : hazards)
            run(p, mxcsr);
}

TEST(VuPrograms, PipelineTimingAndRoundingUnderEitherMxcsr)
{
    // The rounding program tells something new only in the second pass, where the caller's mode
    // differs from round to nearest.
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
