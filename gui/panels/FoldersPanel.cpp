/*
 * Builds one framed folder picker for each row of a constant table, in the table's order, and
 * keeps the pointers under the same index. The texts are translated when the page is built, not in
 * the table.
 */
#include "gui/panels/FoldersPanel.h"

#include <algorithm>

#include "Utilities/Translation.h"
#include "gui/panels/DirPickerPanel.h"

namespace
{
struct FolderRow {
    FolderId folder;
    const wxChar* label;
    const wxChar* browseTitle;
    const wxChar* tipId;
    const wxChar* tip;
};

// The row order is the index order that GetPicker promises, and the picker array has three slots,
// so a new row needs a larger array as well.
const FolderRow folderRows[] = {
    {FolderId_Savestates, L"Savestates:", L"Select folder for Savestates", L"!ContextTip:Folders:Savestates",
     L"This folder is where LUDRA records savestates; which are recorded either by using menus/toolbars, or "
     L"by "
     L"pressing F1/F3 (save/load)."},
    {FolderId_Snapshots, L"Snapshots:", L"Select a folder for Snapshots", L"!ContextTip:Folders:Snapshots",
     L"This folder is where LUDRA saves screenshots.  Actual screenshot image format and style may vary "
     L"depending on the GS plugin being used."},
    {FolderId_Logs, L"Logs/Dumps:", L"Select a folder for logs/dumps", L"!ContextTip:Folders:Logs",
     L"This folder is where LUDRA saves its logfiles and diagnostic dumps.  Most plugins will also adhere to "
     L"this folder, however some older plugins may ignore it."},
};
} // namespace

FoldersPanel::FoldersPanel(wxWindow* parent) : wxPanelWithHelpers(parent, wxVERTICAL)
{
    *this += 5;
    for (size_t i = 0; i < WXSIZEOF(folderRows); ++i) {
        const FolderRow& row = folderRows[i];
        m_pickers[i] =
            new DirPickerPanel(this, row.folder, guiTranslate(row.label), guiTranslate(row.browseTitle));
        guiSetToolTip(m_pickers[i], guiTranslateLongText(row.tipId, row.tip));
        *this += *m_pickers[i] | SizerPresets::SubGroup;
    }
    *this += 5;

    wxSizer* sizer = GetSizer();
    // Set after the pickers are added, so that the height covers them. The width of 475 is a lower
    // bound: wider contents still widen the page.
    sizer->SetMinSize(wxSize(475, std::max(sizer->CalcMin().GetHeight(), sizer->GetMinSize().GetHeight())));
}
