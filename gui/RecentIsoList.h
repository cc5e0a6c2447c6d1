// The ISO images used last, newest first, in the CDVD menu's "Iso Selector" submenu with a
// "Browse..." item for any other file; kept in the UI settings file under "RecentIso". The list
// belongs to the application object, so that it outlives a re-created main frame.
#pragma once

#include <memory>
#include <vector>

#include <wx/event.h>
#include <wx/string.h>

#include "gui/AppListeners.h"

class wxMenu;
class wxMenuItem;

struct RecentIsoEntry {
    wxString path;              // normalised absolute path
    wxMenuItem* item = nullptr; // none while the entry is not shown
};

// Sees the main frame's menu commands before the frame does (it sits on the frame's handler
// chain); commands that are not its own go on.
class RecentIsoTracker : public wxEvtHandler, public AppNoticeListenerAuto
{
public:
    explicit RecentIsoTracker(wxMenu* menu);
    ~RecentIsoTracker() override;

    void Add(const wxString& path);
    void Clear();
    void LoadFromIni(IniSettings& ini);
    void SaveToIni(IniSettings& ini);

    size_t GetCount() const { return m_entries.size(); }
    const std::vector<RecentIsoEntry>& GetEntries() const { return m_entries; }
    int GetCurrent() const { return m_current; }
    int GetCapacity() const { return m_capacity; }

    // Menu id of entry 0; entry i has firstId + i.
    static const int firstId = 27;

protected:
    void AppNotice_OnUiSettingsLoadSave(IniSettings& ini) override;

private:
    void OnMenuCommand(wxCommandEvent& event);
    void RemoveFromMenu();
    void RebuildMenu();
    // The mark on the current entry's item alone (and only while its file is there).
    void ShowCurrentMark();

    std::vector<RecentIsoEntry> m_entries; // oldest first
    wxMenu* m_menu;
    int m_capacity;
    int m_current = 0;
    wxMenuItem* m_separator = nullptr;
};

// The submenu and its tracker, owned by the application object for the whole run.
class RecentIsoSubmenu
{
public:
    RecentIsoSubmenu();
    ~RecentIsoSubmenu();

    wxMenu* menu;
    std::unique_ptr<RecentIsoTracker> tracker;
};
