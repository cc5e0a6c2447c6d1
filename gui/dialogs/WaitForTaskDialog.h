// A modal dialog that waits for a task running on another thread: the task reports through the
// dialog's wait state and posts the task-done event; a failure of the task is thrown from
// ShowModal once the dialog has closed.
#pragma once

#include "gui/AppEvents.h"
#include "gui/dialogs/DialogWithHelpers.h"

wxDECLARE_EVENT(taskDoneEventType, wxCommandEvent);

class WaitForTaskDialog : public wxDialogWithHelpers
{
    wxDECLARE_DYNAMIC_CLASS(WaitForTaskDialog);

public:
    WaitForTaskDialog(const wxString& title = wxString(), const wxString& heading = wxString());
    // The task points at this dialog and its wait state until it reports: a dialog that goes
    // before that waits for it first.
    ~WaitForTaskDialog() override;

    BlockingActionState& GetSyncState() { return m_sync; }
    // A task now reports to this dialog: until its task-done event arrived, neither the close box
    // nor Escape ends the dialog, since the task still holds the wait state.
    void BindTask() { m_taskBound = true; }

    int ShowModal() override;
    // While a task is bound the modal run ends only on its task-done event: whoever ends it
    // earlier would leave the dialog's creator free to destroy it under the running task.
    void EndModal(int code) override;

protected:
    void OnTaskDone(wxCommandEvent& event);
    void OnCloseRequest(wxCloseEvent& event);
    void OnCancelRequest(wxCommandEvent& event);

    BlockingActionState m_sync;
    bool m_taskBound = false;
};
