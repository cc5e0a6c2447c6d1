#include "core/vu/VuProvider.h"

#include "Utilities/Console.h"
#include "System/CoreConfig.h"
#include "core/StandInRecord.h"

namespace
{
VuCpuProvider vu0Interpreter(0);
VuCpuProvider vu1Interpreter(1);
const u32 startUpCycles = 6144;
const s32 startUpDeadline = 0x3800;
const u32 startUpLastRun = 0x3000;
const s32 sliceDeadline = 2048;
} // namespace

VuCpuProvider* vu0Provider = &vu0Interpreter;
VuCpuProvider* vu1Provider = &vu1Interpreter;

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

void VuCpuProvider::Execute(u32 cycles)
{
    if (StandInRecord::enabled) executed.push_back(cycles);
    const u32 ran = cycles < programCycles ? cycles : programCycles;
    programCycles -= ran;
    cycle += ran;
    if (!programCycles) vpuStat() &= ~RunningBit();
}

void vu0WaitFinish()
{
    while (vpuStat() & vpuStatVu0Running)
        vu0Provider->Execute(0x7fffffff);
}

void vu1WaitFinish()
{
    if (coreConfig.MtvuMode()) {
        if ((vpuStat() & vpuStatVu1Running) && diagConsoleEnabled)
            DiagConsole.WriteWarning("MTVU: VU1 still running at the VIF1 VU-finished event");
        return;
    }
    while (vpuStat() & vpuStatVu1Running)
        vu1Provider->Execute(3000000);
}
