/*
 * Shows one game's database record in text fields and three-state fix boxes, and writes it back on
 * Apply. Search and the constructor lead to ReadFieldsFromDatabase, which copies a record into the
 * controls; WriteFieldsToDatabase does the reverse on top of the stored record, and Apply then
 * saves the database to its file. The database comes from a replaceable function that may return
 * null. Lookups, updates and saving hold the application's resource mutex, since the core thread
 * reads the same data.
 */
#include "gui/panels/GameDatabasePanel.h"

#include <wx/button.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>

#include "System/GameDatabase.h"
#include "System/SaveState.h"
#include "Utilities/Console.h"
#include "Utilities/Translation.h"
#include "gui/LudraApp.h"
#include "gui/panels/HelperControls.h"

GameDbTextFile* (*gameDbEditorOpen)() = openAppGameDb;

namespace
{
// The core thread looks games up in the same database while a game starts: an added record may
// rehash the map under its reader, so every use of it holds the application's resource mutex.
Threading::Mutex& gameDbMutex()
{
    return ludraApp().ResourceMutex();
}

struct ListColumn {
    const wchar_t* name;
    int width;
    wxListColumnFormat align;
};
const ListColumn listColumns[] = {
    {L"Serial", 96, wxLIST_FORMAT_LEFT},    {L"Title", 132, wxLIST_FORMAT_LEFT},
    {L"Region", 72, wxLIST_FORMAT_CENTRE},  {L"Compat", 48, wxLIST_FORMAT_CENTRE},
    {L"Patches", 48, wxLIST_FORMAT_CENTRE},
};
} // namespace

// Reading and writing both build their keys here, so a fix is found again under the key it was
// stored with.
wxString gameDbFixKey(GamefixId fix)
{
    return wxString(gamefixNames[fix]) + L"Hack";
}

// ---------------------------------------------------------------------------------------------

GameDbListView::GameDbListView(wxWindow* parent)
    : wxListView(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT, wxDefaultValidator,
                 L"listCtrl")
{
    for (const ListColumn& column : listColumns)
        guiInsertColumn(*this, GetColumnCount(), guiTranslate(column.name), column.align, column.width);
}

wxString GameDbListView::OnGetItemText(long item, long column) const
{
    GameDbTextFile* db =
        item >= 0 && static_cast<size_t>(item) < m_serials.size() ? gameDbEditorOpen() : nullptr;
    GameDbRecord game;
    bool found = false;
    if (db) {
        Threading::ScopedMutexLock lock(gameDbMutex());
        found = db->FindGame(game, m_serials[item]);
    }
    if (!found) return wxString();
    switch (column) {
    case 0:
        return m_serials[item];
    case 1:
        return game.GetTextA("Name");
    case 2:
        return game.GetTextA("Region");
    case 3:
        return game.GetTextA("Compat");
    case 4:
        return game.GetTextA("[patches]").IsEmpty() ? L"No" : L"Yes";
    default:
        return wxString();
    }
}

wxListItemAttr* GameDbListView::OnGetItemAttr(long) const
{
    // The returned pointer must outlive the call, hence a member instead of a local; it is reset
    // each time, so no formatting carries over.
    m_attr = wxListItemAttr();
    return &m_attr;
}

// ---------------------------------------------------------------------------------------------

const wchar_t* const GameDatabaseEditorPanel::fieldKeys[Field_Count] = {
    L"Serial", L"Name", L"Region", L"Compat", L"[comments]", L"[patches]",
};

GameDatabaseEditorPanel::GameDatabaseEditorPanel(wxWindow* parent) : ApplicablePanel(parent, wxVERTICAL)
{
    m_searchButton = new wxButton(this, wxID_ANY, guiTranslate(L"Search"), wxDefaultPosition, wxDefaultSize,
                                  0, wxDefaultValidator, L"button");
    // Wide enough for 41 digits in the panel's font plus 10 pixels, so the width follows the font.
    const int fieldWidth = GetTextExtent(wxString(L'0', 41)).GetWidth() + 10;
    for (int i = 0; i < Field_Count; ++i) {
        // Relies on the enum order: comments and patches come last and are the fields that hold
        // several lines.
        const long style = i < Field_Comments ? 0 : wxTE_MULTILINE;
        m_fields[i] = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, style);
        m_fields[i]->SetMinSize(wxSize(fieldWidth, -1));
    }
    // The user must be able to reach the third state by clicking, because it is the way to remove
    // a fix's key from the record.
    for (int fix = 0; fix < GamefixId_COUNT; ++fix)
        m_fixes[fix] =
            new CheckBoxWithSubText(this, gamefixNames[fix], wxCHK_3STATE | wxCHK_ALLOW_3RD_STATE_FOR_USER);

    *this += Heading(guiTranslate(L"Game Database Editor"))->Bold() | SizerPresets::StdExpand;
    m_listView = new GameDbListView(this);
    *this += *m_listView | SizerPresets::StdExpand;

    const wxString labels[Field_Count] = {
        L"Serial: ",
        guiTranslate(L"Name: "),
        guiTranslate(L"Region: "),
        guiTranslate(L"Compatibility: "),
        guiTranslate(L"Comments: "),
        guiTranslate(L"Patches: "),
    };
    // Five columns: label, gap, field, gap, button. The field column, index 2, takes the spare
    // width.
    wxFlexGridSizer* grid = new wxFlexGridSizer(5, 4, 0);
    grid->AddGrowableCol(2);
    const auto emptyRow = [&] {
        *grid += 0;
        *grid += 0;
        *grid += *Label(wxEmptyString) | SizerPresets::Expanded(0, wxEXPAND, 0);
        *grid += 0;
        *grid += 0;
    };
    emptyRow();
    // Each pass must add exactly five cells, or all later rows shift sideways; rows without the
    // search button fill its place with an empty cell.
    for (int i = 0; i < Field_Count; ++i) {
        *grid += *Label(labels[i]) | SizerPresets::Border(wxALIGN_CENTRE_VERTICAL, 0);
        *grid += 0;
        *grid += *m_fields[i] | SizerPresets::Expanded(0, wxEXPAND, 0);
        *grid += 0;
        if (i == Field_Serial)
            *grid += m_searchButton;
        else
            *grid += 0;
    }
    emptyRow();
    *this += grid;

    wxStaticBoxSizer* fixesBox = new wxStaticBoxSizer(wxVERTICAL, this, guiTranslate(L"Gamefixes"));
    wxFlexGridSizer* fixesGrid = new wxFlexGridSizer(3, 0, 16);
    for (CheckBoxWithSubText* box : m_fixes)
        *fixesGrid += *box | SizerPresets::Expanded(0, wxEXPAND, 0);
    fixesBox->Add(fixesGrid, wxSizerFlags().Centre().Border(wxALL, 10));
    *this += fixesBox;

    m_searchButton->Bind(wxEVT_BUTTON, &GameDatabaseEditorPanel::OnSearch, this);
    // The empty serial asks for the running game's record. This has to follow the creation of all
    // fields and boxes, which it fills.
    ReadFieldsFromDatabase(wxEmptyString);
}

void GameDatabaseEditorPanel::OnSearch(wxCommandEvent& event)
{
    event.Skip();
    // An empty serial field therefore brings up the running game.
    if (gameDbEditorOpen()) ReadFieldsFromDatabase(m_fields[Field_Serial]->GetValue());
}

void GameDatabaseEditorPanel::ReadFieldsFromDatabase(const wxString& serial)
{
    GameDbTextFile* db = gameDbEditorOpen();
    if (!db) return;
    const wxString key = serial.IsEmpty() ? sysGameIdText() : serial;
    GameDbRecord game;
    bool found;
    {
        // The block limits the lock to the lookup; the controls are filled afterwards from the
        // local record, without holding up the core thread.
        Threading::ScopedMutexLock lock(gameDbMutex());
        found = db->FindGame(game, key);
    }
    // Without events: showing a record changes nothing to apply.
    for (int i = 0; i < Field_Count; ++i)
        m_fields[i]->ChangeValue(found ? game.GetText(fieldKeys[i]) : wxString());
    // A key that is present gives checked or unchecked by its value, and a missing key gives the
    // third state. With no record the boxes are unchecked; the serial field is then empty too, so
    // Apply writes nothing until a serial is entered.
    for (int fix = 0; fix < GamefixId_COUNT; ++fix) {
        const wxString fixKey = gameDbFixKey(static_cast<GamefixId>(fix));
        if (!found)
            m_fixes[fix]->SetValue(false);
        else if (game.HasKey(fixKey))
            m_fixes[fix]->SetValue(game.GetFlag(fixKey));
        else
            m_fixes[fix]->SetIndeterminate();
    }
}

bool GameDatabaseEditorPanel::WriteFieldsToDatabase()
{
    GameDbTextFile* db = gameDbEditorOpen();
    const wxString serial = m_fields[Field_Serial]->GetValue();
    if (!db || serial.IsEmpty()) return false;

    // Held from the lookup to the update, so no other holder of the mutex can change the record in
    // between.
    Threading::ScopedMutexLock lock(gameDbMutex());
    // The stored record first, so that the keys the editor does not show stay.
    GameDbRecord game;
    db->FindGame(game, serial);
    // Needed when the lookup finds nothing: the record still gets its id, and the update is made
    // under the serial typed.
    game.id = serial;
    for (int i = 0; i < Field_Count; ++i)
        game.SetText(fieldKeys[i], m_fields[i]->GetValue());
    // Mirrors the reading: checked stores true, unchecked stores false, and the third state
    // removes the key. An unchecked box is thus an explicit "off", not the same as leaving the fix
    // unset.
    for (int fix = 0; fix < GamefixId_COUNT; ++fix) {
        const wxString fixKey = gameDbFixKey(static_cast<GamefixId>(fix));
        const wxCheckBoxState state = m_fixes[fix]->Get3StateValue();
        if (state == wxCHK_UNDETERMINED)
            game.RemoveKey(fixKey);
        else
            game.SetFlag(fixKey, state == wxCHK_CHECKED);
    }
    db->UpdateGame(game);
    return true;
}

void GameDatabaseEditorPanel::Apply()
{
    // Without a database or a serial nothing was changed, so the file is not rewritten.
    if (!WriteFieldsToDatabase()) return;
    MainConsole.WriteLine(L"Saving changes to Game Database...");
    GameDbTextFile* db = gameDbEditorOpen();
    // The lock taken while writing the fields ended with that call; saving takes it again so that
    // the records hold still while they go to the file.
    Threading::ScopedMutexLock lock(gameDbMutex());
    gameDbSave(ludraApp().gameDbFileName, *db);
}
