/*
 * Tracks each 4 KB page of main RAM and switches its host protection to match. ramPageProtect
 * makes a page read-only, and the fault listener undoes that on the first write and has the EE
 * provider drop the page's code. Both work on ramPageInfo, indexed by offset in eeMemory.
 */
#include "core/memory/PageProtection.h"

#include <cstring>

#include "Utilities/VirtualMemory.h"
#include "core/ee/EeCpuProvider.h"
#include "core/memory/EeMemory.h"
#include "core/memory/Vtlb.h"

RamPageInfo ramPageInfo[ramPageCount];

void ramPageTrackingReset()
{
    std::memset(ramPageInfo, 0, sizeof(ramPageInfo));
    if (eeMemory) hostProtectPages(PageAccess::ReadWrite, eeMemory, ramBytes);
}

void ramPageProtect(u32 virtualAddress)
{
    const u32 v = virtualAddress & 0xfffff000;
    const u32 p = v & 0x1fffffff;
    const u32 host = vtlbPhysicalMap[p >> vtlbPageShift];
    if (!eeMemory || (host & vtlbHandlerMark)) return;
    // Unsigned, so a host address below eeMemory wraps to a large offset and fails the same range
    // test.
    const u32 offset = host - static_cast<u32>(reinterpret_cast<uptr>(eeMemory));
    if (offset >= ramBytes) return;

    RamPageInfo& page = ramPageInfo[offset >> 12];
    // Updated even if the page is already protected, since the fault listener passes the latest
    // address to ClearRange.
    page.virtualPage = v;
    if (page.state == RamPageState::WriteProtected) return;
    if (consoleLogEeRecPerf.IsActive()) {
        consoleLogEeRecPerf.WriteFormatted(page.state == RamPageState::WrittenAfterProtect
                                        ? "Re-protecting page @ 0x%05x"
                                        : "Protected page @ 0x%05x",
                                    v >> 12);
    }
    page.state = RamPageState::WriteProtected;
    hostProtectPages(PageAccess::ReadOnly, eeMemory + (offset & ~0xfffu), 4096);
}

RamPageState ramPageStateAt(u32 ramOffset)
{
    return ramOffset < ramBytes ? ramPageInfo[ramOffset >> 12].state : RamPageState::Untracked;
}

void MainMemoryFaultListener::OnPageFaultEvent(const PageFaultRecord& fault, bool& handled)
{
    if (!eeMemory) return;
    const uptr d = reinterpret_cast<uptr>(fault.address) - reinterpret_cast<uptr>(eeMemory);
    if (d >= ramBytes) return;
    RamPageInfo& page = ramPageInfo[d >> 12];
    if (page.state != RamPageState::WriteProtected) return;

    // The faulting write is retried after handling, so the page must be writable by then.
    hostProtectPages(PageAccess::ReadWrite, eeMemory + (d & ~uptr(0xfff)), 4096);
    page.state = RamPageState::WrittenAfterProtect;
    if (eeCpu) eeCpu->ClearRange(page.virtualPage, 0x400);
    handled = true;
}
