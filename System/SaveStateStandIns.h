// Stand-ins for what the savestate frame reaches of units not built yet, in one place so that
// each owner takes out its part when it lands its own:
// - the front end's savestates folder (application configuration).
#pragma once

#include "Utilities/Dependencies.h"
#include "Utilities/Path.h"

class StateBuffer;

// The savestates folder: "sstates" in the current folder until one is set.
wxDirName savestatesFolder();
void setSavestatesFolder(const wxDirName& folder);
