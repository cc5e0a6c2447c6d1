// The EE core owns these; the memory tests run without it.
#include "core/ee/EeCpuProvider.h"
#include "core/memory/VtlbMissHandlers.h"

bool eeTlbMissReadForStore = false;
void cpuTlbMiss(u32, u32, u32) {}
const EeCpuProvider* eeCpu;
