// The IOP run in slices by the EE: a slice ends at the first taken branch once its budget of EE
// cycles (8 per instruction) is used up, an EE event due soon cuts it short with the rest owed,
// and over many event tests the IOP keeps pace with the EE. Also the import-call hook of J.
#include "IopTestSupport.h"

#include <random>
#include <vector>

#include "SystemBase/PluginEntries.h"
#include "core/base/EeEvents.h"
#include "core/base/IopEvents.h"
#include "core/iop/IopBios.h"
#include "core/iop/IopCounters.h"
#include "core/iop/IopInterpreter.h"
#include "core/iop/IopMemory.h"

namespace
{

const u32 nop = 0;
const u32 addiu2 = 0x24420001;     // addiu $2, $2, 1
const u32 branchSelf = 0x1000ffff; // b .
const u32 notTaken = 0x14000040;   // bne $0, $0, +0x100
const u32 storeDev9 = 0xad000000;  // sw $0, 0($8)
const u32 loadDev9 = 0x8d000000;   // lw $0, 0($8)
const u32 at = 0x3000;

class IopSlices : public IopGuestTest
{
protected:
    void SetUp() override
    {
        IopGuestTest::SetUp();
        // Nothing of the counters comes due.
        iopNextCounterStart = iopRegs.cycle;
        iopNextCounterDelta = 0x10000000;
    }
    void TearDown() override
    {
        DEV9write32 = savedWrite32;
        DEV9read32 = savedRead32;
    }

    void Place(const std::vector<u32>& words)
    {
        PlaceWords(at, words);
        iopRegs.pc = at;
    }

    void (*savedWrite32)(u32, u32) = DEV9write32;
    u32 (*savedRead32)(u32) = DEV9read32;
};

TEST_F(IopSlices, ASliceEndsAtTheFirstTakenBranchAfterItsBudget)
{
    std::vector<u32> program(99, addiu2);
    program.push_back(branchSelf);
    program.push_back(nop);
    Place(program);
    const u32 before = iopRegs.cycle;
    EXPECT_EQ(iopInterpreterCpu.RunCycles(16), 16 - 808 + iopReturnedCycles);
    EXPECT_EQ(iopReturnedCycles, 0);
    EXPECT_EQ(iopRegs.cycle - before, 101u) << "99 adds, the branch and its slot";
    EXPECT_EQ(iopRegs.gpr[2], 99u);
    EXPECT_EQ(iopRegs.pc, at + 99 * 4);
}

TEST_F(IopSlices, NoBudgetRunsNothing)
{
    Place({addiu2, branchSelf, nop});
    for (s32 budget : {0, -5}) {
        const u32 before = iopRegs.cycle;
        EXPECT_EQ(iopInterpreterCpu.RunCycles(budget), budget);
        EXPECT_EQ(iopRegs.cycle, before);
        EXPECT_EQ(iopRegs.pc, at);
    }
}

TEST_F(IopSlices, NotTakenBranchesNeverEndASlice)
{
    Place({notTaken, nop, notTaken, nop, branchSelf, nop});
    EXPECT_EQ(iopInterpreterCpu.RunCycles(8), 8 - 6 * 8);
    EXPECT_EQ(iopRegs.cycle, 6u);
    EXPECT_EQ(iopRegs.pc, at + 16);
}

TEST_F(IopSlices, AnEeEventScheduledInsideTheSliceEndsItAtTheNextTakenBranch)
{
    Place({storeDev9, addiu2, addiu2, addiu2, branchSelf, nop});
    iopRegs.gpr[8] = 0x10000000;
    DEV9write32 = [](u32, u32) { eeScheduleEvent(EeEvent::Sif0, 20); };
    // 800 given; the store leaves 792, which the EE takes back; five more instructions overrun.
    EXPECT_EQ(iopInterpreterCpu.RunCycles(800), -40 + 792);
    EXPECT_EQ(iopRegs.cycle, 6u);
    EXPECT_EQ(iopRegs.pc, at + 16);
    eeClearEvent(EeEvent::Sif0);
}

// The IOP loops over a read of the DEV9 window whose plugin entry now and then takes the rest of
// the slice back, as an EE interrupt raised there does; IOP events come and go. After every pass
// of the EE's event test the IOP has run what it was owed to within one loop turn, and the next
// deadline honours the IOP's next event and its catch-up.
TEST_F(IopSlices, OverManyEventTestsTheIopKeepsPaceWithTheEe)
{
    Place({loadDev9, branchSelf - 1, nop}); // lw; b -8; nop
    iopRegs.gpr[8] = 0x10000000;
    static std::mt19937 random;
    random.seed(19);
    DEV9read32 = [](u32) -> u32 {
        if (random() % 40 == 0) iopBreakSlice();
        return 0;
    };
    const u32 eeStart = cpuRegs.cycle;
    const u32 iopStart = iopRegs.cycle;
    iopSyncCycle = eeStart;
    iopCyclesOwed = 0;
    for (int pass = 0; pass < 20000; ++pass) {
        SCOPED_TRACE(pass);
        if (random() % 8 == 0) iopScheduleEvent(IopEvent::Dev9, static_cast<s32>(random() % 600));
        const s32 ahead = static_cast<s32>(eeEventDeadline - cpuRegs.cycle);
        cpuRegs.cycle += (ahead > 0 ? static_cast<u32>(ahead) : 0) + random() % 8;
        eeEventTest();

        const s64 eeElapsed = static_cast<u32>(cpuRegs.cycle - eeStart);
        const s64 iopElapsed = static_cast<u32>(iopRegs.cycle - iopStart);
        ASSERT_EQ(eeElapsed - iopElapsed * 8, iopCyclesOwed) << "owed is what the EE ran beyond the IOP";
        if (iopCyclesOwed <= 0)
            ASSERT_GT(iopCyclesOwed, -3 * 8) << "a slice overruns by less than a loop turn";

        const s32 next = static_cast<s32>(eeEventDeadline - cpuRegs.cycle);
        if (iopCyclesOwed > 192) ASSERT_LE(next, 48) << "far behind: the next pass comes soon";
        const s64 iopDistance = static_cast<s32>(iopEventDeadline - iopRegs.cycle);
        const s64 bound = iopDistance * 8 - iopCyclesOwed;
        ASSERT_LE(next, bound < 0 ? 0 : bound) << "the IOP's next event is not missed";
    }
}

TEST_F(IopSlices, AJumpIntoAnImportStubAsksTheHostFirst)
{
    struct Case {
        u32 slot;
        bool handled;
        u32 pc;
        u32 instructions;
        const char* why;
    };
    const Case cases[] = {
        {0x2400000e, true, 0x5000, 1, "sysmem 14 handled: back at ra, the slot skipped"},
        {0x2400000f, false, at + 0x100, 2, "sysmem 15: not handled, the jump runs"},
        {0x24010001, false, at + 0x100, 2, "addiu $1: no import stub"},
    };
    // An import header naming sysmem in front of the stub; the name lies 12 bytes on.
    PlaceWords(at - 0x20, {0x41e00000, 0, 0, 0x6d737973, 0x00006d65});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Place({0x08000000 | ((at + 0x100) >> 2), c.slot});
        iopRegs.gpr[31] = 0x5000;
        iopRegs.gpr[29] = 0x8000;
        iopRegs.gpr[4] = 0x9000;
        const u32 before = iopRegs.cycle;
        iopInterpretOne();
        EXPECT_EQ(iopRegs.pc, c.pc);
        EXPECT_EQ(iopRegs.cycle - before, c.instructions);
        EXPECT_EQ(iopRead32(0x8000) == 0x9000, c.handled) << "Kprintf stores a0 at sp";
        iopWrite32(0x8000, 0);
    }
}

} // namespace
