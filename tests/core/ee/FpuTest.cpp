// The FPU (COP1) instructions: a table of bit patterns in and out with FCR31 before and after,
// decoded through the instruction tables, run once on a thread with the host default MXCSR and
// once on a thread that holds the recompilers' MXCSR (round toward zero, flush to zero,
// denormals are zero), which the instructions must neither obey nor change; then guest programs
// for the moves, loads, stores and condition branches (tests/guest/fpu.S).
#include <cstring>
#include <thread>

#include <xmmintrin.h>

#include "Cop1Functions.h"
#include "EeTestSupport.h"
#include "core/ee/EeCpuProvider.h"
#include "core/ee/EeOpcodes.h"
#include "core/ee/Interpreter/Interpreter.h"

namespace
{

const u32 base = 0x01000001;   // FCR31 after reset
const u32 marker = 0x12345678; // fd and ACC when the instruction leaves them
const u32 recompilerMxcsr = 0xFFC0;

const u32 one = 0x3f800000, two = 0x40000000, three = 0x40400000, four = 0x40800000;
const u32 half = 0x3f000000, minusOne = 0xbf800000, minusFour = 0xc0800000;
const u32 fmax = 0x7f7fffff, minusFmax = 0xff7fffff, inf = 0x7f800000, nan = 0x7fc00000;
const u32 onePlus = 0x3f800800; // 1 + 2^-12

// COP1 words with fs = f1, ft = f2, fd = f3.
u32 singleOp(u32 function)
{
    return 0x46000000 | (2 << 16) | (1 << 11) | (3 << 6) | function;
}
u32 wordOp(u32 function)
{
    return 0x46800000 | (2 << 16) | (1 << 11) | (3 << 6) | function;
}

using namespace Cop1Function;

struct FpuCase {
    const char* why;
    u32 word;
    u32 fs, ft, acc, fcr;   // in
    u32 fd, accOut, fcrOut; // out
};

// Expected values are worked from the exact results: products of two singles are exact in
// double, and the cases marked "nearest" round differently toward zero.
const FpuCase fpuCases[] = {
    {"ADD 1 + 2", singleOp(ADD), one, two, marker, base, three, marker, base},
    {"ADD overflow clamps and sets O, SO", singleOp(ADD), fmax, fmax, marker, base, fmax, marker, 0x01008011},
    {"ADD negative overflow", singleOp(ADD), minusFmax, minusFmax, marker, base, minusFmax, marker,
     0x01008011},
    {"ADD uses Fmax for an infinity operand", singleOp(ADD), inf, minusFmax, marker, base, 0, marker, base},
    {"ADD uses Fmax for a NaN operand", singleOp(ADD), nan, one, marker, base, fmax, marker, base},
    {"ADD: a denormal operand is a zero of its sign", singleOp(ADD), 0x80000001, 0x80000000, marker, base,
     0x80000000, marker, base},
    {"ADD 1 + 1.5 * 2^-24 rounds to nearest", singleOp(ADD), one, 0x33c00000, marker, base, 0x3f800001,
     marker, base},
    {"ADD leaves O, U and the sticky flags", singleOp(ADD), one, two, marker, 0x0100c019, three, marker,
     0x0100c019},
    {"SUB 1 - 1 is +0", singleOp(SUB), one, one, marker, base, 0, marker, base},
    {"SUB overflow", singleOp(SUB), minusFmax, fmax, marker, base, minusFmax, marker, 0x01008011},
    {"MUL 3 * 0.5", singleOp(MUL), three, half, marker, base, 0x3fc00000, marker, base},
    {"MUL to a denormal gives 0 and sets U, SU", singleOp(MUL), 0x00800000, half, marker, base, 0, marker,
     0x01004009},
    {"MUL to a negative denormal gives -0", singleOp(MUL), 0x80800000, half, marker, base, 0x80000000, marker,
     0x01004009},
    {"MUL 2^100 * 2^100 overflows", singleOp(MUL), 0x71800000, 0x71800000, marker, base, fmax, marker,
     0x01008011},
    {"MUL that rounds to zero is no denormal: no flag", singleOp(MUL), 0x0d800000, 0x0d800000, marker, base,
     0, marker, base},
    {"ADDA overflow goes to ACC", singleOp(ADDA), fmax, fmax, marker, base, marker, fmax, 0x01008011},
    {"SUBA 3 - 1", singleOp(SUBA), three, one, marker, base, marker, two, base},
    {"MULA underflow", singleOp(MULA), 0x00800000, half, marker, base, marker, 0, 0x01004009},
    {"MADD rounds the product first: -1 + (1 + 2^-11)", singleOp(MADD), onePlus, onePlus, minusOne, base,
     0x3a000000, minusOne, base},
    {"MSUB rounds the product first: 1 - (1 + 2^-11)", singleOp(MSUB), onePlus, onePlus, one, base,
     0xba000000, one, base},
    {"MADD: the product's overflow is clamped silently", singleOp(MADD), fmax, two, minusFmax, base, 0,
     minusFmax, base},
    {"MADD: ACC is clamped", singleOp(MADD), one, one, inf, base, fmax, inf, base},
    {"MADD overflow of the sum", singleOp(MADD), fmax, one, fmax, base, fmax, fmax, 0x01008011},
    {"MADDA rounds once: -1 + 1 + 2^-11 + 2^-24", singleOp(MADDA), onePlus, onePlus, minusOne, base, marker,
     0x3a000400, base},
    {"MSUBA rounds once: 1 - (1 + 2^-11 + 2^-24)", singleOp(MSUBA), onePlus, onePlus, one, base, marker,
     0xba000400, base},
    {"MADDA: Fmax * 2 - Fmax is Fmax", singleOp(MADDA), fmax, two, minusFmax, base, marker, fmax, base},
    {"DIV 0 / 0 sets I, SI", singleOp(DIV), 0, 0, marker, base, fmax, marker, 0x01020041},
    {"DIV -1 / +0 sets D, SD", singleOp(DIV), minusOne, 0, marker, base, minusFmax, marker, 0x01010021},
    {"DIV by a denormal divides by zero", singleOp(DIV), one, 0x00000001, marker, base, fmax, marker,
     0x01010021},
    {"DIV denormal / -0 is 0 / 0", singleOp(DIV), 0x80000001, 0x80000000, marker, base, fmax, marker,
     0x01020041},
    {"DIV overflow clamps without a flag", singleOp(DIV), fmax, half, marker, base, fmax, marker, base},
    {"DIV underflow clamps without a flag", singleOp(DIV), 0x00800000, two, marker, base, 0, marker, base},
    {"DIV 1 / 3 rounds to nearest", singleOp(DIV), one, three, marker, base, 0x3eaaaaab, marker, base},
    {"SQRT of -4 is 2 and sets I, SI", singleOp(SQRT), marker, minusFour, marker, base, two, marker,
     0x01020041},
    {"SQRT of -0", singleOp(SQRT), marker, 0x80000000, marker, base, 0x80000000, marker, base},
    {"SQRT of a negative denormal is -0 without I", singleOp(SQRT), marker, 0x80000001, marker, base,
     0x80000000, marker, base},
    {"SQRT clears D but not SD", singleOp(SQRT), marker, four, marker, 0x01010021, two, marker, 0x01000021},
    {"SQRT of a positive denormal", singleOp(SQRT), marker, 0x00000005, marker, base, 0, marker, base},
    {"SQRT of 2 rounds to nearest", singleOp(SQRT), marker, two, marker, base, 0x3fb504f3, marker, base},
    {"RSQRT 1 / sqrt 4", singleOp(RSQRT), one, four, marker, base, half, marker, base},
    {"RSQRT by zero sets D, SD", singleOp(RSQRT), one, 0, marker, base, fmax, marker, 0x01010021},
    {"RSQRT of -1 by +0", singleOp(RSQRT), minusOne, 0, marker, base, minusFmax, marker, 0x01010021},
    {"RSQRT by -0 divides by zero, no I", singleOp(RSQRT), one, 0x80000000, marker, base, minusFmax, marker,
     0x01010021},
    {"RSQRT of a negative root sets I, SI", singleOp(RSQRT), one, minusFour, marker, base, half, marker,
     0x01020041},
    {"RSQRT overflow clamps without a flag", singleOp(RSQRT), fmax, 0x00800000, marker, base, fmax, marker,
     base},
    {"CVT_S of -1", wordOp(32), 0xffffffff, marker, marker, base, minusOne, marker, base},
    {"CVT_S of 0x7fffffff rounds to nearest: 2^31", wordOp(32), 0x7fffffff, marker, marker, base, 0x4f000000,
     marker, base},
    {"CVT_S of -2^31", wordOp(32), 0x80000000, marker, marker, base, 0xcf000000, marker, base},
    {"CVT_S of 0", wordOp(32), 0, marker, marker, base, 0, marker, base},
    {"CVT_W of 2147483520", singleOp(CVTW), 0x4effffff, marker, marker, base, 0x7fffff80, marker, base},
    {"CVT_W of 2^31 saturates", singleOp(CVTW), 0x4f000000, marker, marker, base, 0x7fffffff, marker, base},
    {"CVT_W of -2^31", singleOp(CVTW), 0xcf000000, marker, marker, base, 0x80000000, marker, base},
    {"CVT_W of -3.7 truncates", singleOp(CVTW), 0xc06ccccd, marker, marker, base, 0xfffffffd, marker, base},
    {"CVT_W of a NaN pattern", singleOp(CVTW), nan, marker, marker, base, 0x7fffffff, marker, base},
    {"CVT_W of a negative NaN pattern", singleOp(CVTW), 0xffc00000, marker, marker, base, 0x80000000, marker,
     base},
    {"CVT_W of a denormal", singleOp(CVTW), 0x00000001, marker, marker, base, 0, marker, base},
    {"CVT_W of 2^30", singleOp(CVTW), 0x4e800000, marker, marker, base, 0x40000000, marker, base},
    {"MOV copies raw bits, no flag changes", singleOp(MOV), inf, marker, marker, 0x0100c019, inf, marker,
     0x0100c019},
    {"ABS clears O and U", singleOp(ABS), 0xff800000, marker, marker, 0x0100c019, inf, marker, 0x01000019},
    {"NEG of +0", singleOp(NEG), 0, marker, marker, 0x0100c019, 0x80000000, marker, 0x01000019},
    {"MAX 1, 2 clears O and U", singleOp(MAX), one, two, marker, 0x0100c019, two, marker, 0x01000019},
    {"MAX -0, +0: fs wins the tie", singleOp(MAX), 0x80000000, 0, marker, base, 0x80000000, marker, base},
    {"MAX NaN, 1: unordered gives fs", singleOp(MAX), nan, one, marker, base, nan, marker, base},
    {"MAX 1, NaN: unordered gives fs", singleOp(MAX), one, nan, marker, base, one, marker, base},
    {"MAX +0, denormal: the denormal is larger", singleOp(MAX), 0, 0x00000001, marker, base, 0x00000001,
     marker, base},
    {"MIN 1, 2", singleOp(MIN), one, two, marker, base, one, marker, base},
    {"MIN 2, 1", singleOp(MIN), two, one, marker, 0x0100c019, one, marker, 0x01000019},
    {"MIN denormal, +0: the zero is smaller", singleOp(MIN), 0x00000001, 0, marker, base, 0, marker, base},
    {"C_EQ of +0 and -0 sets C", singleOp(CEQ), 0, 0x80000000, marker, base, marker, marker, 0x01800001},
    {"C_EQ 1, 2 clears C", singleOp(CEQ), one, two, marker, 0x01800001, marker, marker, base},
    {"C_EQ denormal, +0 differ", singleOp(CEQ), 0x00000001, 0, marker, 0x01800001, marker, marker, base},
    {"C_LT 1, 2", singleOp(CLT), one, two, marker, base, marker, marker, 0x01800001},
    {"C_LT 2, 1", singleOp(CLT), two, one, marker, 0x01800001, marker, marker, base},
    {"C_LT unordered", singleOp(CLT), nan, one, marker, 0x01800001, marker, marker, base},
    {"C_LE 2, 2", singleOp(CLE), two, two, marker, base, marker, marker, 0x01800001},
    {"C_LE unordered", singleOp(CLE), nan, nan, marker, 0x01800001, marker, marker, base},
    {"C_F clears C", singleOp(CF), one, one, marker, 0x01800001, marker, marker, base},
};

void decodeAndRun(u32 word)
{
    cpuRegs.code = word;
    const EeOpcodeInfo* row = &eeOpTable_Main[word >> 26];
    while (row->selectSubclass)
        row = row->selectSubclass();
    row->interpret();
}

// Runs the table on the calling thread; also checks that MXCSR is what it was before.
void runFpuTable()
{
    const u32 mxcsr = _mm_getcsr();
    for (const FpuCase& c : fpuCases) {
        SCOPED_TRACE(c.why);
        eeResetRegisterFile();
        for (u32& r : eeFloatRegs.fpr)
            r = marker;
        eeFloatRegs.fpr[1] = c.fs;
        eeFloatRegs.fpr[2] = c.ft;
        eeFloatRegs.acc = c.acc;
        eeFloatRegs.fprc[31] = c.fcr;
        decodeAndRun(c.word);
        EXPECT_EQ(eeFloatRegs.fpr[3], c.fd) << std::hex << "fd 0x" << eeFloatRegs.fpr[3];
        EXPECT_EQ(eeFloatRegs.acc, c.accOut) << std::hex << "acc 0x" << eeFloatRegs.acc;
        EXPECT_EQ(eeFloatRegs.fprc[31], c.fcrOut) << std::hex << "fcr31 0x" << eeFloatRegs.fprc[31];
        EXPECT_EQ(eeFloatRegs.fpr[1], c.fs) << "fs is only read";
        EXPECT_EQ(eeFloatRegs.fpr[2], c.ft) << "ft is only read";
        EXPECT_EQ(_mm_getcsr(), mxcsr) << "MXCSR is the caller's again";
    }
}

TEST(FpuInstructions, TableUnderTheHostDefaultMxcsr)
{
    std::thread worker([] {
        _mm_setcsr(0x1F80);
        runFpuTable();
    });
    worker.join();
}

TEST(FpuInstructions, TableUnderTheRecompilersMxcsr)
{
    std::thread worker([] {
        _mm_setcsr(recompilerMxcsr);
        runFpuTable();
    });
    worker.join();
}

// Without the guard, the witness cases above would come out otherwise on this thread.
TEST(FpuInstructions, TheRecompilersMxcsrChangesTheWitnessCases)
{
    std::thread worker([] {
        _mm_setcsr(recompilerMxcsr);
        volatile float x = 1.0f, y = 3.0f, denormal = 1e-45f, zero = 0.0f;
        volatile s32 big = 0x7fffffff;
        const float q = x / y;
        const float c = static_cast<float>(big);
        const bool equal = denormal == zero;
        u32 qBits, cBits;
        std::memcpy(&qBits, &q, 4);
        std::memcpy(&cBits, &c, 4);
        EXPECT_EQ(qBits, 0x3eaaaaaau);
        EXPECT_EQ(cBits, 0x4effffffu);
        EXPECT_TRUE(equal);
        _mm_setcsr(0x1F80);
    });
    worker.join();
}

TEST(FpuInstructions, UnknownRowsOfTheFormats)
{
    RecordingConsole console;
    eeResetRegisterFile();
    decodeAndRun(wordOp(0));
    decodeAndRun(singleOp(8));
    const std::vector<std::wstring> lines = console.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], L"Unknown FPU/COP1 opcode called");
    EXPECT_EQ(lines[1], L"Unknown FPU/COP1 opcode called");
}

// Guest programs: general registers through the shared runner, FPU registers checked here.
struct FprValue {
    int reg; // 0..31, or the names below
    u32 value;
};
enum : int { fprAcc = 32, fcr0 = 33, fcr31 = 34 };

struct FpuProgramCase {
    const char* label;
    const char* why;
    std::vector<RegValue> initial;
    std::vector<FprValue> fprInitial;
    std::vector<RegValue> expected;    // general registers not listed keep their value
    std::vector<FprValue> fprExpected; // FPU registers not listed keep their value
    std::vector<std::wstring> lines = {};
};

u32& fprSlot(int reg)
{
    if (reg == fprAcc) return eeFloatRegs.acc;
    if (reg == fcr0) return eeFloatRegs.fprc[0];
    if (reg == fcr31) return eeFloatRegs.fprc[31];
    return eeFloatRegs.fpr[reg];
}

class FpuPrograms : public EeGuestTest
{
protected:
    void Run(const std::vector<FpuProgramCase>& cases)
    {
        for (const FpuProgramCase& c : cases) {
            SCOPED_TRACE(std::string(c.label) + ": " + c.why);
            PrepareSnippet("fpu", c.label);
            for (int r = 0; r < 32; ++r)
                eeFloatRegs.fpr[r] = 0x1000 + r;
            for (const RegValue& v : c.initial)
                SetRegister("fpu", v);
            for (const FprValue& v : c.fprInitial)
                fprSlot(v.reg) = v.value;
            std::vector<u64> gpr(32);
            for (int r = 0; r < 32; ++r)
                gpr[r] = Register(r);
            for (const RegValue& v : c.expected)
                gpr[v.reg] = v.label ? Symbol("fpu", v.label) + v.value : v.value;
            std::vector<u32> fpr(35);
            for (int r = 0; r < 35; ++r)
                fpr[r] = fprSlot(r);
            for (const FprValue& v : c.fprExpected)
                fpr[v.reg] = v.value;
            console.Take();

            const EeRunResult result = eeRunUntilBreak(eeInterpreterCpu, 1000);
            ASSERT_EQ(result.stop, EeRunStop::Break);
            for (int r = 0; r < 32; ++r)
                EXPECT_EQ(Register(r), gpr[r]) << "r" << r << " is 0x" << std::hex << Register(r);
            for (int r = 0; r < 35; ++r)
                EXPECT_EQ(fprSlot(r), fpr[r]) << "fpu register " << r << " is 0x" << std::hex << fprSlot(r);
            EXPECT_EQ(console.Lines(), c.lines);
        }
    }
};

TEST_F(FpuPrograms, MovesBetweenTheRegisterFiles)
{
    Run({
        {"fpu_mfc1", "MFC1 sign-extends", {}, {{4, 0x80000001}}, {{5, 0xffffffff80000001}}, {}},
        {"fpu_mfc1_r0", "MFC1 to r0 writes nothing", {}, {{4, 0x80000001}}, {}, {}},
        {"fpu_mtc1", "MTC1 takes the low word raw", {{2, 0x12345678ff800000}}, {}, {}, {{4, 0xff800000}}},
        {"fpu_cfc1",
         "CFC1 reads FCR0 and FCR31; control register 1 writes nothing",
         {{7, 0x77}},
         {{fcr31, 0x81000001}},
         {{5, 0xffffffff81000001}, {6, 0x2e00}},
         {}},
        {"fpu_ctc1",
         "CTC1 writes all of FCR31 and ignores FCR0",
         {{2, 0xffffffffffffffff}, {3, 0x1234}},
         {},
         {},
         {{fcr31, 0xffffffff}}},
    });
}

TEST_F(FpuPrograms, LoadsAndStores)
{
    Run({
        {"fpu_lwc1", "LWC1 reads a word", {{4, 0, "fpu_data"}}, {}, {}, {{1, 0x3f800000}}},
        {"fpu_swc1_lwc1",
         "SWC1 then LWC1 of the stored word",
         {{4, 0, "fpu_data"}},
         {{6, 0xc0490fdb}},
         {},
         {{1, 0xc0490fdb}}},
        {"fpu_lwc1_unaligned",
         "an unaligned LWC1 is dropped with an error",
         {{4, 0, "fpu_data"}},
         {},
         {},
         {},
         {L"FPU (LWC1 Opcode): Invalid Unaligned Memory Address"}},
        {"fpu_swc1_unaligned",
         "an unaligned SWC1 is dropped: the word reads back unchanged",
         {{4, 0, "fpu_data"}},
         {{6, 0x11111111}},
         {},
         {{1, 0x3f800000}},
         {L"FPU (SWC1 Opcode): Invalid Unaligned Memory Address"}},
    });
}

TEST_F(FpuPrograms, ConditionBranches)
{
    Run({
        {"fpu_bc1t",
         "C.LT sets C, BC1T taken: the delay slot runs, the next skipped",
         {},
         {{1, 0x3f800000}, {2, 0x40000000}},
         {{5, 1}},
         {{fcr31, 0x01800001}}},
        {"fpu_bc1t",
         "C clear: BC1T falls through",
         {},
         {{1, 0x40000000}, {2, 0x3f800000}},
         {{5, 1}, {6, 1}},
         {}},
        {"fpu_bc1f", "BC1F taken when C is clear", {}, {{1, 0x40000000}, {2, 0x3f800000}}, {{5, 1}}, {}},
        {"fpu_bc1f",
         "BC1F not taken",
         {},
         {{1, 0x3f800000}, {2, 0x40000000}},
         {{5, 1}, {6, 1}},
         {{fcr31, 0x01800001}}},
        {"fpu_bc1tl",
         "BC1TL not taken skips its delay slot",
         {},
         {{1, 0x40000000}, {2, 0x3f800000}},
         {{6, 1}},
         {}},
        {"fpu_bc1tl",
         "BC1TL taken runs its delay slot",
         {},
         {{1, 0x3f800000}, {2, 0x40000000}},
         {{5, 1}},
         {{fcr31, 0x01800001}}},
        {"fpu_bc1fl",
         "BC1FL not taken skips its delay slot",
         {},
         {{1, 0x3f800000}, {2, 0x40000000}},
         {{6, 1}},
         {{fcr31, 0x01800001}}},
        {"fpu_bc1fl",
         "BC1FL taken runs its delay slot",
         {},
         {{1, 0x40000000}, {2, 0x3f800000}},
         {{5, 1}},
         {}},
    });
}

// Costs: C.LT.S 7, BC1T and BC1TL 11, the delay slot's ADDIU 9.
TEST_F(FpuPrograms, OnlyTheInterpreterFoldsCostsAtATakenBranch)
{
    EventTestCounter counter;
    int& eventTests = counter.count;
    PrepareSnippet("fpu", "fpu_bc1t");
    eeFloatRegs.fpr[1] = 0x3f800000;
    eeFloatRegs.fpr[2] = 0x40000000;
    eeInterpreterCpu.StepOne();
    eeInterpreterCpu.StepOne();
    EXPECT_EQ(cpuRegs.cycle, 3u) << "(7 + 11 + 9) / 8";
    EXPECT_EQ(eeOpCycleAccum, 3u);
    EXPECT_EQ(cpuRegs.pc, Symbol("fpu", "fpu_bc1t") + 16) << "at the target";

    EeCpuProvider otherEngine = eeInterpreterCpu;
    eeCpu = &otherEngine;
    eventTests = 0;
    PrepareSnippet("fpu", "fpu_bc1t");
    eeFloatRegs.fpr[1] = 0x3f800000;
    eeFloatRegs.fpr[2] = 0x40000000;
    eeInterpreterCpu.StepOne();
    eeInterpreterCpu.StepOne();
    EXPECT_EQ(cpuRegs.cycle, 0u) << "another engine does its own accounting";
    EXPECT_EQ(eeOpCycleAccum, 27u);
    EXPECT_EQ(eventTests, 0);
    EXPECT_EQ(cpuRegs.pc, Symbol("fpu", "fpu_bc1t") + 16);

    PrepareSnippet("fpu", "fpu_bc1tl");
    eeFloatRegs.fpr[1] = 0x40000000;
    eeFloatRegs.fpr[2] = 0x3f800000;
    eeInterpreterCpu.StepOne();
    eeInterpreterCpu.StepOne();
    EXPECT_EQ(eventTests, 0) << "a nullified slot runs no event test";
    EXPECT_EQ(cpuRegs.cycle, 0u);
    EXPECT_EQ(eeOpCycleAccum, 18u);
    EXPECT_EQ(cpuRegs.pc, Symbol("fpu", "fpu_bc1tl") + 12) << "past the delay slot";
}

TEST_F(FpuPrograms, DotProductThroughTheAccumulator)
{
    // (1, 2, 3) . (4, 0.5, -1) = 4 + 1 - 3 = 2, and then 2 converted to the integer 2.
    Run({
        {"fpu_dot",
         "MULA, MADDA, MADD, CVT_W, MFC1",
         {},
         {{1, 0x3f800000},
          {2, 0x40000000},
          {3, 0x40400000},
          {4, 0x40800000},
          {5, 0x3f000000},
          {6, 0xbf800000}},
         {{8, 2}},
         {{fprAcc, 0x40a00000}, {7, 0x40000000}, {8, 2}}},
    });
}

} // namespace
