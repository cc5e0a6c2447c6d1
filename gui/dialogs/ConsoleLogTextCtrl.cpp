#include "gui/dialogs/ConsoleLogTextCtrl.h"

#include "System/CoreThread.h"
#include "gui/AppCoreThread.h"

ConsoleLogTextCtrl::ConsoleLogTextCtrl(wxWindow* parent)
    : wxTextCtrl(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                 wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH2 | wxHSCROLL, wxDefaultValidator, L"text")
{
    Bind(wxEVT_SCROLLWIN_THUMBTRACK, &ConsoleLogTextCtrl::OnThumbTrack, this);
    Bind(wxEVT_SCROLLWIN_THUMBRELEASE, &ConsoleLogTextCtrl::OnThumbRelease, this);
}

ConsoleLogTextCtrl::~ConsoleLogTextCtrl() = default;

void ConsoleLogTextCtrl::ShowEnd()
{
    if (m_thumbHeld) return;
    ShowPosition(GetLastPosition());
}

void ConsoleLogTextCtrl::OnThumbTrack(wxScrollWinEvent& event)
{
    event.Skip();
    if (m_thumbHeld) return;
    m_thumbHeld = true;
    // The machine's output would otherwise keep the text moving under the thumb.
    if (GetSysCoreThread() && GetSysCoreThread()->IsRunning()) m_pause.reset(new VmPauseScope);
}

void ConsoleLogTextCtrl::OnThumbRelease(wxScrollWinEvent& event)
{
    event.Skip();
    m_thumbHeld = false;
    m_pause.reset();
}
