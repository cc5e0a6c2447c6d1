#include "gui/ProgramLogFrame.h"

#include "gui/AppConfig.h"
#include "gui/LudraApp.h"

ProgramLogFrame::ProgramLogFrame(wxWindow* parent, const wxString& title, const ProgramLogSection& settings)
    : wxFrame(parent, wxID_ANY, title, settings.DisplayPosition, settings.DisplaySize)
{
    if (settings.Visible) Show();
}

ProgramLogFrame::~ProgramLogFrame()
{
    if (LudraApp* app = existingLudraApp()) app->ForgetProgramLogWindow(GetId());
}
