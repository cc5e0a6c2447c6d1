/*
 * Keeps a list in step with a folder on disk. Showing the panel or changing the folder leads to
 * OnShown, which scans through ValidateEnumerationStatus and calls DoRefresh only if the set of
 * files differs; the refresh button rebuilds regardless. For BIOS images the scan result stays in
 * m_biosList, and each list entry carries its index into that vector as client data. Apply follows
 * that index back to a path, so the list box and the vector have to be refreshed together.
 */
#include "gui/panels/BiosSelectorPanel.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/dir.h>
#include <wx/filepicker.h>
#include <wx/listbox.h>

#include "System/BootMedia.h"
#include "Utilities/Exceptions.h"
#include "Utilities/Translation.h"
#include "gui/AppConfig.h"
#include "gui/panels/DirPickerPanel.h"

BaseSelectorPanel::BaseSelectorPanel(wxWindow* parent) : ApplicablePanel(parent, wxVERTICAL)
{
    // Any id: the picker of a folder panel inside sends it.
    Bind(wxEVT_DIRPICKER_CHANGED, &BaseSelectorPanel::OnFolderChanged, this);
    Bind(wxEVT_SHOW, &BaseSelectorPanel::OnShow, this);
}

// The scan's answer is ignored on purpose: files may have new contents under the same names, which
// a comparison of paths cannot notice.
void BaseSelectorPanel::RefreshSelections()
{
    ValidateEnumerationStatus();
    DoRefresh();
}

void BaseSelectorPanel::OnShown()
{
    if (!ValidateEnumerationStatus()) DoRefresh();
}

void BaseSelectorPanel::OnFolderChanged(wxFileDirPickerEvent& event)
{
    event.Skip();
    OnShown();
}

// Scans before the window appears. The show event may lead to a second scan, which finds the same
// set and leaves the list alone.
bool BaseSelectorPanel::Show(bool show)
{
    if (show) OnShown();
    return ApplicablePanel::Show(show);
}

void BaseSelectorPanel::OnShow(wxShowEvent& event)
{
    event.Skip();
    if (event.IsShown()) OnShown();
}

// Builds the controls without scanning, so the list stays empty until the panel is shown, the
// folder changes or the button is pressed.
BiosSelectorPanel::BiosSelectorPanel(wxWindow* parent) : BaseSelectorPanel(parent)
{
    SetMinWidth(480);
    m_listBox = new wxListBox(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr,
                              wxLB_SINGLE | wxLB_SORT | wxLB_NEEDED_SB, wxDefaultValidator, L"listBox");
    m_listBox->SetFont(guiFixedFont(m_listBox->GetFont().GetPointSize() + 1));
    m_listBox->SetMinSize(
        wxSize(m_listBox->GetMinSize().GetWidth(), std::max(m_listBox->GetMinSize().GetHeight(), 96)));

    m_folderPicker = new DirPickerPanel(this, FolderId_Bios, guiTranslate(L"BIOS Search Path:"),
                                        guiTranslate(L"Select folder with PS2 BIOS roms"));
    m_folderPicker->SetStaticDesc(guiTranslate(
        L"Click the Browse button to select a different folder where LUDRA will look for PS2 BIOS roms."));
    wxButton* refresh = new wxButton(this, wxID_ANY, guiTranslate(L"Refresh list"), wxDefaultPosition,
                                     wxDefaultSize, 0, wxDefaultValidator, L"button");

    wxSizer& sizer = *GetSizer();
    sizer.Add(Label(guiTranslate(L"Select a BIOS rom:")));
    sizer.Add(m_listBox, wxSizerFlags(1).Expand().Border(wxALL, 4));
    sizer.Add(refresh, wxSizerFlags().Border(wxTOP, 4));
    sizer.AddSpacer(8);
    sizer.Add(m_folderPicker, wxSizerFlags().Expand().Border(wxALL, 4));

    refresh->Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) {
        event.Skip();
        RefreshSelections();
    });
}

// Reads the folder from the picker, not from the configuration, so a folder chosen but not yet
// applied is already listed. A missing folder gives an empty result, which still counts as a scan.
bool BiosSelectorPanel::ValidateEnumerationStatus()
{
    std::unique_ptr<std::vector<wxString>> found(new std::vector<wxString>);
    const wxString folder = m_folderPicker->GetPath().ToString();
    if (wxDirExists(folder)) {
        // Every regular file, named with a dot or not: a BIOS dump often has no extension.
        wxDir dir(folder);
        wxString name;
        for (bool more = dir.IsOpened() && dir.GetFirst(&name, wxEmptyString, wxDIR_FILES); more;
             more = dir.GetNext(&name))
            found->push_back(wxFileName(folder, name).GetFullPath());
    }
    // Compared before the move below replaces the old result. The first scan always counts as
    // changed, and so does the same set of files in another order.
    const bool unchanged = m_biosList && *m_biosList == *found;
    m_biosList = std::move(found);
    return unchanged;
}

void BiosSelectorPanel::DoRefresh()
{
    if (!m_biosList) return;
    m_listBox->Clear();
    const wxFileName current(uiConfig().BiosFilePath());
    // The box sorts its entries, so the configured one is found by its index once all are in.
    int selected = -1;
    // Files the probe rejects get no entry, but the indices still count them. If the second of
    // three files is rejected, the entries carry 0 and 2, in whatever order their descriptions
    // sort.
    for (size_t i = 0; i < m_biosList->size(); ++i) {
        wxString description;
        if (!sysProbeBiosFile((*m_biosList)[i], description)) continue;
        m_listBox->Append(description, reinterpret_cast<void*>(static_cast<intptr_t>(i)));
        if (wxFileName((*m_biosList)[i]).SameAs(current)) selected = static_cast<int>(i);
    }
    // Selects the entry by its stored index, not its position. With no match, selected stays -1
    // and nothing is selected.
    for (unsigned item = 0; selected >= 0 && item < m_listBox->GetCount(); ++item)
        if (reinterpret_cast<intptr_t>(m_listBox->GetClientData(item)) == selected)
            m_listBox->SetSelection(item);
}

void BiosSelectorPanel::Apply()
{
    // Without a scan there was nothing to choose from, so the configured BIOS stays and the other
    // panels can still be applied.
    if (!m_biosList) return;
    const int sel = m_listBox->GetSelection();
    if (sel == wxNOT_FOUND)
        throw Exception::CannotApplySettings(this)
            .SetDiagnosticText(L"User did not specify a valid BIOS selection.")
            .SetUserText(
                guiTranslateLongText(L"!Notice:BIOS:InvalidSelection",
                                     L"Please select a valid BIOS.  If you are unable to make a valid "
                                     L"selection then press Cancel to close the Configuration panel."));
    // The client data is the index into m_biosList that DoRefresh stored; the position in the
    // sorted box would name the wrong file.
    const size_t index = static_cast<size_t>(reinterpret_cast<intptr_t>(m_listBox->GetClientData(sel)));
    uiConfig().Filenames.Bios = wxFileName((*m_biosList)[index]);
}
