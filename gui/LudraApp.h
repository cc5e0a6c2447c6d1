// Stand-in for the application object, the least the game database needs of it: the resource
// mutex with the resources that hold the database, the idle queue's thread deletion (here a
// queue that ProcessIdle runs: join, then delete) and the Exiting notice to its listeners. The
// application shell replaces it.
#pragma once

#include <memory>
#include <vector>

#include "System/GameDatabase.h"
#include "Utilities/Threading.h"

// The application's notices; only Exiting is sent so far.
enum AppNoticeId {
    AppNotice_Exiting = 5,
};

class AppNoticeListener
{
public:
    virtual ~AppNoticeListener() = default;
    virtual void AppNotice_OnExiting() {}
};

class LudraApp
{
public:
    struct Resources {
        std::unique_ptr<GameDbTextFile> gameDb;
    };

    // The database file: "GameIndex.dbf" in the executable's folder unless set otherwise.
    wxString gameDbFileName = L"GameIndex.dbf";

    // Creates and loads the database on first use, under the resource mutex; later calls
    // return the same one.
    GameDbTextFile* OpenGameDb();
    Resources& GetImages() { return m_resources; }
    Threading::Mutex& ResourceMutex() { return m_resourceMutex; }

    // A finished thread's object, deleted by the idle queue after it has ended.
    void ScheduleThreadDeletion(Threading::koThread* thread);
    // Runs the idle queue: joins and deletes each scheduled thread.
    void ProcessIdle();

    void AddListener(AppNoticeListener* listener);
    void RemoveListener(AppNoticeListener* listener);
    void DispatchNotice(AppNoticeId id);

    // Drops the database (its destructor writes its line), as the application's end does.
    void CloseGameDb();

private:
    Threading::Mutex m_resourceMutex;
    Resources m_resources;
    Threading::Mutex m_idleLock;
    std::vector<Threading::koThread*> m_pendingDeletions;
    Threading::Mutex m_listenerLock;
    std::vector<AppNoticeListener*> m_listeners;
};

LudraApp& ludraApp();
GameDbTextFile* openAppGameDb();

// Loads the game database in the background once the application is up.
class GameDatabaseLoader : public Threading::koThread, public AppNoticeListener
{
public:
    GameDatabaseLoader();
    ~GameDatabaseLoader() override;

protected:
    void RunTask() override;
    void OnLeaveThread() override;
    void AppNotice_OnExiting() override;
};
