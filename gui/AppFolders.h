// Stand-in for the application configuration's folders, the least the disc code and the plugin
// manager need: the settings folder, where the application's ini files live, and the logs folder. The
// application configuration replaces it, with the command line's and the user's choices.
#pragma once

#include "Utilities/Path.h"

// The current folder while none was set.
wxDirName settingsFolder();
// An empty folder goes back to the current folder.
void setSettingsFolder(const wxDirName& folder);

// "logs" in the current folder while none was set.
wxDirName logsFolder();
void setLogsFolder(const wxDirName& folder);
