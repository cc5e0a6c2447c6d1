// The FPU (COP1) instructions: a table of bit patterns in and out with FCR31 before and after,
// decoded through the instruction tables, run once on a thread with the host default MXCSR and
// once on a thread that holds the recompilers' MXCSR (round toward zero, flush to zero,
// denormals are zero), which the instructions must neither obey nor change; then guest programs
// for the moves, loads, stores and condition branches (tests/guest/fpu.S).
#include <cstring>
#include <thread>

#include <xmmintrin.h>

#include "Cop1Functions.h"
#include "FpuCases.h"
#include "EeTestSupport.h"
#include "core/ee/EeCpuProvider.h"
#include "core/ee/EeOpcodes.h"
#include "core/ee/Interpreter/Interpreter.h"

namespace
{

// The sum of flush to zero 0x8000, round toward zero 0x6000, the six exception masks 0x1F80 and
// denormals are zero 0x40. The low six bits, the sticky exception flags, start clear.
const u32 recompilerMxcsr = 0xFFC0;

using namespace fpucases;

// Runs one instruction without fetching it from guest memory. The selectors take no argument, so
// the word reaches them through cpuRegs.code and has to be stored before the walk starts.
void decodeAndRun(u32 word)
{
    cpuRegs.code = word;
    const EeOpcodeInfo* row = &eeOpTable_Main[word >> 26];
    // A row with a selector stands for a whole subclass, so the walk goes on until it meets a row
    // without one.
    while (row->selectSubclass)
        row = row->selectSubclass();
    row->interpret();
}

// Runs the table on the calling thread; also checks that MXCSR is what it was before.
void runFpuTable()
{
    // Read once, before the first case, so that a change left behind by one row cannot become the
    // reference for the next.
    const u32 mxcsr = _mm_getcsr();
    for (const FpuCase& c : fpuCases) {
        SCOPED_TRACE(c.why);
        eeResetRegisterFile();
        // With the marker everywhere, a wrongly decoded register number gives a wrong value. The
        // fill also readies f3 for rows that must leave fd alone, and it has to come before f1 and
        // f2 are set.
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
        // The comparison covers the sticky exception flags too, so even an inexact result such as
        // 1 / 3 must leave no trace.
        EXPECT_EQ(_mm_getcsr(), mxcsr) << "MXCSR is the caller's again";
    }
}

// MXCSR belongs to the thread, so a worker can set it without touching the test runner's. 0x1F80
// masks the exceptions, rounds to nearest and keeps denormals.
TEST(FpuInstructions, TableUnderTheHostDefaultMxcsr)
{
    std::thread worker([] {
        _mm_setcsr(0x1F80);
        runFpuTable();
    });
    worker.join();
}

// The expected values do not change with the mode, so rows that depend on rounding pass only if
// the instruction sets its own: DIV 1 / 3 must still give 0x3eaaaaab.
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
        // volatile makes the processor compute at run time; the compiler could otherwise fold the
        // results with its own rounding and hide the mode. 1e-45f becomes the smallest denormal,
        // pattern 0x00000001.
        volatile float x = 1.0f, y = 3.0f, denormal = 1e-45f, zero = 0.0f;
        volatile s32 big = 0x7fffffff;
        const float q = x / y;
        const float c = static_cast<float>(big);
        const bool equal = denormal == zero;
        u32 qBits, cBits;
        std::memcpy(&qBits, &q, 4);
        std::memcpy(&cBits, &c, 4);
        EXPECT_EQ(qBits, 0x3eaaaaaau);
        // 0x7fffffff needs 31 bits and a single holds 24, so rounding toward zero gives
        // 2147483520, where the table's CVT_S row has 2^31, 0x4f000000.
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
    // Neither function number has an instruction in its format, and each word must log exactly one
    // line.
    decodeAndRun(wordOp(0));
    decodeAndRun(singleOp(8));
    const std::vector<std::wstring> lines = console.Lines();
    // A wrong count ends the test here, because the next lines index both entries.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], L"Unknown FPU/COP1 opcode called");
    EXPECT_EQ(lines[1], L"Unknown FPU/COP1 opcode called");
}

// Guest programs: general registers through the shared runner, FPU registers checked here.
struct FprValue {
    int reg; // 0..31, or the names below
    u32 value;
};
// The numbers go on from f31, so one index from 0 to 34 covers the whole FPU state. Another name
// here also means raising the 35 in Run and adding a line to fprSlot.
enum : int { fprAcc = 32, fcr0 = 33, fcr31 = 34 };

struct FpuProgramCase {
    const char* label;
    const char* why;
    std::vector<RegValue> initial;
    std::vector<FprValue> fprInitial;
    std::vector<RegValue> expected;    // general registers not listed keep their value
    std::vector<FprValue> fprExpected; // FPU registers not listed keep their value
    // Left empty, this is a check of its own: the run must log nothing.
    std::vector<std::wstring> lines = {};
};

// Returns a reference, so the same lookup serves for setting and for checking. The names must be
// tested first, since 32 to 34 lie past the end of fpr; no value above 34 may be passed.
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
    // Expectations start as a copy of the state after setup, and the listed values then replace
    // their entries. Registers a case does not name are thereby checked to be unchanged.
    void Run(const std::vector<FpuProgramCase>& cases)
    {
        for (const FpuProgramCase& c : cases) {
            SCOPED_TRACE(std::string(c.label) + ": " + c.why);
            PrepareSnippet("fpu", c.label);
            // Each register gets its own value, f4 for example 0x1004, so a write to the wrong one
            // or a mixed-up source shows. The case's own values go in afterwards and win.
            for (int r = 0; r < 32; ++r)
                eeFloatRegs.fpr[r] = 0x1000 + r;
            for (const RegValue& v : c.initial)
                SetRegister("fpu", v);
            for (const FprValue& v : c.fprInitial)
                fprSlot(v.reg) = v.value;
            std::vector<u64> gpr(32);
            for (int r = 0; r < 32; ++r)
                gpr[r] = Register(r);
            // With a label the expected value is an offset from that symbol's address; without one
            // it is the value itself.
            for (const RegValue& v : c.expected)
                gpr[v.reg] = v.label ? Symbol("fpu", v.label) + v.value : v.value;
            std::vector<u32> fpr(35);
            for (int r = 0; r < 35; ++r)
                fpr[r] = fprSlot(r);
            for (const FprValue& v : c.fprExpected)
                fpr[v.reg] = v.value;
            // Taken just before the run, so that the lines compared at the end are those of the
            // run alone.
            console.Take();

            const EeRunResult result = eeRunUntilBreak(eeInterpreterCpu, 1000);
            // Any other stop leaves Run at once, and the cases after this one do not run.
            ASSERT_EQ(result.stop, EeRunStop::Break);
            for (int r = 0; r < 32; ++r)
                EXPECT_EQ(Register(r), gpr[r]) << "r" << r << " is 0x" << std::hex << Register(r);
            for (int r = 0; r < 35; ++r)
                EXPECT_EQ(fprSlot(r), fpr[r]) << "fpu register " << r << " is 0x" << std::hex << fprSlot(r);
            EXPECT_EQ(console.Lines(), c.lines);
        }
    }
};

// Where a case lists no result, the unchanged state is the check: r0 stays 0 after MFC1, r7 keeps
// 0x77 after the read of control register 1, and FCR0 keeps its value when CTC1 aims 0x1234 at it.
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

// The dropped load names no expected register, so f1 must still hold its fill value 0x1001. The
// dropped store is proved by loading the word again: 0x3f800000, not the 0x11111111 from f6.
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

// r5 records that the delay slot ran and r6 that the instruction after it did. With f1 = 1 and f2
// = 2 the comparison sets C, and swapping them leaves it clear. The likely forms differ when not
// taken: r6 alone is set, because the slot is skipped.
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
    // The second step runs the branch together with its delay slot, so two steps cover three
    // instructions.
    eeInterpreterCpu.StepOne();
    EXPECT_EQ(cpuRegs.cycle, 3u) << "(7 + 11 + 9) / 8";
    // 27 = 3 * 8 + 3: three whole cycles go to the counter and the remainder stays for later
    // instructions.
    EXPECT_EQ(eeOpCycleAccum, 3u);
    EXPECT_EQ(cpuRegs.pc, Symbol("fpu", "fpu_bc1t") + 16) << "at the target";

    // A copy has the same functions but another address, so eeCpu no longer points at the
    // interpreter's own provider.
    EeCpuProvider otherEngine = eeInterpreterCpu;
    eeCpu = &otherEngine;
    eventTests = 0;
    PrepareSnippet("fpu", "fpu_bc1t");
    eeFloatRegs.fpr[1] = 0x3f800000;
    eeFloatRegs.fpr[2] = 0x40000000;
    eeInterpreterCpu.StepOne();
    eeInterpreterCpu.StepOne();
    EXPECT_EQ(cpuRegs.cycle, 0u) << "another engine does its own accounting";
    // The raw sum 7 + 11 + 9 stays unfolded.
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
    // 7 + 11 = 18; the skipped slot's 9 is not charged.
    EXPECT_EQ(eeOpCycleAccum, 18u);
    EXPECT_EQ(cpuRegs.pc, Symbol("fpu", "fpu_bc1tl") + 12) << "past the delay slot";
}

// ACC goes from 1 * 4 = 4 to 4 + 2 * 0.5 = 5 (0x40a00000) and stays there, because MADD writes its
// sum 5 - 3 = 2 to f7. f8 then holds the integer pattern 2, not the float 0x40000000.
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
