/*
 * Maps fixed names to dialog constructors and opens dialogs by name. Both openers look for an open
 * window first and create one only when there is none. The modal path destroys the dialog it ran,
 * found or new, while the modeless path leaves it open.
 */
#include "gui/dialogs/NamedDialogs.h"

#include <wx/app.h>

#include "Utilities/Translation.h"
#include "gui/dialogs/AboutBoxDialog.h"
#include "gui/dialogs/GameDatabaseDialog.h"
#include "gui/dialogs/McdConfigDialog.h"
#include "gui/dialogs/TraceLogSettings.h"

namespace
{
template <typename Dialog> wxDialog* create(wxWindow* parent, const wxString&)
{
    return new Dialog(parent);
}

// Each name has to equal its type's GetNameStatic, which the templated runNamedDialogModal passes
// on. A name missing here creates nothing, and the modal opener then returns wxID_CANCEL.
const struct NamedDialogRow {
    const wxChar* name;
    wxDialog* (*create)(wxWindow* parent, const wxString& name);
} namedDialogs[] = {
    {L"CoreSettings", &create<CoreSettingsDialog>},
    {L"AppSettings", &create<AppSettingsDialog>},
    {L"InterfaceConfig", &create<InterfaceConfigDialog>},
    {L"McdConfig", &create<McdConfigDialog>},
    {L"GameDatabase", &create<GameDatabaseDialog>},
    {L"TraceLogSettings", &create<TraceLogSettingsDialog>},
    {L"AboutBox", &create<AboutBoxDialog>},
    {L"BiosSelector", &create<BiosSelectorDialog>},
};
} // namespace

wxWindow* findNamedDialog(const wxString& name)
{
    // The toolkit falls back to the label itself.
    wxWindow* window = wxWindow::FindWindowByName(L"Dialog:" + name);
    // A destroyed top-level window lingers until the next idle time; shown again it would vanish.
    return window && !wxPendingDelete.Member(window) ? window : nullptr;
}

wxDialog* createNamedDialog(const wxString& name, wxWindow* parent)
{
    for (const NamedDialogRow& row : namedDialogs)
        if (name == row.name) return row.create(parent, name);
    return nullptr;
}

wxWindow* showNamedDialog(const wxString& name, wxWindow* parent)
{
    wxWindow* dialog = findNamedDialog(name);
    if (!dialog) dialog = createNamedDialog(name, parent);
    if (!dialog) return nullptr;
    dialog->Show();
    dialog->Raise();
    dialog->SetFocus();
    return dialog;
}

int runNamedDialogModal(const wxString& name)
{
    wxDialog* dialog = nullptr;
    if (wxWindow* open = findNamedDialog(name)) {
        open->SetFocus();
        dialog = dynamic_cast<wxDialog*>(open);
        // A dialog that is already modal cannot enter a second modal loop, so it only gets the
        // focus.
        if (!dialog || dialog->IsModal()) return wxID_CANCEL;
    } else {
        dialog = createNamedDialog(name, nullptr);
        if (!dialog) return wxID_CANCEL;
    }
    const int result = runModalDialog(*dialog);
    // Deletion of a top-level window is delayed, which is why findNamedDialog consults the pending
    // list.
    dialog->Destroy();
    return result;
}
