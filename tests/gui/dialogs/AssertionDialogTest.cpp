// The assertion handler and its dialog under the running application: assertions failing on
// worker threads while the GUI thread runs its loop, the answers, the console's report and trace,
// the dialog as shown, and the suppression after Ignore.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <wx/textctrl.h>

#include "../GuiTestApp.h"
#include "gui/dialogs/AssertionDialog.h"
#include "gui/dialogs/ModalResponder.h"
#include "gui/dialogs/Popups.h"
#include "gui/dialogs/WrappingText.h"
#include "tests/common/Utilities/ConsoleTestWriter.h"
#include "tests/core/TestWatchdog.h"

namespace
{

// Plain copies of what a dialog showed. They are taken while it is open and stay readable after it
// has been destroyed.
struct ShownAssertion {
    wxString title;
    wxString heading;
    bool hasText = false;
    wxString details;
    bool readOnly = false;
    int minWidth = 0;
    bool resizable = false;
    std::vector<int> buttons;
    int focus = 0;
};

ShownAssertion describe(wxDialog& dialog)
{
    ShownAssertion shown;
    shown.title = dialog.GetTitle();
    for (wxWindow* child : dialog.GetChildren()) {
        // Only the first wrapping text with a label counts as the heading; later ones are passed
        // over.
        if (auto* heading = dynamic_cast<WrappingStaticText*>(child))
            if (shown.heading.IsEmpty()) shown.heading = heading->GetLabel();
        // Both the window's name and its type must fit. Without such a child hasText stays false,
        // which is how a dialog without details is recognised.
        if (child->GetName() == L"text")
            if (auto* text = dynamic_cast<wxTextCtrl*>(child)) {
                shown.hasText = true;
                shown.details = text->GetValue();
                shown.readOnly = !text->IsEditable();
            }
        // The buttons are children of the strip and not of the dialog, so they need this second
        // level. Their order is that of the strip's children.
        if (auto* strip = dynamic_cast<MessageButtonStrip*>(child))
            for (wxWindow* button : strip->GetChildren())
                shown.buttons.push_back(button->GetId());
    }
    shown.minWidth = dialog.GetMinWidth();
    shown.resizable = (dialog.GetWindowStyle() & wxRESIZE_BORDER) != 0;
    // Stays 0 for another kind of dialog and for one without a focus button.
    if (auto* assertion = dynamic_cast<AssertionDialog*>(&dialog))
        shown.focus = assertion->FocusButton() ? assertion->FocusButton()->GetId() : 0;
    return shown;
}

class AssertionTest : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        assertionsSuppressed = false;
        // The handler and the suppression flag are global, so the old handler is kept and TearDown
        // puts it back. The flag is cleared on both sides, or one Ignore would silence the tests
        // after it.
        m_previous = assertionHandler;
        assertionHandler = guiAssertionHandler;
        ConsoleRecorder::Get().Install();
    }
    void TearDown() override
    {
        assertionHandler = m_previous;
        assertionsSuppressed = false;
    }
    // Answers every assertion dialog with the id, recording it.
    struct Answering {
        explicit Answering(int id)
            : scope([this, id](wxDialog& dialog) {
                  shown.push_back(describe(dialog));
                  return id;
              })
        {
        }
        // Declared before the scope, so it is destroyed after it: the responder's callback writes
        // into this vector and must be gone first. The callback also holds this object's address,
        // so the object has to stay where it was built.
        std::vector<ShownAssertion> shown;
        ScopedModalResponder scope;
    };
    // A worker fails an assertion while the GUI thread runs its events; whether it went on.
    static bool FailOnWorker()
    {
        std::atomic<bool> done{false};
        bool wentOn = false;
        std::thread worker([&] {
            const int value = 2;
            // The condition is false, so a false result means that the handler let the thread
            // carry on past the assertion.
            wentOn = !pxAssertMsg(value == 1, "msg");
            done = true;
        });
        // The events must run before the join: the worker waits for an answer given on this
        // thread, and joining first would leave both waiting. The plain bool is read only after
        // the join, which makes that read well ordered.
        pumpEventsUntil([&] { return done.load(); });
        worker.join();
        return wentOn;
    }

    TestWatchdog watchdog{60, "assertion test"};

private:
    AssertionHandlerFn* m_previous = nullptr;
};

TEST_F(AssertionTest, AnAnswerOtherThanYesLetsTheWorkerGoOn)
{
    for (int answer : {int(wxID_NO), int(wxID_CANCEL)}) {
        SCOPED_TRACE(answer);
        Answering responder(answer);
        EXPECT_TRUE(FailOnWorker());
        ASSERT_EQ(1u, responder.shown.size());
        const ShownAssertion& shown = responder.shown[0];
        EXPECT_EQ(L"Assertion Failure - LUDRA", shown.title);
        EXPECT_EQ(L"Assertion failed: msg", shown.heading);
        ASSERT_TRUE(shown.hasText);
        EXPECT_TRUE(shown.details.Contains(L" : assertion failed:\n")) << shown.details;
        EXPECT_TRUE(shown.details.Contains(L"    Condition: value == 1\n    Message:   msg\n\nStacktrace:\n"))
            << shown.details;
        // The trace starts at the failing site's reporter: the handler's own frames are skipped.
        EXPECT_TRUE(shown.details.Contains(L"reportAssertion")) << shown.details;
        EXPECT_FALSE(shown.details.Contains(L"assertionStackTrace")) << shown.details;
        EXPECT_TRUE(shown.readOnly);
        EXPECT_GE(shown.minWidth, 720);
        EXPECT_TRUE(shown.resizable);
        EXPECT_EQ((std::vector<int>{wxID_YES, wxID_NO, wxID_IGNORE}), shown.buttons);
        EXPECT_EQ(wxID_YES, shown.focus);
    }
}

TEST_F(AssertionTest, YesAsksTheSiteToStop)
{
    Answering responder(wxID_YES);
    const AssertionSite site{L"x.cpp", "f", L"a == b", 7};
    // Called directly on the GUI thread, so no worker or event pumping is needed. True asks the
    // failing site to stop; the null message makes the heading fall back to the condition.
    EXPECT_TRUE(guiAssertionHandler(site, nullptr));
    ASSERT_EQ(1u, responder.shown.size());
    EXPECT_EQ(L"Assertion failed: a == b", responder.shown[0].heading) << "the condition without a message";
    EXPECT_FALSE(assertionsSuppressed);
}

TEST_F(AssertionTest, TheReportIsOneErrorLineThenTheTrace)
{
    Answering responder(wxID_NO);
    ConsoleRecorder::Get().Clear();
    const AssertionSite site{L"x.cpp", "f", L"a == b", 7};
    EXPECT_FALSE(guiAssertionHandler(site, L"msg"));
    int colour = -1;
    std::vector<std::pair<std::wstring, int>> lines;
    // Colour changes and lines are separate records, so the last colour seen is carried along and
    // attached to each line. The -1 marks a line written before any colour was set.
    for (const ConsoleRecord& r : ConsoleRecorder::Get().Take()) {
        if (r.kind == ConsoleRecord::Color) colour = r.color;
        if (r.kind == ConsoleRecord::Line) lines.push_back({r.text, colour});
    }
    ASSERT_EQ(2u, lines.size());
    const std::wstring& report = lines[0].first;
    // The thread's entry differs between runs, so only the report's beginning and its end are
    // compared, the end by finding the tail exactly where the last characters start.
    EXPECT_EQ(0u, report.find(L"x.cpp(7) : assertion failed:\n    Function:  f\n    Thread:    ")) << report;
    const std::wstring tail = L"    Condition: a == b\n    Message:   msg\n";
    EXPECT_EQ(report.size() - tail.size(), report.rfind(tail)) << report;
    EXPECT_EQ(Color_StrongRed, lines[0].second);
    EXPECT_NE(Color_StrongRed, lines[1].second);
    EXPECT_EQ(0u, lines[1].first.find(L"[")) << "the trace's first frame: " << lines[1].first;
    ASSERT_EQ(1u, responder.shown.size());
    // The report already ends in a line break, so the one put before "Stacktrace:" makes the blank
    // line in the dialog's text.
    EXPECT_TRUE(responder.shown[0].details.StartsWith(report + L"\nStacktrace:\n" + lines[1].first));
}

TEST_F(AssertionTest, WithoutDetailsNoTextAndNotResizable)
{
    // Only constructed and described, never shown, so no responder is needed.
    AssertionDialog dialog(L"Assertion failed: x", wxString());
    const ShownAssertion shown = describe(dialog);
    EXPECT_FALSE(shown.hasText);
    EXPECT_FALSE(shown.resizable);
    EXPECT_GE(shown.minWidth, 720);
    EXPECT_EQ((std::vector<int>{wxID_YES, wxID_NO, wxID_IGNORE}), shown.buttons);
}

TEST_F(AssertionTest, AfterIgnoreNoThreadAsksOrLogsAgain)
{
    {
        Answering responder(wxID_IGNORE);
        EXPECT_TRUE(FailOnWorker());
        EXPECT_EQ(1u, responder.shown.size());
    }
    EXPECT_TRUE(assertionsSuppressed);
    ConsoleRecorder::Get().Clear();
    // Yes would also be recorded in its list, so an assertion that still asked could not go
    // unnoticed.
    Answering never(wxID_YES);
    std::atomic<int> wentOn{0};
    std::vector<std::thread> workers;
    for (int n = 0; n < 2; ++n)
        workers.emplace_back([&] {
            const int value = 2;
            if (!pxAssertMsg(value == 1, "again")) ++wentOn;
        });
    // Joined without running events, unlike FailOnWorker: a suppressed assertion must return
    // without needing the GUI thread. The counter is atomic because both workers may raise it at
    // once.
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(2, wentOn.load());
    EXPECT_TRUE(never.shown.empty());
    EXPECT_TRUE(ConsoleRecorder::Get().Lines().empty());
}

} // namespace
