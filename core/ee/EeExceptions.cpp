#include "core/ee/EeExceptions.h"

#include "Utilities/Console.h"
#include "SystemBase/CoreConfig.h"
#include "SystemBase/PluginEntries.h"
#include "core/base/EeEvents.h"
#include "core/base/EeRegisters.h"
#include "core/cdvd/BootInfo.h"
#include "core/ee/BootHooks.h"
#include "core/ee/EeCounters.h"
#include "core/ee/Interpreter/Interpreter.h"
#include "core/gs/GsRing.h"
#include "core/iop/IopCore.h"
#include "core/iop/IopMemory.h"
#include "core/memory/EeHwRegs.h"
#include "core/memory/VmMemory.h"

u32 eeExceptionEntries;
bool eeTlbMissReadForStore;

namespace
{

const u32 vectorBase = 0x80000000;
const u32 vectorBaseBev = 0xbfc00200;
const u32 offsetRefill = 0x000;
const u32 offsetGeneral = 0x180;
const u32 offsetInterrupt = 0x200;

EeCop0Named& cop0()
{
    return cpuRegs.cop0.n;
}

u32 vectorOffset(u32 code)
{
    const u32 excCode = code & eeCauseCodeMask;
    if (excCode >= eeExcTlbLoad && excCode <= eeExcTlbStore) return offsetRefill;
    if (excCode == 0) return offsetInterrupt;
    return offsetGeneral;
}

// EPC and BD of an exception taken with EXL clear. faultPc is the address of the instruction
// that raised it; in a delay slot the branch before it is where the guest must resume.
void setReturnAddress(u32 faultPc, u32 inDelaySlot)
{
    if (inDelaySlot) {
        MainConsole.WriteWarning("branch delay!!");
        cop0().EPC = faultPc - 4;
        cop0().Cause |= eeCauseBd;
    } else {
        cop0().EPC = faultPc;
        cop0().Cause &= ~eeCauseBd;
    }
}

} // namespace

void cpuException(u32 code, u32 inDelaySlot)
{
    ++eeExceptionEntries;
    // Tells an interrupted branch not to jump.
    cpuRegs.inDelaySlot = 0;
    cop0().Cause = code & 0xffff;

    if (cop0().Status & eeStatusErl) {
        MainConsole.WriteError("*LUDRA* FIX ME: Level 2 cpuException");
        cpuRegs.pc = eeResetPc;
        MainConsole.WriteWarning("Reset request");
        return;
    }

    u32 offset = vectorOffset(code);
    if (!(cop0().Status & eeStatusExl)) {
        cop0().Status |= eeStatusExl;
        setReturnAddress(cpuRegs.pc, inDelaySlot);
    } else {
        offset = offsetGeneral;
    }
    cpuRegs.pc = ((cop0().Status & eeStatusBev) ? vectorBaseBev : vectorBase) + offset;
}

void cpuTlbMiss(u32 address, u32 code, u32 inDelaySlot)
{
    ++eeExceptionEntries;
    MainConsole.WriteError("cpuTlbMiss pc:%x, cycl:%x, addr: %x, status=%x, code=%x", cpuRegs.pc,
                           cpuRegs.cycle, address, cop0().Status, code);

    cop0().BadVAddr = address;
    cop0().Context = (cop0().Context & 0xff80000f) | ((address >> 9) & 0x007ffff0);
    cop0().EntryHi = (address & 0xffffe000) | (cop0().EntryHi & 0x1fff);
    cop0().Cause = code;

    // Entered like every other exception in a delay slot, so that the branch does not carry pc
    // away from the refill vector and the handler returns to the branch. The refill vector
    // itself ignores BEV and ERL.
    cpuRegs.inDelaySlot = 0;
    if (!(cop0().Status & eeStatusExl)) {
        // pc already points past the load, store or fetch that missed.
        setReturnAddress(cpuRegs.pc - 4, inDelaySlot);
        cpuRegs.pc = vectorBase + offsetRefill;
    } else {
        if (inDelaySlot) MainConsole.WriteWarning("branch delay!!");
        cpuRegs.pc = vectorBase + offsetGeneral;
    }
    cop0().Status |= eeStatusExl;
}

void cpuTlbMissLoad(u32 address, u32 inDelaySlot)
{
    cpuTlbMiss(address, eeExcTlbLoad, inDelaySlot);
}

void cpuTlbMissStore(u32 address, u32 inDelaySlot)
{
    cpuTlbMiss(address, eeExcTlbStore, inDelaySlot);
}

bool eeInterruptsEnabled()
{
    const u32 status = cop0().Status;
    return (status & eeStatusEie) && (status & eeStatusIe) && !(status & (eeStatusExl | eeStatusErl));
}

u32 eeInterruptLines(const EeInterruptLineRegs& regs)
{
    u32 lines = 0;
    if (regs.intcStat && (regs.intcStat & regs.intcMask)) lines |= eeExcIntcLine;
    const bool dmacPending = ((regs.dmacStat & 0xffff) & (regs.dmacStat >> 16)) || (regs.dmacStat & 0x8000);
    const bool dmacEnabled = (regs.dmacCtrl & 1) && ((regs.dmacEnabler >> 16) & 0xff) != 1;
    if (dmacPending && dmacEnabled) lines |= eeExcDmacLine;
    return lines;
}

void eeTestInterruptLines(const EeInterruptLineRegs& regs)
{
    const u32 lines = eeInterruptLines(regs);
    // The line bits sit where Status keeps their mask bits, IM2 and IM3.
    if ((lines & cop0().Status) && eeInterruptsEnabled()) cpuException(lines, cpuRegs.inDelaySlot);
}

void eeTestTimerInterrupt()
{
    cop0().Count += cpuRegs.cycle - lastCountCycle;
    lastCountCycle = cpuRegs.cycle;
    if (!(cop0().Status & eeStatusIm7)) return;
    // Count has reached Compare and passed it by less than 1000; the window may cross 2^32.
    if (cop0().Count - cop0().Compare < 1000) {
        MainConsole.WriteLineColored(Color_Magenta, "timr intr: %x, %x", cop0().Count, cop0().Compare);
        cpuException(eeExcTimer, cpuRegs.inDelaySlot);
    }
}

void eeCoreReset()
{
    mtvuWaitIdle();
    if (gsThreadExists()) gsRingWaitGs(true);

    sysGetVmMemory().ResetAll();

    eeResetRegisterFile();
    // Count and the performance counters measure from the reset, not from the old cycle.
    lastCountCycle = cpuRegs.cycle;
    lastPerfCycle[0] = cpuRegs.cycle;
    lastPerfCycle[1] = cpuRegs.cycle;
    // The costs of instructions not yet charged to the cycle count belong to the machine before
    // the reset.
    eeOpCycleAccum = 0;

    eeEventDeadline = cpuRegs.cycle + 4;
    iopCyclesOwed = 0;
    iopSyncCycle = cpuRegs.cycle;

    eeHwReset();
    eeCountersInit();
    iopCoreReset();

    eeGameStartedFlag = false;
    eeFastBootPending = coreConfig.FastBoot;
    eeDeci2Reset();
    bootElfCrc = 0;
    bootDiscSerial.Clear();
    bootElfEntry = bootElfEntryNone;
    if (USBsetRAM) USBsetRAM(iopMemory);
    bootElfName.Clear();
}
