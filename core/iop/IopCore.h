// The IOP's architectural state and its exchangeable execution engine. Savestates store the
// register file as a raw image and generated code addresses it by offset, so its layout is fixed.
#pragma once

#include <cstddef>

#include "SystemBase/LogSources.h"
#include "Utilities/Dependencies.h"

struct IopCpuRegisters {
    u32 gpr[32]; // r0 is never written by the interpreter; r31 is the link register
    u32 hi;
    u32 lo;
    u32 cp0[32];
    u32 cp2Data[32];    // kept, never executed
    u32 cp2Control[32]; // kept, never executed
    u32 pc;             // the next instruction to fetch
    u32 code;           // the instruction being executed
    u32 cycle;          // one per executed instruction
    u32 interrupt;      // bit n: IOP event n pending
    u32 sCycle[32];     // cycle at which event n was scheduled
    s32 eCycle[32];     // its delay in IOP cycles
};
static_assert(sizeof(IopCpuRegisters) == 792, "IopCpuRegisters is the 792-byte savestate image");
static_assert(offsetof(IopCpuRegisters, hi) == 128 && offsetof(IopCpuRegisters, lo) == 132);
static_assert(offsetof(IopCpuRegisters, cp0) == 136);
static_assert(offsetof(IopCpuRegisters, cp2Data) == 264);
static_assert(offsetof(IopCpuRegisters, cp2Control) == 392);
static_assert(offsetof(IopCpuRegisters, pc) == 520 && offsetof(IopCpuRegisters, code) == 524);
static_assert(offsetof(IopCpuRegisters, cycle) == 528 && offsetof(IopCpuRegisters, interrupt) == 532);
static_assert(offsetof(IopCpuRegisters, sCycle) == 536 && offsetof(IopCpuRegisters, eCycle) == 664);

// COP0 registers with a meaning; the others are plain storage.
enum IopCop0Index : int {
    iopCop0Status = 12,
    iopCop0Cause = 13,
    iopCop0Epc = 14,
    iopCop0Prid = 15,
};

static const u32 iopStatusBev = 1u << 22;
static const u32 iopStatusIsolateCache = 1u << 16;
static const u32 iopCauseBd = 1u << 31;

// Cause values (ExcCode << 2) of the exceptions the IOP takes.
static const u32 iopExcInterrupt = 0x00;
static const u32 iopExcSyscall = 0x20;
static const u32 iopExcBreak = 0x24;

static const u32 iopResetPc = 0xbfc00000;
static const u32 iopResetStatus = 0x10900000;
static const u32 iopResetPrid = 0x1f;

// One IOP cycle stands for this many EE cycles.
static const s32 iopEeCyclesPerCycle = 8;

alignas(16) inline IopCpuRegisters iopRegs;
// The IOP's trace lines begin with its program counter and cycle count.
inline const bool iopTraceClockSet = (traceIopClock = {&iopRegs.pc, &iopRegs.cycle}, true);
// The IOP cycle at which the next IOP event test is due.
inline u32 iopEventDeadline;
// Set while a delay slot executes, and by every taken branch.
inline bool iopInDelaySlot;
inline bool iopBranchTaken;

struct IopCpuProvider {
    void (*ReserveMemory)();
    void (*ResetState)();
    // Runs without end.
    void (*RunLoop)();
    // Runs the IOP for eeCycles EE cycles, ending at the first taken branch once they are used
    // up; returns the EE cycles still owed, zero or negative when the slice ran to its end.
    s32 (*RunCycles)(s32 eeCycles);
    // Forgets translations of count words from address.
    void (*ClearRange)(u32 address, u32 count);
    void (*ReleaseMemory)();
    u32 (*GetCacheSize)();
    void (*SetCacheSize)(u32 bytes);
};
static_assert(offsetof(IopCpuProvider, ReserveMemory) == 0 * sizeof(void*));
static_assert(offsetof(IopCpuProvider, RunCycles) == 3 * sizeof(void*));
static_assert(offsetof(IopCpuProvider, ClearRange) == 4 * sizeof(void*));
static_assert(offsetof(IopCpuProvider, SetCacheSize) == 7 * sizeof(void*));
static_assert(sizeof(IopCpuProvider) == 8 * sizeof(void*), "eight slots");

extern const IopCpuProvider iopInterpreterCpu;
// The active engine.
extern const IopCpuProvider* iopCpu;

// Enters the exception handler; code is the Cause value (ExcCode << 2).
void iopRaiseException(u32 code, bool inDelaySlot);

// Clears the register file, sets the reset values and resets the IOP hardware.
void iopCoreReset();
