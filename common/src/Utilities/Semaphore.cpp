#include <cerrno>

#include "ThreadingInternal.h"

namespace Threading
{

namespace
{
// Unlocks also when a cancellation unwinds the thread out of the condition wait, which hands
// the mutex back locked.
struct NativeLock {
    explicit NativeLock(pthread_mutex_t& mutex) : mutex(mutex) { pthread_mutex_lock(&mutex); }
    ~NativeLock() { pthread_mutex_unlock(&mutex); }
    pthread_mutex_t& mutex;
};
} // namespace

Semaphore::Semaphore() : m_count(0)
{
    pthread_mutex_init(&m_lock, nullptr);
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&m_posted, &attr);
    pthread_condattr_destroy(&attr);
}

Semaphore::~Semaphore()
{
    pthread_cond_destroy(&m_posted);
    pthread_mutex_destroy(&m_lock);
}

void Semaphore::Post()
{
    NativeLock lock(m_lock);
    ++m_count;
    // Signalled under the lock: a waiter that returns may destroy the semaphore at once.
    pthread_cond_signal(&m_posted);
}

bool Semaphore::TryWait()
{
    NativeLock lock(m_lock);
    if (m_count <= 0) return false;
    --m_count;
    return true;
}

void Semaphore::WaitWithoutYield()
{
    pthread_testcancel();
    NativeLock lock(m_lock);
    // Also after a wake-up that no post caused.
    while (m_count <= 0)
        pthread_cond_wait(&m_posted, &m_lock);
    --m_count;
}

bool Semaphore::WaitWithoutYield(const wxTimeSpan& timeout)
{
    return WaitWithoutYieldMs(toMilliseconds(timeout));
}

bool Semaphore::WaitWithoutYieldMs(int timeoutMs)
{
    pthread_testcancel();
    const timespec deadline = monotonicDeadline(timeoutMs);
    NativeLock lock(m_lock);
    // Every wake-up waits on for the same deadline, so that neither a stray wake-up nor a signal
    // handler shortens the wait.
    while (m_count <= 0) {
        if (pthread_cond_timedwait(&m_posted, &m_lock, &deadline) == ETIMEDOUT && m_count <= 0) return false;
    }
    --m_count;
    return true;
}

void Semaphore::Wait()
{
    if (!IsGuiThread() || !HasGuiApplication()) {
        WaitWithoutYield();
        return;
    }
    if (TryWait()) return;
    GuiWaitScope gui(L"Semaphore::Wait");
    if (!gui.Yields()) {
        WaitWithoutYield();
        return;
    }
    while (!WaitWithoutYieldMs(guiWaitSliceMs))
        gui.Yield();
}

bool Semaphore::TimedWait(const wxTimeSpan& timeout)
{
    if (!IsGuiThread() || !HasGuiApplication()) return WaitWithoutYield(timeout);
    if (TryWait()) return true;
    GuiWaitScope gui(L"Semaphore::TimedWait");
    if (!gui.Yields()) return WaitWithoutYield(timeout);
    // Counted in slices: a time-out below one slice still gets one whole slice.
    int remaining = toMilliseconds(timeout);
    for (;;) {
        if (WaitWithoutYieldMs(guiWaitSliceMs)) return true;
        gui.Yield();
        remaining -= guiWaitSliceMs;
        if (remaining <= 0) return false;
    }
}

void Semaphore::WaitNoCancel()
{
    ScopedNoCancel noCancel;
    Wait();
}

void Semaphore::Reset()
{
    NativeLock lock(m_lock);
    m_count = 0;
}

int Semaphore::Count()
{
    NativeLock lock(m_lock);
    return m_count;
}

} // namespace Threading
