/*
 * Feeds a virtual list control from a model: the control asks for text, image and attributes by
 * row number, and nothing is copied into the list. The constructor creates the columns and
 * measures the program's own texts, which gives least widths that restored widths may not go
 * below. Every change of the row count goes through SetCardCount, which also updates the
 * surrounding panel. The model is held as a plain pointer, so it must stay valid until
 * SetInterface replaces or detaches it.
 */
#include "gui/dialogs/MemoryCardListView.h"

#include <algorithm>

#include <wx/colour.h>
#include <wx/settings.h>

#include "Utilities/IniSettings.h"
#include "Utilities/Translation.h"
#include "gui/AppConfig.h"
#include "gui/panels/MemoryCardDragDrop.h"
#include "gui/panels/MemoryCardListPanel.h"

namespace
{
const int columnCount = 6;

wxString dateText(const wxDateTime& date)
{
    // An invalid date, which the toolkit refuses to format, gives an empty text; %x is the
    // locale's own date form.
    return date.IsValid() ? date.Format(L"%x") : wxString();
}

// The bare name for a file directly in the memory-cards folder (the page keeps those relative),
// else the full path.
wxString cardFileText(const wxFileName& file)
{
    if (!file.IsAbsolute()) return file.GetFullPath();
    // With the cards in /cards, the file /cards/a.ps2 shows as a.ps2, while /cards/old/a.ps2 keeps
    // its full path.
    if (wxFileName::DirName(file.GetPath()).SameAs(uiConfig().Folders.MemoryCards)) return file.GetFullName();
    return file.GetFullPath();
}
} // namespace

BaseMcdListView::BaseMcdListView(wxWindow* parent) : CallbackListView(parent) {}

// Called from the derived constructor, because GetColumnInfo is still pure virtual while the base
// is being built. It appends to m_leastWidths, so it runs once per list and before anything that
// indexes those widths.
void BaseMcdListView::CreateColumns(int count)
{
    m_columnCount = count;
    for (int i = 0; i < count; ++i) {
        const ListViewColumnInfo& info = GetColumnInfo(i);
        m_leastWidths.push_back(
            guiInsertColumn(*this, i, info.name, info.align, info.width < 0 ? wxLIST_AUTOSIZE : info.width));
    }
}

void BaseMcdListView::FitColumnTo(int column, const std::vector<wxString>& texts)
{
    // The least width still holds only the heading here, so the difference is the heading's
    // margin: 70 pixels for a 50 pixel heading leave 20, and a 90 pixel text then needs 110. A
    // second call for the same column would count the earlier widening as margin.
    const int margin = m_leastWidths[column] - GetTextExtent(GetColumnInfo(column).name).x;
    for (const wxString& text : texts)
        m_leastWidths[column] = std::max(m_leastWidths[column], GetTextExtent(text).x + margin);
    // Only ever widens; a column that is already wide enough keeps its width.
    if (GetColumnWidth(column) < m_leastWidths[column]) SetColumnWidth(column, m_leastWidths[column]);
}

int BaseMcdListView::GetDefaultColumnsWidth() const
{
    int total = 0;
    for (int i = 0; i < m_columnCount; ++i)
        total += std::max(GetColumnInfo(i).width, m_leastWidths[i]);
    return total;
}

void BaseMcdListView::SetInterface(McdListModel* model)
{
    // Set before the count, since SetCardCount looks at the model and forces 0 rows without one.
    m_model = model;
    SetCardCount(model ? model->GetLength() : 0);
}

void BaseMcdListView::SetTargetedItem(int row)
{
    // Only the row losing the mark and the row gaining it are repainted. Both are checked against
    // the item count, because the list may have shrunk since the old row was marked.
    if (row == m_targetedItem) return;
    if (m_targetedItem != -1 && m_targetedItem < GetItemCount()) RefreshItem(m_targetedItem);
    m_targetedItem = row;
    if (row >= 0 && row < GetItemCount()) RefreshItem(row);
}

void BaseMcdListView::LoadSaveColumns(IniSettings& ini)
{
    for (int i = 0; i < m_columnCount; ++i) {
        const ListViewColumnInfo& info = GetColumnInfo(i);
        wxString key = L"ColumnWidth_";
        key += info.name;
        const int current = GetColumnWidth(i);
        // A negative width is a marker and no size; cast to unsigned, -1 would become 4294967295,
        // so the default stands in for it.
        u32 width = current < 0 ? static_cast<u32>(info.width) : static_cast<u32>(current);
        ini.ValueUint(key, width, static_cast<u32>(info.width));
        // A width kept under another font, or before the columns kept their texts whole, still
        // shows them.
        if (ini.IsLoading()) SetColumnWidth(i, std::max(static_cast<int>(width), m_leastWidths[i]));
    }
}

// ---------------------------------------------------------------------------------------------

MemoryCardListView::MemoryCardListView(wxWindow* parent) : BaseMcdListView(parent)
{
    CreateColumns(columnCount);
    // The port labels and the separator row are the program's own texts: shown whole, so that
    // the multitap's ports stay apart.
    std::vector<wxString> ports;
    for (int slot = 0; slot < 8; ++slot)
        ports.push_back(mcdPortLabel(slot));
    FitColumnTo(0, ports);
    FitColumnTo(1, {guiTranslate(L"[-- Unused cards --]"), guiTranslate(L"[-- No unused cards --]")});
    // The window owns its drop target and deletes it.
    SetDropTarget(new CardRowDropTarget(this));
}

MemoryCardListView::~MemoryCardListView() = default;

const ListViewColumnInfo& MemoryCardListView::GetColumnInfo(int column) const
{
    static const wchar_t* const names[columnCount] = {L"PS2 Port",  L"Card (file) name", L"Card size",
                                                      L"Formatted", L"Last Modified",    L"Created on"};
    static const int widths[columnCount] = {154, 126, 60, 80, 85, 85};
    // Translated on the first call; the texts live as long as the program.
    static wxString translated[columnCount];
    static ListViewColumnInfo columns[columnCount];
    static bool made = false;
    if (!made) {
        for (int i = 0; i < columnCount; ++i) {
            translated[i] = guiTranslate(names[i]);
            // The name points into the static string's buffer, so that string must not change once
            // the table is made.
            columns[i] = {translated[i].wc_str(), widths[i], wxLIST_FORMAT_LEFT};
        }
        made = true;
    }
    return columns[column];
}

void MemoryCardListView::SetCardCount(int count)
{
    // Keeps the control from asking for rows that no model can answer.
    if (!m_model) count = 0;
    SetItemCount(count);
    m_itemCount = count;
    Refresh();
    // The panel pointer can be null; when set, the panel is told last, with the new count already
    // in place.
    if (memoryCardListPanel) memoryCardListPanel->UpdateUI();
}

wxString MemoryCardListView::OnGetItemText(long item, long column) const
{
    // Guards against a row number that the model no longer covers.
    if (!m_model || item < 0 || item >= m_model->GetLength()) return wxString();
    const MemoryCardListEntry& entry = m_model->GetCard(static_cast<int>(item));
    switch (column) {
    case 0:
        // Only a row that belongs to a port has a label; the separator and the unused files have a
        // negative slot.
        return entry.slot < 0 ? wxString() : mcdPortLabel(entry.slot);
    case 1:
        // Three kinds of rows meet here: a present card shows its file, an empty port shows
        // nothing, and an absent entry with slot -1 is the separator, whose text depends on
        // whether unused cards follow.
        if (entry.present) return L"  " + cardFileText(entry.file);
        if (entry.slot != -1) return wxString();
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

int MemoryCardListView::OnGetItemImage(long) const
{
    return -1;
}

int MemoryCardListView::OnGetItemColumnImage(long item, long column) const
{
    return column == 0 ? OnGetItemImage(item) : -1;
}

wxListItemAttr* MemoryCardListView::OnGetItemAttr(long item) const
{
    // The one attribute object serves all rows, so without this reset the colours of the row asked
    // for before would carry over.
    m_attr = wxListItemAttr();
    if (!m_model || item < 0 || item >= m_model->GetLength()) return nullptr;
    static const wxColour lightGrey = wxTheColourDatabase->Find(L"LIGHT GREY");
    const MemoryCardListEntry& entry = m_model->GetCard(static_cast<int>(item));
    // What the machine would not see: a switched-off card, the separator, the unused files.
    if (entry.slot == -1 || (entry.present && !entry.enabled)) m_attr.SetTextColour(lightGrey);
    // The row a dragged card would drop on, marked as the list marks a selection.
    if (item == m_targetedItem) {
        // Set after the grey, so that a greyed row under the drag still gets the highlight's text
        // colour.
        m_attr.SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT));
        m_attr.SetTextColour(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT));
    }
    return &m_attr;
}
