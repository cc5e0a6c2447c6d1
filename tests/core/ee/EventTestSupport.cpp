/*
 * Puts the machine into a quiet state before each event test and records every handler call the
 * hook reports. The hook is a plain function without an object, so the calls and the optional
 * follow-up are static and must be cleared for each test.
 */
#include "EventTestSupport.h"

#include <cstring>

#include "core/ee/EeExceptions.h"
#include "core/iop/IopCounters.h"
#include "core/vif/VifState.h"
#include "core/vu/VuProvider.h"

std::vector<HandlerCall> EventTestMachine::calls;
void (*EventTestMachine::onHandler)(u32 event);

namespace
{
// Far enough for any test, near enough that signed differences stay positive.
const u32 far = 0x10000000;

// The call is recorded before onHandler runs, so the cycle is the one at entry and calls caused by
// the follow-up come later in the list.
void recordHandler(u32 event)
{
    EventTestMachine::calls.push_back({event, cpuRegs.cycle});
    if (EventTestMachine::onHandler) EventTestMachine::onHandler(event);
}
} // namespace

void EventTestMachine::SetUp()
{
    EeGuestTest::SetUp();
    std::memset(eeHwRegs, 0, sizeof(eeHwRegs));
    dmacCtrl() = dmacCtrlEnable;
    calls.clear();
    onHandler = nullptr;
    eeEventHandlerHook = recordHandler;
    VU0.VI[vuVpuStatSlot].UL = 0;
    // VIF0 has finished its transfer, so its continuation only ends the channel and raises
    // nothing further.
    vif0State = VifState();
    vif0State.dmaDone = true;
    coreConfig.Gamefixes.bitset = 0;
    // Comes last because it measures from the cycle the machine reset left.
    QuietAt(cpuRegs.cycle);
}

void EventTestMachine::TearDown()
{
    eeEventHandlerHook = nullptr;
    std::memset(eeHwRegs, 0, sizeof(eeHwRegs));
    eeCountersInit();
    EeGuestTest::TearDown();
}

void EventTestMachine::QuietAt(u32 cycle)
{
    cpuRegs.cycle = cycle;
    lastCountCycle = cycle;
    iopCyclesOwed = 0;
    iopSyncCycle = cycle;
    iopRunRequest = false;
    // A negative budget means no IOP slice is running, so a near event has nothing to give back.
    iopCycleBudget = -1;
    iopReturnedCycles = 0;
    iopEventDeadline = iopRegs.cycle + far;
    iopNextCounterStart = iopRegs.cycle;
    iopNextCounterDelta = static_cast<s32>(far);
    eeHsyncTiming.start = cycle;
    eeHsyncTiming.period = far;
    eeVsyncTiming.start = cycle;
    eeVsyncTiming.period = far;
    eeCounterEventStart = cycle;
    eeCounterEventDelta = static_cast<s32>(far);
    eeEventDeadline = cycle + eeEventTestMaxInterval;
}
