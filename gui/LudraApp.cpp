#include "gui/LudraApp.h"

#include <algorithm>

#include <unistd.h>

#include "Utilities/DestructorGuard.h"
#include "gui/AppConfig.h"

using Threading::ScopedMutexLock;

LudraApp::LudraApp() : m_executor(new SysExecutor(new koEvtQueue)) {}

LudraApp::~LudraApp() = default;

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

void LudraApp::AddListener(AppNoticeListener* listener)
{
    ScopedMutexLock lock(m_listenerLock);
    m_listeners.push_back(listener);
}

void LudraApp::RemoveListener(AppNoticeListener* listener)
{
    ScopedMutexLock lock(m_listenerLock);
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

void LudraApp::DispatchNotice(AppNoticeId id)
{
    std::vector<AppNoticeListener*> listeners;
    {
        ScopedMutexLock lock(m_listenerLock);
        listeners = m_listeners;
    }
    for (AppNoticeListener* listener : listeners)
        if (id == AppNotice_Exiting) listener->AppNotice_OnExiting();
}

LudraApp& ludraApp()
{
    return *static_cast<LudraApp*>(wxApp::GetInstance());
}

GameDbTextFile* openAppGameDb()
{
    return ludraApp().OpenGameDb();
}

GameDatabaseLoader::GameDatabaseLoader() : koThread(L"GameDatabaseLoader")
{
    ludraApp().AddListener(this);
}

GameDatabaseLoader::~GameDatabaseLoader()
{
    runDestructorGuarded(L"GameDatabaseLoader::~GameDatabaseLoader", [this] {
        ludraApp().RemoveListener(this);
        koThread::Cancel(true);
    });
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
