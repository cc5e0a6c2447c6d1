// The dialog that writes a new blank 8 MB memory card into a folder under a name the user types
// (".ps2" is added).
#pragma once

#include "Utilities/Path.h"
#include "gui/dialogs/DialogWithHelpers.h"

class wxTextCtrl;

class CreateMemoryCardDialog : public wxDialogWithHelpers
{
public:
    CreateMemoryCardDialog(wxWindow* parent, const wxDirName& folder, const wxString& suggestedName);

    // Checks the typed name and writes the card; on success the dialog ends with OK. Else the
    // user is told why and the dialog stays.
    bool CreateCard();

    wxTextCtrl* GetNameCtrl() const { return m_nameCtrl; }
    // The created file's name, with its extension, once a card was written.
    const wxString& ResultName() const { return m_resultName; }

private:
    wxDirName m_folder;
    wxString m_resultName;
    wxTextCtrl* m_nameCtrl;
};
