#include "core/vu/VuMemory.h"

#include "Utilities/MemcpyFast.h"

VuOnChipMemoryReserve::VuOnChipMemoryReserve() : VtlbMemoryBlock(L"VU0/1 on-chip memory", vuOnChipMemorySize)
{
}

u8* VuOnChipMemoryReserve::Reserve()
{
    return VtlbMemoryBlock::Reserve(vuOnChipMemoryHostBase);
}

void VuOnChipMemoryReserve::Reset()
{
    VtlbMemoryBlock::Commit();
    zeroMemorySse(vuOnChipMemorySize, GetPtr());
}

u8* VuOnChipMemoryReserve::Area(VuOnChipArea area) const
{
    return IsReserved() ? GetPtr() + vuOnChipAreas[area].offset : nullptr;
}
