/*
 * Carries the number of a dragged row and turns the drop into a copy or move of memory cards.
 * While the pointer moves, the row beneath it is marked as the target; leaving or dropping clears
 * the mark. After a drop OnData fetches the number, DropRow checks it against the model, and
 * OnDropCard changes the two entries.
 */
#include "gui/panels/MemoryCardDragDrop.h"

#include <cstring>

#include "gui/dialogs/MemoryCardListView.h"
#include "gui/panels/MemoryCardListPanel.h"

// GTK knows a private format only by a name of its own; its type is the toolkit's private one.
CardRowDataObject::CardRowDataObject(int row)
    : wxDataObjectSimple(wxDataFormat(L"application/x-ludra-card-row")), m_row(row)
{
}

bool CardRowDataObject::GetDataHere(void* buffer) const
{
    std::memcpy(buffer, &m_row, sizeof(m_row));
    return true;
}

bool CardRowDataObject::SetData(size_t length, const void* buffer)
{
    // Only a payload of exactly one int is taken, so the copy neither reads too far nor fills
    // m_row in part.
    if (length != sizeof(m_row)) return false;
    std::memcpy(&m_row, buffer, sizeof(m_row));
    return true;
}

CardRowDropTarget::CardRowDropTarget(MemoryCardListView* owner) : m_owner(owner)
{
    // The drop target owns the data object and deletes it.
    SetDataObject(new CardRowDataObject);
}

int CardRowDropTarget::RowAt(wxCoord x, wxCoord y) const
{
    int flags = 0;
    // Gives -1 where the point is on no row.
    return static_cast<int>(m_owner->HitTest(wxPoint(x, y), flags));
}

wxDragResult CardRowDropTarget::OnEnter(wxCoord x, wxCoord y, wxDragResult suggested)
{
    return OnDragOver(x, y, suggested);
}

wxDragResult CardRowDropTarget::OnDragOver(wxCoord x, wxCoord y, wxDragResult suggested)
{
    m_owner->SetTargetedItem(RowAt(x, y));
    return suggested;
}

void CardRowDropTarget::OnLeave()
{
    m_owner->SetTargetedItem(-1);
}

bool CardRowDropTarget::OnDrop(wxCoord, wxCoord)
{
    return true;
}

wxDragResult CardRowDropTarget::OnData(wxCoord x, wxCoord y, wxDragResult suggested)
{
    m_owner->SetTargetedItem(-1);
    const int destination = RowAt(x, y);
    // GetData copies the payload into the data object; Row() holds the dragged number only after
    // that.
    if (!GetData()) return wxDragNone;
    return DropRow(static_cast<CardRowDataObject*>(GetDataObject())->Row(), destination, suggested);
}

wxDragResult CardRowDropTarget::DropRow(int draggedRow, int destinationRow, wxDragResult suggested)
{
    McdListModel* model = m_owner->GetInterface();
    if (!model) return wxDragNone;
    // The payload may come from another instance of the program, whose rows are not ours.
    const int length = model->GetLength();
    if (draggedRow < -1 || draggedRow >= length) return wxDragNone;
    // A bad source refuses the drop, but a bad destination counts as no row: with 8 rows, 8
    // becomes -1.
    if (destinationRow < -1 || destinationRow >= length) destinationRow = -1;
    const wxDragResult result =
        OnDropCard(model->GetCard(draggedRow), model->GetCard(destinationRow), suggested);
    if (result != wxDragNone) model->RefreshMcds();
    return result;
}

wxDragResult CardRowDropTarget::OnDropCard(MemoryCardListEntry& source, MemoryCardListEntry& destination,
                                           wxDragResult suggested)
{
    McdListModel* model = m_owner->GetInterface();
    if (!model || source.slot == destination.slot) return wxDragNone;
    if (suggested == wxDragCopy) return model->DuplicateCard(source, destination) ? wxDragCopy : wxDragNone;
    if (suggested != wxDragMove || !source.present) return suggested;

    // Copies, because the destination is overwritten before its old values go to the source.
    const wxFileName destinationFile = destination.file;
    const bool destinationPresent = destination.present;
    // One file is never in two ports.
    const wxString name = source.file.GetFullName();
    if (source.slot == -1 && model->IsInUse(name)) model->UnassignFile(name);
    destination.file = source.file;
    // Must precede the next line, which overwrites present: an occupied destination keeps its
    // switch, an empty one is turned on.
    destination.enabled = destination.present ? destination.enabled : true;
    destination.present = source.present;
    // Two ports swap: A in 0 dropped on B in 1 leaves B in 0. Dropped on no port, the source is
    // emptied and disabled.
    if (destination.slot != -1) {
        source.file = destinationFile;
        source.present = destinationPresent;
    } else {
        source.file.Clear();
        source.present = false;
        source.enabled = false;
    }
    return wxDragMove;
}
