// The core thread "EE Core": runs the virtual machine, and between two CPU runs serves the other
// threads' requests. Whatever changed while it was held (a VM reset, new settings, a restored
// state) it applies on the next resume, in a fixed order.
#pragma once

#include <string>
#include <vector>

#include "SystemBase/CoreConfig.h"
#include "Utilities/SafeArray.h"
#include "SystemBase/VmThread.h"
#include "core/ee/CoreThreadLink.h"

class SysCoreThread : public VmThreadBase, public EeCoreThreadLink
{
public:
    SysCoreThread();
    ~SysCoreThread() override;

    // Does nothing while a plugin is missing (the Resume that asked then fails).
    void Start() override;
    // Both forms end the machine; the boolean form always waits for the thread's end.
    bool Cancel(const wxTimeSpan& timeout) override;
    void Cancel(bool blocking = true) override;

    // Shuts the VM down: the thread ends and the guest memory is given back.
    virtual void ResetVm();
    // Holds the thread and marks the machine for a full reset at the next resume.
    virtual void RequestVmReset();
    void ApplyVsyncPatches() override;
    void GameStarted() override;
    // Taken only while the thread is held or not started; equal settings change nothing.
    virtual void ApplyConfig(const CoreConfig& config);
    // Loads a savestate into the held machine, which the next resume continues.
    virtual void RestoreStateFromBuffer(SafeArray<u8>& buffer);
    virtual bool IsMachineActive() const { return m_hasActiveMachine; }
    wxString GetBootElfPath() const override { return m_bootElfPath; }
    virtual void SetBootElfPath(const wxString& path);

    bool HasPendingStateChange() const override;

protected:
    virtual void DoCpuReset();
    virtual void RunCpu();
    // Runs the CPU as RunCpu does; an EE fault that leaves the CPU loop ends the run here, with
    // the fault's message and pc in the message and false returned.
    bool RunCpuUntilEeFault(wxString& message);

    void OnLeaveThread() override;
    void RunTask() override;
    void BeforeResume() override;
    bool ServiceStateRequests() override;
    void EnteredSuspend() override;
    void EnteredPause() override {}
    void AfterResume(bool wasSuspended) override;

    void ApplyPendingChanges();

    // Written by requesters only while the thread is held or not started, and by the thread only
    // while it is not held; hence no lock.
    bool m_resetRecompilers;
    bool m_resetProfilers;
    bool m_resetVsyncTimers;
    bool m_resetVirtualMachine;
    // A machine has been started and its state is worth keeping.
    volatile bool m_hasActiveMachine;
    wxString m_bootElfPath;
    u32 m_savedMxcsr;
};

// The one core thread; null until it is constructed.
SysCoreThread* GetSysCoreThread();

// Called on the core thread each time the EE starts executing, so that the front end can follow;
// installed by the front end, null without one.
extern void (*vmStartedExecutingHook)();

