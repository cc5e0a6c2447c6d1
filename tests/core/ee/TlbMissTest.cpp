// TLB misses taken inside instructions and fetches (tests/guest/exceptions.S): the refill
// exception's registers, and that the instruction that missed leaves no trace behind, so that
// the guest's refill handler can simply return to it.
#include "EeTestSupport.h"

#include "core/ee/EeCpuProvider.h"
#include "core/ee/EeExceptions.h"
#include "core/ee/Interpreter/Interpreter.h"
#include "core/memory/Vtlb.h"
#include "core/memory/VtlbMissHandlers.h"

namespace
{

const char* const program = "exceptions";
// A page whose every access misses, reached at the same virtual address.
const u32 missPage = 0x18000000;
// The vector for a miss taken while EXL is clear; with EXL set, the miss goes to 0x80000180
// instead.
const u32 refillVector = 0x80000000;
// All eight bytes differ, so even a partial merge into the register is visible.
const u64 rtPattern = 0x1122334455667788;

// Each test lets one guest instruction touch a page whose handler always misses. Step prepares and
// runs it, then ExpectRefill checks the exception registers against the count that Step took
// beforehand.
class TlbMiss : public EeGuestTest
{
protected:
    void SetUp() override
    {
        EeGuestTest::SetUp();
        vtlbMapHandler(missPage, vtlbRegisterMissHandler(), vtlbPageSize);
        vtlbMapVirtual(missPage, missPage, vtlbPageSize);
    }

    EeCop0Named& cop0() { return cpuRegs.cop0.n; }

    // The order matters: the registers are set after the snippet is prepared, and the entry count
    // and console are taken just before the step, so that what is found afterwards belongs to this
    // step alone.
    void Step(const char* label, std::vector<RegValue> initial)
    {
        PrepareSnippet(program, label);
        for (const RegValue& v : initial)
            SetRegister(program, v);
        entriesBefore = eeExceptionEntries;
        console.Take();
        eeInterpreterCpu.StepOne();
    }

    // Call this after Step, or after setting entriesBefore by hand. The label must be the
    // instruction the guest should return to, which for a miss in a delay slot is the branch.
    void ExpectRefill(const char* label, u32 cause, u32 badAddress)
    {
        EXPECT_EQ(cpuRegs.pc, refillVector);
        EXPECT_EQ(cop0().Cause, cause);
        EXPECT_EQ(cop0().BadVAddr, badAddress);
        EXPECT_EQ(cop0().EPC, Symbol(program, label));
        EXPECT_TRUE(cop0().Status & eeStatusExl);
        EXPECT_EQ(eeExceptionEntries - entriesBefore, 1u) << "exactly one miss";
    }

    u32 entriesBefore = 0;
};

TEST_F(TlbMiss, ALoadThatMissesWritesNoRegister)
{
    struct Case {
        const char* label;
        const char* why;
        u32 badAddress;
    };
    const Case cases[] = {
        {"tlb_lwl", "LWL merges nothing", missPage},    {"tlb_lwr", "LWR merges nothing", missPage},
        {"tlb_ldl", "LDL merges nothing", missPage},    {"tlb_ld", "LD leaves the register", missPage + 8},
        {"tlb_lq", "LQ leaves all 128 bits", missPage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.label) + ": " + c.why);
        // Both halves of the 128-bit register get known values, because LQ would replace the upper
        // half as well.
        Step(c.label, {{2, rtPattern}, {upper(2), 0x0102030405060708}, {3, missPage}});
        ExpectRefill(c.label, eeExcTlbLoad, c.badAddress);
        EXPECT_EQ(cpuRegs.gpr[2]._u64[0], rtPattern);
        EXPECT_EQ(cpuRegs.gpr[2]._u64[1], 0x0102030405060708u);
    }

    // The classic case: a load through its own target keeps its base for the retry.
    Step("tlb_lw_own_base", {{2, missPage}});
    ExpectRefill("tlb_lw_own_base", eeExcTlbLoad, missPage);
    EXPECT_EQ(cpuRegs.gpr[2]._u64[0], missPage);
    char expected[128];
    // The logged pc is 4 past the label because it has already advanced, while EPC points back at
    // the load. Code 8 is the TLB load exception, 2 shifted left by 2.
    std::snprintf(expected, sizeof(expected), "cpuTlbMiss pc:%x, cycl:%x, addr: %x, status=%x, code=%x",
                  Symbol(program, "tlb_lw_own_base") + 4, 0, missPage, eeRunnerStatus, 8);
    const std::vector<RecordedLine> lines = console.Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, wxString(expected).ToStdWstring());
    EXPECT_EQ(lines[0].color, Color_StrongRed);
}

// SWL and SDR have to read memory before they can merge and write. That read must be reported as a
// store miss, and the write must not follow it with a second exception.
TEST_F(TlbMiss, AnUnalignedStoreMissesOnceAsAStoreAndWritesNothing)
{
    Step("tlb_swl", {{2, rtPattern}, {3, missPage}});
    ExpectRefill("tlb_swl", eeExcTlbStore, missPage);
    Step("tlb_sdr", {{2, rtPattern}, {3, missPage}});
    ExpectRefill("tlb_sdr", eeExcTlbStore, missPage);
    Step("tlb_sw", {{2, rtPattern}, {3, missPage}});
    // This store uses an offset of 4, so BadVAddr must hold the full effective address and not
    // just the base or the page.
    ExpectRefill("tlb_sw", eeExcTlbStore, missPage + 4);
    EXPECT_FALSE(eeTlbMissReadForStore) << "the store's read is over";
}

TEST_F(TlbMiss, AMissInADelaySlotReturnsToTheBranch)
{
    Step("tlb_lw_in_slot", {{2, rtPattern}, {3, missPage}});
    // BD is set and EPC is the branch, not the load; returning to the load alone would lose the
    // jump.
    ExpectRefill("tlb_lw_in_slot", eeCauseBd | eeExcTlbLoad, missPage);
    EXPECT_EQ(cpuRegs.inDelaySlot, 0u) << "the branch does not carry pc away from the vector";
    EXPECT_EQ(cpuRegs.gpr[2]._u64[0], rtPattern);
    const std::vector<RecordedLine> lines = console.Take();
    // The first line is the miss message itself, the second the note about the delay slot.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].text, L"branch delay!!");
}

TEST_F(TlbMiss, WithExlSetTheMissGoesToTheGeneralVectorAndKeepsEpc)
{
    // Step is not used here because Status and EPC have to be changed between preparing the
    // snippet and running it.
    PrepareSnippet(program, "tlb_lw_in_slot");
    SetRegister(program, {3, missPage});
    cop0().Status |= eeStatusExl;
    cop0().EPC = 0x4440;
    eeInterpreterCpu.StepOne();
    EXPECT_EQ(cpuRegs.pc, 0x80000180u);
    EXPECT_EQ(cop0().EPC, 0x4440u);
    // BD stays clear although the load is in a delay slot: with EXL already set, neither EPC nor
    // BD is updated.
    EXPECT_EQ(cop0().Cause, eeExcTlbLoad);
    EXPECT_EQ(cpuRegs.inDelaySlot, 0u);
}

TEST_F(TlbMiss, AFetchThatMissesIsAbandonedWithEpcAtTheFetch)
{
    Step("tlb_jump_into_page", {{3, missPage}});
    // The first step only performs the jump. The miss belongs to the next fetch, so the counts are
    // taken again from here.
    ASSERT_EQ(cpuRegs.pc, missPage);
    const u32 cycle = cpuRegs.cycle;
    const u32 accum = eeOpCycleAccum;
    entriesBefore = eeExceptionEntries;
    eeInterpreterCpu.StepOne();
    EXPECT_EQ(cpuRegs.pc, refillVector) << "not one word past it";
    // Here EPC is the fetch address itself, not 4 less, since no instruction was fetched for pc to
    // have moved past.
    EXPECT_EQ(cop0().EPC, missPage);
    EXPECT_EQ(cop0().BadVAddr, missPage);
    EXPECT_EQ(cop0().Cause, eeExcTlbLoad);
    EXPECT_EQ(cpuRegs.cycle, cycle);
    EXPECT_EQ(eeOpCycleAccum, accum) << "nothing was charged";
    EXPECT_EQ(eeExceptionEntries - entriesBefore, 1u);
}

TEST_F(TlbMiss, TheMissSetsContextAndEntryHiFromTheAddress)
{
    cop0().Context = 0xffffffff;
    cop0().EntryHi = 0x12344005;
    // The handler takes pc as already past the faulting instruction, so 0x00100004 gives an EPC of
    // 0x00100000.
    cpuRegs.pc = 0x00100004;
    cpuTlbMissStore(0x00400000, 0);
    // The top nine and low four bits of Context are kept. The field between them gets address >>
    // 13, here 0x200, shifted left by 4: 0xff800000 + 0x2000 + 0xf.
    EXPECT_EQ(cop0().Context, 0xff80200fu);
    // The page number is replaced and the low bits, 5 here, stay.
    EXPECT_EQ(cop0().EntryHi, 0x00400005u);
    EXPECT_EQ(cop0().BadVAddr, 0x00400000u);
    EXPECT_EQ(cop0().Cause, 0xcu);
    EXPECT_EQ(cop0().EPC, 0x00100000u);

    // BEV and ERL do not move the refill vector.
    cop0().Status = eeStatusBev | eeStatusErl;
    // The assignment to Status also cleared the EXL bit left by the first miss, without which this
    // one would go to the general vector.
    cpuRegs.pc = 0x00100004;
    cpuTlbMissLoad(0xfffff000, 0);
    EXPECT_EQ(cpuRegs.pc, refillVector);
    EXPECT_EQ(cop0().Context & 0x007ffff0, 0x007ffff0u);
    // Entries cover page pairs, so bit 12 of the address is dropped: 0xfffff000 becomes
    // 0xffffe000, plus the kept 5.
    EXPECT_EQ(cop0().EntryHi, 0xffffe005u);
}

} // namespace
