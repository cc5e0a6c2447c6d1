#include "gui/dialogs/Popups.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/config.h>
#include <wx/textctrl.h>

#include "Utilities/Translation.h"

static_assert(wxID_OK == 5100 && wxID_CANCEL == 5101 && wxID_YES == 5103 && wxID_NO == 5104, "button ids");
static_assert(wxID_YESTOALL == 5113 && wxID_NOTOALL == 5114 && wxID_ABORT == 5115 && wxID_RETRY == 5116,
              "button ids");
static_assert(wxID_IGNORE == 5117 && wxID_RESET == 5111 && wxID_CLOSE == 5001, "button ids");

namespace
{
struct PopupButton {
    MessageButtons::Bit bit;
    // Present only together with this bit as well (the to-all buttons); 0 for none.
    MessageButtons::Bit with;
    int id;
    const wchar_t* resultName;
};

// The strip's order, left to right after the custom button.
const PopupButton popupButtons[] = {
    {MessageButtons::Bit_OK, MessageButtons::Bit(0), wxID_OK, L"ok"},
    {MessageButtons::Bit_Yes, MessageButtons::Bit(0), wxID_YES, L"yes"},
    {MessageButtons::Bit_AllowToAll, MessageButtons::Bit_Yes, wxID_YESTOALL, L"yestoall"},
    {MessageButtons::Bit_Abort, MessageButtons::Bit(0), wxID_ABORT, L"abort"},
    {MessageButtons::Bit_Retry, MessageButtons::Bit(0), wxID_RETRY, L"retry"},
    {MessageButtons::Bit_Reset, MessageButtons::Bit(0), wxID_RESET, L"reset"},
    {MessageButtons::Bit_Close, MessageButtons::Bit(0), wxID_CLOSE, L"close"},
    {MessageButtons::Bit_No, MessageButtons::Bit(0), wxID_NO, L"no"},
    {MessageButtons::Bit_AllowToAll, MessageButtons::Bit_No, wxID_NOTOALL, L"notoall"},
    {MessageButtons::Bit_Ignore, MessageButtons::Bit(0), wxID_IGNORE, L"ignore"},
    {MessageButtons::Bit_Cancel, MessageButtons::Bit(0), wxID_CANCEL, L"cancel"},
};

bool shown(const PopupButton& b, const MessageButtons& buttons)
{
    return buttons.Has(b.bit) && (b.with == 0 || buttons.Has(b.with));
}

wxString buttonLabel(int id)
{
    // The toolkit labels the stock ids itself; these two have none of their own.
    if (id == wxID_IGNORE) return guiTranslate(L"Ignore");
    if (id == wxID_RESET) return guiTranslate(L"Reset");
    return wxString();
}

const wxString disablerGroup = L"/PopupDisablers/";

// Every button ends the dialog with its own id, not only the affirmative ones.
void endModalWithButtonId(wxDialog& dialog)
{
    dialog.Bind(wxEVT_BUTTON, [&dialog](wxCommandEvent& event) {
        if (dialog.IsModal())
            dialog.EndModal(event.GetId());
        else
            event.Skip();
    });
}
} // namespace

wxString popupResultName(int id, const MessageButtons& buttons)
{
    if (id == customButtonId) return buttons.CustomResultName();
    for (const PopupButton& b : popupButtons)
        if (b.id == id) return b.resultName;
    return wxString();
}

int MessageDialogs::ShowPopup(wxDialogWithHelpers& dialog, const MessageButtons& buttons)
{
    if (dialog.GetMinWidth() <= 0) dialog.SetMinWidth(400);
    wxBoxSizer* strip = new wxBoxSizer(wxHORIZONTAL);
    const auto add = [&](int id, const wxString& label) {
        strip->Add(new wxButton(&dialog, id, label), wxSizerFlags().Border(wxALL, 4));
    };
    if (buttons.HasCustom()) add(customButtonId, buttons.CustomLabel());
    for (const PopupButton& b : popupButtons)
        if (shown(b, buttons)) add(b.id, buttonLabel(b.id));
    dialog.GetSizer()->Add(strip, wxSizerFlags().Centre().Border(wxALL, 4));
    endModalWithButtonId(dialog);
    dialog.Fit();
    return runModalDialog(dialog);
}

int MessageDialogs::ShowPopupWithDisabler(wxDialogWithHelpers& dialog, const MessageButtons& buttons,
                                          const wxString& key)
{
    wxConfigBase* const settings = wxConfigBase::Get(false);
    if (settings) {
        wxString remembered;
        // Asked first: reading through a path would create the group in the file.
        if (settings->HasEntry(disablerGroup + key) && settings->Read(disablerGroup + key, &remembered) &&
            remembered.StartsWith(L"disabled,")) {
            const wxString name = remembered.Mid(9);
            if (buttons.HasCustom() && name == buttons.CustomResultName()) return customButtonId;
            for (const PopupButton& b : popupButtons)
                if (name == b.resultName && shown(b, buttons)) return b.id;
        }
    }
    wxCheckBox* const disabler =
        new wxCheckBox(&dialog, wxID_ANY, guiTranslate(L"Do not show this dialog again."));
    dialog.GetSizer()->Add(disabler, wxSizerFlags().Border(wxALL, 4));
    const int result = ShowPopup(dialog, buttons);
    const wxString name = popupResultName(result, buttons);
    if (settings && disabler->GetValue() && !name.IsEmpty())
        settings->Write(disablerGroup + key, L"disabled," + name);
    return result;
}

AssertionDialog::AssertionDialog(const wxString& message, const wxString& stacktrace)
    : wxDialogWithHelpers(nullptr, guiFormatAppName(L"%s Assertion"))
{
    SetMinWidth(460);
    GetSizer()->Add(Heading(message), wxSizerFlags().Expand().Border(wxALL, 4));
    if (!stacktrace.IsEmpty()) {
        wxTextCtrl* trace = new wxTextCtrl(this, wxID_ANY, stacktrace, wxDefaultPosition, wxSize(-1, 160),
                                           wxTE_MULTILINE | wxTE_READONLY | wxHSCROLL);
        GetSizer()->Add(trace, wxSizerFlags(1).Expand().Border(wxALL, 4));
    }
    GetSizer()->Add(Heading(guiTranslate(L"Stop the program?")), wxSizerFlags().Expand().Border(wxALL, 4));
    wxBoxSizer* strip = new wxBoxSizer(wxHORIZONTAL);
    strip->Add(new wxButton(this, wxID_YES), wxSizerFlags().Border(wxALL, 4));
    strip->Add(new wxButton(this, wxID_NO), wxSizerFlags().Border(wxALL, 4));
    GetSizer()->Add(strip, wxSizerFlags().Centre());
    endModalWithButtonId(*this);
    Fit();
}
