/*
 * Sets up and takes down the application object, runs event handlers inside the program's error
 * handling, and passes work to the thread it belongs to. Boot requests travel as events to the
 * executor; settings saves go to the GUI thread, either waited for or left for idle time. The game
 * database sits behind the resource mutex: the background loader and other callers share
 * OpenGameDb, so whoever comes first loads it and the rest get the same object.
 */
#include "gui/LudraApp.h"

#include <algorithm>

#include <unistd.h>

#include <wx/timer.h>

#include "System/CorePlugins.h"
#include "System/CoreThread.h"
#include "System/CpuProviders.h"
#include "System/VmMemory.h"
#include "Utilities/Assertions.h"
#include "Utilities/DestructorGuard.h"
#include "gui/AppConfig.h"
#include "gui/AppCoreThread.h"
#include "gui/AppErrorGuard.h"
#include "gui/GlobalCommands.h"
#include "gui/GuiCorePlugins.h"
#include "gui/MainFrame.h"
#include "gui/RecentIsoList.h"
#include "gui/StdioRedirect.h"
#include "gui/SysExecRequests.h"

using Threading::ScopedMutexLock;

namespace
{
// The program's queue: each time the executor goes idle the main frame's menus follow the
// machine's state.
class AppEvtQueue : public koEvtQueue
{
public:
    void OnIdle() override { refreshMenusOnExecutorIdle(); }
};
} // namespace

LudraApp::LudraApp() : m_executor(new SysExecutor(new AppEvtQueue))
{
    SetAppName(L"LUDRA");
    // The toolkit's base constructors already asked for traits, before the program's own could be
    // made: those go, and the next request makes the program's.
    delete m_traits;
    m_traits = nullptr;
    m_fpsMeter.Reset();
    BuildCommandMap();
    // Both hooks lead into front-end code, so the destructor clears them before it takes down the
    // objects they rely on.
    vmStartedExecutingHook = refreshVmMenusRunning;
    mcdFileHooks = &appMcdFileHooks;
}

LudraApp::~LudraApp()
{
    assertionHandler = defaultAssertHandler;
    vmStartedExecutingHook = nullptr;
    mcdFileHooks = nullptr;
    runDestructorGuarded(L"LudraApp::~LudraApp", [this] {
        m_stdoutRedirect.reset();
        m_stderrRedirect.reset();
        // The core thread ends while the plugin manager still exists, and the manager is
        // unregistered before it is freed, so the registration never points at a deleted manager.
        m_coreThread.reset();
        if (m_corePlugins) {
            SetCorePlugins(nullptr);
            m_corePlugins.reset();
        }
        m_cpuProviders.reset();
        // Asking for the guest memory would create it, so it is released only when it was
        // requested during the run.
        if (m_vmMemoryRequested) sysGetVmMemory().ReleaseAll();
    });
}

void LudraApp::HandleEvent(wxEvtHandler* handler, wxEventFunction func, wxEvent& event) const
{
    if (HandlerErrorsGoToCaller())
        wxAppWithHelpers::HandleEvent(handler, func, event);
    else
        appErrorGuard([&] { wxAppWithHelpers::HandleEvent(handler, func, event); });
}

void LudraApp::CallEventHandler(wxEvtHandler* handler, wxEventFunctor& functor, wxEvent& event) const
{
    // The toolkit passes a functor with an event method on to HandleEvent, which has its own
    // guard; only the other functors need one here.
    if (functor.GetEvtMethod() || HandlerErrorsGoToCaller())
        wxAppWithHelpers::CallEventHandler(handler, functor, event);
    else
        appErrorGuard([&] { functor(handler, event); });
}

int LudraApp::FilterEvent(wxEvent& event)
{
    if (event.GetEventType() != wxEVT_ASYNC_METHOD_CALL) return wxAppWithHelpers::FilterEvent(event);
    appErrorGuard([&] { static_cast<wxAsyncMethodCallEvent&>(event).Execute(); });
    return Event_Processed;
}

void LudraApp::RequestSysExecute(CdvdSourceType source, const wxString& elfOverride)
{
    if (m_executor->GetQueue()) m_executor->PostEvent(new SysExecEvent_SysExecute(source, elfOverride));
}

void LudraApp::RequestSysExecuteRestart()
{
    if (m_executor->GetQueue()) m_executor->PostEvent(new SysExecEvent_SysExecute());
}

GameDbTextFile* LudraApp::OpenGameDb()
{
    ScopedMutexLock lock(m_resourceMutex);
    if (!m_resources.gameDb) {
        // Loading into a local first leaves the slot empty if the load throws, so a later call
        // tries again.
        std::unique_ptr<GameDbTextFile> db(new GameDbTextFile);
        gameDbLoad(gameDbFileName, *db);
        m_resources.gameDb = std::move(db);
    }
    return m_resources.gameDb.get();
}

void LudraApp::CloseGameDb()
{
    ScopedMutexLock lock(m_resourceMutex);
    m_resources.gameDb.reset();
}

bool LudraApp::RunOnMainThreadAndWait(void (*method)())
{
    // Waiting here on the GUI thread would block the very thread that has to run the call.
    if (Threading::IsGuiThread()) return false;
    koRpcEvent call(method);
    PostAndWait(call);
    return true;
}

bool LudraApp::SaveSettingsOnMainThread()
{
    if (RunOnMainThreadAndWait(SaveAllSettings)) return true;
    SaveAllSettings();
    return false;
}

void LudraApp::QueueSaveSettings()
{
    QueueIdleEvent(koRpcEvent(SaveAllSettings));
}

LudraApp& ludraApp()
{
    return *static_cast<LudraApp*>(wxApp::GetInstance());
}

LudraApp* existingLudraApp()
{
    return dynamic_cast<LudraApp*>(wxApp::GetInstance());
}

GameDbTextFile* openAppGameDb()
{
    return ludraApp().OpenGameDb();
}

GameDatabaseLoader::GameDatabaseLoader() : koThread(L"GameDatabaseLoader") {}

GameDatabaseLoader::~GameDatabaseLoader()
{
    runDestructorGuarded(L"GameDatabaseLoader::~GameDatabaseLoader", [this] { koThread::Cancel(true); });
}

void GameDatabaseLoader::RunTask()
{
    usleep(2000);
    // The returned pointer can be dropped, because the database stays in the application's
    // resources for later callers.
    openAppGameDb();
}

void GameDatabaseLoader::OnLeaveThread()
{
    koThread::OnLeaveThread();
    ludraApp().ScheduleThreadDeletion(this);
}

void GameDatabaseLoader::AppNotice_OnExiting()
{
    Block();
}
