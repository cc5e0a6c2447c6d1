// The dialog around the game-database editor; OK and Apply save the record shown.
#pragma once

#include "gui/dialogs/ApplicableDialog.h"

class GameDatabaseEditorPanel;

class GameDatabaseDialog : public ListbookConfigDialog
{
public:
    explicit GameDatabaseDialog(wxWindow* parent = nullptr);

    wxString DialogName() const override { return GetNameStatic(); }
    static wxString GetNameStatic() { return L"GameDatabase"; }
    wxString& LastPageNameRef() override;

    GameDatabaseEditorPanel* GetEditor() const { return m_editor; }

private:
    GameDatabaseEditorPanel* m_editor;
};
