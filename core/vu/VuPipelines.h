// The products a VU publishes late: FMAC flags three cycles after issue, Q and P after their
// FDIV and EFU latencies. VF, VI and ACC results are written at once; these pipelines hold only
// the flags and the two results, and give the unit its timing by moving cycleCount forward.
#pragma once

#include "Utilities/Dependencies.h"
#include "core/vu/VuCore.h"
#include "core/vu/VuRegUsage.h"

static const u32 vuFmacLatency = 3;

// The issues, tests and flushes run for every pair, so they are inline.
namespace VuPipe
{
// Unsigned, so a counter set back (the VU1 thread restarts it at 0) makes entries due.
inline bool due(const VuCoreState& vu, u32 issueCycle, u32 latency)
{
    return vu.cycleCount - issueCycle >= latency;
}

inline void publishFmac(VuCoreState& vu, VuFmacSlot& slot)
{
    slot.busy = 0;
    vu.VI[REG_MAC].UL = slot.macFlags;
    vu.VI[REG_STATUS].UL = slot.statusFlags;
    vu.VI[REG_CLIP].UL = slot.clipFlags;
}

inline void publishFdiv(VuCoreState& vu)
{
    vu.fdivPipe.busy = 0;
    vu.VI[REG_Q].UL = vu.fdivPipe.result;
    vu.VI[REG_STATUS].UL = vu.fdivPipe.statusFlags;
}

inline void publishEfu(VuCoreState& vu)
{
    vu.efuPipe.busy = 0;
    vu.VI[REG_P].UL = vu.efuPipe.result;
}

// The interpreter never has more than six entries in flight; should all eight be busy, the one
// issued first completes as a stall would complete it, and its slot is reused.
VuFmacSlot& reuseOldestFmacSlot(VuCoreState& vu);
} // namespace VuPipe

// Into the lowest free slot, with the working flag words of this moment.
inline void vuFmacIssue(VuCoreState& vu, s32 vfReg, u32 vfFields)
{
    VuFmacSlot* slot = nullptr;
    for (VuFmacSlot& s : vu.fmacPipe)
        if (s.busy != 1) {
            slot = &s;
            break;
        }
    if (!slot) slot = &VuPipe::reuseOldestFmacSlot(vu);
    slot->busy = 1;
    slot->vfReg = vfReg;
    slot->vfFields = vfFields;
    slot->issueCycle = vu.cycleCount;
    slot->latency = vuFmacLatency;
    slot->macFlags = vu.nextMacFlags;
    slot->statusFlags = vu.nextStatusFlags;
    slot->clipFlags = vu.nextClipFlags;
}

// Publishes every due slot in slot order, so the highest due slot's flags stand.
inline void vuFmacTest(VuCoreState& vu)
{
    for (VuFmacSlot& slot : vu.fmacPipe)
        if (slot.busy && VuPipe::due(vu, slot.issueCycle, slot.latency)) VuPipe::publishFmac(vu, slot);
}

inline void vuFdivIssue(VuCoreState& vu, u32 latency)
{
    vu.fdivPipe.busy = 1;
    vu.fdivPipe.result = vu.divResult.UL[0];
    vu.fdivPipe.issueCycle = vu.cycleCount;
    vu.fdivPipe.latency = latency;
    vu.fdivPipe.statusFlags = vu.nextStatusFlags;
}

inline void vuFdivTest(VuCoreState& vu)
{
    if (vu.fdivPipe.busy && VuPipe::due(vu, vu.fdivPipe.issueCycle, vu.fdivPipe.latency))
        VuPipe::publishFdiv(vu);
}

// Waits for a busy FDIV: cycleCount moves to its end and Q and status are published.
inline void vuFdivFlush(VuCoreState& vu)
{
    if (!vu.fdivPipe.busy) return;
    vu.cycleCount = vu.fdivPipe.issueCycle + vu.fdivPipe.latency;
    VuPipe::publishFdiv(vu);
}

inline void vuEfuIssue(VuCoreState& vu, u32 latency)
{
    vu.efuPipe.busy = 1;
    vu.efuPipe.result = vu.efuResult.UL[0];
    vu.efuPipe.issueCycle = vu.cycleCount;
    vu.efuPipe.latency = latency;
}

inline void vuEfuTest(VuCoreState& vu)
{
    if (vu.efuPipe.busy && VuPipe::due(vu, vu.efuPipe.issueCycle, vu.efuPipe.latency)) VuPipe::publishEfu(vu);
}

inline void vuEfuFlush(VuCoreState& vu)
{
    if (!vu.efuPipe.busy) return;
    vu.cycleCount = vu.efuPipe.issueCycle + vu.efuPipe.latency;
    VuPipe::publishEfu(vu);
}

// A read of vfReg's fields waits for the first slot in flight that writes one of them, then
// publishes whatever else is due by then.
void vuStallOnVf(VuCoreState& vu, u32 fields, u32 vfReg);
inline void vuStallOnSources(VuCoreState& vu, const VuRegUsage& usage)
{
    if (usage.vfSrc0) vuStallOnVf(vu, usage.vfSrcFields0, usage.vfSrc0);
    if (usage.vfSrc1) vuStallOnVf(vu, usage.vfSrcFields1, usage.vfSrc1);
}

// Runs every pipeline to empty, one cycle per pass; an empty drain takes one cycle.
void vuPipesDrain(VuCoreState& vu);
