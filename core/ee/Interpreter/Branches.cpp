// Jumps and integer branches. pc holds the delay slot's address when they run. A taken branch
// goes through eeDoBranch, which runs the delay slot, moves pc and runs the event test; what
// differs between them is the condition, the link, and what happens when not taken.
#include "core/base/EeEvents.h"
#include "core/ee/Interpreter/EeInterpOps.h"
#include "core/ee/Interpreter/EeOperands.h"
#include "core/ee/Interpreter/Interpreter.h"

namespace EeInterp
{

namespace
{

u32 branchTarget()
{
    return cpuRegs.pc + (static_cast<u32>(opSimm()) << 2);
}

// The top four bits come from the delay slot's address.
u32 jumpTarget()
{
    return (cpuRegs.pc & 0xf0000000) | ((cpuRegs.code & 0x03ffffff) << 2);
}

// The address after the delay slot, zero-extended unlike other 32-bit results; written
// before the delay slot runs.
void link(u32 reg)
{
    setGpr64(reg, static_cast<u64>(cpuRegs.pc + 4));
}

enum class NotTaken {
    FallThrough, // the delay slot runs as the next instruction
    EventTest,   // BEQ and BNE: the event test runs, without the fold
    SkipSlot,    // branch-likely: the delay slot is nullified, then the event test
};

template <NotTaken Otherwise> void branchIf(bool taken, bool links = false)
{
    if (taken) {
        if (links) link(eeGpr_ra);
        eeDoBranch(branchTarget());
        return;
    }
    if (Otherwise == NotTaken::SkipSlot) eeNullifyDelaySlot();
    if (Otherwise != NotTaken::FallThrough) eeEventTest();
}

s64 rsValue()
{
    return gprS64(opRs());
}

bool rsEqualsRt()
{
    return gprU64(opRs()) == gprU64(opRt());
}

} // namespace

void J()
{
    eeDoBranch(jumpTarget());
}
void JAL()
{
    link(eeGpr_ra);
    eeDoBranch(jumpTarget());
}
void JR()
{
    eeDoBranch(gprU32(opRs()));
}
// The target is read before the link is written, so rd = rs jumps to the old rs.
void JALR()
{
    const u32 target = gprU32(opRs());
    link(opRd());
    eeDoBranch(target);
}

void BEQ()
{
    branchIf<NotTaken::EventTest>(rsEqualsRt());
}
void BNE()
{
    branchIf<NotTaken::EventTest>(!rsEqualsRt());
}
void BLEZ()
{
    branchIf<NotTaken::FallThrough>(rsValue() <= 0);
}
void BGTZ()
{
    branchIf<NotTaken::FallThrough>(rsValue() > 0);
}
void BLTZ()
{
    branchIf<NotTaken::FallThrough>(rsValue() < 0);
}
void BGEZ()
{
    branchIf<NotTaken::FallThrough>(rsValue() >= 0);
}
// The link is written only when the branch is taken.
void BLTZAL()
{
    branchIf<NotTaken::FallThrough>(rsValue() < 0, true);
}
void BGEZAL()
{
    branchIf<NotTaken::FallThrough>(rsValue() >= 0, true);
}

void BEQL()
{
    branchIf<NotTaken::SkipSlot>(rsEqualsRt());
}
void BNEL()
{
    branchIf<NotTaken::SkipSlot>(!rsEqualsRt());
}
void BLEZL()
{
    branchIf<NotTaken::SkipSlot>(rsValue() <= 0);
}
void BGTZL()
{
    branchIf<NotTaken::SkipSlot>(rsValue() > 0);
}
void BLTZL()
{
    branchIf<NotTaken::SkipSlot>(rsValue() < 0);
}
void BGEZL()
{
    branchIf<NotTaken::SkipSlot>(rsValue() >= 0);
}
void BLTZALL()
{
    branchIf<NotTaken::SkipSlot>(rsValue() < 0, true);
}
void BGEZALL()
{
    branchIf<NotTaken::SkipSlot>(rsValue() >= 0, true);
}

} // namespace EeInterp
