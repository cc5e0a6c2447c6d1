/*
 * Shows the memory cards of one folder as rows and carries out the commands on them: create,
 * delete, rename, duplicate, insert and eject. The eight port entries in m_cards are loaded from
 * uiConfig by OnSettingsApplied, checked against the disk by mcdEnumerateCard, and written back by
 * Apply; the remaining card files of the folder go to m_unused. GetCard turns a row of the view
 * into one of these entries, so commands, menus and drags work on row numbers. A refresh rebuilds
 * m_unused, so a reference to an entry from it must not be used afterwards.
 */
#include "gui/panels/MemoryCardListPanel.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/button.h>
#include <wx/choicdlg.h>
#include <wx/config.h>
#include <wx/dir.h>
#include <wx/dnd.h>
#include <wx/filepicker.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/textdlg.h>

#include "System/RunningMachine.h"
#include "Utilities/BusyCursor.h"
#include "Utilities/Console.h"
#include "Utilities/IniSettings.h"
#include "Utilities/Translation.h"
#include "gui/AppConfig.h"
#include "gui/AppCoreThread.h"
#include "gui/FileMcd.h"
#include "gui/MessageBoxes.h"
#include "gui/dialogs/CreateMemoryCardDialog.h"
#include "gui/dialogs/MemoryCardListView.h"
#include "gui/dialogs/ModalResponder.h"
#include "gui/panels/DirPickerPanel.h"
#include "gui/panels/MemoryCardDragDrop.h"

// Set at the end of the page's constructor and reset by its destructor, so it is null while no
// page exists.
MemoryCardListPanel* memoryCardListPanel = nullptr;

namespace
{
wxString number(long value)
{
    return wxString::Format(L"%ld", value);
}

void messageBox(const wxString& caption, const wxString& text)
{
    MessageDialogs::ShowWithButtons(caption, text, MessageButtons().OK());
}

// A name typed into the text entry, with ".ps2" added, that the card check accepts; empty when
// the user gave none. A refused name is shown with the check's verdict and asked again.
wxString askCardName(wxWindow* parent, const wxString& caption, const wxString& message,
                     const wxString& refusedFormat, const wxDirName& folder)
{
    // Each refusal opens a fresh dialog with an empty entry. The test for an empty name comes
    // before the extension is added, since afterwards the name would be ".ps2" and no longer
    // empty. A typed "a.ps2" becomes "a.ps2.ps2".
    for (;;) {
        wxTextEntryDialog dialog(parent, message, caption, wxEmptyString);
        if (runModalDialog(dialog) != wxID_OK) return wxString();
        wxString name = dialog.GetValue();
        if (name.IsEmpty()) return wxString();
        name += L".ps2";
        wxString verdict;
        if (mcdCheckNewCardFileName(name, verdict, 5, folder)) return name;
        messageBox(caption, guiFillIn(refusedFormat, {verdict}));
    }
}

wxDateTime fromSeconds(s64 seconds)
{
    return wxDateTime(static_cast<time_t>(seconds));
}

// Copied to a hidden temporary name beside the destination and renamed onto it when complete, so
// that a copy failing midway (a full disk) leaves no partial card behind.
bool copyCardFile(const wxString& from, const wxString& to)
{
    const int in = open(from.fn_str(), O_RDONLY);
    if (in < 0) {
        wxLogSysError(L"Failed to copy the file '%s' to '%s'", from, to);
        return false;
    }
    const wxFileName target(to);
    // The six X are what mkstemp replaces, in place, so the name has to sit in a writable string.
    // Being in the destination's folder keeps the final rename within one file system, and the
    // leading dot keeps a half-written copy out of the list that RefreshUnused builds.
    std::string temporary(wxFileName(target.GetPath(), L".~" + target.GetFullName() + L".XXXXXX")
                              .GetFullPath()
                              .fn_str()
                              .data());
    const int out = mkstemp(&temporary[0]);
    bool copied = out >= 0;
    std::vector<char> buffer(64 * 1024);
    // The flag is also the loop's condition: it starts false if the temporary file could not be
    // made, and turns false at the first real error.
    while (copied) {
        const ssize_t got = read(in, buffer.data(), buffer.size());
        if (got == 0) break;
        if (got < 0) {
            // A read interrupted by a signal is tried again; another error ends the loop.
            copied = errno == EINTR;
            continue;
        }
        // A write may take fewer bytes than it was given. With 65536 bytes read and 40000 written,
        // the next round writes the other 25536 from offset 40000. A result of 0 counts as
        // failure, so the loop cannot spin.
        for (ssize_t put = 0; copied && put < got;) {
            const ssize_t n = write(out, buffer.data() + put, got - put);
            if (n > 0)
                put += n;
            else
                copied = n < 0 && errno == EINTR;
        }
    }
    // Some file systems report a failed write no earlier than at close, so its result counts
    // before the copy is given its final name.
    if (out >= 0 && close(out) != 0) copied = false;
    close(in);
    // The rename puts the finished copy in place in one step, replacing a file that already has
    // that name.
    if (copied && std::rename(temporary.c_str(), to.fn_str()) == 0) return true;
    // The message takes its reason from errno, so it is logged before unlink can change that
    // value.
    wxLogSysError(L"Failed to copy the file '%s' to '%s'", from, to);
    if (out >= 0) unlink(temporary.c_str());
    return false;
}

// Passes the dropped paths on to the panel. The panel takes ownership of this object through
// SetDropTarget, so m_panel is a plain back pointer and is not deleted here.
class McdFolderDropTarget : public wxFileDropTarget
{
public:
    explicit McdFolderDropTarget(MemoryCardListPanel* panel) : m_panel(panel) {}
    bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& paths) override
    {
        return m_panel->DropFolder(paths);
    }

private:
    MemoryCardListPanel* m_panel;
};
} // namespace

// The first two slots are a port and also the first place of that port's multitap, so they carry
// both names: slot 1 gives "Port-2 / Multitap-2--Port-1". Higher slots have a multitap name alone.
wxString mcdPortLabel(int slot)
{
    if (slot < 2)
        return L" " + guiFillIn(guiTranslate(L"Port-%u / Multitap-%u--Port-1"),
                                {number(slot + 1), number(slot + 1)});
    return L" " + guiFillIn(guiTranslate(L"             Multitap-%u--Port-%u"),
                            {number(mcdMultitapPort(slot)), number(mcdMultitapSlot(slot))});
}

// Fills the entry from the file on disk. When it returns false, present and formatted are false
// but file, size and dates keep their earlier values. The slot and enabled fields are left to the
// caller in both cases.
bool mcdEnumerateCard(MemoryCardListEntry& entry, const wxFileName& path, const wxDirName& folder)
{
    entry.present = false;
    entry.formatted = false;
    const wxString full = path.GetFullPath();
    std::FILE* f = std::fopen(full.fn_str(), "rb");
    if (!f) return false;
    struct stat st;
    // A folder opens for reading here; a card is a file.
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(f);
        return false;
    }
    // The smallest size accepted is 0x84000, or 540672 bytes.
    if (st.st_size <= 0x83FFF) {
        std::fclose(f);
        MainConsole.WriteWarning(L"%s", L"... MemoryCard appears to be truncated.  Ignoring.");
        return false;
    }
    static const char signature[] = "Sony PS2 Memory Card Format";
    char head[sizeof(signature) - 1];
    // The comparison leaves out the string's closing zero, so 27 bytes must match. A card without
    // the signature is still listed; the flag decides whether DeleteCard asks first.
    entry.formatted = std::fread(head, 1, sizeof(head), f) == sizeof(head) &&
                      std::memcmp(head, signature, sizeof(head)) == 0;
    std::fclose(f);

    entry.present = true;
    entry.file = path;
    // A card in the list's own folder is kept by its bare name, which the commands later join to
    // the folder again. A file elsewhere keeps its full path.
    if (wxFileName(folder.GetPath(), path.GetFullName()).SameAs(path))
        entry.file = wxFileName(path.GetFullName());
    // Whole units of 0x108000 bytes, rounded down: a file of 8650752 bytes gives 8, and the
    // smallest accepted file gives 0.
    entry.size = static_cast<u32>(st.st_size / 0x108000);
    entry.modified = fromSeconds(st.st_mtim.tv_sec);
    // The birth time where the file system keeps one.
    struct statx sx;
    // Success of the call does not prove that there is a birth time; the returned mask tells
    // whether the field was filled.
    if (statx(AT_FDCWD, full.fn_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
        entry.created = fromSeconds(sx.stx_btime.tv_sec);
    else
        entry.created = entry.modified;
    return true;
}

// ---------------------------------------------------------------------------------------
// The base list panel

BaseMcdListPanel::BaseMcdListPanel(wxWindow* parent) : BaseSelectorPanel(parent)
{
    m_folderPicker = new DirPickerPanel(this, guiTranslate(L"Select folder with PS2 memory cards"));
    // Created here but not placed: the derived page adds it to the row of buttons below its list.
    m_refreshButton = new wxButton(this, wxID_ANY, guiTranslate(L"Refresh list"), wxDefaultPosition,
                                   wxDefaultSize, 0, wxDefaultValidator, L"button");
    m_refreshButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { RefreshSelections(); });
    GetSizer()->Add(m_folderPicker, wxSizerFlags().Expand().Border(wxALL, 4));
    // The result is ignored because this first call just records the present state; there is no
    // list to refresh yet.
    UpdateMultitaps();
}

// Queues a click on the refresh button instead of refreshing at once. The work runs from the event
// loop after the current handler has returned, and ends in the same RefreshSelections call as a
// real click.
void BaseMcdListPanel::RefreshMcds() const
{
    wxCommandEvent click(wxEVT_BUTTON, m_refreshButton->GetId());
    click.SetEventObject(m_refreshButton);
    m_refreshButton->GetEventHandler()->AddPendingEvent(click);
}

wxDirName BaseMcdListPanel::GetMcdPath() const
{
    return m_folderPicker->GetPath();
}

void BaseMcdListPanel::OnSettingsApplied()
{
    // A multitap switched on or off changes the number of port rows, so the list has to be built
    // again; other settings need no refresh here.
    if (UpdateMultitaps()) RefreshMcds();
}

// Remembers the state of both multitaps, on which the row arithmetic depends, and reports whether
// either differs from the last call.
bool BaseMcdListPanel::UpdateMultitaps()
{
    const CoreConfig& core = uiConfig().Core;
    const bool now[2] = {core.MultitapPort0_Enabled != 0, core.MultitapPort1_Enabled != 0};
    const bool changed = now[0] != m_multitapEnabled[0] || now[1] != m_multitapEnabled[1];
    m_multitapEnabled[0] = now[0];
    m_multitapEnabled[1] = now[1];
    return changed;
}

namespace
{
const wchar_t columnGroup[] = L"/MemoryCardListPanel";

// The Ini type decides the direction: with the reader the view takes its column widths from the
// configuration, with the writer it stores them. Nothing happens without a configuration object or
// a view.
template <typename Ini> void exchangeColumns(MemoryCardListView* view)
{
    wxConfigBase* config = wxConfigBase::Get(false);
    if (!config || !view) return;
    // The configuration object is shared and has one current path, so the old path is put back for
    // its other users.
    const wxString old = config->GetPath();
    config->SetPath(columnGroup);
    Ini ini(config);
    view->LoadSaveColumns(ini);
    config->SetPath(old);
}
} // namespace

void BaseMcdListPanel::SetListView(MemoryCardListView* view)
{
    // The view must exist with its columns by now, because the stored widths are applied to it
    // straight away.
    m_listView = view;
    exchangeColumns<IniSettingsReader>(m_listView);
}

void BaseMcdListPanel::SaveColumnWidths()
{
    exchangeColumns<IniSettingsWriter>(m_listView);
}

// ---------------------------------------------------------------------------------------
// The page

MemoryCardListPanel::MemoryCardListPanel(wxWindow* parent) : BaseMcdListPanel(parent)
{
    // An entry's index and its slot number are the same, and other methods rely on that.
    for (int i = 0; i < 8; ++i)
        m_cards[i].slot = i;

    SetListView(new MemoryCardListView(this));
    // Room for every column besides a vertical scroll bar, where the platform's font widened some.
    const int columns =
        m_listView->GetDefaultColumnsWidth() + wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, m_listView) + 4;
    m_listView->SetMinSize(wxSize(std::max(620, columns), guiCharHeight(m_listView) * 13));

    m_ejectButton = new wxButton(this, McdMenuId_AssignUnassign, guiTranslate(L"Eject"));
    m_duplicateButton = new wxButton(this, McdMenuId_Duplicate, guiTranslate(L"Duplicate ..."));
    m_renameButton = new wxButton(this, McdMenuId_Rename, guiTranslate(L"Rename ..."));
    m_createButton = new wxButton(this, McdMenuId_Create, guiTranslate(L"Create ..."));

    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(m_refreshButton, wxSizerFlags().Border(wxALL, 4));
    row->AddStretchSpacer(1);
    row->Add(Label(guiTranslate(L"Card: ")), wxSizerFlags().Centre().Border(wxALL, 4));
    for (wxButton* button : {m_ejectButton, m_duplicateButton, m_renameButton, m_createButton})
        row->Add(button, wxSizerFlags().Border(wxALL, 4));
    GetSizer()->Add(m_listView, wxSizerFlags(1).Expand().Border(wxALL, 4));
    GetSizer()->Add(row, wxSizerFlags().Expand());

    // One handler serves both the buttons and the context menu, bound for the whole range of ids
    // from Create to Duplicate. A new command's id has to lie within this range to reach
    // OnCommand.
    Bind(wxEVT_BUTTON, &MemoryCardListPanel::OnCommand, this, McdMenuId_Create, McdMenuId_Duplicate);
    Bind(wxEVT_MENU, &MemoryCardListPanel::OnCommand, this, McdMenuId_Create, McdMenuId_Duplicate);
    m_listView->Bind(wxEVT_LIST_ITEM_ACTIVATED, &MemoryCardListPanel::OnItemActivated, this);
    m_listView->Bind(wxEVT_LIST_ITEM_RIGHT_CLICK, &MemoryCardListPanel::OnItemRightClick, this);
    m_listView->Bind(wxEVT_LIST_BEGIN_DRAG, &MemoryCardListPanel::OnBeginDrag, this);
    m_listView->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent& event) {
        // Skip lets the event go on to further handlers after this one.
        event.Skip();
        UpdateUI();
    });
    m_listView->Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent& event) {
        event.Skip();
        UpdateUI();
    });
    SetDropTarget(new McdFolderDropTarget(this));

    memoryCardListPanel = this;
    UpdateUI();
}

MemoryCardListPanel::~MemoryCardListPanel()
{
    // If another page has registered itself in the meantime, its pointer stays.
    if (memoryCardListPanel == this) memoryCardListPanel = nullptr;
    // The view outlives this part of the panel for a moment; it must not read the rows.
    if (m_listView) m_listView->SetInterface(nullptr);
}

// Two ports, plus three more places for each multitap that is on: 2, 5 or 8 rows.
int MemoryCardListPanel::GetNumVisiblePorts() const
{
    return 2 + (m_multitapEnabled[0] ? 3 : 0) + (m_multitapEnabled[1] ? 3 : 0);
}

// Slots 0 and 1 are shown whatever the multitaps do; 2 to 4 belong to the first multitap and 5 to
// 7 to the second. A negative slot, which marks an unassigned card, gives false.
bool MemoryCardListPanel::IsSlotVisible(int slot) const
{
    if (slot < 2) return slot >= 0;
    return m_multitapEnabled[slot < 5 ? 0 : 1];
}

// The row must be one of the visible port rows. With both multitaps on, rows 0 to 7 give slots 0,
// 2, 3, 4, 1, 5, 6, 7; with just the second on, rows 0 to 4 give 0, 1, 5, 6, 7.
int MemoryCardListPanel::GetSlotIndex(int row) const
{
    // Port 0 with its multitap's slots, then port 1 with its own.
    const int firstBlock = m_multitapEnabled[0] ? 4 : 1;
    if (row == 0) return 0;
    if (row < firstBlock) return row + 1;
    if (row == firstBlock) return 1;
    return row - firstBlock + 4;
}

int MemoryCardListPanel::GetLength() const
{
    // The extra row is the separator between the ports and the unassigned cards.
    return GetNumVisiblePorts() + 1 + GetNumUnused();
}

// With two visible ports, rows 0 and 1 are ports, row 2 is the separator and row 3 is m_unused[0].
// A row outside the list, such as -1 for no selection, also gives the separator, so callers get a
// valid entry in every case.
MemoryCardListEntry& MemoryCardListPanel::GetCard(int row)
{
    const int ports = GetNumVisiblePorts();
    if (row >= 0 && row < ports) return m_cards[GetSlotIndex(row)];
    if (row > ports && row - ports - 1 < GetNumUnused()) return m_unused[row - ports - 1];
    return m_separator;
}

// Compares names without their folders over all eight slots, including those hidden by a
// switched-off multitap. An empty name matches nothing, although empty slots have empty names too.
bool MemoryCardListPanel::IsInUse(const wxString& fileName) const
{
    const wxString name = wxFileName(fileName).GetFullName();
    for (const MemoryCardListEntry& card : m_cards)
        if (!name.IsEmpty() && card.file.GetFullName() == name) return true;
    return false;
}

// Unlike IsInUse, this passes over hidden slots. A card held by one of them is therefore still
// listed among the unassigned cards and can be reached.
bool MemoryCardListPanel::IsUsedByVisiblePort(const wxString& fileName) const
{
    const wxString name = wxFileName(fileName).GetFullName();
    for (const MemoryCardListEntry& card : m_cards)
        if (IsSlotVisible(card.slot) && !name.IsEmpty() && card.file.GetFullName() == name) return true;
    return false;
}

void MemoryCardListPanel::UnassignFile(const wxString& fileName)
{
    const wxString name = wxFileName(fileName).GetFullName();
    // Goes through all slots without stopping at the first match, so the file is left in none of
    // them.
    for (MemoryCardListEntry& card : m_cards) {
        if (name.IsEmpty() || card.file.GetFullName() != name) continue;
        card.file.Clear();
        card.present = false;
        card.enabled = false;
    }
}

// Detaches the view from the rows, so that it cannot read them while they are being rebuilt;
// RefreshPorts attaches it again.
void MemoryCardListPanel::ClearListView()
{
    m_listView->SetInterface(nullptr);
}

void MemoryCardListPanel::DoRefresh()
{
    ClearListView();
    RefreshPorts();
}

void MemoryCardListPanel::RefreshPorts()
{
    const wxDirName folder = GetMcdPath();
    for (int i = 0; i < 8; ++i) {
        // The bare name is looked up in the folder now chosen, so after a change of folder a port
        // shows the card of the same name there, if one exists. The result is not needed, as the
        // entry's present flag holds it.
        mcdEnumerateCard(m_cards[i], folder.JoinFile(m_cards[i].file.GetFullName()), folder);
        m_cards[i].slot = i;
    }
    RefreshUnused();
    // Attached after both lists are complete, because the view takes its row count and contents
    // from them.
    m_listView->SetInterface(this);
    UpdateUI();
}

void MemoryCardListPanel::RefreshUnused()
{
    m_unused.clear();
    // CreateCard writes into the separator entry when no row is selected; the reset clears what it
    // left there.
    m_separator = MemoryCardListEntry();
    const wxDirName folder = GetMcdPath();
    // A missing folder gives an empty list, without the error that opening it would log.
    if (!wxDirExists(folder.ToString())) return;
    wxDir dir(folder.ToString());
    // The names are collected and sorted before the files are opened. The extension is compared
    // without regard to case, so "A.PS2" is listed too, but the sort does regard it: "B.ps2" comes
    // before "a.ps2".
    std::vector<wxString> names;
    wxString name;
    // Without wxDIR_HIDDEN: names starting with "." are left out.
    for (bool more = dir.IsOpened() && dir.GetFirst(&name, wxEmptyString, wxDIR_FILES); more;
         more = dir.GetNext(&name))
        if (wxFileName(name).GetExt().Lower() == L"ps2") names.push_back(name);
    // The folder's own order differs by file system; the list is shown by name.
    std::sort(names.begin(), names.end());
    for (const wxString& file : names) {
        MemoryCardListEntry entry;
        if (!mcdEnumerateCard(entry, folder.JoinFile(file), folder) ||
            IsUsedByVisiblePort(entry.file.GetFullName()))
            continue;
        // A slot of -1 is what marks a card as unassigned for the buttons, the menu and the
        // commands.
        entry.slot = -1;
        entry.enabled = false;
        m_unused.push_back(entry);
    }
}

void MemoryCardListPanel::OnSettingsApplied()
{
    const wxDirName folder = GetMcdPath();
    for (int i = 0; i < 8; ++i) {
        MemoryCardListEntry& card = m_cards[i];
        const McdSlotOptions& slot = uiConfig().McdSlots[i];
        card.enabled = slot.Enabled;
        card.file = slot.Filename;
        const wxString bare = slot.Filename.GetFullName();
        const wxString path = folder.JoinToPath(bare);
        struct stat st;
        // Looks at the disk anew on each call, so the second test below sees a card that was just
        // created automatically.
        const auto isFile = [&] { return stat(path.fn_str(), &st) == 0 && S_ISREG(st.st_mode); };
        if (card.enabled && !isFile()) {
            wxString verdict;
            if (!mcdCheckNewCardFileName(bare, verdict, 5, folder))
                MainConsole.WriteError(
                    L"%s", guiFillIn(L"memcard was enabled but had an invalid file name. Aborting "
                                     L"automatic creation. Hope for the best... (%s)",
                                     {verdict})
                               .wc_str());
            else if (createMemoryCardFile(path, 8))
                MainConsole.WriteLine(L"%s", guiFillIn(L"memcard created: '%s'.", {path}).wc_str());
            else
                MainConsole.WriteError(
                    L"%s", guiFillIn(L"Automatic createion of MCD '%s' failed. Hope for the best...", {path})
                               .wc_str());
        }
        // A switched-off port shows as empty.
        if (!(card.enabled && isFile())) {
            // Clearing the name as well means that the next Apply stores an empty file name for
            // this slot.
            card.enabled = false;
            card.present = false;
            card.file.Clear();
        }
    }
    // This refresh still uses the previous multitap state. The base class then takes over the new
    // one and, if it changed, queues another refresh with the right number of port rows.
    RefreshPorts();
    BaseMcdListPanel::OnSettingsApplied();
}

// Writes the eight entries to uiConfig, hidden slots included. Entries outside m_cards are not
// seen here; their files are found by reading the folder again.
void MemoryCardListPanel::Apply()
{
    SaveColumnWidths();
    // Create, delete, rename and duplicate already hold a scope of their own when they call Apply,
    // so these scopes nest.
    VmCloseScope closed;
    MainConsole.WriteLine(L"%s", L"Apply Memory cards:");
    bool anyEnabled = false;
    for (int i = 0; i < 8; ++i) {
        const MemoryCardListEntry& card = m_cards[i];
        McdSlotOptions& slot = uiConfig().McdSlots[i];
        // A port is stored as enabled just when its card file was found, and a port without a card
        // loses its file name.
        slot.Enabled = card.enabled && card.present;
        slot.Filename = card.present ? card.file : wxFileName();
        if (!slot.Enabled) continue;
        anyEnabled = true;
        MainConsole.WriteLine(L"%s",
                              guiFillIn(L"slot[%d]='%s'", {number(i), card.file.GetFullName()}).wc_str());
    }
    if (!anyEnabled) MainConsole.WriteLine(L"%s", L"No active slots");
    // The running game sees its cards removed and inserted again, and re-reads them.
    sysForceEjectMemoryCards();
    closed.PermitResume();
}

// The first selected row, or -1 when there is none.
int MemoryCardListPanel::SelectedRow() const
{
    return static_cast<int>(m_listView->GetFirstSelected());
}

void MemoryCardListPanel::UpdateUI()
{
    // The create button is the last of the four to be made, so testing it covers the others.
    if (!m_listView || !m_createButton) return;
    const int row = SelectedRow();
    if (row < 0) {
        m_createButton->Enable();
        m_createButton->SetLabel(guiTranslate(L"Create ..."));
        m_createButton->SetToolTip(guiTranslate(L"Create a new memory card."));
        m_renameButton->Disable();
        m_duplicateButton->Disable();
        m_ejectButton->Disable();
        return;
    }
    const MemoryCardListEntry& card = GetCard(row);
    m_renameButton->Enable(card.present);
    m_renameButton->SetToolTip(guiTranslate(L"Rename this memory card ..."));
    m_ejectButton->Enable(card.present);
    m_ejectButton->SetLabel(guiTranslate(card.slot < 0 ? L"Insert ..." : L"Eject"));
    m_ejectButton->SetToolTip(
        guiTranslate(card.slot < 0 ? L"Insert this card to a port ..." : L"Eject the card from this port"));
    m_duplicateButton->Enable(card.present);
    m_duplicateButton->SetToolTip(guiTranslate(L"Create a duplicate of this memory card ..."));
    m_createButton->Enable();
    // One button both creates and deletes, depending on whether the row holds a card. OnCommand
    // decides by the same flag, so label and action must be changed together.
    m_createButton->SetLabel(guiTranslate(card.present ? L"Delete" : L"Create ..."));
    m_createButton->SetToolTip(
        guiTranslate(card.present ? L"Permanently delete this memory card from disk (all "
                                    L"contents are lost)"
                     : card.slot < 0 ? L"Create a new memory card."
                                     : L"Create a new memory card and assign it to this Port."));
}

std::unique_ptr<wxMenu> MemoryCardListPanel::BuildContextMenu(int row)
{
    // The menu's commands act on the selected row: it becomes the clicked one, or none, so that
    // "Create a new card ..." below the rows never deletes a card that was selected before.
    for (long selected = m_listView->GetFirstSelected(); selected >= 0 && selected != row;
         selected = m_listView->GetFirstSelected())
        m_listView->Select(selected, false);
    if (row >= 0) m_listView->Select(row);
    std::unique_ptr<wxMenu> menu(new wxMenu);
    // For a click below the rows this is the separator entry, which holds no card, so the menu
    // offers creation and not the commands for an existing card.
    const MemoryCardListEntry& card = GetCard(row);
    if (card.present) {
        menu->Append(McdMenuId_AssignUnassign,
                     guiTranslate(card.slot < 0 ? L"Insert card ..." : L"Eject card"));
        menu->Append(McdMenuId_Duplicate, guiTranslate(L"Duplicate card ..."));
        menu->Append(McdMenuId_Rename, guiTranslate(L"Rename card ..."));
        menu->Append(McdMenuId_Create, guiTranslate(L"Delete card"));
    } else {
        menu->Append(McdMenuId_Create, guiTranslate(L"Create a new card ..."));
    }
    menu->AppendSeparator();
    menu->Append(McdMenuId_RefreshList, guiTranslate(L"Refresh List"));
    return menu;
}

bool MemoryCardListPanel::DropFolder(const wxArrayString& paths)
{
    // The toolkit hands a dropped folder over without a final separator: the folder must exist.
    if (paths.size() != 1 || !wxDirExists(paths[0])) return false;
    wxDirPickerCtrl* picker = m_folderPicker->GetPicker();
    // Setting the path from code sends no event, so the change event is built and sent by hand, as
    // if the user had picked the folder.
    picker->SetPath(wxDirName(paths[0]).ToString());
    wxFileDirPickerEvent changed(wxEVT_DIRPICKER_CHANGED, picker, picker->GetId(), picker->GetPath());
    picker->GetEventHandler()->ProcessEvent(changed);
    return true;
}

void MemoryCardListPanel::OnCommand(wxCommandEvent& event)
{
    const int row = SelectedRow();
    switch (event.GetId()) {
    case McdMenuId_Create: {
        // With nothing selected this is the separator entry, which is not present, so the command
        // creates an unassigned card.
        MemoryCardListEntry& card = GetCard(row);
        if (card.present)
            DeleteCard(card);
        else
            CreateCard(card);
        break;
    }
    case McdMenuId_Rename:
        if (row >= 0) RenameCard(GetCard(row));
        break;
    case McdMenuId_RefreshList:
        RefreshSelections();
        break;
    case McdMenuId_AssignUnassign:
        if (row >= 0) InsertOrEjectCard(GetCard(row));
        break;
    case McdMenuId_Duplicate:
        if (row >= 0) {
            // A blank entry stands for the file system as the destination. It is dropped after the
            // call; the new file enters the list when DuplicateCard reads the folder again.
            MemoryCardListEntry destination;
            DuplicateCard(GetCard(row), destination);
        }
        break;
    default:
        event.Skip();
    }
}

// Activating a row renames its card, or creates one if the row is an empty port. A row with
// neither a card nor a port is left alone.
void MemoryCardListPanel::OnItemActivated(wxListEvent& event)
{
    MemoryCardListEntry& card = GetCard(static_cast<int>(event.GetIndex()));
    if (card.present)
        RenameCard(card);
    else if (card.slot >= 0)
        CreateCard(card);
}

void MemoryCardListPanel::OnItemRightClick(wxListEvent& event)
{
    std::unique_ptr<wxMenu> menu = BuildContextMenu(static_cast<int>(event.GetIndex()));
    PopupMenu(menu.get());
    // Building the menu may have changed the selection, and the chosen command the cards, so the
    // buttons are brought up to date.
    UpdateUI();
}

void MemoryCardListPanel::OnBeginDrag(wxListEvent& event)
{
    // Just the row number travels with the drag. The data object has to live until DoDragDrop
    // returns, which is after the drop or its cancelling.
    CardRowDataObject data(static_cast<int>(event.GetIndex()));
    wxDropSource source(data, m_listView);
    source.DoDragDrop(wxDrag_AllowMove);
}

// Changes the page's entries alone: uiConfig gets them with the next Apply. Ejecting leaves the
// file on disk, so the refresh lists it among the unassigned cards.
void MemoryCardListPanel::InsertOrEjectCard(MemoryCardListEntry& entry)
{
    if (entry.slot >= 0) {
        entry.enabled = false;
        entry.present = false;
        entry.file.Clear();
        RefreshPorts();
        return;
    }
    if (!entry.present) return;
    const wxString name = entry.file.GetFullName();
    wxArrayString choices;
    // The choices are added in row order, so the selected index can be turned back into a slot by
    // GetSlotIndex. With just the second multitap on, choice 2 is slot 5.
    for (int row = 0; row < GetNumVisiblePorts(); ++row) {
        const MemoryCardListEntry& port = m_cards[GetSlotIndex(row)];
        choices.Add(mcdPortLabel(port.slot) + L"   ( " +
                    (port.present ? port.file.GetFullName() : guiTranslate(L"Empty")) + L" )");
    }
    wxSingleChoiceDialog dialog(this, guiFillIn(guiTranslate(L"Select a target port for '%s'"), {name}),
                                guiTranslate(L"Insert card"), choices);
    if (runModalDialog(dialog) != wxID_OK) return;
    const int choice = dialog.GetSelection();
    if (choice < 0 || choice >= GetNumVisiblePorts()) return;
    MemoryCardListEntry& target = m_cards[GetSlotIndex(choice)];
    // An occupied port keeps its enabled state for the new card, while an empty one is switched
    // on. The card that was there before moves to the unassigned list.
    const bool enabled = target.present ? target.enabled : true;
    const wxFileName file = entry.file;
    // An unassigned card may still be held by a hidden multitap slot; without this step two slots
    // would name the same file.
    UnassignFile(name);
    target.file = file;
    target.present = true;
    target.enabled = enabled;
    RefreshPorts();
}

void MemoryCardListPanel::CreateCard(MemoryCardListEntry& entry)
{
    if (entry.present) {
        MainConsole.WriteLine(L"%s",
                              L"Error: Aborted: create mcd invoked but but a file is already associated.");
        return;
    }
    VmCloseScope closed;
    CreateMemoryCardDialog dialog(this, GetMcdPath(), L"my memory card");
    if (runModalDialog(dialog) != wxID_OK) {
        // A cancelled dialog goes through Apply and the refresh below as well.
        entry.enabled = false;
    } else {
        entry.enabled = true;
        entry.file = wxFileName(dialog.ResultName());
        entry.present = true;
        if (entry.slot < 0)
            MainConsole.WriteLine(
                L"%s",
                guiFillIn(L"Created a new unassigned card file: '%s'", {dialog.ResultName()}).wc_str());
        else
            MainConsole.WriteLine(L"%s", guiFillIn(L"setting new card to slot %u: '%s'",
                                                   {number(entry.slot), dialog.ResultName()})
                                             .wc_str());
    }
    // Apply comes first because it needs the port entry as just set. For an unassigned card it
    // stores nothing new, and DoRefresh finds the file. The entry may belong to a rebuilt list
    // after that and is not touched again.
    Apply();
    DoRefresh();
    closed.PermitResume();
}

void MemoryCardListPanel::DeleteCard(MemoryCardListEntry& entry)
{
    if (!entry.present) {
        MainConsole.WriteLine(L"%s", L"Error: Aborted: delete mcd invoked but but a file is not associated.");
        return;
    }
    const wxString name = entry.file.GetFullName();
    // A card that is not formatted is deleted without a question.
    if (entry.formatted &&
        !MessageDialogs::AskYesNo(
            guiTranslate(L"Delete memory file?"),
            guiFillIn(guiTranslateLongText(
                          L"!Notice:Mcd:Delete",
                          L"You are about to delete the formatted memory card '%s'. All data on this "
                          L"card will be lost!  Are you absolutely and quite positively sure?"),
                      {name})))
        return;
    VmCloseScope closed;
    // The slot is switched off and the change applied before the file is removed, so that no
    // enabled slot refers to it at that moment.
    entry.enabled = false;
    Apply();
    // A failed removal leaves the card listed, which says enough.
    std::remove(GetMcdPath().JoinToPath(name).fn_str());
    DoRefresh();
    closed.PermitResume();
}

void MemoryCardListPanel::RenameCard(MemoryCardListEntry& entry)
{
    if (!entry.present) {
        MainConsole.WriteLine(L"%s", L"Error: Aborted: Rename mcd invoked but no file is associated.");
        return;
    }
    const wxDirName folder = GetMcdPath();
    const wxString caption = guiTranslate(L"Rename memory card");
    const wxString newName = askCardName(
        this, caption,
        guiFillIn(guiTranslate(
                      L"Select a new name for the memory card '%s'\n( '.ps2' will be added automatically)"),
                  {entry.file.GetFullName()}),
        guiTranslate(L"Error (%s)"), folder);
    if (newName.IsEmpty()) return;

    VmCloseScope closed;
    const bool wasEnabled = entry.enabled;
    // The slot is off while the file changes its name; the earlier state is kept in wasEnabled and
    // put back after both success and failure.
    entry.enabled = false;
    Apply();

    const wxString newPath = folder.JoinToPath(newName);
    const wxString oldPath = folder.JoinToPath(entry.file.GetFullPath());
    struct stat st;
    bool renamed = false;
    // rename would silently replace an existing file, so that case is refused beforehand. A folder
    // of that name passes this test, but then rename itself fails.
    if (stat(newPath.fn_str(), &st) == 0 && !S_ISDIR(st.st_mode))
        wxLogError(
            L"%s",
            guiFillIn(L"Failed to rename the file '%s' to '%s' because the destination file already exists.",
                      {oldPath, newPath}));
    else
        renamed = std::rename(oldPath.fn_str(), newPath.fn_str()) == 0;

    entry.enabled = wasEnabled;
    if (!renamed) {
        // Gives the port its card back under the old name before the message waits for the user.
        Apply();
        messageBox(caption, guiTranslate(L"Error: Rename could not be completed.\n"));
    } else {
        // The new name has to be in the entry before Apply, which copies it to uiConfig, and
        // before DoRefresh, which looks for the file by it.
        entry.file = wxFileName(newName);
        Apply();
        DoRefresh();
    }
    closed.PermitResume();
}

bool MemoryCardListPanel::DuplicateCard(MemoryCardListEntry& source, MemoryCardListEntry& destination)
{
    const wxString caption = guiTranslate(L"Duplicate memory card");
    if (!source.present) {
        messageBox(caption, guiTranslate(L"Failed: Can only duplicate an existing card."));
        return false;
    }
    // An occupied port is refused, so a duplicate cannot push out its card. An entry with slot -1
    // is accepted even if it holds a card, because the copy gets a newly asked name of its own.
    if (destination.present && destination.slot != -1) {
        MessageDialogs::Notice(
            guiTranslateLongText(L"!Notice:Mcd:CantDuplicate",
                                 L"Failed: Duplicate is only allowed to an empty PS2-Port or to "
                                 L"the file system."),
            caption);
        return false;
    }
    const wxDirName folder = GetMcdPath();
    const wxString name =
        askCardName(this, caption,
                    guiTranslate(L"Select a name for the duplicate\n( '.ps2' will be added automatically)"),
                    guiTranslate(L"Failed: %s"), folder);
    if (name.IsEmpty()) return false;

    destination.file = wxFileName(name);
    // Kept as a copy for the message shown after the file has been written.
    const wxString sourceName = source.file.GetFullName();
    BusyCursorScope busy;
    VmCloseScope closed;
    const bool copied = copyCardFile(folder.JoinToPath(source.file.GetFullPath()), folder.JoinToPath(name));
    if (copied) {
        messageBox(guiTranslate(L"Success"),
                   guiFillIn(guiTranslate(L"Memory card '%s' duplicated to '%s'."), {sourceName, name}));
        destination.present = true;
        destination.enabled = true;
        // Stores the new card if the destination is a port. The refresh then rebuilds m_unused,
        // after which source and destination may no longer be valid and are not used.
        Apply();
        RefreshPorts();
    } else {
        messageBox(guiTranslate(L"Copy failed!"),
                   guiFillIn(guiTranslateLongText(L"!Notice:Mcd:Copy Failed",
                                                  L"Failed: Destination memory card '%s' is in use."),
                             {name}) +
                       L"\n\n");
    }
    closed.PermitResume();
    return copied;
}
