// Loading, saving and applying the settings files: the UI ini (the toolkit's global
// configuration object while the program runs), the VM ini, the user-mode store.
#include <atomic>
#include <memory>

#include <unistd.h>

#include <wx/fileconf.h>
#include <wx/log.h>

#include "Utilities/Exceptions.h"
#include "Utilities/Threading.h"
#include "Utilities/Translation.h"
#include "gui/AppConfig.h"
#include "gui/LudraApp.h"
#include "gui/NullConfig.h"
#include "gui/RecentIsoList.h"
#include "gui/UserMode.h"
#include "gui/dialogs/TraceLogSettings.h"
#include "gui/ProgramLogFrame.h"

namespace
{

wxConfigBase* globalConfigOrNull()
{
    wxConfigBase* config = wxConfigBase::Get(false);
    return config ? config : &nullConfigObject();
}

// A folder is no ISO.
bool namesExistingFile(const wxString& path)
{
    return !path.IsEmpty() && wxFileName::FileExists(path);
}

std::atomic<bool> saveQueued{false};

wxDirName installFolderDefault()
{
    return programFolder();
}

} // namespace

wxFileConfig* openIniFile(const wxString& path)
{
    // Relative paths as passed: the toolkit would otherwise take them from the home folder.
    return new wxFileConfig(wxEmptyString, wxEmptyString, path, wxEmptyString,
                            wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_RELATIVE_PATH);
}

void userModeSettingsLoadSave(IniSettings& ini)
{
    if (!ini.IsLoading() && UserMode == UserMode_Portable) return;
    static const wxChar* const modeNames[] = {L"User", L"Custom", nullptr};
    ini.ValueEnum(L"DocumentsFolderMode", DocumentsFolderMode, modeNames,
                  UserMode == UserMode_Portable ? DocsFolder_Custom : DocsFolder_User);
    ini.ValueDir(L"CustomDocumentsFolder", CustomDocumentsFolder, programFolder(), false);
    ini.ValueBool(L"UseDefaultSettingsFolder", UseDefaultSettingsFolder, true);
    ini.ValueDir(L"SettingsFolder", SettingsFolder, defaultSettingsFolder(), false);
    ini.ValueDir(L"Install_Dir", InstallFolder, installFolderDefault(), false);
    setIniRelativeBase(InstallFolder);
    ini.ValueDir(L"ThemesFolder", ThemesFolder, InstallFolder.JoinDir(wxDirName(L"themes")), false);
    if (wxConfigBase* config = ini.GetConfig()) config->Flush();
}

void saveUserModeSettingsTo(wxConfigBase* config)
{
    IniSettingsWriter ini(config);
    userModeSettingsLoadSave(ini);
}

void loadUserModeSettingsFrom(wxConfigBase* config)
{
    IniSettingsReader ini(config);
    userModeSettingsLoadSave(ini);
}

void resetUiLogSources()
{
    IniSettingsReader defaults(&nullConfigObject());
    consoleLogSourcesLoadSave(defaults);
    traceLogSourcesLoadSave(defaults);
}

void LoadUiSettings()
{
    IniSettingsReader ini(globalConfigOrNull());
    consoleLogSourcesLoadSave(ini);
    traceLogSourcesLoadSave(ini);
    // Built whole before it is published: other threads read the live record without a lock.
    std::unique_ptr<UiConfig> fresh(new UiConfig);
    fresh->LoadSave(ini);
    if (!namesExistingFile(fresh->CurrentIso)) fresh->CurrentIso.clear();
    publishUiConfig(fresh.release());
    ludraApp().DispatchUiSettingsEvent(ini);
}

void LoadVmSettings()
{
    std::unique_ptr<wxFileConfig> file(openIniFile(vmIniPath()));
    {
        IniSettingsReader ini(file.get());
        std::unique_ptr<UiConfig> next(new UiConfig(uiConfig()));
        next->Core.LoadSave(ini);
        next->Core.Gs.LimitScalar = next->Framerate.NominalScalar;
        if (next->EnablePresets) next->ApplyPreset(next->PresetIndex);
        publishUiConfig(next.release());
        ludraApp().DispatchVmSettingsEvent(ini);
    }
    file->Flush();
}

void SaveUiSettings()
{
    // Saving normalises the record it writes (default folders, the ISO path); that happens on a
    // copy, and only a forgotten ISO replaces the live record.
    UiConfig record(uiConfig());
    if (!namesExistingFile(record.CurrentIso) && !record.CurrentIso.IsEmpty()) {
        record.CurrentIso.clear();
        publishUiConfig(new UiConfig(record));
    }
    // An ISO used through a dialog, a boot or a drop enters the recent list here.
    ludraApp().GetRecentIsoTracker()->Add(record.CurrentIso);
    IniSettingsWriter ini(globalConfigOrNull());
    record.LoadSave(ini);
    consoleLogSourcesLoadSave(ini);
    traceLogSourcesLoadSave(ini);
    ludraApp().DispatchUiSettingsEvent(ini);
    if (wxConfigBase* config = ini.GetConfig()) config->Flush();
}

void SaveVmSettings()
{
    std::unique_ptr<wxFileConfig> file(openIniFile(vmIniPath()));
    {
        IniSettingsWriter ini(file.get());
        CoreConfig core(uiConfig().Core);
        core.LoadSave(ini);
        ludraApp().DispatchVmSettingsEvent(ini);
    }
    file->Flush();
}

void SaveUserModeSettings()
{
    if (UserMode == UserMode_Portable) return;
    std::unique_ptr<wxConfigBase> store(openUserModeIni());
    store->SetRecordDefaults(false);
    saveUserModeSettingsTo(store.get());
}

void SaveAllSettings()
{
    if (Threading::IsGuiThread()) {
        SaveUiSettings();
        SaveVmSettings();
        SaveUserModeSettings();
        saveQueued.store(false);
        return;
    }
    // One queued save covers every request made before it runs.
    if (saveQueued.exchange(true)) return;
    ludraApp().QueueSaveSettings();
}

void LoadAllSettings()
{
    if (ludraApp().RunOnMainThreadAndWait(LoadAllSettings)) return;
    LoadUiSettings();
    LoadVmSettings();
}

void SettingsFolderChanged(bool overwrite)
{
    wxFileName::Mkdir(documentsFolder().ToString(), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    wxFileName::Mkdir(settingsFolder().ToString(), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);

    if (overwrite) {
        for (const wxString& path : {uiIniPath(), vmIniPath()}) {
            if (!wxFileName::FileExists(path)) continue;
            if (::unlink(path.fn_str()) != 0) {
                const wxChar* text = L"Failed to overwrite existing settings file; permission was denied.";
                throw Exception::AccessDenied(path).SetDiagnosticText(text).SetUserText(guiTranslate(text));
            }
        }
    }

    wxFileConfig* config = openIniFile(uiIniPath());
    delete wxConfigBase::Set(config);
    config->SetRecordDefaults(true);

    if (!overwrite) LoadAllSettings();
    ApplyUiConfig(nullptr);
    SaveAllSettings();
}
