/*
 * Carries work from other threads to the GUI thread and, where wanted, its result or error back.
 * An action event is cloned into the application's event queue, runs inside RunGuarded and then
 * releases the poster, which sleeps on the semaphore of a BlockingActionState. Less urgent events
 * go through a second queue under m_idleLock, emptied when the application is idle or a short
 * timer fires; deletions wait there while the GUI thread yields inside a wait. An error must be
 * stored in the wait state before the post, because the waiter may destroy the state as soon as it
 * wakes.
 */
#include "gui/AppEvents.h"

#include <stdexcept>

#include <wx/evtloop.h>

#include "SystemBase/LogSources.h"
#include "Utilities/Console.h"
#include "Utilities/LogSource.h"
#include "gui/GuiSupport.h"

using Threading::ScopedMutexLock;

wxDEFINE_EVENT(actionEventType, koActionEvent);
wxDEFINE_EVENT(syncCommandEventType, koSynchronousCommandEvent);
wxDEFINE_EVENT(idleWakeupEventType, koSimpleEvent);
wxDEFINE_EVENT(deleteObjectEventType, wxCommandEvent);
wxDEFINE_EVENT(deleteThreadEventType, wxCommandEvent);
// Same class as actionEventType and bound to the same handler; the separate type is what lets
// DispatchIdleQueue recognise such an event and postpone it.
wxDEFINE_EVENT(deferredCleanupEventType, koActionEvent);

// The names registered here are printed at run time: ReportError puts them before an error's text,
// and the idle queue logs them on dispatch.
wxIMPLEMENT_DYNAMIC_CLASS(koActionEvent, wxEvent);
wxIMPLEMENT_DYNAMIC_CLASS(koRpcEvent, koActionEvent);
wxIMPLEMENT_DYNAMIC_CLASS(RethrowEvent, koActionEvent);
wxIMPLEMENT_DYNAMIC_CLASS(koSimpleEvent, wxEvent);
wxIMPLEMENT_DYNAMIC_CLASS(koSynchronousCommandEvent, wxCommandEvent);

namespace
{
void prefixDiagnostic(Exception::BaseException& error, const wxString& name)
{
    error.SetDiagnosticText(L"(" + name + L") " + error.DiagMsg());
}
} // namespace

// ---------------------------------------------------------------------------------------
// BlockingActionState

BlockingActionState::~BlockingActionState() = default;

void BlockingActionState::PostDone()
{
    // The exchange lets one caller through, so repeated posts raise the semaphore once and cannot
    // let a later wait pass early.
    if (m_posted.exchange(true)) return;
    m_doneSem.Post();
}

void BlockingActionState::PostResult(int result)
{
    // Stored before the post, since the waiter reads it as soon as the semaphore lets it go.
    m_result = result;
    PostDone();
}

void BlockingActionState::PostDoneAndDetach(BlockingActionState*& sync)
{
    // A second call finds null and does nothing. If Run calls PostResult(5), the waiter leaves
    // with 5 and the PostDone at the end of RunGuarded has no effect.
    BlockingActionState* const state = sync;
    sync = nullptr;
    if (state) state->PostDone();
}

void BlockingActionState::PostResultAndDetach(BlockingActionState*& sync, int result)
{
    BlockingActionState* const state = sync;
    sync = nullptr;
    if (state) state->PostResult(result);
}

// Prepares the state for another round. The semaphore is not drained and m_result keeps its old
// value, so an earlier post must have been consumed by a wait before this call.
void BlockingActionState::ClearResult()
{
    m_posted.store(false);
    m_error.reset();
    m_refused = false;
}

void BlockingActionState::SetException(Exception::BaseException* error)
{
    if (!error) return;
    if (IsPosted()) {
        if (wxAppWithHelpers* app = appWithHelpers()) {
            // The temporary event is cloned into the queue; the clone's Run frees the error, so
            // nothing is deleted here.
            app->PostActionEvent(RethrowEvent(error));
            return;
        }
        // No application to hand it to: at least the log keeps it.
        MainConsole.WriteError(L"(BlockingActionState) An error arrived after its waiter had left: %s",
                               error->DiagMsg().wc_str());
        delete error;
        return;
    }
    m_error.reset(error);
}

void BlockingActionState::SetExceptionCopy(const Exception::BaseException& error)
{
    m_error.reset(error.MakeCopy());
}

void BlockingActionState::RethrowException() const
{
    if (m_error) m_error->ThrowCopy();
}

int BlockingActionState::WaitForResult()
{
    {
        // The state usually sits on this thread's stack. A cancellation during the wait would
        // unwind it while the worker still holds its address.
        Threading::ScopedNoCancel noCancel;
        m_doneSem.Wait();
    }
    RethrowException();
    return m_result;
}

int BlockingActionState::WaitForResult_NoExceptions()
{
    Threading::ScopedNoCancel noCancel;
    m_doneSem.Wait();
    return m_result;
}

// After false the work may still be under way, so the state has to stay alive until the worker has
// posted.
bool BlockingActionState::TimedWaitForDone(const wxTimeSpan& timeout)
{
    Threading::ScopedNoCancel noCancel;
    return m_doneSem.TimedWait(timeout);
}

// ---------------------------------------------------------------------------------------
// Events

koActionEvent::koActionEvent(BlockingActionState* sync) : wxEvent(0, actionEventType), m_state(sync) {}

void koActionEvent::PostDone()
{
    BlockingActionState::PostDoneAndDetach(m_state);
}

void koActionEvent::PostResult(int result)
{
    BlockingActionState::PostResultAndDetach(m_state, result);
}

// The error is stored before PostDone wakes the waiter. Without a wait state ReportError throws
// out of the catch clause, and PostDone is skipped with nobody to release.
void koActionEvent::RunGuarded()
{
    try {
        Run();
    } catch (const Exception::BaseException& ex) {
        ReportError(ex.MakeCopy());
    } catch (const std::runtime_error& ex) {
        ReportError(new Exception::RuntimeError(ex));
    }
    PostDone();
}

void koActionEvent::ReportError(Exception::BaseException* error)
{
    if (!error) return;
    prefixDiagnostic(*error, GetClassInfo()->GetClassName());
    if (m_state) {
        m_state->SetException(error);
        return;
    }
    // The exception thrown is a copy; the original is freed by its owner as the stack unwinds.
    std::unique_ptr<Exception::BaseException> owned(error);
    owned->ThrowCopy();
}

koRpcEvent::koRpcEvent(void (*method)(), BlockingActionState* sync) : koActionEvent(sync), m_method(method) {}

void koRpcEvent::Run()
{
    if (m_method) m_method();
}

void RethrowEvent::Run()
{
    std::unique_ptr<Exception::BaseException> error(m_error);
    // Cleared so that this event does not keep a pointer to the error that the local owner is
    // about to free.
    m_error = nullptr;
    if (error) error->ThrowCopy();
}

// The event starts out under syncCommandEventType, which leads it to OnBlockingCommand; the type
// its real handlers listen for is kept aside until then.
koSynchronousCommandEvent::koSynchronousCommandEvent(BlockingActionState* sync, wxEventType realType, int id)
    : wxCommandEvent(syncCommandEventType, id), m_sync(sync), m_realEvent(realType)
{
}

void koSynchronousCommandEvent::PostDone()
{
    BlockingActionState::PostDoneAndDetach(m_sync);
}

// ---------------------------------------------------------------------------------------
// wxAppWithHelpers

wxAppWithHelpers* appWithHelpers()
{
    return dynamic_cast<wxAppWithHelpers*>(wxApp::GetInstance());
}

wxAppWithHelpers::wxAppWithHelpers()
    : m_idleTimerId(wxWindow::NewControlId()), m_idleTimer(this, m_idleTimerId)
{
}

wxAppWithHelpers::~wxAppWithHelpers()
{
    // Events still queued are freed without being run, so a thread object that one of them carries
    // as client data is not deleted here.
    for (wxEvent* event : m_idleQueue)
        delete event;
    m_idleQueue.clear();
    // OnExit makes the same call, but wxWidgets does not run it when OnInit fails;
    // removeGuiSupport therefore has to bear being called twice.
    removeGuiSupport();
}

bool wxAppWithHelpers::OnInit()
{
    Bind(syncCommandEventType, &wxAppWithHelpers::OnBlockingCommand, this);
    Bind(actionEventType, &wxAppWithHelpers::OnActionEvent, this);
    Bind(idleWakeupEventType, &wxAppWithHelpers::OnIdleQueueWakeup, this);
    Bind(deleteObjectEventType, &wxAppWithHelpers::OnDestroyLater, this);
    Bind(deleteThreadEventType, &wxAppWithHelpers::OnDeleteThread, this);
    Bind(deferredCleanupEventType, &wxAppWithHelpers::OnActionEvent, this);
    Bind(wxEVT_IDLE, &wxAppWithHelpers::OnIdle, this);
    Bind(wxEVT_TIMER, &wxAppWithHelpers::OnIdleTimer, this, m_idleTimerId);
    installGuiSupport();
    return wxApp::OnInit();
}

int wxAppWithHelpers::OnExit()
{
    m_idleTimer.Stop();
    removeGuiSupport();
    return wxApp::OnExit();
}

bool wxAppWithHelpers::ProcessEvent(wxEvent& event)
{
    return wxApp::ProcessEvent(event);
}

void wxAppWithHelpers::OnActionEvent(koActionEvent& event)
{
    event.RunGuarded();
}

void wxAppWithHelpers::PostActionEvent(const koActionEvent& event)
{
    // QueueEvent takes ownership of the clone and may be called from any thread, so the caller's
    // event can live on its stack.
    QueueEvent(event.Clone());
}

void wxAppWithHelpers::PostMethodCall(void (*method)())
{
    PostActionEvent(koRpcEvent(method));
}

bool wxAppWithHelpers::TryPostMethodCall(void (*method)())
{
    if (Threading::IsGuiThread()) return false;
    PostMethodCall(method);
    return true;
}

void wxAppWithHelpers::PostAndWait(koActionEvent& event)
{
    BlockingActionState sync;
    // Must precede the post, because the clone made there copies the pointer. The GUI thread must
    // not come here: it would wait for an event that only it can process.
    event.SetSyncState(&sync);
    PostActionEvent(event);
    // The caller's event outlives this frame; it must not point at the state any more.
    event.SetSyncState(nullptr);
    sync.WaitForResult();
}

bool wxAppWithHelpers::RunActionAndWait(koActionEvent& event)
{
    if (Threading::IsGuiThread()) return ProcessEvent(event);
    PostAndWait(event);
    return true;
}

void wxAppWithHelpers::ProcessActionOrWait(koActionEvent& event)
{
    if (Threading::IsGuiThread())
        event.RunGuarded();
    else
        PostAndWait(event);
}

void wxAppWithHelpers::QueueIdleEvent(const wxEvent& event)
{
    ScopedMutexLock lock(m_idleLock);
    // Only the first event in an empty queue posts a wake-up: three queued in a row cost one. The
    // wake-up handler needs the same lock, so it cannot look at the queue before the push below.
    if (m_idleQueue.empty()) QueueEvent(new koSimpleEvent(idleWakeupEventType));
    m_idleQueue.push_back(event.Clone());
}

void wxAppWithHelpers::OnIdleQueueWakeup(koSimpleEvent&)
{
    ScopedMutexLock lock(m_idleLock);
    // A fallback for a busy application: if no idle event comes within 100 ms, the timer
    // dispatches the queue; an earlier idle event stops it.
    if (!m_idleQueue.empty()) m_idleTimer.StartOnce(100);
}

void wxAppWithHelpers::OnIdle(wxIdleEvent& event)
{
    event.Skip();
    m_idleTimer.Stop();
    DispatchIdleQueue(wxString());
}

void wxAppWithHelpers::OnIdleTimer(wxTimerEvent&)
{
    DispatchIdleQueue(L"[Timeout]");
}

void wxAppWithHelpers::DispatchIdleQueue(const wxString& label)
{
    ScopedMutexLock lock(m_idleLock);
    // Kept apart from the queue, since putting a postponed event back at once would keep the loop
    // from ending. With A, a thread deletion and B queued during a yielding wait, A and B run and
    // the deletion alone is left.
    std::deque<wxEvent*> postponed;
    while (!m_idleQueue.empty()) {
        std::unique_ptr<wxEvent> event(m_idleQueue.front());
        // The event leaves the queue before it runs, so a handler whose own event loop dispatches
        // again does not run it twice. The lock is given up because handlers and other threads may
        // queue more; what they add is taken in the same pass.
        m_idleQueue.pop_front();
        lock.Release();
        const wxEventType type = event->GetEventType();
        if (Threading::IsYieldingToMain() &&
            (type == deleteThreadEventType || type == deferredCleanupEventType)) {
            // The thread may own the mutex or semaphore that the GUI thread is waiting on; the
            // clean-up's objects may be held by the function that waits.
            if (type == deleteThreadEventType && koThreadLogSource.IsActive()) {
                const auto* thread = static_cast<Threading::koThread*>(
                    static_cast<wxCommandEvent*>(event.get())->GetClientData());
                LogSource::WriteForThread(koThreadLogSource,
                                          thread ? thread->GetNameLocked() : wxString(L"null"),
                                          L"Deletion postponed due to mutex or semaphore dependency.");
            }
            postponed.push_back(event.release());
        } else {
            if (consoleLogAppEvents.IsActive())
                consoleLogAppEvents.WriteFormatted(L"(AppIdleQueue%s) Dispatching event '%s'", label.wc_str(),
                                                   event->GetClassInfo()->GetClassName());
            try {
                ProcessEvent(*event);
            } catch (...) {
                // The rest of the queue waits for the next dispatch, the postponed ones first.
                lock.Acquire();
                // The lock was released for the handler, so it is taken again before the queue
                // changes. If A throws in a queue of deletion, A, B, the queue is left as
                // deletion, B.
                m_idleQueue.insert(m_idleQueue.begin(), postponed.begin(), postponed.end());
                throw;
            }
        }
        lock.Acquire();
    }
    // The queue is empty here, so the postponed events form it in their old order. No wake-up is
    // posted for them; the next idle event takes them up.
    m_idleQueue.insert(m_idleQueue.end(), postponed.begin(), postponed.end());
    if (!m_idleQueue.empty() && consoleLogAppEvents.IsActive())
        consoleLogAppEvents.WriteFormatted(L"(AppIdleQueue%s) %d events postponed due to dependencies.",
                                           label.wc_str(), static_cast<int>(m_idleQueue.size()));
}

void wxAppWithHelpers::PingIdleQueue()
{
    if (koThreadLogSource.IsActive())
        LogSource::WriteForThread(koThreadLogSource, Threading::CurrentThreadName(),
                                  L"App Event Ping Requested.");
    BlockingActionState sync;
    // The plain action event does nothing in Run; its PostDone is the answer. Call this off the
    // GUI thread, which has to dispatch the queue for the wait to end. A deletion postponed in
    // that pass may still be queued on return.
    QueueIdleEvent(koActionEvent(&sync));
    sync.WaitForResult();
}

void wxAppWithHelpers::ScheduleThreadDeletion(Threading::koThread* thread)
{
    // Logged before queueing: afterwards the GUI thread may delete the object at any moment. A
    // null thread is still queued, and OnDeleteThread ignores it.
    if (koThreadLogSource.IsActive() && thread)
        LogSource::WriteForThread(koThreadLogSource, thread->GetNameLocked(), L"Scheduling for deletion...");
    wxCommandEvent event(deleteThreadEventType);
    event.SetClientData(thread);
    QueueIdleEvent(event);
}

void wxAppWithHelpers::QueueCleanupOutsideWaits(void (*cleanup)())
{
    koRpcEvent event(cleanup);
    // The constructor sets actionEventType, which is not postponed. The change comes before
    // queueing so that the clone carries the new type.
    event.SetEventType(deferredCleanupEventType);
    QueueIdleEvent(event);
}

void wxAppWithHelpers::OnDeleteThread(wxCommandEvent& event)
{
    std::unique_ptr<Threading::koThread> thread(static_cast<Threading::koThread*>(event.GetClientData()));
    if (!thread) {
        if (koThreadLogSource.IsActive())
            LogSource::WriteForThread(koThreadLogSource, L"null",
                                      L"OnDeleteThread: NULL thread object received (and ignored).");
        return;
    }
    if (koThreadLogSource.IsActive())
        LogSource::WriteForThread(koThreadLogSource, thread->GetNameLocked(),
                                  wxString(L"Thread object deleted successfully") +
                                      (thread->HasPendingException() ? L" [exception pending!]" : L""));
    // The local owner deletes the thread object even when this throws the error that was still
    // pending in it.
    thread->RethrowPending();
}

void scheduleObjectDeletion(BaseDeletableObject* object)
{
    wxAppWithHelpers* app = appWithHelpers();
    if (!app) {
        // Deleting it here could run its destructor on a thread that may not touch windows.
        MainConsole.WriteError(L"scheduleObjectDeletion: no application object; the object is kept.");
        return;
    }
    wxCommandEvent event(deleteObjectEventType);
    event.SetClientData(object);
    app->QueueIdleEvent(event);
}

void wxAppWithHelpers::OnDestroyLater(wxCommandEvent& event)
{
    // Client data is an untyped pointer, so it has to be cast back to the very type that
    // scheduleObjectDeletion stored; the virtual destructor then reaches the derived object.
    delete static_cast<BaseDeletableObject*>(event.GetClientData());
}

bool wxAppWithHelpers::HandlerErrorsGoToCaller() const
{
    // A dialog that a handler runs has an event loop of its own: its handlers' errors stay there.
    return m_syncCommandDepth > 0 && wxEventLoopBase::GetActive() == m_syncCommandLoop;
}

void wxAppWithHelpers::OnBlockingCommand(koSynchronousCommandEvent& event)
{
    if (consoleLogAppEvents.IsActive())
        consoleLogAppEvents.WriteFormatted(L"(App) Executing command event synchronously...");
    BlockingActionState* const sync = event.GetSyncState();
    // Without the change of type, ProcessEvent below would bring the event straight back to this
    // handler.
    event.SetToRealType();
    // Marks the span in which HandlerErrorsGoToCaller holds. The old depth and loop are saved by
    // the member initialisers, before the constructor's body changes them. A nested command goes
    // from depth 1 to 2, and its destructor, on a throw as well, restores 1 and the outer loop.
    struct ErrorsToCaller {
        wxAppWithHelpers& app;
        const int depth = app.m_syncCommandDepth;
        wxEventLoopBase* const loop = app.m_syncCommandLoop;
        explicit ErrorsToCaller(wxAppWithHelpers& owner) : app(owner)
        {
            ++app.m_syncCommandDepth;
            app.m_syncCommandLoop = wxEventLoopBase::GetActive();
        }
        ~ErrorsToCaller()
        {
            app.m_syncCommandDepth = depth;
            app.m_syncCommandLoop = loop;
        }
    };
    try {
        ErrorsToCaller toCaller(*this);
        ProcessEvent(event);
    } catch (const Exception::BaseException& ex) {
        if (!sync) throw;
        sync->SetExceptionCopy(ex);
    } catch (const std::runtime_error& ex) {
        const Exception::RuntimeError error(ex, event.GetClassInfo()->GetClassName());
        if (!sync) throw error;
        sync->SetExceptionCopy(error);
    }
    // Comes after the error is stored, so the waiter finds it on waking; if the handler has
    // already released the waiter through the event, this does nothing.
    event.PostDone();
}
