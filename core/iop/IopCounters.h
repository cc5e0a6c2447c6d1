// The IOP counters: six hardware counters (0-2 of 16 bits, 3-5 of 32 bits) that count IOP
// cycles through a prescaler or (1 and 3) horizontal blanks, gated by the video blanks, and two
// software timers that drive the SPU2 and USB plugins. Nothing ticks per cycle: each counter
// keeps the cycle up to which its count is accounted, and a schedule tells the IOP event test
// when the next target, overflow or timer is due.
#pragma once

#include <cstddef>

#include "Utilities/Dependencies.h"

class StateBuffer;

struct IopCounter {
    u64 count;  // count at startCycle
    u64 target; // bit 36 set: not armed
    u32 mode;   // the mode register, bit 28 = stopped
    u32 rate;   // IOP cycles per count; iopCounterHblankRate counts hblanks instead
    u32 interruptBit;
    u32 startCycle; // IOP cycle up to which count is accounted
    s32 interval;   // timers 6 and 7: cycles until the next call
    u32 padding;
};
static_assert(sizeof(IopCounter) == 40, "IopCounter is a 40-byte savestate record");
static_assert(offsetof(IopCounter, target) == 8 && offsetof(IopCounter, mode) == 16);
static_assert(offsetof(IopCounter, rate) == 20 && offsetof(IopCounter, interruptBit) == 24);
static_assert(offsetof(IopCounter, startCycle) == 28 && offsetof(IopCounter, interval) == 32);
static_assert(offsetof(IopCounter, padding) == 36);

static const u32 iopCounterHblankRate = 0x2001;
static const u32 iopCounterStopped = 1u << 28;
static const u64 iopCounterTargetDisarmed = 1ull << 36;

// Records 0-5: the counters; 6: the SPU2 timer; 7: the USB timer.
inline IopCounter iopCounters[8];
static_assert(sizeof(iopCounters) == 320);

// The IOP cycle from which the next counter event is due iopNextCounterDelta cycles later.
inline u32 iopNextCounterStart;
inline s32 iopNextCounterDelta;
// Bit 0: counter 0 gated by hblank. Bits 1 and 3: counters 1 and 3 gated by vblank.
inline u8 iopHblankGates;
inline u8 iopVblankGates;

void iopCountersInit();
void iopCountersUpdate();
void iopCounterSchedule(int i);
void iopCounterTestTarget(int i);
void iopCountersRecalcGates();
void iopCountersSectionFreeze(StateBuffer& state);

// Blank hooks of the EE's video timing.
void iopCountersBlankEnd(int counter); // hblank start
void iopCounterGateStart(int counter);
void iopCounterGateEnd(int counter);
void iopVblankStart();
void iopVblankEnd();

// Register access of pages 0x1f801100-0x1f80112f and 0x1f801480-0x1f8014af.
u32 iopCounterReadCount16(int i);
u32 iopCounterReadCount32(int i);
void iopCounterWriteCount16(int i, u32 value);
void iopCounterWriteCount32(int i, u32 value);
void iopCounterWriteTarget16(int i, u32 value);
void iopCounterWriteTarget32(int i, u32 value);
void iopCounterWriteMode(int i, u32 value);
u32 iopCounterRead16(u32 address);
u32 iopCounterRead32(u32 address);
void iopCounterWrite16(u32 address, u16 value);
void iopCounterWrite32(u32 address, u32 value);

// The SPU2 DMA start: the SPU2 timer runs again from now for interval cycles, and the schedule
// is re-planned from now.
void iopCountersRestartSpu2Timer(s32 interval);
