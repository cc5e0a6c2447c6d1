// Write protection of the RAM pages that recompiled code was translated from: the first
// guest write to such a page faults, the fault listener unprotects the page, marks it
// written and makes the EE provider forget that page's translations. Nothing is checked on
// block entry.
#pragma once

#include "Utilities/LogSource.h"
#include "Utilities/PageFaultSource.h"
#include "SystemBase/LogSources.h"

enum class RamPageState : u32 {
    Untracked = 0,           // never protected since the last reset
    WriteProtected = 1,      // read-only; recompiled code depends on it
    WrittenAfterProtect = 2, // protected once, then written by the guest
};

struct RamPageInfo {
    u32 virtualPage; // the EE address (page aligned) the page was last protected under
    RamPageState state;
};
static_assert(sizeof(RamPageInfo) == 8);

static const u32 ramPageCount = 8192; // 32 MB of main RAM
static const u32 ramBytes = ramPageCount * 4096;

extern RamPageInfo ramPageInfo[ramPageCount];

// Forgets every page and makes all of RAM read+write again.
void ramPageTrackingReset();
// For a page backed by main RAM; any other address is ignored.
void ramPageProtect(u32 virtualAddress);
// The state of the RAM page at offset ramOffset in eeMemory; Untracked outside RAM.
RamPageState ramPageStateAt(u32 ramOffset);

// Exists while the EE memory block has been reset at least once.
class MainMemoryFaultListener : public PageFaultListener
{
public:
    MainMemoryFaultListener() = default;

protected:
    // Handles only writes to RAM pages that it protected itself: any other fault is a real
    // one and must reach the next listener or the system's report.
    void OnPageFaultEvent(const PageFaultRecord& fault, bool& handled) override;
};
