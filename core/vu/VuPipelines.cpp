#include "core/vu/VuPipelines.h"

VuFmacSlot& VuPipe::reuseOldestFmacSlot(VuCoreState& vu)
{
    VuFmacSlot* oldest = &vu.fmacPipe[0];
    for (VuFmacSlot& slot : vu.fmacPipe)
        if (vu.cycleCount - slot.issueCycle > vu.cycleCount - oldest->issueCycle) oldest = &slot;
    publishFmac(vu, *oldest);
    return *oldest;
}

void vuStallOnVf(VuCoreState& vu, u32 fields, u32 vfReg)
{
    for (VuFmacSlot& slot : vu.fmacPipe) {
        if (!slot.busy || slot.vfReg != static_cast<s32>(vfReg) || !(slot.vfFields & fields)) continue;
        // The result is visible the cycle after the slot is due.
        vu.cycleCount = slot.issueCycle + slot.latency + 1;
        VuPipe::publishFmac(vu, slot);
        // Everything else due by now is published too, so a later stall in the same pair never
        // moves the counter back.
        vuFmacTest(vu);
        vuFdivTest(vu);
        vuEfuTest(vu);
        return;
    }
}

void vuPipesDrain(VuCoreState& vu)
{
    for (;;) {
        bool busy = false;
        for (VuFmacSlot& slot : vu.fmacPipe) {
            if (!slot.busy) continue;
            busy = true;
            if (VuPipe::due(vu, slot.issueCycle, slot.latency)) VuPipe::publishFmac(vu, slot);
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
