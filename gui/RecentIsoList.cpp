/*
 * Keeps a bounded list of ISO paths and mirrors it as check items at the end of a wxMenu. Add
 * takes the items down for a new path, changes the list and builds them again, so that item
 * pointers and ids match list positions. Picking an entry marks it and hands its path to
 * SwapIsoOrRebootVm, or passes the event on when that image is already in use. The settings notice
 * loads or saves the list under keys numbered by position. The application object creates the menu
 * and tracker together on first request and releases them together.
 */
#include "gui/RecentIsoList.h"

#include <wx/confbase.h>
#include <wx/filename.h>
#include <wx/menu.h>

#include "Utilities/Console.h"
#include "Utilities/IniSettings.h"
#include "Utilities/Translation.h"
#include "gui/AppConfig.h"
#include "gui/AppCoreThread.h"
#include "gui/LudraApp.h"
#include "gui/MainFrame.h"
#include "gui/UserMode.h"

namespace
{

// The keys have two digits.
const int maxCapacity = 99;

// A count below one would drop the entry being added; a huge one would read that many keys.
int recentIsoCapacity()
{
    // Holds the last value warned about, so that repeated reads of one bad setting warn once. A 0
    // gives capacity 1 and a warning, a second 0 is silent, and a valid 5 resets this to 1, so
    // that a later 0 warns again.
    static int warnedAbout = 1;
    const int read = uiConfig().RecentIsoCount;
    const int capacity = read < 1 ? 1 : read > maxCapacity ? maxCapacity : read;
    if (capacity != read && read != warnedAbout) {
        MainConsole.WriteWarning(
            L"RecentIsoCount=%d is out of range (1 to %d); the recent ISO list keeps %d.", read, maxCapacity,
            capacity);
        warnedAbout = read;
    }
    if (capacity == read) warnedAbout = 1;
    return capacity;
}

// A folder is no ISO.
bool isExistingFile(const wxString& path)
{
    return wxFileName::FileExists(path);
}

wxString entryKey(size_t index)
{
    return wxString::Format(L"Filename%02u", static_cast<unsigned>(index));
}

// Reading a missing key must not write it into the file.
class RecordDefaultsOff
{
public:
    explicit RecordDefaultsOff(wxConfigBase* config) : m_config(config), m_was(config->IsRecordingDefaults())
    {
        config->SetRecordDefaults(false);
    }
    ~RecordDefaultsOff() { m_config->SetRecordDefaults(m_was); }

private:
    wxConfigBase* m_config;
    bool m_was;
};

} // namespace

RecentIsoTracker::RecentIsoTracker(wxMenu* menu) : m_menu(menu), m_capacity(recentIsoCapacity())
{
    // Get(false) creates no config object; when there is none, LoadFromIni returns at once and the
    // list starts empty.
    IniSettingsReader ini(wxConfigBase::Get(false));
    LoadFromIni(ini);
    Bind(wxEVT_MENU, &RecentIsoTracker::OnMenuCommand, this);
}

RecentIsoTracker::~RecentIsoTracker() = default;

// Must run before entries are erased or moved: Destroy deletes the items, and an entry dropped
// earlier would take the only pointer to its item with it.
void RecentIsoTracker::RemoveFromMenu()
{
    for (RecentIsoEntry& entry : m_entries) {
        if (entry.item) m_menu->Destroy(entry.item);
        entry.item = nullptr;
    }
    if (m_separator) m_menu->Destroy(m_separator);
    m_separator = nullptr;
}

void RecentIsoTracker::RebuildMenu()
{
    if (m_entries.empty()) return;
    m_separator = m_menu->AppendSeparator();
    // Appends from the back of the list, so the newest comes first: three entries appear with ids
    // 29, 28, 27.
    for (size_t i = m_entries.size(); i-- > 0;) {
        RecentIsoEntry& entry = m_entries[i];
        // Check items kept exclusive here: the host's radio groups always keep one item on, and a
        // current entry whose file is gone must show no mark.
        entry.item = m_menu->AppendCheckItem(firstId + static_cast<int>(i), wxFileName(entry.path).GetName(),
                                             entry.path);
        entry.item->Enable(isExistingFile(entry.path));
    }
    ShowCurrentMark();
}

void RecentIsoTracker::ShowCurrentMark()
{
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (wxMenuItem* item = m_entries[i].item)
            item->Check(static_cast<int>(i) == m_current && isExistingFile(m_entries[i].path));
}

void RecentIsoTracker::Add(const wxString& path)
{
    if (path.IsEmpty()) return;
    wxFileName name(path);
    pathTryNormalize(name, pathNormalizeAbsolute);
    const wxString normalized = name.GetFullPath();

    // The comparison is on the normalised path and is exact. A path already listed becomes current
    // but keeps its place, so the menu need not be rebuilt.
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].path != normalized) continue;
        m_current = static_cast<int>(i);
        ShowCurrentMark();
        return;
    }
    RemoveFromMenu();
    m_entries.push_back(RecentIsoEntry{normalized, nullptr});
    // Drops the oldest from the front: with capacity 3, A B C plus D becomes B C D and the current
    // index is 2. The capacity is at least 1, so the new entry survives.
    while (static_cast<int>(m_entries.size()) > m_capacity)
        m_entries.erase(m_entries.begin());
    m_current = static_cast<int>(m_entries.size()) - 1;
    RebuildMenu();
}

void RecentIsoTracker::Clear()
{
    RemoveFromMenu();
    m_entries.clear();
    m_current = 0;
}

void RecentIsoTracker::OnMenuCommand(wxCommandEvent& event)
{
    int index = -1;
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].item && m_entries[i].item->GetId() == event.GetId()) index = static_cast<int>(i);
    if (index < 0) {
        // Not one of the entries: Skip lets the next handler see the command.
        event.Skip();
        return;
    }
    const UiConfig& config = uiConfig();
    // A copy, so the path stays valid if the list changes during the swap.
    const wxString path = m_entries[index].path;
    if (config.CdvdSource == CdvdSourceType::Iso && path == config.CurrentIso) {
        // The host toggled the clicked item's mark.
        ShowCurrentMark();
        event.Skip();
        return;
    }
    m_current = index;
    ShowCurrentMark();
    VmPopupScope hold;
    wxWindow* owner = m_menu->GetWindow();
    if (!owner) owner = ludraApp().GetMainFramePtr();
    SwapIsoOrRebootVm(owner, hold, path,
                      guiTranslate(L"You have selected the following ISO image into LUDRA:\n\n"));
}

void RecentIsoTracker::LoadFromIni(IniSettings& ini)
{
    wxConfigBase* config = ini.GetConfig();
    if (!config) return;
    {
        RecordDefaultsOff quiet(config);
        RemoveFromMenu();
        m_capacity = recentIsoCapacity();
        const wxString oldPath = config->GetPath();
        config->SetPath(L"/RecentIso");
        IniSettingsReader reader(config);
        for (int i = 0; i < m_capacity; ++i) {
            wxFileName file;
            reader.ValueFile(entryKey(i), file, wxFileName(), true);
            if (file.IsOk() && !file.GetFullPath().IsEmpty()) Add(file.GetFullPath());
        }
        config->SetPath(oldPath);
    }
    // Added last so that it ends up current, even if listed already; when it is empty, the last
    // entry read stays current.
    Add(uiConfig().CurrentIso);
    // Every entry read was listed already: the menu is shown again as it is.
    if (!m_separator) RebuildMenu();
}

void RecentIsoTracker::SaveToIni(IniSettings& ini)
{
    wxConfigBase* config = ini.GetConfig();
    if (!config) return;
    RecordDefaultsOff quiet(config);
    const wxString oldPath = config->GetPath();
    // Without this, a list shrunk from five entries to three would leave Filename03 and Filename04
    // behind to be loaded again.
    config->DeleteGroup(L"/RecentIso");
    config->SetPath(L"/RecentIso");
    IniSettingsWriter writer(config);
    for (size_t i = 0; i < m_entries.size(); ++i) {
        wxFileName file(m_entries[i].path);
        writer.ValueFile(entryKey(i), file, file, UserMode == UserMode_Portable);
    }
    config->SetPath(oldPath);
}

void RecentIsoTracker::AppNotice_OnUiSettingsLoadSave(IniSettings& ini)
{
    if (ini.IsLoading())
        LoadFromIni(ini);
    else
        SaveToIni(ini);
}

RecentIsoSubmenu::RecentIsoSubmenu() : menu(new wxMenu)
{
    // Appended before the tracker exists, because its constructor already adds the separator and
    // entries, which belong below this item.
    menu->Append(MenuId_IsoBrowse, guiTranslate(L"Browse..."),
                 guiTranslate(L"Browse for an Iso that is not in your recent history."));
    tracker.reset(new RecentIsoTracker(menu));
}

RecentIsoSubmenu::~RecentIsoSubmenu()
{
    // The tracker goes first, as it holds a plain pointer to the menu. The menu must be detached
    // from any parent by now, since a parent wxMenu deletes its submenus itself.
    tracker.reset();
    delete menu;
}

wxMenu* LudraApp::GetRecentIsoSubmenu()
{
    if (!m_recentIso) m_recentIso.reset(new RecentIsoSubmenu);
    return m_recentIso->menu;
}

RecentIsoTracker* LudraApp::GetRecentIsoTracker()
{
    // Either getter may be called first; both create the same pair.
    if (!m_recentIso) m_recentIso.reset(new RecentIsoSubmenu);
    return m_recentIso->tracker.get();
}

void LudraApp::ReleaseRecentIsoSubmenu()
{
    // A frame still open lets go of both first.
    if (MainFrame* frame = GetMainFramePtr()) frame->LetGoOfRecentIsoList();
    m_recentIso.reset();
}
