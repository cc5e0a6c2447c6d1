/*
 * Runs queued requests one after another on a thread of their own. koEvtQueue owns each posted
 * SysExecEvent and keeps two lists under m_lock, pending and idle. SysExecutor's loop waits on the
 * queue, runs what is pending and ends after BeginShutdown. An event runs with the lock released,
 * so it may post further ones. An error it reports goes to its waiter, else to the application,
 * else to the log. A request that is refused or skipped is still signalled, so that its waiter
 * wakes.
 */
#include "gui/ExecutorThread.h"

#include <stdexcept>

#include "System/CoreThread.h"
#include "SystemBase/LogSources.h"
#include "Utilities/Console.h"
#include "Utilities/DestructorGuard.h"
#include "Utilities/HostInfo.h"

using Threading::ScopedMutexLock;

// ---------------------------------------------------------------------------------------
// SysExecEvent

void SysExecEvent::SignalDone()
{
    BlockingActionState::PostDoneAndDetach(m_sync);
}

void SysExecEvent::PostResult(int result)
{
    BlockingActionState::PostResultAndDetach(m_sync, result);
}

namespace
{
// Only the program's own exceptions and std::runtime_error become reports. Others, such as
// std::out_of_range, which is a logic_error, leave this function.
template <typename Step> void runReported(SysExecEvent& event, Step step)
{
    try {
        step();
    } catch (const Exception::BaseException& ex) {
        event.ReportError(ex.MakeCopy());
    } catch (const std::runtime_error& ex) {
        event.ReportError(new Exception::RuntimeError(ex));
    }
}
} // namespace

void SysExecEvent::RunGuarded()
{
    runReported(*this, [this] { Run(); });
    // Guarded separately, so Finish runs even when Run threw a reported error, and an error of its
    // own is reported too.
    runReported(*this, [this] { Finish(); });
}

// Takes ownership of the error: the waiter's state or the rethrow event receives it, and only the
// log path deletes it here.
void SysExecEvent::ReportError(Exception::BaseException* error)
{
    if (!error) return;
    error->SetDiagnosticText(L"(" + NameForLog() + L") " + error->DiagMsg());
    if (m_sync) {
        m_sync->SetException(error);
        return;
    }
    if (wxAppWithHelpers* app = appWithHelpers()) {
        app->PostActionEvent(RethrowEvent(error));
        return;
    }
    // No application to rethrow it on: the log keeps it.
    MainConsole.WriteError(L"%s", error->DiagMsg().wc_str());
    delete error;
}

// ---------------------------------------------------------------------------------------
// koEvtQueue

koEvtQueue::koEvtQueue() : m_ownerThreadId(0), m_quitting(0), m_startTime(0) {}

// What is left is freed without being run or signalled, so nobody may still be waiting for it.
koEvtQueue::~koEvtQueue()
{
    for (SysExecEvent* event : m_pendingEvents)
        delete event;
    for (SysExecEvent* event : m_idleEvents)
        delete event;
}

void koEvtQueue::LogEventName(const SysExecEvent& event, const wxString& text) const
{
    if (!consoleLogSysEvents.IsActive()) return;
    const wxString line = L"(" + GetQueueName() + L":" + event.NameForLog() + L") " + text;
    consoleLogSysEvents.WriteFormatted(L"%s", line.wc_str());
}

void koEvtQueue::Refuse(SysExecEvent* event)
{
    std::unique_ptr<SysExecEvent> owned(event);
    // The refusal is recorded before the signal, because the waiter may read the state as soon as
    // it wakes.
    if (BlockingActionState* sync = owned->GetSyncState()) sync->SetRefused();
    owned->SignalDone();
}

// Takes ownership in every case; a refused event is freed at once.
void koEvtQueue::Post(SysExecEvent* event, bool idle)
{
    if (!event) return;
    if (IsQuitting()) {
        Refuse(event);
        return;
    }
    ScopedMutexLock lock(m_lock);
    if (consoleLogSysEvents.IsActive())
        LogEventName(*event,
                     wxString::Format(L"Posting event! (pending=%d, idle=%d)%s",
                                      static_cast<int>(m_pendingEvents.size()),
                                      static_cast<int>(m_idleEvents.size()), idle ? L" [idle]" : L""));
    // An idle request waits for the pending ones posted before it; with none it runs at once.
    if (idle && !m_pendingEvents.empty()) {
        m_idleEvents.push_back(event);
        return;
    }
    m_pendingEvents.push_back(event);
    // Only the step from empty to one posts a wake-up. A second or third event needs none, since
    // RunPending goes on until the list is empty.
    if (m_pendingEvents.size() == 1) m_wakeup.Post();
}

void koEvtQueue::Enqueue(SysExecEvent* event)
{
    Post(event, false);
}

void koEvtQueue::EnqueueIdle(SysExecEvent* event)
{
    Post(event, true);
}

// Takes one event at a time and checks the list again under the lock, so events posted by a
// running one are included. During shutdown only events that return true from RunsDuringShutdown
// still run.
void koEvtQueue::RunEventList(std::deque<SysExecEvent*>& list, bool isIdle)
{
    ScopedMutexLock lock(m_lock);
    // An idle request also waits for the pending ones posted while an earlier idle one ran.
    while (!list.empty() && !(isIdle && !m_pendingEvents.empty())) {
        std::unique_ptr<SysExecEvent> event(list.front());
        list.pop_front();
        if (!IsQuitting() || event->RunsDuringShutdown()) {
            m_startTime = static_cast<s64>(hostReadTickCounter());
            const u64 start = static_cast<u64>(m_startTime);
            lock.Release();
            LogEventName(*event, wxString::Format(L"Executing... [%s]%s",
                                                  event->IsCancelable() ? L"Cancelable" : L"Noncancelable",
                                                  isIdle ? L"(Idle)" : L""));
            if (event->IsCancelable()) {
                event->RunGuarded();
            } else {
                // Lives until the end of this block, so a cancellation cannot cut the event short
                // halfway.
                Threading::ScopedNoCancel noCancel;
                event->RunGuarded();
            }
            if (consoleLogSysEvents.IsActive()) {
                // Multiplying before dividing keeps the milliseconds: 5,000 ticks at 1,000,000 per
                // second give 5, whereas dividing first would give 0.
                const u64 elapsedMs = (hostReadTickCounter() - start) * 1000 / hostGetTickFrequency();
                LogEventName(*event,
                             wxString::Format(L"Event completed in %ums", static_cast<u32>(elapsedMs)));
            }
            lock.Acquire();
            m_startTime = 0;
        } else {
            LogEventName(*event, L"Skipping Event: " + event->NameForLog());
            if (BlockingActionState* sync = event->GetSyncState()) sync->SetRefused();
            event->SignalDone();
        }
    }
}

void koEvtQueue::RunPending()
{
    RunEventList(m_pendingEvents, false);
}

void koEvtQueue::RunIdle()
{
    RunEventList(m_idleEvents, true);
}

void koEvtQueue::WaitForWork()
{
    RunIdle();
    {
        // Not idle: the pending requests come first, and their post left a wake-up.
        ScopedMutexLock lock(m_lock);
        // That wake-up stays unused, so a later wait may return with nothing to do; RunPending
        // then finds an empty list and does no harm.
        if (!m_pendingEvents.empty()) return;
    }
    OnIdle();
    // A plain wait: the executor never runs GUI events, and it is where a cancellation ends it.
    m_wakeup.WaitWithoutYield();
}

void koEvtQueue::SetOwnerThread()
{
    m_ownerThreadId.store(Threading::CurrentNativeThreadId());
}

bool koEvtQueue::IsOwnerThread() const
{
    return m_ownerThreadId.load() == Threading::CurrentNativeThreadId();
}

void koEvtQueue::BeginShutdown()
{
    if (m_quitting.load() != 0) return;
    // If two threads pass the first test together, the exchange lets just one of them post. The
    // wake-up is what makes a sleeping executor notice the end.
    if (m_quitting.exchange(1) != 0) return;
    m_wakeup.Post();
}

bool koEvtQueue::RunMethodAndWait(void (*method)())
{
    // The owner would wait for a request only it can run. False tells it to call the method
    // itself.
    if (IsOwnerThread()) return false;
    BlockingActionState sync;
    const SysExecEvent_VoidMethod request(method, true, L"VoidMethod", &sync);
    // The queue frees its events, so it gets a clone; sync may stay on this stack because the wait
    // outlasts its use.
    Enqueue(request.Clone());
    sync.WaitForResult();
    return true;
}

namespace
{
// The core thread is looked up when the request runs, so one that is gone by then is skipped.
void suspendCoreThread()
{
    if (SysCoreThread* core = GetSysCoreThread()) core->Suspend(true);
}
} // namespace

bool koEvtQueue::PostCoreSuspendRequest()
{
    if (IsOwnerThread()) return false;
    Enqueue(new SysExecEvent_VoidMethod(suspendCoreThread, false, L"AppCoreThread::Suspend"));
    return true;
}

// ---------------------------------------------------------------------------------------
// SysExecutor

SysExecutor::SysExecutor(koEvtQueue* queue) : m_queue(queue) {}

SysExecutor::~SysExecutor()
{
    runDestructorGuarded(L"SysExecutor::~SysExecutor", [this] {
        // The queue is told to quit before the cancellation, so requests posted from here on are
        // refused.
        if (m_queue) m_queue->BeginShutdown();
        koThread::Cancel(true);
    });
}

void SysExecutor::ResetForStart()
{
    SetName(L"SysExecutor");
    koThread::ResetForStart();
}

void SysExecutor::RunTask()
{
    if (!m_queue) return;
    m_queue->SetOwnerThread();
    for (;;) {
        m_queue->WaitForWork();
        // Runs before the quitting test, so that pending requests left at shutdown are refused and
        // their waiters released.
        m_queue->RunPending();
        if (m_queue->IsQuitting()) break;
    }
}

void SysExecutor::OnLeaveThread()
{
    koThread::OnLeaveThread();
}

void SysExecutor::StopQueue()
{
    if (!m_queue) return;
    if (!m_queue->IsQuitting()) m_queue->BeginShutdown();
    koThread::Block();
}

// Takes ownership; without a queue the event is deleted unsignalled.
void SysExecutor::PostEvent(SysExecEvent* event)
{
    if (!m_queue) {
        delete event;
        return;
    }
    m_queue->Enqueue(event);
}

// Queues a clone, so the caller's event may live on its stack.
void SysExecutor::PostEvent(const SysExecEvent& event)
{
    PostEvent(event.Clone());
}

void SysExecutor::PostIdleEvent(SysExecEvent* event)
{
    if (!m_queue) {
        delete event;
        return;
    }
    m_queue->EnqueueIdle(event);
}

void SysExecutor::PostIdleEvent(const SysExecEvent& event)
{
    if (m_queue) m_queue->EnqueueIdle(event.Clone());
}

// Tells the state of the queue, not of the thread: it is already true before the thread starts.
bool SysExecutor::IsRunning() const
{
    return m_queue && !m_queue->IsQuitting();
}
