/*
 * Runs one start of the application under a test's control, with its files, console and dialogs
 * replaced by the test's own. SetUp opens the toolkit and writes default settings, so a test
 * changes files and answers after it and before Start, which passes the arguments on and returns
 * OnInit's result. Each modal dialog goes through Record into popups and is then answered from
 * answerFor or popupAnswer. Lines, ErrorLines and WarningLines empty the same recorder, so a call
 * to one takes the lines from the others. TearDown releases everything in a fixed order around the
 * toolkit's clean-up.
 */
#include "StartupTestSupport.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>

#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/log.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "Utilities/Exceptions.h"
#include "gui/AppConfig.h"
#include "gui/ConsoleLogTarget.h"
#include "gui/StdioRedirect.h"
#include "gui/UserMode.h"
#include "gui/dialogs/FirstTimeWizard.h"
#include "gui/dialogs/WrappingText.h"
#include "tests/common/Utilities/ConsoleTestWriter.h"

namespace
{
bool startedOnce = false;

void failOnToolkitAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                         const wxString& msg)
{
    ADD_FAILURE_AT(file.utf8_str(), line) << "toolkit assertion in " << func << ": " << cond << " " << msg;
}

// A colour record holds for the lines after it until the next one. The state begins at -1 with
// each call, so lines ahead of the first colour record are returned just when wanted is negative,
// which asks for all lines.
std::vector<std::wstring> linesInColour(const std::vector<ConsoleRecord>& records, int wanted)
{
    std::vector<std::wstring> lines;
    int colour = -1;
    for (const ConsoleRecord& r : records) {
        if (r.kind == ConsoleRecord::Color) colour = r.color;
        if (r.kind == ConsoleRecord::Line && (wanted < 0 || colour == wanted)) lines.push_back(r.text);
    }
    return lines;
}
} // namespace

std::string projectPluginsIni()
{
    std::string ini = "[Filenames]\n";
    for (const char* type : {"GS", "PAD", "SPU2", "CDVD", "USB", "FW", "DEV9"}) {
        std::string file = type;
        for (char& c : file)
            c = char(std::tolower(c));
        ini += std::string(type) + "=" + LUDRA_PLUGIN_DIR + "/ludra-" + file + ".so\n";
    }
    return ini;
}

void pumpUntilTrue(const std::function<bool()>& done)
{
    while (!done()) {
        // True makes a nested call return quietly where Yield would otherwise complain about
        // recursion. The sleep after it keeps the wait from using a whole processor.
        wxTheApp->Yield(true);
        wxMilliSleep(1);
    }
}

void StartupTest::SetUp()
{
    if (startedOnce) GTEST_SKIP() << "one start-up per test process: ctest runs each test on its own";
    startedOnce = true;
    m_watchdog.reset(new TestWatchdog(90, ::testing::UnitTest::GetInstance()->current_test_info()->name()));
    wxSetAssertHandler(failOnToolkitAssert);
    // Has to be set before wxEntryStart, because GTK chooses its backend when it is initialised.
    setenv("GDK_BACKEND", "x11", 1);
    static int argc = 1;
    static char name[] = "startup_tests";
    static char* argv[] = {name, nullptr};
    for (int attempt = 0; attempt < 5 && !m_toolkit; ++attempt) {
        if (attempt) wxMilliSleep(200);
        delete wxLog::SetActiveTarget(new wxLogStderr);
        m_app = new StartupApp;
        wxApp::SetInstance(m_app);
        // wxEntryStart takes argc by reference and may change it, so each attempt begins with the
        // full count again.
        argc = 1;
        wxLogNull quiet;
        m_toolkit = wxEntryStart(argc, argv);
    }
    ASSERT_TRUE(m_toolkit) << "the GUI toolkit could not open a display";
    m_settings.reset(new TempSettingsFolders);
    setenv("HOME", (m_settings->root + "/home").c_str(), 1);
    WriteUiIni("");
    WriteUserModeStore(false);
    std::system(("mkdir -p " + ProgramFolder()).c_str());
    programFolderOverride = wxDirName(wxString::FromUTF8(ProgramFolder().c_str()));
    defaultConsoleWriter = &ConsoleRecorder::table;
    // Every line reaches the recorder, whatever route the program chooses, and the test runner's
    // own output stays where the runner reads it.
    consoleRouteOverride = &ConsoleRecorder::table;
    stdioRedirectEnabled = false;
    ConsoleRecorder::Get().Install();
    // The dialog is recorded before the throw and before the answer, so a wizard that throws is
    // still in popups and answerFor can read popups.back().
    m_responder.reset(new ScopedModalResponder([this](wxDialog& dialog) {
        Record(dialog);
        if (wizardThrows && dynamic_cast<FirstTimeWizard*>(&dialog))
            throw Exception::RuntimeError()
                .SetDiagnosticText(L"the wizard broke")
                .SetUserText(L"The wizard broke.");
        return answerFor ? answerFor(popups.back()) : popupAnswer;
    }));
}

void StartupTest::TearDown()
{
    // Also reached when SetUp skipped or found no display; there is no application to shut down
    // then.
    if (!m_toolkit) return;
    if (initResult) {
        // The exit's notice lets the database loader finish before the program ends.
        App().BeginExit();
        App().OnExit();
    }
    m_responder.reset();
    // Its folders are worked out with the toolkit's help while the application exists.
    m_settings.reset();
    programFolderOverride = wxDirName();
    wxEntryCleanup();
    m_watchdog.reset();
}

bool StartupTest::Start(const std::vector<std::string>& args)
{
    // Static, so the character pointers given to the application stay valid after the return. They
    // are collected once words is complete, because growing it could move the strings.
    static std::vector<std::string> words;
    static std::vector<char*> argv;
    words = {"startup_tests"};
    words.insert(words.end(), args.begin(), args.end());
    argv.clear();
    for (std::string& w : words)
        argv.push_back(&w[0]);
    argv.push_back(nullptr);
    App().argc = int(words.size());
    App().argv.Init(App().argc, argv.data());
    initResult = wxTheApp->CallOnInit();
    return initResult;
}

// Overwrites the file, so a second call drops the first one's text. The text follows the
// "Filenames" entries and needs a section heading of its own.
void StartupTest::WriteUiIni(const std::string& text)
{
    std::ofstream(SettingsFolder() + "/LUDRA_ui.ini") << projectPluginsIni() << text;
}

std::string StartupTest::UserModeStorePath() const
{
    return m_settings->root + "/xdg/LUDRA/LUDRA-usermode.ini";
}

void StartupTest::WriteUserModeStore(bool firstStart)
{
    std::system(("mkdir -p " + m_settings->root + "/xdg/LUDRA").c_str());
    std::ofstream(UserModeStorePath())
        << (firstStart ? "" : "RunWizard=0\n")
        << "DocumentsFolderMode=Custom\nCustomDocumentsFolder=" << m_settings->docs << "\n";
}

// Looks at the dialog's direct children for the texts. An empty text control is passed over, so
// field holds the first value that isn't empty.
void StartupTest::Record(wxDialog& dialog)
{
    ShownPopup shown{dialog.GetTitle().ToStdWstring(), L"", L""};
    for (wxWindow* child : dialog.GetChildren()) {
        if (auto* text = dynamic_cast<WrappingStaticText*>(child))
            shown.text += text->GetLabel().ToStdWstring() + L"|";
        if (auto* text = dynamic_cast<wxTextCtrl*>(child))
            if (shown.field.empty()) shown.field = text->GetValue().ToStdWstring();
    }
    // The popup's "Do not show this dialog again." box.
    if (auto* box = dynamic_cast<wxCheckBox*>(dialog.FindWindow(L"check")))
        if (tickBoxes) box->SetValue(true);
    popups.push_back(shown);
}

std::vector<std::wstring> StartupTest::Lines()
{
    return linesInColour(ConsoleRecorder::Get().Take(), -1);
}

std::vector<std::wstring> StartupTest::ErrorLines()
{
    // The game database's loader runs beside the test and reports a missing database its own way.
    std::vector<std::wstring> lines = linesInColour(ConsoleRecorder::Get().Take(), Color_StrongRed);
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const std::wstring& line) { return line.rfind(L"(GameDB)", 0) == 0; }),
                lines.end());
    return lines;
}

std::vector<std::wstring> StartupTest::WarningLines()
{
    return linesInColour(ConsoleRecorder::Get().Take(), Color_StrongOrange);
}
