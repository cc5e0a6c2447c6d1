#include "gui/dialogs/WaitForTaskDialog.h"

#include "Utilities/Translation.h"
#include "gui/LudraApp.h"
#include "gui/dialogs/WrappingText.h"

wxDEFINE_EVENT(taskDoneEventType, wxCommandEvent);

wxIMPLEMENT_DYNAMIC_CLASS(WaitForTaskDialog, wxDialogWithHelpers);

WaitForTaskDialog::WaitForTaskDialog(const wxString& title, const wxString& heading)
    : wxDialogWithHelpers(nullptr, guiTranslate(L"Waiting for tasks..."))
{
    SetMinWidth(300);
    const wxString shownTitle = title.IsEmpty() ? guiTranslate(L"Waiting for task...") : title;
    const wxString shownHeading = heading.IsEmpty() ? shownTitle : heading;
    *this += 12;
    *this += Heading(shownHeading)->Unwrapped() | SizerPresets::StdExpand;
    *this += 12;
    Bind(taskDoneEventType, &WaitForTaskDialog::OnTaskDone, this);
    Bind(wxEVT_CLOSE_WINDOW, &WaitForTaskDialog::OnCloseRequest, this);
    Bind(wxEVT_BUTTON, &WaitForTaskDialog::OnCancelRequest, this, wxID_CANCEL);
}

WaitForTaskDialog::~WaitForTaskDialog()
{
    if (!m_taskBound) return;
    // The done event that may still come has nobody left to handle it.
    Unbind(taskDoneEventType, &WaitForTaskDialog::OnTaskDone, this);
    Threading::ScopedNoCancel noCancel;
    // A task of an executor that has ended never runs, and nothing then touches the dialog. The
    // wait yields, since the task may need the GUI thread before it reports.
    for (;;) {
        if (m_sync.TimedWaitForDone(wxTimeSpan::Milliseconds(100))) break;
        LudraApp* app = existingLudraApp();
        if (!app || !app->GetSysExecutorThread().koThread::IsRunning()) break;
    }
}

void WaitForTaskDialog::OnTaskDone(wxCommandEvent& event)
{
    event.Skip();
    m_sync.WaitForResult_NoExceptions();
    m_taskBound = false;
    if (IsModal()) EndModal(wxID_OK);
}

void WaitForTaskDialog::EndModal(int code)
{
    if (m_taskBound) return;
    wxDialogWithHelpers::EndModal(code);
}

void WaitForTaskDialog::OnCloseRequest(wxCloseEvent& event)
{
    if (m_taskBound) {
        if (event.CanVeto()) event.Veto();
        return;
    }
    event.Skip();
}

void WaitForTaskDialog::OnCancelRequest(wxCommandEvent& event)
{
    if (!m_taskBound) event.Skip();
}

int WaitForTaskDialog::ShowModal()
{
    if (m_taskBound) SetEscapeId(wxID_NONE);
    const int result = wxDialogWithHelpers::ShowModal();
    m_sync.RethrowException();
    return result;
}
