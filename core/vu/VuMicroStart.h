// Starting micro programs and waiting for their end, as the VIFs, the COP2 instructions and the
// EE's VU-finished events do it.
//
// A wait runs the unit in bounded slices and asks the EE's stop test between them, so that a
// program without an E bit cannot hold the core thread against suspend, reset or exit: the
// request unwinds as it does from the EE, the running bit stays set and the program goes on
// after the resume. The waits come first in the starts, so a start repeated whole after such an
// unwind does nothing twice.
#pragma once

#include "Utilities/Dependencies.h"

// Test seam: called as a start begins, with the unit and the address as given.
inline void (*vuMicroStartHook)(int unit, u32 address);

// Pairs a wait runs between two stop tests; VU1's synchronous start runs as many. A variable: the
// fuzz targets shorten it, so that a guest's VU program without an end costs each input little.
inline s32 vuWaitSlicePairs = 3000000;
// The interlock tests for an M bit between slices of this many pairs.
static const s32 vuInterlockSlicePairs = 0x1800;

// Starts VU0 at address (a byte address in micro memory; -1 continues at TPC) after the program
// still running has ended; marks VIF0 as waiting for it and gives VU0 its first slice.
void vu0ExecMicro(s32 address);
// The same for VU1 and VIF1, run at once for up to vuWaitSlicePairs pairs; in MTVU mode the
// start is queued to the VU1 thread. fastcall: generated code passes the address in ecx.
void __attribute__((fastcall)) vu1StartMicro(s32 address);
// Run the unit until its running bit clears. In MTVU mode VU1 belongs to its thread and
// vu1WaitFinish only looks.
void vu0WaitFinish();
void vu1WaitFinish();
// One wait slice of the unit's program if it still runs, for the waits that give the EE its time
// between two looks (the VIFs' VU-end events), so that a program without an E bit does not hold
// guest time still. In MTVU mode VU1 belongs to its thread and this only looks.
void vuRunWaitSlice(int unit);
// The COP2 interlock: a running VU0 program runs on until it ends or, for vu0RunToMBit, until
// the end of a slice in which it passed an M bit; the EE is charged twice the VU0 cycles.
void vu0RunToMBit();
void vu0RunToStop();
// FBRST's reset of one unit: VEW, the unit's VPU_STAT and FBRST bytes cleared; registers, TPC
// and any pending branch or end stay.
void vu0ForceReset();
void vu1ForceReset();
