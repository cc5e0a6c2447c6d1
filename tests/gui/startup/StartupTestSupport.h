// One start of the real application object per test process (ctest runs each test alone): a
// temporary home, documents and configuration folder, the recording console as the program's
// console, and a responder that records every popup it answers.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui/LudraApp.h"
#include "gui/dialogs/ModalResponder.h"
#include "tests/core/TestWatchdog.h"
#include "tests/gui/TempSettings.h"

// The "Filenames" section naming the project's seven plugins.
std::string projectPluginsIni();

// Lets the GUI thread process its events until the condition holds; the watchdog bounds it.
void pumpUntilTrue(const std::function<bool()>& done);

// Counts the requests to leave the event loop instead of needing one to run.
class StartupApp : public LudraApp
{
public:
    void ExitMainLoop() override
    {
        ++loopExits;
        if (atLoopExit) atLoopExit();
        LudraApp::ExitMainLoop();
    }
    int loopExits = 0;
    // Looks at what the process would leave behind as it ends.
    std::function<void()> atLoopExit;
};

struct ShownPopup {
    std::wstring title;
    std::wstring text;  // the labels, one after the other, each followed by "|"
    std::wstring field; // the first text field's contents
};

class StartupTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The application's OnInit with the command line's arguments (the program's name comes first).
    bool Start(const std::vector<std::string>& args = {});
    StartupApp& App() { return *m_app; }
    // Writes the settings folder's "LUDRA_ui.ini" before the start: the project's plugins, then
    // the text. Every start has them, so that loading them at start fails nowhere.
    void WriteUiIni(const std::string& text);
    std::string SettingsFolder() const { return m_settings->docs + "/inis"; }
    // The documents-mode store: the test's documents folder, and "RunWizard" = false unless the
    // first start is wanted. SetUp writes it without the first start.
    void WriteUserModeStore(bool firstStart);
    std::string UserModeStorePath() const;
    // The program's folder as the user mode sees it: a folder of the test's own.
    std::string ProgramFolder() const { return m_settings->root + "/program"; }
    // Thrown out of the responder when the first-time wizard shows.
    bool wizardThrows = false;

    // What the console recorded, as lines, since the last call.
    std::vector<std::wstring> Lines();
    std::vector<std::wstring> ErrorLines();
    std::vector<std::wstring> WarningLines();

    std::vector<ShownPopup> popups;
    // Ticks every check box of the next popups ("Do not show this dialog again.").
    bool tickBoxes = false;
    int popupAnswer = 5100;
    // When set, answers each popup instead of popupAnswer.
    std::function<int(const ShownPopup&)> answerFor;
    bool initResult = false;
    // Keeps the dialog as a shown popup, ticking its box when asked (for a test's own responder).
    void Record(wxDialog& dialog);

private:

    StartupApp* m_app = nullptr;
    bool m_toolkit = false;
    std::unique_ptr<TempSettingsFolders> m_settings;
    std::unique_ptr<ScopedModalResponder> m_responder;
    std::unique_ptr<TestWatchdog> m_watchdog;
};
