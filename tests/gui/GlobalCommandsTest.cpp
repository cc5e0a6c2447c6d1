// The named commands and their key maps: the command table, the keys ini's overrides with their
// lines, the global map's defaults and dispatch, and each command's fields, lines and calls into
// the GS plugin (through the spy's log).
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <wx/event.h>

#include "AppCoreTestSupport.h"
#include "SystemBase/PluginEntries.h"
#include "core/gs/GsRing.h"
#include "gui/AppConfig.h"
#include "gui/GlobalCommands.h"
#include "gui/LudraApp.h"
#include "gui/SaveSlots.h"
#include "tests/common/Utilities/ConsoleTestWriter.h"

namespace
{

// Fixture that keeps the command tests independent of each other. The limiter mode, the render
// switch and the recording flag are globals that outlive a test, so they are put back here, while
// console output is captured by the recorder and read back through Lines(). Plugin calls come from
// the log of the base fixture. A test typically empties both records, runs a command, and then
// compares what was added.
class GlobalCommands : public AppCoreTest
{
protected:
    void SetUp() override
    {
        AppCoreTest::SetUp();
        ConsoleRecorder::Get().Install();
        limiterMode = Limit_Nominal;
    }
    // gtest runs this even after a fatal assertion has cut a test short, so a command that was
    // toggled on but not off again does not leak into the next test.
    void TearDown() override
    {
        limiterMode = Limit_Nominal;
        renderswitch = false;
        recordingEnabled = 0;
        AppCoreTest::TearDown();
    }
    // The keys ini with the text; none when null.
    void WriteKeysIni(const char* text)
    {
        // The old file is removed first, so a null text leaves no ini at all, which is a different
        // case from an empty one. The stream closes when the function returns, so the text is on
        // disk before the caller binds a key.
        const std::string path = keysIniPath().ToStdString();
        std::remove(path.c_str());
        if (!text) return;
        std::ofstream out(path);
        out << text;
    }
    // The console's lines since the last call.
    std::vector<std::wstring> Lines()
    {
        // The copy has to be taken before the recorder is cleared. Callers also use this with the
        // result dropped, to forget lines from their own preparation.
        std::vector<std::wstring> lines = ConsoleRecorder::Get().Lines();
        ConsoleRecorder::Get().Clear();
        return lines;
    }
};

// Looks an id up in the application's command map and returns null when it is absent. The result
// is the address of the row in the command table, not a copy, which lets the first test compare it
// with the table entry itself.
const GlobalCommandRow* row(const char* id)
{
    const CommandMap& commands = *testApp().GlobalCommands();
    CommandMap::const_iterator found = commands.find(id);
    return found == commands.end() ? nullptr : found->second;
}

TEST_F(GlobalCommands, TheTableHasItsRowsInOrderAndTheMapFindsEach)
{
    // The expected table, in order. A null full name means that the tool tip must be null as well.
    // Only the limiter's master toggle and the aspect ratio cycle have applySettingsAfter set.
    const struct {
        const char* id;
        const wchar_t* fullName;
        const wchar_t* toolTip;
        int applySettingsAfter;
    } expected[] = {
        {"States_FreezeCurrentSlot", L"Save state", L"Saves the virtual machine state to the current slot.",
         0},
        {"States_DefrostCurrentSlot", L"Load state", L"Loads a virtual machine state from the current slot.",
         0},
        {"States_DefrostCurrentSlotBackup", L"Load State Backup",
         L"Loads virtual machine state backup for current slot.", 0},
        {"States_CycleSlotForward", L"Cycle to next slot", L"Cycles the current save slot in +1 fashion!", 0},
        {"States_CycleSlotBackward", L"Cycle to prev slot", L"Cycles the current save slot in -1 fashion!",
         0},
        {"Frameskip_Toggle", nullptr, nullptr, 0},
        {"Framelimiter_TurboToggle", nullptr, nullptr, 0},
        {"Framelimiter_SlomoToggle", nullptr, nullptr, 0},
        {"Framelimiter_MasterToggle", nullptr, nullptr, 1},
        {"GSwindow_CycleAspectRatio", nullptr, nullptr, 1},
        {"GSwindow_ZoomIn", nullptr, nullptr, 0},
        {"GSwindow_ZoomOut", nullptr, nullptr, 0},
        {"GSwindow_ZoomToggle", nullptr, nullptr, 0},
        {"GSwindow_ZoomInY", nullptr, nullptr, 0},
        {"GSwindow_ZoomOutY", nullptr, nullptr, 0},
        {"GSwindow_ZoomResetY", nullptr, nullptr, 0},
        {"GSwindow_OffsetYminus", nullptr, nullptr, 0},
        {"GSwindow_OffsetYplus", nullptr, nullptr, 0},
        {"GSwindow_OffsetXminus", nullptr, nullptr, 0},
        {"GSwindow_OffsetXplus", nullptr, nullptr, 0},
        {"GSwindow_OffsetReset", nullptr, nullptr, 0},
        {"Sys_Suspend", nullptr, nullptr, 0},
        {"Sys_TakeSnapshot", nullptr, nullptr, 0},
        {"Sys_RenderswitchToggle", nullptr, nullptr, 0},
        {"Sys_LoggingToggle", nullptr, nullptr, 0},
        {"Sys_FreezeGS", nullptr, nullptr, 0},
        {"Sys_RecordingToggle", nullptr, nullptr, 0},
        {"FullscreenToggle", nullptr, nullptr, 0},
    };
    // The loop below indexes this array and the command table with one counter, so its bound of 28
    // must match the array. Adding a row here without changing the bound fails to compile.
    static_assert(sizeof(expected) / sizeof(expected[0]) == 28, "28 rows");
    for (size_t i = 0; i < 28; ++i) {
        const GlobalCommandRow& r = globalCommandTable[i];
        SCOPED_TRACE(expected[i].id);
        // A null id marks the end of the table. If the table had fewer than 28 rows, this fatal
        // check would stop at the end row instead of letting the loop read beyond it.
        ASSERT_TRUE(r.id);
        EXPECT_STREQ(expected[i].id, r.id);
        EXPECT_TRUE(r.handler);
        if (expected[i].fullName) {
            EXPECT_STREQ(expected[i].fullName, r.fullName);
            EXPECT_STREQ(expected[i].toolTip, r.toolTip);
        } else {
            EXPECT_EQ(nullptr, r.fullName);
            EXPECT_EQ(nullptr, r.toolTip);
        }
        EXPECT_EQ(expected[i].applySettingsAfter, r.applySettingsAfter);
        EXPECT_EQ(0, r.reserved);
        // Found by a copy of its id, not by the table's pointer.
        EXPECT_EQ(&r, row(std::string(expected[i].id).c_str()));
    }
    EXPECT_EQ(nullptr, globalCommandTable[28].id) << "the end row";
    // Each of the 28 rows was found at its own address above, so an equal size also proves that
    // the map holds no further ids.
    EXPECT_EQ(28u, testApp().GlobalCommands()->size());
    // Differs from the first row's id only in the small f, so a lookup that ignored case would
    // find a row here.
    EXPECT_EQ(nullptr, row("States_freezeCurrentSlot")) << "ids compare exactly";
}

TEST_F(GlobalCommands, TheKeysIniOverridesADefaultChordWithItsLines)
{
    const KeyChord F1 = WXK_F1, ShiftF1 = KeyChord_Shift | WXK_F1, ShiftF4 = KeyChord_Shift | WXK_F4;
    const KeyChord F8 = WXK_F8, ShiftF8 = KeyChord_Shift | WXK_F8,
                   CtrlShiftF8 = KeyChord_Ctrl | KeyChord_Shift | WXK_F8;
    const KeyChord CtrlF7 = KeyChord_Ctrl | WXK_F7;
    // A chord is a key code with modifier bits above it. F1 is 340, or 0x154, so the shift bit is
    // 0x80000 and Shift+F1 is 0x80154. The two parts share no bits, so adding them gives the same
    // number as the bitwise or used above.
    static_assert(KeyChord_Shift + 340 == 0x80154, "Shift+F1");
    // Serves both as input, a default chord to bind, and as expectation, the command finally found
    // under a chord.
    struct Binding {
        KeyChord chord;
        const char* id;
    };
    // Each case binds its defaults in the given order, then lists the whole resulting map and
    // every console line in order. Order matters when chords collide: with Frameskip_Toggle=F1,
    // the save command takes F1 first, then frame skipping asks for Shift+F4, is moved to F1 and
    // replaces it, leaving one binding. With three snapshot defaults all moved to Ctrl+F7, the
    // first bind finds the chord free, so there are three override lines but only two replacement
    // lines.
    const struct {
        const char* why;
        // Null means that no keys ini exists.
        const char* ini;
        std::vector<Binding> defaults;
        std::vector<Binding> bound;
        std::vector<std::wstring> lines;
    } cases[] = {
        {"an override moves the command",
         "States_FreezeCurrentSlot=Shift+F1\n",
         {{F1, "States_FreezeCurrentSlot"}},
         {{ShiftF1, "States_FreezeCurrentSlot"}},
         {L"Overriding 'States_FreezeCurrentSlot': assigning Shift+F1 (instead of F1)"}},
        {"an override onto another command's chord replaces it",
         "Frameskip_Toggle=F1\n",
         {{F1, "States_FreezeCurrentSlot"}, {ShiftF4, "Frameskip_Toggle"}},
         {{F1, "Frameskip_Toggle"}},
         {L"Overriding 'Frameskip_Toggle': assigning F1 (instead of Shift+F4)",
          L"Kbd Accelerator 'F1' is mapped multiple times.\n\t'Command States_FreezeCurrentSlot' is being "
          L"replaced by 'Frameskip_Toggle'"}},
        {"an unknown command binds nothing",
         nullptr,
         {{WXK_F5, "No_Such_Command"}},
         {},
         {L"Kbd Accelerator 'F5' is mapped to unknown command 'No_Such_Command'"}},
        {"every default chord of a command reads the same override",
         "Sys_TakeSnapshot=Ctrl+F7\n",
         {{F8, "Sys_TakeSnapshot"}, {ShiftF8, "Sys_TakeSnapshot"}, {CtrlShiftF8, "Sys_TakeSnapshot"}},
         {{CtrlF7, "Sys_TakeSnapshot"}},
         {L"Overriding 'Sys_TakeSnapshot': assigning Ctrl+F7 (instead of F8)",
          L"Overriding 'Sys_TakeSnapshot': assigning Ctrl+F7 (instead of Shift+F8)",
          L"Kbd Accelerator 'Ctrl+F7' is mapped multiple times.\n\t'Command Sys_TakeSnapshot' is being "
          L"replaced by 'Sys_TakeSnapshot'",
          L"Overriding 'Sys_TakeSnapshot': assigning Ctrl+F7 (instead of Ctrl+Shift+F8)",
          L"Kbd Accelerator 'Ctrl+F7' is mapped multiple times.\n\t'Command Sys_TakeSnapshot' is being "
          L"replaced by 'Sys_TakeSnapshot'"}},
        {"no keys ini: the defaults",
         nullptr,
         {{F1, "States_FreezeCurrentSlot"}, {ShiftF4, "Frameskip_Toggle"}},
         {{F1, "States_FreezeCurrentSlot"}, {ShiftF4, "Frameskip_Toggle"}},
         {}},
        {"a text the toolkit cannot parse: the default",
         "States_FreezeCurrentSlot=Shift+NoSuchKey\nFrameskip_Toggle=\n",
         {{F1, "States_FreezeCurrentSlot"}, {ShiftF4, "Frameskip_Toggle"}},
         {{F1, "States_FreezeCurrentSlot"}, {ShiftF4, "Frameskip_Toggle"}},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        WriteKeysIni(c.ini);
        Lines();
        // A new map for each case, created after the ini is written, so that neither bindings nor
        // override texts carry over from the case before.
        KeyBindingMap keys;
        for (const Binding& b : c.defaults)
            keys.Bind(b.chord, b.id);
        // Together with the lookups below, the size shows that nothing else is bound, such as the
        // default chord an override moved away from.
        EXPECT_EQ(c.bound.size(), keys.size());
        for (const Binding& b : c.bound) {
            const GlobalCommandRow* bound = keys.Find(b.chord);
            ASSERT_TRUE(bound) << std::hex << b.chord;
            EXPECT_STREQ(b.id, bound->id);
        }
        // The whole list is compared, so an extra, missing or reordered line fails too.
        EXPECT_EQ(c.lines, Lines());
    }

    // The override line, in its colour, once for each map that binds the command.
    WriteKeysIni("States_FreezeCurrentSlot=Shift+F1\n");
    ConsoleRecorder::Get().Clear();
    // Two separate maps bind the same command, so the override must be reported for each of them
    // and not just the first time the ini entry is used.
    KeyBindingMap first, second;
    first.Bind(F1, "States_FreezeCurrentSlot");
    second.Bind(F1, "States_FreezeCurrentSlot");
    EXPECT_EQ(nullptr, second.Find(F1)) << "F1 is free";
    int overrides = 0;
    // Starts at a value that is not the expected colour, so a line printed before any colour
    // record fails the check. Lines() returns only texts, which is why this loop takes the full
    // records instead.
    int color = -1;
    for (const ConsoleRecord& r : ConsoleRecorder::Get().Take()) {
        if (r.kind == ConsoleRecord::Color) color = r.color;
        if (r.kind == ConsoleRecord::Line) {
            // Counts every line, not only override lines, so an unrelated message would also break
            // the expected total of two.
            ++overrides;
            EXPECT_EQ(12, color) << "the line's colour";
        }
    }
    EXPECT_EQ(2, overrides);
    WriteKeysIni(nullptr);
}

TEST_F(GlobalCommands, TheGlobalMapRunsItsDefaultsAndPassesOtherKeysOn)
{
    // Without a keys ini no override can move the defaults that are checked below.
    WriteKeysIni(nullptr);
    testApp().InitDefaultGlobalKeys();
    const struct {
        KeyChord chord;
        const char* id;
    } defaults[] = {
        {WXK_F1, "States_FreezeCurrentSlot"},  {WXK_F3, "States_DefrostCurrentSlot"},
        {WXK_F2, "States_CycleSlotForward"},   {KeyChord_Shift | WXK_F2, "States_CycleSlotBackward"},
        {WXK_F4, "Framelimiter_MasterToggle"}, {KeyChord_Shift | WXK_F4, "Frameskip_Toggle"},
    };
    const KeyBindingMap& keys = *testApp().GlobalAccels();
    // Six entries and six successful lookups mean that the global map holds exactly these
    // defaults.
    EXPECT_EQ(6u, keys.size());
    for (const auto& d : defaults) {
        const GlobalCommandRow* bound = keys.Find(d.chord);
        ASSERT_TRUE(bound) << d.id;
        EXPECT_STREQ(d.id, bound->id);
    }

    // Shift+F4 with the global key id runs frame skipping's toggle; F5 goes on.
    uiConfig().Core.Gs.FrameSkipEnable = false;
    Lines();
    wxKeyEvent key(wxEVT_KEY_DOWN);
    // The event is sent through the application's event processing, not straight to the handler,
    // so it needs the id that global key events carry.
    key.SetId(globalKeyEventId);
    key.m_keyCode = WXK_F4;
    // Shift decides which command runs here: F4 alone is the limiter's master toggle, Shift+F4 is
    // the frame skipping toggle.
    key.SetShiftDown(true);
    testApp().ProcessEvent(key);
    EXPECT_TRUE(uiConfig().Core.Gs.FrameSkipEnable);
    EXPECT_EQ(1u, Lines().size());
    wxKeyEvent other(wxEVT_KEY_DOWN);
    other.m_keyCode = WXK_F5;
    // Clears the skipped flag explicitly, so that finding it set afterwards can only be the
    // handler's doing. This event goes directly to the handler.
    other.Skip(false);
    testApp().OnGlobalKeyDown(other);
    EXPECT_TRUE(other.GetSkipped()) << "an unbound key goes on";
    EXPECT_TRUE(Lines().empty());
}

TEST_F(GlobalCommands, ZoomStretchOffsetAndAspectSteps)
{
    // The raw numbers are hundredths of a percent, so 9900 is 99 % and one step is 100. A zoom of
    // 0 means automatic, and stepping from it counts from 100 %: out gives 9900, in gives 10100.
    // Stepping out from 100 reaches 0, but from 50 it would pass below 0, so nothing changes and
    // nothing is printed. Vertical stretch has no automatic setting and stops at 100 instead.
    GSWindowSection& w = uiConfig().GSWindow;
    // Used as an index into the fields array in the loop below, so both must keep the same order.
    enum Field { Zoom, StretchY, OffsetX, OffsetY, Aspect };
    const struct {
        const char* why;
        void (*command)();
        Field field;
        s32 before, after;
        const wchar_t* line; // null: none
    } cases[] = {
        {"zoom out from automatic: 99 %", GSwindow_ZoomOut, Zoom, 0, 9900, L"(GSwindow) Zoom: 99.000000"},
        {"zoom in from automatic: 101 %", GSwindow_ZoomIn, Zoom, 0, 10100, L"(GSwindow) Zoom: 101.000000"},
        {"zoom out to automatic", GSwindow_ZoomOut, Zoom, 100, 0,
         L"(GSwindow) Zoom: 0 (auto, no black bars)"},
        {"zoom below automatic is ignored", GSwindow_ZoomOut, Zoom, 50, 50, nullptr},
        {"zoom toggle from 100 %", GSwindow_ZoomToggle, Zoom, 10000, 0,
         L"(GSwindow) Zoom: 0 (auto, no black bars)"},
        {"zoom toggle from 50 %", GSwindow_ZoomToggle, Zoom, 5000, 10000, L"(GSwindow) Zoom: 100.000000"},
        {"stretch up", GSwindow_ZoomInY, StretchY, 10000, 10100, L"(GSwindow) Vertical stretch: 101.000000"},
        {"stretch stops at 1 %", GSwindow_ZoomOutY, StretchY, 100, 100, nullptr},
        {"stretch down to 1 %", GSwindow_ZoomOutY, StretchY, 200, 100,
         L"(GSwindow) Vertical stretch: 1.000000"},
        {"stretch reset", GSwindow_ZoomResetY, StretchY, 4200, 10000,
         L"(GSwindow) Vertical stretch: 100.000000"},
        {"offset right", GSwindow_OffsetXplus, OffsetX, 150, 250,
         L"(GSwindow) Offset: x=2.500000, y=0.000000"},
        {"offset left", GSwindow_OffsetXminus, OffsetX, 0, -100,
         L"(GSwindow) Offset: x=-1.000000, y=0.000000"},
        {"offset up", GSwindow_OffsetYminus, OffsetY, 0, -100, L"(GSwindow) Offset: x=0.000000, y=-1.000000"},
        {"offset down", GSwindow_OffsetYplus, OffsetY, 50, 150, L"(GSwindow) Offset: x=0.000000, y=1.500000"},
        {"offset reset", GSwindow_OffsetReset, OffsetY, 700, 0, L"(GSwindow) Offset: x=0.000000, y=0.000000"},
        {"aspect: stretch to 4:3", GSwindow_CycleAspectRatio, Aspect, 0, 1,
         L"(GSwindow) Aspect ratio: AspectRatio_4_3."},
        {"aspect: 4:3 to 16:9", GSwindow_CycleAspectRatio, Aspect, 1, 2,
         L"(GSwindow) Aspect ratio: AspectRatio_16:9."},
        {"aspect: 16:9 to stretch", GSwindow_CycleAspectRatio, Aspect, 2, 0,
         L"(GSwindow) Aspect ratio: AspectRatio_Stretch."},
        {"aspect: an unknown value stays", GSwindow_CycleAspectRatio, Aspect, 3, 3,
         L"(GSwindow) Aspect ratio: Not modified."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Every case starts from 100 % zoom and stretch, no offset and 4:3, and then overwrites
        // one field. The offset lines print both axes, so the one not under test must be known to
        // be 0.
        w.Zoom.Raw = 10000;
        w.StretchY.Raw = 10000;
        w.OffsetX.Raw = w.OffsetY.Raw = 0;
        w.AspectRatio = AspectRatio_4_3;
        s32* fields[] = {&w.Zoom.Raw, &w.StretchY.Raw, &w.OffsetX.Raw, &w.OffsetY.Raw,
                         reinterpret_cast<s32*>(&w.AspectRatio)};
        static_assert(sizeof(AspectRatioType) == sizeof(s32), "the aspect as a number");
        *fields[c.field] = c.before;
        Lines();
        c.command();
        EXPECT_EQ(c.after, *fields[c.field]);
        // Kept in a variable because reading the lines also clears them.
        std::vector<std::wstring> lines = Lines();
        if (c.line)
            EXPECT_EQ(std::vector<std::wstring>{c.line}, lines);
        else
            EXPECT_TRUE(lines.empty());
    }
}

TEST_F(GlobalCommands, TheFrameLimiterAndFrameSkippingToggles)
{
    UiConfig& config = uiConfig();
    GsConfig& gs = config.Core.Gs;
    // Three different scalars, so the value found in LimitScalar afterwards tells which of them
    // the command copied.
    config.Framerate.NominalScalar.Raw = 100;
    config.Framerate.TurboScalar.Raw = 200;
    config.Framerate.SlomoScalar.Raw = 50;
    const struct {
        const char* why;
        void (*command)();
        int modeBefore;
        // The limiter and vsync settings before the command, followed by the two options that
        // choose frame skipping. The option for the mode being entered decides: leaving turbo
        // follows skipOnLimit, entering it follows skipOnTurbo.
        bool limitBefore, vsync, skipOnLimit, skipOnTurbo;
        // After:
        int mode;
        bool limit, skip;
        // The master toggle leaves both the mode and the scalar alone, so switching the limiter
        // back on during turbo stays in turbo.
        s32 scalar; // -1: unchanged
        const wchar_t* line;
        // Turning turbo on over an enabled limiter, or turning the limiter off, sends 0 even when
        // vsync is configured. Leaving turbo, either slow motion change and turning the limiter on
        // send the configured value. Turbo from a disabled limiter sends nothing.
        std::vector<std::string> vsyncCalls;
        // clang-format off
    } cases[] = {
        {"turbo from a disabled limiter", Framelimiter_TurboToggle, Limit_Nominal, false, true, false, true,
         Limit_Turbo, true, true, 200, L"(FrameLimiter) Turbo + FrameLimit ENABLED.", {}},
        {"turbo off, skipping on limit", Framelimiter_TurboToggle, Limit_Turbo, true, true, true, false,
         Limit_Nominal, true, true, 100, L"(FrameLimiter) Turbo DISABLED. Frameskip ENABLED", {"GSsetVsync 1"}},
        {"turbo off", Framelimiter_TurboToggle, Limit_Turbo, true, false, false, true,
         Limit_Nominal, true, false, 100, L"(FrameLimiter) Turbo DISABLED.", {"GSsetVsync 0"}},
        {"turbo on, skipping on turbo", Framelimiter_TurboToggle, Limit_Nominal, true, true, false, true,
         Limit_Turbo, true, true, 200, L"(FrameLimiter) Turbo + Frameskip ENABLED.", {"GSsetVsync 0"}},
        {"turbo on", Framelimiter_TurboToggle, Limit_Slomo, true, true, true, false,
         Limit_Turbo, true, false, 200, L"(FrameLimiter) Turbo ENABLED.", {"GSsetVsync 0"}},
        {"slow motion on turns the limiter on", Framelimiter_SlomoToggle, Limit_Nominal, false, true, false, false,
         Limit_Slomo, true, false, 50, L"(FrameLimiter) SlowMotion ENABLED.", {"GSsetVsync 1"}},
        {"slow motion off", Framelimiter_SlomoToggle, Limit_Slomo, true, false, false, false,
         Limit_Nominal, true, false, 100, L"(FrameLimiter) SlowMotion DISABLED.", {"GSsetVsync 0"}},
        {"master off", Framelimiter_MasterToggle, Limit_Nominal, true, true, false, false,
         Limit_Nominal, false, false, -1, L"(FrameLimiter) DISABLED.", {"GSsetVsync 0"}},
        {"master on with vsync", Framelimiter_MasterToggle, Limit_Turbo, false, true, false, false,
         Limit_Turbo, true, false, -1, L"(FrameLimiter) ENABLED.", {"GSsetVsync 1"}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        limiterMode = c.modeBefore;
        gs.FrameLimitEnable = c.limitBefore;
        gs.VsyncEnable = c.vsync;
        // Off beforehand, so a true value afterwards was set by the command.
        gs.FrameSkipEnable = false;
        // Matches none of the three configured scalars, so a scalar that was not touched can be
        // told from one that was rewritten.
        gs.LimitScalar.Raw = 77;
        config.Framerate.SkipOnLimit = c.skipOnLimit;
        config.Framerate.SkipOnTurbo = c.skipOnTurbo;
        // Drops vsync calls logged earlier, so the comparison at the end of the case sees only
        // this command's calls.
        LogLines("GSsetVsync");
        Lines();
        c.command();
        // Lets work the command handed to the executor finish before the settings and the plugin
        // log are read.
        DrainExecutor();
        EXPECT_EQ(c.mode, limiterMode.load());
        EXPECT_EQ(c.limit, gs.FrameLimitEnable);
        EXPECT_EQ(c.skip, gs.FrameSkipEnable);
        EXPECT_EQ(c.scalar == -1 ? 77 : c.scalar, gs.LimitScalar.Raw);
        EXPECT_EQ(std::vector<std::wstring>{c.line}, Lines());
        EXPECT_EQ(c.vsyncCalls, LogLines("GSsetVsync"));
    }

    // Frame skipping changes the running machine's setting too, without a pause.
    gs.FramesToDraw = 3;
    gs.FramesToSkip = 1;
    gs.FrameSkipEnable = false;
    // The running machine has its own copy of the setting. Both start as off, so one toggle must
    // turn both on, and the check follows without draining the executor because the change has to
    // be immediate.
    coreConfig.Gs.FrameSkipEnable = false;
    Frameskip_Toggle();
    EXPECT_TRUE(gs.FrameSkipEnable);
    EXPECT_TRUE(coreConfig.Gs.FrameSkipEnable);
    Frameskip_Toggle();
    EXPECT_FALSE(coreConfig.Gs.FrameSkipEnable);
    EXPECT_EQ((std::vector<std::wstring>{L"(FrameSkipping) Enabled : FrameDraws=3, FrameSkips=1",
                                         L"(FrameSkipping) Disabled."}),
              Lines());
}

TEST_F(GlobalCommands, SnapshotRecordingAndTheRowsThatDoNothing)
{
    // A folder with a character above 127 reaches the plugin as UTF-8, unchanged.
    const wxString folder =
        wxString::FromUTF8(settings.docs.c_str()) + wxString::FromUTF8("/snaps-\xc3\xa9t\xc3\xa9");
    uiConfig().Folders.Snapshots = wxDirName(folder);
    Sys_TakeSnapshot();
    EXPECT_EQ(std::vector<std::string>{"GSmakeSnapshot " + std::string(folder.utf8_str())},
              LogLines("GSmakeSnapshot"));

    // Recording: the GS ring drained with its registers, then the GS plugin, then the SPU2 plugin,
    // each told of the new state.
    TestRecording::enabled = true;
    // Emptied so that the list holds only the waits caused by the toggle. The single true expected
    // next stands for one wait that includes the registers.
    GsRingTap::waitGsCalls.clear();
    Sys_RecordingToggle();
    EXPECT_EQ(std::vector<bool>{true}, GsRingTap::waitGsCalls);
    // The ring wait has already been compared at this point, before the executor is drained, so it
    // must happen inside the command itself and not in work queued for later.
    TestRecording::enabled = false;
    DrainExecutor();
    EXPECT_EQ(1, recordingEnabled);
    Sys_RecordingToggle();
    DrainExecutor();
    EXPECT_EQ(0, recordingEnabled);
    // Calls from starting and stopping are gathered from one log in the order they were made, so
    // the check covers the order between the two plugins: GS comes before SPU2 both times.
    std::vector<std::string> calls;
    for (const std::string& line : log.Take())
        if (line.find("setupRecording") != std::string::npos) calls.push_back(line);
    EXPECT_EQ((std::vector<std::string>{"GSsetupRecording 1 null", "SPU2setupRecording 1 null",
                                        "GSsetupRecording 0 null", "SPU2setupRecording 0 null"}),
              calls);

    // Logging and the GS freeze have rows and no action.
    const UiConfig before = uiConfig();
    // Run through the table's handler, which shows that even a command without an action has a
    // function that can be called.
    row("Sys_LoggingToggle")->handler();
    row("Sys_FreezeGS")->handler();
    // No lines were cleared earlier in this test, so this also requires that the snapshot and both
    // recording toggles printed nothing.
    EXPECT_TRUE(Lines().empty());
    // The log was emptied when the recording calls were gathered, so anything in it now would come
    // from the two handlers just run.
    EXPECT_TRUE(log.Take().empty());
    EXPECT_EQ(before.GSWindow.Zoom, uiConfig().GSWindow.Zoom);
}

} // namespace
