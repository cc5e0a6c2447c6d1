// Threads, locks and the rules by which waits on the GUI thread keep the GUI alive.
#pragma once

#include <pthread.h>
#include <semaphore.h>

#include "Utilities/Dependencies.h"

namespace Threading
{

class Mutex
{
public:
    Mutex();
    virtual ~Mutex();
    DeclareNoncopyableObject(Mutex);

    virtual bool IsRecursive() const { return false; }

    void Acquire();
    bool TryAcquire();
    void Release();

protected:
    // For derived classes that initialise the POSIX mutex with attributes of their own.
    explicit Mutex(bool);

    pthread_mutex_t m_mutex;
};

// A lock in static storage that tells, during program exit, whether it is already gone.
class FlaggedStaticMutex : public Mutex
{
public:
    explicit FlaggedStaticMutex(bool* destroyedFlag) : m_destroyed(destroyedFlag) {}
    ~FlaggedStaticMutex() override { *m_destroyed = true; }

private:
    bool* m_destroyed;
};

class ScopedMutexLock
{
public:
    explicit ScopedMutexLock(Mutex* mutex);
    explicit ScopedMutexLock(Mutex& mutex) : ScopedMutexLock(&mutex) {}
    virtual ~ScopedMutexLock();
    DeclareNoncopyableObject(ScopedMutexLock);

    void AssignAndLock(Mutex* mutex);
    void Acquire();
    void Relock();
    void TryAcquire();
    void Release();
    bool IsLocked() const { return m_held; }

protected:
    Mutex* m_mutex;
    bool m_held;
};

class koThread
{
public:
    explicit koThread(const wxString& name);
    virtual ~koThread();
    DeclareNoncopyableObject(koThread);

    wxString GetNameLocked() const;

protected:
    wxString m_name;
    mutable Mutex m_lockName;
};

// The calling thread's koThread name; "Main/UI" on the GUI thread, "Unknown" elsewhere.
wxString CurrentThreadName();
koThread* GetCurrentThreadObject();
bool IsGuiThread();

} // namespace Threading
