// The folders page of the components dialog: where savestates, snapshots and logs go. The page
// stores nothing itself; each folder's picker applies with the dialog on its own.
#pragma once

#include "gui/dialogs/DialogWithHelpers.h"

class DirPickerPanel;

class FoldersPanel : public wxPanelWithHelpers
{
public:
    explicit FoldersPanel(wxWindow* parent);

    // 0 savestates, 1 snapshots, 2 logs.
    DirPickerPanel* GetPicker(int index) const { return m_pickers[index]; }

private:
    DirPickerPanel* m_pickers[3] = {};
};
