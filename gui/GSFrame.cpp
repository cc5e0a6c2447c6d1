#include "gui/GSFrame.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <wx/sizer.h>

GSPanel::GSPanel(wxWindow* parent)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxWANTS_CHARS, L"GSPanel")
{
    SetBackgroundStyle(wxBG_STYLE_PAINT);
}

namespace
{
GdkWindow* drawingWindow(const GSPanel& panel)
{
    GtkWidget* widget = panel.GetHandle();
    if (!widget) return nullptr;
    gtk_widget_realize(widget);
    GdkWindow* window = panel.GTKGetDrawingWindow();
    if (!window) window = gtk_widget_get_window(widget);
    // A panel on another display backend has no X11 window to hand over.
    if (!window || !GDK_IS_X11_WINDOW(window)) return nullptr;
    // The plugin draws into a window of its own, not one shared with its parent.
    gdk_window_ensure_native(window);
    return window;
}
} // namespace

unsigned long GSPanel::NativeWindow() const
{
    GdkWindow* window = drawingWindow(*this);
    return window ? gdk_x11_window_get_xid(window) : 0;
}

void* GSPanel::NativeDisplay() const
{
    GdkWindow* window = drawingWindow(*this);
    return window ? gdk_x11_display_get_xdisplay(gdk_window_get_display(window)) : nullptr;
}

GSWindowFrame::GSWindowFrame(wxWindow* parent, const wxString& title)
    : wxFrame(parent, wxID_ANY, title, wxDefaultPosition, wxSize(640, 480)), m_viewport(new GSPanel(this))
{
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_viewport, wxSizerFlags(1).Expand());
    SetSizer(sizer);
}
