// The products a VU publishes late: FMAC flags three cycles after issue, Q and P after their
// FDIV and EFU latencies. VF, VI and ACC results are written at once; these pipelines hold only
// the flags and the two results, and give the unit its timing by moving cycleCount forward.
#pragma once

#include "Utilities/Dependencies.h"
#include "core/vu/VuCore.h"
#include "core/vu/VuRegUsage.h"

static const u32 vuFmacLatency = 3;

// Into the lowest free slot, with the working flag words of this moment.
void vuFmacIssue(VuCoreState& vu, s32 vfReg, u32 vfFields);
// Publishes every due slot in slot order, so the highest due slot's flags stand.
void vuFmacTest(VuCoreState& vu);

void vuFdivIssue(VuCoreState& vu, u32 latency);
void vuFdivTest(VuCoreState& vu);
// Waits for a busy FDIV: cycleCount moves to its end and Q and status are published.
void vuFdivFlush(VuCoreState& vu);

void vuEfuIssue(VuCoreState& vu, u32 latency);
void vuEfuTest(VuCoreState& vu);
void vuEfuFlush(VuCoreState& vu);

// A read of vfReg's fields waits for the first slot in flight that writes one of them, then
// publishes whatever else is due by then.
void vuStallOnVf(VuCoreState& vu, u32 fields, u32 vfReg);
void vuStallOnSources(VuCoreState& vu, const VuRegUsage& usage);

// Runs every pipeline to empty, one cycle per pass; an empty drain takes one cycle.
void vuPipesDrain(VuCoreState& vu);
