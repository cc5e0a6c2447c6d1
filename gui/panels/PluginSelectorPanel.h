// The page that picks one library per plugin type from the plugins folder. A thread probes every
// library of the folder for its name, types and versions while the page shows a progress view;
// each type's combo box then lists the libraries that implement it in the required version. A
// plugin's own configuration dialog opens from its Configure button; applying a changed set
// swaps the plugins on the executor, keeping a running machine's state across the swap.
#pragma once

#include <memory>

#include <wx/arrstr.h>

#include "SystemBase/PluginDesc.h"
#include "Utilities/SafeArray.h"
#include "Utilities/Threading.h"
#include "gui/AppListeners.h"
#include "gui/ExecutorThread.h"
#include "gui/panels/BiosSelectorPanel.h"

class wxButton;
class wxComboBox;
class wxGauge;
class wxStaticText;
class ApplyPluginsDialog;
class BusyCursorScope;
class DirPickerPanel;
class PluginSelectorPanel;

// The page's private events: one file probed (int: the file's index), the run ended, and the
// progress view to be shown. The enumeration events carry the run's serial number (extra long).
wxDECLARE_EVENT(pluginEnumProgressEventType, wxCommandEvent);
wxDECLARE_EVENT(pluginEnumCompleteEventType, wxCommandEvent);
wxDECLARE_EVENT(pluginShowStatusEventType, wxCommandEvent);

// The window that an enumeration disables: the wizard's Next button.
const int pluginSelectorNextButtonId = 5106;
// Every Configure button has this id; its client data is the plugin type's id.
const int pluginConfigureButtonId = 51;

struct PluginProbeResult {
    // The type masks for which the library reported the required interface version.
    u32 passedMask = 0;
    // 0 until the library loaded and named itself, then every type's mask: 0 means it failed.
    u32 probedMask = 0;
    wxString name;
    // Per type id: the version text of a passed type, else empty.
    wxString version[PluginId_Count];
};

class PluginEnumerationThread : public Threading::koThread
{
public:
    // Reads the owner's file list, which stays unchanged while the thread lives.
    PluginEnumerationThread(PluginSelectorPanel& owner, u32 serial);
    ~PluginEnumerationThread() override;

    // Record i is complete once the progress event of file i was posted.
    const PluginProbeResult& Result(int i) const { return m_results[i]; }
    u32 Serial() const { return m_serial; }

protected:
    void RunTask() override;
    void Probe(int i);
    void PostToOwner(wxEventType type, int index);

    SafeList<PluginProbeResult> m_results;
    PluginSelectorPanel& m_owner;
    const wxArrayString& m_files;
    u32 m_serial;
    std::unique_ptr<BusyCursorScope> m_busyCursor;
};

// Probes one library file into the record; a file that does not probe leaves probedMask 0 and a
// warning on the console.
void pluginProbeFile(const wxString& path, PluginProbeResult& result);

class PluginComboBoxPanel : public wxPanelWithHelpers
{
public:
    explicit PluginComboBoxPanel(wxWindow* parent);

    void Reset();

    wxComboBox* GetComboBox(int id) const { return m_comboBoxes[id]; }
    wxButton* GetConfigureButton(int id) const { return m_configureButtons[id]; }
    DirPickerPanel* GetFolderPicker() const { return m_folderPicker; }

protected:
    wxComboBox* m_comboBoxes[PluginId_Count];
    wxButton* m_configureButtons[PluginId_Count];
    DirPickerPanel* m_folderPicker;
};

class ProgressStatusPanel : public wxPanelWithHelpers
{
public:
    explicit ProgressStatusPanel(wxWindow* parent);

    void Reset();
    // One more file reported.
    void Advance(const wxString& next);

    wxGauge* GetGauge() const { return m_gauge; }
    wxStaticText* GetStatusLabel() const { return m_label; }

protected:
    wxGauge* m_gauge;
    wxStaticText* m_label;
    int m_progress = 0;
};

class PluginSelectorPanel : public BaseSelectorPanel
{
public:
    explicit PluginSelectorPanel(wxWindow* parent);
    ~PluginSelectorPanel() override;

    void Apply() override;
    void OnSettingsApplied() override;

    PluginComboBoxPanel* GetComboPanel() const { return m_comboPanel; }
    ProgressStatusPanel* GetStatusPanel() const { return m_statusPanel; }
    // Null while the folder held no library or was not scanned.
    const wxArrayString* GetFileList() const { return m_fileList.get(); }
    // Null while no enumeration runs.
    PluginEnumerationThread* GetEnumThread() const { return m_enumThread.get(); }

    // The executor's request that swaps the loaded plugins for the configured ones.
    class ApplyPlugins : public SysExecEvent
    {
    public:
        ApplyPlugins(ApplyPluginsDialog* dialog, BlockingActionState* sync);
        ApplyPlugins(const ApplyPlugins&) = default;
        ApplyPlugins* Clone() const override { return new ApplyPlugins(*this); }
        wxString NameForLog() const override { return L"PluginSelectorPanel::ApplyPlugins"; }

    protected:
        void Run() override;
        void Finish() override;
        void NotifyDialog();

        ApplyPluginsDialog* m_dialog;
    };

protected:
    class StatusListener : public PluginStatusListenerAuto
    {
    public:
        explicit StatusListener(PluginSelectorPanel& panel) : m_panel(panel) {}

    protected:
        void CorePlugins_OnLoaded() override { m_panel.OnPluginStatus(); }
        void CorePlugins_OnUnloaded() override { m_panel.OnPluginStatus(); }

    private:
        PluginSelectorPanel& m_panel;
    };

    void DoRefresh() override;
    bool ValidateEnumerationStatus() override;
    virtual void OnEnumProgress(wxCommandEvent& event);
    virtual void OnEnumComplete(wxCommandEvent& event);

    void OnShowStatus(wxCommandEvent& event);
    void OnPluginSelected(wxCommandEvent& event);
    void OnConfigure(wxCommandEvent& event);
    void OnPluginStatus();
    void EnableNextButton(bool enable);
    // The file of the type's selection; empty without one.
    wxString SelectedFile(int id) const;

    StatusListener m_statusListener;
    ProgressStatusPanel* m_statusPanel;
    PluginComboBoxPanel* m_comboPanel;
    std::unique_ptr<wxArrayString> m_fileList;
    std::unique_ptr<PluginEnumerationThread> m_enumThread;
    // The folder was scanned at least once.
    bool m_scanned = false;
    // The serial number of the current enumeration: events of earlier runs carry another.
    u32 m_enumSerial = 0;
};
