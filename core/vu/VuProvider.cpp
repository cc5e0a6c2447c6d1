#include "core/vu/VuProvider.h"

#include "Utilities/Console.h"
#include "SystemBase/CoreConfig.h"
#include "core/base/EeEvents.h"
#include "core/gs/GsRing.h"
#include "core/vu/VuStep.h"
#include "x86emitter/NearestRounding.h"

namespace
{
const s32 startUpPairs = 0x1800;
const s32 startUpDeadline = 0x3800;
const u32 startUpLead = 0x3000;
const s32 sliceDeadline = 0x800;
const s32 shortSlicePairs = 128;
const u32 shortSliceCycles = 256;

template <int unit> inline void stepPair(VuCoreState& vu)
{
    vu.VI[REG_TPC].UL &= unit ? 0x3fff : 0xfff;
    unit ? vuStepVU1(vu) : vuStepVU0(vu);
    vu.cycleCount += 1;
}

// One test of the running bit per pair. Once it is clear, a branch or an end still counting
// down gets exactly one more pair, so that a branch in the E bit's delay slot leaves TPC at its
// target for a later continue. On the VU1 thread VPU_STAT is not VU1's: a queued program runs
// until its end countdown ends it, then the same extra pair follows.
template <int unit> void executePairs(s32 budget)
{
    if (budget <= 0) return;
    VuCoreState& vu = unit ? VU1 : VU0;
    const u32 runningBit = unit ? vpuStatVu1Running : vpuStatVu0Running;
    const bool onVu1Thread = unit && coreConfig.MtvuMode();
    bool ended = false;
    const ScopedNearestRounding nearest;
    do {
        if (onVu1Thread ? ended : !(vpuStat() & runningBit)) {
            if (vu.branchDelay || vu.endCountdown) stepPair<unit>(vu);
            return;
        }
        const bool counting = vu.endCountdown != 0;
        stepPair<unit>(vu);
        ended = counting && vu.endCountdown == 0;
    } while (--budget > 0);
}
} // namespace

CpuProviderBase::~CpuProviderBase()
{
    const s32 count = reservationCount.load();
    if (count != 0) MainConsole.WriteWarning("Cleanup miscount detected on CPU provider.  Count=%d", count);
}

void VuCpuProvider::RunTimeSlice(bool startUp)
{
    if (!Running()) return;
    if (startUp) {
        Execute(startUpPairs);
        if (!Running()) return;
        eeSetNextEventDelta(startUpDeadline);
        lastRunCycle = cpuRegs.cycle + startUpLead;
        return;
    }
    const u32 now = cpuRegs.cycle;
    const s32 delta = static_cast<s32>((now - lastRunCycle) & ~1u);
    if (delta <= 0) {
        // The unit has run ahead of the EE: the next event test comes no later than the point
        // accounted so far. 64 bits, because -delta can be 2^31.
        const s64 ahead = -static_cast<s64>(delta);
        if (static_cast<s32>(eeEventDeadline - now) > ahead) eeEventDeadline = now + static_cast<u32>(ahead);
        return;
    }
    // One pair per two EE cycles.
    Execute(delta / 2);
    if (!Running()) return;
    eeSetNextEventDelta(sliceDeadline);
    lastRunCycle = cpuRegs.cycle;
}

void VuCpuProvider::RunShortSlice()
{
    if (!Running()) return;
    Execute(shortSlicePairs);
    if (!Running()) return;
    lastRunCycle += shortSliceCycles;
    eeSetNextEventDelta(static_cast<s32>(shortSliceCycles));
}

void __attribute__((fastcall)) vuRunShortSlice(VuCpuProvider* provider)
{
    provider->RunShortSlice();
}

IntVu0Provider::IntVu0Provider()
{
    isInterpreter = 1;
    vuIndex = 0;
}

void IntVu0Provider::Execute(s32 budget)
{
    executePairs<0>(budget);
}

void IntVu0Provider::Step()
{
    const ScopedNearestRounding nearest;
    stepPair<0>(VU0);
}

IntVu1Provider::IntVu1Provider()
{
    isInterpreter = 1;
    vuIndex = 1;
}

IntVu1Provider::~IntVu1Provider()
{
    mtvuWaitIdle();
}

void IntVu1Provider::Shutdown()
{
    mtvuWaitIdle();
}

void IntVu1Provider::Reset()
{
    mtvuWaitIdle();
}

void IntVu1Provider::Execute(s32 budget)
{
    executePairs<1>(budget);
}

void IntVu1Provider::Step()
{
    const ScopedNearestRounding nearest;
    stepPair<1>(VU1);
}

// Never destroyed: the units may be used until the process ends, and the VU1 thread's wait
// must not run among the static destructors.
VuCpuProvider* vu0Provider = new IntVu0Provider();
VuCpuProvider* vu1Provider = new IntVu1Provider();
