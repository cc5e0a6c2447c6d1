/*
 * Wraps the base plugin manager for a program with a GUI thread. Work on the whole plugin set goes
 * to the base class, and each change is posted as a PluginStatusEvent, whose Run passes the status
 * to the application's DispatchEvent. Work on a single plugin asked for on another thread is
 * packed into an event that the caller waits for. That event's Run goes through GetCorePlugins()
 * on the GUI thread, where the override calls the base class directly.
 */
#include "gui/GuiCorePlugins.h"

#include <wx/dir.h>
#include <wx/filename.h>

#include "SystemBase/PluginEntries.h"
#include "gui/AppConfig.h"
#include "gui/LudraApp.h"

wxIMPLEMENT_DYNAMIC_CLASS(PluginStatusEvent, koActionEvent);
wxIMPLEMENT_DYNAMIC_CLASS(LoadSinglePluginEvent, koActionEvent);
wxIMPLEMENT_DYNAMIC_CLASS(SinglePluginMethodEvent, koActionEvent);

std::atomic<bool> singlePluginMode{false};

namespace
{
void postStatus(PluginStatus status)
{
    if (LudraApp* app = existingLudraApp()) app->PostPluginStatus(status);
}

// The GUI thread gets a moment between plugin calls.
const int singlePluginPauseMs = 5;

void unloadOne(SysCorePlugins& manager, PluginId pid)
{
    manager.UnloadPlugin(pid);
}
void initOne(SysCorePlugins& manager, PluginId pid)
{
    manager.InitPlugin(pid);
}
void shutdownOne(SysCorePlugins& manager, PluginId pid)
{
    manager.ShutdownPlugin(pid);
}
} // namespace

void LudraApp::PostPluginStatus(PluginStatus status)
{
    PostActionEvent(PluginStatusEvent(status));
}

void PluginStatusEvent::Run()
{
    if (LudraApp* app = existingLudraApp()) app->DispatchEvent(m_status);
}

void LoadSinglePluginEvent::Run()
{
    GetCorePlugins().LoadPlugin(m_pid, m_fileName);
}

void SinglePluginMethodEvent::Run()
{
    // An event made by the default constructor carries no method and does nothing.
    if (m_method) m_method(GetCorePlugins(), m_pid);
}

void syncPluginLogFolder()
{
    // A true result means the GUI thread has already run this function, so the folder is not set
    // again here.
    if (LudraApp* app = existingLudraApp(); app && app->RunOnMainThreadAndWait(syncPluginLogFolder)) return;
    GetCorePlugins().SetLogFolder(logsFolder().ToString());
}

void syncPluginSettingsFolder()
{
    if (LudraApp* app = existingLudraApp(); app && app->RunOnMainThreadAndWait(syncPluginSettingsFolder)) return;
    GetCorePlugins().SetSettingsFolder(settingsFolder().ToString());
}

void GuiCorePlugins::Load(const wxString (&fileNames)[PluginId_Count])
{
    if (AllPluginsLoaded()) return;
    syncPluginLogFolder();
    SendLogFolder();
    syncPluginSettingsFolder();
    SendSettingsFolder();
    SysCorePlugins::Load(fileNames);
    postStatus(PluginStatus_Loaded);
}

void GuiCorePlugins::Unload()
{
    // Asked before the base call, because afterwards a real unload could not be told from one that
    // had nothing to do.
    const bool anyLoaded = AnyPluginLoaded();
    SysCorePlugins::Unload();
    if (anyLoaded) postStatus(PluginStatus_Unloaded);
}

bool GuiCorePlugins::Init()
{
    // False means that nothing was left to initialise or that the base class failed; neither posts
    // a status.
    if (!SomePluginNotInitialised()) return false;
    syncPluginLogFolder();
    SendLogFolder();
    syncPluginSettingsFolder();
    SendSettingsFolder();
    if (!SysCorePlugins::Init()) return false;
    postStatus(PluginStatus_Initialized);
    return true;
}

bool GuiCorePlugins::Shutdown()
{
    if (!SysCorePlugins::Shutdown()) return false;
    postStatus(PluginStatus_Shutdown);
    return true;
}

void GuiCorePlugins::Open()
{
    // Ahead of the early return, so the manager gets the current folders even when no plugin is
    // left to open.
    SetLogFolder(logsFolder().ToString());
    SetSettingsFolder(settingsFolder().ToString());
    if (!SomePluginNotOpen()) return;
    postStatus(PluginStatus_Opening);
    SysCorePlugins::Open();
    postStatus(PluginStatus_Opened);
}

void GuiCorePlugins::Close()
{
    if (!AnyPluginOpen()) return;
    postStatus(PluginStatus_Closing);
    SysCorePlugins::Close();
    postStatus(PluginStatus_Closed);
}

void GuiCorePlugins::LoadPlugin(PluginId pid, const wxString& fileName)
{
    LudraApp* app = existingLudraApp();
    // This branch also ends the detour: the event re-enters here on the GUI thread and must not be
    // sent again.
    if (!app || Threading::IsGuiThread()) {
        SysCorePlugins::LoadPlugin(pid, fileName);
        return;
    }
    Threading::SleepMs(singlePluginPauseMs);
    LoadSinglePluginEvent load(pid, fileName);
    app->ProcessActionOrWait(load);
}

void GuiCorePlugins::UnloadPlugin(PluginId pid)
{
    LudraApp* app = existingLudraApp();
    if (!app || Threading::IsGuiThread()) {
        SysCorePlugins::UnloadPlugin(pid);
        return;
    }
    Threading::SleepMs(singlePluginPauseMs);
    SinglePluginMethodEvent unload(pid, unloadOne);
    app->ProcessActionOrWait(unload);
}

void GuiCorePlugins::InitPlugin(PluginId pid)
{
    LudraApp* app = existingLudraApp();
    if (!app) return;
    if (Threading::IsGuiThread()) {
        SysCorePlugins::InitPlugin(pid);
        return;
    }
    SinglePluginMethodEvent init(pid, initOne);
    app->ProcessActionOrWait(init);
    Threading::SleepMs(singlePluginPauseMs);
}

void GuiCorePlugins::ShutdownPlugin(PluginId pid)
{
    LudraApp* app = existingLudraApp();
    if (!app || Threading::IsGuiThread()) {
        SysCorePlugins::ShutdownPlugin(pid);
        return;
    }
    SinglePluginMethodEvent shutdown(pid, shutdownOne);
    app->ProcessActionOrWait(shutdown);
    Threading::SleepMs(singlePluginPauseMs);
}

bool GuiCorePlugins::OpenGsPlugin()
{
    // The window has to exist before the base call opens the plugin; one without GSopen2 gets no
    // window.
    if (GSopen2 && !singlePluginMode.load()) {
        if (LudraApp* app = existingLudraApp()) app->OpenGsWindow();
    }
    SysCorePlugins::OpenGsPlugin();
    // Vsync would hold turbo to the display's refresh rate, so it is switched off once the plugin
    // is open. The entry point may be null.
    if (limiterMode.load() == Limit_Turbo && GSsetVsync) GSsetVsync(0);
    return true;
}

int enumeratePluginDlls(const wxString& folder, wxArrayString* files)
{
    if (!wxDir::Exists(folder)) return 0;
    wxArrayString scratch;
    wxArrayString& list = files ? *files : scratch;
    // Without wxDIR_DIRS subfolders are not searched. Matches join what the list already holds: 2
    // entries before and 3 libraries found return 5.
    wxDir::GetAllFiles(folder, &list, wxString::Format(L"*%s", L".so"), wxDIR_FILES);
    for (wxString& entry : list) {
        wxFileName name(entry);
        name.MakeAbsolute();
        entry = name.GetFullPath();
    }
    return static_cast<int>(list.size());
}
