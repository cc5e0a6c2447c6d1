#include "gui/dialogs/GameDatabaseDialog.h"

#include "Utilities/BusyCursor.h"
#include "gui/AppConfig.h"
#include "gui/panels/GameDatabasePanel.h"

namespace
{
wxString databaseTitle()
{
    wxString title = guiTranslate(L"Game database - %s");
    title.Replace(L"%s", guiGetAppName(), false);
    return title;
}
} // namespace

GameDatabaseDialog::GameDatabaseDialog(wxWindow* parent) : ListbookConfigDialog(parent, databaseTitle(), 580)
{
    // Found by its name at once, before the dialog-created event names it again.
    SetName(L"Dialog:" + GetNameStatic());
    {
        // The editor may wait for the database loader.
        BusyCursorScope busy(Cursor_Busy);
        m_editor = new GameDatabaseEditorPanel(this);
    }
    *this += *m_editor | SizerPresets::Expanded(1, wxEXPAND | wxALL, 4);
    AddOkCancelWithScreenshot();
}

wxString& GameDatabaseDialog::LastPageNameRef()
{
    return uiConfig().GameDatabaseTabName;
}
