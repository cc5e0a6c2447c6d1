// COP0 moves, EI/DI, ERET and the BC0 branches (tests/guest/cop0.S), one instruction stepped at a
// time against COP0 state set up by the test; the expected values are worked out by hand from
// the instructions' rules beside each case.
#include "EeTestSupport.h"

#include <cstdio>

#include "core/base/EeEvents.h"
#include "core/base/EeHwRegImage.h"
#include "core/ee/EeCop0.h"
#include "core/ee/EeCpuProvider.h"
#include "core/ee/EeExceptions.h"
#include "core/ee/Interpreter/Interpreter.h"
#include "core/memory/EeDataCache.h"

namespace
{

const char* const program = "cop0";
// The two words differ and neither is zero, so a move that wrongly writes r2, or writes only half
// of it, shows up against the pattern. Tests of moves that must leave r2 alone compare with it.
const u64 r2Pattern = 0x1122334455667788;

// Steps one COP0 instruction at a time from a labelled snippet. The usual order is Prepare, then
// the COP0, counter and cycle state of the case, then one Step, then the checks.
class Cop0 : public EeGuestTest
{
protected:
    EeCop0Named& cop0() { return cpuRegs.cop0.n; }

    // Prepares the snippet with r2 holding a pattern; the caller then sets COP0 state.
    void Prepare(const char* label)
    {
        // The snippet is set up first and r2 after it, so the pattern is what the instruction
        // sees. Taking the console last drops earlier lines, which lets a test compare the console
        // with exactly what its own step logged.
        PrepareSnippet(program, label);
        cpuRegs.gpr[2]._u64[0] = r2Pattern;
        console.Take();
    }
    // Steps the interpreter directly instead of going through eeCpu, so a test can point eeCpu
    // elsewhere and still execute the instruction here.
    void Step() { eeInterpreterCpu.StepOne(); }
};

// setup is a plain function pointer, so its lambdas cannot capture anything. That is why they
// write cpuRegs directly and not through the fixture's cop0().
struct MoveFromCase {
    const char* label;
    const char* why;
    void (*setup)();
    u64 r2;
};

TEST_F(Cop0, MoveFromExtendsEachRegisterAsItsRuleSays)
{
    const MoveFromCase cases[] = {
        {"mfc0_epc", "EPC 0x80001000 is zero-extended", [] { cpuRegs.cop0.n.EPC = 0x80001000; },
         0x0000000080001000},
        {"mfc0_errorepc", "ErrorEPC is zero-extended", [] { cpuRegs.cop0.n.ErrorEPC = 0xbfc00000; },
         0x00000000bfc00000},
        {"mfc0_badvaddr", "BadVAddr is zero-extended", [] { cpuRegs.cop0.n.BadVAddr = 0xfffff000; },
         0x00000000fffff000},
        {"mfc0_random", "Random is zero-extended", [] { cpuRegs.cop0.n.Random = 0x8000002f; },
         0x000000008000002f},
        {"mfc0_entrylo0", "EntryLo0 with the scratchpad bit is zero-extended",
         [] { cpuRegs.cop0.n.EntryLo0 = 0x80004002; }, 0x0000000080004002},
        {"mfc0_entrylo1", "EntryLo1 is zero-extended", [] { cpuRegs.cop0.n.EntryLo1 = 0xffffffff; },
         0x00000000ffffffff},
        {"mfc0_pagemask", "PageMask as it stands", [] { cpuRegs.cop0.n.PageMask = 0x01ffe000; }, 0x01ffe000},
        {"mfc0_entryhi", "EntryHi of a kernel address is zero-extended",
         [] { cpuRegs.cop0.n.EntryHi = 0xc0000005; }, 0x00000000c0000005},
        {"mfc0_taglo", "TagLo is zero-extended", [] { cpuRegs.cop0.n.TagLo = 0xa0001070; },
         0x00000000a0001070},
        {"mfc0_config", "Config as it stands", [] { cpuRegs.cop0.n.Config = 0x440; }, 0x440},
        {"mfc0_index", "a TLBP miss in Index stays positive", [] { cpuRegs.cop0.n.Index = 0x80000000; },
         0x0000000080000000},
        {"mfc0_status", "all bits set: masked with 0xf0c79c1f and sign-extended",
         [] { cpuRegs.cop0.n.Status = 0xffffffff; }, 0xfffffffff0c79c1f},
        {"mfc0_status", "the reset value passes the mask unchanged",
         [] { cpuRegs.cop0.n.Status = 0x70400004; }, 0x70400004},
        {"mfc0_status", "every bit outside the mask (0x0f3863e0) reads 0",
         [] { cpuRegs.cop0.n.Status = 0x0f3863e0; }, 0},
        {"mfc0_perf0", "PCCR with bit 31 is sign-extended", [] { cpuRegs.pccr = 0x80000000; },
         0xffffffff80000000},
        {"mfc0_perf1", "PCR0 counting event 1: 0x7ffffff0 + 0x20 cycles = 0x80000010, sign-extended",
         [] {
             // The event number of counter 0 starts at bit 5 of PCCR. The counter is brought up to
             // date only when it is read, by adding the cycles since lastPerfCycle[0], so the test
             // sets the mark and the cycle as well as the counter.
             cpuRegs.pccr = 0x1 | (1 << 5);
             cpuRegs.pcr0 = 0x7ffffff0;
             lastPerfCycle[0] = 0;
             cpuRegs.cycle = 0x20;
         },
         0xffffffff80000010},
        {"mfc0_perf3", "PCR1 counting event 1: 10 + (100 - 90) = 20",
         [] {
             // Counter 1 has its own event field, starting at bit 15, and its own mark in
             // lastPerfCycle[1].
             cpuRegs.pccr = 0x4000 | (1 << 15);
             cpuRegs.pcr1 = 10;
             lastPerfCycle[1] = 90;
             cpuRegs.cycle = 100;
         },
         20},
        {"mfc0_perf2", "selector 2 reads nothing: r2 keeps its value", [] { cpuRegs.pcr0 = 5; }, r2Pattern},
        {"mfc0_count", "Count 5 + (100 - 40) = 65",
         [] {
             cpuRegs.cop0.n.Count = 5;
             lastCountCycle = 40;
             cpuRegs.cycle = 100;
         },
         65},
        {"mfc0_count", "Count read again in the same cycle still moves by 1",
         [] {
             // Mark and cycle are equal, so no time has passed, yet the read must add 1: 5 + 1 =
             // 6. A guest loop that waits for Count to change therefore cannot hang on an unmoving
             // cycle.
             cpuRegs.cop0.n.Count = 5;
             lastCountCycle = 100;
             cpuRegs.cycle = 100;
         },
         6},
        {"mfc0_count", "Count wraps and is zero-extended: 0xfffffff0 + 0x20 = 0x10",
         [] {
             cpuRegs.cop0.n.Count = 0xfffffff0;
             lastCountCycle = 0;
             cpuRegs.cycle = 0x20;
         },
         0x10},
        {"mfc0_count", "Count 0xffffffff is zero-extended: 0xfffffff0 + 0xf",
         [] {
             // 0x10 - 1 = 0xf cycles take Count to its highest value without wrapping. Bit 31 is
             // set in the result, so a sign extension would fill the upper word of the expected
             // value with ones.
             cpuRegs.cop0.n.Count = 0xfffffff0;
             lastCountCycle = 1;
             cpuRegs.cycle = 0x10;
         },
         0x00000000ffffffff},
    };
    for (const MoveFromCase& c : cases) {
        SCOPED_TRACE(std::string(c.label) + ": " + c.why);
        Prepare(c.label);
        c.setup();
        Step();
        EXPECT_EQ(cpuRegs.gpr[2]._u64[0], c.r2);
        // Prepare fills only the low doubleword of r2, so this also catches a move that clears or
        // extends into the upper 64 bits.
        EXPECT_EQ(cpuRegs.gpr[2]._u64[1], upperMarker) << "the upper doubleword stays";
    }
}

// Reading Count has a side effect that must survive a discarded result: Count becomes 5 + (100 -
// 40) = 65 and the mark moves to 100. Skipping the whole instruction because its target is r0
// would lose that.
TEST_F(Cop0, MoveFromCountIntoR0StillAdvancesCount)
{
    Prepare("mfc0_count_r0");
    cop0().Count = 5;
    lastCountCycle = 40;
    cpuRegs.cycle = 100;
    Step();
    EXPECT_EQ(cop0().Count, 65u);
    EXPECT_EQ(lastCountCycle, 100u);
    EXPECT_EQ(cpuRegs.gpr[0]._u64[0], 0u);
}

// The read mask of Status applies to the value moved, not to the register, so Status keeps all its
// bits here.
TEST_F(Cop0, MoveFromStatusIntoR0DoesNothing)
{
    Prepare("mfc0_status_r0");
    cop0().Status = 0xffffffff;
    Step();
    EXPECT_EQ(cpuRegs.gpr[0]._u64[0], 0u);
    EXPECT_EQ(cop0().Status, 0xffffffffu);
}

// Neither direction transfers anything. In the second half r2 holds the pattern again, so a real
// move would leave 0x55667788 in Debug instead of 0x1234.
TEST_F(Cop0, MovesOfDebugAreOnlyLogged)
{
    Prepare("mfc0_debug");
    cop0().Debug = 0x1234;
    Step();
    EXPECT_EQ(cpuRegs.gpr[2]._u64[0], r2Pattern);
    EXPECT_EQ(console.Lines(), std::vector<std::wstring>{L"MFC0 Breakpoint debug Registers code = 5"});

    Prepare("mtc0_debug");
    cop0().Debug = 0x1234;
    Step();
    EXPECT_EQ(cop0().Debug, 0x1234u);
    EXPECT_EQ(console.Lines(), std::vector<std::wstring>{L"MTC0 Breakpoint debug Registers code = 7"});
}

TEST_F(Cop0, MoveToCountRestartsItsMark)
{
    Prepare("mtc0_count");
    cpuRegs.gpr[2]._u64[0] = 0xffffffff000004d2; // only the low word is moved
    // The 77 - 3 = 74 cycles since the old mark must be dropped, not added: Count has to be 1234,
    // not 1308. Moving the mark to 77 makes later reads count from this write.
    cpuRegs.cycle = 77;
    lastCountCycle = 3;
    Step();
    EXPECT_EQ(cop0().Count, 1234u);
    EXPECT_EQ(lastCountCycle, 77u);
}

TEST_F(Cop0, MoveToStatusBringsTheEventTestWithinFourCycles)
{
    struct Case {
        const char* why;
        u32 deadlineAhead;
        u32 expectedAhead;
    };
    // The deadline may only be brought nearer, never pushed back. The last case needs a signed
    // distance: read as unsigned, -3 would be a huge distance and the overdue test would be
    // postponed to 4 cycles ahead.
    const Case cases[] = {
        {"100 cycles ahead: pulled to 4", 100, 4},
        {"5 ahead: pulled to 4", 5, 4},
        {"4 ahead: kept", 4, 4},
        {"2 ahead: kept", 2, 2},
        {"already due (-3): kept", static_cast<u32>(-3), static_cast<u32>(-3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Prepare("mtc0_status");
        cpuRegs.gpr[2]._u64[0] = 0x70010001;
        // With 100 cycles ahead the deadline wraps to 0x54, which is numerically below the cycle.
        // Comparing the two values directly would take it for past due and leave it; comparing
        // their difference pulls it to 0xfffffff4.
        cpuRegs.cycle = 0xfffffff0; // the comparison survives the wrap
        eeEventDeadline = cpuRegs.cycle + c.deadlineAhead;
        Step();
        EXPECT_EQ(cop0().Status, 0x70010001u);
        EXPECT_EQ(eeEventDeadline - cpuRegs.cycle, c.expectedAhead);
    }
}

TEST_F(Cop0, MoveToOtherRegistersStoresTheLowWord)
{
    Prepare("mtc0_entryhi");
    // The set upper half must not matter, and the low word must arrive whole, with no bits masked
    // off.
    cpuRegs.gpr[2]._u64[0] = 0xffffffff12345678;
    Step();
    EXPECT_EQ(cop0().EntryHi, 0x12345678u);

    Prepare("mtc0_index");
    cpuRegs.gpr[2]._u64[0] = 0x2f;
    Step();
    EXPECT_EQ(cop0().Index, 0x2fu);
}

// Order matters inside the instruction: the elapsed 50 cycles are added to PCR0 while the old PCCR
// still says to count, and only then is the new value stored. Storing first would lose them, since
// the new value stops the counter.
TEST_F(Cop0, MoveToPccrBringsTheCountersUpToDateUnderTheOldModes)
{
    Prepare("mtc0_perf0");
    cpuRegs.pccr = 0x1 | (1 << 5); // counter 0 counts cycles (event 1)
    cpuRegs.pcr0 = 0;
    lastPerfCycle[0] = 0;
    cpuRegs.cycle = 50;
    cpuRegs.gpr[2]._u64[0] = 0; // counting stops
    Step();
    EXPECT_EQ(cpuRegs.pcr0, 50u);
    EXPECT_EQ(cpuRegs.pccr, 0u);
    EXPECT_TRUE(console.Lines().empty());
}

TEST_F(Cop0, UnsupportedPerfEventModesAreAcceptedWithAWarning)
{
    // Each counter's event field is checked separately, at bits 5 and 15. Modes 7 to 10 are the
    // ones that warn in these cases, while the neighbours 6 and 11 stay silent. With both fields
    // unsupported, as in 0x50120 (9 and 10), two lines come, counter 0 first.
    struct Case {
        u32 pccr;
        std::vector<std::wstring> lines;
    };
    const Case cases[] = {
        {7u << 5, {L"PERF/PCR0 Unsupported Update Event Mode = 0x7"}},
        {10u << 5, {L"PERF/PCR0 Unsupported Update Event Mode = 0xa"}},
        {6u << 5, {}},
        {11u << 5, {}},
        {8u << 15, {L"PERF/PCR1 Unsupported Update Event Mode = 0x8"}},
        {(9u << 5) | (10u << 15),
         {L"PERF/PCR0 Unsupported Update Event Mode = 0x9",
          L"PERF/PCR1 Unsupported Update Event Mode = 0xa"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pccr);
        Prepare("mtc0_perf0");
        cpuRegs.gpr[2]._u64[0] = c.pccr;
        Step();
        // The warning does not reject the write: PCCR takes the value as given.
        EXPECT_EQ(cpuRegs.pccr, c.pccr);
        const std::vector<RecordedLine> lines = console.Take();
        // The loop below indexes both lists by the same counter, so a difference in length has to
        // stop the test here.
        ASSERT_EQ(lines.size(), c.lines.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].text, c.lines[i]);
            EXPECT_EQ(lines[i].color, Color_StrongOrange) << "a warning";
        }
    }
}

// Selector 1 reaches PCR0 and selector 3 reaches PCR1. Each write also sets that counter's mark to
// the current cycle, so time before the write is not added later; the cycles 300 and 301 tell the
// two marks apart.
TEST_F(Cop0, MoveToPcrSetsTheCounterAndItsMark)
{
    Prepare("mtc0_perf1");
    cpuRegs.cycle = 300;
    cpuRegs.gpr[2]._u64[0] = 0xffffffff80000000;
    Step();
    EXPECT_EQ(cpuRegs.pcr0, 0x80000000u);
    EXPECT_EQ(lastPerfCycle[0], 300u);

    Prepare("mtc0_perf3");
    cpuRegs.cycle = 301;
    cpuRegs.gpr[2]._u64[0] = 9;
    Step();
    EXPECT_EQ(cpuRegs.pcr1, 9u);
    EXPECT_EQ(lastPerfCycle[1], 301u);

    // r2 holds the pattern here, so a write to any of the three registers would replace its small
    // value with 0x55667788.
    Prepare("mtc0_perf2");
    cpuRegs.pcr0 = 1;
    cpuRegs.pcr1 = 2;
    cpuRegs.pccr = 3;
    Step();
    EXPECT_EQ(cpuRegs.pcr0, 1u) << "selector 2 writes nothing";
    EXPECT_EQ(cpuRegs.pcr1, 2u);
    EXPECT_EQ(cpuRegs.pccr, 3u);
}

TEST_F(Cop0, EiAndDiActOnlyWhenPrivileged)
{
    // KSU lies in bits 3 and 4, so this is 0x10. The instructions act when KSU is 0 or when one of
    // EDI, EXL and ERL is set; otherwise Status must stay as it was. They change EIE (bit 16)
    // alone: DI turns 0x70010001 into 0x70000001 and leaves IE set.
    const u32 user = 2u << 3; // KSU
    struct Case {
        const char* label;
        const char* why;
        u32 status;
        u32 expected;
    };
    const Case cases[] = {
        {"cop0_ei", "kernel mode", 0x70000000, 0x70010000},
        {"cop0_ei", "user mode with EDI, EXL and ERL clear: nothing", user, user},
        {"cop0_ei", "user mode with EDI", user | eeStatusEdi, user | eeStatusEdi | eeStatusEie},
        {"cop0_ei", "user mode with EXL", user | eeStatusExl, user | eeStatusExl | eeStatusEie},
        {"cop0_ei", "user mode with ERL", user | eeStatusErl, user | eeStatusErl | eeStatusEie},
        {"cop0_ei", "supervisor mode (KSU 1): nothing", 1u << 3, 1u << 3},
        {"cop0_di", "kernel mode", 0x70010001, 0x70000001},
        {"cop0_di", "user mode: nothing", user | eeStatusEie, user | eeStatusEie},
        {"cop0_di", "user mode with EDI", user | eeStatusEdi | eeStatusEie, user | eeStatusEdi},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.label) + ": " + c.why);
        Prepare(c.label);
        cop0().Status = c.status;
        Step();
        EXPECT_EQ(cop0().Status, c.expected);
    }
}

// Setting EIE can let an interrupt through that was held back until now, so the next event test is
// pulled in from 2000 to 1000 + 4 instead of being left a thousand cycles away.
TEST_F(Cop0, EiBringsTheEventTestWithinFourCycles)
{
    Prepare("cop0_ei");
    cop0().Status = 0x70000000;
    cpuRegs.cycle = 1000;
    eeEventDeadline = 2000;
    Step();
    EXPECT_EQ(eeEventDeadline, 1004u);
}

TEST_F(Cop0, EretReturnsThroughErrorEpcWhenErlIsSetElseThroughEpc)
{
    struct Case {
        const char* why;
        u32 status;
        u32 pc;
        u32 expectedStatus;
    };
    // EPC and ErrorEPC differ and are both set for every case, so the resulting pc shows which was
    // used. When ERL and EXL are both set only ERL is cleared, which leaves the EXL level for a
    // second ERET to return from.
    const Case cases[] = {
        {"ERL: ErrorEPC, ERL cleared, EXL kept", eeStatusErl | eeStatusExl | 0x70000000, 0xbfc00100,
         eeStatusExl | 0x70000000},
        {"EXL alone: EPC, EXL cleared", eeStatusExl | 0x70000000, 0x80001000, 0x70000000},
        {"neither: EPC, nothing cleared", 0x70000000, 0x80001000, 0x70000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Prepare("cop0_eret");
        cop0().Status = c.status;
        cop0().EPC = 0x80001000;
        cop0().ErrorEPC = 0xbfc00100;
        cpuRegs.cycle = 50;
        eeEventDeadline = 500;
        Step();
        EXPECT_EQ(cpuRegs.pc, c.pc);
        EXPECT_EQ(cop0().Status, c.expectedStatus);
        // The deadline is pulled to 50 + 4 in every case, including the one where ERET clears no
        // bit.
        EXPECT_EQ(eeEventDeadline, 54u);
    }
}

TEST_F(Cop0, EretInAGuestProgramContinuesAtEpc)
{
    // r2 starts out as the address of eret_target, and r3 = 7 shows that execution arrived there.
    // Unlike the single-step tests, this runs the snippet as a program.
    RunCases(program, {{"eret_snippet",
                        "EPC is written from r2, ERET continues there; the word after ERET never runs",
                        {{2, 0, "eret_target"}},
                        {{3, 7}}}});
}

// Sets the two DMAC words the BC0 condition reads, PCR and STAT, by storing straight into the
// register image. They keep their values between cases.
void setDmac(u32 pcr, u32 stat)
{
    *eeHwRegWord(0x1000e020) = pcr;
    *eeHwRegWord(0x1000e010) = stat;
}

struct Bc0Case {
    const char* label;
    const char* why;
    u32 pcr;
    u32 stat;
    std::vector<RegValue> expected;
};

// The condition is true when each of the ten channels is either unselected in PCR or done in STAT,
// that is when (~PCR | STAT) & 0x3ff is 0x3ff. With PCR 3 and STAT 1 this gives 0x3fd, so it is
// false; with PCR 0 it is true whatever STAT holds.
TEST_F(Cop0, Bc0BranchesOnTheDmaChannelsSelectedInPcr)
{
    // The delay slot sets r2 and the word after it sets r3. A taken branch leaves only r2 set, an
    // untaken one sets both, and an untaken likely branch sets only r3 because its slot is
    // skipped.
    const RegValue slot = {2, 1};
    const RegValue after = {3, 1};
    const Bc0Case cases[] = {
        {"bc0t_snippet", "PCR 0 selects no channel: true, taken", 0, 0, {slot}},
        {"bc0t_snippet", "channels 0 and 1 selected, only 0 done: false, not taken", 0x3, 0x1, {slot, after}},
        {"bc0t_snippet", "channels 0 and 1 selected and done: true", 0x3, 0x3, {slot}},
        {"bc0t_snippet", "bits above the ten channels do not count", 0xfffffc00, 0, {slot}},
        {"bc0t_snippet", "all ten selected, one missing", 0x3ff, 0x1ff, {slot, after}},
        {"bc0f_snippet", "false: taken", 0x3, 0x1, {slot}},
        {"bc0f_snippet", "true: not taken", 0, 0, {slot, after}},
        {"bc0tl_snippet", "true: taken", 0x3ff, 0x3ff, {slot}},
        {"bc0tl_snippet", "false: the delay slot is skipped", 0x1, 0, {after}},
        {"bc0fl_snippet", "false: taken", 0x1, 0, {slot}},
        {"bc0fl_snippet", "true: the delay slot is skipped", 0, 0, {after}},
    };
    for (const Bc0Case& c : cases) {
        setDmac(c.pcr, c.stat);
        RunCases(program, {{c.label, c.why, {}, c.expected}});
    }
    // The register image outlives the cases, so the last selection is cleared for whatever runs
    // next.
    setDmac(0, 0);
}

TEST_F(Cop0, ATakenBc0FoldsTheCostOnlyOnTheInterpreter)
{
    setDmac(0, 0);
    Prepare("bc0t_snippet");
    // The 40 units accumulated here are far above the limit of 8 checked below, so folding is
    // visible on both sides: the cycle leaves 0 and the accumulator drops under 8.
    eeOpCycleAccum = 8 * 5;
    cpuRegs.cycle = 0;
    Step();
    // One step covers the branch and its delay slot and ends at the target, 12 bytes on, past the
    // word that an untaken branch would run next.
    EXPECT_EQ(cpuRegs.pc, Symbol(program, "bc0t_snippet") + 12);
    EXPECT_GT(cpuRegs.cycle, 0u) << "the interpreter folds the accumulated cost";
    EXPECT_LT(eeOpCycleAccum, 8u);

    // The copy has the same contents but another address, so the only thing that changes is which
    // provider eeCpu points to. Step still executes the same interpreter code, yet the cost must
    // now stay in the accumulator.
    EeCpuProvider other = eeInterpreterCpu;
    eeCpu = &other;
    Prepare("bc0t_snippet");
    eeOpCycleAccum = 8 * 5;
    cpuRegs.cycle = 0;
    Step();
    EXPECT_EQ(cpuRegs.pc, Symbol(program, "bc0t_snippet") + 12);
    EXPECT_EQ(cpuRegs.cycle, 0u) << "another engine does its own accounting";
    // At least, not exactly, 40: the stepped instructions may add their own cost on top.
    EXPECT_GE(eeOpCycleAccum, 8u * 5);
}

TEST_F(Cop0, CacheTakesItsOperationFromRtAndItsAddressFromRsPlusTheOffset)
{
    Prepare("cache_load_tag");
    cpuRegs.gpr[4]._u64[0] = 0x40; // 0x41: set 1, way 1
    // The clear has to come before the tag is planted, or it would wipe it. With the marked tag in
    // set 1, way 1 alone, a wrongly decoded set or way loads some other value into TagLo.
    eeDataCacheClear();
    eeDataCache[1].tag[1] = 0xabc00020;
    Step();
    EXPECT_EQ(cop0().TagLo, 0xabc00020u);
    // The data cache is global, so the planted tag is removed again before other tests use it.
    eeDataCacheClear();
}

} // namespace
