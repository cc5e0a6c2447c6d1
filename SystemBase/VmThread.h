// The worker threads of the virtual machine (the core thread, the GS thread): other threads ask
// them to suspend, pause and resume, and the worker serves those requests only where it can stop,
// in ServiceStateRequests, running the derived class's hooks at each change.
#pragma once

#include <atomic>

#include "Utilities/Threading.h"

enum class VmThreadState : s32 {
    NotStarted = 0, // no worker thread: before the first start and after the thread ended
    Suspended,      // held, with what the worker holds released (plugins closed)
    Paused,         // held, without the suspension work
    Running,
    Suspending, // asked to suspend and not served yet; also a freshly entered thread; the EE stops from here
                // on
    Pausing,    // asked to pause and not served yet
};

class VmThreadBase : public Threading::koThread
{
public:
    VmThreadBase();
    ~VmThreadBase() override = default;

    // Starts the thread and wakes its body once, also when the caller is cancelled meanwhile. A
    // derived Start may decline to start.
    void Start() override;

    // None of the requests has any effect when made on the worker itself.
    // Blocking: returns once the worker is Suspended (its EnteredSuspend has run) or has ended.
    // A non-blocking request while another thread pauses the worker throws Exception::CancelEvent.
    virtual void Suspend(bool blocking);
    // Starts a thread that does not exist yet, releases a held one; waits only as long as the
    // worker is on its way to a hold.
    virtual void Resume();
    // Returns once the worker is Paused (its EnteredPause has run) or has ended.
    virtual void Pause();

    VmThreadState GetExecutionState() const { return m_state.load(); }

protected:
    // On the resuming thread, under the state mutex, just before the state becomes Running.
    virtual void BeforeResume() {}
    // On the worker only. False when nothing was pending; true when the worker was held and has
    // been released since.
    virtual bool ServiceStateRequests();
    virtual void EnteredSuspend() = 0;
    virtual void EnteredPause() = 0;
    virtual void AfterResume(bool wasSuspended) = 0;

    void ResetForStart() override;
    void OnEnterThread() override;
    void OnLeaveThread() override;

    // Read without a lock by any thread; written whole, by requesters under m_stateMutex and
    // by the worker without it.
    std::atomic<VmThreadState> m_state;
    // Serialises the requests; the worker never takes it.
    Threading::RecursiveMutex m_stateMutex;
    // Releases a held worker.
    Threading::Semaphore m_resumeSemaphore;
    // Posted by the worker when it takes over the suspension that a blocking Suspend turned a
    // pause into, and as the worker leaves.
    Threading::Semaphore m_modeChangeSemaphore;
    // Held by the worker except while it is held: taking and releasing it waits for a hold.
    Threading::Mutex m_runLock;

private:
    bool TryChangeState(VmThreadState from, VmThreadState to);
    // The suspension itself: EnteredSuspend, the hold, and the run lock taken back.
    void HoldSuspended();
    void HoldWhile(VmThreadState held);
    // The requesters' wait until the worker is held or has ended, or a hold has begun since the
    // count of holds was holdsBefore.
    void WaitForHold(u32 holdsBefore);
    void AcquireRunLock();
    void ReleaseRunLock();

    // Set by a blocking Suspend that waits on m_modeChangeSemaphore, taken by the worker as it
    // enters the suspension.
    std::atomic<bool> m_modeChangeWanted;
    // Set with it when the pause being turned into a suspension is one the worker holds: only
    // then does the worker go from that hold straight into the suspension.
    std::atomic<bool> m_pauseConverted;
    // Holds the worker has entered; written by the worker only.
    std::atomic<u32> m_holds;
    // Runs of the worker that entered the thread; written by the worker only.
    std::atomic<u32> m_entries;
    // Worker only: a cancellation may end the worker while it is held without the run lock.
    bool m_holdsRunLock;
};

// Whether every plugin is loaded: a worker on its way to a hold is resumed only then. The plugin
// manager, which sits above the threads, installs it; without it nothing is missing.
extern bool (*vmThreadPluginsLoadedHook)();

static_assert(sizeof(VmThreadState) == 4, "the state is one 32-bit word");
static_assert(std::atomic<VmThreadState>::is_always_lock_free, "the state is read without a lock");
