// Before the X11 headers, whose macros clash with names of the settings.
#include "gui/AppConfig.h"

#include "gui/GSFrame.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
// X.h's constant of the same name as the setting.
#undef DisableScreenSaver
#include <algorithm>
#include <cmath>

#include <wx/stattext.h>

#include "System/CorePlugins.h"
#include "System/CoreThread.h"
#include "System/RunningMachine.h"
#include "SystemBase/CoreConfig.h"
#include "SystemBase/PluginEntries.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "gui/AppImages.h"
#include "gui/FrameRateMeter.h"
#include "gui/LudraApp.h"
#include "gui/SaveSlots.h"
#include "Utilities/Translation.h"

// Clear at start, so DirectKeyCommand may apply the settings until something sets it.
std::atomic<bool> coreSettingsDirty{false};

namespace
{
// A null display is accepted because NativeDisplay gives null without an X11 window. The X server
// counts suspend requests, so each True needs one matching False; UpdateScreenSaver and the
// panel's destructor keep that balance.
void xScreenSaverSuspend(void* display, bool suspend)
{
    if (display) XScreenSaverSuspend(static_cast<Display*>(display), suspend ? True : False);
}

const GSWindowSection& gsSettings()
{
    return uiConfig().GSWindow;
}

bool outputDisabled()
{
    return uiConfig().Core.Gs.DisableOutput;
}
} // namespace

void (*gsScreenSaverSuspend)(void* display, bool suspend) = xScreenSaverSuspend;

// Fits the wanted ratio inside the client area, scales that by zoom and stretch, then centres and
// shifts it. With a client of 1600x900, ratio 4:3, zoom 0, stretch 100 % and no offset, the fit is
// 1200x900 and the result 1600x1200 at (0, -150): full width, with 150 pixels cut off above and
// below.
bool gsPanelLayout(const wxSize& client, const GSWindowSection& settings, wxRect& out)
{
    const int cw = client.GetWidth();
    const int ch = client.GetHeight();
    if (cw <= 0 || ch <= 0) return false;

    const double clientRatio = static_cast<double>(cw) / ch;
    double targetRatio = clientRatio;
    if (settings.AspectRatio == AspectRatio_4_3)
        targetRatio = 4.0 / 3.0;
    else if (settings.AspectRatio == AspectRatio_16_9)
        targetRatio = 16.0 / 9.0;

    // Below 1 the picture is narrower than the client and gives up width; above 1 it is wider and
    // gives up height. So 16:9 in 800x600 has r = 1.333 and h = 450. Adding 0.5 before the
    // truncation rounds to the nearest pixel.
    const double r = targetRatio / clientRatio;
    double w = cw;
    double h = ch;
    if (r < 1)
        w = std::trunc(cw * r + 0.5);
    else if (r > 1)
        h = std::trunc(ch / r + 0.5);

    // Raw values are hundredths of a percent: 10000 is 100 % and becomes a factor of 1.
    float zoom = settings.Zoom.Raw / 100.0f / 100.0f;
    // Automatic zoom: enlarged until the picture fills the client area, the overflow cropped.
    if (zoom == 0) zoom = static_cast<float>(std::max(r, 1 / r));
    const int width = static_cast<int>(static_cast<float>(w) * zoom);
    // Both sides take the same zoom, then the stretch acts on the height alone: a StretchY.Raw of
    // 11000 turns a height of 900 into 990.
    const int height =
        static_cast<int>(static_cast<float>(h) * zoom * (settings.StretchY.Raw / 100.0f) / 100.0f);

    // Negative when the picture is larger than the client, which crops both sides evenly.
    const int x = (cw - width) / 2;
    const int y = (ch - height) / 2;
    // One percent of offset is one percent of the picture's shorter side on both axes, so equal
    // settings move it equally far across and down. With a shorter side of 1200, an OffsetX.Raw of
    // 500 shifts by 60 pixels.
    const double unit = std::min(width, height) * 0.01;
    out = wxRect(static_cast<int>(x + unit * settings.OffsetX.Raw / 100),
                 static_cast<int>(y + unit * settings.OffsetY.Raw / 100), width, height);
    return true;
}

// ---------------------------------------------------------------------------------------
// The panel

class GSPanel::NoticeListener : public AppNoticeListenerAuto
{
public:
    explicit NoticeListener(GSPanel& panel) : m_panel(panel) {}

protected:
    void AppNotice_OnSettingsApplied() override { m_panel.OnSettingsApplied(); }

private:
    GSPanel& m_panel;
};

// The application's command map must be built before a panel is made, because
// InitDefaultAccelerators resolves its ids through it and leaves unknown ones unbound.
GSPanel::GSPanel(wxWindow* parent) : m_cursorTimer(this)
{
    // Tab and the arrows are commands here, not focus moves.
    if (!Create(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxWANTS_CHARS, L"panel"))
        throw Exception::RuntimeError().SetDiagnosticText(L"GSPanel constructor explode!!");
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    m_listener.reset(new NoticeListener(*this));
    SetName(L"GSPanel");
    InitDefaultAccelerators();
    if (gsSettings().AlwaysHideMouse) HideCursor();

    Bind(wxEVT_CLOSE_WINDOW, &GSPanel::OnCloseWindow, this);
    Bind(wxEVT_SIZE, &GSPanel::OnResize, this);
    Bind(wxEVT_KEY_DOWN, &GSPanel::OnKeyDown, this);
    Bind(wxEVT_SET_FOCUS, &GSPanel::OnFocus, this);
    Bind(wxEVT_KILL_FOCUS, &GSPanel::OnFocusLost, this);
    Bind(wxEVT_TIMER, &GSPanel::OnHideMouseTimeout, this, m_cursorTimer.GetId());
    Bind(wxEVT_LEFT_DOWN, &GSPanel::OnMouseEvent, this);
    Bind(wxEVT_LEFT_UP, &GSPanel::OnMouseEvent, this);
    Bind(wxEVT_MIDDLE_DOWN, &GSPanel::OnMouseEvent, this);
    Bind(wxEVT_MIDDLE_UP, &GSPanel::OnMouseEvent, this);
    Bind(wxEVT_MIDDLE_DCLICK, &GSPanel::OnMouseEvent, this);
    Bind(wxEVT_RIGHT_DOWN, &GSPanel::OnMouseEvent, this);
    Bind(wxEVT_RIGHT_UP, &GSPanel::OnMouseEvent, this);
    Bind(wxEVT_RIGHT_DCLICK, &GSPanel::OnMouseEvent, this);
    Bind(wxEVT_MOTION, &GSPanel::OnMouseEvent, this);
    Bind(wxEVT_MOUSEWHEEL, &GSPanel::OnMouseEvent, this);
    Bind(wxEVT_LEFT_DCLICK, &GSPanel::OnLeftDclick, this);
}

GSPanel::~GSPanel()
{
    // The listener goes first, so no settings notice reaches a panel being taken apart. A hold
    // still in force is released here, since the panel may be destroyed without having lost the
    // focus.
    m_listener.reset();
    m_cursorTimer.Stop();
    if (m_screenSaverHeld) gsScreenSaverSuspend(m_screenSaverDisplay, false);
}

namespace
{
// Realises the widget when needed, so asking for the native handle can create the window, although
// the callers are const. The widget must already sit inside a top-level window, as GTK realises
// the parents first.
GdkWindow* drawingWindow(const GSPanel& panel)
{
    GtkWidget* widget = panel.GetHandle();
    if (!widget) return nullptr;
    gtk_widget_realize(widget);
    GdkWindow* window = panel.GTKGetDrawingWindow();
    if (!window) window = gtk_widget_get_window(widget);
    // A panel on another display backend has no X11 window to hand over.
    if (!window || !GDK_IS_X11_WINDOW(window)) return nullptr;
    // The plugin draws into a window of its own, not one shared with its parent.
    gdk_window_ensure_native(window);
    return window;
}
} // namespace

unsigned long GSPanel::NativeWindow() const
{
    GdkWindow* window = drawingWindow(*this);
    return window ? gdk_x11_window_get_xid(window) : 0;
}

void* GSPanel::NativeDisplay() const
{
    GdkWindow* window = drawingWindow(*this);
    return window ? gdk_x11_display_get_xdisplay(gdk_window_get_display(window)) : nullptr;
}

void GSPanel::InitDefaultAccelerators()
{
    // Replaces the whole map, so calling this again drops the old bindings and consults the keys
    // ini anew through Bind. Order matters when two commands end up on one chord: the later Bind
    // wins.
    m_keys.reset(new KeyBindingMap);
    KeyBindingMap& keys = *m_keys;
    keys.Bind(WXK_F1, "States_FreezeCurrentSlot");
    keys.Bind(WXK_F3, "States_DefrostCurrentSlot");
    keys.Bind(KeyChord_Shift | WXK_F3, "States_DefrostCurrentSlotBackup");
    keys.Bind(WXK_F2, "States_CycleSlotForward");
    keys.Bind(KeyChord_Shift | WXK_F2, "States_CycleSlotBackward");
    keys.Bind(WXK_F4, "Framelimiter_MasterToggle");
    keys.Bind(KeyChord_Shift | WXK_F4, "Frameskip_Toggle");
    keys.Bind(WXK_TAB, "Framelimiter_TurboToggle");
    keys.Bind(KeyChord_Shift | WXK_TAB, "Framelimiter_SlomoToggle");
    keys.Bind(WXK_F6, "GSwindow_CycleAspectRatio");
    keys.Bind(KeyChord_Ctrl | WXK_NUMPAD_ADD, "GSwindow_ZoomIn");
    keys.Bind(KeyChord_Ctrl | WXK_NUMPAD_SUBTRACT, "GSwindow_ZoomOut");
    keys.Bind(KeyChord_Ctrl | WXK_NUMPAD_MULTIPLY, "GSwindow_ZoomToggle");
    keys.Bind(KeyChord_Ctrl | KeyChord_Alt | WXK_NUMPAD_ADD, "GSwindow_ZoomInY");
    keys.Bind(KeyChord_Ctrl | KeyChord_Alt | WXK_NUMPAD_SUBTRACT, "GSwindow_ZoomOutY");
    keys.Bind(KeyChord_Ctrl | KeyChord_Alt | WXK_NUMPAD_MULTIPLY, "GSwindow_ZoomResetY");
    keys.Bind(KeyChord_Ctrl | KeyChord_Alt | WXK_UP, "GSwindow_OffsetYminus");
    keys.Bind(KeyChord_Ctrl | KeyChord_Alt | WXK_DOWN, "GSwindow_OffsetYplus");
    keys.Bind(KeyChord_Ctrl | KeyChord_Alt | WXK_LEFT, "GSwindow_OffsetXminus");
    keys.Bind(KeyChord_Ctrl | KeyChord_Alt | WXK_RIGHT, "GSwindow_OffsetXplus");
    keys.Bind(KeyChord_Ctrl | KeyChord_Alt | WXK_NUMPAD_DIVIDE, "GSwindow_OffsetReset");
    keys.Bind(WXK_ESCAPE, "Sys_Suspend");
    // Three chords lead to one command, so F8 also works with Shift or Ctrl+Shift held. The ini is
    // keyed by command, so one entry there moves all three to the same chord.
    keys.Bind(WXK_F8, "Sys_TakeSnapshot");
    keys.Bind(KeyChord_Shift | WXK_F8, "Sys_TakeSnapshot");
    keys.Bind(KeyChord_Ctrl | KeyChord_Shift | WXK_F8, "Sys_TakeSnapshot");
    keys.Bind(WXK_F9, "Sys_RenderswitchToggle");
    keys.Bind(WXK_F10, "Sys_LoggingToggle");
    keys.Bind(WXK_F11, "Sys_FreezeGS");
    keys.Bind(WXK_F12, "Sys_RecordingToggle");
    keys.Bind(fullscreenToggleChord, "FullscreenToggle");
}

// Measures the parent's client area and not the panel itself, so a size event raised by SetSize
// computes the same rectangle again and the resizing settles instead of feeding itself.
void GSPanel::DoResize()
{
    wxWindow* parent = GetParent();
    if (!parent) return;
    wxRect place;
    if (!gsPanelLayout(parent->GetClientSize(), gsSettings(), place)) return;
    SetSize(place);
}

void GSPanel::HideCursor()
{
    SetCursor(wxCursor(wxCURSOR_BLANK));
    m_cursorShown = false;
}

void GSPanel::DoShowMouse()
{
    if (gsSettings().AlwaysHideMouse) return;
    if (!m_cursorShown) {
        SetCursor(wxCursor(wxCURSOR_ARROW));
        m_cursorShown = true;
    }
    // Starting a running timer restarts it, so the cursor is hidden 1.75 seconds after the last
    // call, not the first.
    m_cursorTimer.StartOnce(1750);
}

// Hides the cursor only while the panel has the focus and the machine runs. The timer fires once,
// so after a refusal nothing is tried again until DoShowMouse starts it.
void GSPanel::OnHideMouseTimeout(wxTimerEvent&)
{
    if (IsBeingDeleted() || !m_hasFocus) return;
    SysCoreThread* core = GetSysCoreThread();
    if (!core || core->GetExecutionState() != VmThreadState::Running) return;
    HideCursor();
}

void GSPanel::DirectKeyCommand(KeyChord chord)
{
    const GlobalCommandRow* row = m_keys ? m_keys->Find(chord) : nullptr;
    if (!row) return;
    // The handler runs before the settings are applied, so that the applying step sees what it
    // changed.
    row->handler();
    if (row->applySettingsAfter && !coreSettingsDirty) ApplyUiConfig(nullptr);
}

void GSPanel::DirectKeyCommand(const wxKeyEvent& event)
{
    DirectKeyCommand(keyChordOf(event));
}

void GSPanel::OnKeyDown(wxKeyEvent& event)
{
    // While the machine runs, a bound PAD plugin reads the keyboard itself and reports the keys
    // back through the application.
    SysCoreThread* core = GetSysCoreThread();
    // Returning here keeps one press from running its command twice. The event is not skipped on
    // either path, so the toolkit does not process the key further.
    if (PADopen && core && core->IsRunning() && core->GetExecutionState() > VmThreadState::Suspended) return;
    DirectKeyCommand(event);
}

void GSPanel::OnCloseWindow(wxCloseEvent& event)
{
    if (SysCoreThread* core = GetSysCoreThread()) core->Suspend(false);
    event.Skip();
}

void GSPanel::OnResize(wxSizeEvent& event)
{
    if (IsBeingDeleted()) return;
    event.Skip();
    DoResize();
}

void GSPanel::OnFocus(wxFocusEvent& event)
{
    event.Skip();
    // Set before the calls below, since UpdateScreenSaver reads it.
    m_hasFocus = true;
    if (gsSettings().AlwaysHideMouse)
        HideCursor();
    else
        DoShowMouse();
    UpdateScreenSaver();
}

void GSPanel::OnFocusLost(wxFocusEvent& event)
{
    event.Skip();
    m_hasFocus = false;
    DoShowMouse();
    UpdateScreenSaver();
}

void GSPanel::UpdateScreenSaver()
{
    const bool hold = m_hasFocus && gsSettings().DisableScreenSaver && !IsBeingDeleted();
    // Acts only on a change, so focus events and settings notices may arrive in any number while
    // holds and releases still alternate.
    if (hold == m_screenSaverHeld) return;
    if (hold) {
        // Remembered so that the release goes to the same display as the hold, without asking for
        // the panel's window again.
        m_screenSaverDisplay = NativeDisplay();
        gsScreenSaverSuspend(m_screenSaverDisplay, true);
        if (diagConsoleEnabled) DiagConsole.WriteLine(L"Omg Screensaver adverted!");
    } else {
        gsScreenSaverSuspend(m_screenSaverDisplay, false);
    }
    m_screenSaverHeld = hold;
}

void GSPanel::OnMouseEvent(wxMouseEvent& event)
{
    if (IsBeingDeleted()) return;
    const wxEventType type = event.GetEventType();
    // The left button belongs to the picture: its presses are not passed on.
    if (type == wxEVT_LEFT_DOWN || type == wxEVT_LEFT_UP) return;
    event.Skip();
    DoShowMouse();
}

void GSPanel::OnLeftDclick(wxMouseEvent&)
{
    if (IsBeingDeleted()) return;
    if (gsSettings().IsToggleFullscreenOnDoubleClick) DirectKeyCommand(fullscreenToggleChord);
}

// Changing DisableScreenSaver while the panel has the focus takes effect here at once, without
// waiting for the next focus change.
void GSPanel::OnSettingsApplied()
{
    if (IsBeingDeleted()) return;
    DoResize();
    DoShowMouse();
    Show(!outputDisabled());
    UpdateScreenSaver();
}

// ---------------------------------------------------------------------------------------
// The frame

class GSWindowFrame::NoticeListener : public AppNoticeListenerAuto
{
public:
    explicit NoticeListener(GSWindowFrame& frame) : m_frame(frame) {}

protected:
    void AppNotice_OnSettingsApplied() override { m_frame.OnSettingsApplied(); }

private:
    GSWindowFrame& m_frame;
};

class GSWindowFrame::VmListener : public VmStatusListenerAuto
{
public:
    explicit VmListener(GSWindowFrame& frame) : m_frame(frame) {}

protected:
    void CoreThread_OnResumed() override { m_frame.OnVmResumed(); }
    void CoreThread_OnSuspended() override { m_frame.OnVmSuspended(); }

private:
    GSWindowFrame& m_frame;
};

class GSWindowFrame::PluginListener : public PluginStatusListenerAuto
{
public:
    explicit PluginListener(GSWindowFrame& frame) : m_frame(frame) {}

protected:
    void CorePlugins_OnShutdown() override { m_frame.OnPluginsShutdown(); }

private:
    GSWindowFrame& m_frame;
};

namespace
{
long gsFrameStyle()
{
    return gsSettings().DisableResizeBorders ? wxDEFAULT_FRAME_STYLE & ~wxRESIZE_BORDER
                                             : wxDEFAULT_FRAME_STYLE;
}
} // namespace

GSWindowFrame::GSWindowFrame(wxWindow* parent, const wxString& title)
    : wxFrame(parent, wxID_ANY, title, gsSettings().WindowPos, wxSize(640, 480), gsFrameStyle(), L"frame")
{
    m_noticeListener.reset(new NoticeListener(*this));
    m_vmListener.reset(new VmListener(*this));
    m_pluginListener.reset(new PluginListener(*this));
    m_titleTimer.reset(new wxTimer(this, wxWindow::NewControlId()));
    m_loadMeter.reset(new ThreadLoadMeterProxy);
    SetIcons(ludraApp().GetImages().GetIconBundle());
    // Replaces the 640x480 given to the base class. The saved size is that of the client area, as
    // OnResize stores it, so the borders are not added to it.
    SetClientSize(gsSettings().WindowSize);
    SetBackgroundColour(wxColour(0, 0, 0));

    const wxString disabledText = guiTranslate(L"GS Output is Disabled!");
    wxStaticText* label =
        new wxStaticText(this, wxID_ANY, disabledText, wxDefaultPosition, wxDefaultSize, 0, L"staticText");
    label->SetFont(wxFont(20, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD));
    label->SetForegroundColour(wxColour(255, 255, 255));
    // Measured again in the large font.
    label->SetSize(label->GetTextExtent(disabledText));
    label->Show(outputDisabled());
    // The children are kept as ids and looked up when needed, so a destroyed one is found missing
    // instead of leaving a dangling pointer.
    m_id_OutputDisabled = label->GetId();

    GSPanel* panel = new GSPanel(this);
    panel->Show(!outputDisabled());
    m_id_gspanel = panel->GetId();

    // Bound last, so that events raised while the frame is being set up do not run handlers that
    // look for the label and the panel.
    Bind(wxEVT_CLOSE_WINDOW, &GSWindowFrame::OnCloseWindow, this);
    Bind(wxEVT_MOVE, &GSWindowFrame::OnMove, this);
    Bind(wxEVT_SIZE, &GSWindowFrame::OnResize, this);
    Bind(wxEVT_ACTIVATE, &GSWindowFrame::OnActivate, this);
    Bind(wxEVT_TIMER, &GSWindowFrame::OnUpdateTitle, this, m_titleTimer->GetId());
}

GSWindowFrame::~GSWindowFrame()
{
    m_noticeListener.reset();
    m_vmListener.reset();
    m_pluginListener.reset();
    m_titleTimer.reset();
    m_loadMeter.reset();
}

GSPanel* GSWindowFrame::GetViewport() const
{
    return m_id_gspanel == -1 ? nullptr : dynamic_cast<GSPanel*>(FindWindowById(m_id_gspanel, this));
}

wxStaticText* GSWindowFrame::OutputDisabledLabel() const
{
    return dynamic_cast<wxStaticText*>(FindWindowById(m_id_OutputDisabled, this));
}

bool GSWindowFrame::Show(bool show)
{
    if (show) {
        GSPanel* panel = GetViewport();
        // Makes a new panel when the old one is gone or going. Its id must be stored, or
        // GetViewport would go on looking for the old one.
        if (!panel || panel->IsBeingDeleted()) {
            panel = new GSPanel(this);
            m_id_gspanel = panel->GetId();
        }
        panel->Show(!outputDisabled());
        panel->DoResize();
        panel->SetFocus();
        if (wxStaticText* label = OutputDisabledLabel()) label->Show(outputDisabled());
        if (!m_titleTimer->IsRunning()) m_titleTimer->Start(333);
    } else {
        m_titleTimer->Stop();
    }
    return wxFrame::Show(show);
}

void GSWindowFrame::SetFocus()
{
    wxFrame::SetFocus();
    if (GSPanel* panel = GetViewport()) panel->SetFocus();
}

bool GSWindowFrame::ShowFullScreen(bool show, long)
{
    GSWindowSection& settings = uiConfig().GSWindow;
    if (show != settings.IsFullscreen) {
        settings.IsFullscreen = show;
        if (LudraApp* app = existingLudraApp()) app->QueueSaveSettings();
    }
    if (!IsShown()) Show(true);
    // Full screen hides everything, whatever the caller asked for.
    return wxFrame::ShowFullScreen(show, wxFULLSCREEN_ALL);
}

void GSWindowFrame::OnUpdateTitle(wxTimerEvent&)
{
    char info[128] = {};
    if (GSgetTitleInfo2) GSgetTitleInfo2(info, sizeof(info));
    // A plugin that fills all 128 bytes would leave no terminator; this cuts the text at 127.
    // Without a plugin the zeroed buffer gives an empty text.
    info[sizeof(info) - 1] = 0;

    // Bit 0 chooses Interlaced or Progressive and bit 1 frame or field, so a value of 1 reads
    // "Interlaced (field)" and 3 "Interlaced (frame)".
    const u64 smode2 = sysGsSmode2();
    const wxChar* limiter = L"None";
    // The title says None whenever the limiter is off, whatever mode limiterMode still holds.
    if (uiConfig().Core.Gs.FrameLimitEnable) {
        switch (limiterMode.load()) {
        case Limit_Nominal:
            limiter = L"Normal";
            break;
        case Limit_Turbo:
            limiter = L"Turbo";
            break;
        case Limit_Slomo:
            limiter = L"Slomo";
            break;
        default:
            break;
        }
    }

    LudraApp* app = existingLudraApp();
    const double rate = app ? app->FpsMeter().GetRate() : 0.0;

    wxString load;
    if (m_loadMeter->IsAvailable()) {
        m_loadMeter->Sample();
        if (coreConfig.Cpu.Recompiler.UseMicroVU1 && coreConfig.Speedhacks.vuThread)
            load.Printf(L" | EE: %3d%% | GS: %3d%% | VU: %3d%% | UI: %3d%%", m_loadMeter->EeCorePercent(),
                        m_loadMeter->GsPercent(), m_loadMeter->VuPercent(), m_loadMeter->UiPercent());
        else
            load.Printf(L" | EE: %3d%% | GS: %3d%% | UI: %3d%%", m_loadMeter->EeCorePercent(),
                        m_loadMeter->GsPercent(), m_loadMeter->UiPercent());
    }

    SetTitle(wxString::Format(L"%s | %s (%s) | Limiter: %s | fps: %6.02f%s | State %d",
                              wxString::FromUTF8(info), (smode2 & 1) ? L"Interlaced" : L"Progressive",
                              (smode2 & 2) ? L"frame" : L"field", limiter, rate, load, savestateSlot));
}

void GSWindowFrame::CentreLabel()
{
    if (wxStaticText* label = OutputDisabledLabel()) label->CentreOnParent();
}

void GSWindowFrame::OnCloseWindow(wxCloseEvent&)
{
    LudraApp* app = existingLudraApp();
    // A frame that is not the application's current GS window is just hidden: it neither suspends
    // the machine nor ends the program.
    if (app && app->m_id_GsFrame == GetId()) {
        if (SysCoreThread* core = GetSysCoreThread()) core->Suspend(false);
        // Without a main window the GS window is the program's only window.
        if (!app->mainWindowWanted) app->BeginExit();
    }
    // Not passed on: the frame lives on, hidden.
    Hide();
}

void GSWindowFrame::OnMove(wxMoveEvent& event)
{
    if (IsBeingDeleted()) return;
    event.Skip();
    GSWindowSection& settings = uiConfig().GSWindow;
    // The maximised flag is stored in each state, the position only in the normal one, so
    // WindowPos keeps the place the window had before it was maximised or made full screen.
    settings.IsMaximized = IsMaximized();
    if (IsMaximized() || IsFullScreen() || IsIconized() || !IsShown()) return;
    settings.WindowPos = GetPosition();
}

void GSWindowFrame::OnResize(wxSizeEvent&)
{
    if (IsBeingDeleted()) return;
    // Kept only in the normal state, so full screen and maximised sizes do not overwrite the
    // chosen one.
    if (!IsFullScreen() && !IsMaximized() && IsShown()) uiConfig().GSWindow.WindowSize = GetClientSize();
    CentreLabel();
    if (GSPanel* panel = GetViewport()) {
        panel->DoResize();
        // Focusing brings the frame forward, which the toolkit cannot do (and aborts on) before
        // the frame has its native window: a size event may come first.
        if (IsShownOnScreen() && GetHandle() && gtk_widget_get_window(GetHandle())) panel->SetFocus();
    }
}

void GSWindowFrame::OnActivate(wxActivateEvent& event)
{
    if (IsBeingDeleted()) return;
    event.Skip();
    if (GSPanel* panel = GetViewport()) panel->SetFocus();
}

void GSWindowFrame::OnVmResumed()
{
    if (!m_titleTimer->IsRunning()) m_titleTimer->Start(333);
    if (!IsShown()) Show();
}

void GSWindowFrame::OnVmSuspended()
{
    // Hide goes through Show(false), so the title timer stops too, until OnVmResumed starts it and
    // shows the frame again.
    if (gsSettings().CloseOnEsc && !IsBeingDeleted()) Hide();
}

void GSWindowFrame::OnPluginsShutdown()
{
    // Destroying a top-level window normally only queues the deletion, which matters here: the
    // frame owns the listener whose call is still running.
    if (!IsBeingDeleted()) Destroy();
}

void GSWindowFrame::OnSettingsApplied()
{
    if (IsBeingDeleted()) return;
    // With CloseOnEsc the window stays only while the GS plugin is open, so applying settings
    // without it hides the frame.
    if (gsSettings().CloseOnEsc && IsShown() && !GetCorePlugins().IsPluginOpen(PluginId_GS)) Hide();
    if (wxStaticText* label = OutputDisabledLabel()) label->Show(outputDisabled());
}
