// The requests that drive the virtual machine from the executor: loading, unloading and shutting
// down the plugins, booting, the suspend/resume toggle, saving one plugin's state around work on it,
// and the end of a savestate transfer.
#pragma once

#include "SystemBase/PluginDesc.h"
#include "gui/AppCoreThread.h"

enum class CdvdSourceType : s32;

// Each plugin's file: the command line's override when it names an existing file, else the
// configured one.
void resolvePluginFiles(wxString (&files)[PluginId_Count]);
// Nothing when every plugin is loaded; otherwise posts the loading with the files resolved here.
void postLoadCorePlugins();
// Takes the request; without an application it is deleted unrun.
void postExecutorRequest(SysExecEvent* request);
void postUnloadPlugins();
void postShutdownPlugins();
// The same loading, at once on the calling thread.
void loadCorePluginsNow();

class SysExecEvent_LoadCorePlugins : public SysExecEvent
{
public:
    // Resolves the files on the posting thread.
    SysExecEvent_LoadCorePlugins();
    SysExecEvent_LoadCorePlugins* Clone() const override { return new SysExecEvent_LoadCorePlugins(*this); }
    wxString NameForLog() const override { return L"LoadCorePlugins"; }
    wxString GetStatusText() const override;

protected:
    void Run() override;

    wxString m_files[PluginId_Count];
};

class SysExecEvent_UnloadPlugins : public SysExecEvent
{
public:
    SysExecEvent_UnloadPlugins* Clone() const override { return new SysExecEvent_UnloadPlugins(*this); }
    bool RunsDuringShutdown() const override { return true; }
    bool IsCancelable() const override { return false; }
    wxString NameForLog() const override { return L"UnloadPlugins"; }

protected:
    void Run() override;
};

class SysExecEvent_ShutdownPlugins : public SysExecEvent
{
public:
    SysExecEvent_ShutdownPlugins* Clone() const override { return new SysExecEvent_ShutdownPlugins(*this); }
    bool RunsDuringShutdown() const override { return true; }
    bool IsCancelable() const override { return false; }
    wxString NameForLog() const override { return L"ShutdownPlugins"; }

protected:
    void Run() override;
};

// Boots: resets the machine and runs it with the configured media, or with the given source and
// boot executable.
class SysExecEvent_SysExecute : public SysExecEvent
{
public:
    // A restart with the current media.
    SysExecEvent_SysExecute();
    // An empty path is applied too: it clears an earlier one.
    SysExecEvent_SysExecute(CdvdSourceType source, const wxString& elfOverride);
    SysExecEvent_SysExecute* Clone() const override { return new SysExecEvent_SysExecute(*this); }
    wxString NameForLog() const override { return L"SysExecute"; }
    wxString GetStatusText() const override;

protected:
    void Run() override;

    bool m_useCdvdSource;
    bool m_useElfOverride;
    CdvdSourceType m_cdvdSource;
    wxString m_elfOverride;
};

// Closes one plugin with the machine paused, keeping its state, while the poster works on it.
class SysExecEvent_SaveSinglePlugin : public SysExecEvent_VmHold
{
public:
    explicit SysExecEvent_SaveSinglePlugin(PluginId pid = PluginId_GS) : m_pid(pid) {}
    SysExecEvent_SaveSinglePlugin* Clone() const override { return new SysExecEvent_SaveSinglePlugin(*this); }
    wxString NameForLog() const override { return L"SaveSinglePlugin"; }

protected:
    void Run() override;
    void Finish() override;

    PluginId m_pid;
};

class SysExecEvent_ToggleSuspendResume : public SysExecEvent
{
public:
    SysExecEvent_ToggleSuspendResume* Clone() const override
    {
        return new SysExecEvent_ToggleSuspendResume(*this);
    }
    wxString NameForLog() const override { return L"ToggleSuspendResume"; }

protected:
    void Run() override;
};

class SysExecEvent_ClearSavingLoadingFlag : public SysExecEvent
{
public:
    SysExecEvent_ClearSavingLoadingFlag* Clone() const override
    {
        return new SysExecEvent_ClearSavingLoadingFlag(*this);
    }
    wxString NameForLog() const override { return L"ClearSavingLoadingFlag"; }

protected:
    void Run() override;
};
