#include "gui/dialogs/BiosSelectorDialog.h"

#include <wx/button.h>
#include <wx/utils.h>

#include "Utilities/Translation.h"
#include "gui/panels/BiosSelectorPanel.h"

BiosSelectorDialog::BiosSelectorDialog(wxWindow* parent)
    : BaseApplicableDialog(parent, guiTranslate(L"BIOS Selector"))
{
    // Found by name at once, before the created-event names it.
    SetName(L"Dialog:" + GetNameStatic());
    m_panel = new BiosSelectorPanel(this);
    *this += *m_panel | SizerPresets::StdExpand;
    AddOkCancel();
    // Bound after the helpers' own OK handling, so run before it: that handling, reached by the
    // skip, ends the run with 5100.
    Bind(wxEVT_BUTTON, &BiosSelectorDialog::OnOk, this, wxID_OK);
    Bind(wxEVT_LISTBOX_DCLICK, &BiosSelectorDialog::OnDoubleClick, this);
}

bool BiosSelectorDialog::Show(bool show)
{
    if (show && m_panel) m_panel->OnShown();
    return BaseApplicableDialog::Show(show);
}

int BiosSelectorDialog::ShowModal()
{
    if (m_panel) m_panel->OnShown();
    return BaseApplicableDialog::ShowModal();
}

void BiosSelectorDialog::OnOk(wxCommandEvent& event)
{
    bool applied;
    {
        // Nothing else can be used while the list applies; a refusal's notice is a window of
        // its own.
        wxWindowDisabler others(FindDialogButton(wxID_OK));
        applied = m_applyList.ApplyAll();
    }
    // A refusal keeps the dialog for another choice. A close request here would end a modal run
    // as Cancel (the toolkit's default close); the OK handling reached by the skip ends it with
    // 5100, and closes a modeless dialog.
    if (applied) event.Skip();
}

void BiosSelectorDialog::OnDoubleClick(wxCommandEvent&)
{
    wxButton* ok = FindDialogButton(wxID_OK);
    if (!ok) return;
    wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
    click.SetEventObject(ok);
    ok->GetEventHandler()->ProcessEvent(click);
}
