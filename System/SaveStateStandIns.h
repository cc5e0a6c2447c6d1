// Stand-ins for what the savestate frame reaches of units not built yet, in one place so that
// each owner takes out its part when it lands its own:
// - the CDVD section "cdvd", its own tag and a fixed record (disc and boot media);
// - the IPU DMA status record's check (IPU DMA);
// - the loaded BIOS's checksum and description (disc and boot media);
// - the front end's savestates folder (application configuration).
// Checks accept every record unless a test tells them to refuse.
#pragma once

#include "Utilities/Dependencies.h"
#include "Utilities/Path.h"

class StateBuffer;
struct Ipu1DmaStatus;

struct CdvdStandInState {
    u8 bytes[1024];
};
inline CdvdStandInState cdvdStandInState;
// Writes or reads the section "cdvd".
void cdvdFreezeSection(StateBuffer& state);

// False for a loaded record that its unit could not use.
bool ipu1DmaStatusCheck(const Ipu1DmaStatus& loaded);

namespace SaveStateStandIn
{
inline bool refuseIpu1DmaStatus;
} // namespace SaveStateStandIn

inline u32 biosChecksum;
inline wxString biosDescription;

// The savestates folder: "sstates" in the current folder until one is set.
wxDirName savestatesFolder();
void setSavestatesFolder(const wxDirName& folder);
