#include "gui/LudraApp.h"

#include <algorithm>

#include <unistd.h>

#include "Utilities/DestructorGuard.h"
#include "gui/AppConfig.h"

using Threading::ScopedMutexLock;

LudraApp::LudraApp() : m_executor(new SysExecutor(new koEvtQueue))
{
    SetAppName(L"LUDRA");
}

LudraApp::~LudraApp() = default;

bool LudraApp::OnInit()
{
    Bind(wxEVT_KEY_DOWN, &LudraApp::OnGlobalKeyDown, this, globalKeyEventId);
    Bind(wxEVT_DESTROY, &LudraApp::OnWindowDestroyed, this);
    return wxAppWithHelpers::OnInit();
}

GameDbTextFile* LudraApp::OpenGameDb()
{
    ScopedMutexLock lock(m_resourceMutex);
    if (!m_resources.gameDb) {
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
