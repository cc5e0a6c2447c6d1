// Stand-in for the VU CPU providers: the time slice that the EE's event test gives VU0, and the
// waits for a unit's end that the VIFs' VU-finished events use. The VU interpreter and
// recompilers replace it; until then a running VU only takes its cycles, for as long as the
// program it was given lasts.
#pragma once

#include <vector>

#include "Utilities/Dependencies.h"
#include "core/ee/EeEvents.h"
#include "core/vu/VuCore.h"

// VPU_STAT: bit 0 VU0 running, bit 8 VU1 running.
static const int vuVpuStatSlot = REG_VPU_STAT;
static const u32 vpuStatVu0Running = 1u << 0;
static const u32 vpuStatVu1Running = 1u << 8;

inline u32& vpuStat()
{
    return VU0.VI[vuVpuStatSlot].UL;
}

class VuCpuProvider
{
public:
    explicit VuCpuProvider(int unit) : m_unit(unit) {}

    // Gives VU0 its share of the EE cycles since its last slice.
    void RunTimeSlice(bool startUp);
    // Runs the unit for up to cycles of its own; the unit stops once its program has run out.
    void Execute(u32 cycles);

    u32 lastRunCycle = 0;
    // The unit's cycle count.
    u32 cycle = 0;
    // Stand-in: cycles left in the running program.
    u32 programCycles = 0xffffffff;
    // The cycles of every Execute of the stand-in, for inspection.
    std::vector<u32> executed;

private:
    u32 RunningBit() const { return m_unit ? vpuStatVu1Running : vpuStatVu0Running; }
    bool Running() const { return vpuStat() & RunningBit(); }

    int m_unit;
};

extern VuCpuProvider* vu0Provider;
extern VuCpuProvider* vu1Provider;

// Runs VU0 until it stops.
void vu0WaitFinish();
// Waits until VU1 has stopped; with the VU1 thread it only looks.
void vu1WaitFinish();
