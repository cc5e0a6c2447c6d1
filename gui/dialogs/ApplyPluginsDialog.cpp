#include "gui/dialogs/ApplyPluginsDialog.h"

#include <memory>

#include "Utilities/Translation.h"
#include "gui/LudraApp.h"
#include "gui/panels/PluginSelectorPanel.h"

wxIMPLEMENT_DYNAMIC_CLASS(ApplyPluginsDialog, WaitForTaskDialog);

ApplyPluginsDialog::ApplyPluginsDialog()
    : WaitForTaskDialog(guiTranslate(L"Applying settings..."), wxString())
{
    std::unique_ptr<PluginSelectorPanel::ApplyPlugins> request(
        new PluginSelectorPanel::ApplyPlugins(this, &GetSyncState()));
    LudraApp* app = existingLudraApp();
    // A queue that no executor serves counts as none.
    koEvtQueue* queue = app && app->GetSysExecutorThread().koThread::IsRunning()
                            ? app->GetSysExecutorThread().GetQueue()
                            : nullptr;
    // Only a request that the queue took holds the wait state: without one the dialog ends by the
    // user's close alone, which is a Cancel. The task-done event cannot arrive before the binding,
    // since the GUI thread handles it.
    if (!queue) return;
    queue->Enqueue(request.release());
    if (!GetSyncState().WasRefused()) BindTask();
}
