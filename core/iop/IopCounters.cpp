/*
 * Keeps the IOP's six hardware counters, slots 0 to 5 of iopCounters, and two software timers,
 * slots 6 and 7, that call SPU2async and USBasync. A running counter stores a count and the cycle
 * it was taken at, and reads work out the rest; iopCountersUpdate folds the elapsed cycles in,
 * tests targets and overflows, and plans the next test. The plan is iopNextCounterDelta cycles
 * after iopNextCounterStart, and iopEventDeadline is pulled forward to meet it. Counters clocked
 * by horizontal blanks advance through iopCountersBlankEnd instead, and gated ones start and stop
 * at blanks.
 */
#include "core/iop/IopCounters.h"

#include <cstring>

#include "Utilities/Console.h"
#include "SystemBase/PluginEntries.h"
#include "SystemBase/StateBuffer.h"
#include "core/base/IopEvents.h"
#include "core/cdvd/CdvdDrive.h"
#include "core/iop/IopCore.h"
#include "core/iop/IopHw.h"

namespace
{

const u32 modeGate = 1u << 0;
const u32 modeResetOnTarget = 1u << 3;
const u32 modeTargetIrq = 1u << 4;
const u32 modeOverflowIrq = 1u << 5;
const u32 modeRepeat = 1u << 6;
const u32 modeToggle = 1u << 7;
const u32 modeAltSource = 1u << 8;
const u32 modeDiv8 = 1u << 9;
const u32 modeIrqRequest = 1u << 10;
const u32 modeTargetReached = 1u << 11;
const u32 modeOverflowReached = 1u << 12;

const u32 interruptBits[6] = {0x10, 0x20, 0x40, 0x4000, 0x8000, 0x10000};
const s32 spu2TimerInterval = 9216;
const s32 usbTimerInterval = 36864;

bool wide(int i)
{
    return i >= 3;
}
// Sixty-four bits, so that a 32-bit counter that has passed 0xffffffff still compares as greater.
u64 mask(int i)
{
    return wide(i) ? 0xffffffffull : 0xffffull;
}
// False for a stopped counter and for one clocked by horizontal blanks: IOP cycles do not move
// either, so their stored count is already current.
bool counts(const IopCounter& c)
{
    return !(c.mode & iopCounterStopped) && c.rate != iopCounterHblankRate;
}

// Changes nothing: with count 10, rate 8 and 20 cycles since startCycle the answer is 10 + 20 / 8
// = 12, and the 4 spare cycles still count towards the next tick.
u64 currentCount(const IopCounter& c)
{
    if (!counts(c)) return c.count;
    return c.count + (iopRegs.cycle - c.startCycle) / c.rate;
}

void setIStat(u32 bits)
{
    iopHwStore32(iopHwIStat, iopHwRead32(iopHwIStat) | bits);
}

void testOverflow(int i)
{
    IopCounter& c = iopCounters[i];
    const u64 m = mask(i);
    if (c.count <= m) return;
    if (c.mode & modeOverflowIrq) {
        setIStat(c.interruptBit);
        c.mode |= modeOverflowReached;
        if (c.mode & modeToggle) c.mode &= ~modeIrqRequest;
    }
    // The target is cut to the counter's width along with the count, which strips a disarm flag
    // held above that width.
    c.count &= m;
    c.target &= m;
}

u8& gateMask(int i)
{
    return i == 0 ? iopHblankGates : iopVblankGates;
}
u8 gateBit(int i)
{
    return static_cast<u8>(1u << i);
}

void latch(int i)
{
    IopCounter& c = iopCounters[i];
    // Read before the stop flag is set, since currentCount returns the old stored count for a
    // stopped counter.
    c.count = currentCount(c) & mask(i);
    c.mode |= iopCounterStopped;
}

void restart(int i)
{
    IopCounter& c = iopCounters[i];
    c.count = 0;
    c.startCycle = iopRegs.cycle;
    c.mode &= ~iopCounterStopped;
}

void setGate(int i, bool gated)
{
    if (gated) {
        iopCounters[i].mode |= iopCounterStopped;
        gateMask(i) |= gateBit(i);
    } else {
        gateMask(i) &= static_cast<u8>(~gateBit(i));
    }
}

// Runs last in iopCounterWriteMode, because scheduling needs the new rate and stop flag. A mode
// write starts the count over from zero.
void afterModeWrite(int i)
{
    IopCounter& c = iopCounters[i];
    c.count = 0;
    c.startCycle = iopRegs.cycle;
    c.target &= mask(i);
    iopCounterSchedule(i);
}

void hblankCount(int i)
{
    IopCounter& c = iopCounters[i];
    // Goes on only with the alternate source selected (bit 8) and either the gate off, or the gate
    // on (bit 0) and bit 28 clear: 0x100 counts, 0x10000101 does not.
    if ((c.mode & 0x101) != 0x100 && (c.mode & 0x10000101) != 0x101) return;
    c.count += 1;
    iopCounterTestTarget(i);
    testOverflow(i);
}

// A software timer's due time; true when it ran.
bool timerStep(IopCounter& t, void (*entry)(u32), s32& due)
{
    const u32 elapsed = iopRegs.cycle - t.startCycle;
    if (static_cast<s32>(elapsed) >= t.interval) {
        entry(elapsed);
        t.startCycle = iopRegs.cycle;
        due = t.interval;
        // After a run the interval falls back to rate, so one set by iopCountersRestartSpu2Timer
        // serves once.
        t.interval = static_cast<s32>(t.rate);
        return true;
    }
    due = t.interval - static_cast<s32>(elapsed);
    return false;
}

// Counter and register offset of a register address, or false outside the counters.
bool locate(u32 address, int& i, u32& r)
{
    // Each counter takes 16 bytes: offset 0x494 gives counter 3 + (0x14 >> 4) = 4 and register 4,
    // its mode.
    const u32 o = address & 0xfff;
    r = o & 0xf;
    if (o >= 0x100 && o <= 0x12f) {
        i = static_cast<int>((o - 0x100) >> 4);
        return true;
    }
    if (o >= 0x480 && o <= 0x4af) {
        i = 3 + static_cast<int>((o - 0x480) >> 4);
        return true;
    }
    return false;
}

u32 readRegister(u32 address)
{
    int i;
    u32 r;
    if (!locate(address, i, r)) return iopHwRead32(address);
    IopCounter& c = iopCounters[i];
    switch (r) {
    case 0x0:
        return wide(i) ? iopCounterReadCount32(i) : iopCounterReadCount16(i);
    case 0x4: {
        const u32 v = c.mode;
        // Reading the mode has a side effect: the caller gets the old flags, then the two reached
        // flags are cleared and the request bit is set again.
        c.mode = (c.mode & ~(modeTargetReached | modeOverflowReached)) | modeIrqRequest;
        return v;
    }
    case 0x8:
        return static_cast<u32>(c.target);
    }
    if (wide(i) && r == 0x2) return iopCounterReadCount32(i) >> 16;
    if (wide(i) && r == 0xa) return static_cast<u32>(c.target >> 16);
    return iopHwRead32(address);
}

void writeRegister(u32 address, u32 value)
{
    int i;
    u32 r;
    if (!locate(address, i, r)) return;
    switch (r) {
    case 0x0:
        return wide(i) ? iopCounterWriteCount32(i, value) : iopCounterWriteCount16(i, value);
    case 0x4:
        return iopCounterWriteMode(i, value);
    case 0x8:
        return wide(i) ? iopCounterWriteTarget32(i, value) : iopCounterWriteTarget16(i, value);
    }
    if (wide(i) && r == 0x2) return iopCounterWriteCount32(i, value << 16);
    if (wide(i) && r == 0xa) return iopCounterWriteTarget32(i, value << 16);
}

void writeTarget(int i, u64 value)
{
    IopCounter& c = iopCounters[i];
    c.target = value;
    // A target at or below the count would match at the next test, so it is disarmed: count 500
    // with target 300, for example.
    if (c.target <= currentCount(c)) c.target |= iopCounterTargetDisarmed;
    iopCounterSchedule(i);
}

void writeCount(int i, u32 value)
{
    IopCounter& c = iopCounters[i];
    // The partial tick survives the write.
    if (c.rate != iopCounterHblankRate)
        c.startCycle = iopRegs.cycle - (iopRegs.cycle - c.startCycle) % c.rate;
    c.count = value & mask(i);
    c.target &= mask(i);
    iopCounterSchedule(i);
}

} // namespace

// Brings the next planned test forward if this counter overflows or reaches its target sooner.
void iopCounterSchedule(int i)
{
    const IopCounter& c = iopCounters[i];
    if (!counts(c)) return;
    // One past the highest count, the point where testOverflow acts.
    const u64 cap = wide(i) ? 0x100000000ull : 0x10000ull;
    if (c.count > cap || c.count > c.target) {
        iopNextCounterDelta = 4;
        return;
    }
    const u64 elapsed = iopRegs.cycle - c.startCycle;
    const u64 sinceStart = iopRegs.cycle - iopNextCounterStart;
    auto plan = [&](u64 toGo) {
        // Measured from iopNextCounterStart, not from now: 100 ticks at rate 8, with 3 cycles
        // already elapsed and the start 20 cycles ago, gives 800 - 3 + 20 = 817.
        const u64 due = toGo * c.rate - elapsed + sinceStart;
        if (due < static_cast<u64>(static_cast<s64>(iopNextCounterDelta))) {
            iopNextCounterDelta = static_cast<s32>(due);
            if (static_cast<u64>(iopEventDeadline - iopNextCounterStart) > due)
                iopEventDeadline = iopNextCounterStart + static_cast<u32>(due);
        }
    };
    plan(cap - c.count);
    if (c.target & iopCounterTargetDisarmed) return;
    plan(c.target - c.count);
}

void iopCounterTestTarget(int i)
{
    IopCounter& c = iopCounters[i];
    if (c.count < c.target) return;
    if (c.mode & modeTargetIrq) {
        if (c.mode & modeToggle) c.mode &= ~modeIrqRequest;
        c.mode |= modeTargetReached;
        setIStat(c.interruptBit);
    }
    if (c.mode & modeResetOnTarget) {
        // Subtracting the target, instead of clearing, keeps the ticks past it: 105 with target
        // 100 goes on from 5.
        c.count -= c.target;
        if (!(c.mode & modeRepeat)) {
            MainConsole.WriteLine("Counter %x repeat intr not set on zero ret, ignoring target", i);
            c.target |= iopCounterTargetDisarmed;
        }
    } else {
        c.target |= iopCounterTargetDisarmed;
    }
}

void iopCountersUpdate()
{
    const u32 now = iopRegs.cycle;
    // At most 32 cycles pass before the next event test is due; iopCounterSchedule can only bring
    // it nearer.
    iopEventDeadline = now + 32;
    iopNextCounterDelta = 0x7fffffff;
    iopNextCounterStart = now;
    for (int i = 0; i < 6; ++i) {
        IopCounter& c = iopCounters[i];
        if (!counts(c)) continue;
        const u32 elapsed = now - c.startCycle;
        if (static_cast<s32>(elapsed) <= 0) continue;
        const u32 n = elapsed / c.rate;
        c.count += n;
        // Only whole ticks are taken: 20 cycles at rate 8 add 2 and move startCycle by 16, leaving
        // 4 for the next tick.
        c.startCycle = c.rate == 1 ? now : c.startCycle + n * c.rate;
    }
    for (int i = 0; i < 6; ++i) {
        if (!counts(iopCounters[i])) continue;
        iopCounterTestTarget(i);
        testOverflow(i);
    }
    s32 due;
    if (SPU2async) {
        timerStep(iopCounters[6], SPU2async, due);
        iopNextCounterDelta = due;
    }
    if (USBasync) {
        timerStep(iopCounters[7], USBasync, due);
        if (due < iopNextCounterDelta) iopNextCounterDelta = due;
    }
    for (int i = 0; i < 6; ++i)
        iopCounterSchedule(i);
}

void iopCountersRestartSpu2Timer(s32 interval)
{
    const u32 now = iopRegs.cycle;
    IopCounter& t = iopCounters[6];
    t.interval = interval;
    t.startCycle = now;
    // Moves the plan's origin to now without changing its end: start 1000, delta 100 and now 1040
    // become start 1040, delta 60. The new interval can then be compared with it.
    iopNextCounterDelta += static_cast<s32>(iopNextCounterStart - now);
    iopNextCounterStart = now;
    if (interval < iopNextCounterDelta) iopNextCounterDelta = interval;
    if (iopEventDeadline - now > static_cast<u32>(iopNextCounterDelta))
        iopEventDeadline = now + static_cast<u32>(iopNextCounterDelta);
}

// --- gates and blanks -----------------------------------------------------------------------

void iopCounterGateEnd(int i)
{
    const IopCounter& c = iopCounters[i];
    if (!(c.mode & modeGate)) return;
    // Gate modes in bits 1 and 2, shared with iopCounterGateStart: 0 counts from a gate start to
    // the gate end, 1 starts over at each gate start, 2 counts from gate end to gate start, and 3
    // waits for the first start and then runs on.
    switch ((c.mode >> 1) & 3) {
    case 0:
        return latch(i);
    case 2:
        restart(i);
        return iopCounterSchedule(i);
    }
}

void iopCounterGateStart(int i)
{
    const IopCounter& c = iopCounters[i];
    if (!(c.mode & modeGate)) return;
    switch ((c.mode >> 1) & 3) {
    case 0:
    case 1:
        restart(i);
        return iopCounterSchedule(i);
    case 2:
        return latch(i);
    case 3:
        if (c.mode & iopCounterStopped) restart(i);
        return iopCounterSchedule(i);
    }
}

void iopCountersBlankEnd(int counter)
{
    hblankCount(1);
    hblankCount(3);
    iopCounterGateEnd(counter);
}

void iopVblankStart()
{
    cdvdVsyncTick();
    iopRaiseIrq(IopIrq::VblankStart);
    if (iopVblankGates & gateBit(1)) iopCounterGateEnd(1);
    if (iopVblankGates & gateBit(3)) iopCounterGateEnd(3);
}

void iopVblankEnd()
{
    iopRaiseIrq(IopIrq::VblankEnd);
    if (iopVblankGates & gateBit(1)) iopCounterGateStart(1);
    if (iopVblankGates & gateBit(3)) iopCounterGateStart(3);
}

// Rebuilds both masks from the mode words, since savestates do not store them; counters 2, 4 and 5
// have no gate bit.
void iopCountersRecalcGates()
{
    iopHblankGates = 0;
    iopVblankGates = 0;
    for (int i : {0, 1, 3})
        if (iopCounters[i].mode & modeGate) gateMask(i) |= gateBit(i);
}

// --- reset and savestates -------------------------------------------------------------------

void iopCountersInit()
{
    std::memset(iopCounters, 0, sizeof(iopCounters));
    for (int i = 0; i < 6; ++i) {
        iopCounters[i].mode = modeIrqRequest;
        iopCounters[i].rate = 1;
        iopCounters[i].target = iopCounterTargetDisarmed;
        iopCounters[i].interruptBit = interruptBits[i];
    }
    if (SPU2async) {
        iopCounters[6].rate = spu2TimerInterval;
        iopCounters[6].interval = spu2TimerInterval;
        iopCounters[6].mode = modeResetOnTarget;
    }
    if (USBasync) {
        iopCounters[7].rate = usbTimerInterval;
        iopCounters[7].interval = usbTimerInterval;
        iopCounters[7].mode = modeResetOnTarget;
    }
    for (IopCounter& c : iopCounters)
        c.startCycle = iopRegs.cycle;
    iopNextCounterDelta = 1;
    iopNextCounterStart = iopRegs.cycle;
    iopCountersRecalcGates();
}

void iopCountersSectionFreeze(StateBuffer& state)
{
    state.SectionTag("iopCounters");
    if (state.IsWriting()) {
        state.SerializeBytes(iopCounters, int(sizeof(iopCounters)));
        state.Freeze(iopNextCounterDelta);
        state.Freeze(iopNextCounterStart);
        return;
    }
    // Loaded into locals and checked first, so that a rejected state leaves the live counters as
    // they were.
    IopCounter loaded[8];
    s32 delta;
    u32 start;
    state.SerializeBytes(loaded, int(sizeof(loaded)));
    state.Freeze(delta);
    state.Freeze(start);
    // Every count read divides by the rate.
    for (int i = 0; i < 6; ++i)
        if (loaded[i].rate == 0)
            throw Exception::SaveStateLoadError().SetDiagnosticText(
                wxString::Format(L"iopCounters section: counter %d has rate 0", i));
    std::memcpy(iopCounters, loaded, sizeof(iopCounters));
    iopNextCounterDelta = delta;
    iopNextCounterStart = start;
    iopCountersRecalcGates();
}

// --- register access ------------------------------------------------------------------------

u32 iopCounterReadCount16(int i)
{
    return static_cast<u32>(currentCount(iopCounters[i]) & 0xffff);
}

u32 iopCounterReadCount32(int i)
{
    return static_cast<u32>(currentCount(iopCounters[i]));
}

void iopCounterWriteCount16(int i, u32 value)
{
    writeCount(i, value & 0xffff);
}

void iopCounterWriteCount32(int i, u32 value)
{
    writeCount(i, value);
}

void iopCounterWriteTarget16(int i, u32 value)
{
    writeTarget(i, value & 0xffff);
}

void iopCounterWriteTarget32(int i, u32 value)
{
    writeTarget(i, value);
}

void iopCounterWriteMode(int i, u32 value)
{
    IopCounter& c = iopCounters[i];
    // Replaces the whole word, so it comes before the lines below that set the stop flag.
    c.mode = value | modeIrqRequest;
    switch (i) {
    case 0:
    case 1:
        c.rate = 1;
        if (value & modeAltSource) c.rate = i == 0 ? 2 : iopCounterHblankRate;
        setGate(i, value & modeGate);
        break;
    case 2:
        c.rate = (value & modeDiv8) ? 8 : 1;
        // Low bits 1 and 7 are gate modes 0 and 3, which would wait for a gate; setGate is not
        // used for this counter, so it is simply stopped.
        if ((c.mode & 7) == 7 || (c.mode & 7) == 1) c.mode |= iopCounterStopped;
        break;
    case 3:
        c.rate = (value & modeAltSource) ? iopCounterHblankRate : 1;
        setGate(i, value & modeGate);
        break;
    default: {
        static const u32 prescale[4] = {1, 8, 16, 256};
        // Bits 13 and 14 select the prescaler: 0x4000 gives index 2, one tick per 16 cycles.
        c.rate = prescale[(value >> 13) & 3];
        if ((c.mode & 7) == 7 || (c.mode & 7) == 1) {
            MainConsole.WriteLine("Gate set on IOP Counter %d, disabling", i);
            c.mode |= iopCounterStopped;
        }
        break;
    }
    }
    afterModeWrite(i);
}

u32 iopCounterRead16(u32 address)
{
    return readRegister(address) & 0xffff;
}

u32 iopCounterRead32(u32 address)
{
    return readRegister(address);
}

void iopCounterWrite16(u32 address, u16 value)
{
    // The raw value goes into the register image even for an address writeRegister ignores.
    std::memcpy(&iopHwRegs[address & 0xffff], &value, sizeof(value));
    writeRegister(address, value);
}

void iopCounterWrite32(u32 address, u32 value)
{
    std::memcpy(&iopHwRegs[address & 0xffff], &value, sizeof(value));
    writeRegister(address, value);
}
