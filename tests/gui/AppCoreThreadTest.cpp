// The front end's core thread through the real executor and the application: the statuses it
// announces, the holds of the machine from the GUI thread and the executor, and the suspension of
// an EE that keeps faulting.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include <wx/dialog.h>

#include "AppCoreTestSupport.h"
#include "SystemBase/LogSources.h"
#include "SystemBase/StateBuffer.h"
#include "Utilities/SafeArray.h"
#include "core/memory/Vtlb.h"
#include "SystemBase/PluginEntries.h"
#include "SystemBase/PluginErrors.h"
#include "core/base/EeRegisters.h"
#include "core/cdvd/CdvdSource.h"
#include "core/ee/R5900Exceptions.h"
#include "gui/AppConfig.h"
#include "gui/AppErrorGuard.h"
#include "gui/LudraApp.h"
#include "gui/dialogs/ModalResponder.h"
#include "tests/common/Utilities/ConsoleTestWriter.h"

namespace
{

using Statuses = std::vector<std::string>;

class AppCore : public AppCoreTest
{
};

// Follows one thread through its whole life: a suspend before any start, the first resume, a
// suspend, a second resume and the cancel. The statuses announced are compared along the way, and
// TakeStatuses empties the list for the next step.
TEST_F(AppCore, ResumeStartsTheThreadAndEveryChangeIsAnnounced)
{
    // Nothing started, nothing suspended: a suspend does nothing.
    core->Suspend();
    DrainExecutor();
    EXPECT_TRUE(TakeStatuses().empty());

    // The resume is posted: the GUI thread goes on at once, the executor runs it after what was
    // queued before.
    std::atomic<bool> release{false};
    // Occupies the executor until the test lets go. A clone copies the pointer and so watches the
    // same flag, which lives on the test's stack and must outlast the event.
    struct Blocker : SysExecEvent {
        explicit Blocker(std::atomic<bool>* release) : m_release(release) {}
        Blocker* Clone() const override { return new Blocker(*this); }
        void Run() override
        {
            while (!m_release->load())
                Threading::SleepMs(1);
        }
        std::atomic<bool>* m_release;
    };
    testApp().GetSysExecutorThread().PostEvent(new Blocker(&release));
    core->Resume();
    // The blocker stands ahead of the resume in the queue, so Resume has returned without the
    // thread having been started.
    EXPECT_EQ(VmThreadState::NotStarted, core->GetExecutionState());
    release = true;
    pumpEventsUntil([&] { return scriptedEe::runLoops.load() >= 1; });
    pumpEventsUntil([&] { return statuses.seen.size() >= 4; });
    // A new thread enters suspended; the resume opens the plugins, then the pending reset runs.
    EXPECT_EQ((Statuses{"Started", "Suspended", "Resumed", "Reset"}), TakeStatuses());
    EXPECT_TRUE(plugins->IsPluginOpen(PluginId_GS));

    // Unlike the resume, a suspend from the GUI thread is finished when it returns: the state and
    // the plugins are checked with no wait.
    core->Suspend();
    EXPECT_EQ(VmThreadState::Suspended, core->GetExecutionState());
    EXPECT_FALSE(plugins->AnyPluginOpen());
    pumpEventsUntil([&] { return !statuses.seen.empty(); });
    EXPECT_EQ(Statuses{"Suspended"}, TakeStatuses());
    core->Suspend();
    DrainExecutor();
    EXPECT_TRUE(TakeStatuses().empty()) << "already suspended";

    ResumeAndRun(2);
    pumpEventsUntil([&] { return !statuses.seen.empty(); });
    EXPECT_EQ(Statuses{"Resumed"}, TakeStatuses()) << "a kept machine is not reset";

    core->Cancel();
    EXPECT_FALSE(core->IsRunning());
    pumpEventsUntil([&] { return !statuses.seen.empty(); });
    EXPECT_EQ(Statuses{"Stopped"}, TakeStatuses());
}

// The script makes the EE suspend its own machine. Waiting there would mean the core thread
// waiting for itself, so returned can turn true only when the request is just posted.
TEST_F(AppCore, ASuspendFromTheCoreThreadItselfIsPostedAndNotWaitedFor)
{
    ResumeAndRun(1);
    std::atomic<bool> returned{false};
    scriptedEe::script = [&] {
        GetSysCoreThread()->Suspend(true);
        returned = true;
    };
    // The pause lets the EE back into its loop, where it asks for its own suspension.
    consoleLogSysEvents.SetEnabled(true);
    ConsoleRecorder::Get().Clear();
    core->Pause();
    core->Resume();
    pumpEventsUntil([&] { return returned.load(); });
    scriptedEe::script = nullptr;
    WaitForState(VmThreadState::Suspended);
    consoleLogSysEvents.SetEnabled(false);
    EXPECT_FALSE(plugins->AnyPluginOpen());
    int posted = 0;
    for (const std::wstring& line : ConsoleRecorder::Get().Lines())
        posted += line.find(L"(koEvtQueue:AppCoreThread::Suspend) Posting event!") != std::wstring::npos;
    EXPECT_EQ(1, posted);
}

// From the GUI thread both calls only post a request, hence the drain before the checks. The reset
// gives up the machine and its memory, so the next resume boots afresh; the disc change swaps the
// source under a running machine and lets it go on.
TEST_F(AppCore, AResetAndADiscChangeAskedOnTheGuiThreadRunOnTheExecutor)
{
    ResumeAndRun(1);
    ConsoleRecorder::Get().Clear();
    core->ResetVm();
    DrainExecutor();
    EXPECT_EQ(VmThreadState::Suspended, core->GetExecutionState());
    EXPECT_FALSE(core->IsMachineActive());
    bool decommitted = false;
    for (const std::wstring& line : ConsoleRecorder::Get().Lines())
        decommitted = decommitted || line == L"Decommitting host memory for virtual systems...";
    EXPECT_TRUE(decommitted);
    TakeStatuses();
    ResumeAndRun(2);
    pumpEventsUntil([&] { return statuses.seen.size() >= 2; });
    EXPECT_EQ((Statuses{"Resumed", "Reset"}), TakeStatuses()) << "the machine boots again";

    // The configured source while the machine runs: the slot closed and switched, and the
    // plugin's drive opened as the machine runs again.
    LogLines("");
    uiConfig().CdvdSource = CdvdSourceType::Plugin;
    core->ChangeCdvdSource();
    DrainExecutor();
    EXPECT_EQ(CdvdSourceType::Plugin, cdvdGetSourceType());
    // Summed up over the polls, because each LogLines call empties the log and an open seen once
    // would be gone at the next look.
    size_t opens = 0;
    pumpEventsUntil([&] { return (opens += LogLines("CDVDopen").size()) >= 1; });
    EXPECT_EQ(VmThreadState::Running, core->GetExecutionState());
    core->ChangeCdvdSource();
    DrainExecutor();
    EXPECT_TRUE(LogLines("CDVDclose").empty()) << "the source in use: nothing";
}

// Saves a machine with a marker in memory, wipes the marker and loads the state while the machine
// runs. The marker comes back only if the load really went through.
TEST_F(AppCore, ARestoreIntoARunningMachinePausesItForTheLoad)
{
    ResumeAndRun(1);
    core->Suspend();
    eeWrite32(0x00100000, 0x12345678);
    SafeArray<u8> state(L"test state");
    {
        StateBufferSaver saver(state);
        saver.SerializeAll();
    }
    ResumeAndRun(2);
    eeWrite32(0x00100000, 0);
    // A running machine would refuse the load: the restore holds it paused for it.
    core->RestoreStateFromBuffer(state);
    // Read with no wait: the load is complete when the call returns, although the machine's resume
    // may still be queued.
    EXPECT_EQ(0x12345678u, eeRead32(0x00100000));
    DrainExecutor();
    EXPECT_EQ(VmThreadState::Running, core->GetExecutionState());
    pumpEventsUntil([] { return scriptedEe::runLoops.load() >= 3; });
}

// A load that fails reaches the GUI thread's error guard, whose resume continues the machine only
// when the failed load left it untouched; a machine partly overwritten restarts from its reset.
TEST_F(AppCore, AFailedStateLoadResumesAndAPartlyLoadedMachineRestartsFromReset)
{
    ResumeAndRun(1);
    core->Suspend();
    SafeArray<u8> saved(L"test state");
    {
        StateBufferSaver saver(saved);
        saver.SerializeAll();
    }
    const struct {
        const char* why;
        // How much of the saved state is handed over. At 0 the load fails before it changes
        // anything; at one byte short of the full length it fails only near the end, with memory
        // already replaced.
        int keptBytes;
        Statuses expected;
    } cases[] = {
        {"nothing read: the held machine continues", 0, {"Resumed"}},
        {"one byte short: memory was replaced, the machine boots again",
         saved.GetLength() - 1,
         {"Resumed", "Reset"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        SafeArray<u8> cut(c.keptBytes, L"test state");
        if (c.keptBytes) std::memcpy(cut.GetPtr(), saved.GetPtr(), c.keptBytes);
        const int loops = scriptedEe::runLoops.load();
        TakeStatuses();
        bool loadFailed = false;
        appErrorGuard([&] {
            // The inner catch only notes the type and throws the same exception on, so the guard
            // still handles it.
            try {
                core->RestoreStateFromBuffer(cut);
            } catch (const Exception::SaveStateLoadError&) {
                loadFailed = true;
                throw;
            }
        });
        EXPECT_TRUE(loadFailed);
        pumpEventsUntil([&] { return scriptedEe::runLoops.load() > loops; });
        pumpEventsUntil([&] { return statuses.seen.size() >= c.expected.size(); });
        EXPECT_EQ(c.expected, TakeStatuses());
        core->Suspend();
    }
}

// The executor's requests that the log shows posted, by their names, since the last call.
std::vector<std::wstring> postedRequests()
{
    // Cuts the name out between head and tail: from "(koEvtQueue:SysExecute) Posting event!" the
    // 12 characters of the head are skipped and SysExecute remains. Searching rather than matching
    // at the start lets indented lines count as well.
    std::vector<std::wstring> names;
    const std::wstring head = L"(koEvtQueue:", tail = L") Posting event!";
    for (const std::wstring& line : ConsoleRecorder::Get().Lines()) {
        const size_t from = line.find(head), to = line.find(tail);
        if (from != std::wstring::npos && to != std::wstring::npos && to > from)
            names.push_back(line.substr(from + head.size(), to - from - head.size()));
    }
    return names;
}

// Throws each kind of plugin error inside the guard, then looks at which request was posted and at
// the state of the plugins afterwards. The three cases undo more and more: nothing, the
// initialisation, the loading too.
TEST_F(AppCore, APluginErrorInTheGuardShutsDownOrUnloadsThePluginsOnTheExecutor)
{
    const struct {
        const char* why;
        std::function<void()> raise;
        std::vector<std::wstring> posted;
        bool initialised, loaded; // the plugins afterwards
    } cases[] = {
        {"would not open: the plugins stay",
         [] { throw Exception::PluginOpenError(PluginId_GS); },
         {},
         true,
         true},
        {"would not initialise: shut down",
         [] { throw Exception::PluginInitError(PluginId_PAD); },
         {L"ShutdownPlugins"},
         false,
         true},
        {"any other plugin error: unloaded",
         [] { throw Exception::PluginError(PluginId_SPU2); },
         {L"UnloadPlugins"},
         false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The question the error queues for the idle GUI thread, declined.
        ScopedModalResponder decline([](wxDialog&) { return int(wxID_CANCEL); });
        if (!plugins->AllPluginsLoaded()) LoadSpies();
        plugins->Init();
        ConsoleRecorder::Get().Clear();
        consoleLogSysEvents.SetEnabled(true);
        appErrorGuard(c.raise);
        // Off before the drain, whose own request could otherwise join the list.
        consoleLogSysEvents.SetEnabled(false);
        DrainExecutor();
        EXPECT_EQ(c.posted, postedRequests());
        EXPECT_EQ(c.initialised, plugins->AnyPluginInitialised());
        EXPECT_EQ(c.loaded, plugins->AllPluginsLoaded());
        // Shows the queued question while decline is still in scope to answer it; left in the
        // queue, it could turn up in a later case.
        testApp().DispatchIdleQueue();
    }
}

// The guard asks about the missing BIOS and then offers the selector. A restart is requested only
// if both are confirmed; otherwise the machine goes on running.
TEST_F(AppCore, ABiosChosenAfterTheBiosErrorRestartsTheMachine)
{
    ResumeAndRun(1);
    const struct {
        const char* why;
        std::vector<int> answers; // the BIOS error, then the selector
        int restarts;
    } cases[] = {
        {"declined", {wxID_CANCEL}, 0},
        {"selector cancelled", {wxID_OK, wxID_CANCEL}, 0},
        {"selector confirmed", {wxID_OK, wxID_OK}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        size_t next = 0;
        // Gives the answers in order and cancels any dialog beyond them. After the guard, next
        // equals the number of answers only if every expected dialog appeared.
        ScopedModalResponder responder(
            [&](wxDialog&) { return next < c.answers.size() ? c.answers[next++] : int(wxID_CANCEL); });
        TakeStatuses();
        ConsoleRecorder::Get().Clear();
        consoleLogSysEvents.SetEnabled(true);
        appErrorGuard([] { throw Exception::BiosLoadFailed().SetUserText(L"The BIOS is missing."); });
        consoleLogSysEvents.SetEnabled(false);
        EXPECT_EQ(c.answers.size(), next);
        EXPECT_EQ(std::vector<std::wstring>(c.restarts, L"SysExecute"), postedRequests());
        if (c.restarts) {
            // The restart boots the machine again from its reset.
            pumpEventsUntil([&] { return statuses.seen.size() >= 3; });
            EXPECT_EQ((Statuses{"Suspended", "Resumed", "Reset"}), TakeStatuses());
        }
        WaitForState(VmThreadState::Running);
    }
}

// The state of the machine at each point of a hold, taken on the GUI thread or on the executor.
TEST_F(AppCore, HoldTable)
{
    using S = VmThreadState;
    // Starts from NotStarted, which no case expects, so a point that was not recorded fails the
    // comparison.
    struct Seen {
        S during = S::NotStarted, inner = S::NotStarted, after = S::NotStarted;
    };
    // RunMethodAndWait is given a lambda without captures, so the work travels through a static.
    // That holds because the call waits until the job has run, before the next one replaces it.
    const auto onExecutor = [](const std::function<void()>& work) {
        static std::function<void()> job;
        job = work;
        testApp().GetSysExecutorThread().GetQueue()->RunMethodAndWait([] { job(); });
    };
    const struct {
        const char* why;
        bool executor;
        bool startSuspended;
        std::function<void(Seen&)> holds;
        S during, inner, after;
    } cases[] = {
        {"a pause inside a close on one thread does nothing", true, false,
         [&](Seen& seen) {
             {
                 VmCloseScope close;
                 seen.during = core->GetExecutionState();
                 VmPauseScope pause;
                 seen.inner = core->GetExecutionState();
             }
         },
         S::Suspended, S::Suspended, S::Running},
        {"a close inside a pause closes", true, false,
         [&](Seen& seen) {
             VmPauseScope pause;
             seen.during = core->GetExecutionState();
             VmCloseScope close;
             seen.inner = core->GetExecutionState();
         },
         S::Paused, S::Suspended, S::Running},
        {"a hold on the executor of a suspended machine resumes nothing", true, true,
         [&](Seen& seen) {
             VmCloseScope close;
             seen.during = seen.inner = core->GetExecutionState();
         },
         S::Suspended, S::Suspended, S::Suspended},
        {"a close from the GUI thread released without permission still resumes", false, false,
         [&](Seen& seen) {
             VmCloseScope close;
             close.ForbidResume();
             seen.during = seen.inner = core->GetExecutionState();
         },
         S::Suspended, S::Suspended, S::Running},
        {"a pause from the GUI thread", false, false,
         [&](Seen& seen) {
             VmPauseScope pause;
             pause.PermitResume();
             seen.during = seen.inner = core->GetExecutionState();
         },
         S::Paused, S::Paused, S::Running},
    };
    ResumeAndRun(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        if (c.startSuspended) core->Suspend();
        Seen seen;
        if (c.executor)
            onExecutor([&] { c.holds(seen); });
        else
            c.holds(seen);
        // The release of a hold may leave its resume in the executor's queue, so the final state
        // is read after it.
        DrainExecutor();
        seen.after = core->GetExecutionState();
        EXPECT_EQ(c.during, seen.during);
        EXPECT_EQ(c.inner, seen.inner);
        EXPECT_EQ(c.after, seen.after);
        if (c.startSuspended) ResumeAndRun(scriptedEe::runLoops.load() + 1);
    }
}

TEST_F(AppCore, APopupPausesWhenTheGsDrawsIntoOurWindowAndClosesOtherwise)
{
    ResumeAndRun(1);
    s32 (*const saved)(void*, u32) = GSopen2;
    const struct {
        bool open2;
        VmThreadState during;
    } cases[] = {{true, VmThreadState::Paused}, {false, VmThreadState::Suspended}};
    for (const auto& c : cases) {
        // The plus sign turns the lambda into a plain function pointer. The function only has to
        // exist: whether the popup pauses or closes depends on GSopen2 being set or null.
        GSopen2 = c.open2 ? +[](void*, u32) -> s32 { return 0; } : nullptr;
        {
            VmPopupScope popup;
            EXPECT_EQ(c.during, core->GetExecutionState()) << c.open2;
            // Put back inside the scope, so the resume at its end finds the plugin's real entry.
            GSopen2 = saved;
        }
        DrainExecutor();
        EXPECT_EQ(VmThreadState::Running, core->GetExecutionState());
    }
    GSopen2 = saved;
}

// Two waits face each other: the executor waits for the flag, and the flag is set only by an event
// of the GUI thread. A hold that blocked without processing events would never be granted.
TEST_F(AppCore, AGuiThreadHoldKeepsTheGuiProcessingEventsWhileItWaits)
{
    ResumeAndRun(1);
    // The executor can serve the hold only after the GUI thread has run the posted event.
    static std::atomic<bool> ran;
    ran = false;
    testApp().PostMethodCall([] { ran = true; });
    testApp().GetSysExecutorThread().PostEvent(new SysExecEvent_VoidMethod([] {
        while (!ran.load())
            Threading::SleepMs(1);
    }));
    {
        VmCloseScope close;
        EXPECT_TRUE(ran.load());
        EXPECT_EQ(VmThreadState::Suspended, core->GetExecutionState());
    }
}

// Fails at the moment the machine is held. Clone returns this class, so a copy made through it
// keeps the throwing override.
class FailingHold : public SysExecEvent_PauseCoreThread
{
public:
    FailingHold* Clone() const override { return new FailingHold(*this); }

protected:
    void OnVmHeld() override { throw Exception::CancelEvent(L"no hold today"); }
};

TEST_F(AppCore, AnErrorOfTheHoldRequestIsRethrownByTheHoldersConstructor)
{
    ResumeAndRun(1);
    try {
        VmPauseScope pause(new FailingHold);
        ADD_FAILURE() << "the hold was taken";
    } catch (const Exception::CancelEvent& ex) {
        EXPECT_NE(wxString::npos, ex.DiagMsg().find(L"no hold today"));
    }
    DrainExecutor();
    EXPECT_EQ(VmThreadState::Running, core->GetExecutionState()) << "the executor let the machine go";
    // The failed hold left no mark on this thread: a new one holds.
    VmCloseScope close;
    EXPECT_EQ(VmThreadState::Suspended, core->GetExecutionState());
}

// Throws a fault of the EE from its run loop while the count lasts, then polls.
std::atomic<int> faultsLeft;
// Throws before scriptedRunLoop enters its own try, so the fault reaches whatever runs the EE. The
// count drops before the throw, and the fixed pc lets the tests recognise the error lines.
void faultingScript()
{
    if (faultsLeft.load() <= 0) return;
    --faultsLeft;
    cpuRegs.pc = 0x00123450;
    throw R5900Exception::AddressError(0x00000001, false);
}

std::vector<std::wstring> errorLines()
{
    std::vector<std::wstring> lines;
    for (const ConsoleRecord& r : ConsoleRecorder::Get().Take()) {
        if (r.kind == ConsoleRecord::Line &&
            (r.text.compare(0, 7, L"(EE pc:") == 0 || r.text.find(L"Too many") != std::wstring::npos))
            lines.push_back(r.text);
    }
    return lines;
}

TEST_F(AppCore, TheSeventhExecutionErrorSuspendsTheMachine)
{
    faultsLeft = 7;
    scriptedEe::script = faultingScript;
    ConsoleRecorder::Get().Clear();
    core->Resume();
    // A new thread enters suspended, so this wait can end before the first fault. The wait for the
    // count to reach 0 and the second wait below make sure that the suspension seen is the one
    // after the seventh.
    WaitForState(VmThreadState::Suspended);
    pumpEventsUntil([] { return faultsLeft.load() == 0; });
    WaitForState(VmThreadState::Suspended);
    const std::vector<std::wstring> lines = errorLines();
    ASSERT_EQ(8u, lines.size());
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(0u, lines[i].find(L"(EE pc:00123450) ")) << lines[i];
    EXPECT_EQ(L"Too many execution errors.  VM execution has been suspended!", lines[7]);
    EXPECT_EQ(0, coreExecutionErrors);
}

// Six faults in each of two runs: twelve in all, past the limit of seven, but neither run reaches
// it. Had the count survived the restart, the first fault of the second run would have been the
// seventh.
TEST_F(AppCore, ARestartOfTheThreadStartsTheCountAgain)
{
    faultsLeft = 6;
    scriptedEe::script = faultingScript;
    ConsoleRecorder::Get().Clear();
    core->Resume();
    // Six entries end in a fault and the seventh polls, so seven entries mean that the machine
    // runs on after the last error.
    pumpEventsUntil([] { return faultsLeft.load() == 0 && scriptedEe::runLoops.load() >= 7; });
    EXPECT_EQ(6, coreExecutionErrors);
    core->Cancel();
    faultsLeft = 6;
    const int loops = scriptedEe::runLoops.load();
    core->Resume();
    pumpEventsUntil([&] { return faultsLeft.load() == 0 && scriptedEe::runLoops.load() >= loops + 7; });
    EXPECT_EQ(VmThreadState::Running, core->GetExecutionState());
    EXPECT_EQ(6, coreExecutionErrors);
    EXPECT_EQ(12u, errorLines().size()) << "twelve errors and no suspension";
}

} // namespace
