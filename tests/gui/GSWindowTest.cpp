// The GS window: the panel's layout worked by hand, the panel's default keys, the title with the
// project's GS plugin, and the frame and panel under Xvfb with the fixture GS that draws into the
// program's window: close, Escape, keys while the PAD plugin reads the keyboard, the settings
// applied after a key, the double click, the cursor, the screen-saver hold and the renderer switch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <wx/stattext.h>

#include "AppCoreTestSupport.h"
#include "InjectedClock.h"
#include "SystemBase/CoreConfig.h"
#include "SystemBase/PluginEntries.h"
#include "core/gs/GsPrivRegs.h"
#include "gui/AppConfig.h"
#include "gui/GSFrame.h"
#include "gui/GlobalCommands.h"
#include "gui/LudraApp.h"
#include "gui/SaveSlots.h"
#include "tests/common/Utilities/ConsoleTestWriter.h"

namespace
{

// What the screen-saver hold was asked, in order.
std::vector<std::pair<void*, bool>> screenSaverCalls;

// Adds to the application fixture a GS plugin chosen per test and a recorder in place of the
// screen-saver function. Events go straight to the panel's handler where only its reaction
// matters; the event loop is pumped where a change comes back from the window system or from
// another thread.
class GsWindow : public AppCoreTest
{
protected:
    void SetUp() override
    {
        AppCoreTest::SetUp();
        ConsoleRecorder::Get().Install();
        // The hook is saved before it is replaced. The lambda captures nothing, as a plain
        // function pointer requires, so it records into a global list that has to be emptied for
        // each test.
        savedScreenSaver = gsScreenSaverSuspend;
        gsScreenSaverSuspend = [](void* display, bool suspend) {
            screenSaverCalls.push_back({display, suspend});
        };
        screenSaverCalls.clear();
        testApp().Overrides.GsWindowMode = 0;
        LoadGs(fixturePath("gs-open2"));
    }
    void TearDown() override
    {
        if (GSWindowFrame* frame = testApp().GetGsFramePtr()) {
            // Destroy only schedules the deletion of a top-level window, so events are pumped
            // until the frame's id is back at -1. This comes before the hook is restored, because
            // a panel that goes while holding the screen saver off still calls the hook, and that
            // call must reach the recorder.
            frame->Destroy();
            pumpEventsUntil([] { return testApp().m_id_GsFrame == -1; });
        }
        gsScreenSaverSuspend = savedScreenSaver;
        coreSettingsDirty = false;
        renderswitch = false;
        limiterMode = Limit_Nominal;
        diagConsoleEnabled = false;
        AppCoreTest::TearDown();
    }
    void LoadGs(const wxString& gs)
    {
        plugins->Unload();
        wxString names[PluginId_Count];
        spyNames(names);
        names[PluginId_GS] = gs;
        for (int i = 0; i < PluginId_Count; ++i)
            uiConfig().Filenames.Plugins[i] = wxFileName(names[i]);
        plugins->Load(names);
        // Taking the log here drops what the loading wrote, so a test counts only its own plugin
        // calls.
        log.Take();
    }
    GSWindowFrame* OpenFrame()
    {
        testApp().OpenGsWindow();
        GSWindowFrame* frame = testApp().GetGsFramePtr();
        // ASSERT needs a function that returns void, so this only records the failure. The pointer
        // can be null, and tests that use it assert it first.
        EXPECT_TRUE(frame);
        return frame;
    }
    static void Send(wxWindow* window, wxEvent& event) { window->GetEventHandler()->ProcessEvent(event); }
    static void Focus(GSPanel* panel, bool gained)
    {
        wxFocusEvent focus(gained ? wxEVT_SET_FOCUS : wxEVT_KILL_FOCUS);
        Send(panel, focus);
    }

    void (*savedScreenSaver)(void*, bool) = nullptr;
};

// Raw values count in hundredths of a percent, so 10000 is 100 %. The picture is fitted to the
// client area by its aspect ratio, scaled, centred and then moved by the offsets. For 16:9 in 800
// x 600 the height is 800 * 9 / 16 = 450, which leaves (600 - 450) / 2 = 75 above it.
TEST(GsPanelLayout, TheRectangleForTheClientArea)
{
    // Fractions are cut off: 450 * 1.1 = 495 leaves 105 / 2 = 52.5, so y is 52, and an offset of
    // 4.5 moves x to 4. Both offsets are measured on the smaller side of the picture: -2 % of 450
    // is -9, which takes y from 75 to 66.
    const struct {
        const char* why;
        wxSize client;
        AspectRatioType aspect;
        s32 zoom, stretchY, offsetX, offsetY;
        wxRect expected;
    } cases[] = {
        {"16:9 in 4:3: bars above and below",
         {800, 600},
         AspectRatio_16_9,
         10000,
         10000,
         0,
         0,
         {0, 75, 800, 450}},
        {"4:3 in 16:9: bars left and right",
         {1920, 1080},
         AspectRatio_4_3,
         10000,
         10000,
         0,
         0,
         {240, 0, 1440, 1080}},
        {"a stretch of 110 % is 10 % taller, still centred",
         {800, 600},
         AspectRatio_16_9,
         10000,
         11000,
         0,
         0,
         {0, 52, 800, 495}},
        {"an offset of 1 % of the smaller side (4.5 pixels)",
         {800, 600},
         AspectRatio_16_9,
         10000,
         10000,
         100,
         0,
         {4, 75, 800, 450}},
        {"an offset up by 2 %", {800, 600}, AspectRatio_16_9, 10000, 10000, 0, -200, {0, 66, 800, 450}},
        {"zoom 50 %", {800, 600}, AspectRatio_4_3, 5000, 10000, 0, 0, {200, 150, 400, 300}},
        {"stretch fills the client area",
         {1024, 700},
         AspectRatio_Stretch,
         10000,
         10000,
         0,
         0,
         {0, 0, 1024, 700}},
    };
    for (const auto& c : cases) {
        GSWindowSection settings;
        settings.AspectRatio = c.aspect;
        settings.Zoom.Raw = c.zoom;
        settings.StretchY.Raw = c.stretchY;
        settings.OffsetX.Raw = c.offsetX;
        settings.OffsetY.Raw = c.offsetY;
        wxRect out;
        ASSERT_TRUE(gsPanelLayout(c.client, settings, out)) << c.why;
        EXPECT_EQ(c.expected, out) << c.why;
    }

    // Automatic zoom with 4:3 in 16:9: enlarged by 4/3 to the full width, cropped above and below.
    GSWindowSection automatic;
    automatic.AspectRatio = AspectRatio_4_3;
    // A raw zoom of 0 selects the automatic mode. The picture first fits as 1200 x 900 and grows
    // to 1600 x 1200, so y is (900 - 1200) / 2 = -150. The checks allow one pixel for rounding.
    automatic.Zoom.Raw = 0;
    wxRect out;
    ASSERT_TRUE(gsPanelLayout({1600, 900}, automatic, out));
    EXPECT_NEAR(1600, out.width, 1);
    EXPECT_NEAR(1200, out.height, 1);
    EXPECT_NEAR(0, out.x, 1);
    EXPECT_NEAR(-150, out.y, 1);

    EXPECT_FALSE(gsPanelLayout({800, 0}, automatic, out)) << "no height";
    EXPECT_FALSE(gsPanelLayout({0, 600}, automatic, out)) << "no width";
}

TEST_F(GsWindow, TheFrameLaysThePanelOutAndTheDefaultKeysAreBound)
{
    GSWindowSection& settings = uiConfig().GSWindow;
    settings.AspectRatio = AspectRatio_16_9;
    GSWindowFrame* frame = OpenFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(L"frame", frame->GetName());
    GSPanel* panel = frame->GetViewport();
    ASSERT_TRUE(panel);
    EXPECT_EQ(L"GSPanel", panel->GetName());
    EXPECT_EQ(wxColour(0, 0, 0), frame->GetBackgroundColour());
    wxStaticText* label = frame->OutputDisabledLabel();
    ASSERT_TRUE(label);
    EXPECT_EQ(L"GS Output is Disabled!", label->GetLabel());
    EXPECT_EQ(L"staticText", label->GetName());
    EXPECT_EQ(wxColour(255, 255, 255), label->GetForegroundColour());
    EXPECT_EQ(20, label->GetFont().GetPointSize());
    EXPECT_EQ(wxFONTWEIGHT_BOLD, label->GetFont().GetWeight());
    EXPECT_FALSE(label->IsShown());
    EXPECT_TRUE(panel->IsShown());
    EXPECT_TRUE(frame->TitleTimer().IsRunning());
    EXPECT_EQ(333, frame->TitleTimer().GetInterval());

    // The frame's size handler lays the panel out.
    frame->SetClientSize(800, 600);
    // The new size comes back as a window event, so it is awaited. The rectangle is the one the
    // layout test expects for 16:9 in 800 x 600.
    pumpEventsUntil([&] { return panel->GetRect() == wxRect(0, 75, 800, 450); });
    EXPECT_EQ(wxSize(800, 600), uiConfig().GSWindow.WindowSize);

    // A chord keeps the key code in its low 16 bits and the modifiers above them. Rows written as
    // plain numbers pin the stored values themselves, so a change in how chords are put together
    // fails here even if the named constants change with it.
    const struct {
        KeyChord chord;
        const char* id;
    } defaults[] = {
        {WXK_F1, "States_FreezeCurrentSlot"},
        {WXK_F3, "States_DefrostCurrentSlot"},
        {KeyChord_Shift | WXK_F3, "States_DefrostCurrentSlotBackup"},
        {WXK_F2, "States_CycleSlotForward"},
        {KeyChord_Shift | WXK_F2, "States_CycleSlotBackward"},
        {WXK_F4, "Framelimiter_MasterToggle"},
        {KeyChord_Shift | WXK_F4, "Frameskip_Toggle"},
        {WXK_TAB, "Framelimiter_TurboToggle"},
        {KeyChord_Shift | WXK_TAB, "Framelimiter_SlomoToggle"},
        {WXK_F6, "GSwindow_CycleAspectRatio"},
        {(2u << 16) | 388, "GSwindow_ZoomIn"},
        {(2u << 16) | 390, "GSwindow_ZoomOut"},
        {(2u << 16) | 387, "GSwindow_ZoomToggle"},
        {(6u << 16) | 388, "GSwindow_ZoomInY"},
        {(6u << 16) | 390, "GSwindow_ZoomOutY"},
        {(6u << 16) | 387, "GSwindow_ZoomResetY"},
        {(6u << 16) | 315, "GSwindow_OffsetYminus"},
        {(6u << 16) | 317, "GSwindow_OffsetYplus"},
        {(6u << 16) | 314, "GSwindow_OffsetXminus"},
        {(6u << 16) | 316, "GSwindow_OffsetXplus"},
        {(6u << 16) | 392, "GSwindow_OffsetReset"},
        {27, "Sys_Suspend"},
        {347, "Sys_TakeSnapshot"},
        {(8u << 16) | 347, "Sys_TakeSnapshot"},
        {(10u << 16) | 347, "Sys_TakeSnapshot"},
        {348, "Sys_RenderswitchToggle"},
        {349, "Sys_LoggingToggle"},
        {350, "Sys_FreezeGS"},
        {351, "Sys_RecordingToggle"},
        {(4u << 16) | 13, "FullscreenToggle"},
    };
    // The count is checked besides the rows, so an additional default binding fails the test as
    // well as a missing one.
    EXPECT_EQ(30u, panel->Accelerators().size());
    for (const auto& d : defaults) {
        const GlobalCommandRow* bound = panel->Accelerators().Find(d.chord);
        ASSERT_TRUE(bound) << d.id;
        EXPECT_STREQ(d.id, bound->id);
    }
    EXPECT_EQ(fullscreenToggleChord, (4u << 16) | 13);
}

TEST_F(GsWindow, TheTitleShowsThePluginTheModeTheLimiterTheRateTheLoadAndTheSlot)
{
    LoadGs(wxString::FromUTF8(LUDRA_PLUGIN_DIR "/ludra-gs.so"));
    // 6000 ticks a second; the load meter starts with the frame, every thread at 0.
    InjectedClock clock(6000);
    // The frame is built directly and not through OpenGsWindow, and the test destroys it itself.
    // The injected clock has to be in place first, because the load meter takes its starting time
    // here.
    GSWindowFrame* frame = new GSWindowFrame(nullptr, L"LUDRA");
    // 32 frames of 100 ticks: 60 frames per second; then the rest of one second.
    testApp().FpsMeter().Reset();
    for (int i = 0; i < 32; ++i) {
        InjectedClock::now += 100;
        testApp().FpsMeter().AddStamp();
    }
    // The frames took 3200 ticks, and 2800 more complete one second. A thread that is busy for the
    // whole second would count 10000000 units, so 5000000 reads as 50 % for the EE, 2500000 as 25
    // % for the GS and 1000000 as 10 % for the VU.
    InjectedClock::now += 6000 - 3200;
    InjectedClock::times.eeCore = 5000000;
    InjectedClock::times.gs = 2500000;
    InjectedClock::times.vu = 1000000;
    // Bit 0 chooses Interlaced over Progressive and bit 1 frame over field: 3 reads as Interlaced
    // (frame), 0 as Progressive (field), and the 2 set further down as Progressive (frame).
    gsReg64(gsRegSmode2) = 3;
    uiConfig().Core.Gs.FrameLimitEnable = true;
    limiterMode = Limit_Turbo;
    savestateSlot = 3;
    coreConfig.Cpu.Recompiler.UseMicroVU1 = true;
    coreConfig.Speedhacks.vuThread = true;

    wxTimerEvent tick;
    frame->OnUpdateTitle(tick);
    EXPECT_EQ(
        L"GS | Interlaced (frame) | Limiter: Turbo | fps:  60.00 | EE:  50% | GS:  25% | VU:  10% | UI:   0% "
        L"| State 3",
        frame->GetTitle());

    // Without the VU1 thread the VU field goes; the next sample still reaches back to the start.
    coreConfig.Speedhacks.vuThread = false;
    gsReg64(gsRegSmode2) = 0;
    // limiterMode is still Limit_Turbo here; with the limit switched off the title says None
    // whatever the mode is.
    uiConfig().Core.Gs.FrameLimitEnable = false;
    frame->OnUpdateTitle(tick);
    EXPECT_EQ(
        L"GS | Progressive (field) | Limiter: None | fps:  60.00 | EE:  50% | GS:  25% | UI:   0% | State 3",
        frame->GetTitle());
    uiConfig().Core.Gs.FrameLimitEnable = true;
    limiterMode = Limit_Slomo;
    gsReg64(gsRegSmode2) = 2;
    frame->OnUpdateTitle(tick);
    EXPECT_EQ(0u, frame->GetTitle().find(L"GS | Progressive (frame) | Limiter: Slomo | "));
    frame->Destroy();
    gsReg64(gsRegSmode2) = 0;
    savestateSlot = 0;
    testApp().FpsMeter().Reset();
}

TEST_F(GsWindow, TheCloseButtonHidesAndSuspendsAndEscapeSuspends)
{
    GSWindowFrame* frame = OpenFrame();
    ASSERT_TRUE(frame);
    ResumeAndRun(1);
    TakeStatuses();
    // The title-bar button: hidden and suspended, the frame lives on.
    frame->Close();
    EXPECT_FALSE(frame->IsShown());
    EXPECT_FALSE(frame->TitleTimer().IsRunning());
    WaitForState(VmThreadState::Suspended);
    EXPECT_EQ(frame, testApp().GetGsFramePtr());
    EXPECT_FALSE(testApp().IsExiting()) << "beside a main window nothing exits";

    // A resume shows it again; Escape suspends, and with CloseOnEsc the Suspended notice hides it.
    const struct {
        bool closeOnEsc;
        bool shownAfter;
    } cases[] = {{true, false}, {false, true}};
    for (const auto& c : cases) {
        uiConfig().GSWindow.CloseOnEsc = c.closeOnEsc;
        // The argument is compared with a running total of loops, not with the loops since this
        // resume, so a later resume asks for one more than have already run.
        ResumeAndRun(scriptedEe::runLoops.load() + 1);
        pumpEventsUntil([&] { return frame->IsShown(); });
        EXPECT_TRUE(frame->TitleTimer().IsRunning());
        // The close's own Suspended notice must not stand for the Escape's.
        TakeStatuses();
        frame->GetViewport()->DirectKeyCommand(WXK_ESCAPE);
        WaitForState(VmThreadState::Suspended);
        // The machine's state can change before the Suspended notice reaches the frame, and it is
        // the notice that hides the window. A check straight after WaitForState could pass or fail
        // too early. TakeStatuses hands out each status once, so a poll has to search the whole
        // batch it gets.
        pumpEventsUntil([&] {
            std::vector<std::string> s = TakeStatuses();
            for (const std::string& status : s)
                if (status == "Suspended") return true;
            return false;
        });
        EXPECT_EQ(c.shownAfter, frame->IsShown()) << c.closeOnEsc;
    }
    uiConfig().GSWindow.CloseOnEsc = true;
}

TEST_F(GsWindow, KeysGoToThePadPluginWhileTheMachineRunsAndSettingsFollowSomeCommands)
{
    GSWindowFrame* frame = OpenFrame();
    ASSERT_TRUE(frame);
    GSPanel* panel = frame->GetViewport();
    struct Counter : AppNoticeListenerAuto {
        int applied = 0;
        void AppNotice_OnSettingsApplied() override { ++applied; }
    } notices;
    // F6 steps from 4:3 to 16:9, to Stretch and back to 4:3, so the ratio after each press shows
    // whether the command ran.
    uiConfig().GSWindow.AspectRatio = AspectRatio_4_3;

    wxKeyEvent f6(wxEVT_KEY_DOWN);
    f6.m_keyCode = WXK_F6;
    // No machine: the key runs its command, and the settings are applied after it.
    Send(panel, f6);
    EXPECT_EQ(AspectRatio_16_9, uiConfig().GSWindow.AspectRatio);
    EXPECT_EQ(1, notices.applied);
    // Not while the settings dialog holds changes of its own.
    coreSettingsDirty = true;
    // The command itself still runs and changes the ratio; only the notice is held back, so the
    // count stays at 1.
    Send(panel, f6);
    EXPECT_EQ(AspectRatio_Stretch, uiConfig().GSWindow.AspectRatio);
    EXPECT_EQ(1, notices.applied);
    coreSettingsDirty = false;
    // A command without the mark applies nothing; an unbound key runs nothing.
    wxKeyEvent zoom(wxEVT_KEY_DOWN);
    zoom.m_keyCode = WXK_NUMPAD_ADD;
    zoom.SetControlDown(true);
    uiConfig().GSWindow.Zoom.Raw = 10000;
    Send(panel, zoom);
    EXPECT_EQ(10100, uiConfig().GSWindow.Zoom.Raw);
    wxKeyEvent f5(wxEVT_KEY_DOWN);
    f5.m_keyCode = WXK_F5;
    Send(panel, f5);
    EXPECT_EQ(1, notices.applied);

    // Running with the PAD plugin bound: the panel's own keys do nothing. (Applying the settings
    // set the BIOS from the folders; the machine boots the test's.)
    uiConfig().Core.BiosFilename = coreConfig.BiosFilename;
    ResumeAndRun(1);
    ASSERT_TRUE(PADopen);
    // The PAD plugin reads the same key press and reports it through DirectKeyCommand. If the
    // panel also acted on its own event, one press would run the command twice.
    Send(panel, f6);
    EXPECT_EQ(AspectRatio_Stretch, uiConfig().GSWindow.AspectRatio);
    EXPECT_EQ(1, notices.applied);
    // The PAD plugin's reports arrive through the key-event form and run.
    panel->DirectKeyCommand(f6);
    EXPECT_EQ(AspectRatio_4_3, uiConfig().GSWindow.AspectRatio);
    EXPECT_EQ(2, notices.applied);
}

TEST_F(GsWindow, ADoubleClickTogglesFullScreenOnlyWithItsSetting)
{
    GSWindowFrame* frame = OpenFrame();
    ASSERT_TRUE(frame);
    GSPanel* panel = frame->GetViewport();
    // The cases run in order on one frame: without the setting the click does nothing, then it
    // switches full screen on, and the last click switches it off again.
    const struct {
        bool setting;
        bool fullAfter;
    } cases[] = {{false, false}, {true, true}, {true, false}};
    for (const auto& c : cases) {
        uiConfig().GSWindow.IsToggleFullscreenOnDoubleClick = c.setting;
        wxMouseEvent click(wxEVT_LEFT_DCLICK);
        Send(panel, click);
        EXPECT_EQ(c.fullAfter, frame->IsFullScreen()) << c.setting;
        EXPECT_EQ(c.fullAfter, uiConfig().GSWindow.IsFullscreen) << c.setting;
    }
    // The left button is the picture's: consumed. Other mouse events go on.
    for (wxEventType type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_MOTION, wxEVT_RIGHT_DOWN}) {
        wxMouseEvent mouse(type);
        // Clearing the skip flag first makes GetSkipped tell what the handler did: true means that
        // it passed the event on.
        mouse.Skip(false);
        Send(panel, mouse);
        EXPECT_EQ(type == wxEVT_MOTION || type == wxEVT_RIGHT_DOWN, mouse.GetSkipped()) << type;
    }
}

// Hiding on the timeout needs both a running machine and the focus. The test leaves out the
// machine, then the focus, before it supplies both.
TEST_F(GsWindow, TheCursorHidesOnlyWhileTheMachineRunsAndThePanelHasTheFocus)
{
    GSWindowFrame* frame = OpenFrame();
    ASSERT_TRUE(frame);
    GSPanel* panel = frame->GetViewport();
    wxTimerEvent expired;
    wxMouseEvent motion(wxEVT_MOTION);

    Focus(panel, true);
    Send(panel, motion);
    EXPECT_TRUE(panel->CursorShown());
    // Movement starts a single wait of 1750 ms. The test calls the timeout handler itself, so it
    // does not have to wait for the timer.
    EXPECT_TRUE(panel->CursorTimer().IsRunning());
    EXPECT_TRUE(panel->CursorTimer().IsOneShot());
    EXPECT_EQ(1750, panel->CursorTimer().GetInterval());
    panel->OnHideMouseTimeout(expired);
    EXPECT_TRUE(panel->CursorShown()) << "no machine runs";

    ResumeAndRun(1);
    Focus(panel, false);
    panel->OnHideMouseTimeout(expired);
    EXPECT_TRUE(panel->CursorShown()) << "without the focus";
    Focus(panel, true);
    panel->OnHideMouseTimeout(expired);
    EXPECT_FALSE(panel->CursorShown()) << "running, focused";
    Send(panel, motion);
    EXPECT_TRUE(panel->CursorShown()) << "movement shows it";

    // Always hidden: focus hides it and movement does not bring it back.
    uiConfig().GSWindow.AlwaysHideMouse = true;
    Focus(panel, true);
    EXPECT_FALSE(panel->CursorShown());
    Send(panel, motion);
    EXPECT_FALSE(panel->CursorShown());
    uiConfig().GSWindow.AlwaysHideMouse = false;
}

TEST_F(GsWindow, TheScreenSaverIsHeldOffWhileThePanelHasTheFocus)
{
    diagConsoleEnabled = true;
    uiConfig().GSWindow.DisableScreenSaver = true;
    GSWindowFrame* frame = OpenFrame();
    ASSERT_TRUE(frame);
    GSPanel* panel = frame->GetViewport();
    // The pointer is fetched while the panel exists, because the last check compares it with a
    // call made as the panel goes.
    void* const display = panel->NativeDisplay();
    ASSERT_TRUE(display);
    screenSaverCalls.clear();
    ConsoleRecorder::Get().Clear();

    // A second gain of focus in a row must not take a second hold. The four events give hold,
    // nothing, release and hold; switching the setting off gives the second release, and the two
    // focus events after that add nothing.
    Focus(panel, true);
    Focus(panel, true);
    Focus(panel, false);
    Focus(panel, true);
    // The setting switched off while focused lets go at once.
    uiConfig().GSWindow.DisableScreenSaver = false;
    testApp().DispatchEvent(AppNotice_SettingsApplied);
    Focus(panel, false);
    Focus(panel, true);
    EXPECT_EQ((std::vector<std::pair<void*, bool>>{
                  {display, true}, {display, false}, {display, true}, {display, false}}),
              screenSaverCalls);
    int adverted = 0;
    for (const std::wstring& line : ConsoleRecorder::Get().Lines())
        adverted += line == L"Omg Screensaver adverted!";
    EXPECT_EQ(2, adverted) << "once per hold";

    // A panel that goes while holding lets go.
    uiConfig().GSWindow.DisableScreenSaver = true;
    // The panel still has the focus, so applying the setting takes a new hold. Clearing the list
    // afterwards leaves only the release caused by the destruction.
    testApp().DispatchEvent(AppNotice_SettingsApplied);
    screenSaverCalls.clear();
    frame->Destroy();
    pumpEventsUntil([] { return testApp().m_id_GsFrame == -1; });
    EXPECT_EQ((std::vector<std::pair<void*, bool>>{{display, false}}), screenSaverCalls);
}

TEST_F(GsWindow, TheFrameFollowsTheMachineThePluginsAndTheSettings)
{
    GSWindowFrame* frame = OpenFrame();
    ASSERT_TRUE(frame);
    // The settings applied with the GS plugin closed and CloseOnEsc: hidden; the text follows
    // the output setting.
    uiConfig().GSWindow.CloseOnEsc = true;
    uiConfig().Core.Gs.DisableOutput = true;
    testApp().DispatchEvent(AppNotice_SettingsApplied);
    EXPECT_FALSE(frame->IsShown());
    EXPECT_TRUE(frame->OutputDisabledLabel()->IsShown());
    EXPECT_FALSE(frame->GetViewport()->IsShown());
    uiConfig().Core.Gs.DisableOutput = false;
    testApp().DispatchEvent(AppNotice_SettingsApplied);
    EXPECT_FALSE(frame->OutputDisabledLabel()->IsShown());
    EXPECT_TRUE(frame->GetViewport()->IsShown());

    // A resume shows the frame and starts the title timer.
    testApp().DispatchVmStatus(VmStatus_Resumed);
    // The status was dispatched by hand and no machine runs, so the frame is shown to react to the
    // notice alone.
    EXPECT_TRUE(frame->IsShown());
    EXPECT_TRUE(frame->TitleTimer().IsRunning());

    // The size and place are kept while shown in a window, not while hidden.
    frame->SetClientSize(700, 500);
    pumpEventsUntil([&] { return uiConfig().GSWindow.WindowSize == wxSize(700, 500); });
    frame->Move(40, 30);
    pumpEventsUntil([&] { return uiConfig().GSWindow.WindowPos == wxPoint(40, 30); });
    EXPECT_FALSE(uiConfig().GSWindow.IsMaximized);
    frame->Hide();
    frame->Move(60, 50);
    // The wait ends once the frame reports the new place. Without it, the check below could pass
    // merely because the move had not happened yet.
    pumpEventsUntil([&] { return frame->GetPosition() == wxPoint(60, 50); });
    EXPECT_EQ(wxPoint(40, 30), uiConfig().GSWindow.WindowPos);

    // The plugins shut down: the frame goes.
    testApp().DispatchEvent(PluginStatus_Shutdown);
    pumpEventsUntil([] { return testApp().m_id_GsFrame == -1; });
}

TEST_F(GsWindow, TheRendererSwitchReopensTheGsPluginInItsOtherMode)
{
    OpenFrame();
    ResumeAndRun(1);
    // A GSopen2 log line ends with the call's last argument, so its last two characters, a blank
    // and a digit, tell the mode: 1 for the first opening and 5 after the switch.
    std::vector<std::string> opens = LogLines("GSopen2");
    ASSERT_EQ(1u, opens.size());
    EXPECT_EQ(" 1", opens[0].substr(opens[0].size() - 2));
    testApp().GetGsFramePtr()->GetViewport()->DirectKeyCommand(WXK_F9);
    // The key's command leaves work to the executor, which has to finish before the flag is read.
    DrainExecutor();
    EXPECT_TRUE(renderswitch);
    // Each poll appends the newly logged openings behind the first one, so index 1 is the
    // reopening in the other mode.
    pumpEventsUntil([&] {
        for (const std::string& line : LogLines("GSopen2"))
            opens.push_back(line);
        return opens.size() >= 2;
    });
    EXPECT_EQ(" 5", opens[1].substr(opens[1].size() - 2)) << "the software renderer";
    EXPECT_EQ(VmThreadState::Running, core->GetExecutionState());
}

} // namespace
