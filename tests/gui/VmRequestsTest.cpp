// The executor's requests that drive the machine, through the real executor and core thread: the
// catalogue, the plugin files a load uses, boots and restarts, the suspend/resume toggle, the
// plugin requests, and one plugin saved and restored around the poster's work.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "AppCoreTestSupport.h"
#include "Utilities/Translation.h"
#include "core/cdvd/CdvdSource.h"
#include "gui/AppConfig.h"
#include "gui/LudraApp.h"
#include "gui/SaveSlots.h"
#include "gui/SysExecRequests.h"
#include "tests/common/Utilities/ConsoleTestWriter.h"

namespace
{

using Statuses = std::vector<std::string>;

// Adds two helpers to the core fixture: a gate that keeps the executor busy, and a search of the
// recorded console. A test that closes the gate has to open it again before it waits for the
// executor, or the wait cannot end.
class VmRequests : public AppCoreTest
{
protected:
    // Holds the executor until Release, so that what is posted meanwhile queues behind it.
    void BlockExecutor()
    {
        // Set before the request is posted: the other way round the executor could read false,
        // leave the loop at once and hold nothing back.
        blocked = true;
        testApp().GetSysExecutorThread().PostEvent(new SysExecEvent_VoidMethod([] {
            while (blocked.load())
                Threading::SleepMs(1);
        }));
    }
    void ReleaseExecutor() { blocked = false; }
    // Compares whole lines, so a message with anything before or after the expected text does not
    // count.
    bool ConsoleHas(const std::wstring& line)
    {
        for (const std::wstring& l : ConsoleRecorder::Get().Lines())
            if (l == line) return true;
        return false;
    }

    // Static, so the posted lambda can read it without capturing the fixture; atomic, because the
    // test thread writes it while the executor thread polls it.
    static std::atomic<bool> blocked;
};
std::atomic<bool> VmRequests::blocked{false};

TEST_F(VmRequests, TheCatalogue)
{
    // One row for each request with the values it must report. CoreThreadMethod stands twice,
    // since its second constructor argument decides whether it runs during shutdown: left out it
    // is false, passed as true it is true.
    const struct {
        std::unique_ptr<SysExecEvent> request;
        const wchar_t* name;
        wxString status;
        bool shutdown, cancel;
    } rows[] = {
        {std::make_unique<SysExecEvent_LoadCorePlugins>(), L"LoadCorePlugins",
         guiTranslate(L"Loading PS2 system plugins..."), false, true},
        {std::make_unique<SysExecEvent_UnloadPlugins>(), L"UnloadPlugins", L"UnloadPlugins", true, false},
        {std::make_unique<SysExecEvent_ShutdownPlugins>(), L"ShutdownPlugins", L"ShutdownPlugins", true,
         false},
        {std::make_unique<SysExecEvent_CloseCoreThread>(), L"CloseCoreThread", L"CloseCoreThread", false,
         true},
        {std::make_unique<SysExecEvent_PauseCoreThread>(), L"PauseCoreThread", L"PauseCoreThread", false,
         true},
        {std::make_unique<SysExecEvent_CoreThreadMethod>(&AppCoreThread::Resume), L"CoreThreadMethod",
         L"CoreThreadMethod", false, false},
        {std::make_unique<SysExecEvent_CoreThreadMethod>(&AppCoreThread::Resume, true), L"CoreThreadMethod",
         L"CoreThreadMethod", true, false},
        {std::make_unique<SysExecEvent_SysExecute>(), L"SysExecute",
         guiTranslate(L"Executing PS2 Virtual Machine..."), false, true},
        {std::make_unique<SysExecEvent_SaveSinglePlugin>(PluginId_GS), L"SaveSinglePlugin",
         L"SaveSinglePlugin", false, true},
        {std::make_unique<SysExecEvent_ToggleSuspendResume>(), L"ToggleSuspendResume", L"ToggleSuspendResume",
         false, true},
        {std::make_unique<SysExecEvent_ClearSavingLoadingFlag>(), L"ClearSavingLoadingFlag",
         L"ClearSavingLoadingFlag", false, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(wxString(r.name).utf8_str());
        EXPECT_EQ(wxString(r.name), r.request->NameForLog());
        EXPECT_EQ(r.status, r.request->GetStatusText());
        EXPECT_EQ(r.shutdown, r.request->RunsDuringShutdown());
        EXPECT_EQ(r.cancel, r.request->IsCancelable());
        // The copy is compared by its shutdown flag, which for CoreThreadMethod is a field set at
        // construction; a Clone that dropped the argument would fail on the row that passes true.
        std::unique_ptr<SysExecEvent> copy(r.request->Clone());
        EXPECT_EQ(r.shutdown, copy->RunsDuringShutdown()) << "a copy keeps its fields";
    }
}

TEST_F(VmRequests, APluginOverrideCountsOnlyWhenItNamesAnExistingFile)
{
    char folder[] = "/tmp/ludra-override-XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    const std::string dir = folder;
    // A folder with a plugin's file name: the path exists but is no file, so a check for mere
    // existence would accept it wrongly.
    mkdir((dir + "/spu2.so").c_str(), 0700);
    RunOverrides& overrides = testApp().Overrides;
    overrides.Plugins[PluginId_GS] = wxFileName(fixturePath("gs-open2"));
    overrides.Plugins[PluginId_PAD] = wxFileName(wxFromUtf8(dir + "/missing.so"));
    overrides.Plugins[PluginId_SPU2] = wxFileName(wxFromUtf8(dir + "/spu2.so"));
    wxString files[PluginId_Count];
    // Three overrides cover the cases: GS names a real file and wins, PAD names nothing that
    // exists, SPU2 names a folder. CDVD has no override at all and takes the configured path like
    // the last two.
    resolvePluginFiles(files);
    EXPECT_EQ(fixturePath("gs-open2"), files[PluginId_GS]);
    EXPECT_EQ(uiConfig().PluginFilePath(PluginId_PAD), files[PluginId_PAD]) << "missing: the configured one";
    EXPECT_EQ(uiConfig().PluginFilePath(PluginId_SPU2), files[PluginId_SPU2])
        << "a folder: the configured one";
    // Pins the configured path to a known file, since two empty strings would also have passed the
    // comparison above.
    EXPECT_EQ(fixturePath("spy-spu2"), files[PluginId_SPU2]);
    EXPECT_EQ(uiConfig().PluginFilePath(PluginId_CDVD), files[PluginId_CDVD]);
    // The overrides belong to the application object, which outlives this test, so they are
    // emptied here.
    overrides = RunOverrides();
    // rmdir removes only empty folders, so the inner one goes first.
    rmdir((dir + "/spu2.so").c_str());
    rmdir(folder);
}

// Sees the settings saved, and on which thread.
class SaveWatcher : public AppNoticeListenerAuto
{
public:
    int savesOnGui = 0;

protected:
    void AppNotice_OnUiSettingsLoadSave(IniSettings& ini) override
    {
        // The notice is sent for loading as well as saving, so loads are filtered out; a save made
        // on another thread is not counted either.
        if (!ini.IsLoading() && Threading::IsGuiThread()) ++savesOnGui;
    }
};

TEST_F(VmRequests, ABootResetsTheMachineWithItsSourceAndElfAndARestartKeepsThem)
{
    ResumeAndRun(1);
    // Takes away the statuses of the first start, so that the count of three below is reached by
    // the boot's own.
    TakeStatuses();
    SaveWatcher saves;
    // Saving forgets an image that does not exist.
    const wxString iso = wxFromUtf8(settings.root + "/game.iso");
    // An empty file is enough, because only its existence matters here: the boot opens the plugin
    // source, not this image.
    std::fclose(std::fopen(iso.utf8_str(), "w"));
    uiConfig().CurrentIso = iso;
    // As the menu does: the configuration names the source the boot asks for.
    uiConfig().CdvdSource = CdvdSourceType::Plugin;
    testApp().GetSysExecutorThread().PostEvent(
        new SysExecEvent_SysExecute(CdvdSourceType::Plugin, L"/games/demo.elf"));
    // Both conditions are needed. The machine is already running when the request is posted, so
    // the state alone could end the wait before the boot had begun.
    pumpEventsUntil(
        [&] { return statuses.seen.size() >= 3 && core->GetExecutionState() == VmThreadState::Running; });
    // The running machine is suspended for the reset, which the resume then applies.
    EXPECT_EQ((Statuses{"Suspended", "Resumed", "Reset"}), TakeStatuses());
    // At least one save, made on the GUI thread although the boot was posted to the executor.
    EXPECT_LE(1, saves.savesOnGui);
    // The image from the configuration is handed to the ISO source even though the plugin source
    // is the one selected.
    EXPECT_EQ(iso, cdvdGetSourceFile(CdvdSourceType::Iso));
    EXPECT_EQ(CdvdSourceType::Plugin, cdvdGetSourceType());
    EXPECT_EQ(L"/games/demo.elf", core->GetBootElfPath());
    EXPECT_TRUE(LogLines("CDVDopen").size() >= 1) << "the plugin source is the one opened";

    // A restart keeps both.
    testApp().GetSysExecutorThread().PostEvent(new SysExecEvent_SysExecute);
    // The statuses were taken above, so three new ones must arrive before this wait can end.
    pumpEventsUntil(
        [&] { return statuses.seen.size() >= 3 && core->GetExecutionState() == VmThreadState::Running; });
    EXPECT_EQ((Statuses{"Suspended", "Resumed", "Reset"}), TakeStatuses());
    EXPECT_EQ(CdvdSourceType::Plugin, cdvdGetSourceType());
    EXPECT_EQ(L"/games/demo.elf", core->GetBootElfPath());
}

TEST_F(VmRequests, ARestartWithoutASourceEverSelectedBootsTheEmptyDrive)
{
    // Without arguments the request names neither source nor ELF. Nothing was selected before it
    // in this test, so the boot falls to NoDisc with an empty ELF path.
    testApp().GetSysExecutorThread().PostEvent(new SysExecEvent_SysExecute);
    pumpEventsUntil([&] { return core->GetExecutionState() == VmThreadState::Running; });
    EXPECT_EQ(CdvdSourceType::NoDisc, cdvdGetSourceType());
    EXPECT_TRUE(core->GetBootElfPath().IsEmpty());
}

TEST_F(VmRequests, ABootQueuedBehindTheLoadingFindsThePluginsLoaded)
{
    plugins->Unload();
    // With the executor held, both requests are in the queue before either runs. A boot refuses to
    // start while a plugin is missing, so the running machine shows that the loading was carried
    // out first.
    BlockExecutor();
    postLoadCorePlugins();
    testApp().GetSysExecutorThread().PostEvent(new SysExecEvent_SysExecute);
    ReleaseExecutor();
    pumpEventsUntil([&] { return core->GetExecutionState() == VmThreadState::Running; });
    EXPECT_TRUE(plugins->AllPluginsLoaded());
}

// After the first-time wizard start-up queues the release of the plugins the wizard loaded, then
// their loading: the loading must not be skipped for plugins that are loaded only until the
// release queued before it runs.
TEST_F(VmRequests, ALoadingPostedBehindAQueuedUnloadLoadsThePluginsAgain)
{
    // The case depends on this: the plugins are still loaded when the loading is posted, and are
    // released only once the queue moves.
    ASSERT_TRUE(plugins->AllPluginsLoaded());
    BlockExecutor();
    postShutdownPlugins();
    postUnloadPlugins();
    postLoadCorePlugins();
    ReleaseExecutor();
    DrainExecutor();
    EXPECT_TRUE(plugins->AllPluginsLoaded());
}

TEST_F(VmRequests, ABootWithoutEveryPluginSaysSoAndDoesNothing)
{
    // One missing plugin is enough for the refusal. The console is cleared afterwards, so the
    // message found below comes from the boot request.
    plugins->UnloadPlugin(PluginId_USB);
    ConsoleRecorder::Get().Clear();
    testApp().GetSysExecutorThread().PostEvent(new SysExecEvent_SysExecute);
    DrainExecutor();
    EXPECT_TRUE(ConsoleHas(L"(SysExecute) Cannot boot: not all plugins are loaded."));
    EXPECT_FALSE(core->IsRunning());
    EXPECT_TRUE(TakeStatuses().empty());
}

TEST_F(VmRequests, TheToggleSuspendsAPausedMachineAndResumesASuspendedOne)
{
    ResumeAndRun(1);
    // The toggle goes by the state it finds: Paused becomes Suspended at the first request, and
    // Suspended becomes Running at the second.
    core->Pause();
    testApp().GetSysExecutorThread().PostEvent(new SysExecEvent_ToggleSuspendResume);
    DrainExecutor();
    EXPECT_EQ(VmThreadState::Suspended, core->GetExecutionState());
    testApp().GetSysExecutorThread().PostEvent(new SysExecEvent_ToggleSuspendResume);
    DrainExecutor();
    EXPECT_EQ(VmThreadState::Running, core->GetExecutionState());
}

TEST_F(VmRequests, ThePluginRequests)
{
    PluginStatusRecorder pluginStatuses;
    // Nothing initialised: nothing shut down, nothing announced.
    postShutdownPlugins();
    DrainExecutor();
    // Draining the executor is not enough before checking that nothing was announced: a notice
    // could still be waiting among the application's events.
    testApp().ProcessPendingEvents();
    EXPECT_TRUE(pluginStatuses.seen.empty());

    ResumeAndRun(1);
    testApp().ProcessPendingEvents();
    // Drops what the start-up announced, so that the last entry below can only come from the
    // unloading.
    pluginStatuses.seen.clear();
    postUnloadPlugins();
    DrainExecutor();
    EXPECT_FALSE(core->IsRunning()) << "the core thread is cancelled first";
    EXPECT_FALSE(plugins->AnyPluginLoaded());
    testApp().ProcessPendingEvents();
    ASSERT_FALSE(pluginStatuses.seen.empty());
    EXPECT_EQ("Unloaded", pluginStatuses.seen.back());
    // The core thread's status arrives through the event loop, possibly after the executor has
    // finished, so the test pumps for it instead of reading at once.
    pumpEventsUntil([&] { return !statuses.seen.empty(); });
    EXPECT_EQ("Stopped", TakeStatuses().back());

    // The flag of a savestate transfer drops once the executor runs the request.
    saveLoadPending = 1;
    // Posted as an idle event, unlike the other requests here; draining the executor still has to
    // carry it out.
    testApp().GetSysExecutorThread().PostIdleEvent(new SysExecEvent_ClearSavingLoadingFlag);
    DrainExecutor();
    EXPECT_EQ(0, saveLoadPending.load());
}

TEST_F(VmRequests, OnePluginIsSavedClosedAndRestoredAroundThePostersWork)
{
    ResumeAndRun(1);
    // Reads out what the start logged, so that the exact comparisons below see only the calls of
    // the save.
    LogLines("");
    ConsoleRecorder::Get().Clear();
    {
        // The scope returns only when the request has been served, so the checks inside it need no
        // waiting. The plugin's state is taken while it is still open and the close comes last;
        // the log is compared in that order.
        VmPauseScope hold(new SysExecEvent_SaveSinglePlugin(PluginId_GS));
        EXPECT_TRUE(singlePluginMode.load());
        EXPECT_EQ(VmThreadState::Paused, core->GetExecutionState());
        EXPECT_EQ((std::vector<std::string>{"GSfreeze 2 0", "GSfreeze 1 8", "GSclose"}), LogLines("GS"));
        EXPECT_TRUE(ConsoleHas(L"Suspending single plugin: GS"));
        EXPECT_FALSE(plugins->IsPluginOpen(PluginId_GS));
        // Allows the end of the scope to resume the machine. The resume is what opens the plugin
        // again.
        hold.PermitResume();
    }
    DrainExecutor();
    EXPECT_FALSE(singlePluginMode.load());
    const std::vector<std::string> after = LogLines("GSfreeze");
    // Stops the test here if the count differs, because the next line reads the second entry.
    ASSERT_EQ(2u, after.size());
    EXPECT_EQ("GSfreeze 0 8", after[1]) << "the kept state read back";
    EXPECT_TRUE(ConsoleHas(L"Recovering single plugin: GS"));
    EXPECT_EQ(VmThreadState::Running, core->GetExecutionState());
    EXPECT_TRUE(plugins->IsPluginOpen(PluginId_GS)) << "the resume opened it again";

    // The poster's work fails: the flag still drops.
    try {
        // PermitResume is not reached this time. Unwinding destroys the scope before the handler
        // is entered, so the restoring is already under way when the executor is drained.
        VmPauseScope hold(new SysExecEvent_SaveSinglePlugin(PluginId_GS));
        EXPECT_TRUE(singlePluginMode.load());
        throw std::runtime_error("the poster failed");
    } catch (const std::runtime_error&) {
    }
    DrainExecutor();
    EXPECT_FALSE(singlePluginMode.load());
}

TEST_F(VmRequests, WithoutAMachineThePluginIsClosedAndNothingRestored)
{
    // The plugins are opened directly, without starting the core thread, so there is an open GS to
    // close but no machine whose state could be kept.
    plugins->Init();
    plugins->Open();
    LogLines("");
    ConsoleRecorder::Get().Clear();
    {
        VmPauseScope hold(new SysExecEvent_SaveSinglePlugin(PluginId_GS));
        EXPECT_FALSE(plugins->IsPluginOpen(PluginId_GS));
    }
    DrainExecutor();
    // No freeze call in either direction: nothing was saved, so nothing is read back and no
    // recovery is reported.
    EXPECT_TRUE(LogLines("GSfreeze").empty());
    EXPECT_FALSE(ConsoleHas(L"Recovering single plugin: GS"));
    EXPECT_FALSE(plugins->IsPluginOpen(PluginId_GS)) << "opened again only by a resume";
    EXPECT_FALSE(singlePluginMode.load());
}

} // namespace
