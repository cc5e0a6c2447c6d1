// Work that other threads hand to the GUI thread: action events posted to the application and
// run there inside error capture, the wait state of a poster that waits for them, and the
// application class that adds a lower-priority idle queue, through which finished thread objects
// are deleted.
#pragma once

#include <deque>
#include <memory>

#include <wx/app.h>
#include <wx/event.h>
#include <wx/timer.h>
#include <wx/window.h>

#include "Utilities/Exceptions.h"
#include "Utilities/Threading.h"

// The wait state of a call that waits for another thread's work. It lives on the waiter's stack:
// the worker's last touch of it is the post that releases the waiter.
class BlockingActionState
{
public:
    BlockingActionState() = default;
    virtual ~BlockingActionState();
    DeclareNoncopyableObject(BlockingActionState);

    bool IsPosted() const { return m_posted.load(std::memory_order_acquire); }
    void PostDone();
    void PostResult(int result);
    // The poster's side of a release: the holder's pointer is cleared in the same step, since the
    // waiter may return and take the state with it at once.
    static void PostDoneAndDetach(BlockingActionState*& sync);
    static void PostResultAndDetach(BlockingActionState*& sync, int result);
    void ClearResult();
    // Ownership passes. Once the waiter has been released nobody would look at the error: it is
    // rethrown on the GUI thread instead.
    void SetException(Exception::BaseException* error);
    void SetExceptionCopy(const Exception::BaseException& error);
    void RethrowException() const;
    // Waits with the thread's cancellation disabled, then rethrows the worker's error.
    int WaitForResult();
    int WaitForResult_NoExceptions();
    // As the wait without exceptions, for at most the time; false when nothing was posted by then.
    bool TimedWaitForDone(const wxTimeSpan& timeout);
    int GetResult() const { return m_result; }

    // A queue that refuses or skips the request says so before it releases the waiter.
    void SetRefused() { m_refused = true; }
    bool WasRefused() const { return m_refused; }

private:
    std::atomic<bool> m_posted{false};
    Threading::Semaphore m_doneSem;
    std::unique_ptr<Exception::BaseException> m_error;
    int m_result = 0;
    bool m_refused = false;
};

class koActionEvent;
class koSimpleEvent;
class koSynchronousCommandEvent;

wxDECLARE_EVENT(actionEventType, koActionEvent);
wxDECLARE_EVENT(syncCommandEventType, koSynchronousCommandEvent);
wxDECLARE_EVENT(idleWakeupEventType, koSimpleEvent);
wxDECLARE_EVENT(deleteObjectEventType, wxCommandEvent);
wxDECLARE_EVENT(deleteThreadEventType, wxCommandEvent);
wxDECLARE_EVENT(deferredCleanupEventType, koActionEvent);

// Work for the GUI thread. Its error goes to the waiting poster, or without one is thrown on the
// GUI thread, where the application's error handling reports it.
class koActionEvent : public wxEvent
{
    wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(koActionEvent);

public:
    explicit koActionEvent(BlockingActionState* sync = nullptr);
    koActionEvent(const koActionEvent&) = default;
    ~koActionEvent() override = default;
    wxEvent* Clone() const override { return new koActionEvent(*this); }

    BlockingActionState* GetSyncState() const { return m_state; }
    void SetSyncState(BlockingActionState* sync) { m_state = sync; }

    // Ownership passes.
    virtual void ReportError(Exception::BaseException* error);
    virtual void RunGuarded();

protected:
    virtual void Run() {}
    // Releases the waiter and forgets its state in the same step: the waiter may return and take
    // the state with it at once.
    void PostDone();
    void PostResult(int result);

    BlockingActionState* m_state;
};

// Calls a plain function on the GUI thread.
class koRpcEvent : public koActionEvent
{
    wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(koRpcEvent);

public:
    explicit koRpcEvent(void (*method)() = nullptr, BlockingActionState* sync = nullptr);
    koRpcEvent(const koRpcEvent&) = default;
    wxEvent* Clone() const override { return new koRpcEvent(*this); }

protected:
    void Run() override;

    void (*m_method)();
};

// Raises an error of another thread on the GUI thread. Copies share the carried error; the copy
// that runs deletes it.
class RethrowEvent : public koActionEvent
{
    wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(RethrowEvent);

public:
    RethrowEvent() : m_error(nullptr) {}
    // Ownership passes.
    explicit RethrowEvent(Exception::BaseException* error) : m_error(error) {}
    explicit RethrowEvent(const Exception::BaseException& caught) : m_error(caught.MakeCopy()) {}
    RethrowEvent(const RethrowEvent&) = default;
    wxEvent* Clone() const override { return new RethrowEvent(*this); }

protected:
    void Run() override;

    Exception::BaseException* m_error;
};

// An event without payload: the idle queue's wake-up.
class koSimpleEvent : public wxEvent
{
    wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(koSimpleEvent);

public:
    explicit koSimpleEvent(wxEventType type = wxEVT_NULL) : wxEvent(0, type) {}
    koSimpleEvent(const koSimpleEvent&) = default;
    wxEvent* Clone() const override { return new koSimpleEvent(*this); }
};

// A command event delivered synchronously as its real type, with an optional waiter.
class koSynchronousCommandEvent : public wxCommandEvent
{
    wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(koSynchronousCommandEvent);

public:
    explicit koSynchronousCommandEvent(BlockingActionState* sync = nullptr, wxEventType realType = wxEVT_NULL,
                                       int id = 0);
    koSynchronousCommandEvent(const koSynchronousCommandEvent&) = default;
    wxEvent* Clone() const override { return new koSynchronousCommandEvent(*this); }

    BlockingActionState* GetSyncState() const { return m_sync; }
    // The handler's release of the waiter; the event forgets the state with it.
    void PostDone();
    wxEventType GetRealEventType() const { return m_realEvent; }
    void SetToRealType() { SetEventType(m_realEvent); }

protected:
    BlockingActionState* m_sync;
    wxEventType m_realEvent;
};

// An object that the GUI thread deletes later, from its idle queue.
class BaseDeletableObject
{
public:
    virtual ~BaseDeletableObject() = default;
};

class wxAppWithHelpers : public wxApp
{
public:
    wxAppWithHelpers();
    ~wxAppWithHelpers() override;

    bool OnInit() override;
    int OnExit() override;
    bool ProcessEvent(wxEvent& event) override;

    void PostActionEvent(const koActionEvent& event);
    void PostMethodCall(void (*method)());
    // False on the GUI thread, where the caller runs the function itself.
    bool TryPostMethodCall(void (*method)());
    // On the GUI thread the event is processed at once, without a wait state.
    bool RunActionAndWait(koActionEvent& event);
    void ProcessActionOrWait(koActionEvent& event);
    void QueueIdleEvent(const wxEvent& event);
    // Returns once every idle event queued before it has been dispatched.
    void PingIdleQueue();
    void ScheduleThreadDeletion(Threading::koThread* thread);
    // A clean-up that frees what a function further up the GUI thread's stack may still hold:
    // like a thread deletion it waits while the GUI thread yields inside a wait.
    void QueueCleanupOutsideWaits(void (*cleanup)());
    void DispatchIdleQueue(const wxString& label = wxString());

    // True while the handlers of a synchronous command run, in the event loop that delivered it:
    // their errors go to the command's waiter, past the application's error handling.
    bool HandlerErrorsGoToCaller() const;

    int IdleTimerId() const { return m_idleTimerId; }
    bool IsIdleTimerRunning() const { return m_idleTimer.IsRunning(); }

protected:
    // Off the GUI thread: posts the event with a wait state on the caller's stack and waits.
    void PostAndWait(koActionEvent& event);

    void OnActionEvent(koActionEvent& event);
    void OnBlockingCommand(koSynchronousCommandEvent& event);
    void OnIdleQueueWakeup(koSimpleEvent& event);
    void OnDestroyLater(wxCommandEvent& event);
    void OnDeleteThread(wxCommandEvent& event);
    void OnIdle(wxIdleEvent& event);
    void OnIdleTimer(wxTimerEvent& event);

    std::deque<wxEvent*> m_idleQueue;
    Threading::Mutex m_idleLock;
    int m_syncCommandDepth = 0;
    wxEventLoopBase* m_syncCommandLoop = nullptr;
    const int m_idleTimerId;
    wxTimer m_idleTimer;
};

// The application object as the helpers' class; null when there is none or it is another class.
wxAppWithHelpers* appWithHelpers();
void scheduleObjectDeletion(BaseDeletableObject* object);
