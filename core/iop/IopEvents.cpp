/*
 * Times the IOP's device events and delivers its interrupts. A scheduled event keeps a start
 * cycle, a delay and a pending bit in iopRegs; iopEventTest runs the handlers that are due and
 * leaves iopEventDeadline at the nearest of the rest. Raising an interrupt sets a line in I_STAT
 * and asks through iopTestIrq for an early event test, and the exception itself is taken at the
 * end of iopEventTest.
 */
#include "core/base/IopEvents.h"

#include "Utilities/Console.h"
#include "core/base/EeEvents.h"
#include "core/cdvd/CdvdDrive.h"
#include "core/cdvd/PsxCdrom.h"
#include "core/iop/IopCore.h"
#include "core/iop/IopCounters.h"
#include "core/iop/IopHw.h"
#include "core/iop/Sio.h"

namespace
{

const u32 sif0Chcr = 0x1f801528;
const u32 sif1Chcr = 0x1f801538;

// Events 5, 11, 12, 17, 18, 20 and 21 are tested only when one of them is pending.
const u32 rareEvents = (1u << IopEvent::CdvdAction) | (1u << IopEvent::Sio2In) | (1u << IopEvent::Sio2Out) |
                       (1u << IopEvent::CdromCommand) | (1u << IopEvent::CdromRead) | (1u << IopEvent::Dev9) |
                       (1u << IopEvent::Usb);

inline void setIStat(u32 line)
{
    iopHwStore32(iopHwIStat, iopHwRead32(iopHwIStat) | (1u << line));
}

// The IOP deadline only ever moves earlier here.
inline void pullIopDeadline(u32 start, s32 delta)
{
    // The signed difference keeps the comparison right when the cycle counter wraps.
    if (static_cast<s32>(iopEventDeadline - start) > delta)
        iopEventDeadline = start + static_cast<u32>(delta);
}

// Shared by the DICR and DICR2 completions: enable bits 16-22, flag bits 24-30.
void dicrRaise(u32 dicrAddress, u32 n, u32 causeBit)
{
    const u32 dicr = iopHwRead32(dicrAddress);
    // A channel whose enable bit is clear gets neither flag nor interrupt. For n = 4 in DICR the
    // enable is bit 20, the flag bit 28 and the cause bit 13.
    if (!(dicr & (1u << (16 + n)))) return;
    iopHwStore32(dicrAddress, dicr | (1u << (24 + n)));
    iopRegs.cp0[iopCop0Cause] |= 1u << causeBit;
    setIStat(IopIrq::Dma);
    iopTestIrq();
}

void sif0Done()
{
    iopDmaClearBusy(sif0Chcr);
    iopDicr2Raise(2);
}

void sif1Done()
{
    iopDmaClearBusy(sif1Chcr);
    iopDicr2Raise(3);
}

// A device without an interrupt routine, or one whose routine answers 1, raises its line.
void pluginIrqEvent(PluginIrqHandler handler, u32 line)
{
    if (!handler || handler() == 1) iopRaiseIrq(line);
}

void dev9IrqEvent()
{
    pluginIrqEvent(iopDev9IrqHandler, IopIrq::Dev9);
}

void usbIrqEvent()
{
    pluginIrqEvent(iopUsbIrqHandler, IopIrq::Usb);
}

void testEvent(u32 n, void (*handler)())
{
    const u32 bit = 1u << n;
    if (!(iopRegs.interrupt & bit)) return;
    if (static_cast<s32>(iopRegs.cycle - iopRegs.sCycle[n]) >= iopRegs.eCycle[n]) {
        // Cleared before the handler runs, so a handler that schedules the same event again keeps
        // its new pending bit.
        iopRegs.interrupt &= ~bit;
        if (iopEventHandlerHook) iopEventHandlerHook(n);
        handler();
        return;
    }
    // Not due yet: the deadline must still cover this event, since iopEventTest has just set it
    // for the counters alone.
    pullIopDeadline(iopRegs.sCycle[n], iopRegs.eCycle[n]);
}

void dispatchEvents()
{
    testEvent(IopEvent::Sif0, sif0Done);
    testEvent(IopEvent::Sif1, sif1Done);
    testEvent(IopEvent::CdvdRead, cdvdReadInterrupt);
    if (!(iopRegs.interrupt & rareEvents)) return;
    testEvent(IopEvent::CdvdAction, cdvdActionInterrupt);
    testEvent(IopEvent::Sio2In, sio2InDmaDone);
    testEvent(IopEvent::Sio2Out, sio2OutDmaDone);
    testEvent(IopEvent::CdromCommand, psxCdromCommandIrq);
    testEvent(IopEvent::CdromRead, psxCdromReadIrq);
    testEvent(IopEvent::Dev9, dev9IrqEvent);
    testEvent(IopEvent::Usb, usbIrqEvent);
}

// Clears the busy flag on every way out.
class DispatchScope
{
public:
    // While this flag is set iopTestIrq asks for nothing, because iopEventTest checks for a
    // deliverable interrupt right after the dispatch.
    DispatchScope() { iopEventTestBusy = true; }
    ~DispatchScope() { iopEventTestBusy = false; }
    DeclareNoncopyableObject(DispatchScope);
};

bool interruptDeliverable()
{
    return iopHwRead32(iopHwICtrl) != 0 && (iopHwRead32(iopHwIStat) & iopHwRead32(iopHwIMask)) != 0;
}

} // namespace

void iopScheduleEvent(u32 n, s32 delay)
{
    const u32 bit = 1u << n;
    if ((iopRegs.interrupt & bit) && diagConsoleEnabled)
        DiagConsole.WriteWarning("***** IOP > Twice-thrown int on IRQ %d", static_cast<int>(n));
    // An event that is already pending is replaced: its old start and delay are lost and it fires
    // once, at the new time.
    iopRegs.interrupt |= bit;
    iopRegs.sCycle[n] = iopRegs.cycle;
    iopRegs.eCycle[n] = delay;
    pullIopDeadline(iopRegs.cycle, delay);
    // Between slices the EE must come back in time to run the IOP up to the event. Far
    // distances overflow 32 bits once multiplied; they never pull anything in.
    if (iopCycleBudget < 0) {
        s64 d = static_cast<s64>(static_cast<s32>(iopEventDeadline - iopRegs.cycle)) * iopEeCyclesPerCycle;
        // A deadline already passed counts as due now, so the EE's deadline is not put into the
        // past.
        if (d < 0) d = 0;
        if (d < static_cast<s32>(eeEventDeadline - cpuRegs.cycle))
            eeEventDeadline = cpuRegs.cycle + static_cast<u32>(d);
    }
}

void iopEventTest()
{
    if (static_cast<s32>(iopRegs.cycle - iopNextCounterStart) >= iopNextCounterDelta) {
        iopCountersUpdate();
        iopRunRequest = true;
    } else {
        // The deadline starts at the next counter event, and the dispatch below can only pull it
        // earlier; in the other order the pending events' deadlines would be overwritten.
        iopEventDeadline = iopNextCounterStart + static_cast<u32>(iopNextCounterDelta);
    }

    if (iopRegs.interrupt) {
        DispatchScope busy;
        dispatchEvents();
    }

    // Tested after the dispatch, so a line raised by a handler above can be taken in this same
    // call.
    if (interruptDeliverable() && (iopRegs.cp0[iopCop0Status] & 0xfe01) >= 0x401) {
        iopRaiseException(iopExcInterrupt, false);
        iopRegs.interrupt &= ~(1u << IopEvent::Interrupt);
        iopRunRequest = true;
    }
}

void iopTestIrq()
{
    if (!interruptDeliverable()) return;
    // Outside an event test the EE is brought to one soon; inside it, but outside the IOP's
    // dispatch, the IOP's own deadline is pulled to 2 cycles from now.
    if (!eventTestBusy) {
        eeSetNextEventDelta(16);
        iopRunRequest = true;
    } else if (!iopEventTestBusy) {
        pullIopDeadline(iopRegs.cycle, 2);
    }
}

void iopRaiseIrq(u32 line)
{
    // The line is recorded even while masked, so it can still be delivered once the guest unmasks
    // it.
    setIStat(line);
    iopTestIrq();
}

void iopDicrRaise(u32 channel)
{
    dicrRaise(iopHwDicr, channel, 9 + channel);
}

void iopDicr2Raise(u32 n)
{
    dicrRaise(iopHwDicr2, n, 16 + n);
}

void iopSpu2IrqCallback()
{
    iopRaiseIrq(IopIrq::Spu2);
}

void iopFwIrqCallback()
{
    iopRaiseIrq(IopIrq::Fw);
}

void iopUsbScheduleIrq(s32 cycles)
{
    iopScheduleEvent(IopEvent::Usb, cycles);
}

void iopDev9ScheduleIrq(s32 cycles)
{
    iopScheduleEvent(IopEvent::Dev9, cycles);
}
