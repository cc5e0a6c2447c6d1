// New memory cards: the erased-card writer shared by the card component and the new-card dialog,
// checked byte for byte, and the dialog run in its real modal loop with its buttons pressed.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <sys/stat.h>

#include <wx/button.h>
#include <wx/dir.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include "../panels/PanelTestSupport.h"
#include "gui/AppConfig.h"
#include "gui/FileMcd.h"
#include "gui/dialogs/CreateMemoryCardDialog.h"
#include "gui/panels/HelperControls.h"
#include "tests/common/Utilities/ConsoleTestWriter.h"

namespace
{

// 1,081,344 bytes per megabyte of card data.
const size_t perMb = 1081344;

// An empty buffer passes, since no byte in it differs from 0xFF. The callers therefore compare the
// size as well.
bool allErased(const std::vector<u8>& bytes)
{
    for (u8 b : bytes)
        if (b != 0xFF) return false;
    return true;
}

// Compares whole recorded lines, so a longer line that merely contains the text does not count.
// The recorder has to be installed before the code under test writes, which SetUp sees to.
bool hasLine(const std::wstring& line)
{
    for (const std::wstring& l : ConsoleRecorder::Get().Lines())
        if (l == line) return true;
    return false;
}

// Gives each test its own settings folder and card folder, so a test may list the card folder and
// compare the whole list.
class NewCardTest : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        ConsoleRecorder::Get().Install();
        folders.reset(new TempSettingsFolders);
        // The card folder is made below the temporary root, so the folders object has to exist
        // first and stay alive as long as the cards are used.
        cards = useNewCardFolder(folders->root);
    }
    // Plain joining with a slash: the name may hold a subfolder, as in "plain/card.ps2".
    wxString Card(const wxString& name) const { return cards + L"/" + name; }

    std::unique_ptr<TempSettingsFolders> folders;
    wxString cards;
};

TEST_F(NewCardTest, TheWriterMakesErasedCardsOfTheChosenSize)
{
    const struct {
        u32 megabytes;
        size_t bytes;
    } sizes[] = {{8, 8650752}, {16, 17301504}, {32, 34603008}, {64, 69206016}};
    // The sizes are written out and also computed from perMb, so a slip in either shows: 8 *
    // 1,081,344 is 8,650,752 and 64 * 1,081,344 is 69,206,016.
    for (const auto& s : sizes) {
        SCOPED_TRACE(s.megabytes);
        ConsoleRecorder::Get().Clear();
        // A "%s" in the path stays text.
        const wxString path = Card(wxString::Format(L"%%s-%u.ps2", s.megabytes));
        ASSERT_TRUE(createMemoryCardFile(path, s.megabytes));
        const std::vector<u8> bytes = readFileBytes(path);
        EXPECT_EQ(s.bytes, bytes.size());
        EXPECT_EQ(s.megabytes * perMb, bytes.size());
        EXPECT_TRUE(allErased(bytes));
        // The path is appended after Format has run. Put into the format string, its "%s" would be
        // read as a conversion.
        EXPECT_TRUE(hasLine(
            wxString::Format(L"(FileMcd) Creating new %uMB memory card: '", s.megabytes).ToStdWstring() +
            path.ToStdWstring() + L"'"));
        ASSERT_TRUE(wxRemoveFile(path));
    }

    // The card component's own new card is the same 8 MB, through the same writer.
    McdFileSet files;
    ASSERT_TRUE(files.Create(Card(L"component.ps2")));
    const std::vector<u8> component = readFileBytes(Card(L"component.ps2"));
    EXPECT_EQ(8 * perMb, component.size());
    EXPECT_TRUE(allErased(component));
}

TEST_F(NewCardTest, AWriteThatFailsLeavesNothing)
{
    // Files may not grow past 1 MB: the write stops in the first megabyte.
    {
        // 1 << 20 is 1,048,576 bytes, less than the 1,081,344 that one megabyte of card data
        // takes, so no card size can be completed under this limit.
        ScopedFileSizeLimit limit(1 << 20);
        EXPECT_FALSE(createMemoryCardFile(Card(L"big.ps2"), 8));
        McdFileSet files;
        EXPECT_FALSE(files.Create(Card(L"component.ps2")));
    }
    EXPECT_EQ(std::vector<wxString>{}, folderNames(cards)) << "no card and no temporary";

    // A parent that is a regular file: nothing can be opened below it.
    {
        // The inner block closes the stream, so the file is on disk before a card is asked for
        // below it.
        std::ofstream plain(Card(L"plain").utf8_str().data());
        plain << "x";
    }
    EXPECT_FALSE(createMemoryCardFile(Card(L"plain/card.ps2"), 8));
    McdFileSet files;
    EXPECT_FALSE(files.Create(Card(L"plain/card.ps2")));
    EXPECT_EQ(std::vector<wxString>{L"plain"}, folderNames(cards));
}

// What one run of the dialog did: its answer, the name it gives back, what popped up over it,
// whether it was still open after the press, the card folder afterwards.
struct DialogRun {
    int result = 0;
    // The typed name with its extension after a success, "_INVALID_FILE_NAME_" when an attempt
    // failed, and empty when the dialog was cancelled without one.
    wxString resultName;
    // The first entry is the dialog itself. A run without a message box therefore has one entry,
    // and a message box is entry 1.
    std::vector<SeenPopup> popups;
    // Stays false when the dialog is cancelled before the press.
    bool openAfterPress = false;
    int width = 0;
};

// Presses Create (or Enter in the name) after typing the name and choosing the size; a dialog
// that stays open is then cancelled.
DialogRun runDialog(const wxString& folder, const wxString& typed, int sizeItem = -1, bool enter = false,
                    bool ntfs = false)
{
    DialogRun run;
    CreateMemoryCardDialog dialog(nullptr, wxDirName(folder), L"my memory card");
    run.width = dialog.GetSize().GetWidth();
    {
        // The responder is called for each modal dialog that opens, with index 0 for the dialog
        // under test. A message box raised by the press opens inside ProcessWindowEvent below, so
        // this function is entered again with index 1 before the first call has returned.
        RecordingResponder responder(
            [&](wxDialog& shown, size_t index) {
                // The message boxes over the dialog are acknowledged.
                if (index > 0) return int(wxID_OK);
                EXPECT_EQ(&dialog, &shown);
                // This marker text leaves before any control is touched, so the run makes no
                // attempt at a card and does not alter the compression choice.
                if (typed == L"<cancel>") return int(wxID_CANCEL);
                dialog.GetNtfsCheck()->SetValue(ntfs);
                dialog.GetNameCtrl()->SetValue(typed);
                // The default of -1 leaves the dialog's own selection, which is the 8 MB entry.
                if (sizeItem >= 0) dialog.GetSizeChoice()->SetSelection(sizeItem);
                wxWindow* source =
                    enter ? static_cast<wxWindow*>(dialog.GetNameCtrl()) : dialog.FindWindow(wxID_OK);
                // The event carries the id and object of its source, as a real press would,
                // because handlers are bound to them. It is handled synchronously, so the outcome
                // can be read on the next line.
                wxCommandEvent press(enter ? wxEVT_TEXT_ENTER : wxEVT_BUTTON, source->GetId());
                press.SetEventObject(source);
                source->ProcessWindowEvent(press);
                // A successful create has already ended the modal loop here, while a refused one
                // leaves the dialog modal with no return code set.
                run.openAfterPress = dialog.IsModal() && dialog.GetReturnCode() == 0;
                // Cancels a dialog that is still open. The successful runs expect wxID_OK all the
                // same, so this answer must not replace a result already given.
                return int(wxID_CANCEL);
            },
            ScopedModalResponder::InsideModalLoop);
        run.result = runModalDialog(dialog);
        // Copied out here because the responder ends with this block.
        run.popups = responder.seen;
    }
    run.resultName = dialog.ResultName();
    return run;
}

TEST_F(NewCardTest, TheDialogWritesTheTypedNameWithItsExtension)
{
    const struct {
        const char* why;
        const wchar_t* typed;
        int sizeItem;
        bool enter;
        const wchar_t* file;
        size_t bytes;
    } cases[] = {
        {"trailing spaces go", L"my card  ", -1, false, L"my card.ps2", 8 * perMb},
        {"leading spaces stay", L"  lead", -1, false, L"  lead.ps2", 8 * perMb},
        {"an extension typed is kept, and another added", L"x.ps2", -1, false, L"x.ps2.ps2", 8 * perMb},
        {"the third size", L"third", 2, false, L"third.ps2", 34603008},
        {"Enter creates", L"entered", 3, true, L"entered.ps2", 69206016},
    };
    // The extension is added whatever the name looks like, once trailing spaces are cut: "my card
    // " gives "my card.ps2" and "x.ps2" gives "x.ps2.ps2". Item 2 is 32 MB, so 32 * 1,081,344 =
    // 34,603,008 bytes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const DialogRun run = runDialog(cards, c.typed, c.sizeItem, c.enter);
        EXPECT_EQ(wxID_OK, run.result);
        EXPECT_EQ(c.file, run.resultName);
        EXPECT_TRUE(run.popups.size() == 1) << "nothing popped up over the dialog";
        EXPECT_FALSE(run.openAfterPress);
        EXPECT_GE(run.width, 472);
        const std::vector<u8> bytes = readFileBytes(Card(c.file));
        EXPECT_EQ(c.bytes, bytes.size());
        EXPECT_TRUE(allErased(bytes));
    }
}

TEST_F(NewCardTest, ARefusedNameOrAFailedWriteKeepsTheDialogOpen)
{
    {
        std::ofstream taken(Card(L"taken.ps2").utf8_str().data());
        taken << "old";
    }
    const std::vector<wxString> before = folderNames(cards);

    // Starts as the opposite of the choice passed to the run, so the check further down holds only
    // if the dialog stores it even though the create fails. The second run flips it back the same
    // way.
    uiConfig().McdCompressNTFS = false;
    DialogRun run = runDialog(cards, L"taken", -1, false, true);
    EXPECT_TRUE(run.openAfterPress);
    ASSERT_EQ(2u, run.popups.size());
    EXPECT_EQ(L"Create memory card", run.popups[1].title);
    EXPECT_TRUE(run.popups[1].Shows(L"Error (File name already exists)"));
    EXPECT_EQ(wxID_CANCEL, run.result);
    EXPECT_EQ(L"_INVALID_FILE_NAME_", run.resultName) << "Cancel after a failed attempt";
    EXPECT_TRUE(uiConfig().McdCompressNTFS) << "the compression choice is kept";
    EXPECT_EQ((std::vector<u8>{'o', 'l', 'd'}), readFileBytes(Card(L"taken.ps2")));

    // The name is free, the write fails.
    {
        ScopedFileSizeLimit limit(1 << 20);
        run = runDialog(cards, L"too big", -1, false, false);
    }
    EXPECT_TRUE(run.openAfterPress);
    ASSERT_EQ(2u, run.popups.size());
    EXPECT_EQ(L"Create memory card", run.popups[1].title);
    EXPECT_TRUE(run.popups[1].Shows(L"Error: The memory card could not be created."));
    EXPECT_EQ(L"_INVALID_FILE_NAME_", run.resultName);
    EXPECT_FALSE(uiConfig().McdCompressNTFS);
    EXPECT_EQ(before, folderNames(cards)) << "no partial card";

    // Cancel at once: no attempt, no name.
    run = runDialog(cards, L"<cancel>");
    EXPECT_EQ(wxID_CANCEL, run.result);
    EXPECT_EQ(L"", run.resultName);
}

TEST_F(NewCardTest, TheDialogOffersFourSizesAndShowsTheFolder)
{
    uiConfig().McdCompressNTFS = true;
    CreateMemoryCardDialog dialog(nullptr, wxDirName(cards), L"my memory card.ps2");
    EXPECT_EQ(L"Create a new memory card", dialog.GetTitle());
    EXPECT_EQ(L"my memory card", dialog.GetNameCtrl()->GetValue()) << "the suggestion without its extension";
    EXPECT_EQ(L"text", dialog.GetNameCtrl()->GetName());
    EXPECT_TRUE(dialog.GetNtfsCheck()->GetValue());
    const wchar_t* const labels[] = {L"8 MB [most compatible]", L"16 MB", L"32 MB", L"64 MB"};
    const int megabytes[] = {8, 16, 32, 64};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(labels[i], dialog.GetSizeChoice()->GetButton(i)->GetLabel());
        // Each item carries its size in megabytes, which ties the position of a radio button to
        // the card that is written.
        EXPECT_EQ(megabytes[i], dialog.GetSizeChoice()->GetItem(i).SomeInt);
    }
    EXPECT_EQ(0, dialog.GetSizeChoice()->GetDefaultItem());
    EXPECT_EQ(0, dialog.GetSizeChoice()->GetSelection());
    EXPECT_EQ(L"Create", dialog.FindWindow(wxID_OK)->GetLabel());
    bool shown = false;
    // Only direct children are searched, and the label must match exactly, including the four
    // spaces after the colon.
    for (wxWindow* child : dialog.GetChildren())
        shown = shown || child->GetLabel() == L"At folder:    " + wxDirName(cards).ToString();
    EXPECT_TRUE(shown) << "the folder";
}

} // namespace
