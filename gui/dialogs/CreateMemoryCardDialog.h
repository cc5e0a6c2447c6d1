// The dialog that writes a new blank memory card of 8 to 64 MB into a folder under a name the user
// types (".ps2" is added).
#pragma once

#include "Utilities/Path.h"
#include "gui/dialogs/DialogWithHelpers.h"

class wxTextCtrl;
class CheckBoxWithSubText;
class RadioChoicePanel;

class CreateMemoryCardDialog : public wxDialogWithHelpers
{
public:
    CreateMemoryCardDialog(wxWindow* parent, const wxDirName& folder, const wxString& suggestedName);

    // The Create button and Enter in the name: checks the typed name and writes the card; on
    // success the dialog ends with OK (true). Else the user is told why and the dialog stays.
    bool OnCreate();

    wxTextCtrl* GetNameCtrl() const { return m_nameCtrl; }
    RadioChoicePanel* GetSizeChoice() const { return m_sizeChoice; }
    CheckBoxWithSubText* GetNtfsCheck() const { return m_ntfsCheck; }
    // The created file's name, with its extension, once a card was written; "_INVALID_FILE_NAME_"
    // after a failed attempt, empty before any.
    const wxString& ResultName() const { return m_resultName; }

private:
    wxDirName m_folder;
    wxString m_suggestedName;
    wxString m_resultName;
    wxTextCtrl* m_nameCtrl;
    RadioChoicePanel* m_sizeChoice;
    CheckBoxWithSubText* m_ntfsCheck;
};
