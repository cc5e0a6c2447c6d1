#include "gui/RecentIsoList.h"

#include <algorithm>

#include <wx/menu.h>

#include "Utilities/Translation.h"
#include "gui/LudraApp.h"
#include "gui/MainFrame.h"

void RecentIsoTracker::Add(const wxString& path)
{
    if (path.IsEmpty() || std::find(m_paths.begin(), m_paths.end(), path) != m_paths.end()) return;
    m_paths.push_back(path);
}

void RecentIsoTracker::Clear()
{
    m_paths.clear();
}

RecentIsoSubmenu::RecentIsoSubmenu() : menu(new wxMenu)
{
    menu->Append(MenuId_IsoBrowse, guiTranslate(L"Browse..."));
}

RecentIsoSubmenu::~RecentIsoSubmenu()
{
    delete menu;
}

wxMenu* LudraApp::GetRecentIsoSubmenu()
{
    if (!m_recentIso) m_recentIso.reset(new RecentIsoSubmenu);
    return m_recentIso->menu;
}

RecentIsoTracker* LudraApp::GetRecentIsoTracker()
{
    if (!m_recentIso) m_recentIso.reset(new RecentIsoSubmenu);
    return &m_recentIso->tracker;
}

void LudraApp::ReleaseRecentIsoSubmenu()
{
    // A frame still open lets go of both first.
    if (MainFrame* frame = GetMainFramePtr()) frame->LetGoOfRecentIsoList();
    m_recentIso.reset();
}
