/*
 * Builds the world a core thread test runs in and takes it apart again. SetUp loads the spy
 * plugins, writes a temporary BIOS, points the settings at it, swaps in an EE whose run loop is
 * scripted, and creates the core thread last, when all of that is in place. TearDown cancels the
 * thread first and then undoes the rest. ResumeAndRun and WaitForState process GUI events while
 * they wait, since resumes and statuses travel between the GUI thread, the executor and the core
 * thread.
 */
#include "AppCoreTestSupport.h"

#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "System/CorePlugins.h"
#include "SystemBase/LogSources.h"
#include "Utilities/GuestFault.h"
#include "core/base/EeRegisters.h"
#include "core/cdvd/CdvdSource.h"
#include "core/ee/EeCpuProvider.h"
#include "core/iop/IopCore.h"
#include "core/memory/VmMemory.h"
#include "gui/AppConfig.h"
#include "gui/MainFrame.h"
#include "tests/System/RecordingMcdComponent.h"
#include "tests/common/Utilities/ConsoleTestWriter.h"
#include "tests/core/TestBios.h"
#include "x86emitter/HostCpu.h"

namespace scriptedEe
{
std::atomic<int> runLoops{0};
std::atomic<u32> firstPc{0};
std::atomic<bool> inLoop{false};
std::function<void()> script;
} // namespace scriptedEe

namespace
{
// The count goes up before the script runs and inLoop is set after it, so a test can tell an entry
// from a finished script. A script that throws leaves through the caller, because the try begins
// only after it. The endless poll ends when TestStopRequest throws ExitCpuExecute.
void scriptedRunLoop()
{
    if (scriptedEe::runLoops.fetch_add(1) == 0) scriptedEe::firstPc = cpuRegs.pc;
    if (scriptedEe::script) scriptedEe::script();
    scriptedEe::inLoop = true;
    try {
        for (;;) {
            eeCpu->TestStopRequest();
            usleep(200);
        }
    } catch (Exception::ExitCpuExecute&) {
    }
    scriptedEe::inLoop = false;
}

EeCpuProvider scriptedCpu;

void noop() {}
} // namespace

void AppCoreTest::SetUp()
{
    GuiTest::SetUp();
    x86Host.Identify();
    x86Host.ProbeMxcsrMask();
    ConsoleRecorder::Get().Install();
    testApp().ProcessPendingEvents();
    testApp().TakeHandledErrors();
    SysExecutor& executor = testApp().GetSysExecutorThread();
    if (!executor.koThread::IsRunning()) executor.Start();

    mcdComponentLibrary = &recordingMcdLibrary;
    RecordingMcd::refuseNew = false;
    plugins.reset(new GuiCorePlugins);
    SetCorePlugins(plugins.get());
    LoadSpies();

    // The process id keeps test processes that run side by side from sharing one file.
    biosPath = ::testing::TempDir() + std::to_string(getpid()) + "-app-core-bios.bin";
    std::FILE* f = std::fopen(biosPath.c_str(), "wb");
    ASSERT_TRUE(f);
    std::vector<u8> image(0x400000);
    testBiosAddRomDir(image, 0x200000);
    std::fwrite(image.data(), 1, image.size(), f);
    std::fclose(f);
    // Taken before the test's BIOS is put in, so TearDown restores the earlier configuration.
    savedConfig = coreConfig;
    // The resume applies the configuration's copy of the VM settings.
    testBiosUse(biosPath);
    uiConfig().Core.BiosFilename = coreConfig.BiosFilename;
    sysGetVmMemory().ReserveAll();
    // The empty drive: the configuration's disc source is selected at the next resume.
    uiConfig().CdvdSource = CdvdSourceType::NoDisc;
    cdvdSelectSource(CdvdSourceType::NoDisc);

    scriptedCpu = eeInterpreterCpu;
    scriptedCpu.RunLoop = scriptedRunLoop;
    eeCpu = &scriptedCpu;
    scriptedEe::runLoops = 0;
    scriptedEe::inLoop = false;
    scriptedEe::script = nullptr;
    core.reset(new ProbedAppCore);
    TakeStatuses();
}

void AppCoreTest::TearDown()
{
    // There is no core when SetUp stopped at its fatal check.
    if (core) {
        // A cancel that meets the core thread inside its resume work (the GS thread half
        // resumed) would leave the GS thread waiting for ever: the test ends once the EE runs.
        if (core->IsRunning() && core->GetExecutionState() == VmThreadState::Running)
            pumpEventsUntil([] { return scriptedEe::inLoop.load(); });
        core->Cancel();
        core.reset();
    }
    TakeStatuses();
    for (const TestLudraApp::HandledError& e : testApp().TakeHandledErrors())
        ADD_FAILURE() << "an error reached the GUI thread: " << e.type << " "
                      << wxString(e.diagnostic).utf8_str();
    scriptedEe::script = nullptr;
    eeCpu = &eeInterpreterCpu;
    plugins->Close();
    plugins->Shutdown();
    plugins->Unload();
    // Cleared before the manager is deleted, so that the global pointer does not dangle.
    SetCorePlugins(nullptr);
    plugins.reset();
    mcdComponentInstance = nullptr;
    coreConfig = savedConfig;
    std::remove(biosPath.c_str());
    testApp().ProcessPendingEvents();
}

void AppCoreTest::LoadSpies()
{
    wxString names[PluginId_Count];
    spyNames(names);
    for (int i = 0; i < PluginId_Count; ++i)
        uiConfig().Filenames.Plugins[i] = wxFileName(names[i]);
    plugins->Load(names);
    log.Take();
}

void AppCoreTest::DrainExecutor()
{
    // The empty method queues behind the earlier requests, so its return means that they have run.
    testApp().GetSysExecutorThread().GetQueue()->RunMethodAndWait(noop);
}

// The number is the total of entries since SetUp, not of further ones: after ResumeAndRun(1),
// ResumeAndRun(2) waits for one more.
void AppCoreTest::ResumeAndRun(int loops)
{
    core->Resume();
    pumpEventsUntil([&] { return scriptedEe::runLoops.load() >= loops; });
}

void AppCoreTest::WaitForState(VmThreadState state)
{
    pumpEventsUntil([&] { return core->GetExecutionState() == state; });
}

std::vector<std::string> AppCoreTest::TakeStatuses()
{
    // Statuses arrive through GUI events, so those still waiting are delivered first; the swap
    // then leaves the recorder empty for the next call.
    testApp().ProcessPendingEvents();
    std::vector<std::string> out;
    out.swap(statuses.seen);
    return out;
}

std::vector<std::string> AppCoreTest::LogLines(const char* prefix)
{
    std::vector<std::string> out;
    // Take empties the whole log, so lines without the prefix are lost as well.
    for (const std::string& line : log.Take())
        if (line.compare(0, std::strlen(prefix), prefix) == 0) out.push_back(line);
    return out;
}

RequestLog::RequestLog()
{
    ConsoleRecorder::Get().Clear();
    consoleLogSysEvents.SetEnabled(true);
}

RequestLog::~RequestLog()
{
    consoleLogSysEvents.SetEnabled(false);
}

int RequestLog::Posted(const wchar_t* request)
{
    const std::wstring posting = std::wstring(L"(koEvtQueue:") + request + L") Posting event!";
    int count = 0;
    for (const std::wstring& line : ConsoleRecorder::Get().Lines()) {
        if (line.find(posting) != std::wstring::npos) ++count;
        // Indented one level.
        const size_t at = line.find(L"HotSwapping to new ISO src image!");
        if (at != std::wstring::npos && at > 0) ++hotSwapped;
    }
    return count;
}

MainFrame* openMainFrame()
{
    MainFrame* frame = new MainFrame(nullptr, L"ignored");
    testApp().m_id_MainFrame = frame->GetId();
    return frame;
}

void closeMainFrame(MainFrame*& frame)
{
    if (!frame) return;
    // Kept because the pointer is about to be cleared: Destroy only schedules the deletion, so the
    // wait asks by id until the window is gone.
    const int id = frame->GetId();
    testApp().m_id_MainFrame = -1;
    frame->Destroy();
    frame = nullptr;
    pumpEventsUntil([&] { return !wxWindow::FindWindowById(id); });
}
