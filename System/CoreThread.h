// Stand-in for the core thread "EE Core", with what the EE core asks of it: whether a machine
// is active, the thread's execution state, the boot executable's path, the game-start notice
// and the per-vsync hook. The real thread and its state machine replace it.
#pragma once

#include <atomic>

#include "System/VmThread.h"
#include "Utilities/Dependencies.h"

class SysCoreThread
{
public:
    virtual ~SysCoreThread() = default;
    bool IsMachineActive() const { return m_machineActive.load(std::memory_order_relaxed); }
    VmThreadState GetExecutionState() const { return m_state.load(std::memory_order_relaxed); }
    // Empty when no boot executable was given.
    const wxString& GetBootElfPath() const { return m_bootElfPath; }
    // Called once when the guest first reaches the boot executable's entry point.
    void GameStarted() { ++m_gameStartedCalls; }
    // Called first at every vsync start; applies the per-vsync patches and cheats.
    virtual void ApplyVsyncPatches() { ++m_vsyncPatchCalls; }

    // The state the thread's own machinery will set.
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

// The one core thread; a plain global, since the EE's stop test reads it after every taken branch.
inline SysCoreThread coreThread;

inline SysCoreThread& GetCoreThread()
{
    return coreThread;
}
