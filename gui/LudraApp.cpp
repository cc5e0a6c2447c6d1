#include "gui/LudraApp.h"

#include <algorithm>

#include <unistd.h>

#include "Utilities/DestructorGuard.h"

using Threading::ScopedMutexLock;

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

void LudraApp::ScheduleThreadDeletion(Threading::koThread* thread)
{
    ScopedMutexLock lock(m_idleLock);
    m_pendingDeletions.push_back(thread);
}

void LudraApp::ProcessIdle()
{
    std::vector<Threading::koThread*> pending;
    {
        ScopedMutexLock lock(m_idleLock);
        pending.swap(m_pendingDeletions);
    }
    for (Threading::koThread* thread : pending) {
        thread->Block();
        delete thread;
    }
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
    static LudraApp app;
    return app;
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
