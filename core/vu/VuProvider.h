// Stand-in for the VU CPU providers: the time slice that the EE's event test gives VU0. The VU
// interpreter and recompilers replace it; until then a running VU only takes its cycles.
#pragma once

#include <vector>

#include "Utilities/Dependencies.h"
#include "core/ee/EeEvents.h"
#include "core/vu/VuCore.h"

// VI 29 holds VPU_STAT: bit 0 VU0 running, bit 8 VU1 running.
static const int vuVpuStatSlot = 29;
static const u32 vpuStatVu0Running = 1u << 0;

class VuCpuProvider
{
public:
    // Gives VU0 its share of the EE cycles since its last slice.
    void RunTimeSlice(bool startUp);

    u32 lastRunCycle = 0;
    // The cycles of every Execute of the stand-in, for inspection.
    std::vector<u32> executed;

private:
    bool Running() const { return VU0.VI[vuVpuStatSlot].UL & vpuStatVu0Running; }
    void Execute(u32 cycles) { executed.push_back(cycles); }
};

extern VuCpuProvider* vu0Provider;
