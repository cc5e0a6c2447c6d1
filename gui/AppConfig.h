// The front end's settings: window geometry, the pages last shown, language and theme, the
// current ISO and ELF, the memory-card slots, the application folders, the plugin and BIOS
// files, the GS window and frame rates, and the virtual machine's own settings at the end.
// Every section has one load/save function over IniSettings, so each entry is named once.
#pragma once

#include <wx/gdicmn.h>

#include "gui/FileMcd.h"
#include "SystemBase/CdvdSourceType.h"
#include "SystemBase/CoreConfig.h"
#include "SystemBase/PluginDesc.h"
#include "Utilities/FixedPoint.h"
#include "Utilities/IniSettings.h"
#include "Utilities/Path.h"

class wxConfigBase;
class wxFileConfig;

enum FolderId : int {
    FolderId_Plugins = 0,
    FolderId_Settings,
    FolderId_Themes,
    FolderId_Bios,
    FolderId_Snapshots,
    FolderId_Savestates,
    FolderId_MemoryCards,
    FolderId_Logs,
    FolderId_Langs,
    FolderId_Documents,
    FolderId_COUNT
};

enum DocsModeType : int {
    DocsFolder_User = 0, // the user's documents folder with the application's folder in it
    DocsFolder_Custom,   // CustomDocumentsFolder
};

enum AspectRatioType : int {
    AspectRatio_Stretch = 0,
    AspectRatio_4_3,
    AspectRatio_16_9,
    AspectRatio_MaxCount
};

// Folder state kept outside the record, shared with the user-mode settings.
extern DocsModeType DocumentsFolderMode;
extern wxDirName CustomDocumentsFolder;
extern bool UseDefaultSettingsFolder;
extern wxDirName SettingsFolder;
extern bool UseDefaultThemesFolder; // never stored
extern wxDirName ThemesFolder;
extern bool UseDefaultPluginsFolder;
extern wxDirName PluginsFolder;
extern wxDirName InstallFolder; // "Install_Dir"; the base folder for relative paths

// The folder of the program's executable, unless tests set their own here.
wxDirName programFolder();
extern wxDirName programFolderOverride;
// CustomDocumentsFolder in custom mode, else the user's documents folder + "LUDRA".
wxDirName documentsFolder();
wxDirName defaultFolder(FolderId id);
wxDirName defaultSettingsFolder();
wxDirName defaultBiosFolder();

// The command line's folder when given, else the default or the chosen settings folder.
wxDirName settingsFolder();
wxString uiIniPath();
wxString keysIniPath();
wxString vmIniPath();
wxDirName logsFolder();
// The memory cards' settings as the card files' component asks for them.
extern const McdFileHooks appMcdFileHooks;

// The slot's default card file: "Mcd%03u.ps2" for the two ports (slots 0 and 1),
// "Mcd-Multitap%u-Slot%02u.ps2" with the port and the multitap slot for slots 2 to 7.
wxString mcdDefaultFileName(u32 slot);

struct McdSlotOptions {
    wxFileName Filename;
    bool Enabled = false;
};

struct ProgramLogSection {
    bool Visible = true;
    bool AutoDock = true;
    wxPoint DisplayPosition = wxDefaultPosition;
    wxSize DisplaySize = wxSize(680, 560);
    int FontSize = 8;
    wxString Theme = L"Default";

    void LoadSave(IniSettings& ini);
};

struct FoldersSection {
    union {
        u32 bitset = 0xFFFFFFFF;
        struct {
            u32 UseDefaultBios : 1;
            u32 UseDefaultSnapshots : 1;
            u32 UseDefaultSavestates : 1;
            u32 UseDefaultMemoryCards : 1;
            u32 UseDefaultLogs : 1;
            u32 UseDefaultLangs : 1;
        };
    };

    wxDirName Bios;
    wxDirName Snapshots;
    wxDirName Savestates;
    wxDirName MemoryCards;
    wxDirName Langs;
    wxDirName Logs;
    wxDirName RunIso; // where the ISO file dialog last was
    wxDirName RunELF; // where the ELF file dialog last was

    FoldersSection();

    // Stores the folder and its use-default flag where the folder table says (only the path for
    // the documents folder).
    void Set(FolderId id, const wxDirName& folder, bool useDefault);
    // The folder of the id, wherever it is kept.
    wxDirName Get(FolderId id) const;
    bool IsDefault(FolderId id) const;
    // Use-default folders get their default paths.
    void ApplyDefaults();
    void LoadSave(IniSettings& ini);
};

struct FilenamesSection {
    wxFileName Bios;
    wxFileName Plugins[PluginId_Count];
};

struct GSWindowSection {
    bool CloseOnEsc = true;
    bool DefaultToFullscreen = false;
    bool AlwaysHideMouse = false;
    bool DisableResizeBorders = false;
    bool DisableScreenSaver = true;
    AspectRatioType AspectRatio = AspectRatio_4_3;
    FixedInt<100> Zoom = FixedInt<100>::FromRaw(10000);
    // Changed by the GS window's commands for the run only: never stored.
    FixedInt<100> StretchY = FixedInt<100>::FromRaw(10000);
    FixedInt<100> OffsetX = FixedInt<100>::FromRaw(0);
    FixedInt<100> OffsetY = FixedInt<100>::FromRaw(0);
    wxSize WindowSize = wxSize(640, 480);
    wxPoint WindowPos = wxDefaultPosition;
    bool IsMaximized = false;
    bool IsFullscreen = false;
    bool IsToggleFullscreenOnDoubleClick = true;

    void LoadSave(IniSettings& ini);
    // Keeps the window on the primary screen and the aspect ratio in its list.
    void SanitizeDimensions();
};

struct FramerateSection {
    bool SkipOnLimit = false;
    bool SkipOnTurbo = false;
    FixedInt<100> NominalScalar = FixedInt<100>::FromRaw(100);
    FixedInt<100> TurboScalar = FixedInt<100>::FromRaw(200);
    FixedInt<100> SlomoScalar = FixedInt<100>::FromRaw(50);

    void LoadSave(IniSettings& ini);
    // Each scalar into 0.05 .. 10.00; the settings pages run it, loading does not.
    void Sanitize();
};

// Counts the UiConfig records alive, so that a replaced record is seen to go.
class UiConfigRecordCount
{
public:
    UiConfigRecordCount();
    UiConfigRecordCount(const UiConfigRecordCount&);
    ~UiConfigRecordCount();
    UiConfigRecordCount& operator=(const UiConfigRecordCount&) { return *this; }
};
int liveUiConfigRecords();

struct UiConfig {
    wxPoint MainGuiPosition = wxDefaultPosition;
    wxString SysSettingsTabName = L"Cpu";
    wxString McdSettingsTabName = L"none";
    wxString ComponentsTabName = L"Plugins";
    wxString AppSettingsTabName = L"Appearance";
    wxString GameDatabaseTabName = L"none";
    int LanguageId = 0; // the toolkit's default language
    wxString LanguageCode = L"default";
    int RecentIsoCount = 12;
    wxString DeskTheme = L"default";
    int Listbook_ImageSize = 32;
    int Toolbar_ImageSize = 24;
    bool Toolbar_ShowLabels = true;
    bool McdCompressNTFS = true; // kept in the file; there is no such compression here
    bool EnableSpeedHacks = true;
    bool EnableGameFixes = false;
    bool EnablePresets = false;
    int PresetIndex = 0;
    wxString CurrentIso;
    wxString CurrentELF;
    CdvdSourceType CdvdSource = CdvdSourceType::Iso;

    McdSlotOptions McdSlots[8];
    ProgramLogSection ProgramLog;
    FoldersSection Folders;
    FilenamesSection Filenames;
    GSWindowSection GSWindow;
    FramerateSection Framerate;

    CoreConfig Core;

    UiConfigRecordCount Counted;

    UiConfig();
    UiConfig(const UiConfig&) = default;
    UiConfig& operator=(const UiConfig&) = default;

    // Everything but Core; Core goes to the VM ini.
    void LoadSave(IniSettings& ini);

    wxString BiosFilePath() const;
    wxString PluginFilePath(PluginId id) const;
    wxString McdSlotFilePath(u32 slot) const;
    bool PluginPathMatches(PluginId id, const wxString& file) const;

    // Sets the presettable settings to preset n (0 to 5); false, with a warning line and nothing
    // changed, for any other n.
    bool ApplyPreset(unsigned n);
};

// The live record, on the GUI thread, which alone changes and replaces it. A replaced record is
// freed from the GUI thread's idle queue outside its waits, so GUI code must not hold a reference
// to the record (or a part of it) across a wait that runs GUI events (a dialog, a VM hold, a
// yielding wait), nor across its own publishUiConfig.
// Other threads read without a lock: each gets a copy of its own, taken afresh at every call and
// valid until its next call; what they write into it goes nowhere.
UiConfig& uiConfig();
// Takes ownership; runs on the GUI thread.
void publishUiConfig(UiConfig* record);
// Frees the replaced records when no other thread is reading the live one (the live one stays);
// from the idle queue, and at exit.
void freeRetiredUiConfigs();

// The label "n+1 - name" and the colour of speed preset n; false for n above 5 (outputs
// untouched).
class wxColour;
bool presetNameAndColor(unsigned n, wxString& label, wxColour& colour);

// The primary screen's size; tests set their own.
extern wxSize (*primaryScreenSize)();

// A file configuration on a local file (no application or vendor name, no global file).
wxFileConfig* openIniFile(const wxString& path);

// The user-mode keys: where the documents and settings folders are and the installation folder.
void userModeSettingsLoadSave(IniSettings& ini);
void saveUserModeSettingsTo(wxConfigBase* config);
void loadUserModeSettingsFrom(wxConfigBase* config);

// Every console and trace log source of the UI ini takes its ini default, as a load from an
// empty file would, so that settings saved before any load (the first run's) write the defaults.
void resetUiLogSources();
// The settings files; all but SaveAllSettings and LoadAllSettings run on the GUI thread.
void LoadUiSettings();
void LoadVmSettings();
void SaveUiSettings();
void SaveVmSettings();
void SaveUserModeSettings();
// On the GUI thread at once; from any other thread one save is queued for any number of calls
// until it has run.
void SaveAllSettings();
// Runs on the GUI thread (and waits when called elsewhere).
void LoadAllSettings();
// The settings folder was chosen or changed: opens its UI ini as the global configuration and
// reads (or, with overwrite, rewrites) both files. A file that cannot be overwritten throws
// Exception::AccessDenied before anything is opened.
void SettingsFolderChanged(bool overwrite);

// Makes the live record effective (folders, the BIOS path, the plugins' settings folder); the
// previous record or null.
void ApplyUiConfig(const UiConfig* previous);
