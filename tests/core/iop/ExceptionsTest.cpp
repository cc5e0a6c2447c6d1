// SYSCALL and BREAK in and out of a branch delay slot: EPC, Cause's code and BD, the vector chosen
// by BEV, the push of the KU/IE stack, and the branch target dropped after a slot that raised.
#include "IopTestSupport.h"

#include "core/iop/IopInterpreter.h"

namespace
{

using IopExceptions = IopGuestTest;

const u32 at = 0x2000;
const u32 syscallWord = 0x0000000c;
const u32 breakWord = 0x0000000d;
const u32 branchAhead = 0x10000004; // beq $0, $0, +0x10: target at + 4 + 0x10

TEST_F(IopExceptions, SyscallAndBreakInAndOutOfADelaySlot)
{
    struct Case {
        bool inSlot;
        u32 word;
        bool bev;
        u32 cause;
        u32 epc;
        u32 vector;
        const char* why;
    };
    const Case cases[] = {
        {false, syscallWord, false, 0x00000420, at, 0x80000080, "SYSCALL: EPC at the instruction"},
        {false, breakWord, true, 0x00000424, at, 0xbfc00180, "BREAK with BEV: the ROM vector"},
        {true, syscallWord, false, 0x80000420, at, 0x80000080, "in a slot: BD, EPC at the branch"},
        {true, breakWord, true, 0x80000424, at, 0xbfc00180, "BREAK in a slot with BEV"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        PrepareSnippet("add_no_trap");
        if (c.inSlot)
            PlaceWords(at, {branchAhead, c.word});
        else
            PlaceWords(at, {c.word});
        iopRegs.pc = at;
        // The code bits are replaced; the pending-interrupt bits above them stay.
        iopRegs.cp0[iopCop0Cause] = 0x0000047c;
        // KUo/IEo KUp/IEp KUc/IEc = 00 11 01: the stack moves up by one pair.
        const u32 bev = c.bev ? iopStatusBev : 0;
        iopRegs.cp0[iopCop0Status] = bev | 0x0000000d;

        iopInterpretOne();
        EXPECT_EQ(iopRegs.cp0[iopCop0Cause], c.cause);
        EXPECT_EQ(iopRegs.cp0[iopCop0Epc], c.epc);
        EXPECT_EQ(iopRegs.pc, c.vector) << "the branch target is dropped";
        EXPECT_EQ(iopRegs.cp0[iopCop0Status], bev | 0x00000034);
        EXPECT_FALSE(iopInDelaySlot);
    }

    // A later SYSCALL outside a slot clears BD again.
    PlaceWords(at + 0x100, {syscallWord});
    iopRegs.pc = at + 0x100;
    iopInterpretOne();
    EXPECT_EQ(iopRegs.cp0[iopCop0Cause], 0x00000420u);
    EXPECT_EQ(iopRegs.cp0[iopCop0Epc], at + 0x100);
}

TEST_F(IopExceptions, ABranchWhoseSlotRaisesNothingGoesToItsTarget)
{
    PrepareSnippet("add_no_trap");
    PlaceWords(at, {branchAhead, 0x24050001}); // the slot: addiu $5, $0, 1
    iopRegs.pc = at;
    iopInterpretOne();
    EXPECT_EQ(iopRegs.pc, at + 0x14);
    EXPECT_EQ(iopRegs.gpr[5], 1u);
    EXPECT_EQ(iopRegs.cycle, 2u) << "the branch and its slot";
}

} // namespace
