// Video timing from the EE cycle count: the field and scanline lengths of the video mode and the
// configured refresh rates, and the frame limiter that holds emulation to the field rate on the
// host's monotonic clock.
#pragma once

#include "Utilities/Dependencies.h"

// 0 NTSC, 1 PAL, 2 progressive.
inline u32 eeVideoMode;

struct EeVsyncInfo {
    u32 framerate;  // frames per second x 100 (a frame is two fields)
    u32 render;     // EE cycles from a vsync end to the next vsync start
    u32 blank;      // from a vsync start to the next vsync end
    u32 hSyncError; // added to the hsync base at every vsync start; 0 in progressive mode
    u32 hRender;    // the hsync phase after an hblank start
    u32 hBlank;     // the hsync phase after an hblank end
    u32 scanlinesPerFrame;
};
static_assert(sizeof(EeVsyncInfo) == 7 * 4, "seven words");

extern EeVsyncInfo eeVsyncInfo;
// Host ticks per field at the limited rate, and the tick at which the current field began.
extern u64 frameLimitTicks;
extern u64 frameLimitStart;

// The limiter's clock; tests replace it to run without real time.
struct EeFrameLimitClock {
    u64 (*now)();
    u64 (*frequency)();
    void (*sleepMs)(u32 ms);
};
extern EeFrameLimitClock eeFrameLimitClock;
// CLOCK_MONOTONIC in nanoseconds, slept with clock_nanosleep.
extern const EeFrameLimitClock eeFrameLimitHostClock;

static const u64 eeClockHz = 294912000;

// The next edge is due when (s32)(cpuRegs.cycle - start) >= period. The vsync record keeps
// period 0 and start at its next edge; the hsync record's start is one phase behind, with
// period the coming phase. start is also the edge cycle handed to the counter gates.
struct EeSyncTiming {
    u32 mode; // vsync: 3 while the next edge is a vsync end; hsync: bit 0 while it is an hblank start
    u32 start;
    u32 period;
};
static_assert(sizeof(EeSyncTiming) == 12, "mode, start, period in the savestate");
inline EeSyncTiming eeVsyncTiming;
inline EeSyncTiming eeHsyncTiming;
static const u32 eeVsyncModeEnd = 3;
static const u32 eeHsyncModeStart = 1;
// Vsync ends since the counters' reset.
inline u32 eeFrameCount;

void eeVsyncInfoCalc(EeVsyncInfo& info, u32 framerate, u32 scanlines);
// Recomputes the timing for eeVideoMode and the limiter period; returns the low 32 bits of
// frameLimitTicks.
u32 UpdateVSyncRate();
// The wait at a vsync end.
void eeFrameLimit();
void eeFrameLimitReset();

// The edge checks: vsync first thing in the counters' update, hsync on every event test.
void eeVsyncUpdate();
void eeHsyncUpdate();
