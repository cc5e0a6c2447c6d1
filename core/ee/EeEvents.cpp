#include "core/base/EeEvents.h"

#include "core/base/EeRegisters.h"
#include "core/base/Intc.h"
#include "core/base/IopEvents.h"
#include "core/ee/EeCounters.h"
#include "core/ee/EeCpuProvider.h"
#include "core/ee/EeEventHandlers.h"
#include "core/ee/EeExceptions.h"
#include "core/iop/IopCore.h"
#include "core/vu/VuProvider.h"

namespace
{

// Clears the busy flag on every way out, also when the stop request leaves by exception.
class EventTestScope
{
public:
    EventTestScope() { eventTestBusy = true; }
    ~EventTestScope() { eventTestBusy = false; }
    DeclareNoncopyableObject(EventTestScope);
};

// Events 0, 3, 4, 8, 9, 10, 11, 17 and 18 are rarely used and tested only as a group.
const u32 rareEvents = 0x60f19;
const s32 iopCatchUpOwed = 192;
const s32 iopCatchUpDelta = 48;
// DMAC_ENABLER bit 16 holds every channel.
const u32 dmacEnablerHold = 1u << 16;

// Runs event n when it is pending in pending and due; otherwise folds its due time into the
// deadline. Returns true when the handler ran.
bool testEvent(u32 n, u32 pending, void (*handler)())
{
    const u32 bit = 1u << n;
    if (!(pending & bit)) return false;
    if (eeCycleReached(cpuRegs.cycle, cpuRegs.eventStart[n], cpuRegs.eventDelay[n])) {
        cpuRegs.eventPending &= ~bit;
        if (eeEventHandlerHook) eeEventHandlerHook(n);
        handler();
        return true;
    }
    eeSetNextEvent(cpuRegs.eventStart[n], cpuRegs.eventDelay[n]);
    return false;
}

void testInterruptLines()
{
    const EeInterruptLineRegs regs = {intcStat(), intcMask(), dmacStat(), dmacCtrl(), dmacEnabler()};
    // The SBUS interrupt latches the counts of T0 and T1 whether or not it is taken now.
    if ((eeInterruptLines(regs) & eeExcIntcLine) && (regs.intcStat & intcStatSbus)) {
        eeCounters[0].hold = eeCounterRead(0);
        eeCounters[1].hold = eeCounterRead(1);
    }
    eeTestInterruptLines(regs);
}

void runScheduledEvents()
{
    if (!(dmacCtrl() & dmacCtrlEnable) || (dmacEnabler() & dmacEnablerHold)) return;
    testEvent(EeEvent::Vif1, cpuRegs.eventPending, vif1DmaEvent);
    testEvent(EeEvent::Gif, cpuRegs.eventPending, gifDmaInterrupt);
    // Events 5, 6 and 0 and the group test see the pending set as it stood after event 2.
    u32 snapshot = cpuRegs.eventPending;
    if (testEvent(EeEvent::Sif0, snapshot, sif0DmaInterrupt)) snapshot &= ~(1u << EeEvent::Sif0);
    if (testEvent(EeEvent::Sif1, snapshot, sif1DmaInterrupt)) snapshot &= ~(1u << EeEvent::Sif1);
    if (!(snapshot & rareEvents)) return;
    testEvent(EeEvent::Vif0, snapshot, vif0DmaEvent);
    testEvent(EeEvent::IpuFrom, cpuRegs.eventPending, ipu0DmaComplete);
    testEvent(EeEvent::IpuTo, cpuRegs.eventPending, ipu1DmaEvent);
    testEvent(EeEvent::SprFrom, cpuRegs.eventPending, dmaIrqSPR0);
    testEvent(EeEvent::SprTo, cpuRegs.eventPending, dmaIrqSPR1);
    testEvent(EeEvent::Vif1Mfifo, cpuRegs.eventPending, dmaIrqVIF1Mfifo);
    testEvent(EeEvent::GifMfifo, cpuRegs.eventPending, dmaIrqGIFMfifo);
    testEvent(EeEvent::Vu0Finish, cpuRegs.eventPending, vif0VuEndEvent);
    testEvent(EeEvent::Vu1Finish, cpuRegs.eventPending, vif1VuEndEvent);
}

void runIopSlice()
{
    iopCyclesOwed += static_cast<s32>(cpuRegs.cycle - iopSyncCycle);
    iopSyncCycle = cpuRegs.cycle;
    if (iopCyclesOwed > 0) iopRunRequest = true;
    iopEventTest();
    if (iopRunRequest) {
        iopCyclesOwed = iopCpu->RunCycles(iopCyclesOwed);
        iopRunRequest = false;
    }
}

// The distance to the IOP's next event in EE cycles, corrected by what the IOP owes. Far IOP
// deadlines overflow 32 bits once multiplied, so this is worked in 64 bits and kept within the
// longest interval between event tests.
s32 iopEventDelta()
{
    const s64 iopDistance = static_cast<s32>(iopEventDeadline - iopRegs.cycle);
    s64 delta = iopDistance * iopEeCyclesPerCycle - iopCyclesOwed;
    if (delta < 0) delta = 0;
    if (delta > static_cast<s64>(eeEventTestMaxInterval)) delta = eeEventTestMaxInterval;
    return static_cast<s32>(delta);
}

void setNextDeadline()
{
    if (iopCyclesOwed > iopCatchUpOwed && static_cast<s32>(eeEventDeadline - cpuRegs.cycle) > iopCatchUpDelta)
        eeEventDeadline = cpuRegs.cycle + iopCatchUpDelta;
    eeSetNextEventDelta(iopEventDelta());
    eeSetNextEvent(eeHsyncTiming.start, static_cast<s32>(eeHsyncTiming.period));
    eeSetNextEvent(eeCounterEventStart, eeCounterEventDelta);
}

} // namespace

void eeEventTest()
{
    if (eeEventTestHook) eeEventTestHook();
    EventTestScope busy;
    const u32 c = cpuRegs.cycle;
    eeEventDeadline = c + eeEventTestMaxInterval;

    testInterruptLines();

    if (eeCycleReached(c, eeCounterEventStart, eeCounterEventDelta)) {
        eeCountersUpdate();
        eeUpdatePerfCounters();
    }
    if (eeCycleReached(cpuRegs.cycle, eeHsyncTiming.start, static_cast<s32>(eeHsyncTiming.period)))
        eeHsyncUpdate();

    eeTestTimerInterrupt();
    runScheduledEvents();
    runIopSlice();
    vu0Provider->RunTimeSlice(false);
    setNextDeadline();
}

void eeRecDispatchEventTest()
{
    eeEventTest();
    eeCpu->TestStopRequest();
}
