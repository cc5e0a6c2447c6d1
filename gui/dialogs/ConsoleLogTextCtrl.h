// Stand-in for the log window's text view, the least the log window needs of it: a multi-line,
// read-only rich text named "text" that tells whether the user holds its scroll thumb, and keeps
// the virtual machine paused meanwhile. The trace-log switches' text view replaces it.
#pragma once

#include <memory>

#include <wx/textctrl.h>

class VmPauseScope;

class ConsoleLogTextCtrl : public wxTextCtrl
{
public:
    explicit ConsoleLogTextCtrl(wxWindow* parent);
    ~ConsoleLogTextCtrl() override;

    // While the thumb is held the view must not be scrolled under the user.
    bool IsThumbHeld() const { return m_thumbHeld; }
    // The last position shown and the view scrolled to the bottom, unless the thumb is held.
    void ShowEnd();

protected:
    void OnThumbTrack(wxScrollWinEvent& event);
    void OnThumbRelease(wxScrollWinEvent& event);

    bool m_thumbHeld = false;
    std::unique_ptr<VmPauseScope> m_pause;
};
