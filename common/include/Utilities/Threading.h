// Threads, locks and the rules by which waits on the GUI thread keep the GUI alive.
#pragma once

#include <atomic>
#include <memory>
#include <pthread.h>
#include <time.h>

#include <wx/datetime.h>

#include "Utilities/Dependencies.h"

namespace Exception
{
class BaseException;
}

template <typename EvtType> class EventListenerBase;
template <typename ListenerType, typename EvtType> class EventBroadcaster;

namespace Threading
{

class koThread;

// How long a lock may stay taken before it counts as a deadlock.
const wxTimeSpan deadlockTimeout(0, 0, 6, 0);
// A wait on the GUI thread lets the GUI process its events after each slice.
const int guiWaitSliceMs = 100;
// A wait for a thread's end checks for the thread's failure or death after each slice.
const int threadWaitSliceMs = 333;

// ---------------------------------------------------------------------------------------
// The GUI's side of the waits. The support library links only the toolkit's base library, so
// the application installs these while its application object exists; without them every
// wait is a plain one.

struct GuiWaitHooks {
    // Processes the events pending for the GUI; returns at once when already inside a yield.
    void (*yield)();
    // Makes the cursor of a kind (0 normal, 1 arrow-wait, 2 busy) the global cursor.
    void (*setCursor)(int kind);
};

// Null when the application object is gone.
void InstallGuiWaitHooks(const GuiWaitHooks* hooks);
const GuiWaitHooks* GetGuiWaitHooks();
bool HasGuiApplication();

// ---------------------------------------------------------------------------------------
// Mutexes

class Mutex
{
public:
    Mutex();
    virtual ~Mutex();
    DeclareNoncopyableObject(Mutex);

    virtual bool IsRecursive() const { return false; }

    // On the GUI thread these waits follow the GUI-thread wait protocol; elsewhere Acquire is a
    // plain lock.
    void Acquire();
    bool TimedAcquire(const wxTimeSpan& timeout);
    bool TimedLockNoYield(const wxTimeSpan& timeout);
    bool TryAcquire();
    void Release();

    // Waits until the mutex is free, without keeping it.
    void Wait();
    bool Wait(const wxTimeSpan& timeout);

    // False when the mutex stayed taken and could not be destroyed.
    bool Destroy();
    void Recreate();
    // A mutex that stays taken for the deadlock time-out was left by a thread that died or hangs:
    // it is abandoned and a fresh one takes its place. True when that happened.
    bool RecreateIfStuck();
    bool RecreateForThread(koThread* thread);

protected:
    // For derived classes that initialise the POSIX mutex with attributes of their own.
    explicit Mutex(bool);

    // Initialises a POSIX mutex of this object's kind.
    void InitNative(pthread_mutex_t* mutex);
    // The destructor's Destroy, with failures logged; idempotent, so that a derived class can
    // destroy the mutex while it is still of its own class.
    void DestroyInDestructor(const wxChar* where);
    bool RecreateIfStuck(const wxString& ownerName);
    void SwitchToFreshMutex();

    pthread_mutex_t* Native() const { return m_mutex.load(std::memory_order_acquire); }

    // The mutex in use: the embedded one, or a replacement for one that got stuck.
    std::atomic<pthread_mutex_t*> m_mutex;
    pthread_mutex_t m_storage;
    bool m_destroyed = false;
};

class RecursiveMutex : public Mutex
{
public:
    RecursiveMutex();
    ~RecursiveMutex() override;

    bool IsRecursive() const override { return true; }
};

// A lock in static storage that tells, during program exit, whether it is already gone.
class FlaggedStaticMutex : public Mutex
{
public:
    explicit FlaggedStaticMutex(bool* destroyedFlag) : m_destroyedFlag(destroyedFlag) {}
    ~FlaggedStaticMutex() override { *m_destroyedFlag = true; }

private:
    bool* m_destroyedFlag;
};

class ScopedMutexLock
{
public:
    explicit ScopedMutexLock(Mutex* mutex);
    explicit ScopedMutexLock(Mutex& mutex) : ScopedMutexLock(&mutex) {}
    virtual ~ScopedMutexLock();
    DeclareNoncopyableObject(ScopedMutexLock);

    // A mutex held from an earlier assignment is released first.
    void AssignAndLock(Mutex* mutex);
    void AssignAndLock(Mutex& mutex) { AssignAndLock(&mutex); }
    void Acquire();
    void Relock();
    bool TryAcquire();
    void Release();
    bool IsLocked() const { return m_held; }

protected:
    Mutex* m_mutex;
    bool m_held;
};

// ---------------------------------------------------------------------------------------
// Semaphore. Counted under a mutex with a condition on the monotonic clock, so that time-outs
// do not move with the wall clock and signal handlers do not end a wait early.

class Semaphore
{
public:
    Semaphore();
    virtual ~Semaphore();
    DeclareNoncopyableObject(Semaphore);

    void Post();
    // Cancellation points; on the GUI thread they follow the GUI-thread wait protocol.
    void Wait();
    bool TimedWait(const wxTimeSpan& timeout);
    void WaitWithoutYield();
    bool WaitWithoutYield(const wxTimeSpan& timeout);
    // A wait that cannot be torn down by a cancellation half-way.
    void WaitNoCancel();
    bool TryWait();

    void Reset();
    int Count();

private:
    bool WaitWithoutYieldMs(int timeoutMs);

    pthread_mutex_t m_lock;
    pthread_cond_t m_posted;
    int m_count;
};

// ---------------------------------------------------------------------------------------
// Threads

typedef EventListenerBase<int> ThreadEndListener;
typedef EventBroadcaster<ThreadEndListener, int> ThreadEndBroadcaster;

// Every thread of the program other than the GUI thread is one of these. A derived class's
// destructor ends its thread first (Cancel or Block): this destructor only waits for it.
class koThread
{
public:
    explicit koThread(const wxString& name = L"koThread");
    virtual ~koThread();
    DeclareNoncopyableObject(koThread);

    // Returns once the new thread has entered; a failure on the way is thrown here.
    virtual void Start();
    // False when the thread did not end within the time-out (it stays attached).
    virtual bool Cancel(const wxTimeSpan& timeout);
    virtual void Cancel(bool blocking = true);
    virtual bool Detach();
    // The waits for the thread's end rethrow a failure that the thread stored.
    virtual bool Block(const wxTimeSpan& timeout);
    virtual void Block();
    virtual void RethrowPending();
    // A failure of the thread is stored and not yet rethrown.
    bool HasPendingException() const { return m_pending.load(std::memory_order_acquire) != nullptr; }

    bool IsCurrentThread() const;
    bool IsRunning() const { return m_running.load(std::memory_order_acquire); }
    wxString GetNameLocked() const;
    // The kernel's id of the running thread; 0 when it does not run.
    u32 GetNativeId() const { return m_nativeId.load(std::memory_order_acquire); }
    // Kernel plus user time of the running thread in CpuTicksPerSecond units; 0 when it does not run.
    u64 GetCpuTime() const;
    static u64 CpuTicksPerSecond() { return 10000000; }

    // Dispatched once with 0 on the thread itself as it leaves.
    ThreadEndBroadcaster& EndOfThreadEvents() { return *m_endOfThread; }
    // Posted by requesters that wake the thread.
    Semaphore& EventSemaphore() { return m_eventSem; }

    static void TestCancel();
    void SleepTestCancel(int ms) const;

protected:
    virtual void ResetForStart();
    // Overrides call this class's version.
    virtual void OnEnterThread();
    virtual void OnLeaveThread();
    // The thread's body, supplied by each derived class.
    virtual void RunTask() = 0;

    void SetName(const wxString& name);

    void WaitOnSelf(Mutex& mutex);
    bool WaitOnSelf(Mutex& mutex, const wxTimeSpan& timeout);
    // Runs a member on the thread and stores whatever it throws for the thread's waiters; only
    // the thread library's cancellation unwind passes. False when the member failed.
    bool RunGuarded(void (koThread::*member)());
    bool RequestCancel();
    // Between the slices of a wait for the thread: rethrows its stored failure and reports a
    // thread that ended without freeing the mutex. True when the mutex has become free.
    bool CheckWaitState(Mutex& mutex);

    void StorePending(Exception::BaseException* failure);

    wxString m_name;
    std::atomic<pthread_t> m_thread;
    std::atomic<u32> m_nativeId;
    std::atomic<bool> m_hasCpuClock;
    clockid_t m_cpuClock;
    Semaphore m_eventSem;
    Semaphore m_startupSem;
    // Held by the thread for its whole run: waiting for its end is waiting for this mutex.
    Mutex m_inThread;
    RecursiveMutex m_startLock;
    mutable Mutex m_lockName;
    std::atomic<int> m_detached;
    std::atomic<bool> m_running;
    // Set before the thread is created, cleared as its very last access to this object, so that
    // neither a failed Start nor the destructor leaves the thread running on a dead object.
    std::atomic<bool> m_threadExists;
    std::atomic<Exception::BaseException*> m_pending;
    Mutex m_pendingLock;
    std::unique_ptr<ThreadEndBroadcaster> m_endOfThread;

private:
    static void* koThreadEntryPoint(void* arg);
    void ThreadMain();
    void _ThreadCleanup();
    void WaitForThreadExit();

    friend class ThreadCleanupScope;
};

// ---------------------------------------------------------------------------------------
// Free functions

// The calling thread's koThread name; "Main/UI" on the GUI thread, "Unknown" elsewhere.
wxString CurrentThreadName();
koThread* GetCurrentThreadObject();
void SleepMs(int ms);
// Gives the rest of the calling thread's time slice to other threads; no cancellation point.
void YieldTimeslice();
u64 CpuTimeOfCurrentThread();
// Names the calling thread for debuggers and the system's thread lists.
void NameThreadForDebugger(const char* utf8Name);

// The GUI thread is the one that ran the program's start-up; it is recorded then, before any
// other thread exists.
void RecordMainThread();
bool IsGuiThread();
u32 MainThreadId();
// The kernel's id of the calling thread.
u32 CurrentNativeThreadId();
// True while a GUI-thread wait is inside the GUI's yield.
bool IsYieldingToMain();
void YieldToMain();
// True when a yielding wait is already under way on the GUI thread: a wait entered from an
// event handled during that yield must block instead of yielding again.
bool CheckYieldRecursion(const wxChar* waitName);

// Holds off the calling thread's cancellation for its lifetime, for a wait that a cancellation
// must not cut off half-way; the state before is restored after.
class ScopedNoCancel
{
public:
    ScopedNoCancel();
    ~ScopedNoCancel();
    DeclareNoncopyableObject(ScopedNoCancel);

private:
    int m_previous;
};

bool EnsureCurrentThreadKey(koThread* thread);
void ReleaseCurrentThreadKey();

} // namespace Threading

// For the executor thread, whose waits must be cancellable.
void pthreadEnableCancel();
