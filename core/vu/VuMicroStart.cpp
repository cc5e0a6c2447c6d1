#include "core/vu/VuMicroStart.h"

#include "Utilities/Console.h"
#include "System/CoreConfig.h"
#include "core/ee/EeCpuProvider.h"
#include "core/gs/GsRing.h"
#include "core/vif/VifState.h"
#include "core/vu/VuProvider.h"

namespace
{
const u32 continueAtTpc = 0xffffffff;

void runUntilStopped(VuCpuProvider& vu)
{
    for (;;) {
        vu.Execute(vuWaitSlicePairs);
        if (!vu.Running()) return;
        eeCpu->TestStopRequest();
    }
}

u32& fbrst()
{
    return VU0.VI[REG_FBRST].UL;
}
} // namespace

void vu0WaitFinish()
{
    if (!(vpuStat() & vpuStatVu0Running)) return;
    VU0.modeFlags &= ~VU_MBIT_SEEN;
    runUntilStopped(*vu0Provider);
}

void vu1WaitFinish()
{
    if (coreConfig.MtvuMode()) {
        if ((vpuStat() & vpuStatVu1Running) && diagConsoleEnabled)
            DiagConsole.WriteError("MTVU: VU0.VI[REG_VPU_STAT].UL & 0x100");
        return;
    }
    if (!(vpuStat() & vpuStatVu1Running)) return;
    runUntilStopped(*vu1Provider);
}

void vu0ExecMicro(s32 address)
{
    if (vuMicroStartHook) vuMicroStartHook(0, static_cast<u32>(address));
    if (vpuStat() & vpuStatVu0Running) {
        if (diagConsoleEnabled)
            DiagConsole.WriteWarning("vu0ExecMicro > Stalling for previous microprogram to finish");
        vu0WaitFinish();
    }
    vif0Regs().stat |= VifStat::VEW;
    // The earlier D and T stops go with the new start.
    vpuStat() = (vpuStat() & ~0xffu) | vpuStatVu0Running;
    if (static_cast<u32>(address) != continueAtTpc) VU0.VI[REG_TPC].UL = static_cast<u32>(address);
    vu0Provider->RunTimeSlice(true);
}

void __attribute__((fastcall)) vu1StartMicro(s32 address)
{
    if (vuMicroStartHook) vuMicroStartHook(1, static_cast<u32>(address));
    VifRegisterBlock& regs = vif1Regs();
    regs.stat |= VifStat::VEW;
    if (coreConfig.MtvuMode()) {
        mtvuQueueExecute(static_cast<u32>(address), regs.top, regs.itop);
        vpuStat() &= ~0xff00u;
        return;
    }
    vu1WaitFinish();
    vpuStat() = (vpuStat() & ~0xff00u) | vpuStatVu1Running;
    if (static_cast<u32>(address) != continueAtTpc) VU1.VI[REG_TPC].UL = static_cast<u32>(address);
    vu1Provider->Execute(vuWaitSlicePairs);
}

void vu0ForceReset()
{
    vif0Regs().stat &= ~VifStat::VEW;
    vpuStat() &= ~0xffu;
    fbrst() &= ~0xffu;
}

void vu1ForceReset()
{
    vif1Regs().stat &= ~VifStat::VEW;
    vpuStat() &= ~0xff00u;
    fbrst() &= ~0xff00u;
}
