#include "gui/UserMode.h"

#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/utils.h>

#include "gui/AppConfig.h"

UserModeType UserMode = UserMode_Documents;

wxString userModeIniPath()
{
    wxString base;
    if (!wxGetEnv(L"XDG_CONFIG_HOME", &base) || base.IsEmpty()) base = wxGetHomeDir() + L"/.config";
    return wxDirName(base).JoinDir(wxDirName(L"LUDRA")).JoinToPath(L"LUDRA-usermode.ini");
}

wxConfigBase* openUserModeIni()
{
    // The toolkit writes a file only into a folder that exists.
    const wxString path = userModeIniPath();
    wxFileName::Mkdir(wxFileName(path).GetPath(), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    return openIniFile(path);
}

void (*setupUserModeHook)() = nullptr;

void setupUserModeAndRunWizard()
{
    if (setupUserModeHook) setupUserModeHook();
    UserMode = UserMode_Documents;
    SettingsFolderChanged(false);
}
