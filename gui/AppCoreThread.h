// The front end's core thread and the holds of the virtual machine. Run control from any thread
// goes through the executor, so that suspend, resume and reset never race; every change of the
// thread's state is announced to the GUI thread; the configuration in force is the one computed
// for the game being run; an EE that keeps faulting is suspended. The holds keep the machine
// closed or paused for the length of a GUI operation, from any thread.
#pragma once

#include <atomic>
#include <memory>

#include "System/CoreThread.h"
#include "gui/AppEvents.h"
#include "gui/ExecutorThread.h"

class AppCoreThread : public SysCoreThread
{
public:
    AppCoreThread();
    ~AppCoreThread() override;

    using SysCoreThread::Cancel;
    // Both do their work on the executor; the flag is ignored.
    void Cancel(bool blocking = true) override;
    void Suspend(bool blocking = true) override;
    // On the executor: initialises what is not initialised and resumes; elsewhere posted.
    void Resume() override;
    void ResetVm() override;
    void RequestVmReset() override;
    void ApplyVsyncPatches() override;
    void GameStarted() override;
    // On the GUI thread: the configuration for the game being run.
    void ApplyConfig(const CoreConfig& config) override;
    // With the machine paused for it.
    void RestoreStateFromBuffer(SafeArray<u8>& buffer) override;
    // Selects the configured disc source, with the machine paused.
    virtual void ChangeCdvdSource();

    // The configured disc source or image differs from the one in use: served at the next resume.
    std::atomic<bool> pendingCdvdChange{false};

protected:
    void OnLeaveThread() override;
    void RunTask() override;
    void BeforeResume() override;
    void EnteredSuspend() override;
    void AfterResume(bool wasSuspended) override;
    void DoCpuReset() override;
    void RunCpu() override;

    // Touched only by ApplyConfig, on the GUI thread: the key of the game whose settings were
    // applied last, and the depth of nested calls.
    wxString m_lastGameKey;
    int m_applyDepth = 0;
};

// The one core thread when it is the front end's; null otherwise.
AppCoreThread* GetAppCoreThread();

// EE execution errors since the core thread started; the core thread alone touches it.
extern s32 coreExecutionErrors;

// The calling thread is the application's executor.
bool onExecutorThread();

typedef void (AppCoreThread::*FnPtr_CoreThreadMethod)();

// Calls a member function of the core thread on the executor.
class SysExecEvent_CoreThreadMethod : public SysExecEvent
{
public:
    explicit SysExecEvent_CoreThreadMethod(FnPtr_CoreThreadMethod method = nullptr, bool critical = false)
        : m_method(method), m_critical(critical)
    {
    }
    SysExecEvent_CoreThreadMethod* Clone() const override { return new SysExecEvent_CoreThreadMethod(*this); }
    bool RunsDuringShutdown() const override { return m_critical; }
    bool IsCancelable() const override { return false; }
    wxString NameForLog() const override { return L"CoreThreadMethod"; }

protected:
    void Run() override;

    FnPtr_CoreThreadMethod m_method;
    bool m_critical;
};

// ---------------------------------------------------------------------------------------
// Holds

class SysExecEvent_VmHold;

class VmHoldScope
{
public:
    VmHoldScope() = default;
    virtual ~VmHoldScope() = default;
    DeclareNoncopyableObject(VmHoldScope);

    virtual void PermitResume() { m_allowResume = true; }
    virtual void ForbidResume() { m_allowResume = false; }
    // The release resumes nothing, on the executor too: for a holder that left the machine unfit
    // to run.
    void KeepSuspended() { m_nothingToResume = true; }

protected:
    // Ownership of the request passes. False when nothing was posted: on the executor, or when
    // the queue refused the request (it quits), so that the scope holds the machine itself.
    virtual bool PostHoldRequest(SysExecEvent_VmHold* request);
    void Release();

    bool m_allowResume = false;
    bool m_nothingToResume = false;
    bool m_alreadyHeld = false;
    // Set when the queue refused the request: nobody serves requests any more.
    bool m_refused = false;
    BlockingActionState m_heldState;
    BlockingActionState m_releaseState;
    Threading::Mutex m_holdLock;

    friend class SysExecEvent_VmHold;
};

class VmCloseScope : public VmHoldScope
{
public:
    VmCloseScope();
    ~VmCloseScope() override;
};

class VmPauseScope : public VmHoldScope
{
public:
    // Ownership of the request passes; null asks for a plain pause.
    explicit VmPauseScope(SysExecEvent_VmHold* request = nullptr);
    ~VmPauseScope() override;
};

// A pause when the GS plugin draws into the program's own window, else a close.
class VmPopupScope
{
public:
    VmPopupScope();
    ~VmPopupScope();
    DeclareNoncopyableObject(VmPopupScope);

    void PermitResume() { m_hold->PermitResume(); }
    void ForbidResume() { m_hold->ForbidResume(); }

private:
    std::unique_ptr<VmHoldScope> m_hold;
};

// The executor's side of a hold: holds the machine until the holder lets go.
class SysExecEvent_VmHold : public SysExecEvent
{
public:
    SysExecEvent_VmHold() = default;
    SysExecEvent_VmHold(const SysExecEvent_VmHold&) = default;
    SysExecEvent_VmHold* Clone() const override = 0;

    void AttachHolder(VmHoldScope& holder);

protected:
    // Runs first, before the holder is told that the machine is held.
    virtual void OnVmHeld() {}
    // Tells the holder that the machine is held and waits for its release.
    void HoldAndWait(VmHoldScope& executorScope);

    BlockingActionState* m_releaseState = nullptr;
    Threading::Mutex* m_holdLock = nullptr;
};

class SysExecEvent_CloseCoreThread : public SysExecEvent_VmHold
{
public:
    SysExecEvent_CloseCoreThread* Clone() const override { return new SysExecEvent_CloseCoreThread(*this); }
    wxString NameForLog() const override { return L"CloseCoreThread"; }

protected:
    void Run() override;
};

class SysExecEvent_PauseCoreThread : public SysExecEvent_VmHold
{
public:
    SysExecEvent_PauseCoreThread* Clone() const override { return new SysExecEvent_PauseCoreThread(*this); }
    wxString NameForLog() const override { return L"PauseCoreThread"; }

protected:
    void Run() override;
};
