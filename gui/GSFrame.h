// The GS window: a frame whose one panel the GS plugin draws into. The frame keeps its place and
// size in the settings, shows the plugin's text, the video mode, the limiter, the frame rate and
// the threads' load in its title, and follows the machine's suspend and resume; the panel keeps
// the picture's aspect ratio, zoom, stretch and offset, hides the cursor during play, runs the
// commands bound to its keys and holds the screen saver off while it has the focus.
#pragma once

#include <atomic>
#include <memory>

#include <wx/frame.h>
#include <wx/timer.h>

#include "gui/GlobalCommands.h"

struct GSWindowSection;
class ThreadLoadMeter;
class wxStaticText;

// Set by the emulation settings dialog while it holds changes not applied yet: a key command then
// does not apply the settings behind its back.
extern std::atomic<bool> coreSettingsDirty;

// Holds off (suspend true) or lets go of the screen saver and display power saving on the X
// display; tests record the calls instead.
extern void (*gsScreenSaverSuspend)(void* display, bool suspend);

// Where the panel goes in a client area of the size: keeps the aspect ratio, applies the zoom
// (0: enlarged until no bars are left), the vertical stretch and the offset, centred. False for
// a client area without width or height, where the panel stays as it is.
bool gsPanelLayout(const wxSize& client, const GSWindowSection& settings, wxRect& out);

class GSPanel : public wxWindow
{
public:
    explicit GSPanel(wxWindow* parent);
    ~GSPanel() override;

    // The X11 window of the panel and its display; 0 and null while the panel has none (not
    // realised yet, or not on an X11 display).
    unsigned long NativeWindow() const;
    void* NativeDisplay() const;

    void DoResize();
    void DoShowMouse();
    // Runs the command bound to the chord, then applies the settings when its row asks for it.
    void DirectKeyCommand(KeyChord chord);
    void DirectKeyCommand(const wxKeyEvent& event);
    void InitDefaultAccelerators();

    const KeyBindingMap& Accelerators() const { return *m_keys; }
    wxTimer& CursorTimer() { return m_cursorTimer; }
    bool CursorShown() const { return m_cursorShown; }
    bool HasFocusFlag() const { return m_hasFocus; }
    bool ScreenSaverHeld() const { return m_screenSaverHeld; }

    // The cursor timer's expiry.
    void OnHideMouseTimeout(wxTimerEvent& event);

private:
    class NoticeListener;

    void OnCloseWindow(wxCloseEvent& event);
    void OnResize(wxSizeEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnFocus(wxFocusEvent& event);
    void OnFocusLost(wxFocusEvent& event);
    void OnMouseEvent(wxMouseEvent& event);
    void OnLeftDclick(wxMouseEvent& event);
    void OnSettingsApplied();
    void HideCursor();
    // Holds the screen saver off exactly while the panel has the focus and the setting asks.
    void UpdateScreenSaver();

    std::unique_ptr<NoticeListener> m_listener;
    std::unique_ptr<KeyBindingMap> m_keys;
    wxTimer m_cursorTimer;
    bool m_cursorShown = true;
    bool m_hasFocus = false;
    bool m_screenSaverHeld = false;
    void* m_screenSaverDisplay = nullptr;
};

class GSWindowFrame : public wxFrame
{
public:
    GSWindowFrame(wxWindow* parent, const wxString& title);
    ~GSWindowFrame() override;

    bool Show(bool show = true) override;
    void SetFocus() override;
    bool ShowFullScreen(bool show, long style = wxFULLSCREEN_ALL) override;

    // Null while the panel does not exist.
    GSPanel* GetViewport() const;
    wxStaticText* OutputDisabledLabel() const;
    wxTimer& TitleTimer() { return *m_titleTimer; }
    ThreadLoadMeter& LoadMeter() { return *m_loadMeter; }

    // One tick of the title timer.
    void OnUpdateTitle(wxTimerEvent& event);

private:
    class PluginListener;
    class VmListener;
    class NoticeListener;

    void OnCloseWindow(wxCloseEvent& event);
    void OnMove(wxMoveEvent& event);
    void OnResize(wxSizeEvent& event);
    void OnActivate(wxActivateEvent& event);
    void OnVmResumed();
    void OnVmSuspended();
    void OnPluginsShutdown();
    void OnSettingsApplied();
    void CentreLabel();

    std::unique_ptr<NoticeListener> m_noticeListener;
    std::unique_ptr<VmListener> m_vmListener;
    std::unique_ptr<PluginListener> m_pluginListener;
    std::unique_ptr<wxTimer> m_titleTimer;
    int m_id_gspanel = -1;
    int m_id_OutputDisabled = -1;
    std::unique_ptr<ThreadLoadMeter> m_loadMeter;
};
