// What host detection needs of the operating system and the processor beyond CPUID and the
// counters of x86HostProbe: affinity, sleeping, the FXSAVE image and MXCSR.
#pragma once

#include "Utilities/Dependencies.h"

namespace x86Platform
{
// The number of processors of the system; false when the calling thread's affinity set
// cannot be read (the detection then assumes one).
bool readSystemProcessorCount(u32& count);

void sleepMilliseconds(u32 ms);

// MXCSR_MASK from the processor's FXSAVE image (0 when it reports none).
u32 fxsaveMxcsrMask();
void loadMxcsr(u32 value);
} // namespace x86Platform
