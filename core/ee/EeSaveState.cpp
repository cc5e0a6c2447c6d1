#include "core/ee/EeSaveState.h"

#include "SystemBase/StateBuffer.h"
#include "core/base/EeEvents.h"
#include "core/base/EeRegisters.h"
#include "core/ee/BootHooks.h"
#include "core/ee/EeCop0.h"
#include "core/ee/EeVsync.h"
#include "core/iop/IopCore.h"
#include "core/memory/EeDataCache.h"

static_assert(sizeof(iopCyclesOwed) == 4 && sizeof(iopSyncCycle) == 4 && sizeof(eeEventDeadline) == 4);
static_assert(sizeof(iopEventDeadline) == 4 && sizeof(lastCountCycle) == 4 && sizeof(lastPerfCycle) == 8);
static_assert(sizeof(deci2Addr) == 4 && sizeof(deci2Handler) == 4 && sizeof(deci2Buffer) == 256);

void eeCpuRegsSectionFreeze(StateBuffer& state)
{
    state.SectionTag("cpuRegs");
    state.Freeze(cpuRegs);
    state.Freeze(iopRegs);
    state.Freeze(eeFloatRegs);
    state.Freeze(eeTlb);
}

void eeCyclesSectionFreeze(StateBuffer& state)
{
    state.SectionTag("Cycles");
    state.Freeze(iopCyclesOwed);
    state.Freeze(iopSyncCycle);
    state.Freeze(eeEventDeadline);
    state.Freeze(iopEventDeadline);
    state.Freeze(lastCountCycle);
    state.Freeze(lastPerfCycle);
}

void eeDeci2SectionFreeze(StateBuffer& state)
{
    state.SectionTag("deci2");
    state.Freeze(deci2Addr);
    state.Freeze(deci2Handler);
    state.Freeze(deci2Buffer);
}

void eeStateLoaded()
{
    // Neither the cache nor the VTLB is saved: the cache starts empty and the TLB's mappings
    // are made again from the loaded entries, the fields they are made from derived again from
    // the entries' registers as a TLB write does, so that a state cannot map unaligned or
    // endless ranges.
    eeDataCacheClear();
    for (int i = 0; i < eeTlbEntryCount; ++i) {
        eeTlbDeriveMapping(eeTlb[i]);
        eeTlbMapEntry(i);
    }
    UpdateVSyncRate();
}
