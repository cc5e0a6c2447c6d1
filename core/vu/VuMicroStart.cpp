/*
 * Starts micro programs on VU0 and VU1, waits for them to end and resets their run state. VPU_STAT
 * holds the running bits that all of this turns on, VU0's in the low byte and VU1's in the next.
 * Waits go through runInSlices, which alternates bounded Execute calls with the EE's stop test. A
 * start sets the running bit and TPC before it gives the unit its first pairs; in MTVU mode a VU1
 * start is only queued.
 */
#include "core/vu/VuMicroStart.h"

#include "Utilities/Console.h"
#include "SystemBase/CoreConfig.h"
#include "core/base/EeRegisters.h"
#include "core/ee/EeCpuProvider.h"
#include "core/gs/GsRing.h"
#include "core/vif/VifState.h"
#include "core/vu/VuProvider.h"

namespace
{
const u32 continueAtTpc = 0xffffffff;

// Slices of pairs until the running bit clears or enough() says so after a slice, with the EE's
// stop test between slices.
template <typename Enough> void runInSlices(VuCpuProvider& vu, s32 pairs, Enough enough)
{
    for (;;) {
        vu.Execute(pairs);
        // Called even when the unit has just stopped, because vu0Interlock charges the EE for the
        // slice in this callback.
        const bool done = enough();
        if (done || !vu.Running()) return;
        eeCpu->TestStopRequest();
    }
}

void runUntilStopped(VuCpuProvider& vu)
{
    runInSlices(vu, vuWaitSlicePairs, [] { return false; });
}

// The EE pays twice VU0's cycles slice by slice, so that a stop request between slices leaves
// what ran already charged.
template <bool UntilMBit> void vu0Interlock(s32 pairs)
{
    if (!(vpuStat() & vpuStatVu0Running)) return;
    // An M bit passed before the interlock must not satisfy it, so the flag is cleared first.
    VU0.modeFlags &= ~VU_MBIT_SEEN;
    u32 charged = VU0.cycleCount;
    runInSlices(*vu0Provider, pairs, [&] {
        // Charges only what this slice added: 100 VU0 cycles cost the EE 200. The unsigned
        // difference stays right when cycleCount wraps.
        cpuRegs.cycle += 2 * (VU0.cycleCount - charged);
        charged = VU0.cycleCount;
        return UntilMBit && (VU0.modeFlags & VU_MBIT_SEEN);
    });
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

void vu0RunToMBit()
{
    vu0Interlock<true>(vuInterlockSlicePairs);
}

void vu0RunToStop()
{
    vu0Interlock<false>(vuWaitSlicePairs);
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

void vuRunWaitSlice(int unit)
{
    if (unit && coreConfig.MtvuMode()) {
        vu1WaitFinish();
        return;
    }
    if (vpuStat() & (unit ? vpuStatVu1Running : vpuStatVu0Running))
        (unit ? vu1Provider : vu0Provider)->Execute(vuWaitSlicePairs);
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
    // Without a new address TPC stays where the last program left it. This must follow the wait,
    // since the old program was still using TPC.
    if (static_cast<u32>(address) != continueAtTpc) VU0.VI[REG_TPC].UL = static_cast<u32>(address);
    vu0Provider->RunTimeSlice(true);
}

void __attribute__((fastcall)) vu1StartMicro(s32 address)
{
    if (vuMicroStartHook) vuMicroStartHook(1, static_cast<u32>(address));
    VifRegisterBlock& regs = vif1Regs();
    regs.stat |= VifStat::VEW;
    if (coreConfig.MtvuMode()) {
        // TOP and ITOP travel with the request, because VIF1 may change them before the thread
        // gets to the program.
        mtvuQueueExecute(static_cast<u32>(address), regs.top, regs.itop);
        // VU1's running bit stays clear here, as the thread does not go by VPU_STAT.
        vpuStat() &= ~0xff00u;
        return;
    }
    vu1WaitFinish();
    // Clears VU1's byte and sets its running bit, leaving VU0's byte alone.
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
