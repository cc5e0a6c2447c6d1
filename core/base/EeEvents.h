// The EE's cycle scheduler: units raise numbered events due a number of EE cycles from now, and
// the shared event test, run by every engine at its branch points, runs what is due and sets the
// next deadline. Cycle values are 32-bit and wrap, so every comparison is made on the signed
// difference.
#pragma once

#include "Utilities/Console.h"
#include "Utilities/Dependencies.h"
#include "SystemBase/CoreConfig.h"
#include "core/base/EeRegisters.h"

// Bit n of cpuRegs.eventPending, entry n of cpuRegs.eventStart and cpuRegs.eventDelay.
namespace EeEvent
{
enum : u32 {
    Vif0 = 0,
    Vif1 = 1,
    Gif = 2,
    IpuFrom = 3,
    IpuTo = 4,
    Sif0 = 5,
    Sif1 = 6,
    Sif2 = 7, // never raised; units only clear it
    SprFrom = 8,
    SprTo = 9,
    Vif1Mfifo = 10,
    GifMfifo = 11,
    Vu0Finish = 17,
    Vu1Finish = 18,
};
}

// The EE cycle at which the next event test is due.
inline u32 eeEventDeadline;
// True while the event test runs.
inline bool eventTestBusy;
// EE cycles of time the IOP still has to run (negative when it ran ahead), accounted up to
// iopSyncCycle.
inline s32 iopCyclesOwed;
inline u32 iopSyncCycle;
// Asks the next event test for an IOP slice even when nothing is owed.
inline bool iopRunRequest;
// EE cycles left in the running IOP slice; each IOP instruction takes 8.
inline s32 iopCycleBudget = -1;
// Cycles taken back from the running slice by iopBreakSlice; the slice returns them as owed.
inline s32 iopReturnedCycles;

// The longest time between two event tests.
static const u32 eeEventTestMaxInterval = 3072;
// Events this close or closer end a running IOP slice so that the EE gets back in time.
static const s32 eeEventBreaksIopSlice = 28;

inline bool eeCycleReached(u32 cycle, u32 start, s32 delay)
{
    return static_cast<s32>(cycle - start) >= delay;
}

// Ends the running IOP slice after its current instruction; the cycles it did not run stay owed.
inline void iopBreakSlice()
{
    if (iopCycleBudget > 0) {
        iopReturnedCycles += iopCycleBudget;
        iopCycleBudget = 0;
    }
}

// The deadline only ever moves earlier through these two.
inline void eeSetNextEvent(u32 start, s32 delta)
{
    if (static_cast<s32>(eeEventDeadline - start) > delta) eeEventDeadline = start + static_cast<u32>(delta);
}

inline void eeSetNextEventDelta(s32 delta)
{
    eeSetNextEvent(cpuRegs.cycle, delta);
}

// A second raise of a pending event replaces its start and delay: there is no queue.
inline void eeScheduleEvent(u32 n, s32 delay)
{
    const u32 bit = 1u << n;
    // The GIF channel re-raises its event as a matter of course.
    if (n != EeEvent::Gif && (cpuRegs.eventPending & bit) && diagConsoleEnabled)
        DiagConsole.WriteLine("***** EE > Twice-thrown int on IRQ %d", static_cast<int>(n));
    if (coreConfig.Gamefixes.EETimingHack) delay = 8;
    cpuRegs.eventPending |= bit;
    cpuRegs.eventStart[n] = cpuRegs.cycle;
    cpuRegs.eventDelay[n] = delay;
    if (delay <= eeEventBreaksIopSlice) iopBreakSlice();
    eeSetNextEventDelta(delay);
}

// The start and delay entries stay as they are.
inline void eeClearEvent(u32 n)
{
    cpuRegs.eventPending &= ~(1u << n);
}

// Test seam: called as each event test begins.
inline void (*eeEventTestHook)();

// Delivers interrupts, advances the counters and the COP0 timer, runs the due events, the IOP
// and VU0, and sets the next deadline. It calls into those units, so it is the EE's
// (core/ee/EeEvents.cpp); the units see only the scheduler above.
void eeEventTest();
// The event test as translated code runs it: the event test, then the active engine's stop test,
// which may throw Exception::ExitCpuExecute.
void eeRecDispatchEventTest();
