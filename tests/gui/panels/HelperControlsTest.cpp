// The helper controls, the wrapping static text and the wait-for-task dialog on real widgets.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <wx/dcclient.h>
#include <wx/frame.h>

#include "../GuiTestApp.h"
#include "Utilities/Exceptions.h"
#include "SystemBase/PluginErrors.h"
#include "gui/dialogs/DialogWithHelpers.h"
#include "gui/dialogs/ModalResponder.h"
#include "gui/dialogs/WaitForTaskDialog.h"
#include "gui/dialogs/WrappingText.h"
#include "gui/panels/HelperControls.h"

namespace
{

// Each test puts its controls on a fresh 600 x 400 frame and never deletes them, because a
// wxWidgets window destroys its children along with itself.
class HelperControls : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        frame = new wxFrame(nullptr, wxID_ANY, L"controls", wxPoint(0, 0), wxSize(600, 400));
    }
    // Destroy instead of delete: wxWidgets puts off the deletion of a top-level window until its
    // pending events are handled.
    void TearDown() override { frame->Destroy(); }

    wxFrame* frame = nullptr;
};

// The expected value for the wrapping tests. It runs the builder directly for a width in pixels,
// so a control's own result can be compared without fixing line breaks that depend on the
// platform's font.
wxString wrappedFor(const wxWindow* window, const wxString& text, int width)
{
    WrappedTextBuilder builder;
    builder.Wrap(window, text, width);
    return builder.GetResult();
}

// The text wraps for its width less 14 pixels of padding. Setting the label is what the test uses
// to bring the wrapped copy up to date after a resize.
TEST_F(HelperControls, AStaticTextRewrapsOnlyWhenItsWidthChanges)
{
    const wxString label = L"Explanatory text that is long enough to need a few lines at this width.";
    WrappingStaticText* text = new WrappingStaticText(frame, label);
    text->SetSize(200, 80);
    text->SetLabel(label); // same label: wraps for the new width, not forced
    // 200 - 14 = 186 pixels are left for the words.
    EXPECT_EQ(wrappedFor(text, label, 200 - 14), text->GetWrappedLabel());
    // 1 - 14 is negative, so there is nothing to wrap into. The wrapped copy becomes empty, while
    // the label itself must still be stored.
    text->SetSize(1, 80);
    text->SetLabel(L"changed");
    EXPECT_EQ(L"", text->GetWrappedLabel()) << "no usable width";
    EXPECT_EQ(L"changed", text->GetLabel());

    WrappingStaticText* unwrapped = new WrappingStaticText(frame, L"one\ntwo");
    // Without wrapping, the best size follows the line breaks in the label: the widest line plus
    // 14, and the height of both lines plus 2.
    unwrapped->Unwrapped();
    wxClientDC dc(unwrapped);
    dc.SetFont(unwrapped->GetFont());
    const wxSize lines = dc.GetMultiLineTextExtent(L"one\ntwo");
    EXPECT_EQ(wxSize(lines.x + 14, lines.y + 2), unwrapped->GetBestSize())
        << "the label's own lines and padding";

    // The height is given in lines: three character heights plus the 2 pixels of vertical padding.
    // Only the minimum height is checked.
    unwrapped->SetHeight(3);
    EXPECT_EQ(guiCharHeight(unwrapped) * 3 + 2, unwrapped->GetMinSize().y);
}

// Tool tips use the same builder, with a width derived from the screen. Without a window the text
// comes back unchanged.
TEST_F(HelperControls, ToolTipsWrapForTheScreen)
{
    EXPECT_EQ(L"text", guiWrapToolTipText(nullptr, L"text"));
    const wxString tip(L"word ", 400);
    const int width = guiToolTipWrapWidth(guiScreenRect().width);
    EXPECT_EQ(wrappedFor(frame, tip, width), guiWrapToolTipText(frame, tip));
    wxClientDC dc(frame);
    dc.SetFont(frame->GetFont());
    // Equality with the builder shows only that both wrap alike. Measuring the lines in the
    // frame's own font shows that they really fit the width.
    for (const wxString& part : wxSplit(guiWrapToolTipText(frame, tip), L'\n'))
        EXPECT_LE(dc.GetTextExtent(part).x, width);
}

// The text takes its wrapping width from its ancestors' minimum widths. The inner panel's 300 is
// nearer but larger, so the outer panel's 200 decides.
TEST_F(HelperControls, TheBestWidthComesFromTheNarrowestParent)
{
    wxPanel* outer = new wxPanel(frame);
    outer->SetMinSize(wxSize(200, -1));
    wxPanel* inner = new wxPanel(outer);
    inner->SetMinSize(wxSize(300, -1));
    const wxString label = L"A label that wraps into several lines inside the narrow outer panel here.";
    WrappingStaticText* text = new WrappingStaticText(inner, label);
    // The outer panel gives 200 - 16 = 184; the text's padding takes 14.
    wxClientDC dc(text);
    dc.SetFont(text->GetFont());
    // 184 - 14 = 170 pixels for the words. The best width is then the widest wrapped line alone,
    // whereas an unwrapped text adds the 14 to it. The height gets its 2 in both cases.
    const wxSize expected = dc.GetMultiLineTextExtent(wrappedFor(text, label, 170));
    EXPECT_EQ(wxSize(expected.x, expected.y + 2), text->GetBestSize());
}

// A message box: a heading expanded in a dialog of minimum width 460 with a border of 4. The text
// is measured for the 460 - 8 = 452 it gets, so the lines it paints are the lines its height holds.
TEST_F(HelperControls, AHeadingInADialogIsAsHighAsTheLinesItPaints)
{
    wxDialogWithHelpers dialog(nullptr, L"LUDRA Message");
    dialog.SetMinWidth(460);
    const wxString message = L"Warning!  System plugins have not been loaded.  LUDRA may be inoperable.";
    WrappingStaticText* text = dialog.Heading(message);
    dialog.GetSizer()->Add(text, wxSizerFlags().Expand().Border(wxALL, 4));
    // Fit sizes the dialog from its sizer and Layout hands the text its final size. Both must come
    // before SetLabel, which wraps for the size the text has at that moment.
    dialog.Fit();
    dialog.Layout();
    text->SetLabel(message); // wraps for the width it was given, as its paint does
    wxClientDC dc(text);
    dc.SetFont(text->GetFont());
    const int painted = dc.GetMultiLineTextExtent(text->GetWrappedLabel()).y;
    // The height may exceed the painted lines but must not fall below them. Had it been measured
    // for a wider text, it would hold too few lines and cut off the last.
    EXPECT_GE(text->GetSize().y, painted + 2) << text->GetWrappedLabel();
    EXPECT_EQ(452, text->GetSize().x);
}

// The check box sits inside a panel. Users of the control bind to the panel, so a click must reach
// them with the panel's id and object instead of the inner check box's.
TEST_F(HelperControls, ACheckBoxWithSubTextSendsItsClicksAsThePanel)
{
    CheckBoxWithSubText* plain = new CheckBoxWithSubText(frame, L"plain");
    EXPECT_EQ(nullptr, plain->GetSubText());
    // Without a sub-text the sizer holds one item and no empty text control is created.
    EXPECT_EQ(1u, plain->GetSizer()->GetItemCount());
    plain->SetToolTip(L"a tip");
    // The tip is set on the panel but must reach the check box, which is the window the pointer is
    // over.
    EXPECT_NE(nullptr, plain->GetCheckBox()->GetToolTip());

    CheckBoxWithSubText* box = new CheckBoxWithSubText(frame, L"label", L"the sub-text");
    ASSERT_NE(nullptr, box->GetSubText());
    wxObject* seenObject = nullptr;
    int seenId = 0;
    // Command events travel up through the parents, so the inner check box's own event could
    // arrive here too. Only one that names the panel as its object is recorded.
    box->Bind(wxEVT_CHECKBOX, [&](wxCommandEvent& event) {
        if (event.GetEventObject() == box) {
            seenObject = event.GetEventObject();
            seenId = event.GetId();
        }
        event.Skip();
    });
    // Imitates the native click: the event carries the check box's id and object and is handed to
    // its own handler, so any translation has to happen inside the control.
    wxCommandEvent click(wxEVT_CHECKBOX, box->GetCheckBox()->GetId());
    click.SetEventObject(box->GetCheckBox());
    click.SetInt(1);
    box->GetCheckBox()->GetEventHandler()->ProcessEvent(click);
    EXPECT_EQ(box, seenObject);
    EXPECT_EQ(box->GetId(), seenId);

    // The box is checked first, so the false that follows can only come from SetIndeterminate.
    box->SetValue(true).SetIndeterminate();
    EXPECT_FALSE(box->GetValue()) << "a two-state box is unchecked";
    // The third argument is a style here, not a sub-text. With three states the undetermined value
    // is kept.
    CheckBoxWithSubText* three = new CheckBoxWithSubText(frame, L"three", wxCHK_3STATE);
    three->SetIndeterminate();
    EXPECT_EQ(wxCHK_UNDETERMINED, three->GetCheckBox()->Get3StateValue());
}

// Two switches act on a member: the toggle in the group's title and Enable on the whole group. A
// member is enabled only while both are on.
TEST_F(HelperControls, ACheckedStaticBoxSwitchesItsGroupButNotItsToggle)
{
    CheckedStaticBox* group = new CheckedStaticBox(frame, L"group");
    wxCheckBox* member = new wxCheckBox(group, wxID_ANY, L"member");
    group->GetGroupSizer()->Add(member);
    // The group is at least as wide as its toggle plus 32 pixels, even if its members are
    // narrower.
    EXPECT_EQ(group->GetToggle()->GetSize().x + 32, group->GetMinSize().x);

    group->SetValue(false);
    EXPECT_FALSE(member->IsEnabled());
    // The toggle has to stay enabled when it is off, or it could not be switched on again.
    EXPECT_TRUE(group->GetToggle()->IsEnabled());

    // Enabling the whole group again must not bring back members whose toggle is off.
    group->Enable(false);
    group->Enable(true);
    EXPECT_FALSE(member->IsEnabled()) << "the toggle is off";
    group->SetValue(true);
    group->Enable(false);
    EXPECT_FALSE(member->IsEnabled());
    group->Enable(true);
    EXPECT_TRUE(member->IsEnabled()) << "the toggle is on";
    EXPECT_TRUE(group->GetToggle()->IsEnabled());
}

// Items are only collected by Append. Realize builds the buttons, so anything set before it has to
// be kept as an index and applied then.
TEST_F(HelperControls, RadioChoicesRealizeOnceAndHighlightTheirDefault)
{
    RadioChoicePanel* panel = new RadioChoicePanel(frame);
    for (const wchar_t* label : {L"zero", L"one", L"two", L"three"})
        panel->Append(RadioChoiceItem().SetLabel(label).SetSubText(label));
    EXPECT_EQ(0, panel->GetSelection()) << "before Realize";
    panel->SetDefaultItem(1);
    EXPECT_EQ(nullptr, panel->GetButton(1)) << "before Realize only the index is recorded";
    panel->Realize();
    // The number of child windows shows whether a second Realize built the buttons again.
    const size_t children = panel->GetChildren().size();
    panel->Realize();
    EXPECT_EQ(children, panel->GetChildren().size()) << "a second Realize does nothing";

    // Unsetting the first button leaves no other choice set, and the selection is still reported
    // as 0.
    panel->GetButton(0)->SetValue(false);
    EXPECT_EQ(0, panel->GetSelection());
    panel->SetSelection(3);
    EXPECT_EQ(3, panel->GetSelection());

    const wxColour green(20, 128, 40);
    EXPECT_EQ(green, panel->GetButton(1)->GetForegroundColour());
    EXPECT_EQ(wxFONTWEIGHT_BOLD, panel->GetButton(1)->GetFont().GetWeight());
    // Moving the default has to undo the old highlight as well. Button 1 returns to the panel's
    // colour and font weight, and button 2 becomes green and bold.
    panel->SetDefaultItem(2);
    EXPECT_EQ(panel->GetForegroundColour(), panel->GetButton(1)->GetForegroundColour());
    EXPECT_EQ(panel->GetFont().GetWeight(), panel->GetButton(1)->GetFont().GetWeight());
    EXPECT_EQ(green, panel->GetButton(2)->GetForegroundColour());
    EXPECT_EQ(wxFONTWEIGHT_BOLD, panel->GetButton(2)->GetFont().GetWeight());
}

// The dialog ends through an event its task queues, not through a button. The result or error
// travels in the sync state, and runModalDialog hands it to the caller.
TEST_F(HelperControls, TheWaitDialogEndsWithItsTaskAndThrowsItsError)
{
    WaitForTaskDialog* named = new WaitForTaskDialog;
    EXPECT_EQ(L"Waiting for tasks...", named->GetTitle());
    bool headingFound = false;
    for (wxWindow* child : named->GetChildren())
        if (auto* text = dynamic_cast<WrappingStaticText*>(child))
            headingFound |= text->GetLabel() == L"Waiting for task...";
    EXPECT_TRUE(headingFound);
    named->Destroy();

    struct Case {
        const char* what;
        bool fails;
        bool closeFirst;
    };
    for (const Case& c : {Case{"success", false, false}, Case{"failure", true, false},
                          Case{"a close request while the task runs", false, true}}) {
        SCOPED_TRACE(c.what);
        WaitForTaskDialog* dialog = new WaitForTaskDialog(L"title", L"heading");
        dialog->BindTask();
        std::thread worker;
        // The responder acts inside the modal loop and starts the worker there, so the dialog is
        // already modal when the done event arrives.
        ScopedModalResponder responder(
            [&](wxDialog& shown) {
                if (c.closeFirst) {
                    // A close request must not end the wait, since the worker still uses the
                    // dialog.
                    shown.Close();
                    EXPECT_TRUE(shown.IsModal()) << "still waiting";
                }
                worker = std::thread([dialog, fails = c.fails] {
                    // The exception is stored before PostDone, and the event is queued last, so
                    // whoever handles the event finds the complete result.
                    if (fails)
                        dialog->GetSyncState().SetExceptionCopy(Exception::PluginLoadError(PluginId_GS));
                    dialog->GetSyncState().PostDone();
                    wxCommandEvent done(taskDoneEventType);
                    // QueueEvent may be called from another thread and takes ownership of the heap
                    // copy, so the local event can go out of scope.
                    dialog->GetEventHandler()->QueueEvent(done.Clone());
                });
                // This 0 is not the dialog's result: the successful cases expect wxID_OK, which
                // comes from the done event.
                return 0;
            },
            ScopedModalResponder::InsideModalLoop);
        if (c.fails) {
            EXPECT_THROW(runModalDialog(*dialog), Exception::PluginLoadError);
        } else {
            EXPECT_EQ(wxID_OK, runModalDialog(*dialog));
        }
        EXPECT_FALSE(dialog->IsModal());
        // Joined before Destroy because the worker may still be inside its last call on the
        // dialog. A std::thread destroyed without a join would also end the program.
        worker.join();
        dialog->Destroy();
    }
}

TEST_F(HelperControls, AListViewCallsItsCallbackOnButtonUp)
{
    struct Probe : CallbackListView {
        using CallbackListView::CallbackListView;
        int calls = 0;
        void Called() { ++calls; }
    };
    Probe* view = new Probe(frame);
    // Masking keeps just these bits, so all of them must be set while other style bits may vary.
    EXPECT_EQ(0x2220, view->GetWindowStyle() & 0x2220);
    // The callback is stored as a member of the base class. The cast is valid because the pointer
    // is only called on an object that really is a Probe.
    view->SetCallback(static_cast<void (CallbackListView::*)()>(&Probe::Called));
    wxMouseEvent up(wxEVT_LEFT_UP);
    up.SetId(view->GetId());
    view->GetEventHandler()->ProcessEvent(up);
    EXPECT_EQ(1, view->calls);
}

} // namespace
