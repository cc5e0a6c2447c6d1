/*
 * Turns key presses into commands. A fixed table pairs command ids with handlers, BuildCommandMap
 * indexes it by id, and KeyBindingMap::Bind stores a row under a chord, which the keys ini may
 * change; the command map must therefore exist before keys are bound. At a press, keyChordOf packs
 * key and modifiers into one number, Find returns the row and the caller runs its handler. The
 * handlers share the user interface settings and write their results there, then move the GS panel
 * or call the plugins where a change must show at once. Those for the limiter, renderer and
 * recording work inside a VmPauseScope.
 */
#include "gui/GlobalCommands.h"

#include <memory>

#include <wx/accel.h>
#include <wx/event.h>
#include <wx/fileconf.h>
#include <wx/log.h>

#include "System/CoreThread.h"
#include "System/RunningMachine.h"
#include "SystemBase/CoreConfig.h"
#include "SystemBase/PluginEntries.h"
#include "Utilities/Console.h"
#include "gui/AppConfig.h"
#include "gui/AppCoreThread.h"
#include "gui/GSFrame.h"
#include "gui/LudraApp.h"
#include "gui/MainFrame.h"
#include "gui/SaveSlots.h"
#include "gui/SysExecRequests.h"

static_assert(Color_StrongGreen == 12, "the override line's colour");

s32 recordingEnabled = 0;

namespace
{
// Fills the rows that have no action, because callers run a row's handler without testing it for
// null.
void doNothing() {}

// The GS window's panel follows a changed layout setting.
void relayoutGsPanel()
{
    LudraApp* app = existingLudraApp();
    GSWindowFrame* frame = app ? app->GetGsFramePtr() : nullptr;
    if (GSPanel* panel = frame ? frame->GetViewport() : nullptr) panel->DoResize();
}

GSWindowSection& gsWindow()
{
    return uiConfig().GSWindow;
}

// Takes percent and stores hundredths of a percent: 101 becomes a Raw of 10100. Zero is the
// automatic zoom and is accepted; a negative value leaves the setting as it was.
void setZoom(float zoom)
{
    if (zoom < 0) return;
    gsWindow().Zoom.Raw = static_cast<s32>(zoom * 100);
    if (zoom == 0)
        MainConsole.WriteLine(L"(GSwindow) Zoom: 0 (auto, no black bars)");
    else
        MainConsole.WriteLine(L"(GSwindow) Zoom: %f", static_cast<double>(zoom));
    relayoutGsPanel();
}

float zoomPercent()
{
    const float zoom = gsWindow().Zoom.Raw / 100.0f;
    // Automatic zoom steps from 100 %.
    return zoom == 0 ? 100.0f : zoom;
}

// Zero is refused too, unlike in setZoom, because it would give the picture no height. Stepping
// down from 1 % therefore changes nothing.
void setStretchY(float stretch)
{
    if (stretch <= 0) return;
    gsWindow().StretchY.Raw = static_cast<s32>(stretch * 100);
    MainConsole.WriteLine(L"(GSwindow) Vertical stretch: %f", static_cast<double>(stretch));
    relayoutGsPanel();
}

// Writes both axes, so a command that moves one passes the other's present value back in. Negative
// values are allowed and move the picture left or up.
void setOffset(float x, float y)
{
    gsWindow().OffsetX.Raw = static_cast<s32>(x * 100);
    gsWindow().OffsetY.Raw = static_cast<s32>(y * 100);
    MainConsole.WriteLine(L"(GSwindow) Offset: x=%f, y=%f", static_cast<double>(x), static_cast<double>(y));
    relayoutGsPanel();
}

float offsetX()
{
    return gsWindow().OffsetX.Raw / 100.0f;
}

float offsetY()
{
    return gsWindow().OffsetY.Raw / 100.0f;
}

// Tells the plugin alone and leaves the user's VsyncEnable untouched, so Turbo can switch the sync
// off and the setting is still there to restore. Without the plugin's entry point nothing happens.
void setGsVsync(bool enabled)
{
    if (GSsetVsync) GSsetVsync(enabled);
}
} // namespace

// The id links this table, the Bind calls and the keys ini: renaming one here alone leaves its
// keys unbound with a warning and its ini entry unread. The null id of the end row stops the walk
// in BuildCommandMap, so that row must stay last.
const GlobalCommandRow globalCommandTable[] = {
    {"States_FreezeCurrentSlot", States_FreezeCurrentSlot, L"Save state",
     L"Saves the virtual machine state to the current slot.", 0, 0},
    {"States_DefrostCurrentSlot", States_DefrostCurrentSlot, L"Load state",
     L"Loads a virtual machine state from the current slot.", 0, 0},
    {"States_DefrostCurrentSlotBackup", States_DefrostCurrentSlotBackup, L"Load State Backup",
     L"Loads virtual machine state backup for current slot.", 0, 0},
    {"States_CycleSlotForward", States_CycleSlotForward, L"Cycle to next slot",
     L"Cycles the current save slot in +1 fashion!", 0, 0},
    {"States_CycleSlotBackward", States_CycleSlotBackward, L"Cycle to prev slot",
     L"Cycles the current save slot in -1 fashion!", 0, 0},
    {"Frameskip_Toggle", Frameskip_Toggle, nullptr, nullptr, 0, 0},
    {"Framelimiter_TurboToggle", Framelimiter_TurboToggle, nullptr, nullptr, 0, 0},
    {"Framelimiter_SlomoToggle", Framelimiter_SlomoToggle, nullptr, nullptr, 0, 0},
    {"Framelimiter_MasterToggle", Framelimiter_MasterToggle, nullptr, nullptr, 1, 0},
    {"GSwindow_CycleAspectRatio", GSwindow_CycleAspectRatio, nullptr, nullptr, 1, 0},
    {"GSwindow_ZoomIn", GSwindow_ZoomIn, nullptr, nullptr, 0, 0},
    {"GSwindow_ZoomOut", GSwindow_ZoomOut, nullptr, nullptr, 0, 0},
    {"GSwindow_ZoomToggle", GSwindow_ZoomToggle, nullptr, nullptr, 0, 0},
    {"GSwindow_ZoomInY", GSwindow_ZoomInY, nullptr, nullptr, 0, 0},
    {"GSwindow_ZoomOutY", GSwindow_ZoomOutY, nullptr, nullptr, 0, 0},
    {"GSwindow_ZoomResetY", GSwindow_ZoomResetY, nullptr, nullptr, 0, 0},
    {"GSwindow_OffsetYminus", GSwindow_OffsetYminus, nullptr, nullptr, 0, 0},
    {"GSwindow_OffsetYplus", GSwindow_OffsetYplus, nullptr, nullptr, 0, 0},
    {"GSwindow_OffsetXminus", GSwindow_OffsetXminus, nullptr, nullptr, 0, 0},
    {"GSwindow_OffsetXplus", GSwindow_OffsetXplus, nullptr, nullptr, 0, 0},
    {"GSwindow_OffsetReset", GSwindow_OffsetReset, nullptr, nullptr, 0, 0},
    {"Sys_Suspend", Sys_Suspend, nullptr, nullptr, 0, 0},
    {"Sys_TakeSnapshot", Sys_TakeSnapshot, nullptr, nullptr, 0, 0},
    {"Sys_RenderswitchToggle", Sys_RenderswitchToggle, nullptr, nullptr, 0, 0},
    {"Sys_LoggingToggle", doNothing, nullptr, nullptr, 0, 0},
    {"Sys_FreezeGS", doNothing, nullptr, nullptr, 0, 0},
    {"Sys_RecordingToggle", Sys_RecordingToggle, nullptr, nullptr, 0, 0},
    {"FullscreenToggle", FullscreenToggle, nullptr, nullptr, 0, 0},
    {nullptr, nullptr, nullptr, nullptr, 0, 0},
};
static_assert(sizeof(globalCommandTable) / sizeof(globalCommandTable[0]) == globalCommandCount + 1,
              "the rows and the end row");

// ---------------------------------------------------------------------------------------
// Chords and maps

KeyChord keyChordOf(const wxKeyEvent& event)
{
    // The low 16 bits hold the key code and the modifiers are added as flags, so F2 and Shift+F2
    // are different map keys. Modifiers must match exactly for a chord to be found.
    KeyChord chord = static_cast<u32>(event.GetKeyCode()) & 0xFFFF;
    if (event.AltDown()) chord |= KeyChord_Alt;
    if (event.ControlDown()) chord |= KeyChord_Ctrl;
    if (event.ShiftDown()) chord |= KeyChord_Shift;
    return chord;
}

wxString keyChordText(KeyChord chord)
{
    int flags = wxACCEL_NORMAL;
    if (chord & KeyChord_Alt) flags |= wxACCEL_ALT;
    if (chord & KeyChord_Ctrl) flags |= wxACCEL_CTRL;
    if (chord & KeyChord_Shift) flags |= wxACCEL_SHIFT;
    return wxAcceleratorEntry(flags, static_cast<int>(chord & 0xFFFF)).ToRawString();
}

size_t CommandIdHash::operator()(const char* id) const
{
    // FNV-1a over the id's bytes.
    size_t hash = 2166136261u;
    // Hashes the characters and not the address, so a literal given to Bind can find the table's
    // row for an equal id. A null id gives the start value.
    for (const char* p = id; p && *p; ++p)
        hash = (hash ^ static_cast<unsigned char>(*p)) * 16777619u;
    return hash;
}

CommandMap::CommandMap()
{
    // Neither marker is a command id.
    set_empty_key("\x01<empty>");
    set_deleted_key("\x01<deleted>");
}

KeyBindingMap::KeyBindingMap()
{
    // The map needs its empty marker before the first insert, and that chord can then not be
    // stored. No deleted marker is set, so entries may be replaced but not erased.
    set_empty_key(KeyChord_None);
}

const GlobalCommandRow* KeyBindingMap::Find(KeyChord chord) const
{
    if (chord == KeyChord_None) return nullptr;
    const_iterator found = find(chord);
    return found == end() ? nullptr : found->second;
}

namespace
{
// The keys ini's chord for the command; false when it has none or one the toolkit cannot parse.
bool overrideChord(const char* commandId, KeyChord& chord)
{
    const wxString path = keysIniPath();
    if (!wxFileName::FileExists(path)) return false;
    // A file that cannot be read leaves the defaults, without a word.
    wxLogNull quiet;
    std::unique_ptr<wxFileConfig> ini(openIniFile(path));
    wxString text;
    if (!ini->Read(wxString(commandId, wxConvLibc), &text)) return false;
    wxAcceleratorEntry entry;
    // The parser expects a menu label, where the shortcut follows a tab, hence the tab in front.
    // The chord is written only after a successful parse, so a false return leaves the caller's
    // default in place.
    if (!entry.FromString(L"\t" + text)) return false;
    const int flags = entry.GetFlags();
    chord = static_cast<u32>(entry.GetKeyCode()) & 0xFFFF;
    if (flags & wxACCEL_ALT) chord |= KeyChord_Alt;
    if (flags & wxACCEL_CTRL) chord |= KeyChord_Ctrl;
    if (flags & wxACCEL_SHIFT) chord |= KeyChord_Shift;
    return true;
}
} // namespace

// An override replaces the default instead of adding to it: with Ctrl+F5 in the ini for
// States_FreezeCurrentSlot, binding F1 stores the row under Ctrl+F5 and nothing under F1.
void KeyBindingMap::Bind(KeyChord defaultChord, const char* commandId)
{
    KeyChord chord = defaultChord;
    if (overrideChord(commandId, chord))
        MainConsole.WriteLineColored(Color_StrongGreen, L"Overriding '%s': assigning %s (instead of %s)",
                                     wxString(commandId, wxConvLibc).wc_str(), keyChordText(chord).wc_str(),
                                     keyChordText(defaultChord).wc_str());

    const wxString chordText = keyChordText(chord);
    const_iterator bound = find(chord);
    if (bound != end())
        MainConsole.WriteWarning(L"Kbd Accelerator '%s' is mapped multiple times.\n\t'Command %s' is being "
                                 L"replaced by '%s'",
                                 chordText.wc_str(), wxString(bound->second->id, wxConvLibc).wc_str(),
                                 wxString(commandId, wxConvLibc).wc_str());

    LudraApp* app = existingLudraApp();
    const CommandMap* commands = app ? app->GlobalCommands() : nullptr;
    CommandMap::const_iterator row = commands ? commands->find(commandId) : CommandMap::const_iterator();
    // The null test must come first: without a command map, row is a default iterator that cannot
    // be compared. Returning before the store leaves an earlier binding of the chord in place.
    if (!commands || row == commands->end()) {
        MainConsole.WriteWarning(L"Kbd Accelerator '%s' is mapped to unknown command '%s'",
                                 chordText.wc_str(), wxString(commandId, wxConvLibc).wc_str());
        return;
    }
    (*this)[chord] = row->second;
}

// ---------------------------------------------------------------------------------------
// Commands

void Frameskip_Toggle()
{
    GsConfig& gs = uiConfig().Core.Gs;
    gs.FrameSkipEnable = !gs.FrameSkipEnable;
    // The running machine follows at once, without a pause.
    coreConfig.Gs.FrameSkipEnable = gs.FrameSkipEnable;
    if (gs.FrameSkipEnable)
        MainConsole.WriteLine(L"(FrameSkipping) Enabled : FrameDraws=%d, FrameSkips=%d", gs.FramesToDraw,
                              gs.FramesToSkip);
    else
        MainConsole.WriteLine(L"(FrameSkipping) Disabled.");
}

// Three cases: with the limiter off it is turned on in Turbo, Turbo goes back to Normal, and
// Normal or Slomo goes to Turbo. From an active Slomo, two presses thus end in Normal. Mode,
// scalar and frame skip change together inside the pause.
void Framelimiter_TurboToggle()
{
    VmPauseScope pause;
    UiConfig& config = uiConfig();
    GsConfig& gs = config.Core.Gs;
    if (!gs.FrameLimitEnable) {
        gs.FrameLimitEnable = true;
        limiterMode = Limit_Turbo;
        gs.LimitScalar = config.Framerate.TurboScalar;
        MainConsole.WriteLine(L"(FrameLimiter) Turbo + FrameLimit ENABLED.");
        gs.FrameSkipEnable = config.Framerate.SkipOnTurbo;
    } else if (limiterMode == Limit_Turbo) {
        setGsVsync(gs.VsyncEnable);
        gs.LimitScalar = config.Framerate.NominalScalar;
        limiterMode = Limit_Nominal;
        if (config.Framerate.SkipOnLimit) {
            MainConsole.WriteLine(L"(FrameLimiter) Turbo DISABLED. Frameskip ENABLED");
            gs.FrameSkipEnable = true;
        } else {
            MainConsole.WriteLine(L"(FrameLimiter) Turbo DISABLED.");
            gs.FrameSkipEnable = false;
        }
    } else {
        // Waiting for the display's refresh could hold back the speed that Turbo allows; the way
        // back to Normal sends the user's setting again.
        setGsVsync(false);
        gs.LimitScalar = config.Framerate.TurboScalar;
        limiterMode = Limit_Turbo;
        if (config.Framerate.SkipOnTurbo) {
            MainConsole.WriteLine(L"(FrameLimiter) Turbo + Frameskip ENABLED.");
            gs.FrameSkipEnable = true;
        } else {
            MainConsole.WriteLine(L"(FrameLimiter) Turbo ENABLED.");
            gs.FrameSkipEnable = false;
        }
    }
    pause.PermitResume();
}

void Framelimiter_SlomoToggle()
{
    VmPauseScope pause;
    UiConfig& config = uiConfig();
    GsConfig& gs = config.Core.Gs;
    // Turbo may have switched the sync off, so both directions of this toggle send the user's
    // setting.
    setGsVsync(gs.VsyncEnable);
    if (limiterMode == Limit_Slomo) {
        limiterMode = Limit_Nominal;
        gs.LimitScalar = config.Framerate.NominalScalar;
        MainConsole.WriteLine(L"(FrameLimiter) SlowMotion DISABLED.");
    } else {
        limiterMode = Limit_Slomo;
        gs.LimitScalar = config.Framerate.SlomoScalar;
        MainConsole.WriteLine(L"(FrameLimiter) SlowMotion ENABLED.");
        // Slow motion needs the limiter, so it is turned on as well. Leaving slow motion does not
        // turn it off again.
        gs.FrameLimitEnable = true;
    }
    pause.PermitResume();
}

void Framelimiter_MasterToggle()
{
    VmPauseScope pause;
    GsConfig& gs = uiConfig().Core.Gs;
    gs.FrameLimitEnable = !gs.FrameLimitEnable;
    // The sync is on only when both the limiter and the user's setting are. The mode and
    // LimitScalar are left alone, so turning the limiter on again resumes the earlier mode.
    setGsVsync(gs.FrameLimitEnable && gs.VsyncEnable);
    MainConsole.WriteLine(L"(FrameLimiter) %s.", gs.FrameLimitEnable ? L"ENABLED" : L"DISABLED");
    pause.PermitResume();
}

void GSwindow_CycleAspectRatio()
{
    // A reference into the settings, so the assignments below store the next value. Stretch, 4:3
    // and 16:9 follow each other in a ring; another value stays as it is.
    AspectRatioType& aspect = gsWindow().AspectRatio;
    const wxChar* name = L"Not modified";
    switch (aspect) {
    case AspectRatio_Stretch:
        aspect = AspectRatio_4_3;
        name = L"AspectRatio_4_3";
        break;
    case AspectRatio_4_3:
        aspect = AspectRatio_16_9;
        name = L"AspectRatio_16:9";
        break;
    case AspectRatio_16_9:
        aspect = AspectRatio_Stretch;
        name = L"AspectRatio_Stretch";
        break;
    default:
        break;
    }
    MainConsole.WriteLine(L"(GSwindow) Aspect ratio: %s.", name);
    relayoutGsPanel();
}

void GSwindow_ZoomIn()
{
    setZoom(zoomPercent() + 1);
}

void GSwindow_ZoomOut()
{
    // From 1 % this reaches 0, the automatic zoom; the next step down then gives 99 %, as
    // zoomPercent counts automatic as 100.
    setZoom(zoomPercent() - 1);
}

void GSwindow_ZoomToggle()
{
    // A zoom other than 100 %, automatic included, goes to 100 %; exactly 100 % goes to automatic.
    setZoom(gsWindow().Zoom.Raw / 100.0f != 100 ? 100 : 0);
}

void GSwindow_ZoomInY()
{
    setStretchY(gsWindow().StretchY.Raw / 100.0f + 1);
}

void GSwindow_ZoomOutY()
{
    setStretchY(gsWindow().StretchY.Raw / 100.0f - 1);
}

void GSwindow_ZoomResetY()
{
    setStretchY(100);
}

void GSwindow_OffsetYminus()
{
    setOffset(offsetX(), offsetY() - 1);
}

void GSwindow_OffsetYplus()
{
    setOffset(offsetX(), offsetY() + 1);
}

void GSwindow_OffsetXminus()
{
    setOffset(offsetX() - 1, offsetY());
}

void GSwindow_OffsetXplus()
{
    setOffset(offsetX() + 1, offsetY());
}

void GSwindow_OffsetReset()
{
    setOffset(0, 0);
}

void Sys_Suspend()
{
    if (SysCoreThread* core = GetSysCoreThread()) core->Suspend(false);
    LudraApp* app = existingLudraApp();
    if (MainFrame* main = app ? app->GetMainFramePtr() : nullptr) main->SetFocus();
}

void Sys_TakeSnapshot()
{
    // The folder as this host's narrow file names are: UTF-8, every character kept.
    if (GSmakeSnapshot) GSmakeSnapshot(uiConfig().Folders.Snapshots.ToString().utf8_str());
}

void Sys_RenderswitchToggle()
{
    // The hold saves and shuts the GS plugin down; its release restores and reopens it with the
    // other renderer.
    VmPauseScope hold(new SysExecEvent_SaveSinglePlugin(PluginId_GS));
    renderswitch = !renderswitch;
    hold.PermitResume();
}

void Sys_RecordingToggle()
{
    VmPauseScope pause;
    recordingEnabled = !recordingEnabled;
    // Waits for the GS thread after the pause and before the plugin calls, so recording does not
    // start or stop in the middle of its work. The two plugins are told independently, each if it
    // has the entry point.
    sysWaitForGsThread();
    if (GSsetupRecording) GSsetupRecording(recordingEnabled, nullptr);
    if (SPU2setupRecording) SPU2setupRecording(recordingEnabled, nullptr);
    pause.PermitResume();
}

void FullscreenToggle()
{
    LudraApp* app = existingLudraApp();
    if (GSWindowFrame* frame = app ? app->GetGsFramePtr() : nullptr)
        frame->ShowFullScreen(!frame->IsFullScreen(), wxFULLSCREEN_ALL);
}

// ---------------------------------------------------------------------------------------
// The application's maps

void LudraApp::BuildCommandMap()
{
    // Running this again keeps the map and rewrites its entries. The values point into the static
    // table, so they stay valid.
    if (!m_commandMap) m_commandMap.reset(new CommandMap);
    // A later row of the same id replaces an earlier one.
    for (const GlobalCommandRow* row = globalCommandTable; row->id; ++row)
        (*m_commandMap)[row->id] = row;
}

void LudraApp::InitDefaultGlobalKeys()
{
    // Needs BuildCommandMap first, or each Bind ends in the unknown command warning. Overrides
    // from the keys ini apply here as in the panel.
    m_globalAccels.reset(new KeyBindingMap);
    m_globalAccels->Bind(WXK_F1, "States_FreezeCurrentSlot");
    m_globalAccels->Bind(WXK_F3, "States_DefrostCurrentSlot");
    m_globalAccels->Bind(WXK_F2, "States_CycleSlotForward");
    m_globalAccels->Bind(KeyChord_Shift | WXK_F2, "States_CycleSlotBackward");
    m_globalAccels->Bind(WXK_F4, "Framelimiter_MasterToggle");
    m_globalAccels->Bind(KeyChord_Shift | WXK_F4, "Frameskip_Toggle");
}

void LudraApp::OnGlobalKeyDown(wxKeyEvent& event)
{
    const GlobalCommandRow* row = m_globalAccels ? m_globalAccels->Find(keyChordOf(event)) : nullptr;
    if (!row) {
        // A key without a command is passed on, so typing and navigation still work; a bound one
        // stops here.
        event.Skip();
        return;
    }
    row->handler();
}
