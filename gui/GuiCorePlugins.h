// The front end's plugin manager: work on single plugins is done on the GUI thread, the settings
// and log folders are handed over before plugins are loaded, initialised or opened, each change of
// the plugins' state is announced to the GUI thread, and the GS plugin opens into the program's
// own GS window when it can.
#pragma once

#include <atomic>

#include "System/CorePlugins.h"
#include "gui/AppEvents.h"
#include "gui/AppListeners.h"

// Set while one plugin is saved, closed and restored on its own: no GS window is opened meanwhile.
extern std::atomic<bool> singlePluginMode;

class GuiCorePlugins : public SysCorePlugins
{
public:
    void Load(const wxString (&fileNames)[PluginId_Count]) override;
    void LoadPlugin(PluginId pid, const wxString& fileName) override;
    void UnloadPlugin(PluginId pid) override;
    void Unload() override;
    void InitPlugin(PluginId pid) override;
    bool Init() override;
    bool Shutdown() override;
    void ShutdownPlugin(PluginId pid) override;
    void Open() override;
    void Close() override;
    bool OpenGsPlugin() override;
};

class PluginStatusEvent : public koActionEvent
{
    wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(PluginStatusEvent);

public:
    explicit PluginStatusEvent(PluginStatus status = PluginStatus_Loaded) : m_status(status) {}
    PluginStatusEvent(const PluginStatusEvent&) = default;
    wxEvent* Clone() const override { return new PluginStatusEvent(*this); }

protected:
    void Run() override;

    PluginStatus m_status;
};

class LoadSinglePluginEvent : public koActionEvent
{
    wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(LoadSinglePluginEvent);

public:
    explicit LoadSinglePluginEvent(PluginId pid = PluginId_GS, const wxString& fileName = wxString())
        : m_pid(pid), m_fileName(fileName)
    {
    }
    LoadSinglePluginEvent(const LoadSinglePluginEvent&) = default;
    wxEvent* Clone() const override { return new LoadSinglePluginEvent(*this); }

protected:
    void Run() override;

    PluginId m_pid;
    wxString m_fileName;
};

typedef void (*SinglePluginMethod)(SysCorePlugins& manager, PluginId pid);

class SinglePluginMethodEvent : public koActionEvent
{
    wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(SinglePluginMethodEvent);

public:
    explicit SinglePluginMethodEvent(PluginId pid = PluginId_GS, SinglePluginMethod method = nullptr)
        : m_pid(pid), m_method(method)
    {
    }
    SinglePluginMethodEvent(const SinglePluginMethodEvent&) = default;
    wxEvent* Clone() const override { return new SinglePluginMethodEvent(*this); }

protected:
    void Run() override;

    PluginId m_pid;
    SinglePluginMethod m_method;
};

// Hand the logs and settings folders to the plugin manager on the GUI thread (waiting for it from
// other threads).
void syncPluginLogFolder();
void syncPluginSettingsFolder();

// Appends the plugin libraries of the folder (files only, no hidden ones) to the list and makes
// every entry of the list absolute; returns the list's count, 0 when the folder does not exist.
int enumeratePluginDlls(const wxString& folder, wxArrayString* files = nullptr);
