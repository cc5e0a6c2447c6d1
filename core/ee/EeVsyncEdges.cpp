// The vsync and hsync edge machines: what the video timing does at each blank edge.
#include "core/ee/EeVsync.h"

#include "SystemBase/CoreConfig.h"
#include "SystemBase/LogSources.h"
#include "core/base/EeEvents.h"
#include "core/base/Intc.h"
#include "core/ee/CoreThreadLink.h"
#include "core/ee/EeCounters.h"
#include "core/ee/EeCpuProvider.h"
#include "core/gs/GsPrivRegs.h"
#include "core/gs/GsRing.h"
#include "core/iop/IopCounters.h"

namespace
{

const u32 csrHsint = 1u << 2;
const u32 csrVsint = 1u << 3;
const u32 csrField = 1u << 13;
const u32 imrHsmsk = 1u << 10;
const u32 imrVsmsk = 1u << 11;

// The GS interrupt is raised once per acknowledge: a status bit still set means the guest has
// not taken the last one.
void gsInterrupt(u32 csrBit, u32 imrMask)
{
    if (gsCsr() & csrBit) return;
    gsCsr() |= csrBit;
    if (!(gsImr() & imrMask)) intcRaiseIrq(IntcSource::Gs);
}

void vsyncEnd(u32 edge)
{
    if (eeTraceLog.Counters.IsActive())
        eeTraceLog.Counters.Write("    ================  EE COUNTER VSYNC END (frame: %d)  ================",
                                  static_cast<int>(eeFrameCount));
    ++eeFrameCount;
    intcRaiseIrq(IntcSource::VblankEnd);
    iopVblankEnd();
    if (eeCounterGates) eeCounterGateEnd(true, edge);
    if (coreConfig.Gs.FrameLimitEnable) eeFrameLimit();
    gsCsr() ^= csrField;
    eeVsyncTiming.start += eeVsyncInfo.render;
    eeVsyncTiming.period = 0;
    eeVsyncTiming.mode = 0;
}

void vsyncStart(u32 edge)
{
    eeCoreThreadLink().ApplyVsyncPatches();
    // The core thread regains the CPU here once per field. Nothing has moved yet, so the same
    // edge is processed again from the start when the CPU runs again.
    eeCpu->TestStopRequest();
    if (eeTraceLog.Counters.IsActive())
        eeTraceLog.Counters.Write(
            "    ================  EE COUNTER VSYNC START (frame: %d)  ================",
            static_cast<int>(eeFrameCount));
    gsInterrupt(csrVsint, imrVsmsk);
    intcRaiseIrq(IntcSource::VblankStart);
    iopVblankStart();
    gsRingSendVsync();
    if (eeCounterGates) eeCounterGateStart(true, edge);
    eeVsyncTiming.start += eeVsyncInfo.blank;
    // A field is not a whole number of scanlines: the hsync base takes up the difference.
    eeHsyncTiming.start += eeVsyncInfo.hSyncError;
    eeVsyncTiming.period = 0;
    eeVsyncTiming.mode = eeVsyncModeEnd;
}

void hblankStart(u32 edge)
{
    eeCountersHblankStart(edge);
    iopCountersBlankEnd(0);
    eeHsyncTiming.start += eeVsyncInfo.hBlank;
    eeHsyncTiming.period = eeVsyncInfo.hRender;
    eeHsyncTiming.mode = 0;
}

void hblankEnd(u32 edge)
{
    gsInterrupt(csrHsint, imrHsmsk);
    if (eeCounterGates) eeCounterGateEnd(false, edge);
    if (iopHblankGates) iopCounterGateStart(0);
    eeHsyncTiming.start = edge + eeVsyncInfo.hRender;
    eeHsyncTiming.period = eeVsyncInfo.hBlank;
    eeHsyncTiming.mode = eeHsyncModeStart;
}

} // namespace

void eeVsyncUpdate()
{
    if (!eeCycleReached(cpuRegs.cycle, eeVsyncTiming.start, static_cast<s32>(eeVsyncTiming.period))) return;
    const u32 edge = eeVsyncTiming.start;
    if (eeVsyncTiming.mode == eeVsyncModeEnd)
        vsyncEnd(edge);
    else
        vsyncStart(edge);
}

void eeHsyncUpdate()
{
    if (!eeCycleReached(cpuRegs.cycle, eeHsyncTiming.start, static_cast<s32>(eeHsyncTiming.period))) return;
    const u32 edge = eeHsyncTiming.start;
    if (eeHsyncTiming.mode & eeHsyncModeStart)
        hblankStart(edge);
    else
        hblankEnd(edge);
}
