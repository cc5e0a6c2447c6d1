#include "core/vu/VuMemory.h"

#include "Utilities/MemcpyFast.h"
#include "core/vu/VuCore.h"

namespace
{
void pointVuMemories(u8* micro0, u8* data0, u8* micro1, u8* data1)
{
    VU0.Micro = micro0;
    VU0.Mem = data0;
    VU1.Micro = micro1;
    VU1.Mem = data1;
}
} // namespace

VuOnChipMemoryReserve::VuOnChipMemoryReserve() : VtlbMemoryBlock(L"VU0/1 on-chip memory", vuOnChipMemorySize)
{
}

VuOnChipMemoryReserve::~VuOnChipMemoryReserve()
{
    pointVuMemories(nullptr, nullptr, nullptr, nullptr);
}

u8* VuOnChipMemoryReserve::Reserve()
{
    return VtlbMemoryBlock::Reserve(vuOnChipMemoryHostBase);
}

void VuOnChipMemoryReserve::Commit()
{
    VtlbMemoryBlock::Commit();
    pointVuMemories(Area(vuAreaVu0Micro), Area(vuAreaVu0Data), Area(vuAreaVu1Micro), Area(vuAreaVu1Data));
}

void VuOnChipMemoryReserve::Decommit()
{
    VtlbMemoryBlock::Decommit();
    pointVuMemories(nullptr, nullptr, nullptr, nullptr);
}

void VuOnChipMemoryReserve::Release()
{
    VtlbMemoryBlock::Release();
    pointVuMemories(nullptr, nullptr, nullptr, nullptr);
}

void VuOnChipMemoryReserve::Reset()
{
    VuOnChipMemoryReserve::Commit();
    zeroMemorySse(vuOnChipMemorySize, GetPtr());
}

u8* VuOnChipMemoryReserve::Area(VuOnChipArea area) const
{
    return IsReserved() ? GetPtr() + vuOnChipAreas[area].offset : nullptr;
}
