// What the tests of the front end's core thread share: the application's executor started, the
// settings in a temporary folder, the fixture spies in the front end's plugin manager, a BIOS of
// zeros but for its ROM directory, and an EE whose run loop only polls the stop test (or does what
// the test scripts), so that each run ends exactly when the thread wants it to.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GuiTestApp.h"
#include "TempSettings.h"
#include "gui/AppCoreThread.h"
#include "gui/GuiCorePlugins.h"
#include "tests/System/PluginTestSupport.h"
#include "tests/core/TestWatchdog.h"

// Records the VM statuses that reach the GUI thread's listeners.
class VmStatusRecorder : public VmStatusListenerAuto
{
public:
    std::vector<std::string> seen;

protected:
    void CoreThread_OnStarted() override { seen.push_back("Started"); }
    void CoreThread_OnResumed() override { seen.push_back("Resumed"); }
    void CoreThread_OnSuspended() override { seen.push_back("Suspended"); }
    void CoreThread_OnReset() override { seen.push_back("Reset"); }
    void CoreThread_OnStopped() override { seen.push_back("Stopped"); }
};

class PluginStatusRecorder : public PluginStatusListenerAuto
{
public:
    std::vector<std::string> seen;

protected:
    void CorePlugins_OnLoaded() override { seen.push_back("Loaded"); }
    void CorePlugins_OnInit() override { seen.push_back("Initialized"); }
    void CorePlugins_OnOpening() override { seen.push_back("Opening"); }
    void CorePlugins_OnOpened() override { seen.push_back("Opened"); }
    void CorePlugins_OnClosing() override { seen.push_back("Closing"); }
    void CorePlugins_OnClosed() override { seen.push_back("Closed"); }
    void CorePlugins_OnShutdown() override { seen.push_back("Shutdown"); }
    void CorePlugins_OnUnloaded() override { seen.push_back("Unloaded"); }
};

// The EE's run loop of the tests: runs the script once per call (when set), then polls the stop
// test until the thread wants the EE back.
namespace scriptedEe
{
extern std::atomic<int> runLoops;
extern std::atomic<u32> firstPc;
// True while the EE is in its run loop: the resume's work on the core thread is done.
extern std::atomic<bool> inLoop;
extern std::function<void()> script;
} // namespace scriptedEe

// Shows the flags that say what the next resume redoes.
class ProbedAppCore : public AppCoreThread
{
public:
    bool ResetRecompilers() const { return m_resetRecompilers; }
    void ClearResetFlags() { m_resetRecompilers = m_resetProfilers = m_resetVsyncTimers = false; }
};

class AppCoreTest : public GuiTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the executor until every request posted before this call has run.
    void DrainExecutor();
    // Resumes from the GUI thread and waits until the EE has entered its run loop count times.
    void ResumeAndRun(int loops);
    void WaitForState(VmThreadState state);
    std::vector<std::string> TakeStatuses();
    // The spies' log lines with the prefix, since the last call.
    std::vector<std::string> LogLines(const char* prefix);
    void LoadSpies();

    TestWatchdog watchdog{120, "front-end core thread test"};
    TempSettingsFolders settings;
    CallLog log;
    std::unique_ptr<GuiCorePlugins> plugins;
    std::unique_ptr<ProbedAppCore> core;
    VmStatusRecorder statuses;
    std::string biosPath;
    CoreConfig savedConfig;
};

class MainFrame;
// The real main frame, made the application's own; closing it waits for its deletion.
MainFrame* openMainFrame();
void closeMainFrame(MainFrame*& frame);

// The executor's request log for the length of a scope, and what it says.
class RequestLog
{
public:
    RequestLog();
    ~RequestLog();
    // How often the request was posted since the last call; the lines also go to hotSwapped.
    int Posted(const wchar_t* request);
    int hotSwapped = 0;
};
