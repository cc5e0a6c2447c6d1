// The front end's plugin manager over the fixture spies (real dlopen): statuses only when there was
// work, the folders handed over first, single-plugin work on the GUI thread, the GS plugin's vsync
// in turbo, the plugin listing, and the GS window the GS plugin draws into.
#include <gtest/gtest.h>

// Before the X11 headers, whose macros clash with the disc code's names.
#include "gui/AppConfig.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <cstdio>
#include <cstring>

#include <atomic>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include <sys/stat.h>

#include "AppCoreTestSupport.h"
#include "GuiTestApp.h"
#include "System/CoreThread.h"
#include "SystemBase/PluginEntries.h"
#include "SystemBase/PluginErrors.h"
#include "core/gs/GsThread.h"
#include "gui/GSFrame.h"
#include "gui/GuiCorePlugins.h"
#include "tests/System/PluginTestSupport.h"
#include "tests/core/TestWatchdog.h"

namespace
{

// Gives a test its own plugin manager and registers it as the global one through SetCorePlugins.
// SetUp drops what earlier tests left behind, and TearDown takes the manager back to nothing
// loaded from whatever state the test ended in. Statuses and TakeLog hand over what has gathered
// since they were last called, so a test can check one step at a time.
class GuiPlugins : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        ConsoleRecorder::Get().Install();
        // Statuses that earlier tests left pending are not this test's.
        testApp().ProcessPendingEvents();
        // Cleared after the pending events have run, because running them is what delivers the old
        // statuses to the recorder.
        recorder.seen.clear();
        mcdComponentLibrary = &recordingMcdLibrary;
        RecordingMcd::refuseNew = false;
        manager.reset(new GuiCorePlugins);
        SetCorePlugins(manager.get());
    }
    void TearDown() override
    {
        // The reverse of load, init and open. Steps without work do nothing, so this also suits a
        // test that stopped early. The global pointer is cleared before the manager is deleted, so
        // nothing can reach a deleted manager through it.
        manager->Close();
        manager->Shutdown();
        manager->Unload();
        SetCorePlugins(nullptr);
        manager.reset();
        mcdComponentInstance = nullptr;
        // A global that the turbo test changes; left alone, it would carry over into later tests.
        limiterMode = Limit_Nominal;
        testApp().ProcessPendingEvents();
    }
    // The statuses posted so far, once the GUI thread has run them.
    std::vector<std::string> Statuses()
    {
        // The swap leaves the recorder empty, so an empty result means that nothing was announced
        // since the previous call.
        testApp().ProcessPendingEvents();
        std::vector<std::string> out;
        out.swap(recorder.seen);
        return out;
    }
    // Ends with the statuses and the call log emptied, so that a test sees just what its own steps
    // cause.
    void LoadAndInitSpies()
    {
        wxString names[PluginId_Count];
        spyNames(names);
        manager->Load(names);
        manager->Init();
        Statuses();
        log.Take();
    }
    std::vector<std::string> TakeLog()
    {
        std::vector<std::string> lines = log.Take();
        return lines;
    }

    CallLog log;
    PluginStatusRecorder recorder;
    std::unique_ptr<GuiCorePlugins> manager;
    // pumpEventsUntil and the thread joins have no time limit of their own; this one ends a test
    // that hangs in them.
    TestWatchdog watchdog{60, "GUI plugin manager test"};
};

// A string shorter than the prefix compares unequal. "GSsetLogDir" has 11 characters, so at most
// the first 11 of the line are looked at and the path after them does not matter.
bool startsWith(const std::string& s, const char* prefix)
{
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

TEST_F(GuiPlugins, StatusesAreAnnouncedOnlyWhenThereWasWork)
{
    // Nothing loaded yet: nothing to close, shut down or unload.
    manager->Close();
    // The result tells whether there was anything to shut down: false here, true further down once
    // the plugins are initialised.
    EXPECT_FALSE(manager->Shutdown());
    manager->Unload();
    EXPECT_TRUE(Statuses().empty());

    wxString names[PluginId_Count];
    spyNames(names);
    manager->Load(names);
    EXPECT_EQ(std::vector<std::string>{"Loaded"}, Statuses());
    // The folders reach each plugin as it is loaded, the log folder first.
    int firstLog = -1, firstSettings = -1, i = 0;
    // Both indexes stay at -1 when no line matches. The first check below catches a missing log
    // folder, the second a missing settings folder, since no index from 0 up is less than -1.
    for (const std::string& line : TakeLog()) {
        if (firstLog < 0 && startsWith(line, "GSsetLogDir")) firstLog = i;
        if (firstSettings < 0 && startsWith(line, "GSsetSettingsDir")) firstSettings = i;
        ++i;
    }
    EXPECT_LE(0, firstLog);
    EXPECT_LT(firstLog, firstSettings);

    manager->Load(names);
    EXPECT_TRUE(Statuses().empty()) << "all loaded: nothing";

    EXPECT_TRUE(manager->Init());
    EXPECT_EQ(std::vector<std::string>{"Initialized"}, Statuses());
    EXPECT_FALSE(manager->Init()) << "all initialised";
    EXPECT_TRUE(Statuses().empty());

    EXPECT_TRUE(manager->Shutdown());
    EXPECT_EQ(std::vector<std::string>{"Shutdown"}, Statuses());
    manager->Unload();
    EXPECT_EQ(std::vector<std::string>{"Unloaded"}, Statuses());
}

TEST_F(GuiPlugins, OpenAndCloseAreAnnouncedAroundTheirWork)
{
    LoadAndInitSpies();
    manager->Open();
    EXPECT_EQ((std::vector<std::string>{"Opening", "Opened"}), Statuses());
    manager->Open();
    EXPECT_TRUE(Statuses().empty()) << "everything open: nothing";

    // From a worker, with a GS plugin that has no GSopen2: the PAD closes before the GS thread closes
    // the GS.
    TakeLog();
    // The join blocks the GUI thread without running its events, so this close has to finish
    // without any help from the GUI thread.
    std::thread worker([this] { manager->CloseGsPlugin(); });
    worker.join();
    const std::vector<std::string> lines = TakeLog();
    // The index of the first line equal to the call, or -1. If GSclose were missing, its -1 would
    // fail the order check below.
    const auto at = [&](const char* call) {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i] == call) return static_cast<int>(i);
        return -1;
    };
    EXPECT_LE(0, at("PADclose"));
    EXPECT_LT(at("PADclose"), at("GSclose"));

    // The GS plugin is closed already, but others are still open, so there is work to announce.
    // The exact list also shows that CloseGsPlugin posted no status of its own.
    manager->Close();
    EXPECT_EQ((std::vector<std::string>{"Closing", "Closed"}), Statuses());
    manager->Close();
    EXPECT_TRUE(Statuses().empty()) << "nothing open: nothing";
}

TEST_F(GuiPlugins, ASinglePluginLoadFromTheExecutorRunsOnTheGuiThread)
{
    SysExecutor executor(new koEvtQueue);
    executor.Start();
    // Written on the executor's thread and read on this one. The two plain results are written
    // before it is set and read after it is seen, which makes reading them here free of a race.
    std::atomic<bool> done{false};
    bool loadedOnReturn = false;
    std::string errorType;
    // A local class cannot use the automatic variables or the fixture of the function around it,
    // but it can use a static. It is set anew at each run because each test has another manager.
    static GuiCorePlugins* target;
    target = manager.get();
    struct Request : SysExecEvent {
        Request(bool* loaded, std::string* type, std::atomic<bool>* done)
            : m_loaded(loaded), m_type(type), m_done(done)
        {
        }
        // The copy holds the same pointers, so whichever instance runs writes its results into the
        // test's variables.
        Request* Clone() const override { return new Request(*this); }
        // The loaded state is read straight after the call, so LoadPlugin has to return with the
        // load complete and not merely queued.
        void Run() override
        {
            target->LoadPlugin(PluginId_GS, fixturePath("spy-gs"));
            *m_loaded = target->IsPluginLoaded(PluginId_GS);
            // The base class is caught and typeid gives the type actually thrown. Without an
            // exception the string stays empty and the comparison at the end fails.
            try {
                target->LoadPlugin(PluginId_PAD, L"/nonexistent/pad.so");
            } catch (const Exception::BaseException& ex) {
                *m_type = typeid(ex).name();
            }
            *m_done = true;
        }
        bool* m_loaded;
        std::string* m_type;
        std::atomic<bool>* m_done;
    };
    executor.PostEvent(new Request(&loadedOnReturn, &errorType, &done));
    // Events are pumped instead of blocking, because work handed to the GUI thread could not run
    // while that thread waits.
    pumpEventsUntil([&] { return done.load(); });
    executor.StopQueue();
    EXPECT_TRUE(loadedOnReturn);
    EXPECT_EQ(typeid(Exception::PluginLoadError).name(), errorType);
}

TEST_F(GuiPlugins, InTurboTheGsPluginsVsyncIsSwitchedOffAsItOpens)
{
    LoadAndInitSpies();
    // The GS thread's own open sets the vsync from the settings; turbo adds one switch-off.
    const auto offsOfAnOpen = [this](int mode) {
        // Counts the switch-offs of one open. TakeLog empties the log, so the second count starts
        // from zero, and the suspend lets the next OpenGsPlugin report a real open again.
        limiterMode = mode;
        EXPECT_TRUE(manager->OpenGsPlugin());
        gsThreadSuspend();
        int offs = 0;
        for (const std::string& line : TakeLog())
            offs += line == "GSsetVsync 0";
        return offs;
    };
    const int nominal = offsOfAnOpen(Limit_Nominal);
    // Compared with the nominal count, not a fixed number, since the settings may bring a
    // switch-off of their own: 0 becomes 1, or 1 becomes 2.
    EXPECT_EQ(nominal + 1, offsOfAnOpen(Limit_Turbo));
}

TEST_F(GuiPlugins, ThePluginListing)
{
    // mkdtemp writes the final name into this array, so it must be writable.
    char folder[] = "/tmp/ludra-plugins-XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    const std::string dir = folder;
    for (const char* file : {"a.so", "b.so", ".hidden.so", "d.txt"})
        std::fclose(std::fopen((dir + "/" + file).c_str(), "w"));
    // A folder whose name matches the pattern; it must not be listed as a plugin.
    mkdir((dir + "/c.so").c_str(), 0700);

    wxArrayString list;
    list.Add(L"first.so");
    // With a list given, the result is the list's new length: the earlier entry plus a.so and b.so
    // make 3. The call without a list further down counts the 2 found.
    EXPECT_EQ(3, enumeratePluginDlls(wxString::FromUTF8(folder), &list));
    ASSERT_EQ(3u, list.size());
    EXPECT_TRUE(wxFileName(list[0]).IsAbsolute()) << "the earlier entry made absolute too";
    EXPECT_EQ(L"first.so", wxFileName(list[0]).GetFullName());
    // The order in which a folder is read is not fixed, so the found entries are sorted before
    // they are compared.
    wxArrayString added(list);
    added.RemoveAt(0);
    added.Sort();
    EXPECT_EQ(wxString::FromUTF8((dir + "/a.so").c_str()), added[0]);
    EXPECT_EQ(wxString::FromUTF8((dir + "/b.so").c_str()), added[1]);

    wxArrayString untouched;
    untouched.Add(L"x");
    // A missing folder gives 0 although the list holds an entry, and that entry is not even made
    // absolute.
    EXPECT_EQ(0, enumeratePluginDlls(wxString::FromUTF8((dir + "/missing").c_str()), &untouched));
    EXPECT_EQ(1u, untouched.size());
    EXPECT_EQ(L"x", untouched[0]);
    EXPECT_EQ(2, enumeratePluginDlls(wxString::FromUTF8(folder)));

    for (const char* file : {"a.so", "b.so", ".hidden.so", "d.txt"})
        std::remove((dir + "/" + file).c_str());
    rmdir((dir + "/c.so").c_str());
    rmdir(folder);
}

// Records the suspend requests instead of carrying them out. lastBlocking starts as true, so the
// check for false holds only after a non-blocking call.
class SuspendCounter : public SysCoreThread
{
public:
    void Suspend(bool blocking) override
    {
        ++suspends;
        lastBlocking = blocking;
    }
    int suspends = 0;
    bool lastBlocking = true;
};

TEST_F(GuiPlugins, TheGsWindowIsMadeOnTheGuiThreadAndHandsItsX11WindowOver)
{
    SuspendCounter core;
    testApp().Overrides.GsWindowMode = 0;
    uiConfig().GSWindow.DefaultToFullscreen = false;
    wxString names[PluginId_Count];
    spyNames(names);
    names[PluginId_GS] = fixturePath("gs-open2");
    manager->Load(names);
    manager->Init();
    TakeLog();

    // The plugins open on a worker, as on the core thread; the window is made on the GUI thread.
    std::atomic<bool> done{false};
    std::thread worker([&] {
        manager->Open();
        done = true;
    });
    // The worker's Open needs the GUI thread to make the window, so joining at once would leave
    // both waiting for each other.
    pumpEventsUntil([&] { return done.load(); });
    worker.join();
    GSWindowFrame* frame = testApp().GetGsFramePtr();
    ASSERT_TRUE(frame);
    EXPECT_EQ(L"LUDRA", frame->GetTitle());
    EXPECT_EQ(frame->GetId(), testApp().m_id_GsFrame);

    unsigned long word0 = 0, word1 = 0;
    unsigned flags = 0;
    int opens = 0;
    // A line counts when all three values parse. Exactly one such line is required below, which
    // ties the values to a single open: the window first, then the display.
    for (const std::string& line : TakeLog())
        opens += std::sscanf(line.c_str(), "GSopen2 %lx %lx %u", &word0, &word1, &flags) == 3;
    ASSERT_EQ(1, opens);
    EXPECT_EQ(1u, flags) << "the hardware renderer";
    Display* display = reinterpret_cast<Display*>(word1);
    const Window window = static_cast<Window>(word0);
    EXPECT_EQ(gdk_x11_display_get_xdisplay(gdk_display_get_default()), display);
    ASSERT_NE(0u, window);
    XWindowAttributes attributes;
    EXPECT_NE(0, XGetWindowAttributes(display, window, &attributes));
    // The window lies inside the frame's own X11 window tree.
    const Window frameWindow = gdk_x11_window_get_xid(gtk_widget_get_window(frame->GetHandle()));
    Window root = 0, parent = window, *children = nullptr;
    unsigned int count = 0;
    bool inside = false;
    // Climbs from the plugin's window to its parents until it meets the frame's window. A window
    // directly under the root ends the climb with 0, leaving inside false. The child list is not
    // used, but XQueryTree allocates it and it must be freed at each step.
    for (Window w = window; w && !inside;) {
        if (w == frameWindow) inside = true;
        if (!XQueryTree(display, w, &root, &parent, &children, &count)) break;
        if (children) XFree(children);
        w = parent == root ? 0 : parent;
    }
    EXPECT_TRUE(inside);

    // A second open keeps the frame.
    testApp().OpenGsWindow();
    EXPECT_EQ(frame, testApp().GetGsFramePtr());
    manager->Close();

    // Destroying it asks the core thread to suspend, without waiting.
    frame->Destroy();
    // Destroy takes effect later, from the event loop; the id going back to -1 shows that the
    // frame is gone.
    pumpEventsUntil([] { return testApp().m_id_GsFrame == -1; });
    EXPECT_EQ(1, core.suspends);
    EXPECT_FALSE(core.lastBlocking);
}

TEST_F(GuiPlugins, TheCommandLinesWindowRequestSetsFullScreen)
{
    const struct {
        int request;
        bool defaultFullscreen;
        bool expected;
    } cases[] = {{0, true, true}, {0, false, false}, {1, true, false}, {2, false, true}};
    for (const auto& c : cases) {
        testApp().Overrides.GsWindowMode = c.request;
        uiConfig().GSWindow.DefaultToFullscreen = c.defaultFullscreen;
        // Set to the opposite of the expected value, so a call that leaves it alone fails. Request
        // 0 follows the default, 1 forces a window and 2 forces full screen.
        uiConfig().GSWindow.IsFullscreen = !c.expected;
        testApp().OpenGsWindow();
        EXPECT_EQ(c.expected, uiConfig().GSWindow.IsFullscreen) << c.request << " " << c.defaultFullscreen;
        GSWindowFrame* frame = testApp().GetGsFramePtr();
        ASSERT_TRUE(frame);
        frame->Destroy();
        // Waits for the frame to go, because OpenGsWindow keeps an existing one and the next case
        // would then test nothing.
        pumpEventsUntil([] { return testApp().m_id_GsFrame == -1; });
    }
    testApp().Overrides.GsWindowMode = 0;
    uiConfig().GSWindow.DefaultToFullscreen = false;
    uiConfig().GSWindow.IsFullscreen = false;
}

TEST_F(GuiPlugins, InSinglePluginModeNoGsWindowIsOpened)
{
    LoadAndInitSpies();
    s32 (*saved)(void*, u32) = GSopen2;
    // The spies' GS plugin has no GSopen2, the entry that is handed the window. One is put in, so
    // that it is the single-plugin mode and not the missing entry that keeps the window away. Both
    // globals are put back at the end.
    GSopen2 = [](void*, u32) -> s32 { return 0; };
    singlePluginMode = true;
    EXPECT_TRUE(manager->OpenGsPlugin());
    gsThreadSuspend();
    EXPECT_EQ(nullptr, testApp().GetGsFramePtr());
    singlePluginMode = false;
    GSopen2 = saved;
}

} // namespace
