/*
 * Shows the program's log in a window that any thread can write to. QueueText appends to one
 * buffer under m_queueLock and splits it into runs of one colour; OnFlushRequest drains it into
 * the text control through FlushQueue. m_flushPending spares writers a second request, while
 * m_refreshLocked and a one-shot timer gather what arrives within 100 ms of a flush. Writers that
 * outrun the view are made to wait a little. Other threads reach the window through LogFrameLock,
 * and the menu handlers keep the settings and the log sources in step with the items.
 */
#include "gui/ProgramLogFrame.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gdk/gdk.h>
#include <gtk/gtk.h>

#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/statusbr.h>

#include "SystemBase/CoreConfig.h"
#include "SystemBase/LogSources.h"
#include "Utilities/IniSettings.h"
#include "Utilities/Translation.h"
#include "gui/AppConfig.h"
#include "gui/AppImages.h"
#include "gui/LudraApp.h"
#include "gui/MainFrame.h"
#include "gui/MessageBoxes.h"
#include "gui/dialogs/ConsoleLogTextCtrl.h"
#include "gui/dialogs/DialogWithHelpers.h"
#include "gui/dialogs/FileDialogs.h"
#include "gui/dialogs/ModalResponder.h"

wxDEFINE_EVENT(koEVT_LogWindow_Flush, wxCommandEvent);
wxDEFINE_EVENT(koEVT_LogWindow_SetTitle, wxCommandEvent);
wxDEFINE_EVENT(koEVT_LogWindow_Dock, wxCommandEvent);

namespace
{
struct ColorRow {
    unsigned char light[3];
    unsigned char dark[3];
};

// The row index is the colour number, so rows cannot be reordered. Rows 10 to 19 are the ones
// isStrong sets in bold.
const ColorRow colorRows[consoleColorCount] = {
    {{0, 0, 0}, {255, 255, 255}},       {{0, 128, 0}, {0, 160, 0}},
    {{128, 0, 0}, {180, 0, 0}},         {{0, 0, 128}, {32, 32, 204}},
    {{160, 0, 160}, {160, 0, 160}},     {{160, 120, 0}, {160, 120, 0}},
    {{108, 108, 108}, {128, 128, 128}}, {{128, 180, 180}, {128, 180, 180}},
    {{180, 180, 128}, {180, 180, 128}}, {{160, 160, 160}, {160, 160, 160}},

    {{0, 0, 0}, {255, 255, 255}},       {{128, 0, 0}, {180, 0, 0}},
    {{0, 128, 0}, {0, 160, 0}},         {{0, 0, 128}, {32, 32, 204}},
    {{160, 0, 160}, {160, 0, 160}},     {{160, 120, 0}, {160, 120, 0}},
    {{108, 108, 108}, {128, 128, 128}}, {{128, 180, 180}, {128, 180, 180}},
    {{180, 180, 128}, {180, 180, 128}}, {{160, 160, 160}, {160, 160, 160}},

    {{0, 0, 0}, {208, 208, 208}},
};

bool isStrong(int color)
{
    return color >= 10 && color <= 19;
}

const wxColour lightBackground(230, 235, 242);
const wxColour darkBackgroundAtStart(0, 0, 0);
// Used when the theme is picked from the menu; a window created with the dark theme starts with
// the black above.
const wxColour darkBackgroundFromMenu(24, 24, 24);

// Characters the view should hold, 524288. FlushQueue removes old text from the head when a flush
// would go beyond it.
const int viewCharLimit = 0x80000;
// Limits on the queue, not the view: a writer off the GUI thread waits once more than 1048576
// characters or more than 256 runs are queued.
const int throttleChars = 0x100000;
const int throttleSections = 256;
const int frozenFlushSections = 64;

// A main thread id of 0 means none is known yet; the caller is then treated as the GUI thread and
// works on the window directly.
bool onGuiThreadOrUnknown()
{
    return Threading::IsGuiThread() || Threading::MainThreadId() == 0;
}

// Every name but "Dark", in any letter case, means the light theme, an empty one included.
bool isDarkTheme(const wxString& theme)
{
    return theme.CmpNoCase(L"Dark") == 0;
}

ProgramLogSection& conf()
{
    return uiConfig().ProgramLog;
}

// Flush requests nest when a flush writes to the console itself.
int flushNesting = 0;
} // namespace

// ---------------------------------------------------------------------------------------------
// The colour table

ColorArray::ColorArray(int fontSize)
{
    SetFont(fontSize);
    SetColorScheme_Default();
}

// Strong colours get a bold face one point larger: size 8 gives 8 for the plain rows and 9 for the
// bold ones. Text colours are not touched, so font and scheme can be changed independently.
void ColorArray::SetFont(int fontSize)
{
    m_baseFont = guiFixedFont(fontSize);
    const wxFont bold = guiFixedFont(fontSize + 1, wxFONTWEIGHT_BOLD);
    for (int c = 0; c < consoleColorCount; ++c)
        m_table[c].SetFont(isStrong(c) ? bold : m_baseFont);
}

void ColorArray::SetColorScheme_Default()
{
    for (int c = 0; c < consoleColorCount; ++c)
        m_table[c].SetTextColour(
            wxColour(colorRows[c].light[0], colorRows[c].light[1], colorRows[c].light[2]));
}

void ColorArray::SetColorScheme_Dark()
{
    for (int c = 0; c < consoleColorCount; ++c)
        m_table[c].SetTextColour(wxColour(colorRows[c].dark[0], colorRows[c].dark[1], colorRows[c].dark[2]));
}

const wxTextAttr& ColorArray::operator[](int color) const
{
    // Any number outside the table, negative ones included, takes the last row.
    if (color < 0 || color >= consoleColorCount) return m_table[consoleColorCount - 1];
    return m_table[color];
}

// ---------------------------------------------------------------------------------------------
// Console sources

LogSource* const consoleLogSlots[consoleLogSlotCount] = {
    &consoleLogEeOut, &consoleLogIopOut, &consoleLogEeRecPerf, nullptr,
    &consoleLogElf,   nullptr,           &consoleLogSysEvents, &koThreadLogSource,
};

namespace
{
// Indexed like consoleLogSlots: a change to the order there must be made here too. The entries of
// empty slots are not used.
const bool consoleLogSlotDefaults[consoleLogSlotCount] = {true,  true,  false, false,
                                                          false, false, false, false};
}

// One routine for both directions: each value starts as the current state, which a save writes out
// and a load replaces. Setting the source afterwards therefore changes nothing on a save.
void consoleLogSourcesLoadSave(IniSettings& ini)
{
    ScopedSettingsPath path(ini, L"ConsoleLogSources");
    ini.ValueBool(L"Devel", diagConsoleEnabled, false);
    for (int slot = 0; slot < consoleLogSlotCount; ++slot) {
        LogSource* source = consoleLogSlots[slot];
        // An empty slot has no key, but keeps its number, on which the menu ids depend.
        if (!source) continue;
        bool enabled = source->IsEnabled();
        ini.ValueBool(L"." + source->GetName(), enabled, consoleLogSlotDefaults[slot]);
        source->SetEnabled(enabled);
    }
}

// ---------------------------------------------------------------------------------------------
// Construction

ProgramLogFrame::ProgramLogFrame(wxWindow* parent, const wxString& title, const ProgramLogSection& settings)
    : wxFrame(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_FRAME_STYLE, L"frame"),
      m_flushUnlocker(this), m_colorTable(settings.FontSize), m_sections(0, L"ConsoleLog::QueueColorSection"),
      m_buffer(L"ConsoleLog::QueueBuffer")
{
    m_textCtrl = new ConsoleLogTextCtrl(this);
    m_sections.ChunkSize = 1024;
    m_buffer.ChunkSize = 0x2000;

    SetMenuBar(new wxMenuBar);
    SetIcons(ludraApp().GetImages().GetIconBundle());

    // The parameter is used here rather than conf(), so the window takes its first look from the
    // settings it is given.
    if (isDarkTheme(settings.Theme)) {
        m_colorTable.SetColorScheme_Dark();
        m_textCtrl->SetBackgroundColour(darkBackgroundAtStart);
    } else {
        m_colorTable.SetColorScheme_Default();
        m_textCtrl->SetBackgroundColour(lightBackground);
    }
    m_textCtrl->SetDefaultStyle(m_colorTable[Color_Default]);
    m_textCtrl->SetFont(m_colorTable.BaseFont());

    wxMenu* log = new wxMenu;
    wxMenu* sources = new wxMenu;
    wxMenu* appearance = new wxMenu;
    log->Append(wxID_SAVE, guiTranslate(L"&Save..."), guiTranslate(L"Save log contents to file"));
    log->Append(wxID_CLEAR, guiTranslate(L"C&lear"), guiTranslate(L"Clear the log window contents"));
    log->AppendSeparator();
    log->AppendSubMenu(appearance, guiTranslate(L"Appearance"));
    log->AppendSeparator();
    log->Append(wxID_CLOSE, guiTranslate(L"&Close"),
                guiTranslate(L"Close this log window; contents are preserved"));

    appearance->AppendRadioItem(LogMenu_FontSmall, guiTranslate(L"Small"),
                                guiTranslate(L"Fits a lot of log in a microcosmically small area."));
    appearance->AppendRadioItem(LogMenu_FontNormal, guiTranslate(L"Normal"),
                                guiTranslate(L"It's what I use (the programmer guy)."));
    appearance->AppendRadioItem(LogMenu_FontLarge, guiTranslate(L"Large"),
                                guiTranslate(L"Its nice and readable."));
    appearance->AppendRadioItem(LogMenu_FontHuge, guiTranslate(L"Huge"),
                                guiTranslate(L"In case you have a really high res display."));
    appearance->AppendSeparator();
    appearance->AppendRadioItem(LogMenu_ThemeLight, guiTranslate(L"Light theme"),
                                guiTranslate(L"Default soft-tone color scheme."));
    appearance->AppendRadioItem(
        LogMenu_ThemeDark, guiTranslate(L"Dark theme"),
        guiTranslate(L"Classic black color scheme for people who enjoy having text seared "
                     L"into their optic nerves."));
    appearance->AppendSeparator();
    appearance->AppendCheckItem(
        wxID_ANY, guiTranslate(L"Always on Top"),
        guiTranslate(L"When checked the log window will be visible over other foreground "
                     L"windows."));
    const int sizes[] = {7, 8, 10, 12};
    // Relies on the four font ids being consecutive and in the order of sizes: 10 is at index 2
    // and checks LogMenu_FontSmall + 2, the Large item. A size outside the list checks nothing
    // here.
    for (int k = 0; k < 4; ++k)
        if (sizes[k] == settings.FontSize) appearance->Check(LogMenu_FontSmall + k, true);

    sources->AppendCheckItem(LogMenu_DevVerbose, guiTranslate(L"Dev/Verbose"),
                             guiTranslate(L"Shows LUDRA developer logs"));
    sources->AppendCheckItem(LogMenu_CdvdVerbose, guiTranslate(L"CDVD reads"),
                             guiTranslate(L"Shows disk read activity"));
    sources->AppendSeparator();
    for (int slot = 0; slot < consoleLogSlotCount; ++slot) {
        const LogSource* source = consoleLogSlots[slot];
        // An empty slot becomes a separator, so the gaps in consoleLogSlots also shape the menu.
        if (!source) {
            sources->AppendSeparator();
            continue;
        }
        // The id carries the slot number, which OnSource gets back by subtracting
        // LogMenu_SourceFirst.
        sources->AppendCheckItem(LogMenu_SourceFirst + slot, guiTranslate(source->GetShortName()),
                                 source->GetDescription());
    }
    sources->AppendSeparator();
    sources->Append(LogMenu_EnableAll, guiTranslate(L"Enable all"),
                    guiTranslate(L"Enables all log source filters."));
    sources->Append(LogMenu_DisableAll, guiTranslate(L"Disable all"),
                    guiTranslate(L"Disables all log source filters."));

    GetMenuBar()->Append(log, guiTranslate(L"&Log"));
    GetMenuBar()->Append(sources, guiTranslate(L"&Sources"));

    CreateStatusBar(1, wxSTB_DEFAULT_STYLE, wxID_ANY, L"status_line");
    SetSize(wxRect(settings.DisplayPosition, settings.DisplaySize));
    Show(settings.Visible);

    // Bound only after the frame has been placed and shown, so move and size events sent during
    // those calls do not reach the handlers that write to the settings.
    Bind(koEVT_LogWindow_Flush, &ProgramLogFrame::OnFlushEvent, this);
    Bind(koEVT_LogWindow_SetTitle, &ProgramLogFrame::OnSetTitle, this);
    Bind(koEVT_LogWindow_Dock, &ProgramLogFrame::OnDock, this);
    Bind(wxEVT_TIMER, &ProgramLogFrame::OnFlushUnlocker, this, m_flushUnlocker.GetId());
    Bind(wxEVT_MENU, &ProgramLogFrame::OnShow, this, wxID_OPEN);
    Bind(wxEVT_MENU, &ProgramLogFrame::OnClose, this, wxID_CLOSE);
    Bind(wxEVT_MENU, &ProgramLogFrame::OnSave, this, wxID_SAVE);
    Bind(wxEVT_MENU, &ProgramLogFrame::OnClear, this, wxID_CLEAR);
    Bind(wxEVT_MENU, &ProgramLogFrame::OnFontSize, this, LogMenu_FontSmall, LogMenu_FontHuge);
    Bind(wxEVT_MENU, &ProgramLogFrame::OnTheme, this, LogMenu_ThemeLight, LogMenu_ThemeDark);
    Bind(wxEVT_MENU, &ProgramLogFrame::OnDevVerbose, this, LogMenu_DevVerbose);
    Bind(wxEVT_MENU, &ProgramLogFrame::OnCdvdVerbose, this, LogMenu_CdvdVerbose);
    // Covers the ids of all slots. Empty ones have no item, and OnSource checks for them as well.
    Bind(wxEVT_MENU, &ProgramLogFrame::OnSource, this, LogMenu_SourceFirst,
         LogMenu_SourceFirst + consoleLogSlotCount - 1);
    // One handler for both commands, bound as an id range; OnEnableAll tells them apart by the id.
    Bind(wxEVT_MENU, &ProgramLogFrame::OnEnableAll, this, LogMenu_EnableAll, LogMenu_DisableAll);
    Bind(wxEVT_MOVE, &ProgramLogFrame::OnMoveAround, this);
    Bind(wxEVT_SIZE, &ProgramLogFrame::OnResize, this);
    Bind(wxEVT_ACTIVATE, &ProgramLogFrame::OnActivate, this);
    Bind(wxEVT_CLOSE_WINDOW, &ProgramLogFrame::OnCloseEvent, this);

    SyncSourceItems();
    GetMenuBar()->Check(isDarkTheme(settings.Theme) ? LogMenu_ThemeDark : LogMenu_ThemeLight, true);
}

ProgramLogFrame::~ProgramLogFrame()
{
    // Writers on other threads reach the window only under the application's window lock,
    // which forgetting the window takes: none is left inside the queue afterwards.
    if (LudraApp* app = existingLudraApp()) app->ForgetProgramLogWindow(GetId());
    m_flushUnlocker.Stop();
}

// Copies the actual state of the switches into the check marks. Needed after any change that does
// not come from clicking the item itself, as in OnEnableAll.
void ProgramLogFrame::SyncSourceItems()
{
    wxMenuBar* bar = GetMenuBar();
    const auto set = [bar](int id, bool on) {
        wxMenuItem* item = bar->FindItem(id);
        if (item && item->IsCheckable()) item->Check(on);
    };
    set(LogMenu_DevVerbose, diagConsoleEnabled);
    set(LogMenu_CdvdVerbose, uiConfig().Core.CdvdVerboseReads);
    for (int slot = 0; slot < consoleLogSlotCount; ++slot)
        if (consoleLogSlots[slot]) set(LogMenu_SourceFirst + slot, consoleLogSlots[slot]->IsEnabled());
}

// ---------------------------------------------------------------------------------------------
// The queue

bool ProgramLogFrame::QueueText(int color, const wxString& text)
{
    Threading::koThread::TestCancel();
    const bool onGui = onGuiThreadOrUnknown();
    // Guards the buffer, the runs and the counters from here on. It is let go before anything that
    // flushes or waits, because the flush takes the same lock.
    Threading::ScopedMutexLock lock(m_queueLock);

    const int length = static_cast<int>(text.length());
    // A new run starts when the queue is empty or the colour changes; Color_Current continues the
    // last run. The first run starts at index 1: "ab" fills 1 and 2 with a 0 at 3, then "c" in
    // another colour starts at 4 with its 0 at 5. In the same colour, "c" would overwrite the 0 at
    // 3.
    if (m_sections.GetLength() == 0 ||
        (color != Color_Current && color != m_sections[m_sections.GetLength() - 1].color)) {
        // Steps over the 0 that ends the previous run.
        ++m_queuedChars;
        m_sections.Add(ColorSection{color, m_queuedChars});
    }
    // One more than the text, for the closing 0. With m_queuedChars at 1 and two characters, 4
    // elements are needed, index 0 being unused.
    const int needed = m_queuedChars + length + 1;
    if (needed > m_buffer.GetLength()) m_buffer.ExactAlloc(needed);
    if (length) std::memcpy(m_buffer.GetPtr(m_queuedChars), text.wc_str(), length * sizeof(wchar_t));
    m_queuedChars += length;
    m_buffer[m_queuedChars] = 0;

    // Only the writer that turns the flag on asks for a flush; later ones just add to the queue.
    // The flag goes off in OnFlushRequest, when the timer's flush passes false.
    if (!m_flushPending) {
        m_flushPending = true;
        lock.Release();
        if (onGui) {
            // During the 100 ms after a flush the text stays queued and the timer's flush brings
            // it out.
            if (!m_refreshLocked) {
                OnFlushRequest(true);
                m_flushUnlocker.StartOnce(100);
                m_refreshLocked = true;
            }
            return false;
        }
        // Off the GUI thread the window's controls must not be touched, so the flush is requested
        // by an event. wxQueueEvent takes ownership of it.
        wxQueueEvent(this, new wxCommandEvent(koEVT_LogWindow_Flush));
        lock.Acquire();
    }

    // The GUI thread is exempt: it does the flushing and would wait for itself.
    if (!onGui && (m_queuedChars > throttleChars || m_sections.GetLength() > throttleSections)) {
        // Counted under the lock before waiting, so a flush that runs between the release and the
        // wait still posts for this writer.
        ++m_waitingWriters;
        lock.Release();
        // The wait is bounded because the caller may hold the application's window lock, and a GUI
        // thread blocked on that lock cannot flush. True is returned only when this wait succeeds;
        // the text is queued in either case.
        if (m_queueFlushed.WaitWithoutYield(wxTimeSpan::Milliseconds(250))) return true;
        lock.Acquire();
        // A flush may have reset the count between the timeout and the lock, so it must not be
        // driven below zero.
        if (m_waitingWriters > 0) --m_waitingWriters;
        return false;
    }
    return false;
}

void ProgramLogFrame::OnFlushEvent(wxCommandEvent&)
{
    // A flush has just been done. m_flushPending stays on, so writers send no further events until
    // the timer fires.
    if (m_refreshLocked) return;
    OnFlushRequest(true);
    m_flushUnlocker.StartOnce(100);
    m_refreshLocked = true;
}

// Ends the quiet period. If one line is shown at 0 ms and others arrive at 10 and 90 ms, both
// appear here at about 100 ms. Passing false then lets the next writer request a flush at once.
void ProgramLogFrame::OnFlushUnlocker(wxTimerEvent&)
{
    m_refreshLocked = false;
    OnFlushRequest(false);
}

// Drains the queue and wakes the waiting writers; pending is the value m_flushPending has
// afterwards. True keeps writers silent because the callers that pass it start the timer, which
// flushes again.
void ProgramLogFrame::OnFlushRequest(bool pending)
{
    struct Nesting {
        Nesting() { ++flushNesting; }
        ~Nesting() { --flushNesting; }
    } nesting;
    // An inner request must end before the lock below: the outer one already holds it and is
    // working through the runs. The destructor of nesting restores the count on this return too.
    if (flushNesting > 1) return;

    Threading::ScopedMutexLock lock(m_queueLock);
    if (m_queuedChars != 0) FlushQueue();
    // One post for each counted writer, even if the queue was empty. This leaves the count at 0.
    for (; m_waitingWriters > 0; --m_waitingWriters)
        m_queueFlushed.Post();
    m_flushPending = pending;
}

// Moves the queue into the text control run by run. The caller must hold m_queueLock, since the
// buffer and the runs are read without taking it here.
void ProgramLogFrame::FlushQueue()
{
    const int count = m_sections.GetLength();
    int length = static_cast<int>(m_textCtrl->GetLastPosition());

    if (length + m_queuedChars > viewCharLimit) {
        // The new text alone fills the view, or all but 10 characters of it, so nothing old is
        // worth keeping.
        if (viewCharLimit - m_queuedChars <= 10) {
            m_textCtrl->Clear();
            length = 0;
        } else {
            // A whole block at a time, so that a steady trickle does not cut at the view's head
            // on every flush.
            const int needed = length + m_queuedChars - viewCharLimit;
            // Takes at least 0x20000 (131072) characters where there are that many. With 524000 in
            // the view and 1000 queued, 712 would be enough, but 131072 go and 392928 remain, so
            // the next flushes need no cut.
            int removed = m_queuedChars >= 0x20000 ? m_queuedChars : std::max(needed, 0x20000);
            // The view may hold less than the block.
            removed = std::min(removed, length);
            m_textCtrl->Remove(0, removed);
            length -= removed;
        }
    }
    // WriteText inserts at the cursor, which the user may have moved; this puts it back at the
    // end.
    m_textCtrl->SetInsertionPoint(length);

    // With more than 64 runs, repainting is held back until all are written. Freeze and Thaw must
    // stay paired.
    const bool frozen = count > frozenFlushSections;
    if (frozen) m_textCtrl->Freeze();
    for (int i = 0; i < count; ++i) {
        const ColorSection& section = m_sections[i];
        // Color_Current leaves the style of the previous run in force, also across flushes.
        if (section.color != Color_Current) m_textCtrl->SetDefaultStyle(m_colorTable[section.color]);
        // Reads up to the 0 that QueueText keeps behind each run, which is why runs need no stored
        // length.
        m_textCtrl->WriteText(wxString(m_buffer.GetPtr(section.startPos)));
    }
    if (frozen) m_textCtrl->Thaw();

    // The view does not jump to the end while the user is holding the scroll bar's thumb.
    if (!m_textCtrl->IsThumbHeld()) m_textCtrl->ShowEnd();
    // Both are reset together: QueueText starts a run when there are none and counts its position
    // from this value.
    m_queuedChars = 0;
    m_sections.Clear();
}

// This and the getters below take the lock for one read; the value may be outdated as soon as it
// is returned.
int ProgramLogFrame::WaitingWriters()
{
    Threading::ScopedMutexLock lock(m_queueLock);
    return m_waitingWriters;
}

int ProgramLogFrame::QueuedChars()
{
    Threading::ScopedMutexLock lock(m_queueLock);
    return m_queuedChars;
}

int ProgramLogFrame::QueuedSections()
{
    Threading::ScopedMutexLock lock(m_queueLock);
    return m_sections.GetLength();
}

int ProgramLogFrame::AllocatedSections()
{
    Threading::ScopedMutexLock lock(m_queueLock);
    return m_sections.GetAllocated();
}

int ProgramLogFrame::BufferLength()
{
    Threading::ScopedMutexLock lock(m_queueLock);
    return m_buffer.GetLength();
}

// ---------------------------------------------------------------------------------------------
// Commands

void ProgramLogFrame::OnShow(wxCommandEvent&)
{
    Show();
}

void ProgramLogFrame::OnClose(wxCommandEvent&)
{
    // Without force the close event can be vetoed, so OnCloseWindow hides the window and its text
    // survives.
    Close(false);
}

void ProgramLogFrame::OnClear(wxCommandEvent&)
{
    m_textCtrl->Clear();
}

// Rebuilds the table from the settings, so callers must store the new value first. Text already in
// the view is not restyled.
void ProgramLogFrame::RebuildStyles()
{
    m_colorTable.SetFont(conf().FontSize);
    if (isDarkTheme(conf().Theme))
        m_colorTable.SetColorScheme_Dark();
    else
        m_colorTable.SetColorScheme_Default();
    m_textCtrl->SetDefaultStyle(m_colorTable[Color_White]);
}

void ProgramLogFrame::OnFontSize(wxCommandEvent& event)
{
    int size = 8;
    switch (event.GetId()) {
    case LogMenu_FontSmall:
        size = 7;
        break;
    case LogMenu_FontNormal:
        size = 8;
        break;
    case LogMenu_FontLarge:
        size = 10;
        break;
    case LogMenu_FontHuge:
        size = 12;
        break;
    }
    // Picking the size already in use costs no rebuild.
    if (size == conf().FontSize) return;
    conf().FontSize = size;
    RebuildStyles();
}

void ProgramLogFrame::OnTheme(wxCommandEvent& event)
{
    // Colours and background are applied before the comparison below, so choosing the current
    // theme again still has an effect: a dark window started on black goes to the menu's dark
    // grey.
    const bool dark = event.GetId() == LogMenu_ThemeDark;
    if (dark) {
        m_colorTable.SetColorScheme_Dark();
        m_textCtrl->SetBackgroundColour(darkBackgroundFromMenu);
    } else {
        m_colorTable.SetColorScheme_Default();
        m_textCtrl->SetBackgroundColour(lightBackground);
    }
    m_textCtrl->Refresh();
    const wxString name = dark ? L"Dark" : L"Default";
    // The settings hold a name, "Dark" or "Default", and it is compared without regard to case.
    if (name.CmpNoCase(conf().Theme) == 0) return;
    conf().Theme = name;
    RebuildStyles();
}

void ProgramLogFrame::OnDevVerbose(wxCommandEvent& event)
{
    diagConsoleEnabled = event.IsChecked();
}

void ProgramLogFrame::OnCdvdVerbose(wxCommandEvent& event)
{
    // There are two copies of the switch and both must change: SyncSourceItems reads the one in
    // uiConfig() to set the check mark.
    uiConfig().Core.CdvdVerboseReads = event.IsChecked();
    coreConfig.CdvdVerboseReads = event.IsChecked();
}

void ProgramLogFrame::OnSource(wxCommandEvent& event)
{
    const int slot = event.GetId() - LogMenu_SourceFirst;
    if (slot >= 0 && slot < consoleLogSlotCount && consoleLogSlots[slot])
        consoleLogSlots[slot]->SetEnabled(event.IsChecked());
}

void ProgramLogFrame::OnEnableAll(wxCommandEvent& event)
{
    const bool enable = event.GetId() == LogMenu_EnableAll;
    for (LogSource* source : consoleLogSlots)
        if (source) source->SetEnabled(enable);
    SyncSourceItems();
}

void ProgramLogFrame::OnSetTitle(wxCommandEvent& event)
{
    SetTitle(event.GetString());
}

void ProgramLogFrame::OnDock(wxCommandEvent&)
{
    DockToMainFrame();
}

// Goes to the stored position; nothing is computed from the main frame here.
void ProgramLogFrame::DockToMainFrame()
{
    SetPosition(conf().DisplayPosition);
}

// ---------------------------------------------------------------------------------------------
// Window events

void ProgramLogFrame::OnMoveAround(wxMoveEvent& event)
{
    event.Skip();
    // A hidden, minimised or dying window may report positions that must not replace the stored
    // one.
    if (IsBeingDeleted() || !IsShown() || IsIconized()) return;
    ProgramLogSection& settings = conf();
    if (wxWindow* parent = GetParent()) {
        const wxRect frame = parent->GetScreenRect();
        const int right = frame.x + frame.width - 1;
        // A 16 by 16 zone around the parent's top right corner. A parent at x 100 with width 800
        // has its right edge at 899, so x from 891 to 906 snaps and the log moves to 900. That
        // lies inside the zone again, so a move event caused by the snap leaves the window where
        // it is.
        const wxRect snap(right - 8, frame.y - 8, 16, 16);
        if (snap.Contains(GetPosition())) {
            settings.AutoDock = true;
            SetPosition(wxPoint(right + 1, frame.y));
        } else {
            settings.AutoDock = false;
        }
    }
    // Read again after a possible snap, so the docked position is stored, not the one the user
    // dropped the window at.
    settings.DisplayPosition = GetPosition();
}

void ProgramLogFrame::OnResize(wxSizeEvent& event)
{
    event.Skip();
    conf().DisplaySize = GetSize();
}

void ProgramLogFrame::OnActivate(wxActivateEvent& event)
{
    event.Skip();
    LudraApp* app = existingLudraApp();
    MainFrame* main = app ? app->GetMainFramePtr() : nullptr;
    // Either window may lack a native widget while the program starts or ends.
    if (!main || !main->GetHandle() || !GetHandle()) return;
    GdkWindow* below = gtk_widget_get_window(main->GetHandle());
    GdkWindow* above = gtk_widget_get_window(GetHandle());
    // Restacking touches neither the focus nor the geometry.
    if (below && above) gdk_window_restack(below, above, FALSE);
}

void ProgramLogFrame::OnCloseEvent(wxCloseEvent& event)
{
    OnCloseWindow(event);
}

void ProgramLogFrame::OnCloseWindow(wxCloseEvent& event)
{
    // A close that can be vetoed only hides the window. With a parent, the hidden state is also
    // stored and the main menu's console item is unchecked to match.
    if (event.CanVeto()) {
        Hide();
        if (GetParent()) {
            conf().Visible = false;
            if (MainFrame* main = dynamic_cast<MainFrame*>(GetParent()))
                if (wxMenuBar* bar = main->GetMenuBar())
                    if (wxMenuItem* item = bar->FindItem(MenuId_Console)) item->Check(false);
        }
        return;
    }
    // Forgotten before Destroy, because wxWidgets may delete a frame later than this call; until
    // then no other thread may pick up the pointer.
    if (LudraApp* app = existingLudraApp()) app->ForgetProgramLogWindow(GetId());
    Destroy();
}

// ---------------------------------------------------------------------------------------------
// Saving the log

void ProgramLogFrame::OnSave(wxCommandEvent&)
{
    SaveLog();
}

namespace
{
// write may take fewer bytes than offered: if 6 of 10 go out, the loop goes on with the last 4. An
// interrupted call is repeated; any other error, or no progress, gives false.
bool writeAll(int fd, const char* data, size_t size)
{
    while (size) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}
} // namespace

// Saves what the text control holds, so text cut from the head by FlushQueue or still waiting in
// the queue is not in the file.
void ProgramLogFrame::SaveLog()
{
    ChosenPathFileDialog chooser(this, wxString::Format(guiTranslate(L"Save %s file"), L"log"), wxString(),
                                 L"log.txt", wxString::Format(L"*.%s", L"txt"), wxFD_SAVE);
    if (runModalDialog(chooser) != wxID_OK) return;
    const wxString path = chooser.GetPath();
    if (path.IsEmpty()) return;
    const wxScopedCharBuffer target = path.utf8_str();

    // "No" writes a new file beside the old one and renames it over it, so that a failed save
    // keeps the old log.
    wxString temporary;
    int fd;
    struct stat info;
    if (::stat(target.data(), &info) != 0) {
        // O_EXCL makes this fail if the file has appeared since the check, rather than write over
        // it without asking.
        fd = ::open(target.data(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd < 0) {
            wxLogError(L"can't create file '%s'", path);
            return;
        }
    } else {
        const wxString question = wxString::Format(
            guiTranslate(L"Append log to file '%s' (choosing [No] will overwrite it)?"), path);
        const int answer = MessageDialogs::ShowWithButtons(guiTranslate(L"Save log question"), question,
                                                           MessageButtons().Yes().No().Cancel());
        if (answer == wxID_YES) {
            fd = ::open(target.data(), O_WRONLY | O_APPEND | O_CREAT, 0600);
            if (fd < 0) {
                wxLogError(L"can't open file '%s'", path);
                return;
            }
        } else if (answer == wxID_NO) {
            // Being in the same directory, the temporary file can be renamed over the target. A
            // non-empty name also marks this mode for the steps at the end.
            temporary = path + L".tmp";
            fd = ::open(temporary.utf8_str().data(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            if (fd < 0) {
                wxLogError(L"can't create file '%s'", temporary);
                return;
            }
        } else {
            // Cancel, or any other answer, leaves before a file has been opened.
            return;
        }
    }

    bool written = true;
    const int lines = m_textCtrl->GetNumberOfLines();
    for (int i = 0; i < lines && written; ++i) {
        // The buffer may point into the text's own storage: the text must outlive it.
        const wxString line = m_textCtrl->GetLineText(i) + L"\r\n";
        const wxScopedCharBuffer utf8 = line.utf8_str();
        written = writeAll(fd, utf8.data(), utf8.length());
    }
    if (!written) wxLogError(L"Can't save log contents to file.");
    // Some write errors only surface at close, so a failure here also prevents the rename.
    if (::close(fd) != 0) {
        wxLogError(L"can't close file descriptor %d", fd);
        written = false;
    }
    // When appending or creating, the target was written directly and there is nothing to rename;
    // after a failure it keeps whatever was written.
    if (temporary.IsEmpty()) return;
    if (written && std::rename(temporary.utf8_str().data(), target.data()) == 0) return;
    if (written) wxLogError(L"Can't save log contents to file.");
    // Reached when writing, closing or renaming failed: the temporary file goes and the old log
    // stays.
    std::remove(temporary.utf8_str().data());
}

// ---------------------------------------------------------------------------------------------
// The window for writers on any thread

LogFrameLock::LogFrameLock()
{
    LudraApp* app = existingLudraApp();
    if (!app) return;
    // The GUI thread goes without the lock, since it is also the thread that closes and deletes
    // the window.
    if (!onGuiThreadOrUnknown()) {
        m_lock = &app->WindowLock();
        m_lock->Acquire();
    }
    // Read only once the lock is held, so that the window cannot be forgotten between the lookup
    // and its use. It may be null, which users of the lock must check.
    m_frame = app->GetProgramLog();
}

LogFrameLock::~LogFrameLock()
{
    // Set only where the constructor acquired the lock, so the GUI thread releases nothing.
    if (m_lock) m_lock->Release();
}
