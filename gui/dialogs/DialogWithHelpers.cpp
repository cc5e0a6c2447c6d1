#include "gui/dialogs/DialogWithHelpers.h"

wxIMPLEMENT_DYNAMIC_CLASS(wxDialogWithHelpers, wxDialog);

wxString guiGetAppName()
{
    return L"LUDRA";
}

wxDialogWithHelpers::wxDialogWithHelpers() = default;

wxDialogWithHelpers::wxDialogWithHelpers(wxWindow* parent, const wxString& title)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE, L"dialog")
{
    SetSizer(new wxBoxSizer(wxVERTICAL));
}

wxStaticText* wxDialogWithHelpers::Heading(const wxString& label)
{
    wxStaticText* text =
        new wxStaticText(this, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
    // Wrapped to the dialog's minimum width less the borders, or to a readable width without one.
    const int width = GetMinWidth() > 0 ? GetMinWidth() - 16 : 400;
    text->Wrap(width);
    return text;
}

wxDialogWithHelpers& wxDialogWithHelpers::SetMinWidth(int width)
{
    SetMinSize(wxSize(width, GetMinHeight()));
    if (wxSizer* sizer = GetSizer()) {
        const wxSize current = sizer->CalcMin();
        sizer->SetMinSize(wxSize(width, std::max(current.y, sizer->GetMinSize().y)));
    }
    return *this;
}
