// Real presses through the display's input extension: on the log view's vertical scroll bar a
// press and a release become the thumb events of the view. This program has a display of its own,
// so that no other test's window can lie over the bar when the pointer presses it.
#include <gtest/gtest.h>

#include <vector>

#include <gtk/gtk.h>

#include <wx/frame.h>
#include <wx/uiaction.h>

#include "../../core/TestWatchdog.h"
#include "../GuiTestApp.h"
#include "gui/dialogs/ConsoleLogTextCtrl.h"
#include "gui/ExecutorThread.h"

namespace
{

class ThumbPress : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        // A drag holds the machine through the executor: it must be there to answer.
        SysExecutor& executor = testApp().GetSysExecutorThread();
        if (!executor.koThread::IsRunning()) executor.Start();
        frame = new wxFrame(nullptr, wxID_ANY, L"log view", wxPoint(40, 40), wxSize(420, 240));
        view = new ConsoleLogTextCtrl(frame);
        frame->Show();
        wxString text;
        for (int i = 0; i < 300; ++i)
            text << L"line " << i << L"\n";
        view->WriteText(text);
        GtkAdjustment* adjustment =
            gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(view->GetHandle()));
        pumpEventsUntil([&] {
            return view->IsShownOnScreen() &&
                   gtk_adjustment_get_upper(adjustment) > 3 * gtk_adjustment_get_page_size(adjustment);
        });
    }
    void TearDown() override
    {
        frame->Destroy();
        wxTheApp->Yield(true);
    }

    TestWatchdog watchdog{60, "scroll bar press test"};
    wxFrame* frame = nullptr;
    ConsoleLogTextCtrl* view = nullptr;
};

TEST_F(ThumbPress, APressAndAReleaseOnTheScrollBarRaiseTheThumbEvents)
{
    std::vector<wxEventType> seen;
    const auto record = [&](wxScrollWinEvent& event) {
        seen.push_back(event.GetEventType());
        event.Skip();
    };
    view->Bind(wxEVT_SCROLLWIN_THUMBTRACK, record);
    view->Bind(wxEVT_SCROLLWIN_THUMBRELEASE, record);

    // The middle of the vertical bar, on the screen.
    GtkWidget* bar = gtk_scrolled_window_get_vscrollbar(GTK_SCROLLED_WINDOW(view->GetHandle()));
    ASSERT_TRUE(bar);
    GtkAllocation allocation;
    gtk_widget_get_allocation(bar, &allocation);
    GtkWidget* top = gtk_widget_get_toplevel(bar);
    int x = 0, y = 0;
    ASSERT_TRUE(
        gtk_widget_translate_coordinates(bar, top, allocation.width / 2, allocation.height / 2, &x, &y));
    int originX = 0, originY = 0;
    gdk_window_get_origin(gtk_widget_get_window(top), &originX, &originY);

    wxUIActionSimulator mouse;
    mouse.MouseMove(originX + x, originY + y);
    wxTheApp->Yield(true);
    mouse.MouseDown();
    pumpEventsUntil([&] { return !seen.empty(); });
    EXPECT_EQ(wxEVT_SCROLLWIN_THUMBTRACK, seen.front());
    EXPECT_TRUE(view->IsThumbHeld());
    EXPECT_TRUE(view->HoldsPause());

    mouse.MouseUp();
    pumpEventsUntil([&] { return seen.back() == wxEVT_SCROLLWIN_THUMBRELEASE; });
    EXPECT_FALSE(view->IsThumbHeld());
    EXPECT_FALSE(view->HoldsPause());
    // Whatever the bar moved while pressed came as tracks.
    for (size_t i = 0; i + 1 < seen.size(); ++i)
        EXPECT_EQ(wxEVT_SCROLLWIN_THUMBTRACK, seen[i]) << i;
}

} // namespace
