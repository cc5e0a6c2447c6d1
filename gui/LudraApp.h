// Stand-in for the application object, the least the game database and the executor need of it:
// the toolkit's application with the helpers of the GUI thread, the executor thread (constructed,
// not started), the resource mutex with the resources that hold the database, and the Exiting
// notice to its listeners. The application shell replaces the rest.
#pragma once

#include <memory>
#include <vector>

#include "System/GameDatabase.h"
#include "Utilities/Threading.h"
#include "gui/AppEvents.h"
#include "gui/ExecutorThread.h"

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

class LudraApp : public wxAppWithHelpers
{
public:
    struct Resources {
        std::unique_ptr<GameDbTextFile> gameDb;
    };

    LudraApp();
    ~LudraApp() override;

    // The database file: "GameIndex.dbf" in the executable's folder unless set otherwise.
    wxString gameDbFileName = L"GameIndex.dbf";

    // Creates and loads the database on first use, under the resource mutex; later calls
    // return the same one.
    GameDbTextFile* OpenGameDb();
    Resources& GetImages() { return m_resources; }
    Threading::Mutex& ResourceMutex() { return m_resourceMutex; }

    SysExecutor& GetSysExecutorThread() { return *m_executor; }

    // From another thread: runs the save on the GUI thread and returns once it is done. On the
    // GUI thread the save runs at once and the answer is false.
    bool SaveSettingsOnMainThread();
    // False on the GUI thread, where the caller runs the function itself.
    bool RunOnMainThreadAndWait(void (*method)());
    void QueueSaveSettings();

    void AddListener(AppNoticeListener* listener);
    void RemoveListener(AppNoticeListener* listener);
    void DispatchNotice(AppNoticeId id);

    // Drops the database (its destructor writes its line), as the application's end does.
    void CloseGameDb();

private:
    Threading::Mutex m_resourceMutex;
    Resources m_resources;
    std::unique_ptr<SysExecutor> m_executor;
    Threading::Mutex m_listenerLock;
    std::vector<AppNoticeListener*> m_listeners;
};

// The toolkit's application object.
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
