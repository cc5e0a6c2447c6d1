// The application object's services for the GUI thread: its methods run there, the three
// notification channels, the keys of the PAD plugin and the per-vsync work.
#include <cmath>

#include "System/CoreThread.h"
#include "System/CorePlugins.h"
#include "System/RunningMachine.h"
#include "SystemBase/CoreConfig.h"
#include "SystemBase/PluginEntries.h"
#include "Utilities/BusyCursor.h"
#include "Utilities/IniSettings.h"
#include "gui/AppConfig.h"
#include "gui/GSFrame.h"
#include "gui/LudraApp.h"
#include "gui/MainFrame.h"
#include "gui/PadKeys.h"
#include "gui/dialogs/DialogWithHelpers.h"

// The macro lets the toolkit create these events through their default constructors, so an event
// can exist without its data; this is why LudraAppMethodEvent::Run tests for a null method.
wxIMPLEMENT_DYNAMIC_CLASS(LudraAppMethodEvent, koActionEvent);
wxIMPLEMENT_DYNAMIC_CLASS(VmStatusEvent, koActionEvent);

// Atomic, so a thread other than the GUI thread may store a new mode; OnVsyncInGui loads it again
// on each vsync it handles with managed vsync on.
std::atomic<int> limiterMode{Limit_Nominal};

namespace
{
// An id of 0 means that no main thread is recorded yet. Counting that as the GUI thread makes both
// Invoke methods return false, so the caller does its work directly instead of posting it to a
// thread nobody knows.
bool onGuiThreadOrUnknown()
{
    return Threading::IsGuiThread() || Threading::MainThreadId() == 0;
}
} // namespace

// The application is looked up when the event runs, not when it is posted, so a call that outlives
// the application object is dropped.
void LudraAppMethodEvent::Run()
{
    if (!m_method) return;
    if (LudraApp* app = existingLudraApp()) (app->*m_method)();
}

// This runs on the GUI thread, so DispatchVmStatus now takes its direct path and does not post a
// second time.
void VmStatusEvent::Run()
{
    if (LudraApp* app = existingLudraApp()) app->DispatchVmStatus(m_status);
}

// Null without an application object, as with the two lookups below. The pointer leads into the
// application object and must not be kept beyond its life.
PluginStatusBroadcaster* appPluginStatusBroadcaster()
{
    LudraApp* app = existingLudraApp();
    return app ? &app->PluginStatusEvents() : nullptr;
}

VmStatusBroadcaster* appVmStatusBroadcaster()
{
    LudraApp* app = existingLudraApp();
    return app ? &app->VmStatusEvents() : nullptr;
}

AppNoticeBroadcaster* appNoticeBroadcaster()
{
    LudraApp* app = existingLudraApp();
    return app ? &app->AppNoticeEvents() : nullptr;
}

void PluginStatusListener::DispatchEvent(const PluginStatus& status)
{
    switch (status) {
    case PluginStatus_Initialized:
        CorePlugins_OnInit();
        break;
    case PluginStatus_Opening:
        CorePlugins_OnOpening();
        break;
    case PluginStatus_Opened:
        CorePlugins_OnOpened();
        break;
    case PluginStatus_Closing:
        CorePlugins_OnClosing();
        break;
    case PluginStatus_Closed:
        CorePlugins_OnClosed();
        break;
    case PluginStatus_Shutdown:
        CorePlugins_OnShutdown();
        break;
    case PluginStatus_Unloaded:
        CorePlugins_OnUnloaded();
        break;
    // A status without a case of its own counts as loaded, so a new PluginStatus value needs a
    // case here.
    default:
        CorePlugins_OnLoaded();
        break;
    }
}

void VmStatusListener::DispatchEvent(const VmStatus& status)
{
    switch (status) {
    case VmStatus_None:
        break;
    case VmStatus_Resumed:
        CoreThread_OnResumed();
        break;
    case VmStatus_Suspended:
        CoreThread_OnSuspended();
        break;
    case VmStatus_Reset:
        CoreThread_OnReset();
        break;
    case VmStatus_Stopped:
        CoreThread_OnStopped();
        break;
    // VmStatus_Started arrives here, and so would a new value that gets no case.
    default:
        CoreThread_OnStarted();
        break;
    }
}

void AppNoticeListener::DispatchEvent(const AppSettingsEventInfo& info)
{
    switch (info.id) {
    case AppNotice_UiIniLoaded:
    case AppNotice_UiIniSaved:
        // DispatchEvent(AppNotice) sends a null ini. A load or save notice sent that way stops
        // here instead of dereferencing it.
        if (info.ini) AppNotice_OnUiSettingsLoadSave(*info.ini);
        break;
    case AppNotice_VmIniLoaded:
    case AppNotice_VmIniSaved:
        if (info.ini) AppNotice_OnVmSettingsLoadSave(*info.ini);
        break;
    case AppNotice_SettingsApplied:
        AppNotice_OnSettingsApplied();
        break;
    case AppNotice_Exiting:
        AppNotice_OnExiting();
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------
// Methods on the GUI thread

bool LudraApp::InvokeOnMainThread(FnPtr_LudraApp method)
{
    // False tells the caller to go on itself. A method opens by passing its own address: on
    // another thread it is posted and leaves, and when the event runs it on the GUI thread the
    // same line yields false and the body is executed.
    if (onGuiThreadOrUnknown()) return false;
    PostActionEvent(LudraAppMethodEvent(method));
    return true;
}

// The caller blocks until the GUI thread has run the method, so it must not hold a lock that the
// GUI thread needs, or both wait forever.
bool LudraApp::InvokeOnMainThreadAndWait(FnPtr_LudraApp method)
{
    if (onGuiThreadOrUnknown()) return false;
    LudraAppMethodEvent call(method);
    PostAndWait(call);
    return true;
}

void LudraApp::PostIdleMethod(FnPtr_LudraApp method)
{
    QueueIdleEvent(LudraAppMethodEvent(method));
}

// ---------------------------------------------------------------------------------------
// Notification channels

void LudraApp::DispatchEvent(PluginStatus status)
{
    // Off the GUI thread the status is dropped, not posted. The next three methods do the same;
    // only DispatchVmStatus forwards.
    if (!Threading::IsGuiThread()) return;
    m_pluginStatusEvents.Dispatch(status);
}

void LudraApp::DispatchEvent(AppNotice notice)
{
    if (!Threading::IsGuiThread()) return;
    m_appNoticeEvents.Dispatch(AppSettingsEventInfo{notice, nullptr});
}

void LudraApp::DispatchUiSettingsEvent(IniSettings& ini)
{
    if (!Threading::IsGuiThread()) return;
    // A reader, as in LoadUiSettings, gives the loaded notice and a writer, as in SaveUiSettings,
    // the saved one. The ini is a local of those callers, so listeners must not keep the pointer.
    m_appNoticeEvents.Dispatch(
        AppSettingsEventInfo{ini.IsLoading() ? AppNotice_UiIniLoaded : AppNotice_UiIniSaved, &ini});
}

void LudraApp::DispatchVmSettingsEvent(IniSettings& ini)
{
    if (!Threading::IsGuiThread()) return;
    m_appNoticeEvents.Dispatch(
        AppSettingsEventInfo{ini.IsLoading() ? AppNotice_VmIniLoaded : AppNotice_VmIniSaved, &ini});
}

void LudraApp::DispatchVmStatus(VmStatus status)
{
    // From another thread the call returns before any listener has seen the status.
    if (!Threading::IsGuiThread()) {
        PostActionEvent(VmStatusEvent(status));
        return;
    }
    // Stamps from before a start, reset or stop would distort the rate of the new run. Suspending
    // and resuming keeps them.
    if (status == VmStatus_Started || status == VmStatus_Reset || status == VmStatus_Stopped)
        m_fpsMeter.Reset();
    // Keys held when the machine changed state are not held for it any more.
    m_keptKey.SetShiftDown(false);
    m_keptKey.SetControlDown(false);
    m_keptKey.SetAltDown(false);
    m_vmStatusEvents.Dispatch(status);
    clearManualBusyCursor();
    // This comes last because a rethrown error leaves the method: by now the keys are cleared and
    // the listeners told.
    if (SysCoreThread* core = GetSysCoreThread()) core->RethrowPending();
}

// ---------------------------------------------------------------------------------------
// Keys

void LudraApp::PadKeyDispatch(const PluginKeyEvent& event)
{
    // m_keptKey lives on between calls and carries the modifiers. Shift down only sets its flag, a
    // following F1 goes out as Shift+F1, and Shift up clears the flag again.
    const bool pressed = event.event == PluginKeyPressed;
    m_keptKey.SetEventType(pressed ? wxEVT_KEY_DOWN : wxEVT_KEY_UP);
    const int code = wxKeyCodeFromKeysym(event.key);
    switch (code) {
    case WXK_SHIFT:
        m_keptKey.SetShiftDown(pressed);
        return;
    case WXK_CONTROL:
        m_keptKey.SetControlDown(pressed);
        return;
    case WXK_ALT:
        m_keptKey.SetAltDown(pressed);
        return;
    default:
        break;
    }
    m_keptKey.m_keyCode = code;
    // A release updates the kept event but sends nothing, so letting go of a key does not repeat
    // its command.
    if (!pressed) return;
    // While a GS window exists the key goes to its panel or is dropped if there is none. Only
    // without that window does the application process it, marked with the global key id.
    if (GSWindowFrame* gs = GetGsFramePtr()) {
        if (GSPanel* panel = gs->GetViewport()) panel->DirectKeyCommand(m_keptKey);
        return;
    }
    m_keptKey.SetId(globalKeyEventId);
    ProcessEvent(m_keptKey);
}

// ---------------------------------------------------------------------------------------
// Windows

MainFrame* LudraApp::GetMainFramePtr() const
{
    // An id of -1 means no window. Looking it up on every call gives null for a window destroyed
    // meanwhile, where a stored pointer would dangle; the cast gives null for a window of another
    // class.
    return m_id_MainFrame == -1 ? nullptr
                                : dynamic_cast<MainFrame*>(wxWindow::FindWindowById(m_id_MainFrame));
}

GSWindowFrame* LudraApp::GetGsFramePtr() const
{
    return m_id_GsFrame == -1 ? nullptr
                              : dynamic_cast<GSWindowFrame*>(wxWindow::FindWindowById(m_id_GsFrame));
}

void LudraApp::OpenGsWindow()
{
    // The waiting form is needed because the window must exist and gsDisplayHandle must be filled
    // when a caller on another thread goes on.
    if (InvokeOnMainThreadAndWait(&LudraApp::OpenGsWindow)) return;
    GSWindowFrame* frame = GetGsFramePtr();
    if (frame) {
        // One pixel less and back forces a layout and a repaint.
        const wxSize size = frame->GetSize();
        frame->SetSize(size - wxSize(1, 1));
        frame->SetSize(size);
    } else {
        frame = new GSWindowFrame(GetMainFramePtr(), guiGetAppName());
        m_id_GsFrame = frame->GetId();
        GSWindowSection& settings = uiConfig().GSWindow;
        // Mode 0 leaves the choice to DefaultToFullscreen, 2 forces fullscreen and other values
        // force a window. An existing frame skips this and keeps the current IsFullscreen.
        if (Overrides.GsWindowMode == 0)
            settings.IsFullscreen = settings.DefaultToFullscreen;
        else
            settings.IsFullscreen = Overrides.GsWindowMode == 2;
    }
    // The plugins of this platform draw into the panel's X11 window on its display.
    GSPanel* panel = frame->GetViewport();
    gsDisplayHandle[0] = panel ? static_cast<uptr>(panel->NativeWindow()) : 0;
    gsDisplayHandle[1] = panel ? reinterpret_cast<uptr>(panel->NativeDisplay()) : 0;
    if (uiConfig().GSWindow.IsFullscreen)
        frame->ShowFullScreen(true);
    else
        frame->Show();
}

void LudraApp::OnWindowDestroyed(wxWindowDestroyEvent& event)
{
    // Skipping lets the remaining handlers see the event too.
    event.Skip();
    const int id = event.GetId();
    ForgetProgramLogWindow(id);
    if (id == m_id_GsFrame) {
        // Cleared before the core is suspended, so GetGsFramePtr already reports no window during
        // that call.
        m_id_GsFrame = -1;
        if (SysCoreThread* core = GetSysCoreThread()) core->Suspend(false);
        // Without a main window the GS window is the program's only window.
        if (!mainWindowWanted) BeginExit();
    }
}

void LudraApp::PostMainFrameCommand()
{
    if (InvokeOnMainThread(&LudraApp::PostMainFrameCommand)) return;
    if (wxFrame* main = GetMainFramePtr()) {
        // The main frame receives the toolkit's standard exit command, so its own handler decides
        // how to close. Without a main frame nothing happens.
        wxCommandEvent exit(wxEVT_MENU, wxID_EXIT);
        main->GetEventHandler()->ProcessEvent(exit);
    }
}

// ---------------------------------------------------------------------------------------
// Per-vsync work

void LudraApp::OnVsyncInGui()
{
    // Another thread only queues the work here and does not wait for it.
    if (InvokeOnMainThread(&LudraApp::OnVsyncInGui)) return;
    SysCoreThread* const core = GetSysCoreThread();
    if (!core || !core->IsMachineActive()) return;
    m_fpsMeter.AddStamp();

    const GsConfig& gs = coreConfig.Gs;
    if (gs.VsyncEnable && gs.ManagedVsync) {
        if (limiterMode.load() != Limit_Nominal || !uiConfig().Core.Gs.FrameLimitEnable) {
            vsyncOn = true;
            slowFrames = 0;
            fastFrames = 0;
            if (GSsetVsync) GSsetVsync(0);
        } else {
            const bool ntsc = sysVideoModeIsNtsc();
            const double rate = m_fpsMeter.GetRate();
            // NTSC counts an undefined comparison as fast, the other modes as slow.
            const bool slow = ntsc ? rate < 59.0 : !(rate > 49.2);
            // Each kind of frame resets the other's count, so only an unbroken run switches. With
            // NTSC the fifth slow frame (5 > 4) turns vsync off and the thirteenth fast one (13 >
            // 12) turns it on again; other modes need four and sixteen. The vsyncOn test keeps a
            // longer run from calling the plugin again.
            if (slow) {
                ++slowFrames;
                fastFrames = 0;
                if (slowFrames > (ntsc ? 4 : 3) && vsyncOn) {
                    vsyncOn = false;
                    if (GSsetVsync) GSsetVsync(0);
                }
            } else {
                ++fastFrames;
                slowFrames = 0;
                if (fastFrames > (ntsc ? 12 : 15) && !vsyncOn) {
                    vsyncOn = true;
                    if (GSsetVsync) GSsetVsync(1);
                }
            }
        }
    }

    if (PADupdate && GSopen2 && GetGsFramePtr()) PADupdate(0);

    if (PADkeyEvent) {
        // Drains the plugin's queue until it returns null or a key of 0. PadKeyDispatch sees a key
        // only when SendKeyEvent returns false, so a key is not handled twice.
        while (PluginKeyEvent* key = PADkeyEvent()) {
            if (key->key == 0) break;
            if (!GetCorePlugins().SendKeyEvent(key)) PadKeyDispatch(*key);
        }
    }
}
