// The whole program in this process: the toolkit's entry runs the application until its main
// frame is closed.
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include <wx/app.h>
#include <wx/utils.h>

#include <gtest/gtest.h>

#include "gui/ConsoleLogTarget.h"
#include "gui/StdioRedirect.h"
#include "gui/LudraApp.h"
#include "gui/MainFrame.h"
#include "gui/dialogs/ModalResponder.h"
#include "tests/common/Utilities/ConsoleTestWriter.h"
#include "tests/core/TestWatchdog.h"
#include "tests/gui/TempSettings.h"
#include "tests/gui/startup/StartupTestSupport.h"

namespace
{
bool destroyed = false;
bool uiIniWritten = false;
bool vmIniWritten = false;
std::unique_ptr<TempSettingsFolders> settings;

bool isFile(const std::string& path);

// Closes its main frame once the event loop runs, as a user would.
class ClosingApp : public LudraApp
{
public:
    ~ClosingApp() override { destroyed = true; }
    bool OnInit() override
    {
        if (!LudraApp::OnInit()) return false;
        CallAfter([this] {
            if (MainFrame* frame = GetMainFramePtr()) frame->Close();
        });
        return true;
    }
    int OnExit() override
    {
        const int code = LudraApp::OnExit();
        uiIniWritten = isFile(settings->docs + "/inis/LUDRA_ui.ini");
        vmIniWritten = isFile(settings->docs + "/inis/LUDRA_vm.ini");
        // Its folders are worked out with the toolkit's help while the application exists.
        settings.reset();
        return code;
    }
};

bool isFile(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}
} // namespace

TEST(WholeRun, ClosingTheMainFrameEndsTheProgramWithItsSettingsWritten)
{
    TestWatchdog watchdog{90, "the whole run"};
    setenv("GDK_BACKEND", "x11", 1);
    defaultConsoleWriter = &ConsoleRecorder::table;
    // Every line reaches the recorder, whatever route the program chooses, and the test runner's
    // own output stays where the runner reads it.
    consoleRouteOverride = &ConsoleRecorder::table;
    stdioRedirectEnabled = false;
    wxApp::SetInstance(new ClosingApp);
    settings.reset(new TempSettingsFolders);
    setenv("HOME", (settings->root + "/home").c_str(), 1);
    // The project's plugins, so that loading them at start succeeds.
    std::ofstream(settings->docs + "/inis/LUDRA_ui.ini") << projectPluginsIni();
    // Nothing is asked in this run; a dialog would be a fault, answered so that the run ends.
    int dialogs = 0;
    ScopedModalResponder responder([&](wxDialog&) {
        ++dialogs;
        return int(wxID_CANCEL);
    });
    // A completed first start, in the test's documents folder.
    std::system(("mkdir -p " + settings->root + "/xdg/LUDRA").c_str());
    std::ofstream(settings->root + "/xdg/LUDRA/LUDRA-usermode.ini")
        << "RunWizard=0\nDocumentsFolderMode=Custom\nCustomDocumentsFolder=" << settings->docs << "\n";
    int argc = 1;
    char name[] = "startup_tests";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(0, wxEntry(argc, argv));
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(0, dialogs);
    EXPECT_TRUE(uiIniWritten);
    EXPECT_TRUE(vmIniWritten);
}
