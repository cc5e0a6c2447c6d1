// A boot request runs the machine, and the exit order ends it: these stop the application's
// executor for good, so each runs in a test process of its own (CTest runs every test alone).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "../AppCoreTestSupport.h"
#include "core/cdvd/CdvdSource.h"
#include "gui/AppConfig.h"
#include "gui/LudraApp.h"
#include "gui/SysExecRequests.h"

namespace
{

using Statuses = std::vector<std::string>;

class Boot : public AppCoreTest
{
protected:
    void SetUp() override
    {
        AppCoreTest::SetUp();
        if (testApp().GetSysExecutorThread().GetQueue()->IsQuitting())
            GTEST_SKIP() << "an earlier test of this process stopped the executor";
    }
};

TEST_F(Boot, ABootPostedFromAWorkerRunsTheMachineAndTheExitOrderEndsIt)
{
    // The project's seven plugins, as the configuration names them.
    plugins->Unload();
    loadProjectPlugins(*plugins);
    ASSERT_TRUE(plugins->AllPluginsLoaded());
    TakeStatuses();

    std::thread worker([] {
        testApp().GetSysExecutorThread().PostEvent(
            new SysExecEvent_SysExecute(CdvdSourceType::NoDisc, wxString()));
    });
    worker.join();
    pumpEventsUntil([&] { return statuses.seen.size() >= 4 && scriptedEe::runLoops.load() >= 1; });
    EXPECT_EQ((Statuses{"Started", "Suspended", "Resumed", "Reset"}), TakeStatuses());
    EXPECT_EQ(0xbfc00000u, scriptedEe::firstPc.load()) << "the EE starts at the BIOS's reset vector";
    EXPECT_EQ(VmThreadState::Running, core->GetExecutionState());
    EXPECT_TRUE(core->IsMachineActive());
    for (int i = 0; i < PluginId_Count; ++i)
        EXPECT_TRUE(plugins->IsPluginOpen(static_cast<PluginId>(i))) << i;

    // The exit: the core thread is cancelled, then the queue stops.
    core->Cancel();
    EXPECT_FALSE(core->IsRunning());
    testApp().GetSysExecutorThread().StopQueue();
    EXPECT_FALSE(testApp().GetSysExecutorThread().koThread::IsRunning());
    pumpEventsUntil([&] { return !statuses.seen.empty(); });
    EXPECT_EQ(Statuses{"Stopped"}, TakeStatuses());
    EXPECT_FALSE(plugins->AnyPluginInitialised()) << "the core thread's end shut the plugins down";
}

TEST_F(Boot, AHoldAfterTheQueueBeganToQuitHoldsTheMachineItselfAndResumesNothing)
{
    ResumeAndRun(1);
    testApp().GetSysExecutorThread().GetQueue()->BeginShutdown();
    {
        VmPauseScope pause;
        EXPECT_EQ(VmThreadState::Paused, core->GetExecutionState()) << "nothing serves requests: held here";
        pause.PermitResume();
    }
    EXPECT_EQ(VmThreadState::Paused, core->GetExecutionState()) << "its release resumes nothing";
    {
        VmCloseScope close;
        EXPECT_EQ(VmThreadState::Suspended, core->GetExecutionState());
    }
    EXPECT_EQ(VmThreadState::Suspended, core->GetExecutionState());
    EXPECT_FALSE(plugins->AnyPluginOpen());
}

} // namespace
