// The exit sequence: the machine and the executor stop, savestate writers still at work get a
// budget of exit-timer ticks to finish, then two clean-up stages release what start-up acquired.
#include <unistd.h>

#include <wx/config.h>
#include <wx/timer.h>

#include "System/CoreThread.h"
#include "Utilities/Assertions.h"
#include "Utilities/BusyCursor.h"
#include "gui/AppConfig.h"
#include "gui/ConsoleLogTarget.h"
#include "gui/Language.h"
#include "gui/LudraApp.h"
#include "gui/StateArchive.h"

namespace
{
// On a normal exit this runs from BeginExit and again from CleanupOnExit; after a failed start
// only the second call happens, so neither can be dropped.
void cancelCoreThread()
{
    if (SysCoreThread* core = GetSysCoreThread()) core->Cancel(true);
}
} // namespace

void LudraApp::BeginExit()
{
    // Later calls return here, so one exit cancels the core and starts the timer only once.
    if (m_exiting) return;
    m_exiting = true;
    if (Threading::IsGuiThread()) DispatchEvent(AppNotice_Exiting);
    cancelCoreThread();
    m_executor->StopQueue();
    StartExitTimer();
}

void LudraApp::StartExitTimer()
{
    // The timer belongs to the GUI thread.
    if (InvokeOnMainThread(&LudraApp::StartExitTimer)) return;
    // OnInit makes the timer late, so it can still be null here. Once started, it ticks every 500
    // ms until stopped.
    if (m_exitTimer) m_exitTimer->Start(500);
}

void LudraApp::StartPendingSave()
{
    if (InvokeOnMainThread(&LudraApp::StartPendingSave)) return;
    ++m_pendingSaves;
}

void LudraApp::ClearPendingSave()
{
    if (InvokeOnMainThread(&LudraApp::ClearPendingSave)) return;
    --m_pendingSaves;
    // During an exit, the last save to finish leaves the main loop at once instead of waiting for
    // the next timer tick.
    if (unfinishedStateSaves(m_pendingSaves) <= 0 && m_exiting) {
        MainConsole.WriteLine(L"App: All pending saves completed; exiting!");
        ExitMainLoop();
    }
}

void LudraApp::OnExitTimer(wxTimerEvent&)
{
    if (!m_exiting) {
        m_exitTimer->Stop();
        return;
    }
    const int pending = unfinishedStateSaves(m_pendingSaves);
    // Each tick with saves pending takes one from the budget. A budget of 3 postpones the exit on
    // two ticks; the third reaches 0, logs the error and leaves the loop, about 1.5 seconds after
    // the start. With nothing pending, the first tick exits.
    if (pending > 0) {
        --m_exitBudget;
        if (m_exitBudget > 0) {
            MainConsole.WriteLine(L"(App) %d saves are still pending; exit postponed...", pending);
            return;
        }
        MainConsole.WriteError(L"(App) %d pending saves have exceeded the exit threshold and are being "
                               L"terminated prematurely!",
                               pending);
    }
    m_exitTimer->Stop();
    ExitMainLoop();
}

int LudraApp::OnExit()
{
    CleanupOnExit();
    delete wxConfigBase::Set(nullptr);
    wxAppWithHelpers::OnExit();
    return 0;
}

void LudraApp::CleanupOnExit()
{
    try {
        cancelCoreThread();
        m_executor->StopQueue();
        DispatchIdleQueue(L"Cleanup");
        SaveAllSettings();
        ReleaseResources();
    } catch (const Exception::CancelEvent&) {
        // A cancel leaves the function and skips the resets below. A runtime error skips the
        // remaining steps of the try block, but the resets still run.
        throw;
    } catch (const Exception::RuntimeError& ex) {
        MainConsole.WriteError(L"Runtime exception handled during CleanupOnExit:\n");
        MainConsole.WithIndent(1).WriteError(L"%s", ex.DiagnosticText().wc_str());
    }
    // The display-composition library of other hosts has no counterpart here.
    assertionHandler = defaultAssertHandler;
    consoleRouteToDefault();
}

void LudraApp::ReleaseResources()
{
    BusyCursorScope busy;
    deleteAllLanguageLocales();
    {
        // Taking and dropping this lock waits for its current holder. It is released before
        // m_resourceMutex is taken, so the two are not held together here.
        Threading::ScopedMutexLock wait(m_cleanupLock);
    }
    // GetImages takes the same mutex. CleanUp calls this method a second time, which also drops
    // images requested since the first.
    Threading::ScopedMutexLock lock(m_resourceMutex);
    m_resources.gameDb.reset();
    m_resources.images.reset();
}

void LudraApp::CleanUp()
{
    ReleaseResources();
    if (m_id_ProgramLogBox != -1 && wxWindow::FindWindowById(m_id_ProgramLogBox))
        consoleRouteOutput();
    else
        consoleRouteToDefault();
    // Writers still flushing finish.
    usleep(5000);
    closeLogFile();
    ReleaseRecentIsoSubmenu();
    freeRetiredUiConfigs();
    wxAppWithHelpers::CleanUp();
}
