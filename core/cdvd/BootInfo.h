// Stand-in for what the disc and boot-media code tells the EE core about the boot executable.
// No disc and no loader exist yet: nothing is ever recognised.
#pragma once

#include "Utilities/Dependencies.h"

static const u32 bootElfEntryNone = 0xffffffff;

// Entry point of the boot executable, bootElfEntryNone when none is known.
inline u32 bootElfEntry = bootElfEntryNone;
inline u32 bootElfCrc;
inline wxString bootDiscSerial;
// The executable whose entry point is current.
inline wxString bootElfName;

// Determines the boot executable (the given host name, or the disc's own when empty) and sets
// the three boot values; leaves the entry at bootElfEntryNone when nothing is recognised.
inline void cdvdLoadBootElfInfo(const wxString& nameOverride)
{
    (void)nameOverride;
}

// Reads the disc's configuration: 2 for a PS2 disc, whose boot executable's name it stores.
inline int GetElfName(wxString& name)
{
    (void)name;
    return 0;
}
