// Stand-in for the named settings dialogs, the least the event loop's error handling needs: the
// component settings ("AppSettings", pages "Plugins", "BIOS" and "Folders", opening on the page the
// settings remember) and the BIOS selector ("BiosSelector"), each with OK and Cancel, and the modal
// run of a named dialog; for the menus, an empty dialog for every other name and the opener that
// shows one instance per name. The settings dialogs with their panels replace it.
#pragma once

#include "gui/dialogs/ApplicableDialog.h"
#include "gui/dialogs/ModalResponder.h"

#include <wx/event.h>

class wxNotebook;

// Any other named dialog: empty, titled with its name; records the page asked for.
class NamedDialogStandIn : public wxDialogWithHelpers
{
public:
    NamedDialogStandIn(wxWindow* parent, const wxString& name);
    wxString DialogName() const override { return m_name; }

    wxString selectedPage;

private:
    wxString m_name;
};

class AppSettingsDialog : public wxDialogWithHelpers
{
public:
    explicit AppSettingsDialog(wxWindow* parent = nullptr);
    wxString DialogName() const override { return GetNameStatic(); }
    static wxString GetNameStatic() { return L"AppSettings"; }
    wxNotebook* Pages() const { return m_pages; }

private:
    wxNotebook* m_pages;
};

class BiosSelectorDialog : public wxDialogWithHelpers
{
public:
    explicit BiosSelectorDialog(wxWindow* parent = nullptr);
    wxString DialogName() const override { return GetNameStatic(); }
    static wxString GetNameStatic() { return L"BiosSelector"; }
};

// The open window "Dialog:" + name, found by window name, else by label; null when none.
wxWindow* findNamedDialog(const wxString& name);

// An open instance gets the focus and, unless it is no dialog or already modal (then 5101), runs
// modally and is destroyed; without one a temporary instance runs modally. The button id.
template <typename Dialog> int runNamedDialogModal()
{
    if (wxWindow* open = findNamedDialog(Dialog::GetNameStatic())) {
        open->SetFocus();
        wxDialog* dialog = dynamic_cast<wxDialog*>(open);
        if (!dialog || dialog->IsModal()) return wxID_CANCEL;
        const int result = runModalDialog(*dialog);
        dialog->Destroy();
        return result;
    }
    Dialog dialog;
    return runModalDialog(dialog);
}

// Shows the dialog of that name, creating it when it is not open, and brings it to the front.
wxWindow* showNamedDialog(const wxString& name, wxWindow* parent);
// Runs a new dialog of that name modally; its result id.
int runNamedDialogModal(const wxString& name);
