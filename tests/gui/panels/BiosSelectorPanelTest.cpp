// The BIOS selector over a temporary BIOS folder of small made-up images: what it lists and
// preselects, what it applies, and when it scans the folder again.
#include <gtest/gtest.h>

#include <fstream>

#include <wx/filepicker.h>
#include <wx/listbox.h>

#include "PanelTestSupport.h"
#include "gui/AppConfig.h"
#include "gui/dialogs/FirstTimeWizard.h"
#include "gui/panels/LanguageSelectionPanel.h"
#include "gui/panels/BiosSelectorPanel.h"
#include "gui/panels/DirPickerPanel.h"
#include "gui/panels/PluginSelectorPanel.h"

namespace
{

// The descriptions as the BIOS check words them: the zone padded to seven characters, the
// version, the date as day/month/year, two blanks, the unit.
const wchar_t europe[] = L"Europe  v01.60(13/02/2004)  Console";
// Matches the version string the fake image is written with: 0200JC20001120 gives version 02.00,
// zone J and the date 2000-11-20, shown as 20/11/2000. Japan plus two padding blanks makes seven,
// and one more blank precedes the version.
const wchar_t japan[] = L"Japan   v02.00(20/11/2000)  Console";
const wchar_t usa[] = L"USA     v02.20(15/06/2004)  Console";

void writeFile(const wxString& path, const std::vector<u8>& bytes)
{
    // Binary mode keeps the bytes as given, with no newline translation on Windows.
    std::ofstream out(path.utf8_str().data(), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

class BiosSelectorTest : public SettingsDialogFixture
{
protected:
    void SetUp() override
    {
        // The base fixture comes first, since it creates the temporary folders this one builds in.
        SettingsDialogFixture::SetUp();
        root = wxFromUtf8(folders->root);
        bios = root + L"/bios";
        ASSERT_TRUE(wxMkdir(bios));
        // The names sort as a, b, usbios but the descriptions as b, a, usbios. A selector that
        // mixed up list positions and file positions would therefore pick the wrong one.
        writeFakeBios(bios + L"/a.bin", "0200JC20001120");
        writeFakeBios(bios + L"/b.bin", "0160EC20040213");
        writeFakeBios(bios + L"/usbios", "0220AC20040615"); // a dump without an extension
        const std::string junk = "not a BIOS at all\n";
        writeFile(bios + L"/notes.txt", std::vector<u8>(junk.begin(), junk.end()));
        ASSERT_TRUE(wxMkdir(bios + L"/older"));
        writeFakeBios(bios + L"/older/c.bin", "0100JC20000117"); // sub-folders are not searched
        UseFolder(bios);
        uiConfig().Filenames.Bios = wxFileName(bios + L"/b.bin");
    }
    static void UseFolder(const wxString& folder)
    {
        uiConfig().Folders.UseDefaultBios = false;
        uiConfig().Folders.Bios = wxDirName(folder);
    }
    BiosSelectorPanel* Build()
    {
        BiosSelectorPanel* panel = new BiosSelectorPanel(Page(1, 1));
        // Handling the posted first fill is not the same as scanning: the box stays empty until a
        // test calls Show on the panel.
        pumpEventsUntil([] { return !wxTheApp->HasPendingEvents(); });
        return panel;
    }
    static wxString Selected(BiosSelectorPanel* panel)
    {
        const int sel = panel->GetListBox()->GetSelection();
        // With nothing selected the index is wxNOT_FOUND, which GetString must not be given, so an
        // empty string stands for no choice.
        return sel == wxNOT_FOUND ? wxString() : panel->GetListBox()->GetString(sel);
    }
    static void Select(BiosSelectorPanel* panel, const wxString& description)
    {
        panel->GetListBox()->SetStringSelection(description);
    }
    static std::vector<wxString> Listed(BiosSelectorPanel* panel)
    {
        std::vector<wxString> listed;
        for (unsigned i = 0; i < panel->GetListBox()->GetCount(); ++i)
            listed.push_back(panel->GetListBox()->GetString(i));
        return listed;
    }

    wxString root;
    wxString bios;
};

TEST_F(BiosSelectorTest, ListsEveryImageOfTheFolderByDescriptionAndAppliesTheChosenOne)
{
    BiosSelectorPanel* panel = Build();
    EXPECT_EQ(L"listBox", panel->GetListBox()->GetName());
    EXPECT_LE(96, panel->GetListBox()->GetMinSize().GetHeight());
    panel->Show();

    const std::vector<wxString> expected = {europe, japan, usa};
    EXPECT_EQ(expected, Listed(panel)) << "sorted by description; the text file and the sub-folder left out";
    EXPECT_EQ(europe, Selected(panel)) << "the configured BIOS";

    struct Row {
        const wchar_t* description;
        const wchar_t* file;
    };
    // The configured file starts as b.bin, and the order of the rows makes each apply change it:
    // to usbios, then a.bin, then back to b.bin.
    const Row rows[] = {{usa, L"/usbios"}, {japan, L"/a.bin"}, {europe, L"/b.bin"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        Select(panel, row.description);
        RecordingResponder popups([](size_t) { return wxID_OK; });
        EXPECT_TRUE(List().ApplyAll());
        EXPECT_TRUE(popups.seen.empty());
        EXPECT_EQ(bios + row.file, uiConfig().Filenames.Bios.GetFullPath())
            << "the entry's own file although the box sorted them";
    }
}

TEST_F(BiosSelectorTest, AMissingFolderListsNothingAndApplyingRefusesWithTheSelectionMessage)
{
    UseFolder(root + L"/nowhere");
    BiosSelectorPanel* panel = Build();
    panel->Show();
    EXPECT_EQ(0u, panel->GetListBox()->GetCount());
    const wxString before = uiConfigText(uiConfig());
    // Starts on another page, so that ending on page 1 shows the refusal turned the book.
    book->SetSelection(0);
    RecordingResponder popups([](size_t) { return wxID_OK; });

    // The selector joins the list before the folder panel inside it, so its refusal ends the apply
    // before that panel has its turn.
    EXPECT_FALSE(List().ApplyAll());

    ASSERT_EQ(1u, popups.seen.size()) << "refused before the folder panel asks about its folder";
    EXPECT_EQ(L"Cannot apply settings...", popups.seen[0].title);
    EXPECT_TRUE(
        popups.seen[0].Shows(L"Please select a valid BIOS.  If you are unable to make a valid selection "
                             L"then press Cancel to close the Configuration panel."));
    EXPECT_EQ(1, book->GetSelection()) << "the BIOS page";
    EXPECT_EQ(before, uiConfigText(uiConfig()));
}

TEST_F(BiosSelectorTest, ChoosingAnotherFolderWithThePickerRefillsAtOnce)
{
    const wxString other = root + L"/other";
    ASSERT_TRUE(wxMkdir(other));
    writeFakeBios(other + L"/d.bin", "0190AC20030701");
    BiosSelectorPanel* panel = Build();
    panel->Show();
    ASSERT_EQ(3u, panel->GetListBox()->GetCount());

    wxDirPickerCtrl* picker = panel->GetFolderPicker()->GetPicker();
    picker->SetPath(other);
    // Setting the path and delivering the event by hand stands in for a user's choice; the picker
    // and the event both carry the new folder, so a handler may read either.
    wxFileDirPickerEvent chosen(wxEVT_DIRPICKER_CHANGED, picker, picker->GetId(), other);
    picker->GetEventHandler()->ProcessEvent(chosen);

    // The date in 0190AC20030701 is year, month, day, so 0701 is the first of July and is shown as
    // 01/07.
    const std::vector<wxString> expected = {L"USA     v01.90(01/07/2003)  Console"};
    EXPECT_EQ(expected, Listed(panel));
    EXPECT_EQ(L"", Selected(panel)) << "the configured BIOS is not in this folder";
}

TEST_F(BiosSelectorTest, ShowingAgainRefillsOnlyWhenTheFilesChanged)
{
    BiosSelectorPanel* panel = Build();
    panel->Show();
    Select(panel, usa);

    // The choice differs from the configured European image, so a needless refill would show by
    // jumping back to it.
    panel->Show();
    EXPECT_EQ(usa, Selected(panel)) << "same files: the unapplied choice stays";

    writeFakeBios(bios + L"/e.bin", "0170JC20050310");
    panel->Show();
    // The new image lands between the others: v01.70 sorts before v02.00 under the same zone.
    const std::vector<wxString> expected = {europe, L"Japan   v01.70(10/03/2005)  Console", japan, usa};
    EXPECT_EQ(expected, Listed(panel));
    EXPECT_EQ(europe, Selected(panel)) << "refilled: the configured one again";
}

TEST_F(BiosSelectorTest, RefreshListAlwaysRefillsFromTheConfiguration)
{
    BiosSelectorPanel* panel = Build();
    panel->Show();
    Select(panel, japan);
    // The panel's own button; the folder panel inside has one of the same name.
    wxWindow* refresh = nullptr;
    // GetChildren lists direct children only, so the folder panel's button of the same name is not
    // met here. The label check below confirms the choice.
    for (wxWindow* child : panel->GetChildren())
        if (child->GetName() == L"button") refresh = child;
    ASSERT_NE(nullptr, refresh);
    ASSERT_EQ(L"Refresh list", refresh->GetLabel());

    wxCommandEvent click(wxEVT_BUTTON, refresh->GetId());
    click.SetEventObject(refresh);
    refresh->GetEventHandler()->ProcessEvent(click);

    EXPECT_EQ(3u, panel->GetListBox()->GetCount());
    EXPECT_EQ(europe, Selected(panel)) << "the unapplied choice is lost";
}

TEST_F(BiosSelectorTest, ApplyingBeforeThePageWasEverShownKeepsTheConfiguredBios)
{
    // Differs from the b.bin set by the fixture, and is set before the panel is built, so the
    // final check cannot pass on a leftover value.
    uiConfig().Filenames.Bios = wxFileName(bios + L"/a.bin");
    BiosSelectorPanel* panel = Build();
    EXPECT_EQ(0u, panel->GetListBox()->GetCount()) << "not scanned yet";

    // An empty box does not mean the same in both cases: after a scan that found nothing applying
    // refuses, but before any scan the configured file is kept.
    EXPECT_TRUE(List().ApplyAll());
    EXPECT_EQ(bios + L"/a.bin", uiConfig().Filenames.Bios.GetFullPath());
}

TEST_F(BiosSelectorTest, TheFirstTimeWizardsBiosPageHoldsTheSelectorInItsOwnApplyList)
{
    FirstTimeWizard wizard;
    BiosSelectorPanel* panel = nullptr;
    for (wxWindow* child : wizard.Page(2)->GetChildren())
        if (BiosSelectorPanel* found = dynamic_cast<BiosSelectorPanel*>(child)) panel = found;
    ASSERT_NE(nullptr, panel);
    // The selector and the folder panel inside it, in construction order.
    ASSERT_EQ(2u, wizard.Page(2)->GetApplyList().panels.size());
    // Order counts here as in the settings dialog: the selector is asked before its folder panel.
    EXPECT_EQ(panel, wizard.Page(2)->GetApplyList().panels[0]);
    EXPECT_EQ(panel->GetFolderPicker(), wizard.Page(2)->GetApplyList().panels[1]);
    // The welcome page's language choice joins its own page's list only.
    ASSERT_EQ(1u, wizard.Page(0)->GetApplyList().panels.size());
    EXPECT_NE(nullptr, dynamic_cast<LanguageSelectionPanel*>(wizard.Page(0)->GetApplyList().panels[0]));
    // The plugin page's selector and its folder panel join the plugin page's list.
    ASSERT_EQ(2u, wizard.Page(1)->GetApplyList().panels.size());
    EXPECT_EQ(wizard.GetPluginPanel(), wizard.Page(1)->GetApplyList().panels[0]);

    panel->Show();
    EXPECT_EQ(3u, panel->GetListBox()->GetCount());
    Select(panel, usa);
    // Applies this page's own list, not the list of the fixture's dialog.
    EXPECT_TRUE(wizard.Page(2)->GetApplyList().ApplyAll());
    EXPECT_EQ(bios + L"/usbios", uiConfig().Filenames.Bios.GetFullPath());
}

} // namespace
