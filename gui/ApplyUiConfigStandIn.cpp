// Stand-in for making the live settings effective, the part the settings themselves need: the
// default folders with the memory-card, savestate and snapshot folders created, the BIOS path
// handed to the virtual machine's settings, the settings folder handed to the plugins, and the
// settings-applied notice. The start-up code completes it (pause, log file, language).
#include <memory>

#include "System/CorePlugins.h"
#include "Utilities/Threading.h"
#include "gui/AppConfig.h"
#include "gui/LudraApp.h"

void ApplyUiConfig(const UiConfig*)
{
    std::unique_ptr<UiConfig> next(new UiConfig(uiConfig()));
    next->Folders.ApplyDefaults();
    for (const wxDirName* folder :
         {&next->Folders.MemoryCards, &next->Folders.Savestates, &next->Folders.Snapshots})
        wxFileName::Mkdir(folder->ToString(), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    next->Core.BiosFilename = wxFileName(next->BiosFilePath());
    publishUiConfig(next.release());
    GetCorePlugins().SetSettingsFolder(settingsFolder().ToString());
    if (Threading::IsGuiThread()) ludraApp().DispatchEvent(AppNotice_SettingsApplied);
}
