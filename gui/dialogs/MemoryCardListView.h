// The memory-card manager's card list: a virtual report list whose rows the page gives through
// its model, one drop target for dragged rows, and column widths kept in the UI ini.
#pragma once

#include <wx/listctrl.h>

class IniSettings;
class McdListModel;

class MemoryCardListView : public wxListView
{
public:
    explicit MemoryCardListView(wxWindow* parent);
    ~MemoryCardListView() override;

    // Null detaches: the list then shows nothing.
    void SetInterface(McdListModel* model);
    McdListModel* GetInterface() const { return m_model; }
    void SetCardCount(int count);
    // The row a drag points at, shown highlighted; -1 for none.
    void SetTargetedItem(int row);
    int GetTargetedItem() const { return m_targetedItem; }
    // The widths under "ColumnWidth_" + each column's name, in the ini's current group.
    void LoadSaveColumns(IniSettings& ini);

    wxString OnGetItemText(long item, long column) const override;
    wxListItemAttr* OnGetItemAttr(long item) const override;

private:
    McdListModel* m_model = nullptr;
    int m_targetedItem = -1;
    mutable wxListItemAttr m_targetedAttr;
};
