// The popups of the front end: a caller fills a dialog with its text, and the popup adds a row of
// buttons built from a button set and runs the dialog modally; a popup with a disabler key first
// looks up an answer the user asked to be remembered (group "/PopupDisablers" of the UI ini) and
// offers the check box that remembers the next one.
#pragma once

#include "gui/MessageBoxes.h"
#include "gui/dialogs/DialogWithHelpers.h"
#include "gui/dialogs/ModalResponder.h"

// The row of a popup's buttons, in a fixed order; a click ends the modal run of the dialog the
// strip sits in with the button's id.
class MessageButtonStrip : public wxPanelWithHelpers
{
public:
    MessageButtonStrip(const MessageButtons& buttons, wxWindow* parent);

    virtual void AddStockButton(int id);
    virtual void AddLabelledButton(int id, const wxString& label);
    virtual void OnButtonClicked(wxCommandEvent& event);
};

namespace MessageDialogs
{
// The name under which the button's answer is remembered ("ok", "cancel", ...; the custom button
// has the set's own); empty when that answer cannot be remembered.
wxString ResultName(int id, const MessageButtons& buttons);
// The id of the first offered button whose name it is; -1 (wxID_ANY) for an empty name, -3
// (wxID_NONE) when no offered button has it.
int ParseRememberedResult(const wxString& name, const MessageButtons& buttons);
// Focuses the first of OK, No, Close and Retry that the set offers and the dialog holds, and
// returns it; null, and the focus stays, with none of them.
wxWindow* FocusDefaultButton(wxDialog& dialog, const MessageButtons& buttons);

// Appends the button strip, runs the dialog modally and returns the id that ended it.
int ShowPopup(wxDialogWithHelpers& dialog, const MessageButtons& buttons);
// A remembered answer for the key is returned without showing anything; otherwise as ShowPopup
// with the check box "Do not show this dialog again.", whose tick remembers the answer.
int ShowPopupWithDisabler(wxDialogWithHelpers& dialog, const MessageButtons& buttons, const wxString& key);
} // namespace MessageDialogs
