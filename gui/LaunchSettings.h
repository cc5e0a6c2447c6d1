// The command line's choices for the current run. The command-line parser fills them; nothing
// here is saved with the settings.
#pragma once

#include "SystemBase/CoreConfig.h"
#include "SystemBase/PluginDesc.h"
#include "Utilities/Path.h"

// The disc source's type is declared by the disc code; the application's header (and every window
// that includes it) does not need the disc code's header, whose names clash with X11's macros.
enum class CdvdSourceType : s32;

struct LaunchSettings {
    bool WizardRequested = false;                               // "forcewiz"
    bool ConsoleRequested = false;                              // "console"
    bool PortableRequested = false;                             // "portable"
    bool FullBootRequested = false;                             // "fullboot"
    wxString BootIsoPath;                                       // the positional parameter
    CdvdSourceType BootSource = static_cast<CdvdSourceType>(2); // no disc; the plugin with "usecd"
    bool BootAtStart = false;
};

struct RunOverrides {
    wxFileName Plugins[PluginId_Count]; // empty unless overridden
    wxDirName SettingsFolder;           // "cfgpath"
    wxFileName VmSettingsFile;          // "cfg"
    bool DisableSpeedhacks = false;     // "nohacks"
    GamefixConfig Gamefixes;            // from the "gamefixes" list
    bool ApplyCustomGamefixes = false;
    // 0 keeps the configured mode, 1 windowed, 2 full screen.
    s32 GsWindowMode = 0;

    bool HasCustomConfig() const { return SettingsFolder.IsOk() || VmSettingsFile.IsOk(); }
    // Any plugin type's library file named on the command line.
    bool HasPluginsOverride() const
    {
        for (const wxFileName& file : Plugins)
            if (file.IsOk()) return true;
        return false;
    }
};
