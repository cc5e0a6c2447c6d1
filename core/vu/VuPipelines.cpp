#include "core/vu/VuPipelines.h"

namespace
{
// Unsigned, so a counter set back (the VU1 thread restarts it at 0) makes entries due.
bool due(const VuCoreState& vu, u32 issueCycle, u32 latency)
{
    return vu.cycleCount - issueCycle >= latency;
}

void publishFmac(VuCoreState& vu, VuFmacSlot& slot)
{
    slot.busy = 0;
    vu.VI[REG_MAC].UL = slot.macFlags;
    vu.VI[REG_STATUS].UL = slot.statusFlags;
    vu.VI[REG_CLIP].UL = slot.clipFlags;
}

void publishFdiv(VuCoreState& vu)
{
    vu.fdivPipe.busy = 0;
    vu.VI[REG_Q].UL = vu.fdivPipe.result;
    vu.VI[REG_STATUS].UL = vu.fdivPipe.statusFlags;
}

void publishEfu(VuCoreState& vu)
{
    vu.efuPipe.busy = 0;
    vu.VI[REG_P].UL = vu.efuPipe.result;
}

// The interpreter never has more than six entries in flight; should all eight be busy, the one
// issued first completes as a stall would complete it, and its slot is reused.
VuFmacSlot& freeFmacSlot(VuCoreState& vu)
{
    VuFmacSlot* oldest = &vu.fmacPipe[0];
    for (VuFmacSlot& slot : vu.fmacPipe) {
        if (slot.busy != 1) return slot;
        if (vu.cycleCount - slot.issueCycle > vu.cycleCount - oldest->issueCycle) oldest = &slot;
    }
    publishFmac(vu, *oldest);
    return *oldest;
}
} // namespace

void vuFmacIssue(VuCoreState& vu, s32 vfReg, u32 vfFields)
{
    VuFmacSlot& slot = freeFmacSlot(vu);
    slot.busy = 1;
    slot.vfReg = vfReg;
    slot.vfFields = vfFields;
    slot.issueCycle = vu.cycleCount;
    slot.latency = vuFmacLatency;
    slot.macFlags = vu.nextMacFlags;
    slot.statusFlags = vu.nextStatusFlags;
    slot.clipFlags = vu.nextClipFlags;
}

void vuFmacTest(VuCoreState& vu)
{
    for (VuFmacSlot& slot : vu.fmacPipe)
        if (slot.busy && due(vu, slot.issueCycle, slot.latency)) publishFmac(vu, slot);
}

void vuFdivIssue(VuCoreState& vu, u32 latency)
{
    vu.fdivPipe.busy = 1;
    vu.fdivPipe.result = vu.divResult.UL[0];
    vu.fdivPipe.issueCycle = vu.cycleCount;
    vu.fdivPipe.latency = latency;
    vu.fdivPipe.statusFlags = vu.nextStatusFlags;
}

void vuFdivTest(VuCoreState& vu)
{
    if (vu.fdivPipe.busy && due(vu, vu.fdivPipe.issueCycle, vu.fdivPipe.latency)) publishFdiv(vu);
}

void vuFdivFlush(VuCoreState& vu)
{
    if (!vu.fdivPipe.busy) return;
    vu.cycleCount = vu.fdivPipe.issueCycle + vu.fdivPipe.latency;
    publishFdiv(vu);
}

void vuEfuIssue(VuCoreState& vu, u32 latency)
{
    vu.efuPipe.busy = 1;
    vu.efuPipe.result = vu.efuResult.UL[0];
    vu.efuPipe.issueCycle = vu.cycleCount;
    vu.efuPipe.latency = latency;
}

void vuEfuTest(VuCoreState& vu)
{
    if (vu.efuPipe.busy && due(vu, vu.efuPipe.issueCycle, vu.efuPipe.latency)) publishEfu(vu);
}

void vuEfuFlush(VuCoreState& vu)
{
    if (!vu.efuPipe.busy) return;
    vu.cycleCount = vu.efuPipe.issueCycle + vu.efuPipe.latency;
    publishEfu(vu);
}

void vuStallOnVf(VuCoreState& vu, u32 fields, u32 vfReg)
{
    for (VuFmacSlot& slot : vu.fmacPipe) {
        if (!slot.busy || slot.vfReg != static_cast<s32>(vfReg) || !(slot.vfFields & fields)) continue;
        // The result is visible the cycle after the slot is due.
        vu.cycleCount = slot.issueCycle + slot.latency + 1;
        publishFmac(vu, slot);
        // Everything else due by now is published too, so a later stall in the same pair never
        // moves the counter back.
        vuFmacTest(vu);
        vuFdivTest(vu);
        vuEfuTest(vu);
        return;
    }
}

void vuStallOnSources(VuCoreState& vu, const VuRegUsage& usage)
{
    if (usage.vfSrc0) vuStallOnVf(vu, usage.vfSrcFields0, usage.vfSrc0);
    if (usage.vfSrc1) vuStallOnVf(vu, usage.vfSrcFields1, usage.vfSrc1);
}

void vuPipesDrain(VuCoreState& vu)
{
    for (;;) {
        bool busy = false;
        for (VuFmacSlot& slot : vu.fmacPipe) {
            if (!slot.busy) continue;
            busy = true;
            if (due(vu, slot.issueCycle, slot.latency)) publishFmac(vu, slot);
        }
        if (vu.fdivPipe.busy) {
            busy = true;
            vuFdivTest(vu);
        }
        if (vu.efuPipe.busy) {
            busy = true;
            vuEfuTest(vu);
        }
        ++vu.cycleCount;
        if (!busy) return;
    }
}
