// The folder picker panel in a real applicable dialog: what it loads, the "Use default setting"
// box, applying a folder that does not exist, the compact form, and "Open in Explorer".
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/config.h>
#include <wx/filepicker.h>

#include "PanelTestSupport.h"
#include "gui/AppConfig.h"
#include "gui/MessageBoxes.h"
#include "gui/UserMode.h"
#include "gui/panels/BiosSelectorPanel.h"
#include "gui/panels/DirPickerPanel.h"
#include "gui/panels/HelperControls.h"

namespace
{

// A folder-dependent list that counts its scans.
class CountingSelector : public BaseSelectorPanel
{
public:
    using BaseSelectorPanel::BaseSelectorPanel;
    void Apply() override {}
    void OnSettingsApplied() override {}
    int scans = 0;
    int refreshes = 0;

protected:
    bool ValidateEnumerationStatus() override
    {
        // A test reads this counter before and after an action and compares the difference, so
        // scans made while the dialog is being built do not matter. The false result goes back to
        // the base class on each call, so no scan ever reports a valid list.
        ++scans;
        return false;
    }
    void DoRefresh() override { ++refreshes; }
};

class DirPickerTest : public SettingsDialogFixture
{
protected:
    void SetUp() override
    {
        // The base must run first, because the two paths below are read from the folders object
        // after it.
        SettingsDialogFixture::SetUp();
        root = wxFromUtf8(folders->root);
        docs = wxFromUtf8(folders->docs);
    }
    void TearDown() override
    {
        // The launcher is a global, so a test's replacement would outlive it and reach later
        // tests. Putting the saved one back is harmless when nothing was replaced.
        launchDefaultBrowser = savedLauncher;
        SettingsDialogFixture::TearDown();
    }

    // The caller picks the parent: a dialog page for most tests, or a selector when the test needs
    // the picker's events to climb to it. The parent window owns the panel, so callers do not
    // delete it.
    DirPickerPanel* BiosPicker(wxWindow* parent)
    {
        return new DirPickerPanel(parent, FolderId_Bios, L"BIOS Search Path:",
                                  L"Select folder with PS2 BIOS roms");
    }
    // SetValue changes the box without raising an event, so the event a user's click would cause
    // is sent separately, after the value is in place for the handlers to read.
    static void Click(wxCheckBox* box, bool checked)
    {
        box->SetValue(checked);
        sendCommandEvent(box, wxEVT_CHECKBOX, checked);
    }
    static void Click(wxWindow* button) { sendCommandEvent(button, wxEVT_BUTTON); }

    wxString root;
    wxString docs;
    // Initialised when the fixture object is built, before a test body can swap the global. It
    // therefore holds the original even when a test calls TearDown and SetUp again for each row.
    bool (*savedLauncher)(const wxString&) = launchDefaultBrowser;
};

TEST_F(DirPickerTest, ThePanelLoadsTheFolderInForceAndItsUseDefaultFlag)
{
    struct Row {
        const char* reason;
        FolderId id;
        std::function<void()> configure;
        bool checked;
        const wchar_t* path; // below the temporary root
    };
    const Row rows[] = {
        {"a section bit set: the default below the documents folder", FolderId_Bios,
         [] { uiConfig().Folders.UseDefaultBios = true; }, true, L"/docs/bios"},
        {"a section bit clear: the configured folder", FolderId_Savestates,
         [this] {
             uiConfig().Folders.UseDefaultSavestates = false;
             // The "." segment is there on purpose: the picker is expected to show /mine/states,
             // the normalised form.
             uiConfig().Folders.Savestates = wxDirName(root + L"/mine/./states");
         },
         false, L"/mine/states"},
        {"the settings folder's own global", FolderId_Settings,
         [this] {
             UseDefaultSettingsFolder = false;
             SettingsFolder = wxDirName(root + L"/cfg");
         },
         false, L"/cfg"},
        {"documents never uses a default", FolderId_Documents, [] {}, false, L"/docs"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reason);
        // Configuration has to come before construction, because the path and the box are checked
        // right after the constructor with no load or apply in between.
        row.configure();
        DirPickerPanel* panel = new DirPickerPanel(Page(0, 0), row.id, L"Folder", L"Pick one");
        ASSERT_NE(nullptr, panel->GetUseDefaultCheck());
        EXPECT_EQ(row.checked, panel->GetUseDefaultCheck()->GetValue());
        // The box and the picker are opposites: a checked box means the path cannot be edited.
        EXPECT_EQ(!row.checked, panel->GetPicker()->IsThisEnabled());
        EXPECT_EQ(root + row.path, panel->GetPicker()->GetPath()) << "filled during construction";
        EXPECT_EQ(L"dirpicker", panel->GetPicker()->GetName());
        delete panel;
    }
}

TEST_F(DirPickerTest, TheUseDefaultBoxTiesThePickerToTheDefaultAndMakesTheListRescan)
{
    uiConfig().Folders.UseDefaultBios = false;
    uiConfig().Folders.Bios = wxDirName(root + L"/roms");
    CountingSelector* selector = new CountingSelector(Page(0, 0));
    DirPickerPanel* panel = BiosPicker(selector);
    int changes = 0;
    wxString changedTo;
    // The selector is the panel's parent and picker events propagate upwards, so binding here sees
    // what the panel sends. Skip lets the event go on to the other handlers; without it,
    // processing would end in this one.
    selector->Bind(wxEVT_DIRPICKER_CHANGED, [&](wxFileDirPickerEvent& event) {
        ++changes;
        changedTo = event.GetPath();
        event.Skip();
    });
    // Taken after construction, so that only the scan caused by the click is counted.
    const int scansBefore = selector->scans;

    Click(panel->GetUseDefaultCheck()->GetCheckBox(), true);
    EXPECT_FALSE(panel->GetPicker()->IsThisEnabled());
    EXPECT_EQ(docs + L"/bios", panel->GetPicker()->GetPath());
    EXPECT_EQ(1, changes) << "one change, sent at once";
    EXPECT_EQ(docs + L"/bios", changedTo);
    EXPECT_EQ(scansBefore + 1, selector->scans) << "the list re-scanned at once";

    // Clearing the box only unlocks the picker. It does not bring back /roms, and as the path is
    // unchanged no second change event is sent.
    Click(panel->GetUseDefaultCheck()->GetCheckBox(), false);
    EXPECT_TRUE(panel->GetPicker()->IsThisEnabled());
    EXPECT_EQ(docs + L"/bios", panel->GetPicker()->GetPath()) << "the path stays";
    EXPECT_EQ(1, changes);
}

TEST_F(DirPickerTest, ReEnablingThePanelKeepsThePickerDisabledWhileTheBoxIsChecked)
{
    DirPickerPanel* panel = BiosPicker(Page(0, 0));
    for (bool checked : {true, false}) {
        SCOPED_TRACE(checked ? "checked" : "clear");
        panel->GetUseDefaultCheck()->SetValue(checked);
        panel->Enable(false);
        // IsThisEnabled reports the window's own flag and not one inherited from a disabled
        // parent, so this shows that the panel passes the state on to its picker.
        EXPECT_FALSE(panel->GetPicker()->IsThisEnabled());
        panel->Enable(true);
        // Enabling the panel must consult the box again: with it checked the picker stays
        // disabled, with it clear the picker comes back.
        EXPECT_EQ(!checked, panel->GetPicker()->IsThisEnabled());
    }
}

TEST_F(DirPickerTest, ApplyingAMissingFolderAsksToCreateItFirst)
{
    struct Row {
        const char* reason;
        int answer;      // 0: no question expected (a remembered answer)
        bool remembered; // "disabled,create" under the key in the UI ini
        bool applied;
    };
    const Row rows[] = {
        {"Cancel: refused with the default texts, the picker's page shown", wxID_CANCEL, false, false},
        {"Create: made with its missing parents and stored with the box", customButtonId, false, true},
        {"a remembered Create: made without asking", 0, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reason);
        // The framework has already called SetUp once, so each row closes that fixture and opens a
        // new one. Otherwise a folder created by one row would exist for the next and no question
        // would come up. The framework's final TearDown matches the last SetUp.
        TearDown();
        SetUp();
        if (row.remembered) {
            // The ini has to be in place before the write, since Get(false) returns the current
            // config object and does not create one.
            folders->UseUiIni(folders->root + "/ui.ini");
            wxConfigBase::Get(false)->Write(L"/PopupDisablers/CreateNewFolder", L"disabled,create");
        }
        uiConfig().Folders.UseDefaultBios = false;
        uiConfig().Folders.Bios = wxDirName(root + L"/old");
        // A panel before it on another page, whose folder exists: applied without a question.
        ASSERT_TRUE(wxMkdir(docs + L"/sstates"));
        new DirPickerPanel(Page(0, 0), FolderId_Savestates, L"Savestates:", L"Pick");
        // Placed on page 2 so that a refusal has a visible effect: the book must move to this
        // page.
        DirPickerPanel* panel = BiosPicker(Page(2, 2));
        const wxString wanted = root + L"/new/deep/bios";
        panel->GetPicker()->SetPath(wanted);
        const int answer = row.answer;
        // Only the first box gets the row's answer. On Cancel a second box reports the failed
        // apply and is closed with OK.
        RecordingResponder popups([answer](size_t i) { return i == 0 ? answer : wxID_OK; });

        EXPECT_EQ(row.applied, List().ApplyAll());

        EXPECT_EQ(row.applied, wxDirExists(wanted));
        if (row.answer) {
            ASSERT_LE(1u, popups.seen.size());
            EXPECT_EQ(L"Create folder?", popups.seen[0].title);
            EXPECT_TRUE(
                popups.seen[0].Shows(L"A configured folder does not exist.  Should LUDRA try to create it?"));
            EXPECT_TRUE(popups.seen[0].Shows(wanted));
        }
        if (row.applied) {
            EXPECT_EQ(row.answer ? 1u : 0u, popups.seen.size());
            // On success the new path replaces /old; on refusal, checked below, /old must still be
            // stored.
            EXPECT_EQ(wanted, uiConfig().Folders.Bios.ToString());
            EXPECT_FALSE(uiConfig().Folders.UseDefaultBios);
        } else {
            ASSERT_EQ(2u, popups.seen.size());
            EXPECT_EQ(L"Cannot apply settings...", popups.seen[1].title);
            EXPECT_TRUE(popups.seen[1].Shows(L"Cannot apply new settings, one of the settings is invalid."));
            EXPECT_EQ(2, book->GetSelection());
            EXPECT_EQ(root + L"/old", uiConfig().Folders.Bios.ToString());
        }
    }
}

TEST_F(DirPickerTest, TheCompactFormStoresTheMemoryCardFolderWithoutItsDefault)
{
    // The starting point matters: the flag must be set for its clearing by the apply to prove
    // anything.
    ASSERT_TRUE(uiConfig().Folders.UseDefaultMemoryCards);
    DirPickerPanel* panel = new DirPickerPanel(Page(0, 0), L"Select folder with memory cards");
    EXPECT_EQ(nullptr, panel->GetUseDefaultCheck());
    EXPECT_TRUE(panel->GetPicker()->IsThisEnabled());
    EXPECT_EQ(docs + L"/memcards", panel->GetPicker()->GetPath());
    // Says yes to a creation question if one appears, so that the apply can go through whether or
    // not the folder exists.
    RecordingResponder popups([](size_t) { return customButtonId; });

    EXPECT_TRUE(List().ApplyAll());
    // The flag is cleared even though the stored path equals the default one, since this form has
    // no box to keep it.
    EXPECT_FALSE(uiConfig().Folders.UseDefaultMemoryCards);
    EXPECT_EQ(docs + L"/memcards", uiConfig().Folders.MemoryCards.ToString());
}

TEST_F(DirPickerTest, OpenInExplorerCreatesAMissingFolderOnlyWhenAsked)
{
    // Static, so that the launcher below can use it without a capture; a lambda with captures
    // would not convert to the plain function pointer.
    static std::vector<wxString> opened;
    launchDefaultBrowser = [](const wxString& url) {
        opened.push_back(url);
        return true;
    };
    struct Row {
        const char* reason;
        const wchar_t* path; // below the root; null for an empty path
        int answer;          // 0: no question expected
        bool opens;
    };
    const Row rows[] = {
        {"an empty path does nothing", nullptr, 0, false},
        {"an existing folder opens at once", L"/docs", 0, true},
        {"Cancel opens nothing and makes nothing", L"/gone/away", wxID_CANCEL, false},
        {"Create makes the folder and opens it", L"/made/here", customButtonId, true},
    };
    DirPickerPanel* panel = BiosPicker(Page(0, 0));
    // Looked up by window name, "button" being the name wxButton has by default; the label check
    // below confirms which button was found.
    wxWindow* button = panel->FindWindow(L"button");
    ASSERT_NE(nullptr, button);
    EXPECT_EQ(L"Open in Explorer", button->GetLabel());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reason);
        // The list is shared by the rows, so an earlier row's entry would spoil the count.
        opened.clear();
        const wxString path = row.path ? root + row.path : wxString();
        panel->GetPicker()->SetPath(path);
        const int answer = row.answer;
        RecordingResponder popups([answer](size_t) { return answer; });

        Click(button);

        ASSERT_EQ(row.answer ? 1u : 0u, popups.seen.size());
        if (row.answer) {
            EXPECT_EQ(L"Path does not exist", popups.seen[0].title);
            EXPECT_TRUE(popups.seen[0].Shows(path));
            EXPECT_TRUE(popups.seen[0].Shows(
                L"The specified path/directory does not exist.  Would you like to create it?"));
        }
        // For the empty path and for Cancel the folder must be absent afterwards; for /docs and
        // /made/here it must exist.
        EXPECT_EQ(row.opens && row.path, wxDirExists(path));
        ASSERT_EQ(row.opens ? 1u : 0u, opened.size());
        if (row.opens) EXPECT_EQ(L"file://" + path, opened[0]);
    }
}

} // namespace
