// Stand-in for the IOP's CPU providers and event test, the least the EE's event test runs: a
// slice that takes its budget of EE cycles (8 per IOP cycle) and returns what is still owed.
// The IOP interpreter and recompiler replace it.
#pragma once

#include <vector>

#include "Utilities/Dependencies.h"
#include "core/ee/EeEvents.h"
#include "core/iop/IopCore.h"

static const s32 iopEeCyclesPerCycle = 8;
// IOP cycles between two deadlines of the stand-in IOP, which has no events of its own.
static const u32 iopStandInEventInterval = 0x8000;

struct IopCpuProvider {
    // Runs the IOP for eeCycles EE cycles; returns the EE cycles still owed, negative when the
    // slice overran.
    s32 (*RunCycles)(s32 eeCycles);
};

namespace IopSliceStandIn
{
// The arguments of every RunCycles while recording is on (tests turn it on), and the number of
// iopEventTest calls, for inspection.
inline bool recordRunCycles = false;
inline std::vector<s32> runCyclesCalls;
inline int eventTestCalls;
// Called once per IOP instruction of a slice, for tests that raise EE events from inside one.
inline void (*onInstruction)();

// Every stand-in instruction counts as a branch, so the slice stops as soon as the budget is
// no longer positive.
inline s32 runCycles(s32 eeCycles)
{
    if (recordRunCycles) runCyclesCalls.push_back(eeCycles);
    iopReturnedCycles = 0;
    iopCycleBudget = eeCycles;
    if (eeCycles < 1) return eeCycles;
    while (iopCycleBudget > 0) {
        iopCycleBudget -= iopEeCyclesPerCycle;
        ++iopRegs.cycle;
        // Without IOP counters or devices nothing is ever due: the IOP's own test at its
        // deadline only moves the deadline on, so the EE's next pass is not pulled to now.
        if (static_cast<s32>(iopRegs.cycle - iopEventDeadline) >= 0)
            iopEventDeadline = iopRegs.cycle + iopStandInEventInterval;
        if (onInstruction) onInstruction();
    }
    return iopCycleBudget + iopReturnedCycles;
}
} // namespace IopSliceStandIn

inline const IopCpuProvider iopInterpreterCpu = {IopSliceStandIn::runCycles};
// The active IOP engine.
inline const IopCpuProvider* iopCpu = &iopInterpreterCpu;

// The IOP has no counters or devices yet: its event test has nothing to run.
inline void iopEventTest()
{
    ++IopSliceStandIn::eventTestCalls;
}
