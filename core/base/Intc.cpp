#include "core/base/Intc.h"

#include "core/base/EeEvents.h"
#include "core/base/EeRegisters.h"

namespace
{

const u32 statusIm2 = 1u << 10;
const u32 statusIm3 = 1u << 11;
const s32 bringForwardCycles = 4;

// The same condition as the exception entry's, read here from Status directly so that the
// interrupt controller does not depend on the exception code.
bool lineEnabled(u32 imBit)
{
    const u32 status = cpuRegs.cop0.n.Status;
    return (status & imBit) && (status & eeStatusEie) && (status & eeStatusIe) &&
           !(status & (eeStatusExl | eeStatusErl));
}

void bringForward()
{
    eeSetNextEventDelta(bringForwardCycles);
    // A raise from inside an IOP slice must end that slice for the EE to reach its event test.
    if (eventTestBusy) iopBreakSlice();
}

void testIntcLine()
{
    if (lineEnabled(statusIm2) && (intcMask() & intcStat())) bringForward();
}

} // namespace

void intcRaiseIrq(u32 n)
{
    intcStat() |= 1u << n;
    if (intcMask() & (1u << n)) testIntcLine();
}

void dmacTestInterrupt()
{
    const u32 stat = dmacStat();
    if (!lineEnabled(statusIm3)) return;
    if (((stat & 0xffff) & (stat >> 16)) || (stat & dmacStatBeis)) bringForward();
}

void intcWriteStat(u32 v)
{
    intcStat() &= ~v;
}

void intcWriteMask(u32 v)
{
    intcMask() ^= v & 0xffff;
    testIntcLine();
}
