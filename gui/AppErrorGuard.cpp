/*
 * Runs an event handler and sorts the program exception it throws by type: some are only logged,
 * some act on the application or open a dialog at once. Plugin errors take a longer path: a heap
 * copy of the exception travels in an idle event, and that event's Run later offers the plugin
 * settings, after the failed handler has unwound. The catch clauses therefore decide what happens
 * now, and the event classes what happens once the idle queue is dispatched.
 */
#include "gui/AppErrorGuard.h"

#include <memory>

#include <wx/app.h>

#include "SystemBase/PluginErrors.h"
#include "Utilities/Console.h"
#include "Utilities/Translation.h"
#include "gui/AppConfig.h"
#include "gui/AppCoreThread.h"
#include "gui/LudraApp.h"
#include "gui/MessageBoxes.h"
#include "gui/SysExecRequests.h"
#include "gui/dialogs/NamedDialogs.h"
#include "gui/dialogs/Popups.h"

wxIMPLEMENT_DYNAMIC_CLASS(PluginStartFailureEvent, koActionEvent);
wxIMPLEMENT_DYNAMIC_CLASS(PluginGeneralErrorEvent, PluginStartFailureEvent);

namespace
{
void warn(const Exception::BaseException& error)
{
    // The text goes through "%s" because it may contain percent signs, which would be read as
    // format directives if it were the format itself.
    MainConsole.WriteWarning(L"%s", error.DiagnosticText().wc_str());
}

void logError(const Exception::BaseException& error)
{
    MainConsole.WriteError(L"%s", error.DiagnosticText().wc_str());
}

void queueIdle(const koActionEvent& event)
{
    if (wxAppWithHelpers* app = appWithHelpers()) app->QueueIdleEvent(event);
}

void handleBiosError(const Exception::BiosLoadFailed& error)
{
    wxDialogWithHelpers dialog(nullptr, guiTranslate(L"PS2 BIOS Error"));
    dialog.GetSizer()->Add(
        dialog.Heading(
            error.UserText() + L"\n\n" +
            guiTranslateLongText(L"!Notice:BiosDumpRequired",
                                 L"LUDRA requires a PS2 BIOS in order to run.  For legal reasons, you "
                                 L"*must* obtain a BIOS from an actual PS2 unit that you own (borrowing "
                                 L"doesn't count).  Please consult the FAQs and Guides for further "
                                 L"instructions.") +
            L"\n\n" + guiTranslate(L"Press Ok to go to the BIOS Configuration Panel.")),
        wxSizerFlags().Expand().Border(wxALL, 4));
    if (MessageDialogs::ShowPopup(dialog, MessageButtons().OK().Cancel()) == wxID_CANCEL) {
        MainConsole.WriteWarning(L"User denied option to re-configure BIOS.");
        return;
    }
    // The restart is requested only after the selector was left without cancelling; otherwise the
    // same missing BIOS would be asked for again.
    if (runNamedDialogModal<BiosSelectorDialog>() != wxID_CANCEL) {
        if (LudraApp* app = existingLudraApp()) app->RequestSysExecuteRestart();
    } else {
        MainConsole.WriteWarning(L"User canceled BIOS configuration.");
    }
}
} // namespace

// Clauses are tried from top to bottom and the first match wins, so a type derived from another
// one listed here has to stand above it.
void appErrorGuard(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const Exception::StartupAborted& ex) {
        warn(ex);
        if (wxTheApp) wxTheApp->ExitMainLoop();
    } catch (const Exception::BiosLoadFailed& ex) {
        handleBiosError(ex);
    } catch (const Exception::SaveStateLoadError& ex) {
        warn(ex);
        // A machine whose memory the load had replaced restarts from its reset (the restore marks it).
        if (AppCoreThread* core = GetAppCoreThread()) core->Resume();
    } catch (const Exception::PluginOpenError& ex) {
        logError(ex);
        // The caught object ends with this clause, so the event carries a copy that lives until
        // the event runs.
        queueIdle(PluginStartFailureEvent(ex.MakeCopy()));
    } catch (const Exception::PluginInitError& ex) {
        postShutdownPlugins();
        logError(ex);
        queueIdle(PluginStartFailureEvent(ex.MakeCopy()));
    } catch (const Exception::PluginError& ex) {
        postUnloadPlugins();
        logError(ex);
        queueIdle(PluginGeneralErrorEvent(ex.MakeCopy()));
    } catch (const Exception::CancelEvent& ex) {
        warn(ex);
    } catch (const Exception::RuntimeError& ex) {
        logError(ex);
        MessageDialogs::Notice(ex.UserText(), guiTranslate(L"LUDRA Message"));
    }
}

bool configurePluginsAfterError(const Exception::BaseException& error)
{
    if (!findNamedDialog(L"CoreSettings")) {
        const wxString question =
            error.UserText() + guiTranslate(L"\n\nPress Ok to go to the Plugin Configuration Panel.");
        if (!MessageDialogs::AskOkCancel(guiTranslate(L"LUDRA Message"), question)) return false;
    }
    // Set before the dialog is created; a declined question returns earlier and leaves the
    // remembered tab as it was.
    uiConfig().ComponentsTabName = L"Plugins";
    return runNamedDialogModal<AppSettingsDialog>() != wxID_CANCEL;
}

void PluginStartFailureEvent::Run()
{
    // The event passed to the idle queue and its clone hold the same pointer. The one that runs
    // takes it over and clears its member, so a second Run on it finds null and returns.
    std::unique_ptr<Exception::BaseException> error(m_error);
    m_error = nullptr;
    if (!error) return;
    if (!configurePluginsAfterError(*error)) {
        MainConsole.WriteError(L"%s", CanceledLine());
        MessageDialogs::Notice(
            guiTranslate(L"Warning!  System plugins have not been loaded.  LUDRA may be inoperable."),
            guiTranslate(L"LUDRA Message"));
    }
}
