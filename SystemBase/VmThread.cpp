#include "SystemBase/VmThread.h"

#include <sched.h>

#include "Utilities/Exceptions.h"

using Threading::ScopedMutexLock;

bool (*vmThreadPluginsLoadedHook)();

namespace
{
// How often a requester that waits for a hold looks whether one came and went.
const int holdPollMs = 10;
} // namespace

VmThreadBase::VmThreadBase()
    : koThread(L"koThread"), m_state(VmThreadState::NotStarted), m_modeChangeWanted(false),
      m_pauseConverted(false), m_holds(0), m_entries(0), m_holdsRunLock(false)
{
}

bool VmThreadBase::TryChangeState(VmThreadState from, VmThreadState to)
{
    // Requesters change the state by compare-and-set: the worker stores without the state mutex,
    // and a store over a state it has just left (or over NotStarted as it ends) would be lost.
    return m_state.compare_exchange_strong(from, to);
}

void VmThreadBase::AcquireRunLock()
{
    m_runLock.Acquire();
    m_holdsRunLock = true;
}

void VmThreadBase::ReleaseRunLock()
{
    m_holdsRunLock = false;
    m_runLock.Release();
}

void VmThreadBase::WaitForHold(u32 holdsBefore)
{
    for (;;) {
        const VmThreadState state = m_state.load();
        if (!IsRunning() || m_holds.load() != holdsBefore || state == VmThreadState::Suspended ||
            state == VmThreadState::Paused || state == VmThreadState::NotStarted)
            return;
        // The run lock is free while the worker is held, and for a moment after a Resume released
        // it, before it takes the lock back. Another requester may resume the worker before this
        // one gets the lock: the count of holds tells that the hold came and went meanwhile.
        if (m_runLock.Wait(wxTimeSpan::Milliseconds(holdPollMs))) sched_yield();
    }
}

void VmThreadBase::Start()
{
    // A starter cancelled between the thread's start and the post would leave the new worker on
    // its way to its first hold with nothing to wake it: no later request would be served.
    Threading::ScopedNoCancel noCancel;
    koThread::Start();
    Threading::SleepMs(1);
    m_eventSem.Post();
}

void VmThreadBase::ResetForStart()
{
    if (m_state.load() != VmThreadState::NotStarted) return;
    m_resumeSemaphore.Reset();
    m_modeChangeSemaphore.Reset();
    m_modeChangeWanted.store(false);
    m_pauseConverted.store(false);
    m_stateMutex.RecreateForThread(this);
    m_runLock.RecreateForThread(this);
    koThread::ResetForStart();
}

void VmThreadBase::OnEnterThread()
{
    AcquireRunLock();
    koThread::OnEnterThread();
    // A new worker begins by serving a suspension.
    m_state.store(VmThreadState::Suspending);
    m_entries.fetch_add(1);
}

void VmThreadBase::OnLeaveThread()
{
    m_state.store(VmThreadState::NotStarted);
    koThread::OnLeaveThread();
    // A blocking Suspend that waits for the worker to take over a suspension would wait for ever.
    m_modeChangeSemaphore.Post();
    // Cancelled while held, the worker does not hold the run lock.
    if (m_holdsRunLock) ReleaseRunLock();
}

void VmThreadBase::Pause()
{
    if (IsCurrentThread() || !IsRunning()) return;
    const VmThreadState early = m_state.load();
    if (early == VmThreadState::Suspended || early == VmThreadState::Paused) return;

    ScopedMutexLock lock(m_stateMutex);
    u32 holds;
    for (;;) {
        holds = m_holds.load();
        const VmThreadState state = m_state.load();
        if (state == VmThreadState::Suspended || state == VmThreadState::Paused) return;
        if (state != VmThreadState::Running || TryChangeState(state, VmThreadState::Pausing)) break;
    }
    m_eventSem.Post();
    lock.Release();
    WaitForHold(holds);
}

void VmThreadBase::Suspend(bool blocking)
{
    if (IsCurrentThread() || !IsRunning()) return;
    if (m_state.load() == VmThreadState::Suspended) return;

    ScopedMutexLock lock(m_stateMutex);
    u32 holds = 0;
    for (bool settled = false; !settled;) {
        holds = m_holds.load();
        const VmThreadState state = m_state.load();
        switch (state) {
        case VmThreadState::Suspended:
            return;
        case VmThreadState::Paused:
        case VmThreadState::Pausing:
            if (!blocking)
                throw Exception::CancelEvent(
                    L"Cannot suspend in non-blocking fashion: Another thread is pausing the VM state.");
            m_modeChangeWanted.store(true);
            m_pauseConverted.store(state == VmThreadState::Paused);
            if (!TryChangeState(state, VmThreadState::Suspending)) {
                m_modeChangeWanted.store(false);
                m_pauseConverted.store(false);
                continue;
            }
            m_resumeSemaphore.Post();
            m_modeChangeSemaphore.Wait();
            settled = true;
            break;
        case VmThreadState::Running:
            settled = TryChangeState(state, VmThreadState::Suspending);
            break;
        default:
            settled = true;
            break;
        }
    }
    m_eventSem.Post();
    lock.Release();
    if (blocking) WaitForHold(holds);
}

void VmThreadBase::Resume()
{
    if (IsCurrentThread() || m_state.load() == VmThreadState::Running) return;

    ScopedMutexLock lock(m_stateMutex);
    VmThreadState state = m_state.load();
    if (state == VmThreadState::Running) return;
    // A worker on its way to a hold is resumed only with every plugin loaded; a new one counts as
    // on its way even when it is already held.
    const bool onItsWay = state != VmThreadState::Suspended && state != VmThreadState::Paused;
    if (state == VmThreadState::NotStarted) {
        // A worker that has just ended may still be leaving; a start now would be ignored.
        while (IsRunning() && m_state.load() == VmThreadState::NotStarted)
            Threading::SleepMs(1);
        const u32 entries = m_entries.load();
        if (m_state.load() == VmThreadState::NotStarted) {
            Start();
            // A start that was ignored never entered the thread. One that entered may already
            // have ended (a hook threw): there is nothing left to resume.
            if (m_entries.load() == entries) throw Exception::ThreadCreationError(this);
        }
        state = m_state.load();
        if (state == VmThreadState::Running || state == VmThreadState::NotStarted) return;
    }
    if (onItsWay) {
        // No other request can come while this one holds the state mutex.
        WaitForHold(m_holds.load());
        state = m_state.load();
        if (!IsRunning() || (state != VmThreadState::Suspended && state != VmThreadState::Paused)) return;
        if (vmThreadPluginsLoadedHook && !vmThreadPluginsLoadedHook()) return;
    }
    BeforeResume();
    // Fails only when the worker ended meanwhile.
    if (!TryChangeState(state, VmThreadState::Running)) return;
    m_resumeSemaphore.Post();
}

void VmThreadBase::HoldWhile(VmThreadState held)
{
    m_holds.fetch_add(1);
    ReleaseRunLock();
    // Surplus posts (a blocking Suspend that met the worker on its way) are harmless.
    while (m_state.load() == held)
        m_resumeSemaphore.WaitWithoutYield();
    AcquireRunLock();
}

void VmThreadBase::HoldSuspended()
{
    if (m_modeChangeWanted.exchange(false)) m_modeChangeSemaphore.Post();
    EnteredSuspend();
    m_state.store(VmThreadState::Suspended);
    HoldWhile(VmThreadState::Suspended);
}

bool VmThreadBase::ServiceStateRequests()
{
    switch (m_state.load()) {
    case VmThreadState::Suspending:
        HoldSuspended();
        AfterResume(true);
        return true;
    case VmThreadState::Pausing:
        EnteredPause();
        // A blocking Suspend may have turned the pause into a suspension while EnteredPause ran.
        if (!TryChangeState(VmThreadState::Pausing, VmThreadState::Paused)) {
            HoldSuspended();
            AfterResume(true);
            return true;
        }
        HoldWhile(VmThreadState::Paused);
        // Released by a Resume, the worker resumes even when new requests were made since: they
        // are served at the next call, so that each Resume has its AfterResume.
        if (m_pauseConverted.exchange(false)) {
            HoldSuspended();
            AfterResume(true);
        } else {
            AfterResume(false);
        }
        return true;
    default:
        TestCancel();
        return false;
    }
}
