// The program's one application object: it starts the program (host check, settings, guest
// memory and CPU engines, plugins, windows), owns what lives for the whole run on the front end's
// side (the executor thread, the notification channels, the provider pack, the windows' ids), and
// ends the program through one exit sequence that waits for savestate writers still at work.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include <wx/event.h>

#include "System/GameDatabase.h"
#include "Utilities/Threading.h"
#include "gui/AppEvents.h"
#include "gui/AppImages.h"
#include "gui/AppListeners.h"
#include "gui/ExecutorThread.h"
#include "gui/FrameRateMeter.h"
#include "gui/LaunchSettings.h"
#include "plugins/PluginInterface.h"

class LudraApp;
class CommandMap;
class KeyBindingMap;
class GSWindowFrame;
class MainFrame;
class ProgramLogFrame;
class StdioRedirect;
class RecentIsoSubmenu;
class RecentIsoTracker;
class wxMenu;
class GuiCorePlugins;
class SysCpuProviderPack;
class AppCoreThread;
class SysCoreThread;
class VmMemoryReserves;
class wxFrame;
class wxTimer;
class wxTimerEvent;
typedef void (LudraApp::*FnPtr_LudraApp)();

// Calls a member function of the application object on the GUI thread.
class LudraAppMethodEvent : public koActionEvent
{
    wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(LudraAppMethodEvent);

public:
    explicit LudraAppMethodEvent(FnPtr_LudraApp method = nullptr, BlockingActionState* sync = nullptr)
        : koActionEvent(sync), m_method(method)
    {
    }
    LudraAppMethodEvent(const LudraAppMethodEvent&) = default;
    wxEvent* Clone() const override { return new LudraAppMethodEvent(*this); }

protected:
    void Run() override;

    FnPtr_LudraApp m_method;
};

// A virtual machine status sent to the GUI thread's listeners.
class VmStatusEvent : public koActionEvent
{
    wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(VmStatusEvent);

public:
    explicit VmStatusEvent(VmStatus status = VmStatus_None) : m_status(status) {}
    VmStatusEvent(const VmStatusEvent&) = default;
    wxEvent* Clone() const override { return new VmStatusEvent(*this); }

protected:
    void Run() override;

    VmStatus m_status;
};

// The frame limiter's mode, for every thread.
enum LimiterMode { Limit_Nominal = 0, Limit_Turbo = 1, Limit_Slomo = 2 };
extern std::atomic<int> limiterMode;

// The window id of key events that the application handles as global accelerators.
const int globalKeyEventId = 8030;

class LudraApp : public wxAppWithHelpers
{
public:
    struct Resources {
        std::unique_ptr<GameDbTextFile> gameDb;
        std::unique_ptr<AppImages> images;
    };

    LudraApp();
    ~LudraApp() override;

    bool OnInit() override;
    int OnExit() override;
    void CleanUp() override;
    // Runs every event handler inside the program's error handling: the member functions
    // through HandleEvent, the functions and lambdas bound with Bind through CallEventHandler,
    // the calls posted with CallAfter through FilterEvent (the toolkit calls those two kinds
    // directly, past HandleEvent).
    void HandleEvent(wxEvtHandler* handler, wxEventFunction func, wxEvent& event) const override;
    void CallEventHandler(wxEvtHandler* handler, wxEventFunctor& functor, wxEvent& event) const override;
    int FilterEvent(wxEvent& event) override;
    wxAppTraits* CreateTraits() override;
    void OnInitCmdLine(wxCmdLineParser& parser) override;
    bool OnCmdLineParsed(wxCmdLineParser& parser) override;
    bool OnCmdLineError(wxCmdLineParser& parser) override;
    // The run's overrides from the command line; false when the user ended the start.
    bool ParseOverrides(wxCmdLineParser& parser);

    // Start-up, in the order OnInit runs them.
    void CheckHostAndSetupUser();
    // The host resources of the virtual machine: guest memory, the CPU engines, the plugins.
    // Re-posts itself to the GUI thread.
    void PrepareCore();
    // Both re-post themselves to the GUI thread; nothing when the window exists.
    void ShowMainWindow();
    void ShowProgramLogWindow();
    void ForgetProgramLogWindow(int id);
    ProgramLogFrame* GetProgramLog() const { return m_programLog; }
    Threading::RecursiveMutex& WindowLock() { return m_windowLock; }
    // Standard output and then standard error into the console, each the first time only; a
    // redirection that fails leaves its slot empty.
    void CreateStdioRedirects();
    StdioRedirect* StdoutRedirect() const { return m_stdoutRedirect.get(); }
    StdioRedirect* StderrRedirect() const { return m_stderrRedirect.get(); }

    // The exit sequence: a second call does nothing. The Exiting notice goes out only when it
    // is called on the GUI thread.
    void BeginExit();
    bool IsExiting() const { return m_exiting; }
    // Savestate writers: counted on the GUI thread only; other threads' calls are re-posted.
    void StartPendingSave();
    void ClearPendingSave();
    bool HasPendingSaves() const { return m_pendingSaves > 0; }
    int PendingSaves() const { return m_pendingSaves; }
    void OnExitTimer(wxTimerEvent& event);
    wxTimer* ExitTimer() const { return m_exitTimer.get(); }
    // Also run by a failed start-up.
    void CleanupOnExit();
    // Shared by both clean-up stages: the resources that start-up or later use acquired.
    void ReleaseResources();

    // False when the command line said "nogui".
    bool mainWindowWanted = true;

    // Created on the first request; the one object the machine's memory code uses.
    VmMemoryReserves& GetVmMemory();
    // Null until the core is prepared.
    SysCpuProviderPack* GetCpuProviders() const { return m_cpuProviders.get(); }
    // The one core thread, made at start; null before.
    AppCoreThread* GetCoreThread() const { return m_coreThread.get(); }

    // Posts a boot with the source and boot executable (empty: none) to the executor; nothing
    // without its queue.
    void RequestSysExecute(CdvdSourceType source, const wxString& elfOverride);
    // The same with the current media.
    void RequestSysExecuteRestart();

    // The database file: "GameIndex.dbf" in the executable's folder unless set otherwise.
    wxString gameDbFileName = L"GameIndex.dbf";

    // Creates and loads the database on first use, under the resource mutex; later calls
    // return the same one.
    GameDbTextFile* OpenGameDb();
    Resources& GetResources() { return m_resources; }
    // The program's images, made on first use under the resource mutex.
    AppImages& GetImages();
    // The recent-ISO submenu and its tracker, made on first use; they outlive every main frame.
    wxMenu* GetRecentIsoSubmenu();
    RecentIsoTracker* GetRecentIsoTracker();
    // A menu is a toolkit object: the toolkit's clean-up runs after this.
    void ReleaseRecentIsoSubmenu();
    Threading::Mutex& ResourceMutex() { return m_resourceMutex; }

    SysExecutor& GetSysExecutorThread() { return *m_executor; }

    // The command line's choices for this run.
    LaunchSettings Startup;
    RunOverrides Overrides;

    // From another thread: runs the save on the GUI thread and returns once it is done. On the
    // GUI thread the save runs at once and the answer is false.
    bool SaveSettingsOnMainThread();
    // False on the GUI thread, where the caller runs the function itself.
    bool RunOnMainThreadAndWait(void (*method)());
    void QueueSaveSettings();

    // On the GUI thread, or before it is known: false, and the caller goes on with its work.
    // Elsewhere the method is posted and the answer is true.
    bool InvokeOnMainThread(FnPtr_LudraApp method);
    // False on the GUI thread; elsewhere waits for the method and rethrows its error.
    bool InvokeOnMainThreadAndWait(FnPtr_LudraApp method);
    void PostIdleMethod(FnPtr_LudraApp method);

    // The dispatches act on the GUI thread only; calls from other threads are ignored.
    void DispatchEvent(PluginStatus status);
    void DispatchEvent(AppNotice notice);
    void DispatchUiSettingsEvent(IniSettings& ini);
    void DispatchVmSettingsEvent(IniSettings& ini);
    void DispatchVmStatus(VmStatus status);
    // Post the status to the GUI thread's listeners; from any thread, without waiting.
    void PostPluginStatus(PluginStatus status);
    void PostVmStatus(VmStatus status);

    // Applies the configuration to the core thread and notes a changed disc source for its next
    // resume; runs on the GUI thread (other threads wait for it).
    void SyncCoreWithUiConfig();

    // Opens or refreshes the GS window and hands its native window to the GS plugin; other
    // threads wait until the GUI thread has done it.
    void OpenGsWindow();
    void OnWindowDestroyed(wxWindowDestroyEvent& event);
    // The toolkit's exit command to the main frame, when there is one.
    void PostMainFrameCommand();

    // The windows that several threads refer to, by id; -1 while absent.
    int m_id_MainFrame = -1;
    int m_id_GsFrame = -1;
    int m_id_ProgramLogBox = -1;
    MainFrame* GetMainFramePtr() const;
    GSWindowFrame* GetGsFramePtr() const;
    void ForgetMainFrame(int id)
    {
        if (id == m_id_MainFrame) m_id_MainFrame = -1;
    }

    // Runs the command bound to the key in the global map; other keys go on.
    void OnGlobalKeyDown(wxKeyEvent& event);
    // The command table by id; built with the application object.
    void BuildCommandMap();
    const CommandMap* GlobalCommands() const { return m_commandMap.get(); }
    // The global key map with its defaults (and the keys ini's overrides).
    void InitDefaultGlobalKeys();
    const KeyBindingMap* GlobalAccels() const { return m_globalAccels.get(); }
    // One key stroke reported by the PAD plugin.
    void PadKeyDispatch(const PluginKeyEvent& event);
    // The per-vsync front-end work; re-posts itself from other threads.
    void OnVsyncInGui();

    PluginStatusBroadcaster& PluginStatusEvents() { return m_pluginStatusEvents; }
    VmStatusBroadcaster& VmStatusEvents() { return m_vmStatusEvents; }
    AppNoticeBroadcaster& AppNoticeEvents() { return m_appNoticeEvents; }
    FrameRateMeter& FpsMeter() { return m_fpsMeter; }
    // The key event that the PAD plugin's strokes are built in, with the held modifiers.
    const wxKeyEvent& KeptKeyEvent() const { return m_keptKey; }

    // Managed vertical synchronisation: whether the GS plugin's vsync is on, and the runs of slow
    // and fast frames.
    bool vsyncOn = true;
    int slowFrames = 0;
    int fastFrames = 0;

    // Drops the database (its destructor writes its line), as the application's end does.
    void CloseGameDb();

protected:
    void StartExitTimer();
    // The key and window handlers of the application object; start-up connects them.
    void ConnectAppHandlers();

private:
    s32 m_pendingSaves = 0;
    bool m_exiting = false;
    // Decremented on every exit-timer tick while saves are pending; never reset.
    s32 m_exitBudget = 20;
    // Taken and released once by the clean-up, so that a holder still at work is waited for.
    Threading::Mutex m_cleanupLock;
    std::unique_ptr<wxTimer> m_exitTimer;
    std::unique_ptr<SysCpuProviderPack> m_cpuProviders;
    // The plugin manager of the run, installed by start-up.
    std::unique_ptr<GuiCorePlugins> m_corePlugins;
    // Ends before the plugin manager goes.
    std::unique_ptr<AppCoreThread> m_coreThread;
    bool m_vmMemoryRequested = false;
    Threading::RecursiveMutex m_windowLock;
    std::unique_ptr<StdioRedirect> m_stdoutRedirect;
    std::unique_ptr<StdioRedirect> m_stderrRedirect;
    ProgramLogFrame* m_programLog = nullptr;
    Threading::Mutex m_resourceMutex;
    Resources m_resources;
    std::unique_ptr<RecentIsoSubmenu> m_recentIso;
    std::unique_ptr<SysExecutor> m_executor;
    PluginStatusBroadcaster m_pluginStatusEvents;
    VmStatusBroadcaster m_vmStatusEvents;
    AppNoticeBroadcaster m_appNoticeEvents;
    FrameRateMeter m_fpsMeter;
    std::unique_ptr<CommandMap> m_commandMap;
    std::unique_ptr<KeyBindingMap> m_globalAccels;
    wxKeyEvent m_keptKey;
};

// The toolkit's application object.
LudraApp& ludraApp();
// The same, or null when there is none (or it is not a LudraApp).
LudraApp* existingLudraApp();
GameDbTextFile* openAppGameDb();
// Printed text as the program shows it: the usage text in its dialog, anything else in a message.
class wxMessageOutput;
wxMessageOutput* createAppMessageOutput();
// The ISO image that a CDVD boot opens.
void setCurrentIsoFile(const wxString& path);

// Loads the game database in the background once the application is up.
class GameDatabaseLoader : public Threading::koThread, public AppNoticeListenerAuto
{
public:
    GameDatabaseLoader();
    ~GameDatabaseLoader() override;

protected:
    void RunTask() override;
    void OnLeaveThread() override;
    void AppNotice_OnExiting() override;
};
