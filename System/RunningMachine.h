// What the front end reads of, and asks of, the running machine beside its core thread: the GS
// and VU1 threads, the video mode and the memory cards.
#pragma once

#include "Utilities/Dependencies.h"

// The host CPU time each thread has used, for the load meters.
u64 sysGsThreadCpuTime();
u64 sysVu1ThreadCpuTime();
// Returns once the GS thread has drained its ring, so that a call into the GS plugin from
// another thread meets no packet in flight.
void sysWaitForGsThread();

// NTSC is video mode 0; the frame-rate checks of the other modes differ.
bool sysVideoModeIsNtsc();
// The GS's SMODE2 register (interlace and field or frame mode), for the window's title.
u64 sysGsSmode2();

// The running game sees every memory card removed and inserted again, and reads them anew.
void sysForceEjectMemoryCards();
