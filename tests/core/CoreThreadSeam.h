// The core thread as the EE tests see it: the state that the real thread's machinery sets,
// set by the test instead, and counts of the EE's calls. GetCoreThread installs it as the EE's
// link to its thread.
#pragma once

#include <atomic>

#include "SystemBase/VmThread.h"
#include "core/ee/CoreThreadLink.h"
#include "core/gs/GsRing.h"

class SysCoreThread : public EeCoreThreadLink
{
public:
    bool IsMachineActive() const { return m_machineActive.load(std::memory_order_relaxed); }
    VmThreadState GetExecutionState() const { return m_state.load(std::memory_order_relaxed); }
    bool HasPendingStateChange() const override
    {
        return !IsMachineActive() || gsRingHasPendingException() ||
               GetExecutionState() == VmThreadState::Suspending ||
               GetExecutionState() == VmThreadState::Pausing;
    }
    wxString GetBootElfPath() const override { return m_bootElfPath; }
    void GameStarted() override { ++m_gameStartedCalls; }
    void ApplyVsyncPatches() override { ++m_vsyncPatchCalls; }

    void SetMachineActive(bool active) { m_machineActive.store(active, std::memory_order_relaxed); }
    void SetExecutionState(VmThreadState state) { m_state.store(state, std::memory_order_relaxed); }
    void SetBootElfPath(const wxString& path) { m_bootElfPath = path; }
    int GameStartedCalls() const { return m_gameStartedCalls; }
    void ClearGameStartedCalls() { m_gameStartedCalls = 0; }
    int VsyncPatchCalls() const { return m_vsyncPatchCalls; }
    void ClearVsyncPatchCalls() { m_vsyncPatchCalls = 0; }

private:
    std::atomic<bool> m_machineActive{false};
    std::atomic<VmThreadState> m_state{VmThreadState::NotStarted};
    wxString m_bootElfPath;
    int m_gameStartedCalls = 0;
    int m_vsyncPatchCalls = 0;
};

inline SysCoreThread& GetCoreThread()
{
    static SysCoreThread thread;
    static const bool installed = (eeSetCoreThreadLink(&thread), true);
    (void)installed;
    return thread;
}
