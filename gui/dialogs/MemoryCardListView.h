// The memory-card manager's card list: a virtual report list whose rows the page gives through
// its model, one drop target for dragged rows, and column widths kept in the UI ini.
#pragma once

#include <vector>

#include <wx/listctrl.h>

#include "gui/panels/HelperControls.h"

class IniSettings;
class McdListModel;

struct ListViewColumnInfo {
    const wxChar* name;
    int width;
    wxListColumnFormat align;
};

// A card list of some columns over a model.
class BaseMcdListView : public CallbackListView
{
public:
    explicit BaseMcdListView(wxWindow* parent);

    // Without a model the count is 0.
    virtual void SetCardCount(int count) = 0;
    // Null detaches: the list then shows nothing.
    virtual void SetInterface(McdListModel* model);
    // The widths under "ColumnWidth_" + each column's translated name, in the ini's current group.
    virtual void LoadSaveColumns(IniSettings& ini);
    virtual const ListViewColumnInfo& GetColumnInfo(int column) const = 0;
    virtual McdListModel* GetInterface() const { return m_model; }
    // The row a drag points at; -1 for none.
    virtual void SetTargetedItem(int row);

    // The columns' widths before any are loaded: each its default or its least width.
    int GetDefaultColumnsWidth() const;
    int GetTargetedItem() const { return m_targetedItem; }
    int CardCount() const { return m_itemCount; }

protected:
    // The columns of the table, in order.
    void CreateColumns(int count);
    // Widens the column's least width to show each text whole, with the margin of its heading.
    void FitColumnTo(int column, const std::vector<wxString>& texts);

    McdListModel* m_model = nullptr;
    int m_itemCount = 0;
    int m_targetedItem = -1;
    int m_columnCount = 0;
    // Per column, the least width: its heading, and the program's own texts in it, whole.
    std::vector<int> m_leastWidths;
};

class MemoryCardListView : public BaseMcdListView
{
public:
    explicit MemoryCardListView(wxWindow* parent);
    ~MemoryCardListView() override;

    wxString OnGetItemText(long item, long column) const override;
    int OnGetItemImage(long item) const override;
    int OnGetItemColumnImage(long item, long column) const override;
    wxListItemAttr* OnGetItemAttr(long item) const override;

    void SetCardCount(int count) override;
    const ListViewColumnInfo& GetColumnInfo(int column) const override;

private:
    // One for every row, reset on each call.
    mutable wxListItemAttr m_attr;
};
