// Stand-in for the popups of the dialogs and panels, the least the message boxes need: the button
// strip with its modal run, the remembered answers, and the assertion dialog.
#pragma once

#include "gui/MessageBoxes.h"
#include "gui/dialogs/DialogWithHelpers.h"
#include "gui/dialogs/ModalResponder.h"

namespace MessageDialogs
{
// Adds one button per flag in a fixed order (the custom one first), runs the dialog modally and
// returns the pressed button's id.
int ShowPopup(wxDialogWithHelpers& dialog, const MessageButtons& buttons);
// A remembered answer for the key is returned without showing anything; otherwise as ShowPopup
// with the check box "Do not show this dialog again.", whose tick remembers the answer.
int ShowPopupWithDisabler(wxDialogWithHelpers& dialog, const MessageButtons& buttons, const wxString& key);
} // namespace MessageDialogs

// The name under which an answer is remembered ("ok", "cancel", "yes", ...); empty for none.
wxString popupResultName(int id, const MessageButtons& buttons);

// Asks whether to stop the program after a failed assertion: Yes stops.
class AssertionDialog : public wxDialogWithHelpers
{
public:
    AssertionDialog(const wxString& message, const wxString& stacktrace);
};
