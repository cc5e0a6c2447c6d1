#include "core/memory/Dmac.h"

void dmacRegWrite32(u32 address, u32 v)
{
    *eeHwRegWord(address) = v;
}

void dmacEnablewWrite(u32 v)
{
    *eeHwRegWord(0x1000f590) = v;
    *eeHwRegWord(0x1000f520) = v;
}
