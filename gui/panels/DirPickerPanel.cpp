/*
 * Edits one application folder through a picker whose path is only pending until Apply stores it.
 * Both constructors go through Build, which creates the controls and then fills them with
 * OnSettingsApplied, the method that also reloads them from the configuration. While the default
 * box is checked, the picker is disabled and shows the default location. Apply and the explorer
 * button both work on the path shown and offer to create it when it is missing. Refusing makes
 * Apply throw before this folder's entry is written.
 */
#include "gui/panels/DirPickerPanel.h"

#include <wx/button.h>
#include <wx/filename.h>
#include <wx/filepicker.h>
#include <wx/log.h>

#include "Utilities/Exceptions.h"
#include "Utilities/Translation.h"
#include "gui/MessageBoxes.h"
#include "gui/UserMode.h"
#include "gui/dialogs/Popups.h"
#include "gui/panels/HelperControls.h"

namespace
{
// Documents never uses a default; the others read theirs where the folder table keeps it.
bool usesDefault(FolderId id)
{
    return id != FolderId_Documents && uiConfig().Folders.IsDefault(id);
}

wxDirName normalized(wxDirName folder)
{
    folder.Normalize();
    return folder;
}

void createFolder(const wxDirName& folder)
{
    // The full flag also creates missing parents: for a/b/c with only a present, both b and c are
    // made.
    if (!wxDirExists(folder.ToString()))
        wxFileName::Mkdir(folder.ToString(), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
}

// Asks whether to create the missing folder; true for "Create".
bool askCreate(wxDialogWithHelpers& dialog, const wxString& key)
{
    const MessageButtons buttons = MessageButtons().Custom(guiTranslate(L"Create"), "create").Cancel();
    // Only the custom button counts as consent; any other result, Cancel included, is a no.
    return MessageDialogs::ShowPopupWithDisabler(dialog, buttons, key) == customButtonId;
}
} // namespace

DirPickerPanel::DirPickerPanel(wxWindow* parent, FolderId folderId, const wxString& label,
                               const wxString& dialogLabel)
    : ApplicablePanel(parent, label), m_folderId(folderId)
{
    Build(dialogLabel, false);
}

DirPickerPanel::DirPickerPanel(wxWindow* parent, const wxString& dialogLabel)
    : ApplicablePanel(parent, wxVERTICAL), m_folderId(FolderId_MemoryCards)
{
    Build(dialogLabel, true);
}

void DirPickerPanel::Build(const wxString& dialogLabel, bool isCompact)
{
    // The compact form leaves the box pointer null, so shared methods test it before use. The
    // click handler can do without that test because it is bound only here.
    if (!isCompact) {
        m_useDefaultCheck = new CheckBoxWithSubText(this, guiTranslate(L"Use default setting"));
        m_useDefaultCheck->SetToolTip(guiTranslateLongText(
            L"!ContextTip:DirPicker:UseDefault", L"When checked this folder will automatically reflect the "
                                                 L"default associated with LUDRA's current "
                                                 L"usermode setting. "));
        m_useDefaultCheck->GetCheckBox()->Bind(wxEVT_CHECKBOX, &DirPickerPanel::UseDefaultPath_Click, this);
    }
    m_picker = new wxDirPickerCtrl(this, wxID_ANY, wxEmptyString, dialogLabel, wxDefaultPosition,
                                   wxDefaultSize, wxDIRP_USE_TEXTCTRL, wxDefaultValidator, L"dirpicker");
    wxButton* explore = new wxButton(this, wxID_ANY, guiTranslate(L"Open in Explorer"), wxDefaultPosition,
                                     wxDefaultSize, 0, wxDefaultValidator, L"button");
    explore->SetToolTip(guiTranslate(L"Open an explorer window to this folder."));
    explore->Bind(wxEVT_BUTTON, &DirPickerPanel::Explore_Click, this);

    if (isCompact) {
        wxFlexGridSizer* grid = new wxFlexGridSizer(2, 0, 4);
        // The picker's column takes the spare width, so the button keeps its natural size at the
        // right.
        grid->AddGrowableCol(0);
        grid->Add(m_picker, wxSizerFlags().Expand());
        grid->Add(explore);
        GetSizer()->Add(grid, wxSizerFlags().Expand());
    } else {
        GetSizer()->Add(m_picker, wxSizerFlags().Expand());
        wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(m_useDefaultCheck);
        row->AddStretchSpacer(1);
        row->Add(explore);
        GetSizer()->Add(row, wxSizerFlags().Expand());
    }
    // A configured folder the toolkit cannot show must not raise its log popup here.
    wxLogNull quiet;
    // Comes last because it writes to the picker and, when there is one, the default box; both
    // must exist by now.
    OnSettingsApplied();
}

wxDirName DirPickerPanel::GetPath() const
{
    return wxDirName(m_picker->GetPath());
}

DirPickerPanel& DirPickerPanel::SetStaticDesc(const wxString& text)
{
    // Index 0 puts the text above all controls already there, so of two calls the later text ends
    // up on top.
    GetSizer()->Insert(0, Text(text), wxSizerFlags().Expand());
    return *this;
}

wxDirName DirPickerPanel::GetNormalizedConfigFolder(FolderId folderId)
{
    return normalized(usesDefault(folderId) ? defaultFolder(folderId) : uiConfig().Folders.Get(folderId));
}

void DirPickerPanel::SetPickerPath(const wxDirName& path)
{
    m_picker->SetPath(path.ToString());
}

void DirPickerPanel::OnSettingsApplied()
{
    const bool useDefault = usesDefault(m_folderId);
    if (m_useDefaultCheck) m_useDefaultCheck->SetValue(useDefault);
    // Three things decide: a disabled panel keeps its picker disabled, a folder on its default
    // locks it, and the compact form, having no box to release it, ignores the default.
    m_picker->Enable(IsEnabled() && (!m_useDefaultCheck || !useDefault));
    SetPickerPath(GetNormalizedConfigFolder(m_folderId));
}

bool DirPickerPanel::Enable(bool enable)
{
    // Goes by the box as it stands now, not by the configuration, so a check not yet applied still
    // locks the picker when the panel is enabled again.
    m_picker->Enable(enable && (!m_useDefaultCheck || !m_useDefaultCheck->GetValue()));
    return ApplicablePanel::Enable(enable);
}

void DirPickerPanel::UseDefaultPath_Click(wxCommandEvent& event)
{
    event.Skip();
    const bool checked = m_useDefaultCheck->GetValue();
    m_picker->Enable(!checked);
    // Unchecking leaves the default path in the picker as the starting point for the user's own
    // choice, and sends no event because the path did not change.
    if (!checked) return;
    SetPickerPath(normalized(defaultFolder(m_folderId)));
    // The owners (the folder-dependent lists) re-scan at once.
    wxFileDirPickerEvent changed(wxEVT_DIRPICKER_CHANGED, m_picker, m_picker->GetId(), m_picker->GetPath());
    // Carries the picker's own id and new path, so handlers treat it like a folder chosen by hand.
    m_picker->GetEventHandler()->ProcessEvent(changed);
}

void DirPickerPanel::Apply()
{
    const wxDirName path = GetPath();
    if (!wxDirExists(path.ToString())) {
        wxDialogWithHelpers dialog(nullptr, guiTranslate(L"Create folder?"));
        dialog.GetSizer()->Add(dialog.Heading(guiFormatAppName(guiTranslate(
                                   L"A configured folder does not exist.  Should %s try to create it?"))),
                               wxSizerFlags().Expand());
        dialog.GetSizer()->Add(12, 12);
        dialog.GetSizer()->Add(dialog.Heading(path.ToString()), wxSizerFlags().Expand());
        // Thrown before the folder is created or stored, so a refusal leaves both the disk and
        // this folder's setting untouched.
        if (!askCreate(dialog, L"CreateNewFolder")) throw Exception::CannotApplySettings(this);
    }
    createFolder(path);
    // The path is stored even when the default box is checked, along with the flag. The compact
    // form passes false, so applying it turns the folder into an explicitly configured one.
    uiConfig().Folders.Set(m_folderId, path, m_useDefaultCheck ? m_useDefaultCheck->GetValue() : false);
}

void DirPickerPanel::Explore_Click(wxCommandEvent&)
{
    // This is the path on display, which may not have been applied; creating it here does not
    // change the configuration.
    const wxDirName path = GetPath();
    if (path.ToString().IsEmpty()) return;
    if (!wxDirExists(path.ToString())) {
        wxDialogWithHelpers dialog(this, guiTranslate(L"Path does not exist"));
        dialog.SetMinWidth(600);
        dialog.GetSizer()->Add(dialog.Label(path.ToString()), wxSizerFlags().Centre().Border(wxALL, 10));
        dialog.GetSizer()->Add(
            dialog.Heading(guiTranslateLongText(
                L"!Notice:DirPicker:CreatePath",
                L"The specified path/directory does not exist.  Would you like to create it?")),
            wxSizerFlags().Expand());
        if (!askCreate(dialog, L"DirPicker:CreateOnExplore")) return;
        createFolder(path);
    }
    openPathInBrowser(path.ToString());
}
