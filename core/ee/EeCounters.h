// The EE's four 16-bit counters T0-T3. They are not ticked: each keeps a count valid at a start
// cycle and a rate, its live value is computed on demand, and the unit publishes the cycle of
// the next overflow, target match or vsync edge for the event test.
#pragma once

#include "Utilities/Dependencies.h"
#include "core/ee/EeVsync.h"

class StateBuffer;

// Seven words in this order; also the savestate layout.
struct EeCounter {
    u32 count;     // as of start
    u32 mode;      // the MODE register
    u32 target;    // bits 0-15 the target; bit 28 the target-passed flag
    u32 hold;      // latched while the SBUS interrupt is pending (T0 and T1)
    u32 rate;      // EE cycles per count
    u32 interrupt; // INTC source, 9 + index
    u32 start;     // EE cycle from which count is measured
};
static_assert(sizeof(EeCounter) == 28, "a counter is 28 bytes in the savestate");

// MODE bits.
static const u32 eeCounterClockMask = 0x3;
static const u32 eeCounterClockHblank = 3;
static const u32 eeCounterGateEnable = 1u << 2;
static const u32 eeCounterGateVblank = 1u << 3;
static const u32 eeCounterGateModeShift = 4;
static const u32 eeCounterZeroReturn = 1u << 6;
static const u32 eeCounterCountEnable = 1u << 7;
static const u32 eeCounterTargetIrqEnable = 1u << 8;
static const u32 eeCounterOverflowIrqEnable = 1u << 9;
static const u32 eeCounterTargetReached = 1u << 10;
static const u32 eeCounterOverflowReached = 1u << 11;
// A target word with this bit set is above every 16-bit count: no match until the overflow.
static const u32 eeCounterTargetPassed = 0x10000000;

alignas(16) extern EeCounter eeCounters[4];
// Bit n set while counter n is gated.
extern u32 eeCounterGates;
// The next counter event is due when (s32)(cycle - eeCounterEventStart) >= eeCounterEventDelta.
extern u32 eeCounterEventStart;
extern s32 eeCounterEventDelta;

u32 eeCounterRead(int i);
void eeCountersInit();
void eeCountersUpdate();
void eeCountersScheduleNext();
void eeCounterScheduleOne(int i);

void eeCounterWriteCount(int i, u32 v);
void eeCounterWriteMode(int i, u32 v);
void eeCounterWriteTarget(int i, u32 v);

// Gate actions at the blank edges; edgeCycle is the cycle of the edge, not the current one.
void eeCounterGateStart(bool isVblank, u32 edgeCycle);
void eeCounterGateEnd(bool isVblank, u32 edgeCycle);
// An hblank start: counter by counter, hblank-clocked counters count one, then the gate action.
void eeCountersHblankStart(u32 edgeCycle);

// The 16-bit register reads and the 32-bit writes of the RCNT registers
// (0x10000000 + 0x800 n + 0x00 COUNT, 0x10 MODE, 0x20 TARGET, 0x30 HOLD for T0 and T1).
u16 eeCounterReadRegister(u32 address);
void eeCounterWriteRegister(u32 address, u32 v);

// The counters' share of the "EE-Subsystems" savestate section.
void eeCountersFreeze(StateBuffer& state);
