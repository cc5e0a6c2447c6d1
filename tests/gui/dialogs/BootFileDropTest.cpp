// Files dropped on the real main frame: what the drop itself accepts, records and posts (without
// any dialog inside the drop), and what the three posted actions then ask and boot, with a test
// core thread behind the executor and every popup answered by the responder.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <fstream>
#include <string>
#include <typeinfo>
#include <vector>

#include <wx/button.h>
#include <wx/config.h>
#include <wx/dialog.h>
#include <wx/event.h>

#include "../AppCoreTestSupport.h"
#include "core/cdvd/CdvdSource.h"
#include "gui/AppConfig.h"
#include "gui/LudraApp.h"
#include "gui/MainFrame.h"
#include "gui/dialogs/BootFileDropTarget.h"
#include "gui/dialogs/ModalResponder.h"
#include "gui/dialogs/WrappingText.h"
#include "tests/common/Utilities/ConsoleTestWriter.h"

namespace
{

// Takes the drop actions out of the application's events before they run; the rest passes.
class ActionCatcher : public wxEventFilter
{
public:
    // Registered for just the object's lifetime. A filter sees events before their handlers do, so
    // the object has to exist before the posted actions are processed.
    ActionCatcher() { wxEvtHandler::AddFilter(this); }
    ~ActionCatcher() override { wxEvtHandler::RemoveFilter(this); }
    int FilterEvent(wxEvent& event) override
    {
        // Testing for the common base takes out all three drop actions. Event_Processed ends the
        // event here, so the action never runs and can neither ask nor boot; other events go on
        // with Event_Skip.
        if (dynamic_cast<OwnedDropAction*>(&event)) {
            // The event is a reference to a polymorphic type, so typeid gives the name of the
            // actual action and not that of wxEvent.
            caught.push_back(typeid(event).name());
            if (auto* iso = dynamic_cast<IsoDropAction*>(&event)) isoPath = iso->Path();
            return Event_Processed;
        }
        return Event_Skip;
    }
    std::vector<std::string> caught;
    wxString isoPath;
};

// One shown popup: its title, texts, buttons and parent.
struct Popup {
    wxString title;
    // Each text is followed by a bar, so one comparison covers the wording, the number of texts
    // and their order.
    std::wstring texts;
    std::vector<int> buttons;
    wxWindow* parent;
};

// The texts and buttons in window order, those of the button strip included.
void collect(wxWindow& window, Popup& popup)
{
    // Goes into each child after looking at it, so texts and buttons appear in the order of the
    // window tree, however deeply the button strip is nested.
    for (wxWindow* child : window.GetChildren()) {
        if (auto* text = dynamic_cast<WrappingStaticText*>(child))
            popup.texts += text->GetLabel().ToStdWstring() + L"|";
        if (auto* button = dynamic_cast<wxButton*>(child)) popup.buttons.push_back(button->GetId());
        collect(*child, popup);
    }
}

// The list is held by reference and must outlive the responder. Popups are appended, so a list
// used with two responders keeps what the first one saw.
ScopedModalResponder::Answer recordPopups(std::vector<Popup>& seen, int answer)
{
    return [&seen, answer](wxDialog& dialog) {
        Popup popup{dialog.GetTitle(), L"", {}, dialog.GetParent()};
        collect(dialog, popup);
        seen.push_back(popup);
        return answer;
    };
}

// The spelling of these names depends on the compiler, so they are compared only with other typeid
// names and never with literals.
const std::string elfType = typeid(ElfDropAction).name();
const std::string isoType = typeid(IsoDropAction).name();
const std::string multiType = typeid(MultiFileDropAction).name();

class BootFileDropTest : public AppCoreTest
{
protected:
    void SetUp() override
    {
        AppCoreTest::SetUp();
        settings.UseUiIni(settings.root + "/ui.ini");
        frame = openMainFrame();
        // The frame owns its drop target, so this pointer is valid only until the frame is closed.
        target = dynamic_cast<BootFileDropTarget*>(frame->GetDropTarget());
        ASSERT_NE(nullptr, target) << "the frame carries the boot-file target";
    }
    void TearDown() override
    {
        // The frame is closed before the base fixture is taken down. A test may also close it
        // earlier, and then this is the second call.
        CloseFrame();
        AppCoreTest::TearDown();
    }
    void CloseFrame() { closeMainFrame(frame); }
    wxString Write(const std::string& name, const std::string& bytes)
    {
        const std::string path = settings.root + "/" + name;
        // Written in binary mode and closed at the end of the statement, so the exact bytes are on
        // disk before the path is used.
        std::ofstream(path, std::ios::binary) << bytes;
        return wxFromUtf8(path);
    }
    bool Drop(const std::vector<wxString>& paths)
    {
        wxArrayString list;
        for (const wxString& p : paths)
            list.Add(p);
        return target->OnDropFiles(0, 0, list);
    }
    // Stores an answer as if the user had chosen not to be asked again, for example
    // "disabled,reset". It lies in the group that the ELF test deletes before each case.
    void Remember(const wxString& answer)
    {
        wxConfigBase::Get()->Write(L"/PopupDisablers/DragDrop.BootELF", answer);
    }
    void WaitForTheBoot()
    {
        // Running alone proves nothing, as a machine that was running before the boot is in that
        // state already. A "Reset" status has to be seen first, so statuses.seen must be emptied
        // before the action, or an older entry would end the wait too early.
        pumpEventsUntil([&] {
            for (const std::string& s : statuses.seen)
                if (s == "Reset") return core->GetExecutionState() == VmThreadState::Running;
            return false;
        });
    }

    MainFrame* frame = nullptr;
    BootFileDropTarget* target = nullptr;
};

TEST_F(BootFileDropTest, TheDropTellsElfFromImageAndPostsWithoutAskingAnything)
{
    // The literal is split after \x7F because E is a hex digit and would otherwise be taken into
    // the escape. The length is given because the string holds zeros, at which the plain
    // constructor would stop: 1 + 3 + 3 + 9 makes 16 bytes.
    const std::string elfHeader("\x7F"
                                "ELF\x01\x01\x01\0\0\0\0\0\0\0\0\0",
                                16);
    const wxString disc = wxFromUtf8(settings.root + "/small.iso");
    {
        std::ifstream in(LUDRA_GUI_TEST_DISC, std::ios::binary);
        std::ofstream(disc.ToStdString(), std::ios::binary) << in.rdbuf();
    }
    const wxString elfNamedIso = Write("x.iso", elfHeader);
    const wxString shortText = Write("notes.txt", "ten bytes!");
    const wxString threeBytes = Write("tiny.bin", "\x7F"
                                                  "EL");
    const wxString missing = wxFromUtf8(settings.root + "/gone.elf");
    const struct Case {
        const char* why;
        std::vector<wxString> paths;
        bool accepted;
        std::vector<std::string> posted;
        wxString elf; // CurrentELF afterwards
        bool streamError;
    } cases[] = {
        {"the signature decides, not the name", {elfNamedIso}, true, {elfType}, elfNamedIso, false},
        {"a disc image the reader accepts", {disc}, true, {isoType}, L"before", false},
        {"a text shorter than the header: nothing, and no error", {shortText}, false, {}, L"before", false},
        {"three bytes of the signature are none", {threeBytes}, false, {}, L"before", false},
        {"a file that cannot be opened: reported later", {missing}, false, {}, L"before", true},
        {"two files: the error box, later", {elfNamedIso, disc}, false, {multiType}, L"before", false},
        {"no file at all", {}, false, {}, L"before", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        uiConfig().CurrentELF = L"before";
        // Empties what the previous case left, so that the errors and lines checked below belong
        // to this drop alone.
        testApp().TakeHandledErrors();
        ConsoleRecorder::Get().Clear();
        ActionCatcher actions;
        int asked = 0;
        bool accepted;
        {
            ScopedModalResponder responder([&](wxDialog&) {
                ++asked;
                return int(wxID_CANCEL);
            });
            accepted = Drop(c.paths);
            // Checked before any event is processed, which separates what the drop does itself
            // from what it leaves for later.
            EXPECT_EQ(0, asked) << "nothing modal inside the drop";
            EXPECT_TRUE(actions.caught.empty()) << "the actions run later";
            // Now the deferred work runs, while the catcher still takes the actions and the
            // responder would still count a question. Errors put off by the drop also come out
            // here.
            testApp().PingIdleQueue();
            testApp().ProcessPendingEvents();
        }
        EXPECT_EQ(c.accepted, accepted);
        EXPECT_EQ(c.posted, actions.caught);
        EXPECT_EQ(c.elf, uiConfig().CurrentELF);
        if (c.posted == std::vector<std::string>{isoType}) {
            EXPECT_EQ(disc, actions.isoPath);
        }
        const auto errors = testApp().TakeHandledErrors();
        if (c.streamError) {
            ASSERT_EQ(1u, errors.size());
            // The unreadable file makes the drop return false like any refused one; the error
            // reaches the application only through the later events.
            EXPECT_EQ(typeid(Exception::CannotCreateStream).name(), errors[0].type);
        } else {
            EXPECT_TRUE(errors.empty());
        }
        // The filename line is looked for only when exactly one path was dropped, so the cases
        // with two files and with none make no claim about it.
        if (c.paths.size() == 1) {
            const std::vector<std::wstring> lines = ConsoleRecorder::Get().Lines();
            const std::wstring received = L"(Drag&Drop) Received filename: " + c.paths[0].ToStdWstring();
            EXPECT_NE(lines.end(), std::find_if(lines.begin(), lines.end(), [&](const std::wstring& l) {
                          return l.find(received) != std::wstring::npos;
                      }));
        }
    }
}

TEST_F(BootFileDropTest, TwoFilesShowTheErrorOnceWithCancelOnly)
{
    RequestLog requests;
    std::vector<Popup> seen;
    {
        // No catcher here, unlike the test above: the posted action really runs and its popup is
        // answered by the responder.
        ScopedModalResponder responder(recordPopups(seen, wxID_CANCEL));
        wxArrayString two;
        two.Add(L"/a.elf");
        two.Add(L"/b.elf");
        EXPECT_FALSE(target->OnDropFiles(0, 0, two));
        testApp().PingIdleQueue();
        testApp().ProcessPendingEvents();
    }
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ(L"Drag and Drop Error", seen[0].title);
    EXPECT_EQ(
        L"It is an error to drop multiple files onto a LUDRA window.  One at a time please, thank you.|",
        seen[0].texts);
    EXPECT_EQ(std::vector<int>{wxID_CANCEL}, seen[0].buttons);
    // The action finds its parent through the frame, which is still open. The test with a closed
    // frame covers the other outcome.
    EXPECT_EQ(frame, seen[0].parent);
    EXPECT_EQ(0, requests.Posted(L"SysExecute"));
}

TEST_F(BootFileDropTest, AnElfBootsFastAndAsksFirstOnlyWhileAMachineRuns)
{
    // Four bytes of signature are enough, as the action is run directly and the file only has to
    // be named and handed to the boot.
    const wxString elf = Write("prog.elf", std::string("\x7F"
                                                       "ELF",
                                                       4));
    // The popup's three texts, each closed by the bar that collect adds: the introduction, the
    // path and the reset warning.
    const std::wstring question = L"You have dropped the following ELF binary into LUDRA:\n\n|" +
                                  elf.ToStdWstring() +
                                  L"|This action will reset the existing PS2 virtual machine state; all "
                                  L"current progress will be lost.  Are you sure?|";
    const struct Case {
        const char* why;
        bool running;
        const wchar_t* remembered; // empty: none
        int answer;
        bool asked;
        bool boots;
    } cases[] = {
        {"no machine: at once, no question", false, L"", wxID_CANCEL, false, true},
        {"a running machine: Reset boots", true, L"", wxID_RESET, true, true},
        {"a running machine: Cancel keeps it running", true, L"", wxID_CANCEL, true, false},
        {"a remembered Reset boots without asking", true, L"disabled,reset", wxID_CANCEL, false, true},
        {"an answer the question does not offer is no Reset", true, L"", wxID_OK, true, false},
        {"a stale entry naming OK asks, and only Reset would boot", true, L"disabled,ok", wxID_OK, true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The case without a machine has to stay first, because it boots one that the later cases
        // go on using. The machine is started here only if none is active.
        if (c.running && !core->IsMachineActive()) ResumeAndRun(scriptedEe::runLoops.load() + 1);
        ASSERT_EQ(c.running, core->IsMachineActive());
        // Clears the remembered answer of the case before; otherwise "disabled,reset" would keep
        // the next case from asking.
        wxConfigBase::Get()->DeleteGroup(L"/PopupDisablers");
        if (*c.remembered) Remember(c.remembered);
        uiConfig().CurrentELF = elf;
        // Reset to false each time, so that a true value afterwards can only come from this case's
        // action.
        uiConfig().Core.FastBoot = false;
        statuses.seen.clear();
        RequestLog requests;
        std::vector<Popup> seen;
        {
            ScopedModalResponder responder(recordPopups(seen, c.answer));
            // Built on the stack and run at once instead of being posted, so any question has been
            // answered when this returns.
            ElfDropAction(frame->GetId()).RunGuarded();
        }
        ASSERT_EQ(c.asked ? 1u : 0u, seen.size());
        if (c.asked) {
            EXPECT_EQ(L"Confirm PS2 Reset", seen[0].title);
            EXPECT_EQ(question, seen[0].texts);
            EXPECT_EQ((std::vector<int>{wxID_RESET, wxID_CANCEL}), seen[0].buttons);
        }
        EXPECT_EQ(c.boots ? 1 : 0, requests.Posted(L"SysExecute"));
        EXPECT_EQ(c.boots, bool(uiConfig().Core.FastBoot));
        if (c.boots) {
            WaitForTheBoot();
            EXPECT_EQ(elf, core->GetBootElfPath());
        } else {
            // Nothing new was booted, so it is the old machine that must be found running.
            WaitForState(VmThreadState::Running);
        }
    }
}

TEST_F(BootFileDropTest, TheImageInUseChangesNothingAndAVanishedOwnerParentsNothing)
{
    const wxString disc = wxFromUtf8(LUDRA_GUI_TEST_DISC);
    uiConfig().CdvdSource = CdvdSourceType::Iso;
    uiConfig().CurrentIso = disc;
    RequestLog requests;
    std::vector<Popup> seen;
    {
        ScopedModalResponder responder(recordPopups(seen, wxID_CANCEL));
        // The dropped image is already the current one and the source is already Iso, so the
        // action has nothing to do: no question, no boot and no swap, although the responder would
        // have answered.
        IsoDropAction(frame->GetId(), disc).RunGuarded();
    }
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(0, requests.Posted(L"SysExecute"));
    EXPECT_EQ(0, requests.hotSwapped);
    EXPECT_EQ(disc, uiConfig().CurrentIso);

    // Fetched while the frame still exists. The action is given an id and not a pointer, so it can
    // look for its owner when it runs and find none.
    const int ownerId = frame->GetId();
    CloseFrame();
    {
        ScopedModalResponder responder(recordPopups(seen, wxID_CANCEL));
        MultiFileDropAction(ownerId).RunGuarded();
    }
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ(L"Drag and Drop Error", seen[0].title);
    EXPECT_EQ(nullptr, seen[0].parent);
}

// The image reader's test fails with whatever the case throws.
class FailingImageTest : public BootFileDropTarget
{
public:
    FailingImageTest(wxWindow* owner, std::function<void()> fail) : BootFileDropTarget(owner), m_fail(fail) {}

protected:
    bool OpensAsDiscImage(const wxString&) override
    {
        // Throws in the cases below, so the return is reached only by a function that comes back
        // normally.
        m_fail();
        return false;
    }

private:
    std::function<void()> m_fail;
};

TEST_F(BootFileDropTest, StandardErrorsAndFormatLikeNamesAreReportedAfterTheDropAsTheyAre)
{
    // Has no ELF signature, so the drop goes on to the disc image test, where the exception is
    // thrown.
    const wxString plain = Write("plain.bin", "no signature here");
    const struct {
        const char* why;
        std::function<void()> fail;
        // Text that must still be found in the reported diagnostic after the exception has been
        // carried out of the drop.
        const wchar_t* text;
    } cases[] = {
        {"a runtime error", [] { throw std::runtime_error("the reader broke"); }, L"the reader broke"},
        {"a standard error that is no runtime error", [] { throw std::length_error("far too long"); },
         L"far too long"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        testApp().TakeHandledErrors();
        // A separate target that uses the frame as its owner but is not installed on it, so the
        // frame keeps its own target for the drop further down.
        FailingImageTest failing(frame, c.fail);
        ActionCatcher actions;
        int asked = 0;
        {
            ScopedModalResponder responder([&](wxDialog&) {
                ++asked;
                return int(wxID_CANCEL);
            });
            wxArrayString one;
            one.Add(plain);
            EXPECT_FALSE(failing.OnDropFiles(0, 0, one));
            // Looked at before the events are processed: the exception must not leave OnDropFiles,
            // nor be reported while the drop is still going on.
            EXPECT_TRUE(testApp().TakeHandledErrors().empty()) << "nothing is raised inside the drop";
            testApp().PingIdleQueue();
            testApp().ProcessPendingEvents();
        }
        EXPECT_EQ(0, asked);
        EXPECT_TRUE(actions.caught.empty());
        const auto errors = testApp().TakeHandledErrors();
        ASSERT_EQ(1u, errors.size());
        // Both kinds arrive as the same type. std::length_error derives from std::logic_error, so
        // a handler for std::runtime_error alone would let it through.
        EXPECT_EQ(typeid(Exception::RuntimeError).name(), errors[0].type);
        EXPECT_NE(std::wstring::npos, errors[0].diagnostic.find(c.text)) << wxString(errors[0].diagnostic);
    }

    // The name is data: its format characters reach the log as they are.
    const wxString odd = wxFromUtf8(settings.root + "/a%s%n%d.elf");
    ConsoleRecorder::Get().Clear();
    EXPECT_FALSE(Drop({odd}));
    testApp().PingIdleQueue();
    testApp().ProcessPendingEvents();
    const std::vector<std::wstring> lines = ConsoleRecorder::Get().Lines();
    const std::wstring received = L"(Drag&Drop) Received filename: " + odd.ToStdWstring();
    EXPECT_NE(lines.end(), std::find_if(lines.begin(), lines.end(), [&](const std::wstring& l) {
                  return l.find(received) != std::wstring::npos;
              }));
    const auto errors = testApp().TakeHandledErrors();
    ASSERT_EQ(1u, errors.size());
    EXPECT_EQ(typeid(Exception::CannotCreateStream).name(), errors[0].type);

    // Without a catalogue the reset warning is the English text.
    EXPECT_EQ(L"This action will reset the existing PS2 virtual machine state; all current progress will be "
              L"lost.  Are you sure?",
              guiConfirmSysResetText());
}

} // namespace
