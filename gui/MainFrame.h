// Stand-in for the main frame, the least start-up and exit need of it: a frame titled with the
// application's name holding an empty panel, whose close suspends the machine and begins the exit.
// The main frame with its menus replaces it.
#pragma once

#include <wx/frame.h>

class MainFrame : public wxFrame
{
public:
    MainFrame(wxWindow* parent, const wxString& title);
    ~MainFrame() override;

protected:
    void OnCloseWindow(wxCloseEvent& event);
};
