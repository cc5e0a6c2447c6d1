#include "gui/MainFrame.h"

#include <wx/panel.h>
#include <wx/sizer.h>

#include "System/CoreThread.h"
#include "gui/LudraApp.h"

MainFrame::MainFrame(wxWindow* parent, const wxString& title) : wxFrame(parent, wxID_ANY, title)
{
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxPanel(this), wxSizerFlags(1).Expand());
    SetSizer(sizer);
    Bind(wxEVT_CLOSE_WINDOW, &MainFrame::OnCloseWindow, this);
}

MainFrame::~MainFrame()
{
    if (LudraApp* app = existingLudraApp()) app->ForgetMainFrame(GetId());
}

void MainFrame::OnCloseWindow(wxCloseEvent& event)
{
    // The program ends through its exit sequence, run once the close has been handled.
    if (SysCoreThread* core = GetSysCoreThread()) core->Suspend(false);
    if (LudraApp* app = existingLudraApp()) {
        app->ForgetMainFrame(GetId());
        app->PostIdleMethod(&LudraApp::BeginExit);
    }
    event.Skip();
}
