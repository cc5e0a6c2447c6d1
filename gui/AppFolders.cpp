#include "gui/AppFolders.h"

#include <wx/filefn.h>

namespace
{
wxDirName chosenSettingsFolder;
}

wxDirName settingsFolder()
{
    if (chosenSettingsFolder.GetPath().IsEmpty()) return wxDirName(wxGetCwd());
    return chosenSettingsFolder;
}

void setSettingsFolder(const wxDirName& folder)
{
    chosenSettingsFolder = folder;
}
