/*
 * Keeps the savestates folder in one file-local variable; setting an empty folder brings back the
 * default, worked out anew on each call.
 */
#include "System/SaveStateStandIns.h"

#include <wx/filefn.h>

#include "SystemBase/StateBuffer.h"

namespace
{
wxDirName chosenSavestatesFolder;
}

wxDirName savestatesFolder()
{
    if (chosenSavestatesFolder.GetPath().IsEmpty()) return wxDirName(pathCombine(wxGetCwd(), L"sstates"));
    return chosenSavestatesFolder;
}

void setSavestatesFolder(const wxDirName& folder)
{
    chosenSavestatesFolder = folder;
}
