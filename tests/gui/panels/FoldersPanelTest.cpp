// The Folders page: its three folder pickers in order with their labels, browse titles and tool
// tips, and its least width.
#include <gtest/gtest.h>

#include <wx/filepicker.h>
#include <wx/statbox.h>
#include <wx/tooltip.h>

#include "PanelTestSupport.h"
#include "gui/AppConfig.h"
#include "gui/panels/DirPickerPanel.h"
#include "gui/panels/FoldersPanel.h"

namespace
{

using FoldersPanelTest = SettingsDialogFixture;

// The title of the folder chooser that the picker's button opens. With a text field GTK's picker
// is the toolkit's own button, which keeps the title to itself; a derived class may read it.
struct ChooserTitle : wxGenericDirButton {
    static wxString Of(wxDirPickerCtrl* picker)
    {
        // The cast gives null when the picker uses another kind of button. The placeholder text
        // then makes the title comparison fail readably instead of crashing.
        auto* button = dynamic_cast<wxGenericFileDirButton*>(picker->GetPickerCtrl());
        // The member is protected, so its address may be taken only through the derived class. As
        // it is declared in the base, the resulting pointer has the base's type and applies to a
        // button that is not a ChooserTitle.
        return button ? button->*(&ChooserTitle::m_message) : wxString(L"(no chooser button)");
    }
};

TEST_F(FoldersPanelTest, ThreePickersInOrderWithTheirLabelsTitlesAndToolTips)
{
    FoldersPanel* panel = new FoldersPanel(Page(0, 0));
    struct Row {
        FolderId folder;
        const wchar_t* label;
        const wchar_t* title;
        const wchar_t* toolTip;
    };
    const Row rows[] = {
        {FolderId_Savestates, L"Savestates:", L"Select folder for Savestates",
         L"This folder is where LUDRA records savestates; which are recorded either by using menus/toolbars, "
         L"or "
         L"by pressing F1/F3 (save/load)."},
        {FolderId_Snapshots, L"Snapshots:", L"Select a folder for Snapshots",
         L"This folder is where LUDRA saves screenshots.  Actual screenshot image format and style may vary "
         L"depending on the GS plugin being used."},
        {FolderId_Logs, L"Logs/Dumps:", L"Select a folder for logs/dumps",
         L"This folder is where LUDRA saves its logfiles and diagnostic dumps.  Most plugins will also "
         L"adhere "
         L"to this folder, however some older plugins may ignore it."},
    };
    // Pins the numeric values, so that reordering the enumeration fails here.
    ASSERT_EQ(5, FolderId_Savestates);
    ASSERT_EQ(4, FolderId_Snapshots);
    ASSERT_EQ(7, FolderId_Logs);

    std::vector<DirPickerPanel*> inOrder;
    // Sizer children are kept in layout order, so this gives the pickers from first to last.
    // Spacers and nested sizers have no window, and the cast drops them along with other controls.
    for (wxSizerItem* item : panel->GetSizer()->GetChildren())
        if (auto* picker = dynamic_cast<DirPickerPanel*>(item->GetWindow())) inOrder.push_back(picker);
    // Must stop the test on a mismatch, because the loop indexes three entries.
    ASSERT_EQ(3u, inOrder.size());
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(wxString(rows[i].label));
        DirPickerPanel* picker = inOrder[i];
        EXPECT_EQ(panel->GetPicker(i), picker);
        EXPECT_EQ(rows[i].folder, picker->GetFolderId());
        // The label belongs to the static box around the picker's content, reached through the
        // panel's own sizer.
        auto* box = dynamic_cast<wxStaticBoxSizer*>(picker->GetSizer());
        ASSERT_NE(nullptr, box);
        EXPECT_EQ(rows[i].label, box->GetStaticBox()->GetLabel());
        EXPECT_NE(nullptr, picker->GetUseDefaultCheck()) << "the full form";
        EXPECT_EQ(rows[i].title, ChooserTitle::Of(picker->GetPicker()));
        ASSERT_NE(nullptr, picker->GetToolTip());
        // The panel stores its tip already wrapped, so the expected text goes through the same
        // wrapping for the same window.
        EXPECT_EQ(guiWrapToolTipText(picker, rows[i].toolTip), picker->GetToolTip()->GetTip());
        EXPECT_EQ(0, picker->OwnerPage()) << "each picker joined the dialog's list on its page";
    }
    EXPECT_EQ(3u, List().panels.size()) << "the page itself applies nothing";
}

TEST_F(FoldersPanelTest, ThePageIsAtLeast475PixelsWideWithShortPaths)
{
    // Short paths keep the text from widening the page, so the width measured comes from the
    // page's own minimum.
    for (FolderId id : {FolderId_Savestates, FolderId_Snapshots, FolderId_Logs})
        uiConfig().Folders.Set(id, wxDirName(L"/a"), false);
    FoldersPanel* panel = new FoldersPanel(Page(0, 0));
    EXPECT_GE(panel->GetBestSize().GetWidth(), 475);
    // The sizer is checked as well as the window, so the minimum must also hold in the layout
    // itself.
    EXPECT_GE(panel->GetSizer()->GetMinSize().GetWidth(), 475);
    EXPECT_GT(panel->GetSizer()->GetMinSize().GetHeight(), 0);
}

} // namespace
