// Stand-in for the program log window, the least start-up needs of it: a frame at the position
// and size of the log's settings, shown when they say it is visible. Console output stays on the
// console writer; the log window with its text view replaces it.
#pragma once

#include <wx/frame.h>

struct ProgramLogSection;

class ProgramLogFrame : public wxFrame
{
public:
    ProgramLogFrame(wxWindow* parent, const wxString& title, const ProgramLogSection& settings);
    ~ProgramLogFrame() override;
};
