// Stand-in for the VU interpreter's micro-program starts that the VIFs call: the unit is marked
// running in VPU_STAT, given its start address and run through its provider, which in the
// stand-in only takes cycles. The VU interpreter replaces it.
#pragma once

#include "Utilities/Dependencies.h"

// Starts VU0 at address (a byte address in micro memory), or at TPC for -1, after waiting for
// a program still running; marks VIF0 as waiting for it.
void vu0ExecMicro(s32 address);
// The same for VU1 and VIF1; in MTVU mode the start is queued to the VU1 thread.
void vu1StartMicro(s32 address);
