// Message boxes from any thread under a real application object, answered by the responder: the
// buttons, the widths, the answers, the remembered answers and the errors of the dialog.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include <unistd.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/eventfilter.h>
#include <wx/fileconf.h>
#include <wx/stattext.h>

#include "GuiTestApp.h"
#include "gui/MessageBoxes.h"
#include "gui/dialogs/ModalResponder.h"
#include "gui/dialogs/WrappingText.h"
#include "gui/dialogs/Popups.h"
#include "tests/core/TestWatchdog.h"

namespace
{

// Checks that a message box asked for on any thread shows the expected dialog and brings its
// answer back to the caller. RecordingResponder plays the user: it catches each modal dialog, has
// describe() copy what it shows, and returns the next scripted id. OnWorker makes a call on a
// second thread while the GUI thread pumps events, because the dialog is shown there and the
// worker waits for it. A responder has to be alive before the question is asked, and its records
// are read after the dialogs are answered.
struct ShownDialog {
    std::wstring title;
    std::wstring text; // the first static text, its wrapping undone
    int minWidth;
    std::vector<int> buttons;
};

// Copies plain values out of the dialog, so a test can read them after the dialog is gone. Buttons
// are looked for one level down, inside wxPanel children, and their ids keep the order of the
// panel's children, which ButtonsAndWidths compares.
ShownDialog describe(wxDialog& dialog)
{
    ShownDialog shown{dialog.GetTitle().ToStdWstring(), L"", dialog.GetMinWidth(), {}};
    // The popup's buttons sit in its button strip.
    for (wxWindow* child : dialog.GetChildren())
        if (dynamic_cast<wxPanel*>(child))
            for (wxWindow* inner : child->GetChildren())
                if (auto* button = dynamic_cast<wxButton*>(inner)) shown.buttons.push_back(button->GetId());
    for (wxWindow* child : dialog.GetChildren()) {
        wxString label;
        if (auto* text = dynamic_cast<wxStaticText*>(child)) label = text->GetLabel();
        // Both casts are tried, so the label is found whichever of the two classes the text
        // control has. The first label that is not empty is kept and later ones are passed over.
        if (auto* text = dynamic_cast<WrappingStaticText*>(child)) label = text->GetLabel();
        if (!label.IsEmpty() && shown.text.empty()) {
            // A line break becomes one space: "x >\n0" reads "x > 0" again.
            label.Replace(L"\n", L" ");
            shown.text = label.ToStdWstring();
        }
    }
    return shown;
}

// Answers every dialog with the next id of its script and records what it was shown.
class RecordingResponder
{
public:
    // The scope's callback holds this object's address, so the responder has to stay where it was
    // built. The script needs at least one id, because Answer() takes its length as a divisor.
    explicit RecordingResponder(std::vector<int> answers, bool tickBoxes = false)
        : m_answers(std::move(answers)), m_tick(tickBoxes),
          m_scope([this](wxDialog& dialog) { return Answer(dialog); })
    {
    }
    std::vector<ShownDialog> shown;

private:
    int Answer(wxDialog& dialog)
    {
        shown.push_back(describe(dialog));
        // Ticked before the answer is returned, so the caller finds the box set when the dialog
        // ends. A dialog without a checkbox named "check" is left as it is.
        if (m_tick)
            if (auto* box = dynamic_cast<wxCheckBox*>(dialog.FindWindow(L"check"))) box->SetValue(true);
        // The script starts again when it runs out: with one id, the second dialog reads index 1 %
        // 1 = 0 and gets the same answer.
        const int answer = m_answers.at(m_next % m_answers.size());
        ++m_next;
        return answer;
    }
    std::vector<int> m_answers;
    bool m_tick;
    size_t m_next = 0;
    // Declared last, so it is built after the fields Answer() reads and ends before them.
    ScopedModalResponder m_scope;
};

// Sees events before their handlers do and lets them pass, so the count tells whether a question
// travelled as an event without changing how it is handled.
class ActionCounter : public wxEventFilter
{
public:
    ActionCounter() { wxEvtHandler::AddFilter(this); }
    ~ActionCounter() override { wxEvtHandler::RemoveFilter(this); }
    int FilterEvent(wxEvent& event) override
    {
        if (event.GetEventType() == actionEventType) ++count;
        return Event_Skip;
    }
    int count = 0;
};

class MessageBoxes : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        // Takes away events and errors left from before, since tests here look at pending events
        // and at handled errors and must find their own.
        testApp().ProcessPendingEvents();
        testApp().TakeHandledErrors();
    }
    // Runs the call on a worker while the GUI thread processes its events.
    template <typename Call> static auto OnWorker(Call call)
    {
        // The result type needs a default value that the worker can assign over. The flag is set
        // after the result and the thread is joined before the result is returned, so no
        // half-written value is read.
        decltype(call()) result{};
        std::atomic<bool> done{false};
        std::thread worker([&] {
            result = call();
            done = true;
        });
        // Joining at once would hang: the worker waits for a dialog that this thread has to show.
        pumpEventsUntil([&] { return done.load(); });
        worker.join();
        return result;
    }
    TestWatchdog watchdog{60, "message box test"};
};

TEST_F(MessageBoxes, AnswersFromAWorkerThread)
{
    // A question closed without a choice counts as refused, and a notice gives false whichever way
    // it is left. The lambdas capture nothing, so they fit into plain function pointers.
    const struct {
        const char* why;
        bool (*ask)();
        int answer;
        bool expected;
    } cases[] = {
        {"Yes", [] { return MessageDialogs::AskYesNo(L"Title", L"Question?"); }, wxID_YES, true},
        {"No", [] { return MessageDialogs::AskYesNo(L"Title", L"Question?"); }, wxID_NO, false},
        {"closed", [] { return MessageDialogs::AskYesNo(L"Title", L"Question?"); }, wxID_CANCEL, false},
        {"OK", [] { return MessageDialogs::AskOkCancel(L"Title", L"Question?"); }, wxID_OK, true},
        {"Cancel", [] { return MessageDialogs::AskOkCancel(L"Title", L"Question?"); }, wxID_CANCEL, false},
        {"a notice answered OK", [] { return MessageDialogs::Notice(L"Note", L"Title"); }, wxID_OK, false},
        {"a notice closed", [] { return MessageDialogs::Notice(L"Note", L"Title"); }, wxID_CANCEL, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        RecordingResponder responder({c.answer});
        EXPECT_EQ(c.expected, OnWorker(c.ask));
        ASSERT_EQ(1u, responder.shown.size());
        EXPECT_EQ(L"Title", responder.shown[0].title);
    }
}

TEST_F(MessageBoxes, OnTheGuiThreadTheDialogIsShownAtOnceWithoutAnEvent)
{
    RecordingResponder responder({wxID_YES});
    ActionCounter actions;
    EXPECT_TRUE(MessageDialogs::AskYesNo(L"Title", L"Question?"));
    EXPECT_EQ(1u, responder.shown.size());
    // No action event was seen, so the call did not post the question to its own thread and wait
    // for it there.
    EXPECT_EQ(0, actions.count);
}

TEST_F(MessageBoxes, ButtonsAndWidths)
{
    // The last row adds its buttons in another order than it expects them: Cancel is added second
    // and sits last, the custom button is added last and comes first with id 4998. The order
    // belongs to the dialog and not to the calls.
    const struct {
        const char* why;
        MessageButtons buttons;
        size_t length;
        int minWidth;
        std::vector<int> ids;
    } cases[] = {
        {"256 characters: the narrow width", MessageButtons().OK(), 256, 460, {wxID_OK}},
        {"257 characters: the wide width", MessageButtons().OK(), 257, 525, {wxID_OK}},
        {"bit 4 with Yes only adds Yes to all alone",
         MessageButtons().Yes().AllowToAll(),
         10,
         460,
         {wxID_YES, wxID_YESTOALL}},
        {"every button in the strip's order",
         MessageButtons()
             .OK()
             .Cancel()
             .Yes()
             .No()
             .AllowToAll()
             .Abort()
             .Retry()
             .Ignore()
             .Reset()
             .Close()
             .Custom(L"Swap", "swap"),
         10,
         460,
         {4998, wxID_OK, wxID_YES, wxID_YESTOALL, wxID_ABORT, wxID_RETRY, wxID_RESET, wxID_CLOSE, wxID_NO,
          wxID_NOTOALL, wxID_IGNORE, wxID_CANCEL}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        RecordingResponder responder({wxID_OK});
        // The message has no spaces, so a break put into it would come back from describe() as a
        // space and fail the comparison of the texts.
        const wxString message(L'x', c.length);
        showMessageDialog(L"Caption", message, c.buttons);
        ASSERT_EQ(1u, responder.shown.size());
        EXPECT_EQ(c.minWidth, responder.shown[0].minWidth);
        EXPECT_EQ(c.ids, responder.shown[0].buttons);
        EXPECT_EQ(message.ToStdWstring(), responder.shown[0].text);
        EXPECT_EQ(L"Caption", responder.shown[0].title);
    }
    // The loop's responders ended with their rows, so this one alone answers. The custom button's
    // id reaches the caller unchanged.
    RecordingResponder custom({4998});
    EXPECT_EQ(4998,
              MessageDialogs::ShowWithButtons(L"C", L"M", MessageButtons().OK().Custom(L"Swap", "swap")));
}

TEST_F(MessageBoxes, AWorkerCannotShowADialogItself)
{
    RecordingResponder responder({wxID_OK});
    // The responder would have answered wxID_OK, so wxID_CANCEL can only be the refusal of the
    // call itself.
    EXPECT_EQ(wxID_CANCEL, OnWorker([] { return showMessageDialog(L"C", L"M", MessageButtons().OK()); }));
    EXPECT_TRUE(responder.shown.empty());
}

TEST_F(MessageBoxes, TwoWorkersGetTheirDialogsInPostingOrder)
{
    RecordingResponder responder({wxID_OK});
    std::thread first([] { MessageDialogs::ShowWithButtons(L"first", L"M", MessageButtons().OK()); });
    // The first has posted its event once the application has one pending.
    while (!testApp().HasPendingEvents())
        usleep(1000);
    // Started only now, with the first event already waiting. This thread has pumped nothing in
    // between, so both questions meet in the queue in a known order.
    std::thread second([] { MessageDialogs::ShowWithButtons(L"second", L"M", MessageButtons().OK()); });
    // The responder records on this thread, inside the pump, so its list needs no lock.
    pumpEventsUntil([&] { return responder.shown.size() == 2; });
    first.join();
    second.join();
    EXPECT_EQ(L"first", responder.shown[0].title);
    EXPECT_EQ(L"second", responder.shown[1].title);
}

TEST_F(MessageBoxes, AnErrorOfTheDialogIsRethrownInTheWorker)
{
    // Thrown on the GUI thread while the dialog is being answered. The worker has to catch it with
    // its type kept, and the event's name put before the text shows the way it came.
    ScopedModalResponder failing(
        [](wxDialog&) -> int { throw Exception::ParseError().SetDiagnosticText(L"boom"); });
    const std::wstring caught = OnWorker([] {
        try {
            MessageDialogs::AskYesNo(L"T", L"M");
        } catch (const Exception::ParseError& ex) {
            return ex.DiagMsg().ToStdWstring();
        }
        // Wrapped in std::wstring because both returns of the lambda must have the same type.
        return std::wstring(L"nothing");
    });
    EXPECT_EQ(L"(koMessageBoxEvent) boom", caught);
    // The error went to the worker alone; the application's own handler must not have received it
    // too.
    EXPECT_TRUE(testApp().TakeHandledErrors().empty());
}

TEST_F(MessageBoxes, TheAssertionDialogsAnswerIsReturned)
{
    for (int answer : {wxID_YES, wxID_NO}) {
        RecordingResponder responder({answer});
        // This call returns the id of the button and not a bool, so the answer is compared as it
        // is.
        EXPECT_EQ(answer, OnWorker([] { return MessageDialogs::AskOnAssertion(L"x > 0", L"#0 main"); }));
        ASSERT_EQ(1u, responder.shown.size());
        EXPECT_EQ(L"x > 0", responder.shown[0].text);
        EXPECT_EQ((std::vector<int>{wxID_YES, wxID_NO, wxID_IGNORE}), responder.shown[0].buttons);
    }
}

TEST_F(MessageBoxes, Texts)
{
    EXPECT_EQ(
        L"The PS2-slot 3 has been automatically disabled.  You can correct the problem\nand re-enable it at "
        L"any time using Config:Memory cards from the main menu.",
        mcdDisabledSlotNotice(3));
    // The formats as a catalogue may give them: the name fills the first placeholder only, and no
    // placeholder of the format's own reads an argument that is not there.
    const struct {
        // A percent sign that starts no "%s" is plain text: in "100% %s" the first one stays and
        // the name replaces the placeholder after it.
        const wchar_t* format;
        const wchar_t* text;
    } names[] = {
        {L"%s Critical Error", L"LUDRA Critical Error"},
        {L"Erreur critique de %s", L"Erreur critique de LUDRA"},
        {L"%s: %s (%d)", L"LUDRA: %s (%d)"},
        {L"100% %s", L"100% LUDRA"},
        {L"Ohne Namen", L"Ohne Namen"},
    };
    for (const auto& row : names)
        EXPECT_EQ(row.text, guiFormatAppName(row.format)) << row.format;
}

TEST_F(MessageBoxes, ATickedAnswerIsRememberedAndReturnedWithoutShowing)
{
    // A writable array, because mkdtemp() puts the real name over the X characters.
    char folder[] = "/tmp/ludra-popups-XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    const wxString path = wxString::FromUTF8(folder) + L"/LUDRA_ui.ini";
    wxFileConfig* ini =
        new wxFileConfig(wxEmptyString, wxEmptyString, path, wxEmptyString, wxCONFIG_USE_LOCAL_FILE);
    // Set() exchanges the global configuration and returns the old one without deleting it, so the
    // test has to put it back.
    wxConfigBase* const previous = wxConfigBase::Set(ini);

    // Builds a new dialog for each call, so only the stored entry can carry an answer from one
    // call to the next.
    const auto ask = [] {
        wxDialogWithHelpers dialog(nullptr, L"Popup");
        return MessageDialogs::ShowPopupWithDisabler(dialog, MessageButtons().OK().Cancel(), L"Test:Key");
    };
    {
        RecordingResponder unticked({wxID_OK});
        EXPECT_EQ(wxID_OK, ask());
        EXPECT_FALSE(ini->HasEntry(L"/PopupDisablers/Test:Key")) << "reading a missing key creates nothing";
    }
    {
        RecordingResponder ticked({wxID_OK}, true);
        EXPECT_EQ(wxID_OK, ask());
        EXPECT_EQ(1u, ticked.shown.size());
    }
    EXPECT_EQ(L"disabled,ok", ini->Read(L"/PopupDisablers/Test:Key", L""));
    {
        // Scripted to cancel, so the wxID_OK below can only come from the stored entry.
        RecordingResponder never({wxID_CANCEL});
        EXPECT_EQ(wxID_OK, ask());
        EXPECT_TRUE(never.shown.empty());
    }
    // Set() puts the old configuration back and returns the test's own, which is deleted here. A
    // wxFileConfig writes its changes when it is deleted, so the file is removed afterwards, and
    // the folder last because rmdir() needs it empty.
    delete wxConfigBase::Set(previous);
    unlink(path.utf8_str());
    rmdir(folder);
}

TEST_F(MessageBoxes, InsideTheModalLoopTheDialogsOwnButtonHandlerAnswers)
{
    // The returned 0 is not the id of Yes, so the true result has to come from the dialog's
    // handler for the click, which ProcessEvent() runs before the responder returns.
    ScopedModalResponder clicker(
        [](wxDialog& dialog) {
            wxWindow* yes = dialog.FindWindow(wxID_YES);
            EXPECT_TRUE(dialog.IsModal());
            wxCommandEvent click(wxEVT_BUTTON, wxID_YES);
            click.SetEventObject(yes);
            yes->GetEventHandler()->ProcessEvent(click);
            return 0;
        },
        ScopedModalResponder::InsideModalLoop);
    EXPECT_TRUE(MessageDialogs::AskYesNo(L"T", L"M"));
}

} // namespace
