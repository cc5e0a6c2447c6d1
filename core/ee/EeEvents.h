// The scheduler state that the EE core keeps and saves, and the shared event test that every
// engine runs at its branch points.
#pragma once

#include "Utilities/Dependencies.h"

// The EE cycle at which the next event test is due.
extern u32 eeEventDeadline;
// True while the event test runs.
extern bool eventTestBusy;
// EE cycles of time the IOP still has to run (negative when it ran ahead), accounted up to
// iopSyncCycle.
extern s32 iopCyclesOwed;
extern u32 iopSyncCycle;

// The longest time between two event tests.
static const u32 eeEventTestMaxInterval = 3072;

// For now the event test only gives the core thread its chance to stop the EE; the counters,
// interrupts, DMA events and the IOP slices join it as their units are built.
void eeEventTest();
