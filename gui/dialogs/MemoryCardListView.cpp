#include "gui/dialogs/MemoryCardListView.h"

#include <wx/settings.h>

#include "Utilities/IniSettings.h"
#include "Utilities/Translation.h"
#include "gui/panels/MemoryCardDragDrop.h"
#include "gui/panels/MemoryCardListPanel.h"

namespace
{
struct Column {
    const wchar_t* name;
    int width;
};
const Column columns[] = {
    {L"PS2 Port", 154}, {L"Card (file) name", 126}, {L"Card size", 60},
    {L"Formatted", 80}, {L"Last Modified", 85},     {L"Created on", 85},
};

wxString dateText(const wxDateTime& date)
{
    return date.IsValid() ? date.Format(L"%x") : wxString();
}
} // namespace

MemoryCardListView::MemoryCardListView(wxWindow* parent)
    : wxListView(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                 wxLC_REPORT | wxLC_VIRTUAL | wxLC_SINGLE_SEL, wxDefaultValidator, L"listCtrl")
{
    for (const Column& column : columns)
        AppendColumn(guiTranslate(column.name), wxLIST_FORMAT_LEFT, column.width);
    m_targetedAttr.SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT));
    m_targetedAttr.SetTextColour(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT));
    SetDropTarget(new CardRowDropTarget(this));
}

MemoryCardListView::~MemoryCardListView() = default;

void MemoryCardListView::SetInterface(McdListModel* model)
{
    m_model = model;
    SetCardCount(model ? model->GetLength() : 0);
}

void MemoryCardListView::SetCardCount(int count)
{
    SetItemCount(m_model ? count : 0);
    Refresh();
    if (memoryCardListPanel) memoryCardListPanel->UpdateUI();
}

void MemoryCardListView::SetTargetedItem(int row)
{
    if (row == m_targetedItem) return;
    const int previous = m_targetedItem;
    m_targetedItem = row;
    if (previous >= 0 && previous < GetItemCount()) RefreshItem(previous);
    if (row >= 0 && row < GetItemCount()) RefreshItem(row);
}

void MemoryCardListView::LoadSaveColumns(IniSettings& ini)
{
    for (int i = 0; i < static_cast<int>(sizeof(columns) / sizeof(columns[0])); ++i) {
        wxString key = L"ColumnWidth_";
        key += guiTranslate(columns[i].name);
        const int current = GetColumnWidth(i);
        u32 width = current < 0 ? static_cast<u32>(columns[i].width) : static_cast<u32>(current);
        ini.ValueUint(key, width, static_cast<u32>(columns[i].width));
        if (ini.IsLoading()) SetColumnWidth(i, static_cast<int>(width));
    }
}

wxString MemoryCardListView::OnGetItemText(long item, long column) const
{
    if (!m_model || item < 0 || item >= m_model->GetLength()) return wxString();
    const MemoryCardListEntry& entry = m_model->GetCard(static_cast<int>(item));
    switch (column) {
    case 0:
        return entry.slot < 0 ? wxString() : mcdPortLabel(entry.slot);
    case 1:
        if (entry.present) return L"  " + entry.file.GetFullPath();
        if (entry.slot >= 0) return wxString();
        return guiTranslate(m_model->HasUnusedCards() ? L"[-- Unused cards --]" : L"[-- No unused cards --]");
    case 2:
        return L"  " + (entry.present ? wxString::Format(L"%u MB", entry.size) : wxString());
    case 3:
        return L"  " + (entry.present ? guiTranslate(entry.formatted ? L"Yes" : L"No") : wxString());
    case 4:
        return L"  " + (entry.present ? dateText(entry.modified) : wxString());
    case 5:
        return L"  " + (entry.present ? dateText(entry.created) : wxString());
    default:
        return wxString();
    }
}

wxListItemAttr* MemoryCardListView::OnGetItemAttr(long item) const
{
    return item >= 0 && item == m_targetedItem ? &m_targetedAttr : nullptr;
}
