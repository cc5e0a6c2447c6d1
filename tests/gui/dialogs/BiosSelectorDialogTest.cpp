// The BIOS selector dialog over a temporary BIOS folder of small made-up images, run modally and
// answered from inside its loop with its own buttons and list: OK and a double click apply the
// choice or keep the dialog with the refusal, Cancel changes nothing, every show lists the
// folder anew, and the named-dialog runner gives the same results.
#include <gtest/gtest.h>

#include <wx/listbox.h>

#include "../panels/PanelTestSupport.h"
#include "gui/AppConfig.h"
#include "gui/dialogs/BiosSelectorDialog.h"
#include "gui/dialogs/NamedDialogs.h"
#include "gui/panels/BiosSelectorPanel.h"

namespace
{

// As the BIOS check words the two images of the BIOS folder.
const wchar_t japan[] = L"Japan   v02.00(20/11/2000)  Console";
// The descriptions must match the list's entries in full, as Choose looks them up with FindString.
// In the cases below japan leads to a.bin and europe to b.bin.
const wchar_t europe[] = L"Europe  v01.60(13/02/2004)  Console";
const wchar_t refusal[] = L"Please select a valid BIOS.  If you are unable to make a valid selection then "
                          L"press Cancel to close the Configuration panel.";

class BiosSelectorDialogTest : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        folders.reset(new TempSettingsFolders);
        bios = wxFromUtf8(folders->root) + L"/bios";
        useTwoBiosFolder(bios);
    }
    void TearDown() override { folders.reset(); }

    // The cast is unchecked, so the dialog must be a BIOS selector. Answer makes sure of that
    // before it runs a script.
    static wxListBox* List(wxDialog& dialog)
    {
        return static_cast<BiosSelectorDialog&>(dialog).GetPanel()->GetListBox();
    }
    static void Choose(wxDialog& dialog, const wxString& description)
    {
        // Clears the selection for an empty description. One that is not in the list has the same
        // effect, because FindString then returns wxNOT_FOUND too.
        List(dialog)->SetSelection(description.IsEmpty() ? wxNOT_FOUND
                                                         : List(dialog)->FindString(description));
    }

    // Answers the BIOS selector with the script inside its loop and every notice with OK; a
    // script that leaves the selector running ends it with -1.
    std::unique_ptr<RecordingResponder> Answer(const std::function<void(wxDialog&)>& script)
    {
        // The callback is entered again while the script is still running when OK is refused: the
        // notice is a dialog of its own, and the type check answers it without starting the script
        // a second time.
        return std::unique_ptr<RecordingResponder>(new RecordingResponder(
            [script](wxDialog& dialog, size_t) {
                if (!dynamic_cast<BiosSelectorDialog*>(&dialog)) return int(wxID_OK);
                // Lets events posted while the dialog opened run first, so that the script does
                // not meet a list that is still to be filled.
                pumpEventsUntil([] { return !wxTheApp->HasPendingEvents(); });
                script(dialog);
                // A button that closed the dialog has already set the result, and 0 goes with
                // that. The -1 equals neither wxID_OK nor wxID_CANCEL, so a script that forgot to
                // close the dialog fails the check of the result.
                return dialog.IsModal() ? -1 : 0;
            },
            ScopedModalResponder::InsideModalLoop));
    }

    std::unique_ptr<TempSettingsFolders> folders;
    wxString bios;
};

TEST_F(BiosSelectorDialogTest, OkAndADoubleClickApplyTheChoiceOrKeepTheDialogWithTheRefusal)
{
    struct Case {
        const char* what;
        const wchar_t* choice; // empty: none
        bool doubleClick;
        const wchar_t* stored; // the BIOS file afterwards
    };
    const Case cases[] = {
        {"OK with a choice", japan, false, L"/a.bin"},
        {"a double click on an entry, exactly as OK", europe, true, L"/b.bin"},
        {"OK without a choice", L"", false, nullptr},
        {"a double click without a choice: the same refusal", L"", true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A name that neither image has, so that a stored choice can be told from the value before
        // it.
        uiConfig().Filenames.Bios = wxFileName(L"gone.bin");
        const wxString before = uiConfigText(uiConfig());
        bool stillModal = false;
        // Captures by reference, which works because the script runs only inside runModalDialog
        // below, while these variables still exist.
        std::unique_ptr<RecordingResponder> popups = Answer([&](wxDialog& dialog) {
            EXPECT_EQ(2u, List(dialog)->GetCount());
            Choose(dialog, c.choice);
            if (c.doubleClick)
                sendCommandEvent(List(dialog), wxEVT_LISTBOX_DCLICK);
            else
                sendCommandEvent(dialog.FindWindow(wxID_OK), wxEVT_BUTTON);
            // Read right after the event: an accepted choice has ended the modal state by then,
            // and a refused one has not. Only the refused dialog needs the Cancel that follows.
            stillModal = dialog.IsModal();
            if (stillModal) sendCommandEvent(dialog.FindWindow(wxID_CANCEL), wxEVT_BUTTON);
        });
        BiosSelectorDialog dialog;
        const int result = runModalDialog(dialog);
        if (c.stored) {
            EXPECT_EQ(wxID_OK, result);
            // The selector itself is the first popup seen, so 1 means no notice and 2 means the
            // refusal came up as well.
            EXPECT_EQ(1u, popups->seen.size()) << "no notice";
            EXPECT_EQ(bios + c.stored, uiConfig().Filenames.Bios.GetFullPath());
            EXPECT_FALSE(wxFileExists(uiIniPath())) << "the dialog saves nothing";
        } else {
            EXPECT_TRUE(stillModal) << "the refusal keeps the dialog";
            EXPECT_EQ(wxID_CANCEL, result);
            ASSERT_EQ(2u, popups->seen.size());
            EXPECT_EQ(L"Cannot apply settings...", popups->seen[1].title);
            EXPECT_TRUE(popups->seen[1].Shows(refusal));
            // The whole configuration is compared as text, which would also show a change outside
            // the BIOS file name.
            EXPECT_EQ(before, uiConfigText(uiConfig())) << "Cancel after the refusal changes nothing";
        }
    }
}

TEST_F(BiosSelectorDialogTest, AnEmptyFolderRefusesOkAndCancelChangesNothing)
{
    const wxString empty = wxFromUtf8(folders->root) + L"/empty";
    ASSERT_TRUE(wxMkdir(empty));
    uiConfig().Folders.Bios = wxDirName(empty);
    // Taken after the folder was switched, so that the switch itself does not count as a change.
    const wxString before = uiConfigText(uiConfig());
    bool stillModal = false;
    std::unique_ptr<RecordingResponder> popups = Answer([&](wxDialog& dialog) {
        EXPECT_EQ(0u, List(dialog)->GetCount());
        // With no entries there can be no selection, so OK takes the same path as OK without a
        // choice and leaves the dialog open for Cancel.
        sendCommandEvent(dialog.FindWindow(wxID_OK), wxEVT_BUTTON);
        stillModal = dialog.IsModal();
        sendCommandEvent(dialog.FindWindow(wxID_CANCEL), wxEVT_BUTTON);
    });
    BiosSelectorDialog dialog;
    EXPECT_EQ(wxID_CANCEL, runModalDialog(dialog));
    EXPECT_TRUE(stillModal);
    ASSERT_EQ(2u, popups->seen.size());
    EXPECT_TRUE(popups->seen[1].Shows(refusal));
    EXPECT_EQ(before, uiConfigText(uiConfig()));
}

TEST_F(BiosSelectorDialogTest, EveryShowListsTheFolderAnewAndTheDialogIsAWideMinimisableOne)
{
    BiosSelectorDialog dialog;
    // The same dialog object is shown twice, first modeless and then modal, so a list filled only
    // in the constructor would still hold two entries the second time.
    dialog.Show();
    EXPECT_EQ(2u, List(dialog)->GetCount()) << "the modeless show";
    EXPECT_LE(425, dialog.GetSize().x);
    EXPECT_TRUE(dialog.GetWindowStyle() & wxMINIMIZE_BOX);
    EXPECT_EQ(L"Dialog:BiosSelector", dialog.GetName());
    dialog.Hide();

    // Written while the dialog is hidden, so the third entry can come only from reading the folder
    // again.
    writeFakeBios(bios + L"/c.bin", "0170JC20050310");
    std::unique_ptr<RecordingResponder> popups = Answer([](wxDialog& shown) {
        EXPECT_EQ(3u, List(shown)->GetCount()) << "the image copied in since";
        sendCommandEvent(shown.FindWindow(wxID_CANCEL), wxEVT_BUTTON);
    });
    EXPECT_EQ(wxID_CANCEL, runModalDialog(dialog));
    ASSERT_EQ(1u, popups->seen.size());
    EXPECT_EQ(L"BIOS Selector", popups->seen[0].title);
}

TEST_F(BiosSelectorDialogTest, TheNamedDialogRunnerGivesTheSameResults)
{
    struct Case {
        const char* what;
        int button;
        int result;
        // For OK this is added to the BIOS folder's path; for Cancel it is the complete expected
        // value, the name set before the dialog ran.
        const wchar_t* stored;
    };
    const Case cases[] = {{"OK with a choice", wxID_OK, wxID_OK, L"/a.bin"},
                          {"Cancel", wxID_CANCEL, wxID_CANCEL, L"gone.bin"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uiConfig().Filenames.Bios = wxFileName(L"gone.bin");
        std::unique_ptr<RecordingResponder> popups = Answer([&](wxDialog& dialog) {
            // The choice is made in both cases, so Cancel has to drop a real selection and not
            // merely an empty one.
            Choose(dialog, japan);
            sendCommandEvent(dialog.FindWindow(c.button), wxEVT_BUTTON);
        });
        EXPECT_EQ(c.result, runNamedDialogModal(L"BiosSelector"));
        ASSERT_EQ(1u, popups->seen.size());
        EXPECT_EQ(L"BIOS Selector", popups->seen[0].title);
        const wxString stored = uiConfig().Filenames.Bios.GetFullPath();
        EXPECT_EQ(c.button == wxID_OK ? bios + c.stored : wxString(c.stored), stored);
    }
}

} // namespace
