// The EE core owns these; the memory tests run without it.
#include "core/ee/EeCpuProvider.h"
#include "core/memory/VtlbMissHandlers.h"

bool eeTlbMissReadForStore = false;
void cpuTlbMiss(u32, u32, u32) {}
const EeCpuProvider* eeCpu;

#include "core/ee/EeCounters.h"

u16 eeCounterReadRegister(u32)
{
    return 0;
}
void eeCounterWriteRegister(u32, u32) {}
