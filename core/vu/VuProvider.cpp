#include "core/vu/VuProvider.h"

namespace
{
VuCpuProvider vu0Interpreter;
const u32 startUpCycles = 6144;
const s32 startUpDeadline = 0x3800;
const u32 startUpLastRun = 0x3000;
const s32 sliceDeadline = 2048;
} // namespace

VuCpuProvider* vu0Provider = &vu0Interpreter;

void VuCpuProvider::RunTimeSlice(bool startUp)
{
    if (!Running()) return;
    if (startUp) {
        Execute(startUpCycles);
        if (Running()) {
            eeSetNextEventDelta(startUpDeadline);
            lastRunCycle = cpuRegs.cycle + startUpLastRun;
        }
        return;
    }
    // VU0 runs at half the EE's rate; a last run ahead of now means it still has time in hand.
    const s32 d = static_cast<s32>((cpuRegs.cycle - lastRunCycle) & ~1u);
    if (d <= 0) {
        eeSetNextEventDelta(-d);
        return;
    }
    Execute(static_cast<u32>(d) / 2);
    if (Running()) {
        eeSetNextEventDelta(sliceDeadline);
        lastRunCycle = cpuRegs.cycle;
    }
}
