#include "core/vu/VuMicroStart.h"

#include "Utilities/Console.h"
#include "System/CoreConfig.h"
#include "core/gs/GsRing.h"
#include "core/gs/UnitStandInCalls.h"
#include "core/vif/VifState.h"
#include "core/vu/VuProvider.h"

void vu0ExecMicro(s32 address)
{
    UnitStandIn::record("vu0ExecMicro", static_cast<u32>(address));
    if (vpuStat() & vpuStatVu0Running) {
        if (diagConsoleEnabled)
            DiagConsole.WriteLine("vu0ExecMicro > Stalling for previous microprogram to finish");
        vu0WaitFinish();
    }
    vif0Regs().stat |= VifStat::VEW;
    vpuStat() = (vpuStat() & ~0xffu) | vpuStatVu0Running;
    if (address != -1) VU0.VI[REG_TPC].UL = static_cast<u32>(address);
    vu0Provider->RunTimeSlice(true);
}

void vu1StartMicro(s32 address)
{
    UnitStandIn::record("vu1StartMicro", static_cast<u32>(address));
    VifRegisterBlock& regs = vif1Regs();
    regs.stat |= VifStat::VEW;
    if (coreConfig.MtvuMode()) {
        mtvuQueueExecute(static_cast<u32>(address), regs.top, regs.itop);
        return;
    }
    vu1WaitFinish();
    vpuStat() = (vpuStat() & ~0xff00u) | vpuStatVu1Running;
    if (address != -1) VU1.VI[REG_TPC].UL = static_cast<u32>(address);
    vu1Provider->Execute(3000000);
}
