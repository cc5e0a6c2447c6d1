// The program log window: a coloured, read-only view of the console. Any thread writes into it
// through a queue that the GUI thread drains, at most once every 100 ms while text keeps coming,
// so that a flood of output cannot freeze the interface.
#pragma once

#include <array>

#include <wx/frame.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include "Utilities/SafeArray.h"
#include "Utilities/Threading.h"

struct ProgramLogSection;
class ConsoleLogTextCtrl;
class IniSettings;
class LogSource;

// One text style per console colour: 0 to 9 the plain colours, 10 to 19 their strong forms, 20
// the default.
const int consoleColorCount = 21;

class ColorArray
{
public:
    explicit ColorArray(int fontSize = 8);

    // Plain weight at the size for 0 to 9 and 20, bold one point larger for the strong ones.
    void SetFont(int fontSize);
    void SetColorScheme_Default();
    void SetColorScheme_Dark();

    // A colour outside the table gets the default style.
    const wxTextAttr& operator[](int color) const;
    const wxFont& BaseFont() const { return m_baseFont; }

private:
    std::array<wxTextAttr, consoleColorCount> m_table;
    wxFont m_baseFont;
};

// One queued run of text in one colour; -1 keeps the view's current style. The run ends at the
// 0 that follows it in the queue's buffer.
struct ColorSection {
    int color;
    int startPos;
};

// The log window's own commands; the others are the toolkit's (show 5000, close 5001, save 5003,
// clear 5034).
enum ProgramLogMenuId {
    LogMenu_FontSmall = 16,
    LogMenu_FontNormal = 17,
    LogMenu_FontLarge = 18,
    LogMenu_FontHuge = 19,
    LogMenu_ThemeLight = 32,
    LogMenu_ThemeDark = 33,
    LogMenu_EnableAll = 48,
    LogMenu_DisableAll = 49,
    LogMenu_DevVerbose = 50,
    LogMenu_CdvdVerbose = 51,
    LogMenu_SourceFirst = 256,
};

// The console sources of the "&Sources" menu, by slot; an empty slot is a separator.
const int consoleLogSlotCount = 8;
extern LogSource* const consoleLogSlots[consoleLogSlotCount];

// The "ConsoleLogSources" group of the UI ini: the developer switch and each source's switch.
void consoleLogSourcesLoadSave(IniSettings& ini);

wxDECLARE_EVENT(koEVT_LogWindow_Flush, wxCommandEvent);
wxDECLARE_EVENT(koEVT_LogWindow_SetTitle, wxCommandEvent);
wxDECLARE_EVENT(koEVT_LogWindow_Dock, wxCommandEvent);

class ProgramLogFrame : public wxFrame
{
public:
    // The settings are read here; later changes go to the live settings record.
    ProgramLogFrame(wxWindow* parent, const wxString& title, const ProgramLogSection& settings);
    ~ProgramLogFrame() override;

    // Any thread. True when the caller was throttled and then released: it must let the GUI
    // thread go through its idle queue before it writes again.
    bool QueueText(int color, const wxString& text);
    // GUI thread: writes the queue into the view and releases the waiting writers.
    void OnFlushRequest(bool pending);

    virtual void DockToMainFrame();
    virtual void OnCloseWindow(wxCloseEvent& event);

    ConsoleLogTextCtrl* TextView() const { return m_textCtrl; }
    const ColorArray& ColorTable() const { return m_colorTable; }
    // The queue's state, under its lock.
    int WaitingWriters();
    int QueuedChars();
    int QueuedSections();
    // The queue's storage, which a flush empties but does not free.
    int AllocatedSections();
    int BufferLength();

protected:
    // GUI thread, under the queue's lock.
    void FlushQueue();
    // The styles for the size and the theme in force; the view's style for new text becomes
    // colour 9's.
    void RebuildStyles();
    void SyncSourceItems();
    void SaveLog();

    void OnFlushEvent(wxCommandEvent& event);
    void OnFlushUnlocker(wxTimerEvent& event);
    void OnShow(wxCommandEvent& event);
    void OnClose(wxCommandEvent& event);
    void OnSave(wxCommandEvent& event);
    void OnClear(wxCommandEvent& event);
    void OnFontSize(wxCommandEvent& event);
    void OnTheme(wxCommandEvent& event);
    void OnDevVerbose(wxCommandEvent& event);
    void OnCdvdVerbose(wxCommandEvent& event);
    void OnSource(wxCommandEvent& event);
    void OnEnableAll(wxCommandEvent& event);
    void OnSetTitle(wxCommandEvent& event);
    void OnDock(wxCommandEvent& event);
    void OnMoveAround(wxMoveEvent& event);
    void OnResize(wxSizeEvent& event);
    void OnActivate(wxActivateEvent& event);
    void OnCloseEvent(wxCloseEvent& event);

    ConsoleLogTextCtrl* m_textCtrl = nullptr;
    wxTimer m_flushUnlocker;
    ColorArray m_colorTable;
    Threading::Semaphore m_queueFlushed;
    Threading::Mutex m_queueLock;
    SafeList<ColorSection> m_sections;
    SafeArray<wchar_t> m_buffer;
    int m_queuedChars = 0;
    bool m_refreshLocked = false;
    bool m_flushPending = false;
    int m_waitingWriters = 0;
};

// The application's program log window for the scope: off the GUI thread (once it is known) the
// application's window lock is held, so that the window cannot go away under the caller.
class LogFrameLock
{
public:
    LogFrameLock();
    ~LogFrameLock();
    LogFrameLock(const LogFrameLock&) = delete;
    LogFrameLock& operator=(const LogFrameLock&) = delete;

    // Null when there is no window.
    ProgramLogFrame* Frame() const { return m_frame; }

private:
    Threading::RecursiveMutex* m_lock = nullptr;
    ProgramLogFrame* m_frame = nullptr;
};
