// The game-database editor: one game's record of "GameIndex.dbf", found by its serial, shown as
// its text fields and its fourteen game fixes, and written back to the database and its file on
// Apply. A fix box in its third state means the record leaves that fix unset.
#pragma once

#include <vector>

#include <wx/listctrl.h>

#include "SystemBase/CoreConfig.h"
#include "gui/panels/ApplicablePanel.h"

class wxButton;
class wxTextCtrl;
class CheckBoxWithSubText;
class GameDbTextFile;

// The database the editor works on: the application's, loaded on first use (tests replace it).
extern GameDbTextFile* (*gameDbEditorOpen)();

// A list of games by serial; nothing fills it yet.
class GameDbListView : public wxListView
{
public:
    explicit GameDbListView(wxWindow* parent);

    wxString OnGetItemText(long item, long column) const override;
    wxListItemAttr* OnGetItemAttr(long item) const override;

protected:
    std::vector<wxString> m_serials;
    mutable wxListItemAttr m_attr;
};

class GameDatabaseEditorPanel : public ApplicablePanel
{
public:
    // The text fields in the order of their keys.
    enum Field {
        Field_Serial,
        Field_Name,
        Field_Region,
        Field_Compat,
        Field_Comments,
        Field_Patches,
        Field_Count
    };
    static const wchar_t* const fieldKeys[Field_Count];

    explicit GameDatabaseEditorPanel(wxWindow* parent);

    // Shows the record of the serial (empty: of the game running); a serial not found clears
    // every field and box.
    void ReadFieldsFromDatabase(const wxString& serial);
    // Stores the fields into the database's record of the serial field; false without a
    // database or a serial.
    bool WriteFieldsToDatabase();

    void Apply() override;
    // The fields are loaded only at construction and by Search.
    void OnSettingsApplied() override {}

    wxButton* GetSearchButton() const { return m_searchButton; }
    wxTextCtrl* GetField(Field field) const { return m_fields[field]; }
    CheckBoxWithSubText* GetFixBox(GamefixId fix) const { return m_fixes[fix]; }
    GameDbListView* GetListView() const { return m_listView; }

protected:
    void OnSearch(wxCommandEvent& event);

    wxButton* m_searchButton;
    wxTextCtrl* m_fields[Field_Count];
    CheckBoxWithSubText* m_fixes[GamefixId_COUNT];
    GameDbListView* m_listView;
};

// The record key of a fix: its name followed by "Hack".
wxString gameDbFixKey(GamefixId fix);
