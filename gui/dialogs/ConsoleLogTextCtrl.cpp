/*
 * Keeps the log view at its newest line except while the user holds the scroll thumb. The thumb
 * handlers share one flag and one pause object, and ScrollToEnd, which the status listeners call,
 * gives way while the flag is set.
 */
#include "gui/dialogs/ConsoleLogTextCtrl.h"

#include "gui/AppCoreThread.h"

ConsoleLogTextCtrl::ConsoleLogTextCtrl(wxWindow* parent)
    : wxTextCtrl(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                 wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH2, wxDefaultValidator, L"text"),
      m_vmListener(*this), m_pluginListener(*this), m_thumbAdapter(new ConsoleLogThumbAdapter(*this))
{
    Bind(wxEVT_SCROLLWIN_THUMBTRACK, &ConsoleLogTextCtrl::OnScrollThumbMoved, this);
    Bind(wxEVT_SCROLLWIN_THUMBRELEASE, &ConsoleLogTextCtrl::OnScrollThumbReleased, this);
    Bind(wxEVT_SIZE, &ConsoleLogTextCtrl::OnSized, this);
}

ConsoleLogTextCtrl::~ConsoleLogTextCtrl() = default;

void ConsoleLogTextCtrl::WriteText(const wxString& text)
{
    // The log window writes every flush; nobody wants a text event for each.
    EventsSuppressor noEvents(this);
    wxTextCtrl::WriteText(text);
}

void ConsoleLogTextCtrl::ScrollToEnd()
{
    if (m_thumbDragging) return;
    ScrollLines(1);
    ShowEnd();
}

void ConsoleLogTextCtrl::ShowEnd()
{
    ShowPosition(GetLastPosition());
    ConsoleLogThumbAdapter::ScrollToBottom(*this);
}

// Runs for every movement of a drag, so the pause is created only when none is held yet.
void ConsoleLogTextCtrl::OnScrollThumbMoved(wxScrollWinEvent& event)
{
    m_thumbDragging = true;
    // The machine's output would otherwise keep the text moving under the thumb.
    if (!m_pauseWhileDragging) m_pauseWhileDragging.reset(new VmPauseScope);
    event.Skip();
}

void ConsoleLogTextCtrl::OnScrollThumbReleased(wxScrollWinEvent& event)
{
    m_thumbDragging = false;
    // Null when a release arrives without a drag before it. The permission has to be given before
    // the reset, which destroys the pause object.
    if (m_pauseWhileDragging) {
        m_pauseWhileDragging->PermitResume();
        m_pauseWhileDragging.reset();
    }
    event.Skip();
}

void ConsoleLogTextCtrl::OnSized(wxSizeEvent& event)
{
    event.Skip();
}
