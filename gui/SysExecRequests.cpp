/*
 * Carries out requests on the plugins and the virtual machine. The post functions create an event
 * and hand it to the application's executor thread, where its Run does the work;
 * loadCorePluginsNow takes the same loading path without the queue. Plugin files are resolved
 * before loading starts, and changes in the plugins' state are reported back to the application.
 * Unloading and shutting down cancel the core thread before they touch the plugins.
 */
#include "gui/SysExecRequests.h"

#include <wx/filename.h>

#include "System/BootMedia.h"
#include "System/CorePlugins.h"
#include "SystemBase/StateBuffer.h"
#include "Utilities/Console.h"
#include "Utilities/SafeArray.h"
#include "Utilities/Translation.h"
#include "gui/AppConfig.h"
#include "gui/GuiCorePlugins.h"
#include "gui/LudraApp.h"
#include "gui/SaveSlots.h"

namespace
{
// Without an application the status is dropped.
void postPluginStatus(PluginStatus status)
{
    if (LudraApp* app = existingLudraApp()) app->PostPluginStatus(status);
}

void loadPlugins(const wxString (&files)[PluginId_Count])
{
    SysCorePlugins& plugins = GetCorePlugins();
    // Tested when the request runs, not when it was posted, because requests ahead of it may have
    // changed the answer. When everything is loaded, no status is posted either.
    if (plugins.AllPluginsLoaded()) return;
    // Both folders are brought up to date and sent before Load is called.
    syncPluginLogFolder();
    plugins.SendLogFolder();
    syncPluginSettingsFolder();
    plugins.SendSettingsFolder();
    plugins.Load(files);
    postPluginStatus(PluginStatus_Loaded);
}

void cancelCoreThread()
{
    if (SysCoreThread* core = GetSysCoreThread()) core->Cancel(true);
}
} // namespace

void resolvePluginFiles(wxString (&files)[PluginId_Count])
{
    LudraApp* const app = existingLudraApp();
    for (int i = 0; i < PluginId_Count; ++i) {
        // The loop index only walks the table. The id found there indexes the overrides and the
        // result, so the table need not be in id order.
        const PluginId pid = static_cast<PluginId>(pluginDescTable[i].id);
        wxString file;
        if (app && app->Overrides.Plugins[pid].IsOk()) {
            // A relative override is resolved against the current directory. The configured path
            // that replaces an unusable override is stored without a check that it exists.
            wxFileName full(app->Overrides.Plugins[pid]);
            full.MakeAbsolute();
            file = full.GetFullPath();
        }
        // FileExists is false for a folder.
        if (file.IsEmpty() || !wxFileName::FileExists(file)) file = uiConfig().PluginFilePath(pid);
        files[pid] = file;
    }
}

// The caller gives up the pointer in both cases and must not use it afterwards.
void postExecutorRequest(SysExecEvent* request)
{
    if (LudraApp* app = existingLudraApp())
        app->GetSysExecutorThread().PostEvent(request);
    else
        delete request;
}

void postLoadCorePlugins()
{
    // Posted even when every plugin is loaded now: an unload queued before it (start-up queues
    // one after the first-time wizard) would otherwise leave the machine without plugins. The
    // request itself skips the load when it finds them loaded, in queue order.
    postExecutorRequest(new SysExecEvent_LoadCorePlugins);
}

void postUnloadPlugins()
{
    postExecutorRequest(new SysExecEvent_UnloadPlugins);
}

void postShutdownPlugins()
{
    postExecutorRequest(new SysExecEvent_ShutdownPlugins);
}

void loadCorePluginsNow()
{
    // Tested here as well as in loadPlugins, to spare resolving the paths when there is nothing to
    // load.
    if (GetCorePlugins().AllPluginsLoaded()) return;
    wxString files[PluginId_Count];
    resolvePluginFiles(files);
    loadPlugins(files);
}

SysExecEvent_LoadCorePlugins::SysExecEvent_LoadCorePlugins()
{
    // The paths are fixed when the request is made, so a change of configuration while it waits in
    // the queue does not affect it.
    resolvePluginFiles(m_files);
}

wxString SysExecEvent_LoadCorePlugins::GetStatusText() const
{
    return guiTranslate(L"Loading PS2 system plugins...");
}

void SysExecEvent_LoadCorePlugins::Run()
{
    loadPlugins(m_files);
}

void SysExecEvent_UnloadPlugins::Run()
{
    // The core thread is cancelled first so that it does not run on plugins that are being
    // unloaded.
    cancelCoreThread();
    GetCorePlugins().Unload();
    postPluginStatus(PluginStatus_Unloaded);
}

void SysExecEvent_ShutdownPlugins::Run()
{
    cancelCoreThread();
    // Unlike the unload, this reports a status only when Shutdown returns true.
    if (GetCorePlugins().Shutdown()) postPluginStatus(PluginStatus_Shutdown);
}

// With both flags false, Run never looks at the NoDisc source or the empty path set here.
SysExecEvent_SysExecute::SysExecEvent_SysExecute()
    : m_useCdvdSource(false), m_useElfOverride(false), m_cdvdSource(CdvdSourceType::NoDisc)
{
}

SysExecEvent_SysExecute::SysExecEvent_SysExecute(CdvdSourceType source, const wxString& elfOverride)
    : m_useCdvdSource(true), m_useElfOverride(true), m_cdvdSource(source), m_elfOverride(elfOverride)
{
}

wxString SysExecEvent_SysExecute::GetStatusText() const
{
    return guiTranslate(L"Executing PS2 Virtual Machine...");
}

void SysExecEvent_SysExecute::Run()
{
    // Settings are saved before the checks, so this happens even when the boot is refused.
    if (LudraApp* app = existingLudraApp()) app->SaveSettingsOnMainThread();
    if (!GetCorePlugins().AllPluginsLoaded()) {
        // A boot that cannot happen says so.
        MainConsole.WriteError("(SysExecute) Cannot boot: not all plugins are loaded.");
        return;
    }
    SysCoreThread* const core = GetSysCoreThread();
    if (!core) return;
    // The reset is requested before the media are chosen, and Resume comes last, so that the
    // machine starts with all of them in place.
    core->RequestVmReset();
    sysSetCdvdIsoFile(uiConfig().CurrentIso);
    // Without a source of its own a restart keeps the one in use; the drive starts empty.
    if (m_useCdvdSource) sysSelectCdvdSource(m_cdvdSource);
    // The given path is applied only if the core reports no active machine at this point;
    // otherwise the core keeps the path it has.
    if (m_useElfOverride && !core->IsMachineActive()) core->SetBootElfPath(m_elfOverride);
    core->Resume();
}

// Freezes the plugin's state into memory, closes the plugin, holds the machine while the poster
// works, then loads the state back. When not all plugins are loaded, it only sets and clears the
// flag and permits the resume.
void SysExecEvent_SaveSinglePlugin::Run()
{
    singlePluginMode = true;
    VmPauseScope pause;
    SysCorePlugins& plugins = GetCorePlugins();
    if (plugins.AllPluginsLoaded()) {
        const wxString name = wxString::FromUTF8(pluginDescTable[m_pid].shortname);
        // Also serves as the mark that a state was taken: it stays null when no machine is active,
        // and the recovery below is then skipped.
        std::unique_ptr<SafeArray<u8>> kept;
        SysCoreThread* const core = GetSysCoreThread();
        if (core && core->IsMachineActive()) {
            MainConsole.WriteLine(L"%s", (L"Suspending single plugin: " + name).wc_str());
            kept.reset(new SafeArray<u8>(L"StateCopy_SinglePlugin"));
            StateBufferSaver saver(*kept);
            plugins.FreezeSection(m_pid, saver);
        }
        plugins.ClosePlugin(m_pid);
        HoldAndWait(pause);
        if (kept) {
            MainConsole.WriteLine(L"%s", (L"Recovering single plugin: " + name).wc_str());
            // FreezeSection serves both directions; the loader passed here makes it read the state
            // instead of writing it.
            StateBufferLoader loader(*kept);
            plugins.FreezeSection(m_pid, loader);
        }
    }
    singlePluginMode = false;
    pause.PermitResume();
}

void SysExecEvent_SaveSinglePlugin::Finish()
{
    // Repeats the reset at the end of Run, which an exception thrown there would skip.
    singlePluginMode = false;
    SignalDone();
}

void SysExecEvent_ToggleSuspendResume::Run()
{
    SysCoreThread* const core = GetSysCoreThread();
    if (!core) return;
    // The comparison relies on the order of the VmThreadState values: every state before Paused
    // resumes, Paused and those after it suspend.
    if (!core->IsRunning() || core->GetExecutionState() < VmThreadState::Paused)
        core->Resume();
    else
        core->Suspend(false);
}

void SysExecEvent_ClearSavingLoadingFlag::Run()
{
    // The previous value is not needed. As a queued request, this clears the flag only when its
    // turn comes.
    saveLoadPending.exchange(0);
}
