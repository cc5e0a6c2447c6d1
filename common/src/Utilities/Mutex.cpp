#include <cerrno>

#include "ThreadingInternal.h"
#include "Utilities/Console.h"
#include "Utilities/DestructorGuard.h"
#include "Utilities/Exceptions.h"
#include "Utilities/LogSource.h"

namespace Threading
{

// ---------------------------------------------------------------------------------------
// Mutex

Mutex::Mutex() : m_mutex(&m_storage)
{
    InitNative(&m_storage);
}

Mutex::Mutex(bool) : m_mutex(&m_storage) {}

Mutex::~Mutex()
{
    DestroyInDestructor(L"Threading::Mutex::~Mutex");
}

void Mutex::InitNative(pthread_mutex_t* mutex)
{
    if (!IsRecursive()) {
        pthread_mutex_init(mutex, nullptr);
        return;
    }
    // Each mutex has attributes of its own: a shared attribute object would be created and
    // destroyed under the feet of a mutex being built on another thread.
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) throw Exception::OutOfMemory(L"Recursive mutexing attributes");
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

void Mutex::DestroyInDestructor(const wxChar* where)
{
    if (m_destroyed) return;
    m_destroyed = true;
    runDestructorGuarded(where, [this] {
        pthread_mutex_t* native = Native();
        // A replacement that is still taken stays allocated, as its holder may yet release it.
        if (Destroy() && native != &m_storage) delete native;
    });
}

void Mutex::Acquire()
{
    if (!IsGuiThread() || !HasGuiApplication()) {
        pthread_mutex_lock(Native());
        return;
    }
    if (pthread_mutex_trylock(Native()) == 0) return;
    GuiWaitScope gui(L"Mutex::Acquire");
    if (!gui.Yields()) {
        pthread_mutex_lock(Native());
        return;
    }
    while (!TimedLockNoYield(wxTimeSpan::Milliseconds(guiWaitSliceMs)))
        gui.Yield();
}

bool Mutex::TimedAcquire(const wxTimeSpan& timeout)
{
    if (!IsGuiThread() || !HasGuiApplication()) return TimedLockNoYield(timeout);
    if (pthread_mutex_trylock(Native()) == 0) return true;
    GuiWaitScope gui(L"Mutex::TimedAcquire");
    if (!gui.Yields()) return TimedLockNoYield(timeout);
    // Counted in slices: a time-out below one slice still gets one whole slice.
    int remaining = toMilliseconds(timeout);
    for (;;) {
        if (TimedLockNoYield(wxTimeSpan::Milliseconds(guiWaitSliceMs))) return true;
        gui.Yield();
        remaining -= guiWaitSliceMs;
        if (remaining <= 0) return false;
    }
}

bool Mutex::TimedLockNoYield(const wxTimeSpan& timeout)
{
    const timespec deadline = monotonicDeadline(toMilliseconds(timeout));
    return pthread_mutex_clocklock(Native(), CLOCK_MONOTONIC, &deadline) == 0;
}

bool Mutex::TryAcquire()
{
    return pthread_mutex_trylock(Native()) == 0;
}

void Mutex::Release()
{
    pthread_mutex_unlock(Native());
}

void Mutex::Wait()
{
    Acquire();
    Release();
}

bool Mutex::Wait(const wxTimeSpan& timeout)
{
    if (!TimedAcquire(timeout)) return false;
    Release();
    return true;
}

bool Mutex::Destroy()
{
    pthread_mutex_t* native = Native();
    if (pthread_mutex_destroy(native) != EBUSY) return true;
    if (IsRecursive()) {
        pthread_mutex_unlock(native);
        pthread_mutex_unlock(native);
        if (pthread_mutex_destroy(native) != EBUSY) return true;
    }
    if (TimedAcquire(deadlockTimeout)) {
        Release();
        return pthread_mutex_destroy(native) != EBUSY;
    }
    MainConsole.WriteError(L"(Thread Log) Mutex cleanup failed due to possible deadlock.");
    return false;
}

void Mutex::Recreate()
{
    if (Destroy())
        InitNative(Native());
    else
        SwitchToFreshMutex();
}

void Mutex::SwitchToFreshMutex()
{
    // Destroying or re-initialising a taken mutex is undefined, so the taken one is abandoned to
    // its holder and a new one takes over.
    pthread_mutex_t* fresh = new pthread_mutex_t;
    InitNative(fresh);
    m_mutex.store(fresh, std::memory_order_release);
}

bool Mutex::RecreateIfStuck()
{
    return RecreateIfStuck(CurrentThreadName());
}

bool Mutex::RecreateForThread(koThread* thread)
{
    return RecreateIfStuck(thread ? thread->GetNameLocked() : CurrentThreadName());
}

bool Mutex::RecreateIfStuck(const wxString& ownerName)
{
    if (TimedAcquire(deadlockTimeout)) {
        Release();
        return false;
    }
    // Whoever holds it is gone or hung.
    SwitchToFreshMutex();
    if (koThreadLogSource.IsActive())
        LogSource::ErrorForThread(koThreadLogSource, ownerName,
                                  L"Possible deadlock detected on restarted mutex!");
    return true;
}

// ---------------------------------------------------------------------------------------
// RecursiveMutex

RecursiveMutex::RecursiveMutex() : Mutex(true)
{
    InitNative(&m_storage);
}

RecursiveMutex::~RecursiveMutex()
{
    // Destroyed here, while IsRecursive still answers for this class: a mutex that this thread
    // holds more than once is unlocked before it is destroyed.
    DestroyInDestructor(L"Threading::Mutex::~Mutex");
}

// ---------------------------------------------------------------------------------------
// ScopedMutexLock

ScopedMutexLock::ScopedMutexLock(Mutex* mutex) : m_mutex(mutex), m_held(false)
{
    if (m_mutex) {
        m_held = true;
        m_mutex->Acquire();
    }
}

ScopedMutexLock::~ScopedMutexLock()
{
    if (m_held && m_mutex) m_mutex->Release();
}

void ScopedMutexLock::AssignAndLock(Mutex* mutex)
{
    // The previous mutex would otherwise stay locked with nobody to release it.
    Release();
    m_mutex = mutex;
    if (!m_mutex) return;
    m_held = true;
    m_mutex->Acquire();
}

void ScopedMutexLock::Acquire()
{
    if (m_held || !m_mutex) return;
    m_mutex->Acquire();
    m_held = true;
}

void ScopedMutexLock::Relock()
{
    m_held = true;
    m_mutex->Acquire();
}

bool ScopedMutexLock::TryAcquire()
{
    // A second try on a held lock would fail and lose track of the hold.
    if (!m_held && m_mutex) m_held = m_mutex->TryAcquire();
    return m_held;
}

void ScopedMutexLock::Release()
{
    if (!m_held) return;
    m_held = false;
    if (m_mutex) m_mutex->Release();
}

} // namespace Threading
