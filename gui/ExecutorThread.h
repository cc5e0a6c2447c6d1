// The executor thread "SysExecutor" and its queue: every request that changes the virtual machine
// runs there, one at a time and in posting order, never on the GUI thread. A poster may wait; an
// error goes back to the waiter or, when nobody waits, to the GUI thread.
#pragma once

#include <atomic>
#include <deque>
#include <memory>

#include "Utilities/Exceptions.h"
#include "Utilities/Threading.h"
#include "gui/AppEvents.h"

class SysExecEvent
{
public:
    explicit SysExecEvent(BlockingActionState* sync = nullptr) : m_sync(sync) {}
    SysExecEvent(const SysExecEvent&) = default;
    SysExecEvent& operator=(const SysExecEvent&) = delete;

    virtual SysExecEvent* Clone() const { return new SysExecEvent(*this); }
    virtual ~SysExecEvent() = default;
    // True: still runs after the queue's shutdown has begun.
    virtual bool RunsDuringShutdown() const { return false; }
    // False: runs with the executor's cancellation disabled.
    virtual bool IsCancelable() const { return true; }
    virtual void RunGuarded();
    // Releases the waiter and forgets its state in the same step: the waiter may return and take
    // the state with it at once.
    virtual void SignalDone();
    virtual wxString NameForLog() const { return wxString(); }
    virtual wxString GetStatusText() const { return NameForLog(); }
    virtual int GetSyncResult() const { return m_sync ? m_sync->GetResult() : 0; }
    // Ownership passes.
    virtual void ReportError(Exception::BaseException* error);

    BlockingActionState* GetSyncState() const { return m_sync; }
    void SetSyncState(BlockingActionState* sync) { m_sync = sync; }

protected:
    virtual void Run() {}
    // Runs after Run, also after a failed one.
    virtual void Finish() { SignalDone(); }

    // As SignalDone, with a result for the waiter.
    void PostResult(int result);

    BlockingActionState* m_sync;
};

// Calls a plain function on the executor.
class SysExecEvent_VoidMethod : public SysExecEvent
{
public:
    explicit SysExecEvent_VoidMethod(void (*method)() = nullptr, bool critical = false,
                                     const wxString& name = L"VoidMethod",
                                     BlockingActionState* sync = nullptr)
        : SysExecEvent(sync), m_method(method), m_critical(critical), m_name(name)
    {
    }
    SysExecEvent_VoidMethod* Clone() const override { return new SysExecEvent_VoidMethod(*this); }
    bool RunsDuringShutdown() const override { return m_critical; }
    bool IsCancelable() const override { return !m_critical; }
    wxString NameForLog() const override { return m_name; }

protected:
    void Run() override
    {
        if (m_method) m_method();
    }

    void (*m_method)();
    bool m_critical;
    wxString m_name;
};

class koEvtQueue
{
public:
    koEvtQueue();
    virtual ~koEvtQueue();
    DeclareNoncopyableObject(koEvtQueue);

    virtual wxString GetQueueName() const { return L"koEvtQueue"; }
    virtual void BeginShutdown();
    // Run each time the executor goes idle.
    virtual void OnIdle() {}

    // Both take ownership. After shutdown has begun an event is refused: its waiter is released
    // and the event deleted.
    void Enqueue(SysExecEvent* event);
    void EnqueueIdle(SysExecEvent* event);

    void RunPending();
    void RunIdle();
    void WaitForWork();
    void SetOwnerThread();
    bool IsOwnerThread() const;
    bool IsQuitting() const { return m_quitting.load() != 0; }

    // False on the executor itself, where the caller does the work directly.
    bool RunMethodAndWait(void (*method)());
    bool PostCoreSuspendRequest();
    void LogEventName(const SysExecEvent& event, const wxString& text) const;

protected:
    void Post(SysExecEvent* event, bool idle);
    void RunEventList(std::deque<SysExecEvent*>& list, bool isIdle);
    // Marks the waiter's state refused and releases it, then deletes the event.
    void Refuse(SysExecEvent* event);

    std::deque<SysExecEvent*> m_pendingEvents;
    std::deque<SysExecEvent*> m_idleEvents;
    Threading::RecursiveMutex m_lock;
    Threading::Semaphore m_wakeup;
    std::atomic<u32> m_ownerThreadId;
    std::atomic<s32> m_quitting;
    s64 m_startTime;
};

class SysExecutor : public Threading::koThread
{
public:
    // Owns the queue.
    explicit SysExecutor(koEvtQueue* queue);
    ~SysExecutor() override;

    virtual void StopQueue();

    void PostEvent(SysExecEvent* event);
    void PostEvent(const SysExecEvent& event);
    void PostIdleEvent(SysExecEvent* event);
    void PostIdleEvent(const SysExecEvent& event);
    // A queue exists and accepts work.
    bool IsRunning() const;
    koEvtQueue* GetQueue() const { return m_queue.get(); }

protected:
    void ResetForStart() override;
    void RunTask() override;
    void OnLeaveThread() override;

    std::unique_ptr<koEvtQueue> m_queue;
};
