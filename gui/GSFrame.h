// Stand-in for the GS window, the least the GS plugin needs: a frame titled with the application's
// name holding a realised panel whose native X11 window the plugin draws into.
#pragma once

#include <wx/frame.h>

class GSPanel : public wxWindow
{
public:
    explicit GSPanel(wxWindow* parent);

    // The X11 window of the panel and its display; 0 and null while the panel has none (not
    // realised yet, or not on an X11 display).
    unsigned long NativeWindow() const;
    void* NativeDisplay() const;
};

class GSWindowFrame : public wxFrame
{
public:
    GSWindowFrame(wxWindow* parent, const wxString& title);

    GSPanel* GetViewport() const { return m_viewport; }

private:
    GSPanel* m_viewport;
};
