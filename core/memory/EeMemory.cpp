#include "core/memory/EeMemory.h"

#include <algorithm>

#include "Utilities/Exceptions.h"
#include "Utilities/MemcpyFast.h"
#include "Utilities/Translation.h"
#include "core/memory/MemoryMap.h"
#include "core/memory/PageProtection.h"
#include "core/memory/Vtlb.h"

u8* eeMemory = nullptr;
// Created by the first reset, deleted when the block is released.
MainMemoryFaultListener* mainMemoryFaultListener = nullptr;

namespace
{

// Direct VTLB pages are told from handler pages by bit 31 of the host address, so no guest
// memory may reach 0x80000000.
const uptr directHostLimit = 0x80000000;
// Steps of the search for a free low range when the wished base is taken.
const uptr probeStep = 0x01000000;
const uptr probeLowest = 0x01000000;

wxString hostVmNotice()
{
    return guiTranslateLongText(
        L"!Notice:HostVmReserve",
        L"Your system is too low on virtual resources for LUDRA to run.  This can be caused "
        L"by having a small or disabled swapfile, or by other programs that are hogging "
        L"resources.");
}

void* asPointer(uptr address)
{
    return reinterpret_cast<void*>(address);
}

} // namespace

// ---------------------------------------------------------------------------------------
// VtlbMemoryBlock

VtlbMemoryBlock::VtlbMemoryBlock(const wxString& name, u32 defaultSize)
    : m_reserve(name, defaultSize), m_defaultSize(defaultSize)
{
    m_reserve.SetProtection(PageAccess::ReadWrite);
}

VtlbMemoryBlock::~VtlbMemoryBlock()
{
    m_reserve.FreeRange();
}

u8* VtlbMemoryBlock::Reserve(uptr hostBase)
{
    if (m_reserve.IsReserved()) return m_reserve.GetPtr();

    // The wished base first, with the reserve's own fallback, which lands low on a 32-bit
    // kernel; an i386 process on a 64-bit kernel gets high addresses from that fallback, so
    // then free low ranges are looked for, upwards from the wished base and then below it.
    if (void* base = m_reserve.ReserveDefaultSize(asPointer(hostBase), asPointer(directHostLimit)))
        return static_cast<u8*>(base);

    const uptr bytes = static_cast<uptr>(pagesForBytes(m_defaultSize)) * hostPageSize;
    if (bytes <= directHostLimit) {
        const uptr highest = directHostLimit - bytes;
        const uptr wished = hostBase & ~(probeStep - 1);
        for (uptr at = wished + probeStep; at <= highest; at += probeStep)
            if (u8* base = ReserveFreeRangeAt(at)) return base;
        for (uptr at = std::min(wished, highest + 1); at > probeLowest;) {
            at -= probeStep;
            if (u8* base = ReserveFreeRangeAt(at)) return base;
        }
    }

    throw Exception::OutOfMemory(m_reserve.GetName())
        .SetDiagnosticText(L"Vtlb memory could not be reserved.")
        .SetUserText(hostVmNotice());
}

u8* VtlbMemoryBlock::ReserveFreeRangeAt(uptr address)
{
    // A free range is found with a plain placement first, so that taken ranges cost no
    // fallback reservation and no warning each.
    const u32 bytes = pagesForBytes(m_defaultSize) * hostPageSize;
    void* probe = hostReservePages(asPointer(address), bytes);
    if (!probe) return nullptr;
    hostReleasePages(probe, bytes);
    return static_cast<u8*>(m_reserve.ReserveDefaultSize(asPointer(address), asPointer(directHostLimit)));
}

void VtlbMemoryBlock::Release()
{
    m_reserve.FreeRange();
}

void VtlbMemoryBlock::Commit()
{
    if (m_reserve.IsCommitted()) return;
    if (!m_reserve.CommitAll())
        throw Exception::OutOfMemory(m_reserve.GetName())
            .SetDiagnosticText(L"Vtlb memory could not be committed.")
            .SetUserText(hostVmNotice());
}

void VtlbMemoryBlock::Reset()
{
    VtlbMemoryBlock::Commit();
    hostZeroPages(m_reserve.GetPtr(), m_reserve.GetCommittedPages() * hostPageSize);
}

void VtlbMemoryBlock::Decommit()
{
    m_reserve.DecommitAll();
}

void VtlbMemoryBlock::SetBaseAddress(uptr address)
{
    m_reserve.SetBaseAddress(asPointer(address));
}

// ---------------------------------------------------------------------------------------
// EeMainMemoryBlock

EeMainMemoryBlock::EeMainMemoryBlock() : VtlbMemoryBlock(L"EE Main Memory", eeMemoryBlockSize) {}

EeMainMemoryBlock::~EeMainMemoryBlock()
{
    EeMainMemoryBlock::Release();
}

void EeMainMemoryBlock::Release()
{
    delete mainMemoryFaultListener;
    mainMemoryFaultListener = nullptr;
    VtlbMemoryBlock::Release();
    eeMemory = nullptr;
}

void EeMainMemoryBlock::Commit()
{
    VtlbMemoryBlock::Commit();
    eeMemory = GetPtr();
}

void EeMainMemoryBlock::Reset()
{
    // A listener needs the page-fault source, which the VM's reserve step creates first.
    if (!mainMemoryFaultListener && PageFaultSource) mainMemoryFaultListener = new MainMemoryFaultListener();
    EeMainMemoryBlock::Commit();
    hostZeroPages(GetPtr(), GetCommittedPages() * hostPageSize);
    // The VM's commit step allocates the table first; a reset on its own needs it as well.
    vtlbAllocLookupTable();
    eeMemoryMapSetup();
}

void EeMainMemoryBlock::Decommit()
{
    VtlbMemoryBlock::Decommit();
    eeMemory = nullptr;
}
