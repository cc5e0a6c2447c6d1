// Stand-ins for what the savestate frame reaches of units not built yet, in one place so that
// each owner takes out its part when it lands its own:
// - the IPU DMA status record's check (IPU DMA);
// - the front end's savestates folder (application configuration).
// Checks accept every record unless a test tells them to refuse.
#pragma once

#include "Utilities/Dependencies.h"
#include "Utilities/Path.h"

class StateBuffer;
struct Ipu1DmaStatus;

// False for a loaded record that its unit could not use.
bool ipu1DmaStatusCheck(const Ipu1DmaStatus& loaded);

namespace SaveStateStandIn
{
inline bool refuseIpu1DmaStatus;
} // namespace SaveStateStandIn

// The savestates folder: "sstates" in the current folder until one is set.
wxDirName savestatesFolder();
void setSavestatesFolder(const wxDirName& folder);
