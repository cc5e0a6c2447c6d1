// The EE core owns the counters and the active engine; the memory map's tests here run without
// it (the register pages' own tests link the EE core).
#include "core/ee/EeCounters.h"
#include "core/ee/EeCpuProvider.h"

u16 eeCounterReadRegister(u32)
{
    return 0;
}
void eeCounterWriteRegister(u32, u32) {}
const EeCpuProvider* eeCpu;
