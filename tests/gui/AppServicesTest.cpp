// The application object's services for the GUI thread: method calls from other threads, the
// three notification channels, the virtual machine status, the PAD plugin's keys and managed
// vertical synchronisation.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include <wx/eventfilter.h>
#include <wx/fileconf.h>

#include "GuiTestApp.h"
#include "InjectedClock.h"
#include "System/CoreThread.h"
#include "SystemBase/CoreConfig.h"
#include "SystemBase/PluginEntries.h"
#include "SystemBase/PluginDesc.h"
#include "SystemBase/PluginErrors.h"
#include "Utilities/BusyCursor.h"
#include "Utilities/IniSettings.h"
#include "core/ee/EeVsync.h"
#include "gui/AppConfig.h"
#include "gui/GSFrame.h"
#include "gui/GuiCorePlugins.h"
#include "gui/PadKeys.h"
#include "tests/System/PluginTestSupport.h"
#include "tests/core/TestWatchdog.h"

namespace
{

// A core thread that is never started: it says whether a machine is active and can hold an error.
class TestCore : public SysCoreThread
{
public:
    // The answer decides whether OnVsyncInGui does its work at all, so a test switches it through
    // the public flag instead of starting a machine.
    bool IsMachineActive() const override { return active; }
    void Store(Exception::BaseException* error) { StorePending(error); }
    bool active = true;
};

// Keeps the tests from seeing each other's state: both core configurations are copied before a
// test and put back after it, so a test may write to the globals freely.
class AppServices : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        // Events left by an earlier test run first, and only then are the handled errors thrown
        // away, because running those events can itself add errors that this test would take for
        // its own.
        testApp().ProcessPendingEvents();
        testApp().TakeHandledErrors();
        savedConfig = coreConfig;
        savedUiCore = uiConfig().Core;
    }
    void TearDown() override
    {
        coreConfig = savedConfig;
        uiConfig().Core = savedUiCore;
        // The limiter mode and the video mode are not saved like the configurations; they go back
        // to these fixed values whatever they were before the test.
        limiterMode = Limit_Nominal;
        eeVideoMode = 0;
    }
    CoreConfig savedConfig;
    CoreConfig savedUiCore;
    TestWatchdog watchdog{60, "application services test"};
};

// Records the handler slot each notice reached.
class SlotRecorder : public PluginStatusListenerAuto,
                     public VmStatusListenerAuto,
                     public AppNoticeListenerAuto
{
public:
    // The number tells the channel as well as the handler: 2 to 9 are plugin statuses, 102 to 106
    // machine statuses and 202 to 205 application notices, so a notice that strays into another
    // channel shows up at once.
    std::vector<int> slots;

protected:
    void CorePlugins_OnLoaded() override { slots.push_back(2); }
    void CorePlugins_OnInit() override { slots.push_back(3); }
    void CorePlugins_OnOpening() override { slots.push_back(4); }
    void CorePlugins_OnOpened() override { slots.push_back(5); }
    void CorePlugins_OnClosing() override { slots.push_back(6); }
    void CorePlugins_OnClosed() override { slots.push_back(7); }
    void CorePlugins_OnShutdown() override { slots.push_back(8); }
    void CorePlugins_OnUnloaded() override { slots.push_back(9); }
    void CoreThread_OnStarted() override { slots.push_back(102); }
    void CoreThread_OnResumed() override { slots.push_back(103); }
    void CoreThread_OnSuspended() override { slots.push_back(104); }
    void CoreThread_OnReset() override { slots.push_back(105); }
    void CoreThread_OnStopped() override { slots.push_back(106); }
    void AppNotice_OnUiSettingsLoadSave(IniSettings&) override { slots.push_back(202); }
    void AppNotice_OnVmSettingsLoadSave(IniSettings&) override { slots.push_back(203); }
    void AppNotice_OnSettingsApplied() override { slots.push_back(204); }
    void AppNotice_OnExiting() override { slots.push_back(205); }
};

// Values are cast from plain integers so that numbers outside the tested range can be sent too.
// Each comparison covers the whole recorded list, so a second handler called by the same notice
// fails the test as well.
TEST_F(AppServices, EachNoticeReachesItsHandlerSlot)
{
    // Nothing here registers the recorder by hand; its listener bases do that when it is
    // constructed.
    SlotRecorder recorder;
    // A plugin status n lands in slot n + 2, for example 3 in slot 5. The out-of-range 99 falls
    // back to the first handler, slot 2.
    const struct {
        int plugin;
        int slot; // 0: none
    } plugins[] = {{0, 2}, {1, 3}, {2, 4}, {3, 5}, {4, 6}, {5, 7}, {6, 8}, {7, 9}, {99, 2}};
    for (const auto& c : plugins) {
        recorder.slots.clear();
        testApp().DispatchEvent(static_cast<PluginStatus>(c.plugin));
        EXPECT_EQ(std::vector<int>{c.slot}, recorder.slots) << "plugin status " << c.plugin;
    }
    // Status 0 reaches no handler, while the out-of-range 9 is treated like a start and gives 102.
    const struct {
        int status;
        std::vector<int> slots;
    } vm[] = {{0, {}}, {1, {102}}, {2, {103}}, {3, {104}}, {4, {105}}, {5, {106}}, {9, {102}}};
    for (const auto& c : vm) {
        recorder.slots.clear();
        testApp().DispatchVmStatus(static_cast<VmStatus>(c.status));
        EXPECT_EQ(c.slots, recorder.slots) << "VM status " << c.status;
    }
    // The handlers ignore their settings argument, so a reader over a file that does not exist is
    // enough to fill the reference they require.
    wxFileConfig ini(wxEmptyString, wxEmptyString, L"/nonexistent/ludra.ini", wxEmptyString,
                     wxCONFIG_USE_LOCAL_FILE);
    IniSettingsReader reader(ini);
    // Loading and saving share a handler: 0 and 1 both give 202, 2 and 3 both give 203. Unlike the
    // other two channels, an out-of-range value such as 9 reaches nobody here.
    const struct {
        int notice;
        std::vector<int> slots;
    } notices[] = {{0, {202}}, {1, {202}}, {2, {203}}, {3, {203}}, {4, {204}}, {5, {205}}, {9, {}}};
    for (const auto& c : notices) {
        recorder.slots.clear();
        testApp().AppNoticeEvents().Dispatch(AppSettingsEventInfo{static_cast<AppNotice>(c.notice), &reader});
        EXPECT_EQ(c.slots, recorder.slots) << "notice " << c.notice;
    }
    // Cleared once for both calls, so that the expected list also fixes their order.
    recorder.slots.clear();
    testApp().DispatchUiSettingsEvent(reader);
    testApp().DispatchVmSettingsEvent(reader);
    EXPECT_EQ((std::vector<int>{202, 203}), recorder.slots);

    // From a worker: nobody is reached.
    recorder.slots.clear();
    std::thread worker([] {
        testApp().DispatchEvent(PluginStatus_Opened);
        testApp().DispatchEvent(AppNotice_Exiting);
    });
    // The slot list has no lock, so it may be read only after the worker has ended.
    worker.join();
    EXPECT_TRUE(recorder.slots.empty());
}

// Deletes itself and the other listener when it is reached.
class Deleter : public VmStatusListenerAuto
{
public:
    // Takes the addresses of the owning pointers and not the objects, because the pointer that
    // will own this listener is still empty while the constructor runs.
    Deleter(std::unique_ptr<Deleter>* self, std::unique_ptr<VmStatusListener>* other, int* calls)
        : m_self(self), m_other(other), m_calls(calls)
    {
    }

protected:
    void CoreThread_OnStarted() override
    {
        ++*m_calls;
        m_other->reset();
        // This destroys the object whose method is running, so it has to be the last statement:
        // the call counter and the other pointer are members and must be used before it.
        m_self->reset();
    }
    std::unique_ptr<Deleter>* m_self;
    std::unique_ptr<VmStatusListener>* m_other;
    int* m_calls;
};

// The victim of the deletion: a call that still reached it would raise its counter.
class Counter : public VmStatusListenerAuto
{
public:
    explicit Counter(int* calls) : m_calls(calls) {}

protected:
    void CoreThread_OnStarted() override { ++*m_calls; }
    int* m_calls;
};

TEST_F(AppServices, AListenerMayDeleteItselfAndAnotherDuringADispatch)
{
    int deleterCalls = 0, otherCalls = 0;
    std::unique_ptr<VmStatusListener> other(new Counter(&otherCalls));
    std::unique_ptr<Deleter> deleter;
    // Added last, so the newest-first dispatch reaches it before the other one.
    deleter.reset(new Deleter(&deleter, &other, &deleterCalls));
    testApp().VmStatusEvents().Dispatch(VmStatus_Started);
    EXPECT_EQ(1, deleterCalls);
    EXPECT_EQ(0, otherCalls) << "a listener deleted during the dispatch is not called";
    EXPECT_FALSE(deleter);
    EXPECT_FALSE(other);
    // Walks the listener list once more after both deletions. An entry left behind would be called
    // through a destroyed object here.
    testApp().VmStatusEvents().Dispatch(VmStatus_Started);
}

TEST_F(AppServices, AVmStatusResetsTheMeterClearsHeldKeysAndTheForcedCursor)
{
    // Only the meter's reset depends on the status. The held keys and the forced cursor are
    // cleared in all five cases, which is why those two expectations below do not look at the
    // flag.
    const struct {
        VmStatus status;
        bool resets;
    } cases[] = {{VmStatus_Started, true},
                 {VmStatus_Reset, true},
                 {VmStatus_Stopped, true},
                 {VmStatus_Resumed, false},
                 {VmStatus_Suspended, false}};
    // Warmed up, the meter reads a rate; a reset starts its count again.
    InjectedClock clock(60, 1);
    for (const auto& c : cases) {
        testApp().FpsMeter().Reset();
        for (int i = 0; i < 40; ++i) testApp().FpsMeter().AddStamp();
        // Without a rate above zero before the dispatch, the cases that expect a reset would pass
        // without one.
        ASSERT_NE(0.0, testApp().FpsMeter().GetRate());
        PluginKeyEvent shift = {XK_Shift_L, PluginKeyPressed};
        // Feeding a pressed Shift through the PAD path leaves it set in the kept key event, which
        // is the state the dispatch has to clear.
        testApp().PadKeyDispatch(shift);
        ASSERT_TRUE(testApp().KeptKeyEvent().ShiftDown());
        setManualBusyCursor(Cursor_Busy);
        testApp().DispatchVmStatus(c.status);
        EXPECT_EQ(c.resets, testApp().FpsMeter().GetRate() == 0.0) << c.status;
        EXPECT_FALSE(testApp().KeptKeyEvent().ShiftDown());
        EXPECT_EQ(Cursor_NotBusy, manualBusyCursor());
    }

    // The core thread's stored error is rethrown on the GUI thread and reaches the error handling.
    TestCore core;
    core.Store(new Exception::PluginOpenError(PluginId_GS));
    // Posted and not dispatched directly, so that the rethrown error leaves an event handler and
    // ends up in the application's error handling instead of in this test's body.
    testApp().PostActionEvent(VmStatusEvent(VmStatus_Suspended));
    std::vector<TestLudraApp::HandledError> errors;
    pumpEventsUntil([&] {
        // Taking the errors hands them over, so each round appends them to the test's own list.
        // The wait ends with at least one entry, which makes the access to the first element below
        // valid.
        for (auto& e : testApp().TakeHandledErrors())
            errors.push_back(e);
        return !errors.empty();
    });
    EXPECT_EQ(typeid(Exception::PluginOpenError).name(), errors[0].type);
    EXPECT_FALSE(core.HasPendingException());
}

TEST_F(AppServices, MethodsOfTheApplicationRunOnTheGuiThread)
{
    testApp().probeCalls = 0;
    // The cast turns a pointer to a member of the derived test class into one of its base. Calling
    // through it is valid only because the application object really is a TestLudraApp.
    const FnPtr_LudraApp probe = static_cast<FnPtr_LudraApp>(&TestLudraApp::Probe);
    // On the GUI thread both calls return false and run nothing, so the count stays 0 and the
    // caller has to make the call itself.
    EXPECT_FALSE(testApp().InvokeOnMainThread(probe));
    EXPECT_FALSE(testApp().InvokeOnMainThreadAndWait(probe));
    EXPECT_EQ(0, testApp().probeCalls.load());

    bool posted = false;
    std::thread worker([&] { posted = testApp().InvokeOnMainThread(probe); });
    worker.join();
    EXPECT_TRUE(posted);
    EXPECT_EQ(0, testApp().probeCalls.load()) << "not before the GUI thread runs it";
    pumpEventsUntil([] { return testApp().probeCalls.load() == 1; });
    EXPECT_TRUE(testApp().probeOnGui.load());

    std::string type;
    int callsOnReturn = 0;
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        // The count is read on the waiting thread directly after the return. The value 2, one call
        // from before plus this one, shows that the method had finished by then; -1 would mean
        // that the call was refused.
        callsOnReturn = testApp().InvokeOnMainThreadAndWait(probe) ? testApp().probeCalls.load() : -1;
        try {
            testApp().InvokeOnMainThreadAndWait(static_cast<FnPtr_LudraApp>(&TestLudraApp::ProbeThrows));
        } catch (const Exception::BaseException& ex) {
            // Applied to a reference to a polymorphic class, typeid gives the dynamic type, so the
            // name shows that the error crossed the threads without being cut down to its base.
            type = typeid(ex).name();
        }
        done = true;
    });
    // The waiter blocks until the GUI thread has run its method, so events must be pumped until it
    // reports the end. Joining it first would leave both threads waiting for each other.
    pumpEventsUntil([&] { return done.load(); });
    waiter.join();
    EXPECT_EQ(2, callsOnReturn);
    EXPECT_EQ(typeid(Exception::PluginOpenError).name(), type);

    testApp().PostIdleMethod(probe);
    testApp().DispatchIdleQueue();
    // One posted call, one awaited call and this idle call make 3; the throwing method does not
    // count.
    EXPECT_EQ(3, testApp().probeCalls.load());
}

TEST_F(AppServices, TheKeysymTable)
{
    // Lower-case and upper-case letter keysyms both give the capital letter, while the digit and
    // the space keep their character value.
    const struct {
        u32 keysym;
        int code;
    } rows[] = {
        {XK_F1, WXK_F1},
        {XK_F24, WXK_F24},
        {XK_Tab, WXK_TAB},
        {XK_Escape, WXK_ESCAPE},
        {XK_Return, WXK_RETURN},
        {XK_BackSpace, WXK_BACK},
        {XK_Insert, WXK_INSERT},
        {XK_Delete, WXK_DELETE},
        {XK_Home, WXK_HOME},
        {XK_End, WXK_END},
        {XK_Page_Up, WXK_PAGEUP},
        {XK_Page_Down, WXK_PAGEDOWN},
        {XK_Left, WXK_LEFT},
        {XK_Down, WXK_DOWN},
        {XK_KP_0, WXK_NUMPAD0},
        {XK_KP_9, WXK_NUMPAD9},
        {XK_KP_Enter, WXK_NUMPAD_ENTER},
        {XK_KP_Add, WXK_NUMPAD_ADD},
        {XK_Shift_R, WXK_SHIFT},
        {XK_Control_L, WXK_CONTROL},
        {XK_Alt_R, WXK_ALT},
        {XK_a, 'A'},
        {XK_z, 'Z'},
        {XK_Q, 'Q'},
        {XK_1, '1'},
        {XK_space, ' '},
        {XK_Scroll_Lock, static_cast<int>(XK_Scroll_Lock)}, // unknown: kept
    };
    for (const auto& r : rows)
        EXPECT_EQ(r.code, wxKeyCodeFromKeysym(r.keysym)) << std::hex << r.keysym;
}

// Sees key events before any handler does, whichever window or object they are sent to, so the
// test needs no handler of its own for the global key id.
class KeyFilter : public wxEventFilter
{
public:
    // The toolkit keeps the bare pointer, so the destructor has to take it out again before the
    // object goes.
    KeyFilter() { wxEvtHandler::AddFilter(this); }
    ~KeyFilter() override { wxEvtHandler::RemoveFilter(this); }
    int FilterEvent(wxEvent& event) override
    {
        if (event.GetEventType() == wxEVT_KEY_DOWN || event.GetEventType() == wxEVT_KEY_UP) {
            const wxKeyEvent& key = static_cast<wxKeyEvent&>(event);
            // The fields are copied because the event need not outlive this call.
            seen.push_back(
                {event.GetEventType() == wxEVT_KEY_DOWN, key.GetId(), key.GetKeyCode(), key.ShiftDown()});
        }
        // Lets the event go on to its normal handlers, so watching changes nothing.
        return Event_Skip;
    }
    struct Seen {
        bool down;
        int id;
        int code;
        bool shift;
    };
    std::vector<Seen> seen;
};

// The fixture spies loaded into a plugin manager of the test's own: the entries the per-vsync work
// calls are the spies'.
class LoadedSpies
{
public:
    LoadedSpies(const char* gs, const char* pad)
    {
        mcdComponentLibrary = &recordingMcdLibrary;
        SetCorePlugins(&manager);
        wxString names[PluginId_Count];
        spyNames(names);
        // All names are filled with spies first, then the GS and PAD entries are replaced by the
        // fixtures the test asked for.
        names[PluginId_GS] = fixturePath(gs);
        names[PluginId_PAD] = fixturePath(pad);
        manager.Load(names);
        // Drops the calls logged while loading, so that a test's first look at the log shows only
        // what it caused itself.
        log.Take();
    }
    ~LoadedSpies()
    {
        // The plugins are unloaded while the manager is still the registered one; only then is the
        // global pointer cleared, before the manager member is destroyed.
        manager.Unload();
        SetCorePlugins(nullptr);
        testApp().ProcessPendingEvents();
    }
    // The lines with the prefix logged since the last call.
    std::vector<std::string> Lines(const char* prefix)
    {
        std::vector<std::string> out;
        // Taking the log empties it, so lines with other prefixes are lost with this call too. To
        // check two prefixes for the same vsync, take the log once.
        for (const std::string& line : log.Take())
            if (line.compare(0, std::strlen(prefix), prefix) == 0) out.push_back(line);
        return out;
    }

    // Declared before the manager, so it is built first and destroyed last and covers the
    // manager's whole life.
    CallLog log;
    GuiCorePlugins manager;
};

TEST_F(AppServices, ThePadPluginsKeyPressReachesTheGlobalKeyHandler)
{
    // Its active flag starts as true; without it the vsync call would return before it polls any
    // key.
    TestCore core;
    // Shift down, F1 down, F1 up.
    setenv("LUDRA_FIXTURE_KEYS", "ffe1:1,ffbe:1,ffbe:2", 1);
    LoadedSpies spies("gs-open2", "pad-keys");
    KeyFilter filter;
    testApp().OnVsyncInGui();
    // The environment belongs to the whole process, so the strokes are removed before another test
    // can load the same fixture.
    unsetenv("LUDRA_FIXTURE_KEYS");
    EXPECT_EQ(4u, spies.Lines("PADkeyEvent").size()) << "drained: three strokes, then none";
    ASSERT_EQ(1u, filter.seen.size()) << "the modifier and the release send nothing";
    EXPECT_TRUE(filter.seen[0].down);
    EXPECT_EQ(globalKeyEventId, filter.seen[0].id);
    EXPECT_EQ(WXK_F1, filter.seen[0].code);
    // The F1 event carries Shift although its stroke does not name it: the state was kept from the
    // first stroke.
    EXPECT_TRUE(filter.seen[0].shift);
    // The injected strokes never release Shift, so it is released here; otherwise it would stay
    // held in the application for later tests.
    testApp().PadKeyDispatch({XK_Shift_L, PluginKeyReleased});

    // The PAD is polled only while the GS plugin draws into an existing GS window.
    EXPECT_TRUE(spies.Lines("PADupdate").empty());
    testApp().OpenGsWindow();
    testApp().OnVsyncInGui();
    EXPECT_EQ(std::vector<std::string>{"PADupdate 0"}, spies.Lines("PADupdate"));
    testApp().GetGsFramePtr()->Destroy();
    // Destroying a top-level window is completed later by the event loop, so the test waits until
    // the application has forgotten the window's id.
    pumpEventsUntil([] { return testApp().m_id_GsFrame == -1; });
}

TEST_F(AppServices, ManagedVsyncSwitchesTheGsPluginsVsyncByTheMeasuredRate)
{
    TestCore core;
    LoadedSpies spies("spy-gs", "spy-pad");
    struct Step {
        double rate;
        int vsyncs;
    };
    // The first row traced: vsyncs 1 to 6 run at 48.0, the fourth switches off and the next two
    // add nothing; 7 to 22 run at 50.0, and the sixteenth of them is vsync 22, which switches on
    // again. NTSC needs 5 slow and 13 fast ones, so 5 and 5 + 13 = 18.
    const struct {
        const char* why;
        u32 mode;
        int limiter;
        bool vsync, managed, frameLimit;
        std::vector<Step> steps;
        std::vector<std::pair<int, int>> expected; // (vsync number, GSsetVsync argument)
    } cases[] = {
        {"PAL: off on the 4th slow vsync, on again on the 16th fast one",
         1,
         Limit_Nominal,
         true,
         true,
         true,
         {{48.0, 6}, {50.0, 16}},
         {{4, 0}, {22, 1}}},
        {"NTSC: off on the 5th slow vsync, on again on the 13th fast one",
         0,
         Limit_Nominal,
         true,
         true,
         true,
         {{58.0, 5}, {59.0, 13}},
         {{5, 0}, {18, 1}}},
        {"PAL at exactly 49.2 counts as slow", 1, Limit_Nominal, true, true, true, {{49.2, 4}}, {{4, 0}}},
        {"turbo: off on every vsync",
         1,
         Limit_Turbo,
         true,
         true,
         true,
         {{50.0, 3}},
         {{1, 0}, {2, 0}, {3, 0}}},
        {"frame limiting off: off on every vsync",
         0,
         Limit_Nominal,
         true,
         true,
         false,
         {{30.0, 2}},
         {{1, 0}, {2, 0}}},
        {"vsync off: nothing", 1, Limit_Nominal, false, true, true, {{10.0, 8}}, {}},
        {"managed vsync off: nothing", 1, Limit_Nominal, true, false, true, {{10.0, 8}}, {}},
    };
    // Every vsync's stamp 1000 ticks after the last: the rate is the frequency / 1000.
    InjectedClock clock(1000, 1000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        testApp().FpsMeter().Reset();
        // Fills the meter's whole window, so that its rate is already valid at the first vsync of
        // the case.
        for (u32 i = 0; i < FrameRateMeter::StampCount; ++i) testApp().FpsMeter().AddStamp();
        eeVideoMode = c.mode;
        limiterMode = c.limiter;
        coreConfig.Gs.VsyncEnable = c.vsync;
        coreConfig.Gs.ManagedVsync = c.managed;
        uiConfig().Core.Gs.FrameLimitEnable = c.frameLimit;
        // The switch state and both counters live in the application and would carry over from the
        // previous case, shifting the vsync at which the next one switches.
        testApp().vsyncOn = true;
        testApp().slowFrames = testApp().fastFrames = 0;
        std::vector<std::pair<int, int>> seen;
        int vsync = 0;
        for (const Step& s : c.steps) {
            // Changing the frequency changes the rate of stamps already taken too, so a step takes
            // effect at once. Adding 0.5 rounds to the nearest integer: 49.2 gives 49200 even if
            // the product falls slightly below it.
            InjectedClock::frequency = static_cast<u64>(s.rate * 1000 + 0.5);
            for (int i = 0; i < s.vsyncs; ++i) {
                testApp().OnVsyncInGui();
                ++vsync;
                // The log is emptied after every vsync, so each line belongs to the current
                // number. The prefix with its blank is 11 characters long, and the argument starts
                // right behind it.
                for (const std::string& line : spies.Lines("GSsetVsync "))
                    seen.push_back({vsync, std::stoi(line.substr(11))});
            }
        }
        EXPECT_EQ(c.expected, seen);
        // In these modes the plugin is told to switch off each time without any counting, so both
        // counters must still be 0.
        if (c.limiter != Limit_Nominal || !c.frameLimit) {
            EXPECT_EQ(0, testApp().slowFrames);
            EXPECT_EQ(0, testApp().fastFrames);
        }
    }

    // Without an active machine not even a stamp.
    core.active = false;
    // The meter reads the clock for each stamp, so an unchanged number of reads proves that none
    // was added.
    const u64 reads = InjectedClock::reads;
    testApp().OnVsyncInGui();
    EXPECT_EQ(reads, InjectedClock::reads);
}

} // namespace
