// Dragging a row of the memory-card list onto another row: a copy duplicates the card; a move
// puts a card into a port, swaps the cards of two ports, or takes a card out of its port.
#pragma once

#include <wx/dataobj.h>
#include <wx/dnd.h>

#include "Utilities/Dependencies.h"

struct MemoryCardListEntry;
class MemoryCardListView;

// The dragged row number (-1 when empty) in one private format.
class CardRowDataObject : public wxDataObjectSimple
{
public:
    explicit CardRowDataObject(int row = -1);

    int Row() const { return m_row; }

    size_t GetDataSize() const override { return sizeof(m_row); }
    bool GetDataHere(void* buffer) const override;
    // Only a 4-byte payload is a row number.
    bool SetData(size_t length, const void* buffer) override;

private:
    s32 m_row;
};

class CardRowDropTarget : public wxDropTarget
{
public:
    explicit CardRowDropTarget(MemoryCardListView* owner);

    wxDragResult OnEnter(wxCoord x, wxCoord y, wxDragResult suggested) override;
    wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult suggested) override;
    void OnLeave() override;
    bool OnDrop(wxCoord x, wxCoord y) override;
    wxDragResult OnData(wxCoord x, wxCoord y, wxDragResult suggested) override;

    // The drop of the dragged row onto the destination row (-1: below the rows); the list is
    // read again unless nothing changed.
    wxDragResult DropRow(int draggedRow, int destinationRow, wxDragResult suggested);
    virtual wxDragResult OnDropCard(MemoryCardListEntry& source, MemoryCardListEntry& destination,
                                    wxDragResult suggested);

private:
    int RowAt(wxCoord x, wxCoord y) const;

    MemoryCardListView* m_owner;
};
