// Stand-in for the recent-ISO list, the least the main frame and its commands need: the submenu
// with its "Browse..." item, a tracker on the frame's handler chain that passes every command on,
// and a list of paths that the clearing of all settings empties. The recent-ISO list with its
// menu entries and ini group replaces it.
#pragma once

#include <memory>
#include <vector>

#include <wx/event.h>
#include <wx/string.h>

class wxMenu;

// Commands the tracker does not handle go on to the next handler, the frame's own.
class RecentIsoTracker : public wxEvtHandler
{
public:
    void Add(const wxString& path);
    void Clear();
    size_t GetCount() const { return m_paths.size(); }

private:
    std::vector<wxString> m_paths;
};

// The submenu and its tracker, owned by the application object for the whole run.
class RecentIsoSubmenu
{
public:
    RecentIsoSubmenu();
    ~RecentIsoSubmenu();

    wxMenu* menu;
    RecentIsoTracker tracker;
};
