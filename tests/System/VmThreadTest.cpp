/*
 * Drives a VM worker through suspend, pause, resume, failure and restart, and checks the hooks it
 * logged, the thread each ran on and the state it ends in. Simple scripts make their requests on
 * the test's own thread. The ordering tests put requests on Requester threads and hold the worker
 * at a TestGate, so that a second request meets a chosen halfway state: arm the gate, make the
 * request, wait for the arrival, check the state, then open the gate. The last test mixes seeded
 * random requests from two threads and checks that the hook log still splits into well-formed
 * holds.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <pthread.h>
#include <random>

#include "PluginTestSupport.h"
#include "System/CorePlugins.h"
#include "Utilities/Exceptions.h"
#include "VmThreadProbe.h"

namespace
{

typedef std::vector<std::string> Hooks;

// Tells the expected refusal of Suspend(false) from any other CancelEvent, both in the script
// table and in the stress run.
const wxChar* const nonBlockingText =
    L"Cannot suspend in non-blocking fashion: Another thread is pausing the VM state.";
const std::wstring restartedMutexWarning = L"Possible deadlock detected on restarted mutex!";

// Waits until the worker has logged at least `count` hooks (the worker runs AfterResume after the
// resuming request has returned).
Hooks hooksAfter(ProbeWorker& worker, size_t count)
{
    // Gives up after 10000 polls of 1 ms, about ten seconds, and returns whatever is logged by
    // then. A missing hook, or one too many, thus shows up as a mismatch in the caller's
    // comparison and not as a hang.
    for (int waited = 0; waited < 10000 && worker.HookNames().size() < count; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return worker.HookNames();
}

// Every hook ran where it must: BeforeResume on the resuming thread, the others on the worker.
void expectHooksOnTheirThreads(ProbeWorker& worker)
{
    // TakeHooks empties the log, so this belongs after every comparison that reads HookNames. For
    // BeforeResume the left side is false and the hook must have run off the worker; for any other
    // name it is true.
    for (const ProbeWorker::Hook& h : worker.TakeHooks())
        EXPECT_EQ(h.name != "BeforeResume", h.onWorker) << h.name;
}

bool anyLineHas(const std::vector<std::wstring>& lines, const std::wstring& text)
{
    for (const std::wstring& line : lines)
        if (line.find(text) != std::wstring::npos) return true;
    return false;
}

// The VM threads start only with every plugin loaded: the project's plugins serve. Requests made
// on the test's own thread have no bound of their own: a watchdog ends a test whose state machine
// stalls (a generous bound, met only by a hang).
class VmThreadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The set is static, so each test loads it again before the core is pointed at it.
        loadProjectPlugins(plugins);
        SetCorePlugins(&plugins);
        m_watchdog = std::thread([this] { failOnStall(m_testDone.WaitFor(120000), "the test"); });
    }
    void TearDown() override
    {
        // The workers are locals of the test bodies and are gone by now, so none is left running
        // when the plugin set is withdrawn.
        SetCorePlugins(nullptr);
        // Must come before the join: without it the watchdog would sleep out its 120 seconds and
        // then abort the process.
        m_testDone.Set();
        m_watchdog.join();
    }

    // Static, as is the reload below, so that the script lambdas can call it without capturing the
    // fixture.
    static void UnloadOnePlugin() { plugins.UnloadPlugin(PluginId_DEV9); }
    static void ReloadPlugins() { loadProjectPlugins(plugins); }

    static inline SysCorePlugins plugins;

private:
    TestFlag m_testDone;
    std::thread m_watchdog;
};

TEST_F(VmThreadTest, RequestScriptsRunTheirHooksAndEndInTheirState)
{
    // Each row is run on a worker of its own: the script makes the requests, then the complete
    // hook log and the final state are compared. A row's hooks start with EnteredSuspend because a
    // new thread takes a suspended hold first and is resumed out of it.
    const struct {
        const char* name;
        std::function<void(ProbeWorker&)> script;
        Hooks hooks;
        VmThreadState final;
    } cases[] = {
        {"a new thread's Resume",
         [](ProbeWorker& w) { w.Resume(); },
         {"EnteredSuspend", "BeforeResume", "AfterResume(true)"},
         VmThreadState::Running},
        {"Pause then Resume",
         [](ProbeWorker& w) {
             w.Resume();
             w.Pause();
             EXPECT_EQ(VmThreadState::Paused, w.GetExecutionState()) << "Pause returns once held";
             w.Resume();
         },
         {"EnteredSuspend", "BeforeResume", "AfterResume(true)", "EnteredPause", "BeforeResume",
          "AfterResume(false)"},
         VmThreadState::Running},
        {"Pause, Suspend(true), Resume",
         [](ProbeWorker& w) {
             w.Resume();
             w.Pause();
             // The hold changes its kind without a resume in between, so EnteredSuspend follows
             // EnteredPause directly. The later resume then reports true, since the worker left a
             // suspension.
             w.Suspend(true);
             EXPECT_EQ(VmThreadState::Suspended, w.GetExecutionState());
             w.Resume();
         },
         {"EnteredSuspend", "BeforeResume", "AfterResume(true)", "EnteredPause", "EnteredSuspend",
          "BeforeResume", "AfterResume(true)"},
         VmThreadState::Running},
        {"Suspend(false) on a paused worker",
         [](ProbeWorker& w) {
             w.Resume();
             w.Pause();
             try {
                 // The refused request must leave the pause as it was: no further hook is logged
                 // and the state stays Paused.
                 w.Suspend(false);
                 ADD_FAILURE() << "no CancelEvent";
             } catch (const Exception::CancelEvent& e) {
                 EXPECT_EQ(wxString(nonBlockingText), e.DiagMsg());
             }
         },
         {"EnteredSuspend", "BeforeResume", "AfterResume(true)", "EnteredPause"},
         VmThreadState::Paused},
        {"Suspend(true) on a suspended worker posts nothing",
         [](ProbeWorker& w) {
             w.Resume();
             w.Suspend(true);
             // Both semaphore counts are compared because a stray post would stay behind and wake
             // the worker, or let it out of a later hold, with no request made.
             const int events = w.EventPosts();
             const int resumes = w.ResumePosts();
             w.Suspend(true);
             EXPECT_EQ(events, w.EventPosts());
             EXPECT_EQ(resumes, w.ResumePosts());
         },
         {"EnteredSuspend", "BeforeResume", "AfterResume(true)", "EnteredSuspend"},
         VmThreadState::Suspended},
        {"Resume on the way to a hold with a plugin missing",
         [](ProbeWorker& w) {
             // The thread still starts and takes its first hold, but the resume goes no further:
             // BeforeResume is never logged and the worker stays Suspended. The plugins are loaded
             // again at once because the following rows use the same set.
             UnloadOnePlugin();
             w.Resume();
             ReloadPlugins();
         },
         {"EnteredSuspend"},
         VmThreadState::Suspended},
        {"a derived Start that declines",
         [](ProbeWorker& w) {
             // Makes Start return without creating a thread, which Resume must report as an error
             // rather than wait for a hold that nobody will take.
             w.declineStart = true;
             EXPECT_THROW(w.Resume(), Exception::ThreadCreationError);
             EXPECT_FALSE(w.IsRunning());
         },
         {},
         VmThreadState::NotStarted},
        {"requests made on the worker return at once",
         [](ProbeWorker& w) {
             TestFlag returned;
             // A request that blocked here would wait for the very thread that is making it. None
             // of the four leaves a trace in the log; the second EnteredSuspend expected below
             // comes from the test thread's Suspend(true).
             w.onHook = [&w, &returned](const std::string& hook) {
                 if (hook != "AfterResume(true)") return;
                 w.Suspend(true);
                 w.Suspend(false);
                 w.Pause();
                 w.Resume();
                 returned.Set();
             };
             w.Resume();
             EXPECT_TRUE(returned.WaitFor());
             w.Suspend(true);
             // The hook refers to a local flag that ends with this script, while the worker lives
             // on, so the hook is removed first. The worker is held by then and is not running it.
             w.onHook = nullptr;
         },
         {"EnteredSuspend", "BeforeResume", "AfterResume(true)", "EnteredSuspend"},
         VmThreadState::Suspended},
        {"ResetForStart outside NotStarted",
         [](ProbeWorker& w) {
             w.Resume();
             w.Suspend(true);
             // Leaves a post on the event semaphore, so that a reset of its count would show in
             // the comparison below.
             w.EventSemaphore().Post();
             const int events = w.EventPosts();
             w.CallResetForStart();
             EXPECT_EQ(events, w.EventPosts()) << "not even the thread's own reset ran";
             EXPECT_TRUE(w.IsRunning());
         },
         {"EnteredSuspend", "BeforeResume", "AfterResume(true)", "EnteredSuspend"},
         VmThreadState::Suspended},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProbeWorker worker;
        c.script(worker);
        // Waits for the expected number of hooks first, since a row that ends with a resume may be
        // checked before the worker has logged AfterResume.
        EXPECT_EQ(c.hooks, hooksAfter(worker, c.hooks.size()));
        EXPECT_EQ(c.final, worker.GetExecutionState());
        expectHooksOnTheirThreads(worker);
    }
}

// A worker that ends releases every requester; its error comes back to whoever asks, and the next
// Resume starts it again with fresh locks.
class VmThreadEnd : public VmThreadTest
{
protected:
    // Call this only after the worker has ended: it replaces onHook, which a running worker reads
    // without a lock. The capture comes first so that it sees every line of the restart, and the
    // log is cleared so that the three hooks expected belong to the new life alone.
    void ExpectRestartsCleanly(ProbeWorker& worker)
    {
        ThreadLogCapture capture;
        worker.onHook = nullptr;
        worker.ClearHooks();
        worker.Resume();
        EXPECT_EQ((Hooks{"EnteredSuspend", "BeforeResume", "AfterResume(true)"}), hooksAfter(worker, 3));
        EXPECT_EQ(VmThreadState::Running, worker.GetExecutionState());
        EXPECT_FALSE(anyLineHas(capture.recorder.Lines(), restartedMutexWarning));
    }

    // The error was thrown on the worker; RethrowPending raises it again on the calling thread,
    // where it can be checked.
    static void ExpectHookError(ProbeWorker& worker)
    {
        try {
            worker.RethrowPending();
            ADD_FAILURE() << "no pending error";
        } catch (const Exception::RuntimeError& e) {
            EXPECT_TRUE(e.DiagMsg().StartsWith(L"probe hook failed")) << e.DiagMsg();
        }
    }

    // The probe logs a hook before it calls onHook, so the failing hook still appears in the log.
    static std::function<void(const std::string&)> throwIn(const std::string& hook)
    {
        return [hook](const std::string& name) {
            if (name == hook) throw Exception::RuntimeError().SetDiagnosticText(L"probe hook failed");
        };
    }
};

TEST_F(VmThreadEnd, ABlockingSuspendReturnsWhenEnteredSuspendThrows)
{
    ProbeWorker worker;
    worker.Resume();
    // Waits until AfterResume(true) is logged before onHook is exchanged. Otherwise the throwing
    // hook could be put in place while the worker is still busy with the resume.
    hooksAfter(worker, 3);
    worker.onHook = throwIn("EnteredSuspend");
    Requester suspend([&worker] { worker.Suspend(true); });
    // A null result means that the request returned normally: the hook's error stays with the
    // worker and is not thrown at the requester.
    EXPECT_EQ(nullptr, suspend.Finish("Suspend(true)"));
    EXPECT_TRUE(worker.WaitForState(VmThreadState::NotStarted));
    ASSERT_TRUE(worker.WaitForEnd());
    ExpectHookError(worker);
    ExpectRestartsCleanly(worker);
}

TEST_F(VmThreadEnd, PauseReturnsWhenEnteredPauseThrows)
{
    ProbeWorker worker;
    worker.Resume();
    hooksAfter(worker, 3);
    worker.onHook = throwIn("EnteredPause");
    Requester pause([&worker] { worker.Pause(); });
    EXPECT_EQ(nullptr, pause.Finish("Pause"));
    ASSERT_TRUE(worker.WaitForEnd());
    EXPECT_EQ(VmThreadState::NotStarted, worker.GetExecutionState());
    ExpectHookError(worker);
    ExpectRestartsCleanly(worker);
}

TEST_F(VmThreadEnd, AResumeWaitingForTheFirstHoldReturnsWithoutResuming)
{
    ProbeWorker worker;
    // Armed before the thread exists, so the gate catches its very first wake-up. Resume has then
    // started the worker and is waiting for a first hold that has not been served, which is the
    // Suspending state checked below.
    worker.beforeService.Arm();
    worker.onHook = throwIn("EnteredSuspend");
    Requester resume([&worker] { worker.Resume(); });
    ASSERT_TRUE(worker.beforeService.WaitArrived());
    EXPECT_EQ(VmThreadState::Suspending, worker.GetExecutionState());
    worker.beforeService.Open();
    EXPECT_EQ(nullptr, resume.Finish("Resume"));
    ASSERT_TRUE(worker.WaitForEnd());
    EXPECT_EQ(VmThreadState::NotStarted, worker.GetExecutionState());
    EXPECT_EQ((Hooks{"EnteredSuspend"}), worker.HookNames()) << "no BeforeResume: nothing was resumed";
    ExpectHookError(worker);
    ExpectRestartsCleanly(worker);
}

// The worker is cancelled while paused, after a blocking Suspend has turned the pause into a
// suspension and waits for the worker to take it over: the worker's end must release it, and
// the Pause queued behind it.
TEST_F(VmThreadEnd, ACancelWhilePausedReleasesTheBlockingSuspendAndThePause)
{
    ProbeWorker worker;
    worker.Resume();
    worker.Pause();
    // Must be armed before the cancellation, or the worker could unwind past the gate.
    // Cancel(false) has to return while the unwinding is still going on, because the gate keeps
    // the worker until Open further down.
    worker.duringUnwind.Arm();
    worker.Cancel(false);
    ASSERT_TRUE(worker.duringUnwind.WaitArrived());
    ASSERT_EQ(VmThreadState::Paused, worker.GetExecutionState());

    Requester suspend([&worker] { worker.Suspend(true); });
    // Makes sure the Suspend has already changed the state, so that the Pause started next is the
    // later of the two.
    ASSERT_TRUE(worker.WaitForState(VmThreadState::Suspending));
    Requester pause([&worker] { worker.Pause(); });
    worker.duringUnwind.Open();
    EXPECT_EQ(nullptr, suspend.Finish("Suspend(true) of a worker cancelled while paused"));
    EXPECT_EQ(nullptr, pause.Finish("Pause of a worker cancelled while paused"));
    ASSERT_TRUE(worker.WaitForEnd());
    EXPECT_EQ(VmThreadState::NotStarted, worker.GetExecutionState());
    // No second EnteredSuspend: the worker was already unwinding, so the requesters were released
    // by its end and not by a hold.
    EXPECT_EQ((Hooks{"EnteredSuspend", "BeforeResume", "AfterResume(true)", "EnteredPause"}),
              worker.HookNames());
    EXPECT_NO_THROW(worker.RethrowPending()) << "a cancellation is no error";
    ExpectRestartsCleanly(worker);
}

// A worker whose entry cancels the thread that is starting it, while that thread is still inside
// the start (before the post that wakes the new worker).
class StarterCancellingWorker : public ProbeWorker
{
public:
    // Atomic because the starter thread writes it and the worker reads it.
    std::atomic<pthread_t> starter{pthread_t()};

protected:
    void OnEnterThread() override
    {
        ProbeWorker::OnEnterThread();
        // Only files the request. With the default deferred cancellation the starter acts on it at
        // its next cancellation point, which may lie inside Resume or in the loop after it.
        pthread_cancel(starter.load());
    }
};

void* resumeUntilCancelled(void* arg)
{
    StarterCancellingWorker& worker = *static_cast<StarterCancellingWorker*>(arg);
    // Must be stored before Resume, which creates the worker that reads it.
    worker.starter.store(pthread_self());
    worker.Resume();
    // A Resume that finished meets its cancellation here.
    for (;;)
        pthread_testcancel();
    return nullptr;
}

// The thread that starts the worker is cancelled during the start: the new worker must still be
// woken, so that it takes its first hold and later requests are served (a lost wake-up leaves it
// on its way to a hold that no one serves, and the next Resume waits for ever).
TEST_F(VmThreadTest, AStarterCancelledDuringTheStartLeavesAWorkerThatServesRequests)
{
    StarterCancellingWorker worker;
    pthread_t starter;
    // A plain pthread, because its join hands back the exit value that tells a cancelled thread
    // from one that returned.
    ASSERT_EQ(0, pthread_create(&starter, nullptr, resumeUntilCancelled, &worker));
    void* result = nullptr;
    ASSERT_EQ(0, pthread_join(starter, &result));
    EXPECT_EQ(PTHREAD_CANCELED, result);

    // Runs on a thread of its own, so a worker that never takes its first hold is reported by name
    // after the 20 seconds Finish allows.
    Requester resume([&worker] { worker.Resume(); });
    EXPECT_EQ(nullptr, resume.Finish("Resume after the starter was cancelled"));
    ASSERT_TRUE(worker.WaitForState(VmThreadState::Running));
    Requester suspend([&worker] { worker.Suspend(true); });
    EXPECT_EQ(nullptr, suspend.Finish("Suspend(true) after the starter was cancelled"));
    EXPECT_EQ(VmThreadState::Suspended, worker.GetExecutionState());
    EXPECT_EQ((Hooks{"EnteredSuspend", "BeforeResume", "AfterResume(true)", "EnteredSuspend"}),
              worker.HookNames());
    expectHooksOnTheirThreads(worker);
}

// A blocking Suspend that meets a pause in progress: whichever step the worker has reached, it
// ends Suspended after its EnteredSuspend and both requesters return.
TEST_F(VmThreadTest, ASuspendArrivingWhileTheWorkerRunsEnteredPause)
{
    ProbeWorker worker;
    worker.Resume();
    hooksAfter(worker, 3);
    TestGate inEnteredPause;
    inEnteredPause.Arm();
    worker.onHook = [&inEnteredPause](const std::string& hook) {
        // Holds the worker inside the hook, after EnteredPause is logged but before the hook
        // returns, so the Suspend below arrives in the middle of the pause.
        if (hook == "EnteredPause") inEnteredPause.Pass();
    };
    Requester pause([&worker] { worker.Pause(); });
    ASSERT_TRUE(inEnteredPause.WaitArrived());
    Requester suspend([&worker] { worker.Suspend(true); });
    ASSERT_TRUE(worker.WaitForState(VmThreadState::Suspending));
    inEnteredPause.Open();
    EXPECT_EQ(nullptr, suspend.Finish("Suspend(true) during EnteredPause"));
    EXPECT_EQ(nullptr, pause.Finish("Pause during EnteredPause"));
    EXPECT_EQ(VmThreadState::Suspended, worker.GetExecutionState());
    worker.Resume();
    // The pause and the suspension count as one hold: a single AfterResume(true) closes both, and
    // no AfterResume(false) appears.
    EXPECT_EQ((Hooks{"EnteredSuspend", "BeforeResume", "AfterResume(true)", "EnteredPause", "EnteredSuspend",
                     "BeforeResume", "AfterResume(true)"}),
              hooksAfter(worker, 7));
    expectHooksOnTheirThreads(worker);
}

TEST_F(VmThreadTest, ASuspendArrivingBeforeTheWorkerServedThePause)
{
    ProbeWorker worker;
    worker.Resume();
    hooksAfter(worker, 3);
    // Armed only after the three start hooks, so that the wake-up it catches is meant to be the
    // one for the Pause.
    worker.beforeService.Arm();
    Requester pause([&worker] { worker.Pause(); });
    ASSERT_TRUE(worker.beforeService.WaitArrived());
    ASSERT_EQ(VmThreadState::Pausing, worker.GetExecutionState());
    Requester suspend([&worker] { worker.Suspend(true); });
    ASSERT_TRUE(worker.WaitForState(VmThreadState::Suspending));
    worker.beforeService.Open();
    EXPECT_EQ(nullptr, suspend.Finish("Suspend(true) before the pause was served"));
    EXPECT_EQ(nullptr, pause.Finish("Pause before it was served"));
    EXPECT_EQ(VmThreadState::Suspended, worker.GetExecutionState());
    // EnteredPause is missing here, unlike in the test before: the request had already become a
    // suspension when the worker came to serve it.
    EXPECT_EQ((Hooks{"EnteredSuspend", "BeforeResume", "AfterResume(true)", "EnteredSuspend"}),
              worker.HookNames());
    expectHooksOnTheirThreads(worker);
}

// The hooks of a worker's life form holds: EnteredSuspend then AfterResume(true), EnteredPause
// then AfterResume(false), or EnteredPause, EnteredSuspend, AfterResume(true). Returns the hooks
// of the hold still open at the end ("" when none), or "bad" at the first hook out of place.
std::string checkHolds(const std::vector<ProbeWorker::Hook>& hooks, int& beforeResumes, int& afterResumes)
{
    // Spells the open hold: empty for none, "P" paused, "S" suspended, "PS" paused and then
    // suspended. EnteredPause, EnteredSuspend, AfterResume(true) goes "P", "PS", empty, and counts
    // one resume. A second EnteredSuspend while "S" is open gives "bad: EnteredSuspend after S".
    std::string open;
    for (const ProbeWorker::Hook& h : hooks) {
        // Logged by the requesting thread, so it is only counted; its place among the worker's
        // hooks is not judged.
        if (h.name == "BeforeResume") {
            if (h.onWorker) return "bad: BeforeResume on the worker";
            ++beforeResumes;
            continue;
        }
        if (!h.onWorker) return "bad: " + h.name + " off the worker";
        if (h.name == "EnteredSuspend" && (open == "" || open == "P"))
            open += "S";
        else if (h.name == "EnteredPause" && open == "")
            open = "P";
        else if (h.name == "AfterResume(true)" && (open == "S" || open == "PS"))
            open = "", ++afterResumes;
        else if (h.name == "AfterResume(false)" && open == "P")
            open = "", ++afterResumes;
        else
            return "bad: " + h.name + " after " + open;
    }
    return open;
}

int stressOps()
{
    // The environment variable sets the number of requests per thread for longer or shorter runs.
    // It must leave room for at least one Resume to be drawn, since the test expects one to have
    // happened.
    const char* text = std::getenv("LUDRA_VM_STRESS_OPS");
    return text ? std::atoi(text) : 1500;
}

TEST_F(VmThreadTest, SeededStressOfTwoRequestersEndsSuspendedWithBalancedHooks)
{
    const int ops = stressOps();
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        ProbeWorker worker;
        // Lets the worker wake every millisecond without a post, so requests are also met at
        // moments that no post chose. It is set before the first request, which may start the
        // thread.
        worker.idleWakeMs = 1;
        std::atomic<int> progress{0};
        std::atomic<int> unexpected{0};
        TestFlag finished;

        std::thread watchdog([&] {
            int seen = -1;
            int quietMs = 0;
            while (!finished.WaitFor(100)) {
                const int now = progress.load();
                // Each quiet round adds 100 ms and any finished request sets the sum back to 0, so
                // the abort takes 200 quiet rounds in a row. As seen starts at -1, the first round
                // never counts as quiet.
                quietMs = now == seen ? quietMs + 100 : 0;
                seen = now;
                if (quietMs >= 20000) {
                    std::fprintf(stderr, "stall: seed %u, state %d, %d requests done\n", seed,
                                 static_cast<int>(worker.GetExecutionState()), now);
                    failOnStall(false, "the stress run");
                }
            }
        });

        const auto requester = [&](unsigned stream) {
            // Gives every thread of every run its own sequence: seed 1 uses 2 and 3, seed 2 uses 4
            // and 5, up to 10 and 11 for seed 5.
            std::mt19937 random(seed * 2 + stream);
            for (int i = 0; i < ops; ++i) {
                try {
                    switch (random() % 4) {
                    case 0:
                        worker.Suspend(true);
                        break;
                    case 1:
                        worker.Suspend(false);
                        break;
                    case 2:
                        worker.Pause();
                        break;
                    default:
                        worker.Resume();
                        break;
                    }
                } catch (const Exception::CancelEvent& e) {
                    // A refused Suspend(false) is a normal outcome when two threads compete; any
                    // other text or exception counts against the run.
                    if (e.DiagMsg() != nonBlockingText) ++unexpected;
                } catch (...) {
                    ++unexpected;
                }
                // Refused requests count too, since progress here means that a request came back,
                // not that it was granted.
                ++progress;
            }
        };
        std::thread first(requester, 0);
        std::thread second(requester, 1);
        first.join();
        second.join();
        // With both requesters joined, nothing can undo this last request, which fixes the final
        // state. The watchdog is told to stop only afterwards, so it covers this call as well.
        worker.Suspend(true);
        finished.Set();
        watchdog.join();

        EXPECT_EQ(0, unexpected.load());
        EXPECT_EQ(VmThreadState::Suspended, worker.GetExecutionState());
        int beforeResumes = 0, afterResumes = 0;
        const std::vector<ProbeWorker::Hook> all = worker.TakeHooks();
        const std::string open = checkHolds(all, beforeResumes, afterResumes);
        // The closing suspension is never resumed, so exactly one hold must remain open. "PS" is
        // the case where the last Suspend found the worker paused.
        EXPECT_TRUE(open == "S" || open == "PS") << open;
        // The worker is held again, so it has run AfterResume for every earlier resume; a
        // difference would mean a resume that was lost or taken twice.
        EXPECT_EQ(beforeResumes, afterResumes);
        EXPECT_GT(afterResumes, 0);
    }
}

} // namespace
