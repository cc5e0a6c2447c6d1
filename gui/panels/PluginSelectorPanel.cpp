#include "gui/panels/PluginSelectorPanel.h"

#include <algorithm>

#include <pthread.h>

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/filename.h>
#include <wx/gauge.h>
#include <wx/log.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include "System/CorePlugins.h"
#include "System/PluginApi.h"
#include "SystemBase/PluginErrors.h"
#include "SystemBase/StateBuffer.h"
#include "Utilities/BusyCursor.h"
#include "Utilities/Console.h"
#include "Utilities/DynamicLibrary.h"
#include "Utilities/Exceptions.h"
#include "Utilities/Translation.h"
#include "gui/AppConfig.h"
#include "gui/AppCoreThread.h"
#include "gui/GuiCorePlugins.h"
#include "gui/LudraApp.h"
#include "gui/SysExecRequests.h"
#include "gui/dialogs/ApplyPluginsDialog.h"
#include "gui/dialogs/ModalResponder.h"
#include "gui/dialogs/Popups.h"
#include "gui/panels/DirPickerPanel.h"

wxDEFINE_EVENT(pluginEnumProgressEventType, wxCommandEvent);
wxDEFINE_EVENT(pluginEnumCompleteEventType, wxCommandEvent);
wxDEFINE_EVENT(pluginShowStatusEventType, wxCommandEvent);

namespace
{
const int typeCount = PluginId_Count;

wxString shortName(int id)
{
    return wxString::FromUTF8(pluginDescTable[id].shortname);
}

PluginId pluginId(int id)
{
    return static_cast<PluginId>(id);
}

bool allPluginsLoaded()
{
    return GetCorePlugins().AllPluginsLoaded();
}

// Both "%s" of the notice name the program; any other "%" of a translation stays as written.
wxString applyFailedNotice()
{
    const wxString name = guiGetAppName();
    return Exception::substituteName(
        Exception::substituteName(
            guiTranslateLongText(
                L"!Notice:PluginSelector:ApplyFailed",
                L"All plugins must have valid selections for %s to run.  If you are unable to "
                L"make a valid selection due to missing plugins or an incomplete install of %s, "
                L"then press Cancel to close the Configuration panel."),
            name),
        name);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Probing

void pluginProbeFile(const wxString& path, PluginProbeResult& result)
{
    result.probedMask = 0;
    try {
        PluginProbe probe(path);
        result.name = probe.GetLibName();
        for (int id = 0; id < typeCount; ++id) {
            const PluginDesc& row = pluginDescTable[id];
            result.probedMask |= row.typeMask;
            if (!(probe.GetLibType() & row.typeMask)) continue;
            const u32 version = probe.GetLibVersion2(row.typeMask);
            const u32 api = (version >> 16) & 0xff;
            if (api == row.version) {
                result.passedMask |= row.typeMask;
                result.version[id] = pluginVersionText(probe.GetLibVersion2(row.typeMask));
            } else {
                MainConsole.WriteWarning(L"%s Plugin %s:  Version %x != %x", shortName(id).wc_str(),
                                         path.wc_str(), api, row.version);
            }
        }
    } catch (const Exception::BadStream& ex) {
        MainConsole.WriteWarning(L"%s", ex.DiagnosticText().wc_str());
    }
}

PluginEnumerationThread::PluginEnumerationThread(PluginSelectorPanel& owner, u32 serial)
    : m_results(owner.GetFileList() ? static_cast<int>(owner.GetFileList()->size()) : 0,
                L"PluginSelectorResults"),
      m_owner(owner), m_files(*owner.GetFileList()), m_serial(serial),
      m_busyCursor(new BusyCursorScope(Cursor_ArrowWait))
{
}

PluginEnumerationThread::~PluginEnumerationThread()
{
    try {
        Cancel();
    } catch (const Exception::BaseException& ex) {
        MainConsole.WriteError(L"Unhandled BaseException in %s (ignored!):\n%s", L"PluginEnumerationThread",
                               ex.DiagnosticText().wc_str());
    }
}

void PluginEnumerationThread::PostToOwner(wxEventType type, int index)
{
    wxCommandEvent* event = new wxCommandEvent(type);
    event->SetInt(index);
    event->SetExtraLong(static_cast<long>(m_serial));
    event->SetClientData(this);
    wxQueueEvent(m_owner.GetEventHandler(), event);
}

void PluginEnumerationThread::RunTask()
{
    if (diagConsoleEnabled) DiagConsole.WriteLine(L"Plugin Enumeration Thread started...");
    if (wxAppWithHelpers* app = appWithHelpers()) app->PingIdleQueue();
    // Only the sleeps end a cancelled run: a probe cut off half-way would leave a library loaded
    // or a console line half written.
    Threading::ScopedNoCancel noCancel;
    const int count = static_cast<int>(m_files.size());
    for (int i = 0;; ++i) {
        {
            pthreadEnableCancel();
            SleepTestCancel(i == 0 ? 2 : 5);
            pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
        }
        if (i >= count) break;
        Probe(i);
    }
    PostToOwner(pluginEnumCompleteEventType, 0);
    if (diagConsoleEnabled) DiagConsole.WriteLine(L"Plugin Enumeration Thread complete!");
}

void PluginEnumerationThread::Probe(int i)
{
    pluginProbeFile(m_files[i], m_results[i]);
    PostToOwner(pluginEnumProgressEventType, i);
}

// ---------------------------------------------------------------------------------------------
// The selectors and the progress view

PluginComboBoxPanel::PluginComboBoxPanel(wxWindow* parent) : wxPanelWithHelpers(parent, wxVERTICAL)
{
    wxFlexGridSizer* grid = new wxFlexGridSizer(3, 16, 10);
    grid->SetFlexibleDirection(wxHORIZONTAL);
    grid->AddGrowableCol(1);
    for (int id = 0; id < typeCount; ++id) {
        m_comboBoxes[id] = new wxComboBox(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                                          nullptr, wxCB_READONLY, wxDefaultValidator, L"comboBox");
        // As wide as it is empty, and wider only as its column grows: a plugin's name, however
        // long, does not push the Configure buttons out of the page.
        m_comboBoxes[id]->SetMinSize(wxSize(m_comboBoxes[id]->GetBestSize().x, -1));
        m_configureButtons[id] =
            new wxButton(this, pluginConfigureButtonId, guiTranslate(L"Configure..."), wxDefaultPosition,
                         wxDefaultSize, 0, wxDefaultValidator, L"button");
        m_configureButtons[id]->SetClientData(reinterpret_cast<void*>(static_cast<intptr_t>(id)));
        grid->Add(Label(shortName(id)), wxSizerFlags().Border(wxTOP | wxLEFT, 2));
        grid->Add(m_comboBoxes[id], wxSizerFlags().Expand());
        grid->Add(m_configureButtons[id]);
    }
    m_folderPicker = new DirPickerPanel(this, FolderId_Plugins, guiTranslate(L"Plugins Search Path:"),
                                        guiTranslate(L"Select a folder with LUDRA plugins"));
    m_folderPicker->GetSizer()->Insert(
        0,
        m_folderPicker->Heading(
            guiTranslate(L"Click the Browse button to select a different folder for LUDRA plugins.")),
        wxSizerFlags(0).Expand());

    wxSizer& sizer = *GetSizer();
    sizer.Add(grid, wxSizerFlags().Expand());
    sizer.AddSpacer(6);
    *this += *m_folderPicker | SizerPresets::StdExpand;
}

void PluginComboBoxPanel::Reset()
{
    for (int id = 0; id < typeCount; ++id) {
        m_comboBoxes[id]->Clear();
        m_comboBoxes[id]->SetSelection(wxNOT_FOUND);
        m_comboBoxes[id]->SetValue(wxEmptyString);
        m_configureButtons[id]->Disable();
    }
}

ProgressStatusPanel::ProgressStatusPanel(wxWindow* parent) : wxPanelWithHelpers(parent, wxVERTICAL)
{
    m_gauge = new wxGauge(this, wxID_ANY, 10, wxDefaultPosition, wxDefaultSize, wxGA_HORIZONTAL,
                          wxDefaultValidator, L"gauge");
    m_gauge->SetToolTip(guiTranslate(L"I'm givin' her all she's got, Captain!"));
    m_label = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                               wxALIGN_CENTRE | wxST_NO_AUTORESIZE, L"staticText");
    *this += Heading(guiTranslate(L"Enumerating available plugins..."))->Bold() | SizerPresets::StdExpand;
    GetSizer()->Add(m_gauge, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT, 32));
    *this += *m_label | SizerPresets::StdExpand;
    Fit();
}

void ProgressStatusPanel::Reset()
{
    m_progress = 0;
    m_gauge->SetValue(0);
    m_label->SetLabel(wxEmptyString);
}

void ProgressStatusPanel::Advance(const wxString& next)
{
    m_label->SetLabel(next);
    // The range is smaller than the number of files; the bar stays full at its end.
    m_gauge->SetValue(std::min(++m_progress, m_gauge->GetRange()));
}

// ---------------------------------------------------------------------------------------------
// The page

PluginSelectorPanel::PluginSelectorPanel(wxWindow* parent)
    : BaseSelectorPanel(parent), m_statusListener(*this)
{
    // As wide as the BIOS page beside it: the folder picker's wrapped description is measured for
    // its height against the widths of the windows it sits in.
    SetMinWidth(480);
    m_statusPanel = new ProgressStatusPanel(this);
    m_comboPanel = new PluginComboBoxPanel(this);
    GetSizer()->Add(m_comboPanel, 0, wxEXPAND | wxALL | wxRESERVE_SPACE_EVEN_IF_HIDDEN, 4);
    m_comboPanel->Hide();
    m_statusPanel->Hide();

    Bind(pluginEnumProgressEventType, &PluginSelectorPanel::OnEnumProgress, this);
    Bind(pluginEnumCompleteEventType, &PluginSelectorPanel::OnEnumComplete, this);
    Bind(pluginShowStatusEventType, &PluginSelectorPanel::OnShowStatus, this);
    Bind(wxEVT_COMBOBOX, &PluginSelectorPanel::OnPluginSelected, this);
    Bind(wxEVT_BUTTON, &PluginSelectorPanel::OnConfigure, this, pluginConfigureButtonId);
}

PluginSelectorPanel::~PluginSelectorPanel()
{
    // The thread reads the file list until it has stopped.
    m_enumThread.reset();
    m_fileList.reset();
}

wxString PluginSelectorPanel::SelectedFile(int id) const
{
    const wxComboBox* combo = m_comboPanel->GetComboBox(id);
    const int sel = combo->GetSelection();
    if (sel == wxNOT_FOUND || !m_fileList) return wxString();
    const size_t index = static_cast<size_t>(reinterpret_cast<intptr_t>(combo->GetClientData(sel)));
    return index < m_fileList->size() ? (*m_fileList)[index] : wxString();
}

bool PluginSelectorPanel::ValidateEnumerationStatus()
{
    if (m_enumThread) return true;
    m_scanned = true;
    std::unique_ptr<wxArrayString> found(new wxArrayString);
    const int count = enumeratePluginDlls(m_comboPanel->GetFolderPicker()->GetPath().ToString(), found.get());
    const bool unchanged = m_fileList && *m_fileList == *found;
    if (count > 0) {
        m_fileList = std::move(found);
        m_statusPanel->GetGauge()->SetRange(std::max(1, count - (count / 8 + 1)));
    } else {
        m_fileList.reset();
    }
    return unchanged;
}

void PluginSelectorPanel::EnableNextButton(bool enable)
{
    wxWindow* grandParent = GetGrandParent();
    if (!grandParent) return;
    wxWindow* next = grandParent->GetId() == pluginSelectorNextButtonId
                         ? grandParent
                         : grandParent->FindWindow(pluginSelectorNextButtonId);
    if (next) next->Enable(enable);
}

void PluginSelectorPanel::DoRefresh()
{
    m_comboPanel->Reset();
    if (!m_fileList) {
        wxCommandEvent none(pluginEnumCompleteEventType);
        none.SetExtraLong(static_cast<long>(m_enumSerial));
        OnEnumComplete(none);
        return;
    }
    m_comboPanel->Hide();
    EnableNextButton(false);
    wxQueueEvent(GetEventHandler(), new wxCommandEvent(pluginShowStatusEventType));
    m_enumThread.reset();
    m_enumThread.reset(new PluginEnumerationThread(*this, ++m_enumSerial));
    m_enumThread->Start();
}

void PluginSelectorPanel::OnShowStatus(wxCommandEvent&)
{
    m_statusPanel->SetSize(m_comboPanel->GetSize().GetWidth() - 8, m_statusPanel->GetSize().GetHeight());
    m_statusPanel->CentreOnParent(wxBOTH);
    m_statusPanel->Show();
}

void PluginSelectorPanel::OnEnumProgress(wxCommandEvent& event)
{
    // The events of an earlier run are still queued after a refresh, and its thread object's
    // address may be the new one's: only the serial number tells them apart.
    if (!m_fileList || !m_enumThread || static_cast<u32>(event.GetExtraLong()) != m_enumSerial) return;
    const int count = static_cast<int>(m_fileList->size());
    const int i = event.GetInt();
    if (i < 0 || i >= count) return;

    m_statusPanel->Advance(i + 1 < count ? (*m_fileList)[i + 1] : guiTranslate(L"Completing tasks..."));
    const wxString& path = (*m_fileList)[i];
    const PluginProbeResult& result = m_enumThread->Result(i);
    if (result.probedMask == 0) {
        MainConsole.WriteError(L"%s", (L"Some kinda plugin failure: " + path).wc_str());
        return;
    }
    const wxString fileName = wxFileName(path).GetFullName();
    for (int id = 0; id < typeCount; ++id) {
        const u32 mask = pluginDescTable[id].typeMask;
        if (!(result.probedMask & result.passedMask & mask)) continue;
        wxComboBox* combo = m_comboPanel->GetComboBox(id);
        const int item =
            combo->Append(wxString::Format(L"%s %s [%s]", result.name, result.version[id], fileName),
                          reinterpret_cast<void*>(static_cast<intptr_t>(i)));
        if (uiConfig().PluginPathMatches(pluginId(id), path)) {
            combo->SetSelection(item);
            m_comboPanel->GetConfigureButton(id)->Enable();
        }
    }
}

void PluginSelectorPanel::OnEnumComplete(wxCommandEvent& event)
{
    if (static_cast<u32>(event.GetExtraLong()) != m_enumSerial) return;
    m_enumThread.reset();
    for (int id = 0; id < typeCount; ++id) {
        wxComboBox* combo = m_comboPanel->GetComboBox(id);
        if (combo->GetCount() == 0 || combo->GetSelection() != wxNOT_FOUND) continue;
        combo->SetSelection(0);
        m_comboPanel->GetConfigureButton(id)->Enable(!allPluginsLoaded());
    }
    m_comboPanel->Show();
    m_statusPanel->Hide();
    m_statusPanel->Reset();
    EnableNextButton(true);
    Layout();
}

void PluginSelectorPanel::OnPluginSelected(wxCommandEvent& event)
{
    if (IsBeingDeleted() || m_comboPanel->IsBeingDeleted()) return;
    int id = 0;
    while (id < typeCount && event.GetEventObject() != m_comboPanel->GetComboBox(id))
        ++id;
    if (id == typeCount) {
        event.Skip();
        return;
    }
    const bool enable = !allPluginsLoaded() || uiConfig().PluginPathMatches(pluginId(id), SelectedFile(id));
    m_comboPanel->GetConfigureButton(id)->Enable(enable);
    if (!enable) event.Skip();
}

void PluginSelectorPanel::OnPluginStatus()
{
    if (IsBeingDeleted()) return;
    for (int id = 0; id < typeCount; ++id) {
        if (m_comboPanel->GetComboBox(id)->GetSelection() == wxNOT_FOUND) continue;
        const bool enable = m_fileList && !m_fileList->empty() &&
                            uiConfig().PluginPathMatches(pluginId(id), SelectedFile(id));
        m_comboPanel->GetConfigureButton(id)->Enable(enable);
    }
}

void PluginSelectorPanel::OnConfigure(wxCommandEvent& event)
{
    if (IsBeingDeleted()) return;
    wxWindow* button = dynamic_cast<wxWindow*>(event.GetEventObject());
    if (!button) return;
    const int id = static_cast<int>(reinterpret_cast<intptr_t>(button->GetClientData()));
    if (id < 0 || id >= typeCount) return;
    const wxString file = SelectedFile(id);
    if (file.IsEmpty()) return;

    if (allPluginsLoaded() && !uiConfig().PluginPathMatches(pluginId(id), file)) {
        MainConsole.WriteWarning(L"(PluginSelector) Plugin name mismatch, configuration request ignored.");
        return;
    }
    DynamicLibrary library;
    wxString error;
    if (!library.Load(file, error)) {
        MainConsole.WriteError(L"%s", (L"(PluginSelector) Cannot load " + file + L": " + error).wc_str());
        return;
    }
    const std::string name = pluginDescTable[id].shortname;
    PluginConfigureFn configure =
        reinterpret_cast<PluginConfigureFn>(library.GetSymbol((name + "configure").c_str()));
    if (!configure) return;
    {
        wxWindowDisabler disabler;
        wxLogNull noToolkitLog;
        VmPauseScope pause(new SysExecEvent_SaveSinglePlugin(pluginId(id)));
        if (!allPluginsLoaded()) {
            const auto setSettingsDir =
                reinterpret_cast<PluginSetDirFn>(library.GetSymbol((name + "setSettingsDir").c_str()));
            const auto setLogDir =
                reinterpret_cast<PluginSetDirFn>(library.GetSymbol((name + "setLogDir").c_str()));
            if (setSettingsDir) setSettingsDir(settingsFolder().ToString().utf8_str());
            if (setLogDir) setLogDir(logsFolder().ToString().utf8_str());
        }
        configure();
        pause.PermitResume();
    }
    library.Unload();
}

void PluginSelectorPanel::OnSettingsApplied()
{
    m_comboPanel->GetFolderPicker()->OnSettingsApplied();
}

void PluginSelectorPanel::Apply()
{
    // A page never shown keeps the configured plugins; a folder without libraries has nothing
    // to select, and is refused below.
    if (!m_scanned) return;
    const UiConfig old = uiConfig();
    for (int id = 0; id < typeCount; ++id) {
        const wxString file = SelectedFile(id);
        if (file.IsEmpty())
            throw Exception::CannotApplySettings(this)
                .SetDiagnosticText(wxString::Format(
                    L"PluginSelectorPanel: Invalid or missing selection for the %s plugin.", shortName(id)))
                .SetUserText(Exception::substituteName(
                                 guiTranslate(L"Please select a valid plugin for the %s."), shortName(id)) +
                             L"\n\n" + applyFailedNotice());
        uiConfig().Filenames.Plugins[id] = wxFileName(file);
    }
    uiConfig().Folders.ApplyDefaults();

    int changed = 0;
    while (changed < typeCount &&
           uiConfig().PluginFilePath(pluginId(changed)) == old.PluginFilePath(pluginId(changed)))
        ++changed;
    if (changed == typeCount) return;

    try {
        ApplyPluginsDialog dialog;
        if (runModalDialog(dialog) == wxID_CANCEL)
            throw Exception::CannotApplySettings(this).MakeSilent().SetDiagnosticText(
                L"User canceled plugin load process.");
    } catch (const Exception::PluginError& ex) {
        const int failed = ex.PluginId() >= 0 && ex.PluginId() < typeCount ? ex.PluginId() : 0;
        wxString text = guiTranslate(L"The selected %s plugin failed to load.\n\nReason: %s\n\n");
        text = Exception::substituteName(Exception::substituteName(text, shortName(failed)), ex.UserText());
        throw Exception::CannotApplySettings(this)
            .SetDiagnosticText(ex.DiagnosticText())
            .SetUserText(text + applyFailedNotice());
    }
}

// ---------------------------------------------------------------------------------------------
// Applying a new set of plugins

namespace
{
const wchar_t shutdownRefusedText[] =
    L"Cannot apply settings: canceled by user because plugins changed while the emulation state was active.";

// Asks before a running machine is shut down for the swap; a refusal is thrown to the request.
class ConfirmPluginShutdownEvent : public koActionEvent
{
public:
    explicit ConfirmPluginShutdownEvent(ApplyPluginsDialog* parent) : m_parent(parent) {}
    ConfirmPluginShutdownEvent(const ConfirmPluginShutdownEvent&) = default;
    wxEvent* Clone() const override { return new ConfirmPluginShutdownEvent(*this); }

protected:
    void Run() override
    {
        wxDialogWithHelpers dialog(m_parent, guiTranslate(L"Shutdown PS2 virtual machine?"));
        dialog +=
            *dialog.Heading(guiTranslateLongText(
                L"!Notice:PluginSelector:ConfirmShutdown",
                L"Warning!  Changing plugins requires a complete shutdown and reset of the PS2 virtual "
                L"machine. LUDRA will attempt to save and restore the state, but if the newly selected "
                L"plugins are incompatible the recovery may fail, and current progress will be lost.\n\n"
                L"Are you sure you want to apply settings now?")) |
            SizerPresets::Expanded(0, wxEXPAND, 0);
        const int answer = MessageDialogs::ShowPopupWithDisabler(dialog, MessageButtons().OK().Cancel(),
                                                                 L"PluginSelector.ConfirmShutdown");
        // Only a plain OK shuts the machine down: a remembered answer this popup does not offer
        // comes back as another id and must not count as consent.
        if (answer != wxID_OK)
            throw Exception::CannotApplySettings(nullptr).MakeSilent().SetDiagnosticText(shutdownRefusedText);
    }

    ApplyPluginsDialog* m_parent;
};
} // namespace

PluginSelectorPanel::ApplyPlugins::ApplyPlugins(ApplyPluginsDialog* dialog, BlockingActionState* sync)
    : SysExecEvent(sync), m_dialog(dialog)
{
}

void PluginSelectorPanel::ApplyPlugins::NotifyDialog()
{
    if (!m_dialog) return;
    wxQueueEvent(m_dialog->GetEventHandler(), new wxCommandEvent(taskDoneEventType));
    m_dialog = nullptr;
}

void PluginSelectorPanel::ApplyPlugins::Run()
{
    VmPauseScope pause;
    SysCoreThread* const core = GetSysCoreThread();
    std::unique_ptr<SafeArray<u8>> buffer;
    if (core && core->IsMachineActive()) {
        // Without a GUI thread nobody can consent.
        wxAppWithHelpers* app = appWithHelpers();
        ConfirmPluginShutdownEvent confirm(m_dialog);
        if (!app || !app->RunActionAndWait(confirm))
            throw Exception::CannotApplySettings(nullptr).MakeSilent().SetDiagnosticText(shutdownRefusedText);
        buffer.reset(new SafeArray<u8>(L"StateBuffer_ApplyNewPlugins"));
        StateBufferSaver saver(*buffer);
        saver.SerializeAll();
    }
    VmCloseScope close;
    SysCorePlugins& plugins = GetCorePlugins();
    try {
        // The front end's manager announces each step it took (Shutdown, Unloaded, Loaded,
        // Initialized) itself.
        plugins.Shutdown();
        plugins.Unload();
        loadCorePluginsNow();
        if (plugins.SomePluginNotInitialised()) {
            syncPluginLogFolder();
            plugins.SendLogFolder();
            syncPluginSettingsFolder();
            plugins.SendSettingsFolder();
            plugins.Init();
        }
        if (buffer) core->RestoreStateFromBuffer(*buffer);
    } catch (...) {
        // The old plugins are gone and the new set is incomplete: the machine must not run on
        // it. Its state is dropped and it stays suspended until the next boot.
        if (core) core->RequestVmReset();
        close.KeepSuspended();
        pause.KeepSuspended();
        throw;
    }
    NotifyDialog();
}

void PluginSelectorPanel::ApplyPlugins::Finish()
{
    NotifyDialog();
    SysExecEvent::Finish();
}
