// The log window's text view on a real display beside a started core thread: the pause it holds
// while the scroll thumb is dragged, the newest line brought into view on every status notice
// but not under the thumb, and text written without text events.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <gtk/gtk.h>

#include <wx/frame.h>

#include "../AppCoreTestSupport.h"
#include "gui/dialogs/ConsoleLogTextCtrl.h"

namespace
{

GtkAdjustment* verticalOf(wxTextCtrl& view)
{
    return gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(view.GetHandle()));
}

double viewTop(wxTextCtrl& view)
{
    return gtk_adjustment_get_value(verticalOf(view));
}

// The top of the last page: where the view stands when the newest line is at its bottom.
double lastPageTop(wxTextCtrl& view)
{
    GtkAdjustment* adjustment = verticalOf(view);
    return gtk_adjustment_get_upper(adjustment) - gtk_adjustment_get_page_size(adjustment);
}

// Lets the GUI thread run for a while: long enough for a scroll the view was asked for.
void pumpFor(int rounds)
{
    for (int i = 0; i < rounds; ++i) {
        wxTheApp->Yield(true);
        wxMilliSleep(1);
    }
}

void sendThumb(wxTextCtrl& view, wxEventType type)
{
    wxScrollWinEvent event(type, 0, wxVERTICAL);
    event.SetEventObject(&view);
    view.GetEventHandler()->ProcessEvent(event);
}

class ConsoleLogView : public AppCoreTest
{
protected:
    void SetUp() override
    {
        AppCoreTest::SetUp();
        frame = new wxFrame(nullptr, wxID_ANY, L"log view", wxPoint(40, 40), wxSize(420, 240));
        view = new ConsoleLogTextCtrl(frame);
        frame->Show();
        pumpEventsUntil([&] { return view->IsShownOnScreen() && view->GetSize().y > 100; });
    }
    void TearDown() override
    {
        if (frame) frame->Destroy();
        wxTheApp->Yield(true);
        AppCoreTest::TearDown();
    }

    // 300 lines, laid out whole, and the view at the first of them.
    void FillAndShowTop()
    {
        wxString text;
        for (int i = 0; i < 300; ++i)
            text << L"line " << i << L"\n";
        view->WriteText(text);
        // The text view lays out its lines in idle time: the height is known once it stops growing.
        double last = -1;
        int steady = 0;
        pumpEventsUntil([&] {
            const double upper = gtk_adjustment_get_upper(verticalOf(*view));
            steady = upper == last ? steady + 1 : 0;
            last = upper;
            return steady >= 50 && lastPageTop(*view) > 1000;
        });
        gtk_adjustment_set_value(verticalOf(*view), 0);
        ASSERT_EQ(0, viewTop(*view));
    }

    wxFrame* frame = nullptr;
    ConsoleLogTextCtrl* view = nullptr;
};

TEST_F(ConsoleLogView, ADragHoldsOnePauseAndItsReleaseLetsTheMachineGo)
{
    ResumeAndRun(1);
    const int loops = scriptedEe::runLoops.load();

    sendThumb(*view, wxEVT_SCROLLWIN_THUMBRELEASE);
    EXPECT_FALSE(view->IsThumbHeld());
    EXPECT_FALSE(view->HoldsPause()) << "a release without a track holds nothing";
    EXPECT_EQ(VmThreadState::Running, core->GetExecutionState());

    sendThumb(*view, wxEVT_SCROLLWIN_THUMBTRACK);
    EXPECT_TRUE(view->IsThumbHeld());
    EXPECT_TRUE(view->HoldsPause());
    EXPECT_EQ(VmThreadState::Paused, core->GetExecutionState());

    // A second pause in place of the first would let the machine run in between.
    sendThumb(*view, wxEVT_SCROLLWIN_THUMBTRACK);
    pumpFor(50);
    EXPECT_EQ(VmThreadState::Paused, core->GetExecutionState());
    EXPECT_EQ(loops, scriptedEe::runLoops.load()) << "the machine stayed held";

    sendThumb(*view, wxEVT_SCROLLWIN_THUMBRELEASE);
    EXPECT_FALSE(view->IsThumbHeld());
    EXPECT_FALSE(view->HoldsPause());
    WaitForState(VmThreadState::Running);
    pumpEventsUntil([&] { return scriptedEe::runLoops.load() == loops + 1; });
}

TEST_F(ConsoleLogView, DestroyingTheViewDuringADragReleasesTheMachine)
{
    ResumeAndRun(1);
    sendThumb(*view, wxEVT_SCROLLWIN_THUMBTRACK);
    EXPECT_EQ(VmThreadState::Paused, core->GetExecutionState());
    delete view;
    view = nullptr;
    WaitForState(VmThreadState::Running);
}

TEST_F(ConsoleLogView, StatusNoticesBringTheNewestLineIntoViewExceptUnderTheThumb)
{
    FillAndShowTop();
    VmStatusBroadcaster& vm = *appVmStatusBroadcaster();
    PluginStatusBroadcaster& plugins = *appPluginStatusBroadcaster();

    vm.Dispatch(VmStatus_Resumed);
    pumpEventsUntil([&] { return viewTop(*view) >= lastPageTop(*view) - 1; });
    EXPECT_GT(viewTop(*view), 1000);

    gtk_adjustment_set_value(verticalOf(*view), 0);
    sendThumb(*view, wxEVT_SCROLLWIN_THUMBTRACK);
    vm.Dispatch(VmStatus_Suspended);
    plugins.Dispatch(PluginStatus_Opened);
    pumpFor(200);
    EXPECT_EQ(0, viewTop(*view)) << "the view stays under the thumb";

    sendThumb(*view, wxEVT_SCROLLWIN_THUMBRELEASE);
    plugins.Dispatch(PluginStatus_Closed);
    pumpEventsUntil([&] { return viewTop(*view) >= lastPageTop(*view) - 1; });
    EXPECT_GT(viewTop(*view), 1000);
}

TEST_F(ConsoleLogView, WritingRaisesNoTextEventAboveTheView)
{
    int events = 0;
    frame->Bind(wxEVT_TEXT, [&](wxCommandEvent&) { ++events; });
    // A plain text control of the same kind does raise one: the count can see it.
    wxTextCtrl* plain = new wxTextCtrl(frame, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                       wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH2);
    plain->WriteText(L"plain\n");
    pumpFor(5);
    ASSERT_GT(events, 0);

    events = 0;
    view->SetInsertionPointEnd();
    view->WriteText(L"first\n");
    view->WriteText(L"second\n");
    pumpFor(5);
    EXPECT_EQ(0, events);
    EXPECT_EQ(L"first\nsecond\n", view->GetValue());
}

} // namespace
