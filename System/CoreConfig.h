// Stand-in for the core configuration record: the settings that the EE core and the memory map
// read directly. The full record with its ini handling replaces it.
#pragma once

#include "Utilities/Dependencies.h"

// GS options read by the vsync timing.
struct GsConfig {
    bool FrameLimitEnable = true;
    int LimitScalar = 100;    // percent, 100 = nominal speed
    int FramerateNTSC = 5994; // refresh rates in 1/100 Hz
    int FrameratePAL = 5000;
    int DefaultRegionMode = 0; // 0 "ntsc", 1 "pal"
};

// Trace-log options: with Enabled, bit 0 of EE sends the vsync banners to the EE counters
// trace source.
struct TraceLogConfig {
    bool Enabled = false;
    u32 EE = 0;
};

struct CoreConfig {
    // Recompiler options: bit 0 EnableEE, bit 4 UseMicroVU0, bit 5 UseMicroVU1, bit 16
    // EnableEECache.
    u32 recompilerBits = 0;
    // Speed hacks: bit 0 fastCDVD, bit 1 IntcStat, bit 2 WaitLoop, bit 3 vuFlagHack, bit 4
    // vuThread.
    u32 speedhackBits = 0;
    // Game fixes in the order of their ini keys, bit 0 VuAddSubHack to bit 13 GIFReverseHack.
    u32 gamefixBits = 0;
    // Not stored in the ini file.
    bool fastBoot = false;
    GsConfig gs;
    TraceLogConfig trace;

    bool EnableEE() const { return recompilerBits & (1u << 0); }
    bool EnableEECache() const { return recompilerBits & (1u << 16); }
    // VU1 runs on its own thread only with microVU1 and the vuThread hack together.
    bool MtvuMode() const { return (recompilerBits & (1u << 5)) && (speedhackBits & (1u << 4)); }
    bool EETimingHack() const { return gamefixBits & (1u << 7); }
};

inline CoreConfig coreConfig;
