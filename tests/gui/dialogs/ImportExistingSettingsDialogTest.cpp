// The question asked when settings already exist, run modally and answered from inside its loop
// with its own buttons: importing loads them and makes the BIOS folder, overwriting writes the
// defaults over them, a settings file that cannot be replaced is reported with the dialog left
// open, and the close box changes nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <typeinfo>

#include <wx/button.h>

#include "../FileModesEnforced.h"
#include "../panels/PanelTestSupport.h"
#include "Utilities/Exceptions.h"
#include "gui/AppConfig.h"
#include "gui/dialogs/ImportExistingSettingsDialog.h"
#include "gui/dialogs/WrappingText.h"

namespace
{

// The fixture writes a UI and a VM settings file with recognisable values into a temporary folder,
// and each test answers the dialog once through Run, whose script is called inside the modal loop.
// What the answer did is then read from the dialog's result, the configuration in memory, the two
// files on disk and the BIOS folder. One test also makes the settings folder read-only, which
// TearDown undoes before the folder is removed.
void writeText(const wxString& path, const std::string& text)
{
    std::ofstream(path.utf8_str().data(), std::ios::binary) << text;
}

// Reads the file as raw bytes, so it can be compared with the text that was written. A file that
// cannot be opened gives an empty string.
std::string readText(const wxString& path)
{
    std::ifstream in(path.utf8_str().data(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Looks only at the dialog's direct children and accepts only real buttons, so a text with the
// same label is passed over. Null makes press fail its assertion.
wxWindow* button(wxWindow* dialog, const wxString& label)
{
    for (wxWindow* child : dialog->GetChildren())
        if (dynamic_cast<wxButton*>(child) && child->GetLabel() == label) return child;
    return nullptr;
}

void press(wxWindow* target)
{
    ASSERT_NE(nullptr, target);
    sendCommandEvent(target, wxEVT_BUTTON);
}

class ImportSettingsTest : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        folders.reset(new TempSettingsFolders);
        // Only the path is made up here; the folder is left missing, so a test can tell whether
        // the dialog created it.
        importedBios = wxFromUtf8(folders->root) + L"/imported-bios";
        uiText = "RecentIsoCount=17\n[Folders]\nUseDefaultBios=disabled\nBios=" +
                 std::string(importedBios.utf8_str()) + "\n";
        vmText = "[EmuCore]\nludraDistinctiveKey=ludra-distinctive\n";
        writeText(uiIniPath(), uiText);
        writeText(vmIniPath(), vmText);
        // Empties the list of handled errors, so that a test counts only its own.
        testApp().TakeHandledErrors();
    }
    void TearDown() override
    {
        // Write permission has to come back before the folders are released, since files cannot be
        // removed from a read-only folder. For the other tests this changes nothing that matters.
        chmod(settingsFolder().ToString().utf8_str().data(), 0755);
        folders.reset();
    }

    // Runs the dialog; the script presses its buttons inside its loop. A script that leaves the
    // dialog running ends it with -1.
    int Run(const std::function<void(wxDialog&)>& script)
    {
        ImportExistingSettingsDialog dialog(nullptr);
        RecordingResponder popups(
            [&](wxDialog& shown, size_t) {
                if (&shown != &dialog) return int(wxID_OK);
                script(shown);
                // The 0 keeps the result of the button that ended the dialog; -1 ends one that is
                // still open.
                return shown.IsModal() ? -1 : 0;
            },
            ScopedModalResponder::InsideModalLoop);
        const int result = runModalDialog(dialog);
        seen = popups.seen;
        return result;
    }

    std::unique_ptr<TempSettingsFolders> folders;
    wxString importedBios;
    std::string uiText;
    std::string vmText;
    std::vector<SeenPopup> seen;
};

TEST_F(ImportSettingsTest, TheQuestionNamesTheProgramTwiceAndIsAtLeast440Wide)
{
    EXPECT_EQ(wxID_CANCEL, Run([](wxDialog& dialog) {
                  EXPECT_LE(440, dialog.GetSize().x);
                  EXPECT_NE(nullptr, button(&dialog, L"Import"));
                  EXPECT_NE(nullptr, button(&dialog, L"Overwrite"));
                  press(dialog.FindWindow(wxID_CANCEL));
              }));
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ(L"Import Existing Settings?", seen[0].title);
    const wxString expected =
        L"Existing LUDRA settings have been found in the configured settings folder.  Would you like to "
        L"import these settings or overwrite them with LUDRA default values?\n\n(or press Cancel to select "
        L"a different settings folder)";
    EXPECT_TRUE(seen[0].Shows(expected));
}

TEST_F(ImportSettingsTest, ImportLoadsTheSettingsAndMakesTheirMissingBiosFolder)
{
    EXPECT_EQ(wxID_OK, Run([](wxDialog& dialog) { press(button(&dialog, L"Import")); }));
    EXPECT_EQ(17, uiConfig().RecentIsoCount);
    // Compared as a folder rather than as text, so a trailing separator makes no difference.
    EXPECT_TRUE(uiConfig().Folders.Bios.SameAs(wxDirName(importedBios)))
        << uiConfig().Folders.Bios.ToString();
    EXPECT_TRUE(wxDirExists(importedBios));
}

TEST_F(ImportSettingsTest, OverwriteWritesTheDefaultsOverBothFiles)
{
    EXPECT_EQ(wxID_OK, Run([](wxDialog& dialog) { press(button(&dialog, L"Overwrite")); }));
    const std::string ui = readText(uiIniPath());
    const std::string vm = readText(vmIniPath());
    EXPECT_EQ(std::string::npos, ui.find("RecentIsoCount=17")) << ui;
    // The key has to be there with another value. Checking only that 17 is gone would also pass
    // for an empty or missing file.
    EXPECT_NE(std::string::npos, ui.find("RecentIsoCount=")) << "written again";
    EXPECT_EQ(std::string::npos, vm.find("ludra-distinctive")) << vm;
    // The closing bracket is left out, so a longer section name that starts with EmuCore is
    // accepted too.
    EXPECT_NE(std::string::npos, vm.find("[EmuCore")) << "written again";
    EXPECT_NE(17, uiConfig().RecentIsoCount);
}

TEST_F(ImportSettingsTest, ASettingsFileThatCannotBeReplacedIsReportedAndTheQuestionStays)
{
    // Mode 0555 takes write permission from the folder, not from the files: replacing a file means
    // removing or renaming an entry, which the folder's mode decides.
    ASSERT_EQ(0, chmod(settingsFolder().ToString().utf8_str().data(), 0555));
    bool stillAsked = false;
    const int result = Run([&](wxDialog& dialog) {
        {
            // The guard lasts for this one press, which has to fail, and ends before the dialog is
            // cancelled.
            ScopedFileModesEnforced enforced;
            ASSERT_TRUE(enforced.Ok());
            press(button(&dialog, L"Overwrite"));
        }
        // Read before Cancel is pressed, as that press ends the modal state.
        stillAsked = dialog.IsModal();
        press(dialog.FindWindow(wxID_CANCEL));
    });
    EXPECT_TRUE(stillAsked);
    EXPECT_EQ(wxID_CANCEL, result);
    const std::vector<TestLudraApp::HandledError> errors = testApp().TakeHandledErrors();
    ASSERT_EQ(1u, errors.size()) << "passed on to the event handling's guard";
    EXPECT_EQ(typeid(Exception::AccessDenied).name(), errors[0].type);
    EXPECT_EQ(L"Failed to overwrite existing settings file; permission was denied.", errors[0].diagnostic);
    // Both files still hold their exact first text, so the failed overwrite did not leave one
    // replaced and the other old.
    EXPECT_EQ(uiText, readText(uiIniPath()));
    EXPECT_EQ(vmText, readText(vmIniPath()));
}

TEST_F(ImportSettingsTest, TheCloseBoxLoadsAndWritesNothing)
{
    const int before = uiConfig().RecentIsoCount;
    // Close sends a close event, which a wxDialog treats as Cancel by default, hence the same
    // result as the button.
    EXPECT_EQ(wxID_CANCEL, Run([](wxDialog& dialog) { dialog.Close(); }));
    EXPECT_EQ(before, uiConfig().RecentIsoCount);
    EXPECT_EQ(uiText, readText(uiIniPath()));
    EXPECT_EQ(vmText, readText(vmIniPath()));
    EXPECT_FALSE(wxDirExists(importedBios));
}

} // namespace
