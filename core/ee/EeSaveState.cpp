#include "core/ee/EeSaveState.h"

#include "System/StateBuffer.h"
#include "core/ee/EeEvents.h"
#include "core/ee/EeRegisters.h"
#include "core/iop/IopCore.h"

static_assert(sizeof(iopCyclesOwed) == 4 && sizeof(iopSyncCycle) == 4 && sizeof(eeEventDeadline) == 4);
static_assert(sizeof(iopEventDeadline) == 4 && sizeof(lastCountCycle) == 4 && sizeof(lastPerfCycle) == 8);

void eeFreezeCpuRegsSection(StateBuffer& state)
{
    state.FreezeTag("cpuRegs");
    state.Freeze(cpuRegs);
    state.Freeze(iopRegs);
    state.Freeze(eeFloatRegs);
    state.Freeze(eeTlb);
}

void eeFreezeCyclesSection(StateBuffer& state)
{
    state.FreezeTag("Cycles");
    state.Freeze(iopCyclesOwed);
    state.Freeze(iopSyncCycle);
    state.Freeze(eeEventDeadline);
    state.Freeze(iopEventDeadline);
    state.Freeze(lastCountCycle);
    state.Freeze(lastPerfCycle);
}
