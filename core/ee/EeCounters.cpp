/*
 * Keeps four counters without ticking them: a bus-clocked count is worked out from the cycles
 * since its start, while an hblank-clocked one advances at hblank starts. An update handles the
 * vsync edges, brings the stored counts up to date, raises target and overflow interrupts, and
 * then computes when the next update is due. Writes to a count, mode or target first settle the
 * elapsed cycles where needed, then reschedule that counter. Blank edges open, close or restart
 * gated counters, with the change dated to the edge itself.
 */
#include "core/ee/EeCounters.h"

#include "SystemBase/CoreConfig.h"
#include "SystemBase/StateBuffer.h"
#include "core/base/EeEvents.h"
#include "core/base/EeRegisters.h"
#include "core/base/Intc.h"

alignas(16) EeCounter eeCounters[4];
u32 eeCounterGates;
u32 eeCounterEventStart;
s32 eeCounterEventDelta;

namespace
{

const u32 countMask = 0xffff;
const u32 overflowAt = 0x10000;
// Written when a counter has missed its match or overflow: the next update handles it.
const s32 missedEventDelta = 4;

u32 clockSource(const EeCounter& c)
{
    return c.mode & eeCounterClockMask;
}

// False for hblank-clocked counters, whose stored count is already current and must not be
// extended by elapsed cycles.
bool countsByTime(const EeCounter& c)
{
    return (c.mode & eeCounterCountEnable) && clockSource(c) != eeCounterClockHblank;
}

u32 rateOf(u32 source)
{
    static const u32 busRates[3] = {2, 32, 512};
    return source == eeCounterClockHblank ? eeVsyncInfo.hRender + eeVsyncInfo.hBlank : busRates[source];
}

// Keeps the remainder by moving start back: at rate 32, 100 elapsed cycles add 3 counts and leave
// start 4 cycles before now. The count may end above 0xffff; wrapping it is left to
// targetAndOverflowTest.
void catchUp(EeCounter& c, u32 elapsed)
{
    c.count += elapsed / c.rate;
    c.start = cpuRegs.cycle - elapsed % c.rate;
}

void targetAndOverflowTest(EeCounter& c)
{
    // A passed target carries bit 28, so this cannot match again before the overflow below strips
    // it. With zero return, target 0x100 and count 0x103 leave a count of 3, so the overshoot is
    // not lost.
    if (c.count >= c.target) {
        if (c.mode & eeCounterTargetIrqEnable) {
            c.mode |= eeCounterTargetReached;
            intcRaiseIrq(c.interrupt);
            if (c.mode & eeCounterZeroReturn)
                c.count -= c.target & countMask;
            else
                c.target |= eeCounterTargetPassed;
        } else {
            c.target |= eeCounterTargetPassed;
        }
    }
    if (c.count > countMask) {
        if (c.mode & eeCounterOverflowIrqEnable) {
            c.mode |= eeCounterOverflowReached;
            intcRaiseIrq(c.interrupt);
        }
        // Takes off one lap and rearms the target: 0x10002 becomes 2. A count still too high after
        // that is picked up by eeCounterScheduleOne, which asks for another update soon.
        c.count -= overflowAt;
        c.target &= countMask;
    }
}

// A counter gated by an hblank-clocked hblank gate would never count: it is not gated.
bool gatedBy(u32 mode)
{
    return (mode & eeCounterGateEnable) &&
           ((mode & eeCounterGateVblank) || (mode & eeCounterClockMask) != eeCounterClockHblank);
}

// Drops the enable bit the guest may have just written; a later blank edge, chosen by the gate
// mode, sets it again.
void becomeGated(int i)
{
    EeCounter& c = eeCounters[i];
    eeCounterGates |= 1u << i;
    c.mode &= ~eeCounterCountEnable;
    c.count = 0;
    c.start = cpuRegs.cycle;
}

void restartFromEdge(EeCounter& c, u32 edgeCycle)
{
    c.mode |= eeCounterCountEnable;
    c.count = 0;
    // Without the passed flag the target can match again in the new run.
    c.target &= countMask;
    c.start = edgeCycle;
}

bool joinsEdge(int i, bool isVblank)
{
    return (eeCounterGates & (1u << i)) && ((eeCounters[i].mode & eeCounterGateVblank) != 0) == isVblank;
}

u32 gateMode(const EeCounter& c)
{
    return (c.mode >> eeCounterGateModeShift) & 3;
}

// Mode 0 counts between the start and end edges and keeps its count across pauses. Modes 1, 2 and
// 3 restart from zero at the start edge, the end edge or both, and keep running in between.
void gateStartOne(int i, bool isVblank, u32 edgeCycle)
{
    if (!joinsEdge(i, isVblank)) return;
    EeCounter& c = eeCounters[i];
    switch (gateMode(c)) {
    case 0:
        c.mode |= eeCounterCountEnable;
        c.start = edgeCycle;
        break;
    case 1:
    case 3:
        restartFromEdge(c, edgeCycle);
        break;
    default:
        break;
    }
}

void gateEndOne(int i, bool isVblank, u32 edgeCycle)
{
    if (!joinsEdge(i, isVblank)) return;
    EeCounter& c = eeCounters[i];
    switch (gateMode(c)) {
    case 0:
        // Has to precede clearing the enable bit, after which eeCounterRead would return only the
        // stored count.
        c.count = eeCounterRead(i);
        c.mode &= ~eeCounterCountEnable;
        c.start = edgeCycle;
        break;
    case 2:
    case 3:
        restartFromEdge(c, edgeCycle);
        break;
    default:
        break;
    }
}

// d is measured from eeCounterEventStart and taken as signed, so an event already behind that
// point is negative and wins. A later event than the current one changes nothing.
void pullCounterEvent(u32 d)
{
    if (static_cast<s32>(d) < eeCounterEventDelta) {
        eeCounterEventDelta = static_cast<s32>(d);
        eeSetNextEvent(eeCounterEventStart, eeCounterEventDelta);
    }
}

} // namespace

// Changes no state: count 10 at rate 32, read 100 cycles after start, gives 13. Between updates
// the result can exceed 0xffff.
u32 eeCounterRead(int i)
{
    const EeCounter& c = eeCounters[i];
    if (!countsByTime(c)) return c.count;
    return c.count + (cpuRegs.cycle - c.start) / c.rate;
}

void eeCountersInit()
{
    eeFrameCount = 0;
    for (int i = 0; i < 4; ++i) {
        eeCounters[i] = EeCounter();
        eeCounters[i].target = countMask;
        eeCounters[i].rate = 2;
        eeCounters[i].interrupt = IntcSource::Timer0 + i;
    }
    eeHsyncTiming.mode = 0;
    eeHsyncTiming.start = cpuRegs.cycle;
    eeVsyncTiming.mode = 0;
    eeVsyncTiming.start = cpuRegs.cycle;
    const u32 region = static_cast<u32>(coreConfig.Gs.DefaultRegionMode);
    // Also at the first reset, when no rate was ever computed: zero periods would make every
    // video edge due at every event test.
    if (region != eeVideoMode || eeVsyncInfo.framerate == 0) {
        eeVideoMode = region;
        UpdateVSyncRate();
    }
    for (EeCounter& c : eeCounters) {
        c.count = 0;
        c.start = cpuRegs.cycle;
    }
    eeCounterGates = 0;
    // Comes last because it uses the counters' start cycles and the vsync period.
    eeCountersScheduleNext();
}

void eeCountersUpdate()
{
    // Gate actions at a vsync edge come before the counters advance.
    eeVsyncUpdate();
    for (EeCounter& c : eeCounters) {
        if (!(c.mode & eeCounterCountEnable)) continue;
        if (clockSource(c) == eeCounterClockHblank) {
            // Start follows the clock here so that no old cycles are pending if the counter is
            // later switched to a bus clock.
            c.start = cpuRegs.cycle;
            continue;
        }
        // A start ahead of the current cycle counts as no time; taken as unsigned it would be
        // billions of cycles.
        const s32 elapsed = static_cast<s32>(cpuRegs.cycle - c.start);
        catchUp(c, elapsed > 0 ? static_cast<u32>(elapsed) : 0);
        targetAndOverflowTest(c);
    }
    eeCountersScheduleNext();
}

void eeCountersScheduleNext()
{
    eeCounterEventStart = cpuRegs.cycle;
    // The next vsync edge is the upper limit, and each counter can only bring the event nearer.
    eeCounterEventDelta = static_cast<s32>(eeVsyncTiming.start + eeVsyncTiming.period - cpuRegs.cycle);
    for (int i = 0; i < 4; ++i)
        eeCounterScheduleOne(i);
    if (eeCounterEventDelta < 0) eeCounterEventDelta = 0;
}

void eeCounterScheduleOne(int i)
{
    const EeCounter& c = eeCounters[i];
    if (!countsByTime(c)) return;
    if (c.count > overflowAt || c.count > c.target) {
        eeCounterEventDelta = missedEventDelta;
        return;
    }
    // The overflow is scheduled even with its interrupt off, since the wrap and the target's
    // rearming happen in the update. At rate 32, count 0xfff0 is 16 counts, or 512 cycles, from
    // it.
    pullCounterEvent(c.start + (overflowAt - c.count) * c.rate - eeCounterEventStart);
    if (!(c.target & eeCounterTargetPassed))
        pullCounterEvent(c.start + (c.target - c.count) * c.rate - eeCounterEventStart);
}

void eeCounterWriteCount(int i, u32 v)
{
    EeCounter& c = eeCounters[i];
    c.count = v & countMask;
    c.target &= countMask;
    // A target equal to the new count stays armed here, unlike in eeCounterWriteTarget.
    if (c.target < c.count) c.target |= eeCounterTargetPassed;
    if (c.mode & eeCounterCountEnable) {
        const s32 elapsed = static_cast<s32>(cpuRegs.cycle - c.start);
        // The phase within the current count stays; only whole counts are dropped.
        if (clockSource(c) != eeCounterClockHblank && elapsed > 0)
            c.start += static_cast<u32>(elapsed) / c.rate * c.rate;
    } else {
        c.start = cpuRegs.cycle;
    }
    eeCounterScheduleOne(i);
}

void eeCounterWriteMode(int i, u32 v)
{
    EeCounter& c = eeCounters[i];
    if (c.mode & eeCounterCountEnable) {
        // Elapsed cycles must be counted at the old rate, before the mode and rate change below.
        if (countsByTime(c) && cpuRegs.cycle != c.start) catchUp(c, cpuRegs.cycle - c.start);
    } else {
        // Time spent disabled is not counted if this write enables the counter.
        c.start = cpuRegs.cycle;
    }
    // The reached flags clear where v has a 1.
    c.mode = (c.mode & (eeCounterTargetReached | eeCounterOverflowReached) & ~v) | (v & 0x3ff);
    c.rate = rateOf(clockSource(c));
    if (gatedBy(v))
        becomeGated(i);
    else
        eeCounterGates &= ~(1u << i);
    eeCounterScheduleOne(i);
}

void eeCounterWriteTarget(int i, u32 v)
{
    EeCounter& c = eeCounters[i];
    c.target = v & countMask;
    if (countsByTime(c) && cpuRegs.cycle != c.start) catchUp(c, cpuRegs.cycle - c.start);
    // A target at or below the count fires only after the next overflow.
    if (eeCounterRead(i) >= c.target) c.target |= eeCounterTargetPassed;
    eeCounterScheduleOne(i);
}

void eeCounterGateStart(bool isVblank, u32 edgeCycle)
{
    for (int i = 0; i < 4; ++i)
        gateStartOne(i, isVblank, edgeCycle);
}

void eeCounterGateEnd(bool isVblank, u32 edgeCycle)
{
    for (int i = 0; i < 4; ++i)
        gateEndOne(i, isVblank, edgeCycle);
}

void eeCountersHblankStart(u32 edgeCycle)
{
    for (int i = 0; i < 4; ++i) {
        EeCounter& c = eeCounters[i];
        if ((c.mode & eeCounterCountEnable) && clockSource(c) == eeCounterClockHblank) {
            c.count += 1;
            targetAndOverflowTest(c);
        }
        gateStartOne(i, false, edgeCycle);
    }
}

namespace
{
enum : u32 { regCount = 0x00, regMode = 0x10, regTarget = 0x20, regHold = 0x30 };

// For 0x10001820 this gives 3, and the register offset 0x20 selects that counter's target.
int counterIndex(u32 address)
{
    return (address >> 11) & 3;
}
} // namespace

u16 eeCounterReadRegister(u32 address)
{
    const int i = counterIndex(address);
    switch (address & 0x7f0) {
    case regCount:
        // The cast wraps a live count that has passed 0xffff but has not been updated yet: 0x10002
        // reads as 2.
        return static_cast<u16>(eeCounterRead(i));
    case regMode:
        return static_cast<u16>(eeCounters[i].mode);
    case regTarget:
        // The cast drops the internal passed flag in bit 28, so the guest sees just its 16-bit
        // target.
        return static_cast<u16>(eeCounters[i].target);
    case regHold:
        return i < 2 ? static_cast<u16>(eeCounters[i].hold) : 0;
    default:
        return 0;
    }
}

void eeCounterWriteRegister(u32 address, u32 v)
{
    const int i = counterIndex(address);
    switch (address & 0x7f0) {
    case regCount:
        eeCounterWriteCount(i, v);
        break;
    case regMode:
        eeCounterWriteMode(i, v);
        break;
    case regTarget:
        eeCounterWriteTarget(i, v);
        break;
    case regHold:
        if (i < 2) eeCounters[i].hold = v;
        break;
    default:
        break;
    }
}

void eeCountersFreeze(StateBuffer& state)
{
    // The order of these calls is the savestate layout and must stay the same for saving and
    // loading.
    state.Freeze(eeCounters);
    state.Freeze(eeHsyncTiming);
    state.Freeze(eeVsyncTiming);
    state.Freeze(eeCounterEventDelta);
    state.Freeze(eeCounterEventStart);
    if (state.IsWriting()) return;
    for (int i = 0; i < 4; ++i) {
        // The rate and the INTC source follow from the mode and the counter's number: a state's
        // own could divide by 0 or shift an interrupt bit past 31.
        eeCounters[i].rate = rateOf(clockSource(eeCounters[i]));
        eeCounters[i].interrupt = 9 + u32(i);
        // The gate bits are not saved but rebuilt from the modes. A gated counter therefore loads
        // stopped at zero and waits for its next edge.
        if (gatedBy(eeCounters[i].mode))
            becomeGated(i);
        else
            eeCounterGates &= ~(1u << i);
    }
    iopRunRequest = true;
}
