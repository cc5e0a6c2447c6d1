#include "GuiTestApp.h"

#include <cstdio>
#include <cstdlib>
#include <typeinfo>

#include <wx/app.h>
#include <wx/log.h>
#include <wx/utils.h>

#include "SystemBase/PluginDesc.h"
#include "SystemBase/PluginErrors.h"
#include "Utilities/Threading.h"
#include "gui/StdioRedirect.h"

namespace
{
bool started = false;

// A failed assertion of the toolkit fails the running test instead of opening its dialog.
void failOnToolkitAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                         const wxString& msg)
{
    ADD_FAILURE_AT(file.utf8_str(), line) << "toolkit assertion in " << func << ": " << cond << " " << msg;
}

class GuiEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        wxSetAssertHandler(failOnToolkitAssert);
        // The GS plugin draws into an X11 window.
        setenv("GDK_BACKEND", "x11", 1);
        static int argc = 1;
        static char name[] = "gui_tests";
        static char* argv[] = {name, nullptr};
        // A display that is busy with many clients may refuse one connection; a few tries.
        bool toolkit = false;
        for (int attempt = 0; attempt < 5 && !toolkit; ++attempt) {
            if (attempt) wxMilliSleep(200);
            // The toolkit's messages go to standard error at once: a message kept from a failed
            // try would otherwise be shown in a message box by the next start, which nobody answers.
            delete wxLog::SetActiveTarget(new wxLogStderr);
            // A failed start deletes the application object: each try gets a new one.
            wxApp::SetInstance(new TestLudraApp);
            argc = 1;
            // A refused display's messages are not logged: the next try's start would show them in
            // a message box that waits for a click that never comes. The line below says it.
            wxLogNull quiet;
            toolkit = wxEntryStart(argc, argv);
        }
        if (!toolkit) {
            std::fprintf(stderr, "gui tests: the toolkit did not start (DISPLAY=%s)\n",
                         std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
            return;
        }
        started = wxTheApp->CallOnInit();
        if (!started) std::fprintf(stderr, "gui tests: the application's OnInit failed\n");
        // The toolkit's own messages go to the test's output, never into a dialog.
        if (started) delete wxLog::SetActiveTarget(new wxLogStderr);
    }
    void TearDown() override
    {
        if (!started) return;
        wxTheApp->OnExit();
        wxEntryCleanup();
        started = false;
    }
};

::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);
} // namespace

bool TestLudraApp::OnInit()
{
    // The test runner's own output stays where the runner reads it.
    stdioRedirectEnabled = false;
    ConnectAppHandlers();
    return wxAppWithHelpers::OnInit();
}

int TestLudraApp::OnExit()
{
    return wxAppWithHelpers::OnExit();
}

void TestLudraApp::CleanUp()
{
    ReleaseRecentIsoSubmenu();
    wxAppWithHelpers::CleanUp();
}

void TestLudraApp::HandleEvent(wxEvtHandler* handler, wxEventFunction func, wxEvent& event) const
{
    try {
        wxAppWithHelpers::HandleEvent(handler, func, event);
    } catch (const Exception::BaseException& ex) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_handled.push_back({typeid(ex).name(), ex.DiagMsg().ToStdWstring()});
    }
}

std::vector<TestLudraApp::HandledError> TestLudraApp::TakeHandledErrors()
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<HandledError> out;
    out.swap(m_handled);
    return out;
}

void TestLudraApp::Probe()
{
    ++probeCalls;
    probeOnGui = Threading::IsGuiThread();
}

void TestLudraApp::ProbeThrows()
{
    throw Exception::PluginOpenError(PluginId_GS);
}

TestLudraApp& testApp()
{
    return static_cast<TestLudraApp&>(ludraApp());
}

bool guiStarted()
{
    return started;
}

void GuiTest::SetUp()
{
    ASSERT_TRUE(started) << "the GUI toolkit could not open a display";
    ASSERT_TRUE(Threading::IsGuiThread());
}

void pumpEventsUntil(const std::function<bool()>& done)
{
    while (!done()) {
        wxTheApp->Yield(true);
        wxMilliSleep(1);
    }
}
