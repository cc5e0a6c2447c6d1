/*
 * Manages the memory block behind both VUs and keeps the microMem and dataMem pointers of VU0 and
 * VU1 in step with it. Commit sets the four pointers from the area offsets, while Decommit and
 * Release null them, so they are set only between those calls. Reset commits by itself before it
 * clears.
 */
#include "core/vu/VuMemory.h"

#include "Utilities/MemcpyFast.h"
#include "core/gs/GsRing.h"
#include "core/vu/VuCore.h"

namespace
{
void pointVuMemories(u8* micro0, u8* data0, u8* micro1, u8* data1)
{
    VU0.microMem = micro0;
    VU0.dataMem = data0;
    VU1.microMem = micro1;
    VU1.dataMem = data1;
}
} // namespace

VuOnChipMemoryReserve::VuOnChipMemoryReserve() : VtlbMemoryBlock(L"VU0/1 on-chip memory", vuOnChipMemorySize)
{
}

VuOnChipMemoryReserve::~VuOnChipMemoryReserve()
{
    // The class name is spelled out because virtual dispatch to a further derived class is not
    // available in a destructor.
    VuOnChipMemoryReserve::Release();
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
    // A second release does nothing: the pointers may be another block's by now.
    if (!IsReserved()) return;
    VtlbMemoryBlock::Release();
    pointVuMemories(nullptr, nullptr, nullptr, nullptr);
}

void VuOnChipMemoryReserve::Reset()
{
    // VU1's memories and registers belong to its thread while that runs a program.
    mtvuWaitIdle();
    // Committing first makes the whole block writable for the clear below and sets the unit
    // pointers again.
    VuOnChipMemoryReserve::Commit();
    zeroMemorySse(vuOnChipMemorySize, GetPtr());
    vuResetRegisterFiles();
}

u8* VuOnChipMemoryReserve::Area(VuOnChipArea area) const
{
    return IsReserved() ? GetPtr() + vuOnChipAreas[area].offset : nullptr;
}
