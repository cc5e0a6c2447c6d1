#include "gui/dialogs/CreateMemoryCardDialog.h"

#include <wx/button.h>
#include <wx/textctrl.h>

#include "Utilities/Translation.h"
#include "gui/FileMcd.h"
#include "gui/MessageBoxes.h"

CreateMemoryCardDialog::CreateMemoryCardDialog(wxWindow* parent, const wxDirName& folder,
                                               const wxString& suggestedName)
    : wxDialogWithHelpers(parent, guiTranslate(L"Create a new memory card")), m_folder(folder)
{
    SetMinWidth(472);
    m_nameCtrl = new wxTextCtrl(this, wxID_ANY, wxFileName(suggestedName).GetName(), wxDefaultPosition,
                                wxDefaultSize, wxTE_PROCESS_ENTER, wxDefaultValidator, L"text");
    m_nameCtrl->SetMinSize(wxSize(150, 20));
    wxButton* create = new wxButton(this, wxID_OK, guiTranslate(L"Create"));
    wxButton* cancel = new wxButton(this, wxID_CANCEL);

    wxBoxSizer* nameRow = new wxBoxSizer(wxHORIZONTAL);
    WrappingStaticText* prompt = Heading(guiTranslate(L"Select file name: "));
    prompt->SetMinSize(wxSize(150, -1));
    nameRow->Add(prompt);
    nameRow->Add(m_nameCtrl);
    nameRow->Add(Heading(L".ps2"));

    wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(create, wxSizerFlags(2));
    buttons->AddStretchSpacer(3);
    buttons->Add(cancel, wxSizerFlags(2));

    wxBoxSizer* box = new wxBoxSizer(wxVERTICAL);
    box->Add(Heading(guiTranslate(L"New memory card:")), wxSizerFlags().Expand().Border(wxALL, 4));
    box->Add(Label(guiTranslate(L"At folder:    ") + folder.ToString()),
             wxSizerFlags().Expand().Border(wxALL, 4));
    box->Add(nameRow);
    box->AddSpacer(12);
    box->Add(buttons, wxSizerFlags().Centre().Border(wxALL, 10));
    GetSizer()->Add(box, wxSizerFlags().Expand().Border(wxALL, 4));

    // Bound on the button itself, so that the dialog's own OK handling never ends it unchecked.
    create->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { CreateCard(); });
    m_nameCtrl->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { CreateCard(); });
    m_nameCtrl->SetFocus();
    m_nameCtrl->SelectAll();
    Fit();
}

bool CreateMemoryCardDialog::CreateCard()
{
    m_resultName = L"_INVALID_FILE_NAME_";
    wxString name = m_nameCtrl->GetValue();
    name.Trim(true);
    name += L".ps2";
    wxString verdict;
    if (!mcdCheckNewCardFileName(name, verdict, 5, m_folder)) {
        wxString text = guiTranslate(L"Error (%s)");
        text.Replace(L"%s", verdict, false);
        MessageDialogs::ShowWithButtons(guiTranslate(L"Create memory card"), text, MessageButtons().OK());
        m_nameCtrl->SetFocus();
        m_nameCtrl->SelectAll();
        return false;
    }
    if (!createMemoryCardFile(m_folder.JoinToPath(name), 8)) {
        MessageDialogs::ShowWithButtons(guiTranslate(L"Create memory card"),
                                        guiTranslate(L"Error: The memory card could not be created."),
                                        MessageButtons().OK());
        return false;
    }
    m_resultName = name;
    if (IsModal()) EndModal(wxID_OK);
    return true;
}
