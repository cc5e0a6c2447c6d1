// The plugin manager: the seven plugin libraries and the built-in memory-card component, loaded,
// bound, initialised, opened, closed, shut down and unloaded in their fixed orders, and frozen
// for savestates.
#pragma once

#include <atomic>
#include <memory>

#include "System/PluginApi.h"
#include "SystemBase/McdComponent.h"
#include "Utilities/Threading.h"

class StateBuffer;
class wxInputStream;
class wxOutputStream;

// Names the memory-card component in messages, behind the table's empty row.
const int PluginId_Mcd = 8;

// One loaded plugin library. Destroying it releases the library.
class PluginRecord
{
public:
    // Loads and binds; throws the Exception::PluginError family naming the file.
    PluginRecord(PluginId pid, const wxString& fileName);
    virtual ~PluginRecord() = default;
    DeclareNoncopyableObject(PluginRecord);

    PluginId Id() const { return m_id; }
    const wxString& FileName() const { return m_fileName; }
    const wxString& LibraryName() const { return m_libraryName; }
    const wxString& VersionText() const { return m_versionText; }

    bool initialised = false;
    bool open = false;
    PluginCommonApi common;

private:
    void* Symbol(const char* name) const { return m_library.GetSymbol(name); }
    void BindCommon();
    void BindTable(const PluginApiEntry* table, bool required);

    PluginId m_id;
    wxString m_fileName;
    wxString m_libraryName;
    wxString m_versionText;
    DynamicLibrary m_library;
};

class SysCorePlugins
{
public:
    SysCorePlugins();
    virtual ~SysCorePlugins();
    DeclareNoncopyableObject(SysCorePlugins);

    virtual void Load(const wxString (&fileNames)[PluginId_Count]);
    virtual void LoadPlugin(PluginId pid, const wxString& fileName);
    virtual void UnloadPlugin(PluginId pid);
    virtual void Unload();
    virtual void InitPlugin(PluginId pid);
    // False when every plugin was initialised already.
    virtual bool Init();
    virtual bool Shutdown();
    virtual void ShutdownPlugin(PluginId pid);
    virtual void OpenPlugin(PluginId pid);
    virtual void Open();
    virtual void Close();
    virtual void ClosePlugin(PluginId pid);
    virtual bool IsPluginOpen(PluginId pid) const;
    virtual bool IsPluginInitialised(PluginId pid) const;
    virtual bool IsPluginLoaded(PluginId pid) const;
    virtual int GetFreezeSize(PluginId pid);
    virtual void SaveStateToStream(PluginId pid, wxOutputStream& stream);
    virtual void SaveStateToBuffer(PluginId pid, u8* destination);
    virtual void LoadStateFromStream(PluginId pid, wxInputStream* stream);
    virtual void FreezeSection(PluginId pid, StateBuffer& state);
    virtual bool DoFreeze(PluginId pid, int mode, PluginFreezeData* data);
    virtual bool SendKeyEvent(PluginKeyEvent* event);
    virtual void ConfigurePlugin(PluginId pid);
    virtual void SetSettingsFolder(const wxString& folder);
    virtual void SetLogFolder(const wxString& folder);
    virtual void SendSettingsFolder();
    virtual void SendLogFolder();
    virtual bool AnyPluginOpen() const;
    virtual bool SomePluginNotOpen() const;
    virtual bool AnyPluginInitialised() const;
    virtual bool SomePluginNotInitialised() const;
    virtual bool SomePluginNotLoaded() const;
    virtual bool AnyPluginLoaded() const;
    virtual bool OpenGsPlugin();
    virtual bool OpenCdvdPlugin();
    virtual bool OpenPadPlugin();
    virtual bool OpenSpu2Plugin();
    virtual bool OpenDev9Plugin();
    virtual bool OpenUsbPlugin();
    virtual bool OpenFwPlugin();
    virtual bool OpenMcdPlugin();
    virtual void CloseGsPlugin();
    virtual void CloseCdvdPlugin();
    virtual void ClosePadPlugin();
    virtual void CloseSpu2Plugin();
    virtual void CloseDev9Plugin();
    virtual void CloseUsbPlugin();
    virtual void CloseFwPlugin();
    virtual void CloseMcdPlugin();

    bool AllPluginsLoaded() const;
    void CallPluginClose(PluginId pid);
    wxString GetPluginVersion(PluginId pid) const;
    wxString GetPluginName(PluginId pid) const;
    void McdQuerySize(u32 port, u32 slot, McdSizeInfo& out);

    const wxString& SettingsFolder() const { return m_settingsFolder; }
    const wxString& LogFolder() const { return m_logFolder; }

protected:
    const McdComponentLibrary* m_mcdLibrary = nullptr;
    wxString m_settingsFolder;
    wxString m_logFolder;
    mutable Threading::RecursiveMutex m_mutex;
    std::atomic<s32> m_mcdOpen{0};
    std::unique_ptr<PluginRecord> m_records[PluginId_Count];

private:
    void SendFolder(const wxString& folder, size_t entryOffset);
};

// The memory-card component instance, null until Init creates it.
extern McdComponentApi* mcdComponentInstance;

// The one plugin manager; the application installs its own subclass.
SysCorePlugins& GetCorePlugins();
void SetCorePlugins(SysCorePlugins* manager);
bool corePluginsAnyInitialised();

// The PAD plugin's saved init, which padInitWithPorts calls with both ports.
extern s32 (*padSavedInit)(u32 ports);
