// A VM worker for the tests of the state machine: its body waits for work on the event semaphore
// and serves the requests; every hook is logged with the thread it ran on. Seams let a test hold
// the worker before it serves a request, act inside a hook, or hold it while it unwinds.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SystemBase/VmThread.h"
#include "ThreadTestSupport.h"

// A point where the worker stops until the test lets it go; can be armed again.
class TestGate
{
public:
    void Arm()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_armed = true;
        m_arrived = false;
        m_open = false;
    }
    bool IsArmed()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_armed;
    }
    // On the held thread.
    void Pass()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        if (!m_armed) return;
        m_arrived = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
        m_armed = false;
    }
    bool WaitArrived(int ms = 10000)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_arrived; });
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_armed = false;
    bool m_arrived = false;
    bool m_open = false;
};

// Ends the process when a step does not finish in a generous time: a stalled state machine
// would otherwise hang the test run instead of failing it.
inline void failOnStall(bool finished, const char* what)
{
    if (finished) return;
    std::fprintf(stderr, "stall: %s did not finish\n", what);
    std::fflush(stderr);
    std::abort();
}

// A request made on a thread of its own, so that the test can hold the worker meanwhile.
class Requester
{
public:
    explicit Requester(std::function<void()> request)
        : m_thread([this, request] {
              try {
                  request();
              } catch (...) {
                  m_failed = std::current_exception();
              }
              m_done.Set();
          })
    {
    }
    ~Requester() { Finish("a request"); }
    bool IsDone() { return m_done.IsSet(); }
    // Waits for the request to return; the exception it threw, if any.
    std::exception_ptr Finish(const char* what)
    {
        if (m_thread.joinable()) {
            failOnStall(m_done.WaitFor(20000), what);
            m_thread.join();
        }
        return m_failed;
    }

private:
    TestFlag m_done;
    std::exception_ptr m_failed;
    std::thread m_thread;
};

class ProbeWorker : public VmThreadBase
{
public:
    struct Hook {
        std::string name;
        bool onWorker;
    };

    ProbeWorker() { SetName(L"Probe"); }
    // Lets the body return rather than cancelling it, so that the thread checkers see every wait
    // end; a worker that does not return in time is cancelled.
    ~ProbeWorker() override
    {
        onHook = nullptr;
        m_quit.store(true);
        beforeService.Open();
        duringUnwind.Open();
        try {
            if (IsRunning()) {
                Resume();
                EventSemaphore().Post();
                Block(wxTimeSpan(0, 0, 10));
            }
        } catch (...) {
        }
        try {
            Cancel(true);
        } catch (...) {
        }
    }

    std::vector<std::string> HookNames()
    {
        std::lock_guard<std::mutex> lock(m_logLock);
        std::vector<std::string> names;
        for (const Hook& h : m_log)
            names.push_back(h.name);
        return names;
    }
    std::vector<Hook> TakeHooks()
    {
        std::lock_guard<std::mutex> lock(m_logLock);
        std::vector<Hook> hooks;
        hooks.swap(m_log);
        return hooks;
    }
    void ClearHooks() { TakeHooks(); }

    int ResumePosts() { return m_resumeSemaphore.Count(); }
    int EventPosts() { return m_eventSem.Count(); }
    void CallResetForStart() { ResetForStart(); }
    // Polls, so that the thread's pending error stays for RethrowPending.
    bool WaitForEnd(int ms = 10000)
    {
        for (int waited = 0; waited < ms && IsRunning(); ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return !IsRunning();
    }
    // Ends when a request is served or the time is up, whichever comes first.
    bool WaitForState(VmThreadState wanted, int ms = 10000)
    {
        for (int waited = 0; waited < ms; ++waited) {
            if (GetExecutionState() == wanted) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return GetExecutionState() == wanted;
    }

    // Called inside every hook after it is logged, on the thread the hook runs on.
    std::function<void(const std::string&)> onHook;
    // The worker stops here after each wake-up, before it serves the state requests.
    TestGate beforeService;
    // The worker stops here while its body unwinds (a cancellation or a hook's error).
    TestGate duringUnwind;
    bool declineStart = false;
    // The body wakes at least this often even without a post; 0: only on posts.
    int idleWakeMs = 0;

protected:
    void Start() override
    {
        if (declineStart) return;
        VmThreadBase::Start();
    }

    void RunTask() override
    {
        struct UnwindSeam {
            TestGate& gate;
            ~UnwindSeam() { gate.Pass(); }
        } seam{duringUnwind};
        for (;;) {
            if (idleWakeMs > 0)
                EventSemaphore().WaitWithoutYield(wxTimeSpan::Milliseconds(idleWakeMs));
            else
                EventSemaphore().WaitWithoutYield();
            if (m_quit.load()) return;
            beforeService.Pass();
            ServiceStateRequests();
        }
    }

    void BeforeResume() override { Log("BeforeResume"); }
    void EnteredSuspend() override { Log("EnteredSuspend"); }
    void EnteredPause() override { Log("EnteredPause"); }
    void AfterResume(bool wasSuspended) override
    {
        Log(wasSuspended ? "AfterResume(true)" : "AfterResume(false)");
    }

private:
    void Log(const std::string& name)
    {
        {
            std::lock_guard<std::mutex> lock(m_logLock);
            m_log.push_back({name, IsCurrentThread()});
        }
        if (onHook) onHook(name);
    }

    std::mutex m_logLock;
    std::vector<Hook> m_log;
    std::atomic<bool> m_quit{false};
};
