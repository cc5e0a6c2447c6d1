// The event loop's error guard: each kind of error to its log line and its dialog, the BIOS
// error's way to the BIOS selector, and a plugin error's way to the plugin settings.
#include <stdexcept>
#include <string>
#include <vector>

#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/bookctrl.h>

#include "GuiTestApp.h"
#include "SystemBase/PluginErrors.h"
#include "gui/AppConfig.h"
#include "gui/AppErrorGuard.h"
#include "gui/dialogs/ModalResponder.h"
#include "gui/dialogs/NamedDialogs.h"
#include "gui/dialogs/WrappingText.h"
#include "tests/common/Utilities/ConsoleTestWriter.h"
#include "tests/core/TestWatchdog.h"

namespace
{
// What one dialog looked like at the moment it asked for its answer. The texts are copied, so a
// test can still read them after the dialog is gone.
struct Shown {
    std::wstring title;
    std::wstring heading;
    std::wstring page; // the selected page of a dialog with pages
};

// Answers each dialog with the next id of its script and records it.
class Dialogs
{
public:
    // The responder captures this, so the object must stay at one address while it is in use. The
    // record and the script are declared before m_scope, so both exist before the responder is
    // installed and are destroyed after it.
    explicit Dialogs(std::vector<int> answers)
        : m_answers(std::move(answers)), m_scope([this](wxDialog& dialog) {
              Shown s{dialog.GetTitle().ToStdWstring(), L"", L""};
              // Looks at direct children only. The first wrapping text with a label becomes the
              // heading and later ones leave it alone; without a book control, page stays empty.
              for (wxWindow* child : dialog.GetChildren()) {
                  if (auto* text = dynamic_cast<WrappingStaticText*>(child))
                      if (s.heading.empty()) s.heading = text->GetLabel().ToStdWstring();
                  if (auto* pages = dynamic_cast<wxBookCtrlBase*>(child))
                      s.page = pages->GetPageText(pages->GetSelection()).ToStdWstring();
              }
              // Recorded before the answer is picked, so shown.size() is the number of this dialog
              // counted from one. With the script {wxID_OK} the first dialog reads index 0 and
              // gets OK; a second finds size 2 against one answer and is cancelled, so an
              // unexpected dialog shows up in the count instead of waiting for a user.
              shown.push_back(s);
              return shown.size() <= m_answers.size() ? m_answers[shown.size() - 1] : int(wxID_CANCEL);
          })
    {
    }
    std::vector<Shown> shown;

private:
    std::vector<int> m_answers;
    ScopedModalResponder m_scope;
};

// One console line with the colour in force when it was written, or -1 if no colour had been set
// before it.
struct Logged {
    int colour;
    std::wstring text;
};

std::vector<Logged> logged()
{
    std::vector<Logged> lines;
    // Colours arrive as records of their own, so the last one is carried forward: a red record
    // followed by two lines gives two red lines.
    int colour = -1;
    for (const ConsoleRecord& r : ConsoleRecorder::Get().Take()) {
        if (r.kind == ConsoleRecord::Color) colour = r.color;
        if (r.kind == ConsoleRecord::Line) lines.push_back({colour, r.text});
    }
    return lines;
}

// A plugin error that counts its live copies.
int liveCopies = 0;
// Both constructors count up and the destructor counts down, so zero after a case means the thrown
// object and its copies are gone. ThrowCopy and MakeCopy are overridden so that a copy made
// through a base reference is again of this class and is counted too.
class CountedOpenError : public Exception::PluginOpenError
{
public:
    CountedOpenError() : PluginOpenError(PluginId_GS) { ++liveCopies; }
    CountedOpenError(const CountedOpenError& other) : PluginOpenError(other) { ++liveCopies; }
    ~CountedOpenError() override { --liveCopies; }
    [[noreturn]] void ThrowCopy() const override { throw CountedOpenError(*this); }
    BaseException* MakeCopy() const override { return new CountedOpenError(*this); }
};

// Runs the error through the guard, keeping its texts first.
void guardKeepingTexts(const std::function<void()>& raise, std::wstring& diagnostic, std::wstring& user)
{
    // The texts have to be read inside the guarded call: the guard deals with the error itself, so
    // nothing would be left to read once it returns.
    appErrorGuard([&] {
        try {
            raise();
        } catch (const Exception::BaseException& ex) {
            diagnostic = ex.DiagnosticText().ToStdWstring();
            user = ex.UserText().ToStdWstring();
            // A bare throw passes on the same object with its real class. Throwing ex by name
            // would slice it to BaseException, and the guard could no longer tell one kind of
            // error from another.
            throw;
        }
    });
}

class EventLoopGuard : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        ConsoleRecorder::Get().Install();
        // Runs whatever earlier tests left in the idle queue, so that a later dispatch inside a
        // test runs what that test queued.
        testApp().DispatchIdleQueue();
    }
    void TearDown() override { ConsoleWriter::Install(DebuggerConsoleWriter); }
    TestWatchdog watchdog{60, "event loop guard test"};
};
} // namespace

TEST_F(EventLoopGuard, EachErrorGetsItsLineAndItsDialog)
{
    const struct Case {
        const char* why;
        std::function<void()> raise;
        int colour;            // of the one line written
        const wchar_t* dialog; // the title shown, or null
        // Whether dispatching the idle queue afterwards brings up further dialogs.
        bool idleAction;
    } cases[] = {
        {"an aborted start", [] { throw Exception::StartupAborted(L"no"); }, Color_StrongOrange, nullptr,
         false},
        {"a cancel", [] { throw Exception::CancelEvent(L"not now"); }, Color_StrongOrange, nullptr, false},
        {"a runtime error",
         [] { throw Exception::RuntimeError().SetDiagnosticText(L"diag").SetUserText(L"For you."); },
         Color_StrongRed, L"LUDRA Message", false},
        {"a plugin that would not open", [] { throw Exception::PluginOpenError(PluginId_GS); },
         Color_StrongRed, nullptr, true},
        {"a plugin that would not initialise", [] { throw Exception::PluginInitError(PluginId_PAD); },
         Color_StrongRed, nullptr, true},
        {"another plugin error", [] { throw Exception::PluginError(PluginId_SPU2); }, Color_StrongRed,
         nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // A new script for each case, so the count of dialogs starts at zero. For the plugin
        // errors the single OK answers the question that comes up later from the idle queue, and
        // any dialog after that is cancelled.
        Dialogs dialogs({wxID_OK});
        std::wstring diagnostic, user;
        guardKeepingTexts(c.raise, diagnostic, user);
        const std::vector<Logged> lines = logged();
        ASSERT_EQ(1u, lines.size());
        EXPECT_EQ(c.colour, lines[0].colour);
        // The log gets the diagnostic text and the dialog gets the user text, which is why the
        // runtime error case sets the two differently.
        EXPECT_EQ(diagnostic, lines[0].text);
        ASSERT_EQ(c.dialog ? 1u : 0u, dialogs.shown.size()) << "no dialog inside the guard for plugin errors";
        if (c.dialog) {
            EXPECT_EQ(c.dialog, dialogs.shown[0].title);
            EXPECT_EQ(L"For you.", dialogs.shown[0].heading);
        }
        // A queued plugin error asks once the GUI thread is idle.
        const size_t before = dialogs.shown.size();
        testApp().DispatchIdleQueue();
        // Only tells whether anything more appeared. Which dialogs, and in what order, is checked
        // by the test of the plugin page below.
        EXPECT_EQ(c.idleAction, dialogs.shown.size() > before);
        // Throws away the lines of the idle action, since the next case expects exactly one line.
        logged();
    }
}

// The toolkit calls a handler bound as a lambda and a call posted with CallAfter past the
// application's HandleEvent: an error in either still reaches the guard and its dialog, and the
// events after it are still handled.
TEST_F(EventLoopGuard, ALambdaHandlerAndAPostedCallReachTheGuard)
{
    // The place goes into the diagnostic text, so the log line shows which route the error took.
    const auto raise = [](const wchar_t* where) {
        throw Exception::RuntimeError().SetDiagnosticText(where).SetUserText(L"For you.");
    };
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, L"handlers");
    // A freshly allocated event type, so that no handler but the one bound here answers it.
    const wxEventTypeTag<wxCommandEvent> probe(wxNewEventType());
    frame->Bind(probe, [&](wxCommandEvent&) { raise(L"from a bound lambda"); });
    const struct {
        const char* why;
        std::function<void()> deliver;
        const wchar_t* diagnostic;
    } cases[] = {
        {"a lambda bound to a window",
         [&] {
             wxCommandEvent event(probe);
             // Handled before the call returns, so an error that nobody caught on the way would
             // come straight out of deliver.
             frame->ProcessWindowEvent(event);
         },
         L"from a bound lambda"},
        {"a lambda queued to a window",
         [&] {
             // The queue takes ownership of the event, which is why it is created with new. The
             // handler does not run until the pending events are processed on the next line.
             frame->GetEventHandler()->QueueEvent(new wxCommandEvent(probe));
             testApp().ProcessPendingEvents();
         },
         L"from a bound lambda"},
        {"a call posted with CallAfter",
         [&] {
             frame->CallAfter([&] { raise(L"from a posted call"); });
             testApp().ProcessPendingEvents();
         },
         L"from a posted call"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Events that earlier tests left pending are not this case's.
        testApp().ProcessPendingEvents();
        Dialogs dialogs({wxID_OK});
        EXPECT_NO_THROW(c.deliver());
        // Only the guard's line counts: threads of earlier tests may still be writing theirs.
        std::vector<Logged> lines;
        // The texts are compared with the diagnostic of this case, so exactly one match also shows
        // that the error was not logged twice.
        for (const Logged& line : logged())
            if (line.text == c.diagnostic) lines.push_back(line);
        ASSERT_EQ(1u, lines.size());
        EXPECT_EQ(Color_StrongRed, lines[0].colour);
        ASSERT_EQ(1u, dialogs.shown.size());
        EXPECT_EQ(L"LUDRA Message", dialogs.shown[0].title);
        EXPECT_EQ(L"For you.", dialogs.shown[0].heading);
    }
    // Without an error the posted call runs once.
    int calls = 0;
    // Posted after three errors went through the same frame, so a count of one shows that the
    // queue still delivers and does not repeat a call.
    frame->CallAfter([&] { ++calls; });
    testApp().ProcessPendingEvents();
    EXPECT_EQ(1, calls);
    frame->Destroy();
}

TEST_F(EventLoopGuard, AForeignErrorPassesOn)
{
    // std::runtime_error is not one of the program's own exceptions. The guard must let it out
    // with its type unchanged rather than log it or show a dialog.
    EXPECT_THROW(appErrorGuard([] { throw std::runtime_error("not ours"); }), std::runtime_error);
}

TEST_F(EventLoopGuard, TheBiosErrorLeadsToTheBiosSelector)
{
    const struct {
        const char* why;
        std::vector<int> answers; // the BIOS error, then the selector
        size_t dialogs;
        const wchar_t* warning;
    } cases[] = {
        {"declined", {wxID_CANCEL}, 1, L"User denied option to re-configure BIOS."},
        {"selector cancelled", {wxID_OK, wxID_CANCEL}, 2, L"User canceled BIOS configuration."},
        {"selector confirmed", {wxID_OK, wxID_OK}, 2, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Dialogs dialogs(c.answers);
        // Kept as a named object because throw copies it, and its user text is needed afterwards
        // to build the expected heading.
        const Exception::BiosLoadFailed error =
            Exception::BiosLoadFailed().SetUserText(L"The BIOS is missing.");
        appErrorGuard([&] { throw error; });
        // Has to be an assertion that ends the test, because the checks below index into the
        // dialogs.
        ASSERT_EQ(c.dialogs, dialogs.shown.size());
        EXPECT_EQ(L"PS2 BIOS Error", dialogs.shown[0].title);
        EXPECT_EQ(error.UserText().ToStdWstring() +
                      L"\n\nLUDRA requires a PS2 BIOS in order to run.  For legal reasons, you "
                      L"*must* "
                      L"obtain a BIOS from an actual PS2 unit that you own (borrowing doesn't count).  "
                      L"Please consult "
                      L"the "
                      L"FAQs and Guides for further instructions.\n\nPress Ok to go to the BIOS "
                      L"Configuration Panel.",
                  dialogs.shown[0].heading);
        if (c.dialogs > 1) EXPECT_EQ(L"BIOS Selector", dialogs.shown[1].title);
        const std::vector<Logged> lines = logged();
        // The BIOS error itself leaves no line in any case: declining or cancelling writes one
        // warning, and confirming the selector writes nothing.
        if (c.warning) {
            ASSERT_EQ(1u, lines.size());
            EXPECT_EQ(Color_StrongOrange, lines[0].colour);
            EXPECT_EQ(c.warning, lines[0].text);
        } else {
            EXPECT_TRUE(lines.empty());
        }
    }
}

TEST_F(EventLoopGuard, APluginErrorAsksOnceIdleAndOpensThePluginPage)
{
    // Starts on another tab, so that the first case can only find "Plugins" there if handling the
    // error changed it.
    uiConfig().ComponentsTabName = L"BIOS";
    const struct {
        const char* why;
        std::function<void()> raise;
        // The number of dialogs follows from the answers. OK then cancel gives the question, the
        // settings and a final warning, three in all; cancelling the question skips the settings
        // and gives two; confirming the settings leaves out the warning, also two.
        std::vector<int> answers; // the question, then the settings dialog
        size_t dialogs;
        const wchar_t* canceledLine;
    } cases[] = {
        {"start failure, settings cancelled",
         [] { throw CountedOpenError(); },
         {wxID_OK, wxID_CANCEL},
         3,
         L"User-canceled plugin configuration after plugin initialization failure.  Plugins unloaded."},
        {"start failure, question cancelled",
         [] { throw CountedOpenError(); },
         {wxID_CANCEL},
         2,
         L"User-canceled plugin configuration after plugin initialization failure.  Plugins unloaded."},
        {"start failure, settings confirmed",
         [] { throw CountedOpenError(); },
         {wxID_OK, wxID_OK},
         2,
         nullptr},
        {"general error, settings cancelled",
         [] { throw Exception::PluginError(PluginId_GS).SetUserText(L"The GS broke."); },
         {wxID_OK, wxID_CANCEL},
         3,
         L"User-canceled plugin configuration; Plugins not loaded!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Dialogs dialogs(c.answers);
        std::wstring diagnostic, user;
        guardKeepingTexts(c.raise, diagnostic, user);
        // Drops the line the guard wrote for the error itself, so that the lines read later come
        // from the idle run alone.
        logged();
        EXPECT_TRUE(dialogs.shown.empty());
        testApp().DispatchIdleQueue();
        ASSERT_EQ(c.dialogs, dialogs.shown.size());
        EXPECT_EQ(L"LUDRA Message", dialogs.shown[0].title);
        EXPECT_EQ(user + L"\n\nPress Ok to go to the Plugin Configuration Panel.", dialogs.shown[0].heading);
        // Only after an OK is the second dialog the settings. When the question was cancelled, the
        // second one is the warning, which is not checked for a page.
        if (c.answers[0] == wxID_OK) {
            EXPECT_EQ(L"Plugins", uiConfig().ComponentsTabName);
            EXPECT_EQ(L"Plugins", dialogs.shown[1].page) << "the settings open on their plugin page";
        }
        const std::vector<Logged> lines = logged();
        if (c.canceledLine) {
            ASSERT_EQ(1u, lines.size());
            EXPECT_EQ(Color_StrongRed, lines[0].colour);
            EXPECT_EQ(c.canceledLine, lines[0].text);
            EXPECT_EQ(L"Warning!  System plugins have not been loaded.  LUDRA may be inoperable.",
                      dialogs.shown.back().heading);
        } else {
            EXPECT_TRUE(lines.empty());
        }
        // The last case throws a plain PluginError, which does not touch the counter, so the check
        // has meaning for the start failures only.
        EXPECT_EQ(0, liveCopies) << "the queued copy is deleted once, by its run";
    }
}

TEST_F(EventLoopGuard, OpenCoreSettingsSkipTheQuestion)
{
    // What matters is the window name in the last argument: with a window of that name open, the
    // user is already at the settings and is not asked whether to go there.
    wxFrame* core = new wxFrame(nullptr, wxID_ANY, L"settings", wxDefaultPosition, wxDefaultSize,
                                wxDEFAULT_FRAME_STYLE, L"Dialog:CoreSettings");
    Dialogs dialogs({wxID_OK});
    // Called directly, without guard or idle queue, so the dialog has come and gone when it
    // returns. True goes with the settings being confirmed.
    EXPECT_TRUE(configurePluginsAfterError(Exception::PluginOpenError(PluginId_GS)));
    ASSERT_EQ(1u, dialogs.shown.size());
    // The page is on the first dialog here, not the second as in the test above, because no
    // question came before it.
    EXPECT_EQ(L"Plugins", dialogs.shown[0].page);
    core->Destroy();
}
