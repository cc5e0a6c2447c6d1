#include "gui/dialogs/NamedDialogs.h"

#include <wx/notebook.h>

#include "Utilities/Translation.h"
#include "gui/AppConfig.h"
#include "gui/dialogs/ModalResponder.h"
#include "gui/dialogs/TraceLogSettings.h"

AppSettingsDialog::AppSettingsDialog(wxWindow* parent)
    : wxDialogWithHelpers(parent, guiTranslate(L"Components Selectors"))
{
    SetName(L"Dialog:" + GetNameStatic());
    m_pages = new wxNotebook(this, wxID_ANY);
    for (const wchar_t* label : {L"Plugins", L"BIOS", L"Folders"}) {
        m_pages->AddPage(new wxPanel(m_pages), label);
        if (uiConfig().ComponentsTabName == label) m_pages->SetSelection(m_pages->GetPageCount() - 1);
    }
    GetSizer()->Add(m_pages, wxSizerFlags(1).Expand().Border(wxALL, 4));
    AddOkCancel();
}

BiosSelectorDialog::BiosSelectorDialog(wxWindow* parent)
    : wxDialogWithHelpers(parent, guiTranslate(L"BIOS Selector"))
{
    SetName(L"Dialog:" + GetNameStatic());
    AddOkCancel();
}

NamedDialogStandIn::NamedDialogStandIn(wxWindow* parent, const wxString& name)
    : wxDialogWithHelpers(parent, name), m_name(name)
{
    SetName(L"Dialog:" + name);
    Bind(koEVT_SelectDialogPage, [this](wxCommandEvent& event) { selectedPage = event.GetString(); });
}

wxWindow* findNamedDialog(const wxString& name)
{
    wxWindow* window = wxWindow::FindWindowByName(L"Dialog:" + name);
    return window ? window : wxWindow::FindWindowByLabel(L"Dialog:" + name);
}

wxWindow* showNamedDialog(const wxString& name, wxWindow* parent)
{
    wxWindow* dialog = findNamedDialog(name);
    if (!dialog) {
        if (name == AppSettingsDialog::GetNameStatic())
            dialog = new AppSettingsDialog(parent);
        else if (name == BiosSelectorDialog::GetNameStatic())
            dialog = new BiosSelectorDialog(parent);
        else if (name == TraceLogSettingsDialog::GetNameStatic())
            dialog = new TraceLogSettingsDialog(parent);
        else
            dialog = new NamedDialogStandIn(parent, name);
    }
    dialog->Show();
    dialog->Raise();
    return dialog;
}

int runNamedDialogModal(const wxString& name)
{
    NamedDialogStandIn dialog(nullptr, name);
    return runModalDialog(dialog);
}
