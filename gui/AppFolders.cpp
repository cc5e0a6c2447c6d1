/*
 * Keeps two process-wide folder choices; an empty one is resolved against the current directory at
 * each call, so a later change of directory moves the result.
 */
#include "gui/AppFolders.h"

#include <wx/filefn.h>

namespace
{
wxDirName chosenSettingsFolder;
wxDirName chosenLogsFolder;
} // namespace

wxDirName settingsFolder()
{
    if (chosenSettingsFolder.GetPath().IsEmpty()) return wxDirName(wxGetCwd());
    return chosenSettingsFolder;
}

void setSettingsFolder(const wxDirName& folder)
{
    chosenSettingsFolder = folder;
}

wxDirName logsFolder()
{
    if (chosenLogsFolder.GetPath().IsEmpty()) return wxDirName(wxGetCwd() + L"/logs");
    return chosenLogsFolder;
}

void setLogsFolder(const wxDirName& folder)
{
    chosenLogsFolder = folder;
}
