/*
 * Keeps the program's user settings: it works out the folders, reads and writes the ini sections,
 * and hands the current record to every thread. A load or save starts at UiConfig::LoadSave, which
 * passes one IniSettings object through the sections, and the same calls serve both directions.
 * Some folder choices are process-wide globals and the rest are members of the record, so a path
 * may depend on both. The live record sits behind an atomic pointer: the GUI thread uses it
 * directly, other threads get a private copy, and a replaced record waits in a list until nobody
 * can be reading it.
 */
#include "gui/AppConfig.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include <wx/display.h>
#include <wx/fileconf.h>
#include <wx/stdpaths.h>
#include <wx/utils.h>

#include "System/BootMedia.h"
#include "System/SaveState.h"
#include "Utilities/Translation.h"
#include "gui/LudraApp.h"
#include "gui/MessageBoxes.h"
#include "gui/UserMode.h"

// These folder choices lie outside UiConfig, so they are shared by all records and all threads,
// and replacing the record does not change them. Where a UseDefault flag exists, it says that the
// computed folder applies instead of the stored one.
DocsModeType DocumentsFolderMode = DocsFolder_User;
wxDirName CustomDocumentsFolder;
bool UseDefaultSettingsFolder = true;
wxDirName SettingsFolder;
bool UseDefaultThemesFolder = true;
wxDirName ThemesFolder;
bool UseDefaultPluginsFolder = true;
wxDirName PluginsFolder;
// Used in this code only as the base of the fallback for the PluginsFolder key; the computed
// defaults start from programFolder() instead.
wxDirName InstallFolder;

namespace
{

// Forms both the folder name below the user's documents and the start of the ini file names, so
// changing it would make existing settings go unfound.
const wxChar* const appName = L"LUDRA";

wxDirName subFolder(const wxDirName& folder, const wxChar* name)
{
    return folder.JoinDir(wxDirName(name));
}

// Decides on saving whether paths may be written relative, so that the settings can move with the
// program.
bool portableMode()
{
    return UserMode == UserMode_Portable;
}

// Normalises without case folding; a folder that cannot be normalised stays as it was.
void normalizeFolder(wxDirName& folder)
{
    if (!folder.GetPath().IsEmpty()) pathTryNormalize(folder, pathNormalizeAll);
}

wxSize displaySize()
{
    return wxGetDisplaySize();
}

// The command line's choices; none in a program without the application object (the paths are
// also asked for by the units below, from their own threads and tools).
const RunOverrides* runOverrides()
{
    const LudraApp* app = dynamic_cast<const LudraApp*>(wxApp::GetInstance());
    return app ? &app->Overrides : nullptr;
}

} // namespace

// A replaceable pointer, so SanitizeDimensions can work from another screen size than the real
// display's.
wxSize (*primaryScreenSize)() = displaySize;

// ---------------------------------------------------------------------------------------------
// Folders

wxDirName programFolderOverride;

// A valid override wins; otherwise it is the folder of the executable, so /opt/app/ludra gives
// /opt/app.
wxDirName programFolder()
{
    if (programFolderOverride.IsOk()) return programFolderOverride;
    return wxDirName(wxFileName(wxStandardPaths::Get().GetExecutablePath()).GetPath());
}

// A custom folder is used exactly as chosen, while the user's documents folder gets the program's
// name added: /docs becomes /docs/LUDRA.
wxDirName documentsFolder()
{
    if (DocumentsFolderMode == DocsFolder_Custom) return CustomDocumentsFolder;
    return subFolder(wxDirName(wxStandardPaths::Get().GetDocumentsDir()), appName);
}

wxDirName defaultSettingsFolder()
{
    return subFolder(documentsFolder(), L"inis");
}

wxDirName defaultBiosFolder()
{
    return subFolder(documentsFolder(), L"bios");
}

// Plugins, themes and languages lie below the program folder, the user's own data below the
// documents folder. Results are computed at each call, so they follow a change of
// DocumentsFolderMode. An id outside the list gives an empty folder.
wxDirName defaultFolder(FolderId id)
{
    switch (id) {
    case FolderId_Plugins:
        return subFolder(programFolder(), L"plugins");
    case FolderId_Settings:
        return defaultSettingsFolder();
    case FolderId_Themes:
        return subFolder(programFolder(), L"themes");
    case FolderId_Bios:
        return defaultBiosFolder();
    case FolderId_Snapshots:
        return subFolder(documentsFolder(), L"snaps");
    case FolderId_Savestates:
        return subFolder(documentsFolder(), L"sstates");
    case FolderId_MemoryCards:
        return subFolder(documentsFolder(), L"memcards");
    case FolderId_Logs:
        return subFolder(documentsFolder(), L"logs");
    case FolderId_Langs:
        return subFolder(programFolder(), L"Langs");
    // The custom folder is returned whatever DocumentsFolderMode says; documentsFolder() is the
    // function that weighs the mode.
    case FolderId_Documents:
        return CustomDocumentsFolder;
    case FolderId_COUNT:
        break;
    }
    return wxDirName();
}

// The order is the command line's folder, then the default if its flag is set, then the stored
// folder. No UiConfig is read, so the ini files can be located before any record has been loaded.
wxDirName settingsFolder()
{
    const RunOverrides* overrides = runOverrides();
    if (overrides && !overrides->SettingsFolder.GetPath().IsEmpty()) return overrides->SettingsFolder;
    return UseDefaultSettingsFolder ? defaultSettingsFolder() : SettingsFolder;
}

wxString uiIniPath()
{
    return settingsFolder().JoinToPath(wxString(appName) + L"_ui.ini");
}

wxString keysIniPath()
{
    return settingsFolder().JoinToPath(wxString(appName) + L"_keys.ini");
}

// Needs the application object, unlike settingsFolder(), which also works without one. A file name
// from the command line replaces the standard name.
wxString vmIniPath()
{
    const wxFileName& chosen = ludraApp().Overrides.VmSettingsFile;
    const wxString name =
        chosen.GetFullPath().IsEmpty() ? wxString(appName) + L"_vm.ini" : chosen.GetFullPath();
    return settingsFolder().JoinToPath(name);
}

// With the flag set the default is computed afresh rather than taken from the record, so a change
// of documents folder counts at once.
wxDirName logsFolder()
{
    const UiConfig& config = uiConfig();
    return config.Folders.UseDefaultLogs ? defaultFolder(FolderId_Logs) : config.Folders.Logs;
}

// Slots count from 0 and names from 1: slot 0 gives Mcd001.ps2 and slot 1 Mcd002.ps2. From slot 2
// on, the name is built from the multitap port and slot.
wxString mcdDefaultFileName(u32 slot)
{
    if (slot < 2) return wxString::Format(L"Mcd%03u.ps2", slot + 1);
    return wxString::Format(L"Mcd-Multitap%u-Slot%02u.ps2", mcdMultitapPort(slot), mcdMultitapSlot(slot));
}

// ApplyDefaults looks at the UseDefault flags, so they must have their initial values by now. It
// also writes the global PluginsFolder when that flag is set, so making a new section reaches
// beyond the section itself.
FoldersSection::FoldersSection()
{
    ApplyDefaults();
    RunIso = documentsFolder();
    RunELF = documentsFolder();
}

// Plugins, settings, themes and documents go to the globals and take effect for all records; the
// others change this section only. The folder is stored even when useDefault is true, and
// ApplyDefaults may overwrite it later.
void FoldersSection::Set(FolderId id, const wxDirName& folder, bool useDefault)
{
    switch (id) {
    case FolderId_Plugins:
        PluginsFolder = folder;
        UseDefaultPluginsFolder = useDefault;
        break;
    case FolderId_Settings:
        SettingsFolder = folder;
        UseDefaultSettingsFolder = useDefault;
        break;
    case FolderId_Themes:
        ThemesFolder = folder;
        UseDefaultThemesFolder = useDefault;
        break;
    case FolderId_Bios:
        Bios = folder;
        UseDefaultBios = useDefault;
        break;
    case FolderId_Snapshots:
        Snapshots = folder;
        UseDefaultSnapshots = useDefault;
        break;
    case FolderId_Savestates:
        Savestates = folder;
        UseDefaultSavestates = useDefault;
        break;
    case FolderId_MemoryCards:
        MemoryCards = folder;
        UseDefaultMemoryCards = useDefault;
        break;
    case FolderId_Logs:
        Logs = folder;
        UseDefaultLogs = useDefault;
        break;
    case FolderId_Langs:
        Langs = folder;
        UseDefaultLangs = useDefault;
        break;
    // Documents have no default flag, so useDefault is ignored here.
    case FolderId_Documents:
        CustomDocumentsFolder = folder;
        break;
    case FolderId_COUNT:
        break;
    }
}

// Gives the stored folder without looking at the flags. For settings and themes it can differ from
// the default in force, since ApplyDefaults does not refresh those two.
wxDirName FoldersSection::Get(FolderId id) const
{
    switch (id) {
    case FolderId_Plugins:
        return PluginsFolder;
    case FolderId_Settings:
        return SettingsFolder;
    case FolderId_Themes:
        return ThemesFolder;
    case FolderId_Bios:
        return Bios;
    case FolderId_Snapshots:
        return Snapshots;
    case FolderId_Savestates:
        return Savestates;
    case FolderId_MemoryCards:
        return MemoryCards;
    case FolderId_Logs:
        return Logs;
    case FolderId_Langs:
        return Langs;
    case FolderId_Documents:
        return CustomDocumentsFolder;
    case FolderId_COUNT:
        break;
    }
    return wxDirName();
}

bool FoldersSection::IsDefault(FolderId id) const
{
    switch (id) {
    case FolderId_Plugins:
        return UseDefaultPluginsFolder;
    case FolderId_Settings:
        return UseDefaultSettingsFolder;
    case FolderId_Themes:
        return UseDefaultThemesFolder;
    case FolderId_Bios:
        return UseDefaultBios;
    case FolderId_Snapshots:
        return UseDefaultSnapshots;
    case FolderId_Savestates:
        return UseDefaultSavestates;
    case FolderId_MemoryCards:
        return UseDefaultMemoryCards;
    case FolderId_Logs:
        return UseDefaultLogs;
    case FolderId_Langs:
        return UseDefaultLangs;
    // With no flag to consult, the documents folder never counts as default.
    case FolderId_Documents:
    case FolderId_COUNT:
        break;
    }
    return false;
}

// Replaces each stored folder whose flag is set and leaves chosen folders alone. It must run again
// whenever the flags or the documents folder change, because the stored copies do not follow by
// themselves.
void FoldersSection::ApplyDefaults()
{
    if (UseDefaultBios) Bios = defaultFolder(FolderId_Bios);
    if (UseDefaultSnapshots) Snapshots = defaultFolder(FolderId_Snapshots);
    if (UseDefaultSavestates) Savestates = defaultFolder(FolderId_Savestates);
    if (UseDefaultMemoryCards) MemoryCards = defaultFolder(FolderId_MemoryCards);
    if (UseDefaultLogs) Logs = defaultFolder(FolderId_Logs);
    if (UseDefaultLangs) Langs = defaultFolder(FolderId_Langs);
    if (UseDefaultPluginsFolder) PluginsFolder = defaultFolder(FolderId_Plugins);
}

void FoldersSection::LoadSave(IniSettings& ini)
{
    ScopedSettingsPath path(ini, L"Folders");
    // Before saving, the defaults are refreshed so that the file gets the folders now in force.
    // When loading this has to wait, as the flags have not been read yet.
    if (!ini.IsLoading()) ApplyDefaults();

    UseDefaultBios = ini.ValueBoolByValue(L"UseDefaultBios", UseDefaultBios, UseDefaultBios);
    UseDefaultSnapshots =
        ini.ValueBoolByValue(L"UseDefaultSnapshots", UseDefaultSnapshots, UseDefaultSnapshots);
    UseDefaultSavestates =
        ini.ValueBoolByValue(L"UseDefaultSavestates", UseDefaultSavestates, UseDefaultSavestates);
    UseDefaultMemoryCards =
        ini.ValueBoolByValue(L"UseDefaultMemoryCards", UseDefaultMemoryCards, UseDefaultMemoryCards);
    UseDefaultLogs = ini.ValueBoolByValue(L"UseDefaultLogs", UseDefaultLogs, UseDefaultLogs);
    UseDefaultLangs = ini.ValueBoolByValue(L"UseDefaultLangs", UseDefaultLangs, UseDefaultLangs);
    ini.ValueBool(L"UseDefaultPluginsFolder", UseDefaultPluginsFolder, UseDefaultPluginsFolder);

    // Loading accepts relative paths in either mode, so a file written in portable mode can still
    // be read outside it. Saving writes them in portable mode only.
    const bool relative = ini.IsLoading() || portableMode();
    ini.ValueDir(L"Bios", Bios, Bios, relative);
    ini.ValueDir(L"Snapshots", Snapshots, Snapshots, relative);
    ini.ValueDir(L"Savestates", Savestates, Savestates, relative);
    ini.ValueDir(L"MemoryCards", MemoryCards, MemoryCards, relative);
    ini.ValueDir(L"Logs", Logs, Logs, relative);
    ini.ValueDir(L"Langs", Langs, Langs, relative);
    // Unlike its neighbours, this key falls back to a folder below InstallFolder and not to the
    // present value.
    ini.ValueDir(L"PluginsFolder", PluginsFolder, subFolder(InstallFolder, L"plugins"), relative);
    ini.ValueDir(L"RunIso", RunIso, RunIso, relative);
    ini.ValueDir(L"RunELF", RunELF, RunELF, relative);

    if (ini.IsLoading()) {
        // Runs after both flags and folders are read: where a flag is set, the computed folder
        // replaces the path from the file, so a stale path there does no harm.
        ApplyDefaults();
        normalizeFolder(PluginsFolder);
        normalizeFolder(SettingsFolder);
        normalizeFolder(ThemesFolder);
        normalizeFolder(Bios);
        normalizeFolder(Snapshots);
        normalizeFolder(Savestates);
        normalizeFolder(MemoryCards);
        normalizeFolder(Logs);
        normalizeFolder(Langs);
        normalizeFolder(CustomDocumentsFolder);
    }
}

// ---------------------------------------------------------------------------------------------
// Sections

void ProgramLogSection::LoadSave(IniSettings& ini)
{
    // The path object puts the following keys under this section and returns to the outer one when
    // it goes out of scope. The other sections do the same.
    ScopedSettingsPath path(ini, L"ProgramLog");
    ini.ValueBool(L"Visible", Visible, Visible);
    ini.ValueBool(L"AutoDock", AutoDock, AutoDock);
    ini.ValuePoint(L"DisplayPosition", DisplayPosition, DisplayPosition);
    ini.ValueSize(L"DisplaySize", DisplaySize, DisplaySize);
    ini.ValueInt(L"FontSize", FontSize, FontSize);
    ini.ValueString(L"Theme", Theme, Theme);
}

namespace
{

// The position in the list stands for the enum value, so the order must follow the enum; the null
// ends the list. These texts are what the ini file holds.
const wxChar* const aspectRatioNames[] = {L"Stretch", L"4:3", L"16:9", nullptr};

} // namespace

void GSWindowSection::LoadSave(IniSettings& ini)
{
    ScopedSettingsPath path(ini, L"GSWindow");
    ini.ValueBool(L"CloseOnEsc", CloseOnEsc, CloseOnEsc);
    ini.ValueBool(L"DefaultToFullscreen", DefaultToFullscreen, DefaultToFullscreen);
    ini.ValueBool(L"AlwaysHideMouse", AlwaysHideMouse, AlwaysHideMouse);
    ini.ValueBool(L"DisableResizeBorders", DisableResizeBorders, DisableResizeBorders);
    ini.ValueBool(L"DisableScreenSaver", DisableScreenSaver, DisableScreenSaver);
    ini.ValueSize(L"WindowSize", WindowSize, WindowSize);
    ini.ValuePoint(L"WindowPos", WindowPos, WindowPos);
    ini.ValueBool(L"IsMaximized", IsMaximized, IsMaximized);
    ini.ValueBool(L"IsFullscreen", IsFullscreen, IsFullscreen);
    ini.ValueBool(L"IsToggleFullscreenOnDoubleClick", IsToggleFullscreenOnDoubleClick,
                  IsToggleFullscreenOnDoubleClick);
    ini.ValueEnum(L"AspectRatio", AspectRatio, aspectRatioNames, AspectRatio);
    ini.ValueFixed(L"Zoom", Zoom, Zoom);
    // Only loaded values are corrected; a save writes the window's values as they are.
    if (ini.IsLoading()) SanitizeDimensions();
}

// Brings a window saved on another display setup back within reach on the present primary screen.
void GSWindowSection::SanitizeDimensions()
{
    const wxSize screen = primaryScreenSize();
    // On a 1920 by 1080 screen the size is held to 8..1904 by 8..1032, so a saved width of 4000
    // becomes 1904. The upper limit is applied last and wins on a very small screen.
    WindowSize.x = std::min(std::max(WindowSize.x, 8), screen.x - 16);
    WindowSize.y = std::min(std::max(WindowSize.y, 8), screen.y - 48);
    // The 48 by 48 square at the window's top left corner must lie wholly on the primary screen.
    // At x = 1900 of 1920 it would reach 1948, so the position is left to the system; so is one on
    // a second monitor.
    if (!wxRect(0, 0, screen.x, screen.y).Contains(wxRect(WindowPos, wxSize(48, 48))))
        WindowPos = wxDefaultPosition;
    // As unsigned, a negative value becomes a very large one, so a single comparison catches both
    // ends.
    if (static_cast<unsigned>(AspectRatio) >= AspectRatio_MaxCount) AspectRatio = AspectRatio_4_3;
}

void FramerateSection::LoadSave(IniSettings& ini)
{
    ScopedSettingsPath path(ini, L"Framerate");
    ini.ValueFixed(L"NominalScalar", NominalScalar, NominalScalar);
    ini.ValueFixed(L"TurboScalar", TurboScalar, TurboScalar);
    ini.ValueFixed(L"SlomoScalar", SlomoScalar, SlomoScalar);
    ini.ValueBool(L"SkipOnLimit", SkipOnLimit, SkipOnLimit);
    ini.ValueBool(L"SkipOnTurbo", SkipOnTurbo, SkipOnTurbo);
}

// Raw counts hundredths, so the limits 5 and 1000 mean 0.05 and 10.00. LoadSave keeps the values
// as read; this clamping is a separate step for the caller.
void FramerateSection::Sanitize()
{
    for (FixedInt<100>* scalar : {&NominalScalar, &TurboScalar, &SlomoScalar})
        *scalar = FixedInt<100>::FromRaw(std::min(std::max(scalar->Raw, 5), 1000));
}

// ---------------------------------------------------------------------------------------------
// The record

UiConfig::UiConfig()
{
    // The first two slots start enabled, the six multitap slots disabled, but all eight get a file
    // name.
    for (u32 slot = 0; slot < 8; ++slot) {
        McdSlots[slot].Filename = wxFileName(mcdDefaultFileName(slot));
        McdSlots[slot].Enabled = slot < 2;
    }
}

namespace
{

// In portable mode a file that lies directly in its folder is written as its bare name, so
// that the settings move with the program; any other file keeps its full path, which the
// paths below keep as it is.
wxFileName nameToStore(const wxFileName& file, const wxDirName& folder)
{
    // With the folder /p/bios, the file /p/bios/a.bin is stored as a.bin, while /p/bios/old/a.bin
    // keeps its full path.
    if (portableMode() && pathIsAbsolute(file) && wxDirName(file.GetPath()).SameAs(folder))
        return wxFileName(file.GetFullName());
    return file;
}

// Loading fills the record directly. Saving works on a shortened copy, so the names in memory keep
// their full paths.
void filenamesLoadSave(IniSettings& ini, FilenamesSection& names, const UiConfig& config)
{
    ScopedSettingsPath path(ini, L"Filenames");
    const wxFileName unset(L"Please Configure");
    for (int id = 0; id < PluginId_Count; ++id) {
        const wxString key = PluginDesc::WideName(id);
        if (ini.IsLoading()) {
            ini.ValueFile(key, names.Plugins[id], unset, false);
        } else {
            wxFileName stored = nameToStore(names.Plugins[id], PluginsFolder);
            ini.ValueFile(key, stored, unset, false);
        }
    }
    if (ini.IsLoading()) {
        ini.ValueFile(L"BIOS", names.Bios, unset, false);
    } else {
        wxFileName stored = nameToStore(names.Bios, config.Folders.Bios);
        ini.ValueFile(L"BIOS", stored, unset, false);
    }
}

void memoryCardsLoadSave(IniSettings& ini, McdSlotOptions (&slots)[8])
{
    ScopedSettingsPath path(ini, L"MemoryCards");
    for (u32 slot = 0; slot < 8; ++slot) {
        McdSlotOptions& options = slots[slot];
        // Slot 0 gives keys such as Slot1_Enable; from slot 2 on, the port and slot numbers
        // together keep the keys distinct.
        const wxString prefix =
            slot < 2 ? wxString::Format(L"Slot%u_", slot + 1)
                     : wxString::Format(L"Multitap%u_Slot%u_", mcdMultitapPort(slot), mcdMultitapSlot(slot));
        ini.ValueBool(prefix + L"Enable", options.Enabled, options.Enabled);
        ini.ValueFile(prefix + L"Filename", options.Filename, options.Filename, false);
    }
}

} // namespace

// Every value passes through here in both directions, so a new setting needs only one line to be
// both read and written.
void UiConfig::LoadSave(IniSettings& ini)
{
    ini.ValuePoint(L"MainGuiPosition", MainGuiPosition, MainGuiPosition);
    ini.ValueString(L"SysSettingsTabName", SysSettingsTabName, SysSettingsTabName);
    ini.ValueString(L"McdSettingsTabName", McdSettingsTabName, McdSettingsTabName);
    ini.ValueString(L"ComponentsTabName", ComponentsTabName, ComponentsTabName);
    ini.ValueString(L"AppSettingsTabName", AppSettingsTabName, AppSettingsTabName);
    ini.ValueString(L"GameDatabaseTabName", GameDatabaseTabName, GameDatabaseTabName);
    ini.ValueInt(L"LanguageId", LanguageId, LanguageId);
    ini.ValueString(L"LanguageCode", LanguageCode, LanguageCode);
    ini.ValueInt(L"RecentIsoCount", RecentIsoCount, RecentIsoCount);
    ini.ValueString(L"DeskTheme", DeskTheme, DeskTheme);
    ini.ValueInt(L"Listbook_ImageSize", Listbook_ImageSize, Listbook_ImageSize);
    ini.ValueInt(L"Toolbar_ImageSize", Toolbar_ImageSize, Toolbar_ImageSize);
    ini.ValueBool(L"Toolbar_ShowLabels", Toolbar_ShowLabels, Toolbar_ShowLabels);

    // CurrentIso is plain text, so a temporary file name carries it through the path handling and
    // the result is copied back.
    wxFileName iso(CurrentIso);
    ini.ValueFile(L"CurrentIso", iso, iso, ini.IsLoading() || portableMode());
    CurrentIso = iso.GetFullPath();

    ini.ValueString(L"CurrentELF", CurrentELF, CurrentELF);
    ini.ValueBool(L"EnableSpeedHacks", EnableSpeedHacks, EnableSpeedHacks);
    ini.ValueBool(L"EnableGameFixes", EnableGameFixes, EnableGameFixes);
    ini.ValueBool(L"EnablePresets", EnablePresets, EnablePresets);
    ini.ValueInt(L"PresetIndex", PresetIndex, PresetIndex);
    ini.ValueBool(L"McdCompressNTFS", McdCompressNTFS, McdCompressNTFS);
    ini.ValueEnum(L"CdvdSource", CdvdSource, cdvdSourceTypeNames, CdvdSource);

    memoryCardsLoadSave(ini, McdSlots);
    ProgramLog.LoadSave(ini);
    // Must come before the file names: saving shortens them against the plugin and BIOS folders,
    // which this call has just refreshed.
    Folders.LoadSave(ini);
    filenamesLoadSave(ini, Filenames, *this);
    GSWindow.LoadSave(ini);
    Framerate.LoadSave(ini);

    // Writes pending changes out at once instead of leaving them until the config object is
    // destroyed.
    if (wxConfigBase* config = ini.GetConfig()) config->Flush();
}

wxString UiConfig::BiosFilePath() const
{
    return Folders.Bios.JoinToPath(Filenames.Bios.GetFullPath());
}

// The folder is the global one, so only the file name depends on the record asked.
wxString UiConfig::PluginFilePath(PluginId id) const
{
    return PluginsFolder.JoinToPath(Filenames.Plugins[id].GetFullPath());
}

// The slot must be 0 to 7; it is used as an index without a check.
wxString UiConfig::McdSlotFilePath(u32 slot) const
{
    return Folders.MemoryCards.JoinToPath(McdSlots[slot].Filename.GetFullPath());
}

namespace
{
// These small functions adapt the settings to the hook table. Each asks uiConfig() at the time of
// the call, so a newly published record is seen without installing the hooks again.
wxString mcdSlotPath(int index)
{
    return uiConfig().McdSlotFilePath(index);
}
bool mcdSlotEnabled(int index)
{
    return uiConfig().McdSlots[index].Enabled;
}
bool mcdCompress()
{
    return uiConfig().McdCompressNTFS;
}
// From any thread; the caller waits for the answer.
void mcdReportSlotProblem(const wxString& text, int index)
{
    MessageDialogs::ShowWithButtons(guiTranslate(L"LUDRA Message"), text + mcdDisabledSlotNotice(index),
                                    MessageButtons().OK());
}
} // namespace

// The initialisers are matched by position, so their order must follow the members of
// McdFileHooks.
const McdFileHooks appMcdFileHooks = {mcdSlotPath, mcdSlotEnabled, mcdCompress, mcdReportSlotProblem};

// Compares as file names, not as text, so two spellings of the same path still match.
bool UiConfig::PluginPathMatches(PluginId id, const wxString& file) const
{
    return wxFileName(PluginFilePath(id)).SameAs(wxFileName(file));
}

// ---------------------------------------------------------------------------------------------
// The live record

namespace
{

// Owns the current record. It is null until the first read or publish.
std::atomic<UiConfig*> liveConfig{nullptr};
// Reads of the live record by other threads under way: a replaced record is freed only while
// there are none.
std::atomic<int> otherThreadReads{0};
// Guards the list of replaced records, which any publishing thread may add to.
std::mutex retiredLock;
std::vector<UiConfig*> retiredConfigs;
// True while a cleanup is waiting in the idle queue, so that several replacements in a row queue
// only one.
std::atomic<bool> cleanupQueued{false};
std::atomic<int> recordCount{0};

UiConfig& liveRecord()
{
    UiConfig* config = liveConfig.load();
    if (config) return *config;
    // The first reader makes the default record; a reader that loses the race drops its own.
    UiConfig* fresh = new UiConfig;
    // A failed exchange stores the winner's pointer in config, which is why config can be returned
    // below although it was null before.
    if (liveConfig.compare_exchange_strong(config, fresh)) return *fresh;
    delete fresh;
    return *config;
}

void freeRetiredFromIdleQueue()
{
    // Cleared before the freeing starts: a record retired meanwhile then queues a new cleanup,
    // where clearing it afterwards could leave that record with none.
    cleanupQueued = false;
    freeRetiredUiConfigs();
}

void retire(UiConfig* record)
{
    // Publishing the first record replaces nothing.
    if (!record) return;
    {
        std::lock_guard<std::mutex> lock(retiredLock);
        retiredConfigs.push_back(record);
    }
    // Freed once the GUI thread is back in its event loop: the caller may still use the record.
    wxAppWithHelpers* app = appWithHelpers();
    // The exchange stands last so that the flag is set only if a cleanup is really queued. Without
    // an application, or off the GUI thread, the record stays in the list for a later call of
    // freeRetiredUiConfigs.
    if (app && Threading::IsGuiThread() && !cleanupQueued.exchange(true))
        app->QueueCleanupOutsideWaits(freeRetiredFromIdleQueue);
}

} // namespace

UiConfigRecordCount::UiConfigRecordCount()
{
    ++recordCount;
}

// A copy is a further object whose destructor will count down, so it has to count up too; the
// implicit copy constructor would let the total drift below zero.
UiConfigRecordCount::UiConfigRecordCount(const UiConfigRecordCount&)
{
    ++recordCount;
}

UiConfigRecordCount::~UiConfigRecordCount()
{
    --recordCount;
}

int liveUiConfigRecords()
{
    return recordCount.load();
}

// The GUI thread gets the live record and may change it. Any other thread gets its own copy,
// refreshed at each call: changes made to it are lost, and values seen through an earlier
// reference change with the next call on that thread.
UiConfig& uiConfig()
{
    if (Threading::IsGuiThread()) return liveRecord();
    thread_local std::unique_ptr<UiConfig> copy;
    // Counted before the record is loaded: a record replaced after the count was seen at zero
    // can no longer be loaded here.
    ++otherThreadReads;
    // Assigning into the existing object keeps its address, so references this thread already
    // holds stay valid.
    if (copy)
        *copy = liveRecord();
    else
        copy.reset(new UiConfig(liveRecord()));
    // Lowered only once the copy is complete, since until then the source record must not be
    // freed.
    --otherThreadReads;
    return *copy;
}

// Takes ownership of the record, which must come from new. The old one is retired, not deleted,
// because code on the GUI thread may still hold a reference to it. After a null record, the next
// read creates a default one.
void publishUiConfig(UiConfig* record)
{
    retire(liveConfig.exchange(record));
}

// Reads by the GUI thread are not counted, so call this only where GUI code holds no reference to
// a replaced record. If another thread is reading, nothing is freed and the list stays for a later
// call.
void freeRetiredUiConfigs()
{
    std::vector<UiConfig*> retired;
    {
        std::lock_guard<std::mutex> lock(retiredLock);
        // Only records replaced before this check: a reader counted after it loads a newer one.
        if (otherThreadReads.load() != 0) return;
        // Taking the whole list lets the records be deleted after the lock is released, so other
        // threads can retire records meanwhile.
        retired.swap(retiredConfigs);
    }
    for (UiConfig* record : retired)
        delete record;
}

// ---------------------------------------------------------------------------------------------
// Where the settings reach the units below

namespace
{

// The core asks through a plain function and gets text. On a thread other than the GUI's, the
// answer comes from that thread's own copy.
wxString savestatesFolderForCore()
{
    return uiConfig().Folders.Savestates.ToString();
}

wxString settingsFolderForCore()
{
    return settingsFolder().ToString();
}

// The static object below runs this constructor during program start-up, before main. It passes
// functions and not folder names, so the folders are worked out when asked for and later changes
// count.
struct HookInstaller {
    HookInstaller()
    {
        sstateFolderHook = savestatesFolderForCore;
        sysSetCdvdSettingsFolderHook(settingsFolderForCore);
    }
} hookInstaller;

} // namespace
