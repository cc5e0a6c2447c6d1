/*
 * Adds a button row to a prepared dialog, runs it and, where wanted, keeps the answer for later.
 * ShowPopupWithDisabler first looks for a remembered answer and returns it without showing
 * anything; otherwise it adds the check box, runs ShowPopup and stores the answer's name when the
 * box is ticked. ResultName and ParseRememberedResult translate between ids and names through one
 * table, so a changed name there also changes which stored answers are still understood.
 */
#include "gui/dialogs/Popups.h"

#include <wx/button.h>
#include <wx/config.h>
#include <wx/tokenzr.h>

#include "Utilities/Console.h"
#include "Utilities/Translation.h"
#include "gui/panels/HelperControls.h"

static_assert(wxID_OK == 5100 && wxID_CANCEL == 5101 && wxID_APPLY == 5102 && wxID_YES == 5103 &&
                  wxID_NO == 5104 && wxID_RESET == 5111,
              "button ids");
static_assert(wxID_YESTOALL == 5113 && wxID_NOTOALL == 5114 && wxID_ABORT == 5115 && wxID_RETRY == 5116 &&
                  wxID_IGNORE == 5117 && wxID_CLOSE == 5001,
              "button ids");
// ResultName tells the custom button from the standard ones by this order: the custom id is 4998,
// and the standard ids in the table all lie above 4999.
static_assert(wxID_NONE == -3 && wxID_ANY == -1 && wxID_LOWEST == 4999 && customButtonId == wxID_LOWEST - 1,
              "result ids");

namespace
{
struct RememberedName {
    int id;
    const wchar_t* name;
};

// In the order a remembered name is matched: a custom result name equal to one of these loses.
const RememberedName rememberedNames[] = {
    {wxID_OK, L"ok"},       {wxID_CANCEL, L"cancel"},     {wxID_APPLY, L"apply"},     {wxID_YES, L"yes"},
    {wxID_NO, L"no"},       {wxID_YESTOALL, L"yestoall"}, {wxID_NOTOALL, L"notoall"}, {wxID_ABORT, L"abort"},
    {wxID_RETRY, L"retry"}, {wxID_IGNORE, L"ignore"},     {wxID_RESET, L"reset"},     {wxID_CLOSE, L"close"},
};

// Left to right after the custom button; Apply has no place in the row.
const int stripOrder[] = {wxID_OK,    wxID_YES, wxID_YESTOALL, wxID_ABORT,  wxID_RETRY, wxID_RESET,
                          wxID_CLOSE, wxID_NO,  wxID_NOTOALL,  wxID_IGNORE, wxID_CANCEL};

// The buttons the keyboard focus goes to first, in this order.
const int focusOrder[] = {wxID_OK, wxID_NO, wxID_CLOSE, wxID_RETRY};

const wchar_t disablerGroup[] = L"/PopupDisablers";
} // namespace

// ---------------------------------------------------------------------------------------------
// The button strip

MessageButtonStrip::MessageButtonStrip(const MessageButtons& buttons, wxWindow* parent)
    : wxPanelWithHelpers(parent, wxHORIZONTAL)
{
    // The custom button comes first; the others follow the fixed strip order, whatever order they
    // were asked for in.
    if (buttons.HasCustom()) AddLabelledButton(customButtonId, buttons.CustomLabel());
    for (int id : stripOrder) {
        if (!buttons.Offers(id)) continue;
        // The toolkit has no stock labels for these two.
        if (id == wxID_RESET)
            AddLabelledButton(id, guiTranslate(L"Reset"));
        else if (id == wxID_IGNORE)
            AddLabelledButton(id, guiTranslate(L"Ignore"));
        else
            AddStockButton(id);
    }
}

void MessageButtonStrip::AddStockButton(int id)
{
    // With an empty label the toolkit supplies the stock text for the id.
    AddLabelledButton(id, wxEmptyString);
}

void MessageButtonStrip::AddLabelledButton(int id, const wxString& label)
{
    wxButton* button =
        new wxButton(this, id, label, wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, L"button");
    // Right alignment means nothing across a horizontal row (and the toolkit asserts on it): the
    // buttons share the row by their proportions.
    GetSizer()->Add(button, wxSizerFlags(6).Border(wxALL, 4));
    button->Bind(wxEVT_BUTTON, &MessageButtonStrip::OnButtonClicked, this);
}

void MessageButtonStrip::OnButtonClicked(wxCommandEvent& event)
{
    // Lets other handlers see the click as well.
    event.Skip();
    wxWindow* top = this;
    // The strip is a panel inside the dialog, so the walk goes up to the first top-level window.
    while (top && !top->IsTopLevel())
        top = top->GetParent();
    wxDialog* dialog = dynamic_cast<wxDialog*>(top);
    // EndModal is valid only during a modal run; for a window shown modelessly the click is just
    // passed on.
    if (dialog && dialog->IsModal()) dialog->EndModal(event.GetId());
}

// ---------------------------------------------------------------------------------------------
// Answers and names

wxString MessageDialogs::ResultName(int id, const MessageButtons& buttons)
{
    // Any id up to 4999 counts as the custom button. A higher id that is not in the table gives an
    // empty name, which ShowPopupWithDisabler does not store.
    if (id <= wxID_LOWEST) return buttons.CustomResultName();
    for (const RememberedName& row : rememberedNames)
        if (row.id == id) return row.name;
    return wxString();
}

int MessageDialogs::ParseRememberedResult(const wxString& name, const MessageButtons& buttons)
{
    // Two different failures are kept apart: wxID_ANY means that no answer was named, wxID_NONE
    // that the named answer does not fit this popup. For a popup with only OK and Cancel, "yes"
    // gives wxID_NONE.
    if (name.IsEmpty()) return wxID_ANY;
    for (const RememberedName& row : rememberedNames)
        if (buttons.Offers(row.id) && name == row.name) return row.id;
    if (buttons.HasCustom() && name == buttons.CustomResultName()) return customButtonId;
    return wxID_NONE;
}

wxWindow* MessageDialogs::FocusDefaultButton(wxDialog& dialog, const MessageButtons& buttons)
{
    // A popup with Yes and No puts the focus on No, because Yes is not in the focus order; one
    // with OK and Cancel puts it on OK. With none of the four offered, the focus is not touched.
    for (int id : focusOrder) {
        if (!buttons.Offers(id)) continue;
        if (wxWindow* button = dialog.FindWindow(id)) {
            button->SetFocus();
            return button;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// The popups

int MessageDialogs::ShowPopup(wxDialogWithHelpers& dialog, const MessageButtons& buttons)
{
    if (dialog.GetMinWidth() <= 0) dialog.SetMinWidth(400);
    // The strip must be in the sizer before Fit measures the dialog, and its buttons must exist
    // before one can take the focus.
    dialog.GetSizer()->Add(new MessageButtonStrip(buttons, &dialog),
                           wxSizerFlags().Centre().Border(wxTOP, 8));
    dialog.Fit();
    FocusDefaultButton(dialog, buttons);
    return runModalDialog(dialog);
}

namespace
{
// The remembered answer's id; wxID_ANY when none is remembered.
int rememberedAnswer(wxConfigBase& config, const MessageButtons& buttons, const wxString& key)
{
    config.SetPath(disablerGroup);
    // A popup that has never been answered leaves no entry behind.
    const bool recording = config.IsRecordingDefaults();
    config.SetRecordDefaults(false);
    const wxString value = config.Read(key, L"enabled");
    config.SetRecordDefaults(recording);
    // Goes back to the root rather than to the path that was set before the call.
    config.SetPath(L"/");

    // The value is lowered and split at commas with empty fields kept: "Disabled,OK" gives
    // "disabled" and "ok", while the default "enabled" is a single field and so means that the
    // popup is shown.
    const wxArrayString fields = wxStringTokenize(value.Lower(), L",", wxTOKEN_RET_EMPTY_ALL);
    if (fields.size() < 2) return wxID_ANY;
    if (fields[0] != L"disabled" && fields[0] != L"off" && fields[0] != L"no") return wxID_ANY;
    const int id = MessageDialogs::ParseRememberedResult(fields[1], buttons);
    if (id != wxID_NONE) return id;
    // An answer this popup does not offer (edited by hand, or left by another version) is no
    // consent: the callers take everything but Cancel as one.
    MainConsole.WriteWarning(L"(Popup) The remembered answer \"%s\" of \"%s\" is none of this popup's "
                             L"buttons; asking again.",
                             value.wc_str(), key.wc_str());
    return wxID_ANY;
}
} // namespace

int MessageDialogs::ShowPopupWithDisabler(wxDialogWithHelpers& dialog, const MessageButtons& buttons,
                                          const wxString& key)
{
    // With false the toolkit does not create a configuration object. Without one nothing could be
    // remembered, so the popup runs without the check box.
    wxConfigBase* const config = wxConfigBase::Get(false);
    if (!config) return ShowPopup(dialog, buttons);

    const int remembered = rememberedAnswer(*config, buttons, key);
    if (remembered != wxID_ANY) return remembered;

    // Added before ShowPopup appends the buttons, so the check box stands above them.
    dialog.GetSizer()->Add(8, 8);
    CheckBoxWithSubText* const disabler =
        new CheckBoxWithSubText(&dialog, guiTranslate(L"Do not show this dialog again."));
    dialog.GetSizer()->Add(disabler);
    // A popup with OK alone has no choice to remember, so its tip speaks only of not showing it
    // again.
    disabler->SetToolTip(
        buttons == MessageButtons().OK()
            ? guiTranslate(
                  L"The popup will not be shown again.  This setting can be undone from the settings "
                  L"panels.")
            : guiTranslate(L"Disables this popup and whatever response you select here will be automatically "
                           L"used from now on."));

    const int result = ShowPopup(dialog, buttons);
    const wxString name = ResultName(result, buttons);
    // Whatever button was pressed is stored, Cancel included. After Yes the entry reads
    // "disabled,yes", and the next call returns wxID_YES without building the check box.
    if (disabler->GetValue() && !name.IsEmpty()) {
        config->SetPath(disablerGroup);
        config->Write(key, L"disabled," + name);
        config->SetPath(L"/");
        // Written out at once, so the answer does not depend on a later save.
        config->Flush();
    }
    return result;
}
