// The memory-card manager's page: the eight card ports (two, and three more behind each
// multitap) and the unused card files of the memory-cards folder. The page keeps its own copy of
// the port assignments until it applies them; every operation on card files holds the machine
// closed, so that the card component has closed its files and reopens the new assignment when
// the machine resumes.
#pragma once

#include <memory>
#include <vector>

#include <wx/datetime.h>
#include <wx/filename.h>

#include "Utilities/Path.h"
#include "gui/panels/BiosSelectorPanel.h"

class wxButton;
class wxListEvent;
class wxMenu;
class DirPickerPanel;
class MemoryCardListView;

// One row of the card list.
struct MemoryCardListEntry {
    // The card index 0-7 of the port holding the card; -1 for a file in no port.
    int slot = -1;
    // A usable card file is behind the row.
    bool present = false;
    // The bare file name when the file lies in the memory-cards folder, else the full path.
    wxFileName file;
    // The file starts with the card format's signature.
    bool formatted = false;
    // Megabytes of card data (1,081,344 bytes each, pages with their spare bytes).
    u32 size = 0;
    wxDateTime modified;
    wxDateTime created;
    // The port is switched on.
    bool enabled = false;
};

// The commands of the buttons and the context menu.
enum McdMenuId {
    McdMenuId_Create = 2184,
    McdMenuId_Rename = 2185,
    McdMenuId_RefreshList = 2186,
    McdMenuId_AssignUnassign = 2187,
    McdMenuId_Duplicate = 2188,
};

// The port's label in the insert choices and the list's first column: " Port-1 / Multitap-1--Port-1"
// for the ports, the multitap's further slots indented below them.
wxString mcdPortLabel(int slot);

// Reads the card file at path into the entry; false (the entry not present) when there is no
// usable card there. A file under 1,024 pages is logged as truncated.
bool mcdEnumerateCard(MemoryCardListEntry& entry, const wxFileName& path, const wxDirName& folder);

// What the list view reads and changes of the page.
class McdListModel
{
public:
    virtual ~McdListModel() = default;

    // The refresh runs later, on the GUI thread.
    virtual void RefreshMcds() const = 0;
    // The visible ports, the separator row, the unused cards.
    virtual int GetLength() const = 0;
    // Row -1 (no selection) is the separator row.
    virtual MemoryCardListEntry& GetCard(int row) = 0;
    // The card index of a port row.
    virtual int GetSlotIndex(int row) const = 0;
    virtual wxDirName GetMcdPath() const = 0;
    virtual void PublicApply() = 0;
    // Any of the eight ports, shown or not, holds a file of that bare name.
    virtual bool IsInUse(const wxString& fileName) const = 0;
    // Empties every port holding a file of that bare name.
    virtual void UnassignFile(const wxString& fileName) = 0;
    virtual bool HasUnusedCards() const = 0;
    // A copy of the source's file under a name the user gives; false when nothing was copied.
    virtual bool DuplicateCard(MemoryCardListEntry& source, MemoryCardListEntry& destination) = 0;
};

// The folder picker, the "Refresh list" button, the list view's column widths and the multitap
// switches the visible ports follow.
class BaseMcdListPanel : public BaseSelectorPanel, public McdListModel
{
public:
    explicit BaseMcdListPanel(wxWindow* parent);

    void RefreshMcds() const override;
    wxDirName GetMcdPath() const override;
    void OnSettingsApplied() override;

    DirPickerPanel* GetFolderPicker() const { return m_folderPicker; }
    wxButton* GetRefreshButton() const { return m_refreshButton; }
    MemoryCardListView* GetListView() const { return m_listView; }

protected:
    // Takes the list view and loads its column widths.
    void SetListView(MemoryCardListView* view);
    void SaveColumnWidths();
    // Takes the configuration's multitap switches; true when either changed.
    bool UpdateMultitaps();

    DirPickerPanel* m_folderPicker = nullptr;
    wxButton* m_refreshButton = nullptr;
    MemoryCardListView* m_listView = nullptr;
    bool m_multitapEnabled[2] = {false, false};
};

class MemoryCardListPanel : public BaseMcdListPanel
{
public:
    explicit MemoryCardListPanel(wxWindow* parent);
    ~MemoryCardListPanel() override;

    int GetLength() const override;
    MemoryCardListEntry& GetCard(int row) override;
    int GetSlotIndex(int row) const override;
    void PublicApply() override { Apply(); }
    bool IsInUse(const wxString& fileName) const override;
    void UnassignFile(const wxString& fileName) override;
    bool HasUnusedCards() const override { return !m_unused.empty(); }
    bool DuplicateCard(MemoryCardListEntry& source, MemoryCardListEntry& destination) override;

    void Apply() override;
    void OnSettingsApplied() override;

    // Re-reads the port entries from their files, then the unused cards.
    virtual void RefreshPorts();
    virtual void ClearListView();
    virtual int GetNumUnused() const { return static_cast<int>(m_unused.size()); }
    virtual int GetNumVisiblePorts() const;
    virtual MemoryCardListEntry& GetUnused(int index) { return m_unused[index]; }
    virtual bool IsSlotVisible(int slot) const;
    virtual void RefreshUnused();
    virtual bool IsUsedByVisiblePort(const wxString& fileName) const;
    virtual void RenameCard(MemoryCardListEntry& entry);
    virtual void CreateCard(MemoryCardListEntry& entry);
    virtual void DeleteCard(MemoryCardListEntry& entry);
    virtual void InsertOrEjectCard(MemoryCardListEntry& entry);

    // The buttons' texts, tool tips and states for the selected row.
    void UpdateUI();
    // The context menu of a row (-1: no row), which becomes the selected one.
    std::unique_ptr<wxMenu> BuildContextMenu(int row);
    // A dropped folder becomes the picker's folder; anything else is refused.
    bool DropFolder(const wxArrayString& paths);
    // The selected row, -1 for none.
    int SelectedRow() const;

    wxButton* GetEjectButton() const { return m_ejectButton; }
    wxButton* GetDuplicateButton() const { return m_duplicateButton; }
    wxButton* GetRenameButton() const { return m_renameButton; }
    wxButton* GetCreateButton() const { return m_createButton; }

protected:
    void DoRefresh() override;
    // The card folder is read again every time.
    bool ValidateEnumerationStatus() override { return false; }

    void OnCommand(wxCommandEvent& event);
    void OnItemActivated(wxListEvent& event);
    void OnItemRightClick(wxListEvent& event);
    void OnBeginDrag(wxListEvent& event);

    MemoryCardListEntry m_cards[8];
    MemoryCardListEntry m_separator;
    std::vector<MemoryCardListEntry> m_unused;

    wxButton* m_ejectButton = nullptr;
    wxButton* m_duplicateButton = nullptr;
    wxButton* m_renameButton = nullptr;
    wxButton* m_createButton = nullptr;
};

// The live page, for the list view's button refresh; null while there is none.
extern MemoryCardListPanel* memoryCardListPanel;
