/*
 * Resets the IOP's registers and timing, its hardware and the open host files, and enters its
 * exception handler by filling Cause, EPC and Status and moving pc to the vector.
 */
#include "core/iop/IopCore.h"

#include <cstring>

#include "core/base/EeEvents.h"
#include "core/iop/IopBios.h"
#include "core/iop/IopHw.h"

const IopCpuProvider* iopCpu = &iopInterpreterCpu;

void iopRaiseException(u32 code, bool inDelaySlot)
{
    u32& cause = iopRegs.cp0[iopCop0Cause];
    cause = (cause & ~0x7fu) | code;
    // EPC points at the branch, one instruction back, so that returning from the handler runs the
    // branch and its delay slot again.
    if (inDelaySlot) {
        cause |= iopCauseBd;
        iopRegs.cp0[iopCop0Epc] = iopRegs.pc - 4;
    } else {
        cause &= ~iopCauseBd;
        iopRegs.cp0[iopCop0Epc] = iopRegs.pc;
    }
    u32& status = iopRegs.cp0[iopCop0Status];
    iopRegs.pc = (status & iopStatusBev) ? 0xbfc00180 : 0x80000080;
    // Kernel mode with interrupts off; the previous two mode pairs move up the stack.
    status = (status & ~0x3fu) | ((status & 0xf) << 2);
}

void iopCoreReset()
{
    std::memset(&iopRegs, 0, sizeof(iopRegs));
    iopRegs.pc = iopResetPc;
    iopRegs.cp0[iopCop0Status] = iopResetStatus;
    iopRegs.cp0[iopCop0Prid] = iopResetPrid;
    iopReturnedCycles = 0;
    iopCycleBudget = -1;
    iopInDelaySlot = false;
    iopBranchTaken = false;
    iopEventDeadline = iopRegs.cycle + 4;
    iopHwReset();
    hostFdReleaseAll();
}
