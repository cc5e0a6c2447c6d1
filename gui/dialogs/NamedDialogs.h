// The named dialogs: each has a fixed name that keys its saved position and makes its window name
// "Dialog:" + the name, so that an open one is found and raised instead of opened twice. The
// openers show one modelessly, or run one modally (an open one, else a temporary one).
#pragma once

#include "gui/dialogs/ApplicableDialog.h"
#include "gui/dialogs/BiosSelectorDialog.h"
#include "gui/dialogs/ModalResponder.h"
#include "gui/dialogs/SettingsDialogs.h"

// The open window "Dialog:" + name, found by window name, else by label; null when none (a
// window already waiting for its deletion counts as none).
wxWindow* findNamedDialog(const wxString& name);
// A new dialog of the name with the parent; null for a name that is none of them.
wxDialog* createNamedDialog(const wxString& name, wxWindow* parent);

// Shows the dialog of that name, creating it when it is not open, and gives it the focus.
wxWindow* showNamedDialog(const wxString& name, wxWindow* parent);

// An open instance gets the focus and, unless it is no dialog or already modal (then 5101), runs
// modally and is destroyed; without one a temporary parentless instance runs modally and is
// destroyed. The button id.
int runNamedDialogModal(const wxString& name);
template <typename Dialog> int runNamedDialogModal()
{
    return runNamedDialogModal(Dialog::GetNameStatic());
}
