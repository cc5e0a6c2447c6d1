// Guest exceptions (tests/guest/exceptions.S and direct calls): where each one lands, what it
// writes to Cause, EPC and Status, the delay-slot rules, the interrupt lines and the COP0 timer.
#include "EeTestSupport.h"

#include "core/ee/EeCpuProvider.h"
#include "core/ee/EeExceptions.h"
#include "core/ee/Interpreter/Interpreter.h"

namespace
{

const char* const program = "exceptions";
// The vector for exceptions other than interrupts and refills while BEV is clear. Interrupts land
// at 0x80000200 instead.
const u32 generalVector = 0x80000180;

// Tests either execute a single guest instruction through Step and check the result with
// ExpectEntered, or set the COP0 registers by hand and call the exception functions directly. The
// second way reaches states, such as EXL or ERL already set, that the snippets do not start from.
class ExceptionEntry : public EeGuestTest
{
protected:
    EeCop0Named& cop0() { return cpuRegs.cop0.n; }

    void Step(const char* label, std::vector<RegValue> initial = {})
    {
        PrepareSnippet(program, label);
        for (const RegValue& v : initial)
            SetRegister(program, v);
        // One step of a branch also executes its delay slot, which is how the slot tests reach the
        // exception without a second step.
        eeInterpreterCpu.StepOne();
    }

    // After an exception entered with EXL clear from the instruction at label (+ offset).
    void ExpectEntered(const char* label, u32 cause, u32 epcOffset = 0)
    {
        EXPECT_EQ(cpuRegs.pc, generalVector);
        EXPECT_EQ(cop0().Cause, cause);
        // In the delay-slot tests the label stands on the branch, so the same check proves there
        // that EPC points at the branch and not at the instruction that raised the exception.
        EXPECT_EQ(cop0().EPC, Symbol(program, label) + epcOffset);
        EXPECT_TRUE(cop0().Status & eeStatusExl);
        // A flag left set would make the next exception look as if it came from a delay slot too.
        EXPECT_EQ(cpuRegs.inDelaySlot, 0u);
    }
};

TEST_F(ExceptionEntry, SystemCallsAndBreakpointsPointEpcAtThemselves)
{
    Step("exc_syscall");
    // Cause holds the exception code from bit 2 upwards: 8 for a system call gives 0x20, and 9 for
    // a breakpoint gives 0x24.
    ExpectEntered("exc_syscall", 0x20);
    Step("exc_break");
    ExpectEntered("exc_break", 0x24);
    EXPECT_TRUE(console.Lines().empty()) << "outside a delay slot nothing is written";
}

TEST_F(ExceptionEntry, InADelaySlotEpcIsTheBranchAndCauseHasBd)
{
    Step("exc_syscall_in_slot");
    // Bit 31 is BD, added to the same 0x20 that the system call gives outside a slot.
    ExpectEntered("exc_syscall_in_slot", 0x80000020);
    const std::vector<RecordedLine> lines = console.Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, L"branch delay!!");
    EXPECT_EQ(lines[0].color, Color_StrongOrange);

    Step("exc_break_in_jump_slot");
    ExpectEntered("exc_break_in_jump_slot", 0x80000024);
    EXPECT_EQ(console.Lines(), std::vector<std::wstring>{L"branch delay!!"});

    Step("exc_teq_in_slot", {{2, 3}, {3, 3}});
    ExpectEntered("exc_teq_in_slot", 0x80000034);
    // The trap message names the trapping instruction itself, 4 bytes after the branch, although
    // EPC names the branch.
    const u32 trapAt = Symbol(program, "exc_teq_in_slot") + 4;
    char expected[64];
    std::snprintf(expected, sizeof(expected), "Trap exception at 0x%08x", trapAt);
    EXPECT_EQ(console.Lines(),
              (std::vector<std::wstring>{wxString(expected).ToStdWstring(), L"branch delay!!"}));

    // 0x7fffffff + 1 overflows 32 bits. Register 2 starts with a known value so that a write by
    // the ADD would show.
    Step("exc_add_in_slot", {{2, 0x77}, {3, 0x7fffffff}, {4, 1}});
    ExpectEntered("exc_add_in_slot", 0x80000030);
    EXPECT_EQ(cpuRegs.gpr[2]._u64[0], 0x77u) << "the overflowing ADD wrote nothing";
}

TEST_F(ExceptionEntry, TrapsCompareSixtyFourBitsSignedOrUnsigned)
{
    struct Case {
        const char* label;
        const char* why;
        u64 rs, rt;
        bool traps;
    };
    const u64 minusOne = 0xffffffffffffffff;
    // The immediate forms compare with an immediate of -1 built into the guest code, so the rt
    // given in their rows plays no part. It is sign-extended to 64 bits and only then taken as
    // signed or unsigned, which makes 5 less than it in the unsigned forms and 0xffffffff
    // different from it.
    const Case cases[] = {
        {"exc_tge", "-1 >= -1", minusOne, minusOne, true},
        {"exc_tge", "-1 >= 0 is false signed", minusOne, 0, false},
        {"exc_tgeu", "all ones >= 0 unsigned", minusOne, 0, true},
        {"exc_tlt", "-1 < 0 signed", minusOne, 0, true},
        {"exc_tltu", "all ones < 0 is false unsigned", minusOne, 0, false},
        {"exc_teq", "equal", 5, 5, true},
        {"exc_teq", "differing in the upper word", 0x100000005, 5, false},
        {"exc_tne", "differing in the upper word", 0x100000005, 5, true},
        {"exc_tne", "equal", 5, 5, false},
        {"exc_tgei", "0 >= -1", 0, 0, true},
        {"exc_tgei", "-2 >= -1 is false", 0xfffffffffffffffe, 0, false},
        {"exc_tgeiu", "the immediate -1 is all ones unsigned: 5 is below it", 5, 0, false},
        {"exc_tgeiu", "all ones >= all ones", minusOne, 0, true},
        {"exc_tlti", "-2 < -1", 0xfffffffffffffffe, 0, true},
        {"exc_tltiu", "5 < all ones", 5, 0, true},
        {"exc_teqi", "-1 as a doubleword", minusOne, 0, true},
        {"exc_teqi", "0xffffffff is not -1 as a doubleword", 0xffffffff, 0, false},
        {"exc_tnei", "", 0xffffffff, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.label) + ": " + c.why);
        Step(c.label, {{2, c.rs}, {3, c.rt}});
        if (c.traps) {
            ExpectEntered(c.label, 0x34);
            char expected[64];
            std::snprintf(expected, sizeof(expected), "Trap exception at 0x%08x", Symbol(program, c.label));
            EXPECT_EQ(console.Lines(), std::vector<std::wstring>{wxString(expected).ToStdWstring()});
        } else {
            // Without a trap the step simply moves on to the next instruction, with EXL still
            // clear and no message.
            EXPECT_EQ(cpuRegs.pc, Symbol(program, c.label) + 4);
            EXPECT_EQ(cop0().Status & eeStatusExl, 0u);
            EXPECT_TRUE(console.Lines().empty());
        }
    }
}

TEST_F(ExceptionEntry, OverflowTrapsWithoutWritingTheDestination)
{
    struct Case {
        const char* label;
        u64 rs, rt;
    };
    // The register rows sit on the edge of the range, as in 0 - (-2^31), which is one more than
    // the largest 32-bit value. The last two take their second operand from the immediate in the
    // guest code, so the 0 given for rt is not used.
    const Case cases[] = {
        {"exc_ovf_add", 0x7fffffff, 1},          {"exc_ovf_add", 0xffffffff80000000, 0xffffffffffffffff},
        {"exc_ovf_sub", 0, 0xffffffff80000000},  {"exc_ovf_sub", 0x7fffffff, 0xffffffffffffffff},
        {"exc_ovf_dadd", 0x7fffffffffffffff, 1}, {"exc_ovf_dsub", 0x8000000000000000, 1},
        {"exc_ovf_addi", 0x7fffffff, 0},         {"exc_ovf_daddi", 0x8000000000000000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Register 2 is the destination, filled beforehand so that the check below can tell an
        // untouched register from one that received the wrapped result.
        Step(c.label, {{2, 0x1234}, {3, c.rs}, {4, c.rt}});
        ExpectEntered(c.label, 0x30);
        EXPECT_EQ(cpuRegs.gpr[2]._u64[0], 0x1234u);
    }
}

TEST_F(ExceptionEntry, VectorsFollowBevAndExlAndErlRestartsTheGuest)
{
    struct Case {
        const char* why;
        u32 status;
        u32 code;
        u32 pc;
        u32 epc;
        u32 cause;
    };
    const u32 at = 0x00123450; // pc of the instruction that raised the exception
    const u32 oldEpc = 0x00999990;
    // The address is a base plus an offset: 0x80000000, or 0xbfc00200 with BEV, plus 0 for
    // refills, 0x180 for general exceptions and 0x200 for interrupts. With EXL set the offset is
    // always 0x180 and EPC is kept, so an interrupt code with BEV clear lands at 0x80000180.
    const Case cases[] = {
        {"general, BEV clear", 0, 0x20, 0x80000180, at, 0x20},
        {"general, BEV set", eeStatusBev, 0x20, 0xbfc00380, at, 0x20},
        {"interrupt, BEV clear", 0, 0x400, 0x80000200, at, 0x400},
        {"interrupt, BEV set", eeStatusBev, 0xc00, 0xbfc00400, at, 0xc00},
        {"refill codes go to the refill vector", 0, 0x8, 0x80000000, at, 0x8},
        {"refill codes, BEV set", eeStatusBev, 0xc, 0xbfc00200, at, 0xc},
        {"EXL set: general vector, EPC kept", eeStatusExl, 0x400, 0x80000180, oldEpc, 0x400},
        {"EXL set with BEV", eeStatusExl | eeStatusBev, 0x8, 0xbfc00380, oldEpc, 0x8},
        {"only the low 16 bits of the code reach Cause", 0, 0x80010024, 0x80000180, at, 0x24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        cop0().Status = c.status;
        cop0().EPC = oldEpc;
        // BD and every exception code bit start out set, so the exact comparison below shows that
        // entry replaces them and does not merely OR in the new code.
        cop0().Cause = eeCauseBd | 0x7c;
        cpuRegs.pc = at;
        cpuException(c.code, 0);
        EXPECT_EQ(cpuRegs.pc, c.pc);
        EXPECT_EQ(cop0().EPC, c.epc);
        EXPECT_EQ(cop0().Cause, c.cause);
        EXPECT_TRUE(cop0().Status & eeStatusExl);
    }

    cop0().Status = eeResetStatus;
    cop0().EPC = oldEpc;
    cpuRegs.pc = at;
    console.Take();
    // The delay-slot argument is set, yet on this path Cause gets no BD and EPC is not touched.
    cpuException(eeExcSyscall, 1);
    EXPECT_EQ(cpuRegs.pc, eeResetPc) << "with ERL set every exception restarts at the reset vector";
    EXPECT_EQ(cop0().Status, eeResetStatus);
    EXPECT_EQ(cop0().EPC, oldEpc);
    EXPECT_EQ(cop0().Cause, 0x20u);
    const std::vector<RecordedLine> lines = console.Take();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, L"*LUDRA* FIX ME: Level 2 cpuException");
    EXPECT_EQ(lines[0].color, Color_StrongRed);
    EXPECT_EQ(lines[1].text, L"Reset request");
    EXPECT_EQ(lines[1].color, Color_StrongOrange);
}

TEST_F(ExceptionEntry, InterruptLinesNeedTheirMaskAndEnabledInterrupts)
{
    const u32 enabled = eeStatusIe | eeStatusEie;
    const u32 im2 = 1u << 10, im3 = 1u << 11;
    struct Case {
        const char* why;
        EeInterruptLineRegs regs;
        u32 status;
        u32 lines;
        bool taken;
    };
    // The second number is the set of lines computed from the registers alone; Status only decides
    // whether they are taken. That is why the rows with IM2, IE or EIE clear still expect 0x400. A
    // line is taken when its own mask bit, IE and EIE are set and both EXL and ERL are clear.
    const Case cases[] = {
        {"INTC pending and masked in", {0x2, 0x2, 0, 0, 0}, enabled | im2, 0x400, true},
        {"INTC pending but not in INTC_MASK", {0x2, 0x1, 0, 0, 0}, enabled | im2, 0, false},
        {"INTC line with IM2 clear", {0x2, 0x2, 0, 0, 0}, enabled | im3, 0x400, false},
        {"DMAC channel with its mask bit", {0, 0, 0x00010001, 1, 0}, enabled | im3, 0x800, true},
        {"DMAC bit 15 alone", {0, 0, 0x8000, 1, 0}, enabled | im3, 0x800, true},
        {"DMAC with DMAE clear", {0, 0, 0x00010001, 0, 0}, enabled | im3, 0, false},
        {"DMAC held by an enabler byte of exactly 1",
         {0, 0, 0x00010001, 1, 0x00010000},
         enabled | im3,
         0,
         false},
        {"an enabler byte of 3 does not hold the line",
         {0, 0, 0x00010001, 1, 0x00030000},
         enabled | im3,
         0x800,
         true},
        {"both lines: one exception with both bits", {1, 1, 0x8000, 1, 0}, enabled | im2 | im3, 0xc00, true},
        {"IE clear", {1, 1, 0, 0, 0}, eeStatusEie | im2, 0x400, false},
        {"EIE clear", {1, 1, 0, 0, 0}, eeStatusIe | im2, 0x400, false},
        {"EXL set", {1, 1, 0, 0, 0}, enabled | eeStatusExl | im2, 0x400, false},
        {"ERL set", {1, 1, 0, 0, 0}, enabled | eeStatusErl | im2, 0x400, false},
    };
    const u32 next = 0x00100040;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(eeInterruptLines(c.regs), c.lines);
        cop0().Status = c.status;
        cop0().Cause = 0;
        cpuRegs.pc = next;
        eeTestInterruptLines(c.regs);
        if (c.taken) {
            EXPECT_EQ(cpuRegs.pc, 0x80000200u);
            EXPECT_EQ(cop0().Cause, c.lines);
            // The test runs between instructions, so pc already points at the one to resume with,
            // and no BD or address adjustment is involved.
            EXPECT_EQ(cop0().EPC, next) << "interrupts return to the next instruction";
        } else {
            EXPECT_EQ(cpuRegs.pc, next);
        }
    }
}

TEST_F(ExceptionEntry, TheTimerInterruptFiresInAWindowOf1000AfterCompareAndIgnoresIe)
{
    struct Case {
        const char* why;
        u32 count;
        u32 status;
        bool taken;
    };
    // 992 counts before the wrap, so the window of 1000 runs over it: 992 values up to 0xffffffff
    // and then 0 to 7. Count 7 is therefore the last that fires and 8 the first that does not.
    const u32 compare = 0xfffffc20;
    const Case cases[] = {
        {"Count = Compare", 0xfffffc20, eeStatusIm7, true},
        {"the end of the 32-bit range", 0xffffffff, eeStatusIm7, true},
        {"after the wrap", 0, eeStatusIm7, true},
        {"the last count of the window", 7, eeStatusIm7, true},
        {"past the window", 8, eeStatusIm7, false},
        {"before Compare", 0xfffffc1f, eeStatusIm7, false},
        {"IM7 clear", 0xfffffc20, 0, false},
        {"IE, EIE clear do not matter", 0xfffffc20, eeStatusIm7, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        cop0().Compare = compare;
        cop0().Count = c.count;
        cop0().Status = c.status;
        cop0().EPC = 0;
        cpuRegs.pc = 0x00100000;
        // With no cycles elapsed Count stays at the value of the case, both for the comparison and
        // in the message.
        lastCountCycle = cpuRegs.cycle;
        console.Take();
        eeTestTimerInterrupt();
        if (c.taken) {
            EXPECT_EQ(cpuRegs.pc, 0x80000200u);
            EXPECT_EQ(cop0().Cause, 0x8000u);
            char expected[64];
            std::snprintf(expected, sizeof(expected), "timr intr: %x, %x", c.count, compare);
            const std::vector<RecordedLine> lines = console.Take();
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].text, wxString(expected).ToStdWstring());
            EXPECT_EQ(lines[0].color, Color_Magenta);
        } else {
            EXPECT_EQ(cpuRegs.pc, 0x00100000u);
        }
    }

    // With EXL set the line test would wait; the timer is taken, to the general vector, EPC kept.
    cop0().Count = compare;
    // Compare is still the value from the loop. Entry with EXL set uses the general vector, here
    // at its BEV address, instead of the interrupt vector.
    cop0().Status = eeStatusIm7 | eeStatusExl | eeStatusBev;
    cop0().EPC = 0x1230;
    eeTestTimerInterrupt();
    EXPECT_EQ(cpuRegs.pc, 0xbfc00380u);
    EXPECT_EQ(cop0().EPC, 0x1230u);
}

TEST_F(ExceptionEntry, CountAdvancesByTheCyclesSinceTheLastTest)
{
    // IM7 is clear, so no timer interrupt can be taken; the checks show that Count advances
    // regardless.
    cop0().Status = 0;
    cop0().Count = 100;
    cpuRegs.cycle = 1000;
    lastCountCycle = 990;
    eeTestTimerInterrupt();
    EXPECT_EQ(cop0().Count, 110u);
    EXPECT_EQ(lastCountCycle, 1000u);

    cpuRegs.cycle = 5; // the cycle counter wrapped
    // The unsigned difference 5 - 0xfffffffb is 10, so Count goes from 110 to 120 as if the
    // counter had not wrapped.
    lastCountCycle = 0xfffffffb;
    eeTestTimerInterrupt();
    EXPECT_EQ(cop0().Count, 120u);
}

TEST_F(ExceptionEntry, InterruptsEnabledNeedsEieAndIeWithoutExlOrErl)
{
    struct Case {
        u32 status;
        bool enabled;
    };
    // The last row sets every bit except EXL and ERL, which shows that no other Status bit can
    // block interrupts.
    const Case cases[] = {
        {eeStatusEie | eeStatusIe, true},
        {eeStatusEie, false},
        {eeStatusIe, false},
        {eeStatusEie | eeStatusIe | eeStatusExl, false},
        {eeStatusEie | eeStatusIe | eeStatusErl, false},
        {0xffffffff & ~(eeStatusExl | eeStatusErl), true},
    };
    for (const Case& c : cases) {
        cop0().Status = c.status;
        EXPECT_EQ(eeInterruptsEnabled(), c.enabled) << std::hex << c.status;
    }
}

} // namespace
