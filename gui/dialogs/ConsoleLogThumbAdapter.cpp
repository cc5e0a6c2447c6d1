// GTK's multi-line text (a text view in a scrolled window) raises no scroll-window events: its
// scroll bar is a widget of its own. The adapter listens to that bar instead.
#include "gui/dialogs/ConsoleLogTextCtrl.h"

#ifdef __WXGTK__

#include <gtk/gtk.h>

namespace
{
// Handled before this returns, so the control's handlers have run when the GTK callback goes on.
// The position is the bar's value cut to a whole number: 120.7 is sent as 120.
void raiseThumbEvent(ConsoleLogThumbAdapter& adapter, wxEventType type)
{
    int position = 0;
    if (GtkScrolledWindow* window = GTK_SCROLLED_WINDOW(adapter.control.GetHandle()))
        position = static_cast<int>(gtk_adjustment_get_value(gtk_scrolled_window_get_vadjustment(window)));
    wxScrollWinEvent event(type, position, wxVERTICAL);
    event.SetEventObject(&adapter.control);
    adapter.control.HandleWindowEvent(event);
}

gboolean onBarPressed(GtkWidget*, GdkEventButton* button, gpointer data)
{
    ConsoleLogThumbAdapter& adapter = *static_cast<ConsoleLogThumbAdapter*>(data);
    // GTK reports a double click as an extra event of another type, which is ignored here, and a
    // second button pressed during a drag starts no second one.
    if (button->type == GDK_BUTTON_PRESS && !adapter.pressed) {
        adapter.pressed = true;
        raiseThumbEvent(adapter, wxEVT_SCROLLWIN_THUMBTRACK);
    }
    return FALSE; // the bar goes on to move its thumb
}

gboolean onBarReleased(GtkWidget*, GdkEventButton*, gpointer data)
{
    ConsoleLogThumbAdapter& adapter = *static_cast<ConsoleLogThumbAdapter*>(data);
    // Only the first release after a press is passed on, so each drag ends once.
    if (adapter.pressed) {
        adapter.pressed = false;
        raiseThumbEvent(adapter, wxEVT_SCROLLWIN_THUMBRELEASE);
    }
    return FALSE;
}

// The value also changes when the program scrolls, as ScrollToBottom does; without the test for a
// press that would look like a drag and pause the machine.
void onValueChanged(GtkAdjustment*, gpointer data)
{
    ConsoleLogThumbAdapter& adapter = *static_cast<ConsoleLogThumbAdapter*>(data);
    if (adapter.pressed) raiseThumbEvent(adapter, wxEVT_SCROLLWIN_THUMBTRACK);
}

// Null for a control without a handle or without a scrolled window around it; the callers then do
// nothing.
GtkScrolledWindow* scrolledWindowOf(wxTextCtrl& control)
{
    GtkWidget* handle = control.GetHandle();
    return handle && GTK_IS_SCROLLED_WINDOW(handle) ? GTK_SCROLLED_WINDOW(handle) : nullptr;
}
} // namespace

ConsoleLogThumbAdapter::ConsoleLogThumbAdapter(wxTextCtrl& owner) : control(owner)
{
    GtkScrolledWindow* window = scrolledWindowOf(control);
    if (!window) return;
    GtkWidget* bar = gtk_scrolled_window_get_vscrollbar(window);
    GtkAdjustment* adjustment = gtk_scrolled_window_get_vadjustment(window);
    if (!bar || !adjustment) return;
    // Stored only once both objects are known, so the destructor disconnects just what was
    // connected.
    m_scrollBar = bar;
    m_adjustment = adjustment;
    // A GTK widget receives only the kinds of input event in its mask, so button events are asked
    // for explicitly.
    gtk_widget_add_events(bar, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
    g_signal_connect(bar, "button-press-event", G_CALLBACK(onBarPressed), this);
    g_signal_connect(bar, "button-release-event", G_CALLBACK(onBarReleased), this);
    g_signal_connect(adjustment, "value-changed", G_CALLBACK(onValueChanged), this);
}

// The callbacks hold this object's address, so they must be gone before it is. They are found by
// that address, which leaves other handlers on the bar alone.
ConsoleLogThumbAdapter::~ConsoleLogThumbAdapter()
{
    if (m_scrollBar) g_signal_handlers_disconnect_by_data(m_scrollBar, this);
    if (m_adjustment) g_signal_handlers_disconnect_by_data(m_adjustment, this);
}

void ConsoleLogThumbAdapter::ScrollToBottom(wxTextCtrl& control)
{
    GtkScrolledWindow* window = scrolledWindowOf(control);
    if (!window) return;
    GtkAdjustment* adjustment = gtk_scrolled_window_get_vadjustment(window);
    // The largest value that still shows a full page: with an upper bound of 1000 and a page of
    // 200 the view is set to 800.
    gtk_adjustment_set_value(adjustment,
                             gtk_adjustment_get_upper(adjustment) - gtk_adjustment_get_page_size(adjustment));
}

#else

ConsoleLogThumbAdapter::ConsoleLogThumbAdapter(wxTextCtrl& owner) : control(owner) {}
ConsoleLogThumbAdapter::~ConsoleLogThumbAdapter() = default;
void ConsoleLogThumbAdapter::ScrollToBottom(wxTextCtrl&) {}

#endif
