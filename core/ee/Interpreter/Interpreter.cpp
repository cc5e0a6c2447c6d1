#include "core/ee/Interpreter/Interpreter.h"

#include "core/ee/R5900Exceptions.h"
#include "SystemBase/CoreConfig.h"
#include "core/base/EeEvents.h"
#include "core/base/EeRegisters.h"
#include "core/cdvd/BootInfo.h"
#include "core/debug/TraceLines.h"
#include "core/ee/BootHooks.h"
#include "core/ee/CoreThreadLink.h"
#include "core/ee/EeCpuProvider.h"
#include "core/ee/EeExceptions.h"
#include "core/ee/EeOpcodes.h"
#include "core/gs/GsRing.h"
#include "core/memory/Vtlb.h"

u32 eeOpCycleAccum;

namespace
{

// Inlined into the run loops even with the tracing test in it: a call per instruction costs
// the loops a fifth of their speed.
[[gnu::always_inline]] inline void interpretOne()
{
    const u32 fetchAt = cpuRegs.pc;
    // pc moves past the word before the fetch, so that a TLB miss on the fetch finds pc where
    // a miss inside an instruction finds it, and reports the fetch address as EPC.
    cpuRegs.pc = fetchAt + 4;
    const u32 entriesBefore = eeExceptionEntries;
    cpuRegs.code = eeRead32(fetchAt);
    // The fetch entered the refill handler: nothing was fetched, nothing is charged.
    if (eeExceptionEntries != entriesBefore) return;

    // SPECIAL words, the most common class, are looked up in their table directly instead of
    // through the class row's selector, which returns the same row.
    const u32 code = cpuRegs.code;
    const u32 primary = code >> 26;
    const EeOpcodeInfo* row;
    if (primary == 0) {
        row = &eeOpTable_SPECIAL[code & 0x3f];
    } else {
        row = &eeOpTable_Main[primary];
        while (row->selectSubclass)
            row = row->selectSubclass();
    }
    if (__builtin_expect(coreConfig.Trace.Enabled, 0)) eeTraceInstruction();
    eeOpCycleAccum += row->cycles & 0xff;
    row->interpret();
}

void runUntil(u32 address)
{
    do
        interpretOne();
    while (cpuRegs.pc != address);
}

void interpResetState()
{
    cpuRegs.inDelaySlot = 0;
}

void interpNothing() {}

void interpRethrow(const Exception::BaseException& ex)
{
    ex.ThrowCopy();
}

void interpRethrowCpu(const BaseR5900Exception& ex)
{
    ex.ThrowCopy();
}

void interpClearRange(u32, u32) {}

u32 interpGetCacheSize()
{
    return 0;
}

void interpSetCacheSize(u32) {}

} // namespace

void eeInterpretOne()
{
    interpretOne();
}

void eeExecuteDelaySlot(u32 target)
{
    cpuRegs.inDelaySlot = 1;
    try {
        interpretOne();
    } catch (...) {
        // A host exception from the slot: the slot counts as skipped, so that the next guest
        // exception sees neither a stale delay-slot mark nor a lost target.
        if (cpuRegs.inDelaySlot) {
            cpuRegs.inDelaySlot = 0;
            cpuRegs.pc = target;
        }
        throw;
    }
    // A cleared mark means the slot raised an exception and pc already holds its vector.
    if (cpuRegs.inDelaySlot) {
        cpuRegs.pc = target;
        cpuRegs.inDelaySlot = 0;
    }
}

void eeInterpEventTest()
{
    cpuRegs.cycle += eeOpCycleAccum >> 3;
    eeOpCycleAccum &= 7;
    eeEventTest();
}

void eeNullifyDelaySlot()
{
    cpuRegs.pc += 4;
}

void eeDoBranch(u32 target)
{
    eeExecuteDelaySlot(target);
    eeInterpEventTest();
}

void eeInterpRunLoop()
{
    try {
        if (eeFastBootPending) {
            runUntil(eeBiosLoaderAddress);
            eeBootHookReplaceOsdsys();
        }
        if (bootElfEntry == bootElfEntryNone) {
            for (;;)
                interpretOne();
        }
        runUntil(bootElfEntry);
        eeGameStarting();
    } catch (Exception::ExitCpuExecute&) {
    }
}

void eeInterpTestStopRequest()
{
    if (eeCoreThreadLink().HasPendingStateChange()) throw Exception::ExitCpuExecute();
}

const EeCpuProvider eeInterpreterCpu = {
    interpNothing,    // ReserveMemory
    interpNothing,    // ReleaseMemory
    interpResetState, // ResetState
    eeInterpretOne,   // StepOne
    eeInterpRunLoop,  // RunLoop
    eeInterpTestStopRequest, interpRethrow,      interpRethrowCpu,
    interpClearRange,        interpGetCacheSize, interpSetCacheSize,
};

const EeCpuProvider* eeCpu = &eeInterpreterCpu;
