// Guest exceptions and interrupts of the EE. They are taken inside the emulated state: the entry
// rewrites Cause, EPC, Status and pc the way the R5900 does, and execution continues at the
// vector. Nothing here throws a host exception.
#pragma once

#include "Utilities/Dependencies.h"
#include "core/base/EeRegisters.h"

// Values written to Cause (bits 2-6 hold the MIPS exception code).
enum EeExceptionCode : u32 {
    eeExcTlbLoad = 0x08,
    eeExcTlbStore = 0x0c,
    eeExcSyscall = 0x20,
    eeExcBreak = 0x24,
    eeExcOverflow = 0x30,
    eeExcTrap = 0x34,
    eeExcIntcLine = 0x400, // IP2
    eeExcDmacLine = 0x800, // IP3
    eeExcTimer = 0x8000,   // IP7
};

static const u32 eeCauseCodeMask = 0x7c;
static const u32 eeCauseBd = 0x80000000;

// Callers leave pc at the instruction that caused the exception, or for interrupts at the next
// one to execute. inDelaySlot is the current cpuRegs.inDelaySlot.
void cpuException(u32 code, u32 inDelaySlot);

// Entered by the TLB-miss handlers of the memory map's regions, from inside a load, a store or
// an instruction fetch: pc already points past the instruction that missed. code is
// eeExcTlbLoad or eeExcTlbStore.
void cpuTlbMiss(u32 address, u32 code, u32 inDelaySlot);
void cpuTlbMissLoad(u32 address, u32 inDelaySlot);
void cpuTlbMissStore(u32 address, u32 inDelaySlot);

// Counts every exception entry (cpuException and cpuTlbMiss). An instruction compares it
// around a memory access to learn that the access entered a TLB miss, so that it neither
// writes its target register nor completes a read-modify-write.
extern u32 eeExceptionEntries;

// Set by the unaligned stores around the read of their read-modify-write: a miss on that read
// is a store miss.
extern bool eeTlbMissReadForStore;

// EIE and IE set, EXL and ERL clear.
bool eeInterruptsEnabled();

// The registers of the interrupt controller and the DMA controller that the line test reads.
struct EeInterruptLineRegs {
    u32 intcStat;
    u32 intcMask;
    u32 dmacStat;
    u32 dmacCtrl;
    u32 dmacEnabler;
};

// The pending lines as Cause bits (eeExcIntcLine, eeExcDmacLine), 0 when none.
u32 eeInterruptLines(const EeInterruptLineRegs& regs);
// Takes a pending INTC or DMAC interrupt when it is unmasked and interrupts are enabled.
void eeTestInterruptLines(const EeInterruptLineRegs& regs);

// Advances Count and takes the timer interrupt; ignores IE, EIE and EXL, as the R5900 does.
void eeTestTimerInterrupt();

// Resets the EE core and the units reset with it.
void eeCoreReset();
