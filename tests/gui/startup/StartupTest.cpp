// The program's start: the host check with its notices, the recompilers that could not reserve,
// the failures that end the start, a normal start with its windows, and the boot at start.
#include <algorithm>
#include <fstream>

#include <sys/mman.h>

#include <wx/config.h>
#include <wx/filename.h>
#include <wx/menu.h>

#include "System/CorePlugins.h"
#include "System/CpuProviders.h"
#include "gui/FileMcd.h"
#include "SystemBase/CodeCacheReserve.h"
#include "Utilities/Exceptions.h"
#include "SystemBase/LogSources.h"
#include "gui/AppConfig.h"
#include "gui/GuiCorePlugins.h"
#include "gui/Language.h"
#include "gui/MainFrame.h"
#include "gui/dialogs/AssertionDialog.h"
#include "gui/dialogs/ConsoleLogTextCtrl.h"
#include "gui/ProgramLogFrame.h"
#include "gui/UserMode.h"
#include "tests/gui/startup/StartupTestSupport.h"
#include "x86/ee/EeRecompiler.h"
#include "x86/microVU/MicroVuUnit.h"
#include "x86/sVU/SuperVu.h"
#include "x86emitter/HostCpu.h"

namespace
{
// CPUID leaf 1 EDX bits.
constexpr u32 cpuidMmx = 1u << 23;
constexpr u32 cpuidSse = 1u << 25;
constexpr u32 cpuidSse2 = 1u << 26;

// Mask read by cpuidWithout. It sits at namespace scope because that function's fixed signature
// leaves no room for an extra argument.
u32 clearedEdx;
x86HostProbe fakeProbe;

// Asks the real processor first, then clears bits in EDX, the fourth register slot, for leaf 1
// alone. Other leaves and the remaining bits of leaf 1 stay the host's own. With clearedEdx = 1u
// << 26 the answer lacks SSE2 but keeps the MMX and SSE bits the machine reports.
void cpuidWithout(u32 leaf, u32 regs[4])
{
    x86NativeProbe.Cpuid(leaf, regs);
    if (leaf == 1) regs[3] &= ~clearedEdx;
}

// The host as the program will identify it.
void presentHostWithout(u32 edxBits)
{
    clearedEdx = edxBits;
    // The native probe is copied before Cpuid is replaced; in the other order the copy would put
    // the native function back.
    fakeProbe = x86NativeProbe;
    fakeProbe.Cpuid = cpuidWithout;
    x86ActiveProbe = &fakeProbe;
}

const std::wstring pressOk = L"\n\nPress OK to close LUDRA.";

int countTitled(const std::vector<ShownPopup>& popups, const std::wstring& title)
{
    return int(
        std::count_if(popups.begin(), popups.end(), [&](const ShownPopup& p) { return p.title == title; }));
}

bool contains(const std::vector<std::wstring>& lines, const std::wstring& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Plays a code cache that finds no room: Reserve yields null whatever its arguments, which makes a
// recompiler fail without using up any address space.
class RefusingReserve : public CodeCacheReserve
{
public:
    explicit RefusingReserve(const wxString& name) : CodeCacheReserve(name) {}
    void* Reserve(u32, void*, void*) override { return nullptr; }
};

bool refuseMicroVu1;
// Index 0 gets a working cache in either case; index 1 gets the refusing one while refuseMicroVu1
// is set, so microVU1 can fail while microVU0 stays usable. The flag must therefore be set before
// the factory is called.
CodeCacheReserve* microVuCache(u32 index)
{
    if (index == 1 && refuseMicroVu1) return new RefusingReserve(L"Micro VU1 Test Cache");
    return new CodeCacheReserve(index ? L"Micro VU1 Test Cache" : L"Micro VU0 Test Cache");
}

// Looks the settings up on each call instead of keeping a reference, so a check made after the
// start sees the settings object in force by then.
const RecompilerConfig& recompilers()
{
    return uiConfig().Core.Cpu.Recompiler;
}

struct HostRow {
    const char* why;
    u32 missing;
};

class HostCheck : public StartupTest, public ::testing::WithParamInterface<HostRow>
{
};
} // namespace

TEST_P(HostCheck, AHostWithoutMmxOrSseEndsTheStartWithOneNotice)
{
    presentHostWithout(GetParam().missing);
    EXPECT_FALSE(Start());
    ASSERT_EQ(1u, popups.size());
    EXPECT_EQ(L"LUDRA Error: Hardware Deficiency", popups[0].title);
    // Both rows expect the SSE wording, also the one that hides MMX alone.
    EXPECT_EQ(
        L"SSE extensions are not available.  LUDRA requires a cpu that supports the SSE instruction set." +
            pressOk + L"|",
        popups[0].text);
    EXPECT_EQ(nullptr, App().GetMainFramePtr());
    EXPECT_EQ(-1, App().m_id_MainFrame);
    EXPECT_FALSE(App().GetSysExecutorThread().IsRunning()) << "the exit clean-up stops the executor";
}

// SSE2 is cleared together with SSE, since a processor with SSE2 but without SSE would be no real
// host. The lambda turns the row's why into the end of the test's name, so it must differ between
// rows and hold just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Rows, HostCheck, ::testing::Values(HostRow{"NoSse", cpuidSse | cpuidSse2}, HostRow{"NoMmx", cpuidMmx}),
    [](const ::testing::TestParamInfo<HostRow>& info) { return std::string(info.param.why); });

TEST_F(StartupTest, WithoutSse2TheNoticeShowsOnceAndTheEeAndVuRecompilersAreOff)
{
    presentHostWithout(cpuidSse2);
    // Makes Record tick the notice's box, which leads to the stored answer checked at the end.
    tickBoxes = true;
    ASSERT_TRUE(Start());
    App().PrepareCore();
    EXPECT_EQ(1, countTitled(popups, L"LUDRA - SSE2 Recommended")) << "once per run";
    EXPECT_FALSE(recompilers().EnableEE);
    EXPECT_FALSE(recompilers().EnableVU0);
    EXPECT_FALSE(recompilers().EnableVU1);
    EXPECT_TRUE(recompilers().EnableIOP) << "the IOP recompiler stays as configured";
    wxString stored;
    ASSERT_TRUE(wxConfigBase::Get()->Read(L"/PopupDisablers/Error.Startup.NoSSE2", &stored));
    // The stored "ok" is the answer given: popupAnswer is left at its default 5100, which is
    // wxID_OK.
    EXPECT_EQ(L"disabled,ok", stored);
}

TEST_F(StartupTest, ARememberedSse2AnswerShowsNothingAndStillSwitchesTheRecompilersOff)
{
    presentHostWithout(cpuidSse2);
    // Replaces the ini that SetUp wrote, and has to be on disk before Start reads it. The value is
    // the one the ticked box stores in the test above.
    WriteUiIni("[PopupDisablers]\nError.Startup.NoSSE2=disabled,ok\n");
    ASSERT_TRUE(Start());
    EXPECT_EQ(0, countTitled(popups, L"LUDRA - SSE2 Recommended"));
    EXPECT_FALSE(recompilers().EnableEE);
    EXPECT_FALSE(recompilers().EnableVU0);
    EXPECT_FALSE(recompilers().EnableVU1);
}

struct FailureRow {
    const char* why;
    bool microVu1Refuses;
};

class RecompilerFailures : public StartupTest, public ::testing::WithParamInterface<FailureRow>
{
};

// Both superVU ranges below 256 MB held by maps of the test's own, as another user of the address
// space would hold them: the superVU engines cannot reserve.
struct SuperVuRangesTaken {
    // One map from svuCacheBase[0], twice svuCacheBytes long, covers both ranges. PROT_NONE claims
    // the addresses without making the pages usable. MAP_FIXED_NOREPLACE fails if something is
    // already mapped there, where plain MAP_FIXED would silently replace it. Kernels that don't
    // know the flag may return another address, hence the comparison with the wanted one.
    SuperVuRangesTaken()
    {
        void* want = reinterpret_cast<void*>(svuCacheBase[0]);
        taken = mmap(want, 2 * svuCacheBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE,
                     -1, 0);
        EXPECT_EQ(want, taken);
    }
    ~SuperVuRangesTaken()
    {
        if (taken != MAP_FAILED) munmap(taken, 2 * svuCacheBytes);
    }
    void* taken;
};

TEST_P(RecompilerFailures, EachFailedRecompilerIsListedInOrderAndSwitchedOff)
{
    // Lives until the test body ends, so the ranges are occupied while Start sets up the
    // recompilers.
    SuperVuRangesTaken taken;
    delete eeRecCodeCache;
    eeRecCodeCache = new RefusingReserve(L"R5900-32 Recompiler Cache");
    refuseMicroVu1 = GetParam().microVu1Refuses;
    mvuCacheReserveFactory = microVuCache;
    ASSERT_TRUE(Start());

    const SysCpuProviderPack* pack = App().GetCpuProviders();
    ASSERT_NE(nullptr, pack);
    ASSERT_NE(nullptr, pack->EeFailure());
    const VuProviderSet& vu = pack->VuProviders();
    // The expected list is built from each provider's own failure text, so the test fixes order,
    // names and layout but not the wording. An entry is a star and the name, then a tab and the
    // text on the next line, then an empty line. The "Ee" row gives three entries, "EeAndMicroVu1"
    // four.
    std::wstring expected = L"* R5900 (EE)\n\t" + pack->EeFailure()->UserText().ToStdWstring() + L"\n\n";
    if (GetParam().microVu1Refuses) {
        ASSERT_NE(nullptr, vu.microVu1.Failure());
        expected += L"* microVU1\n\t" + vu.microVu1.Failure()->UserText().ToStdWstring() + L"\n\n";
    }
    ASSERT_NE(nullptr, vu.superVu0.Failure());
    ASSERT_NE(nullptr, vu.superVu1.Failure());
    expected += L"* SuperVU0\n\t" + vu.superVu0.Failure()->UserText().ToStdWstring() + L"\n\n";
    expected += L"* SuperVU1\n\t" + vu.superVu1.Failure()->UserText().ToStdWstring() + L"\n\n";

    ASSERT_EQ(1, countTitled(popups, L"LUDRA Recompiler Error(s)"));
    EXPECT_EQ(expected, popups.back().field);
    EXPECT_FALSE(recompilers().EnableEE);
    EXPECT_TRUE(recompilers().UseMicroVU0);
    EXPECT_TRUE(recompilers().EnableVU0) << "microVU0 is there";
    // With superVU1 gone, VU1 depends on microVU1. In the "Ee" row it reserves and both flags must
    // be true; in the other row it fails too, and both must be off.
    EXPECT_EQ(!GetParam().microVu1Refuses, bool(recompilers().UseMicroVU1));
    EXPECT_EQ(!GetParam().microVu1Refuses, bool(recompilers().EnableVU1)) << "no VU1 recompiler is left";
    EXPECT_TRUE(recompilers().EnableIOP);
    mvuCacheReserveFactory = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Rows, RecompilerFailures,
                         ::testing::Values(FailureRow{"Ee", false}, FailureRow{"EeAndMicroVu1", true}),
                         [](const ::testing::TestParamInfo<FailureRow>& info) {
                             return std::string(info.param.why);
                         });

TEST_F(StartupTest, ANormalStartOpensTheMainFrameAndTheLogWindowWithoutANotice)
{
    ASSERT_TRUE(Start());
    const std::vector<std::wstring> lines = Lines();
    const std::vector<std::wstring> wanted = {L"Interface is initializing.  Entering LudraApp::OnInit!",
                                              L"Applying operating system default language...",
                                              L"Command line parsing...", L"Command line parsed!"};
    // The search for each wanted line begins where the previous one was found, so the order is
    // checked while other lines may lie between. Once a line is missing, the iterator stays at the
    // end and the later ones are reported too.
    auto at = lines.begin();
    for (const std::wstring& line : wanted) {
        at = std::find(at, lines.end(), line);
        EXPECT_NE(lines.end(), at) << "missing or out of order: " << wxString(line);
    }
    EXPECT_TRUE(popups.empty()) << "the default recompilers all reserved";

    MainFrame* frame = App().GetMainFramePtr();
    ASSERT_NE(nullptr, frame);
    EXPECT_EQ(L"LUDRA  1.0.0 (modded)", frame->GetTitle());
    EXPECT_EQ(frame, App().GetTopWindow());
    EXPECT_TRUE(frame->IsShown());
    ProgramLogFrame* log = App().GetProgramLog();
    ASSERT_NE(nullptr, log);
    EXPECT_EQ(L"LUDRA Program Log", log->GetTitle());
    EXPECT_TRUE(log->IsShown()) << "the log section is visible by default";
    EXPECT_EQ(log->GetId(), App().m_id_ProgramLogBox);
    EXPECT_TRUE(App().GetSysExecutorThread().IsRunning());
    EXPECT_NE(nullptr, dynamic_cast<GuiCorePlugins*>(&GetCorePlugins())) << "the front end's plugin manager";
    EXPECT_EQ(&fileMcdLibrary, mcdComponentLibrary) << "the cards are card-image files";
    EXPECT_EQ(&guiAssertionHandler, assertionHandler) << "a failed assertion asks whether to stop";
    // The settings folder's files were read and made effective.
    EXPECT_TRUE(wxFileName::DirExists(wxFromUtf8(SettingsFolder())));
    EXPECT_TRUE(wxFileName::DirExists(uiConfig().Folders.MemoryCards.ToString()));
}

TEST_F(StartupTest, AnInvisibleLogSectionKeepsTheLogWindowHidden)
{
    WriteUiIni("[ProgramLog]\nVisible=disabled\n");
    ASSERT_TRUE(Start());
    ASSERT_NE(nullptr, App().GetProgramLog());
    EXPECT_FALSE(App().GetProgramLog()->IsShown());
}

TEST_F(StartupTest, NoGuiOpensNoMainFrame)
{
    ASSERT_TRUE(Start({"--nogui"}));
    EXPECT_FALSE(App().mainWindowWanted);
    EXPECT_EQ(nullptr, App().GetMainFramePtr());
    EXPECT_NE(nullptr, App().GetProgramLog()) << "the log window still opens";
}

struct BootRow {
    const char* why;
    bool fullBoot;
};

class BootAtStart : public StartupTest, public ::testing::WithParamInterface<BootRow>
{
};

TEST_P(BootAtStart, TheImageBecomesCurrentAndTheFastBootFlagFollowsFullBoot)
{
    const wxString image = wxFromUtf8(SettingsFolder() + "/game.iso");
    // The temporary stream closes at the end of the statement, so the file is complete before
    // Start gets its path.
    std::ofstream(image.ToStdString()) << "disc";
    std::vector<std::string> args = {image.ToStdString()};
    if (GetParam().fullBoot) args.push_back("--fullboot");
    ASSERT_TRUE(Start(args));
    EXPECT_EQ(image, uiConfig().CurrentIso);
    EXPECT_EQ(!GetParam().fullBoot, bool(uiConfig().Core.FastBoot));
}

INSTANTIATE_TEST_SUITE_P(Rows, BootAtStart, ::testing::Values(BootRow{"Fast", false}, BootRow{"Full", true}),
                         [](const ::testing::TestParamInfo<BootRow>& info) {
                             return std::string(info.param.why);
                         });

namespace
{
// Counts the loaded notices. The test constructs it before Start, so that a load during the start
// isn't missed.
class LoadedCounter : public PluginStatusListenerAuto
{
public:
    int loaded = 0;

protected:
    void CorePlugins_OnLoaded() override { ++loaded; }
};

// Reduces a log to the executor's plugin events, in log order and with repeats kept. A line
// containing "(koEvtQueue:UnloadPlugins) Executing" yields "UnloadPlugins"; other events and lines
// are dropped.
std::vector<std::wstring> executorLines(const std::vector<std::wstring>& lines)
{
    std::vector<std::wstring> names;
    for (const std::wstring& line : lines)
        for (const wchar_t* name : {L"ShutdownPlugins", L"UnloadPlugins", L"LoadCorePlugins"})
            if (line.find(L"(koEvtQueue:" + std::wstring(name) + L") Executing") != std::wstring::npos)
                names.push_back(name);
    return names;
}
} // namespace

TEST_F(StartupTest, TheExecutorReleasesThePluginsThenLoadsTheConfiguredOnes)
{
    // The settings read at start switch the source on.
    WriteUiIni("[ConsoleLogSources]\n.SysEvents=enabled\n");
    LoadedCounter loaded;
    ASSERT_TRUE(Start());
    std::vector<std::wstring> lines;
    // The load may finish after Start has returned, so events are pumped until the notice arrives.
    // Lines empties the recorder on each call, hence every round's share is appended to the lines
    // already collected.
    pumpUntilTrue([&] {
        const std::vector<std::wstring> more = Lines();
        lines.insert(lines.end(), more.begin(), more.end());
        return loaded.loaded > 0;
    });
    const std::vector<std::wstring> expected = {L"ShutdownPlugins", L"UnloadPlugins", L"LoadCorePlugins"};
    EXPECT_EQ(expected, executorLines(lines));
    EXPECT_FALSE(GetCorePlugins().SomePluginNotLoaded());
}

TEST_F(StartupTest, ABootAtStartIsPostedWithTheLaunchSource)
{
    // The settings read at start switch the source on.
    WriteUiIni("[ConsoleLogSources]\n.SysEvents=enabled\n");
    ASSERT_TRUE(Start({"--usecd"}));
    // Kept outside the lambda and combined with |=, because a line seen in one round is gone from
    // the recorder in the next.
    bool posted = false;
    pumpUntilTrue([&] {
        for (const std::wstring& line : Lines())
            posted |= line.find(L"(koEvtQueue:SysExecute) Executing") != std::wstring::npos;
        return posted;
    });
    EXPECT_EQ(1, int(App().Startup.BootSource));
}

TEST_F(StartupTest, ACancelledFirstTimeWizardWarnsAndShowsNothingMore)
{
    WriteUserModeStore(true);
    popupAnswer = wxID_CANCEL;
    EXPECT_FALSE(Start());
    EXPECT_TRUE(contains(WarningLines(), L"Startup aborted: User canceled FirstTime Wizard."));
    ASSERT_EQ(1u, popups.size()) << "the wizard, and no dialog after it";
    EXPECT_EQ(L"LUDRA First Time Configuration", popups[0].title);
    EXPECT_EQ(nullptr, App().GetMainFramePtr());
}

TEST_F(StartupTest, ARuntimeErrorEndsTheStartWithTheCriticalErrorNotice)
{
    WriteUserModeStore(true);
    // The responder records the wizard and then throws instead of answering, so popups[0] is the
    // wizard and popups[1] the notice.
    wizardThrows = true;
    EXPECT_FALSE(Start());
    // The exception's two texts part ways: the diagnostic one is logged in the error colour, the
    // user one appears in the dialog.
    EXPECT_TRUE(contains(ErrorLines(), L"the wizard broke"));
    ASSERT_EQ(2u, popups.size());
    EXPECT_EQ(L"LUDRA Critical Error", popups[1].title);
    EXPECT_EQ(L"The wizard broke." + pressOk + L"|", popups[1].text);
}

namespace
{
class SettingsAppliedCounter : public AppNoticeListenerAuto
{
public:
    int applied = 0;
    void AppNotice_OnSettingsApplied() override { ++applied; }
};
} // namespace

TEST_F(StartupTest, ApplyingTheSettingsMakesTheFoldersAndTheBiosPathAndSetsTheLanguageOnlyWhenItChanged)
{
    ASSERT_TRUE(Start());
    SettingsAppliedCounter counter;
    // Cuts the five characters of "/inis" off the settings folder, which leaves the documents
    // folder: "/x/docs/inis" becomes "/x/docs".
    const std::string docs = SettingsFolder().substr(0, SettingsFolder().size() - 5);
    for (const char* folder : {"/memcards", "/sstates", "/snaps"})
        wxFileName::Rmdir(wxFromUtf8(docs + folder));
    UiConfig* edited = new UiConfig(uiConfig());
    // A bare file name without a folder: applying the settings has to join it to the bios folder,
    // as the last check shows.
    edited->Filenames.Bios = wxFileName(L"scph10000.bin");
    publishUiConfig(edited);

    const struct {
        const char* why;
        const wchar_t* previousCode; // null: no previous settings
        // Calls expected from that case alone, since the counter keeps growing over the cases.
        // Null counts as a change, while "DEFAULT" differs from the current code just in case and
        // doesn't.
        int languageCalls;
    } cases[] = {
        {"first apply", nullptr, 1},
        {"same code in other case", L"DEFAULT", 0},
        {"changed code", L"de_DE", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        UiConfig previous(uiConfig());
        if (c.previousCode) previous.LanguageCode = c.previousCode;
        const int before = setLanguageCalls;
        const int notices = counter.applied;
        ApplyUiConfig(c.previousCode ? &previous : nullptr);
        EXPECT_EQ(c.languageCalls, setLanguageCalls - before);
        EXPECT_EQ(1, counter.applied - notices);
    }
    for (const char* folder : {"/memcards", "/sstates", "/snaps"})
        EXPECT_TRUE(wxFileName::DirExists(wxFromUtf8(docs + folder))) << folder;
    EXPECT_EQ(wxFromUtf8(docs + "/bios/scph10000.bin"), uiConfig().Core.BiosFilename.GetFullPath());
}

TEST_F(StartupTest, ConsoleShowsTheLogWindowAndMarksItVisible)
{
    WriteUiIni("[ProgramLog]\nVisible=disabled\n");
    ASSERT_TRUE(Start({"--console"}));
    ASSERT_NE(nullptr, App().GetProgramLog());
    EXPECT_TRUE(App().GetProgramLog()->IsShown()) << "made at once, before the settings were read";
    EXPECT_TRUE(uiConfig().ProgramLog.Visible);
}

// The start makes the log window before the main frame; once the frame's first idle work has
// run, the log window closes and docks as the frame's child.
class LogWindowAfterStart : public StartupTest
{
protected:
    // A fatal ASSERT in here ends this helper but not its caller, so the tests wrap the call in
    // ASSERT_NO_FATAL_FAILURE; otherwise they would go on with null pointers.
    void StartWithWindows()
    {
        ASSERT_TRUE(Start());
        // Start doesn't enter the event loop, so the idle work it queued is run by hand before the
        // windows are used.
        App().DispatchIdleQueue();
        frame = App().GetMainFramePtr();
        log = App().GetProgramLog();
        ASSERT_TRUE(frame && log);
    }
    MainFrame* frame = nullptr;
    ProgramLogFrame* log = nullptr;
};

TEST_F(LogWindowAfterStart, ItsCloseBoxClearsVisibleAndUnchecksShowConsole)
{
    ASSERT_NO_FATAL_FAILURE(StartWithWindows());
    ASSERT_TRUE(log->IsShown());
    ASSERT_TRUE(frame->GetMenuBar()->IsChecked(MenuId_Console));
    log->TextView()->AppendText(L"kept text");

    // With false the window may refuse to be closed, and it hides itself instead of being
    // destroyed. That is why the same pointer and its text are still valid below.
    log->Close(false);
    EXPECT_FALSE(log->IsShown());
    EXPECT_FALSE(uiConfig().ProgramLog.Visible);
    EXPECT_FALSE(frame->GetMenuBar()->IsChecked(MenuId_Console));
    ASSERT_EQ(log, App().GetProgramLog());
    EXPECT_EQ(L"kept text", log->TextView()->GetValue());
}

TEST_F(LogWindowAfterStart, MovingItAwayFromTheMainFrameUndocksIt)
{
    ASSERT_NO_FATAL_FAILURE(StartWithWindows());
    ASSERT_TRUE(uiConfig().ProgramLog.AutoDock) << "docked by default";
    const wxRect start = frame->GetScreenRect();
    EXPECT_EQ(wxPoint(start.x + start.width, start.y), log->GetPosition())
        << "beside the frame from the start";
    frame->SetPosition(wxPoint(100, 100));
    const wxRect rect = frame->GetScreenRect();
    // The last column inside the frame. With x = 100 and width = 500 it is 599, and a docked log
    // window stands at 600, which is right + 1.
    const int right = rect.x + rect.width - 1;
    // The rows run in order on one window: the first undocks it, the second docks it again and
    // snaps it to the corner, the third undocks it once more. An offset of 8 pixels is still
    // caught, 9 is not.
    const struct {
        wxPoint at;
        bool docks;
        wxPoint ends;
        const char* why;
    } moves[] = {
        {{right + 100, rect.y + 50}, false, {right + 100, rect.y + 50}, "away from the frame"},
        {{right - 8, rect.y - 8}, true, {right + 1, rect.y}, "at the frame's top-right corner"},
        {{right + 9, rect.y}, false, {right + 9, rect.y}, "one pixel past the corner's square"},
    };
    for (const auto& m : moves) {
        log->SetPosition(m.at);
        // The handler is called directly with an event built here, so the result can be checked at
        // once instead of after the window system reports the move.
        wxMoveEvent event(m.at, log->GetId());
        event.SetEventObject(log);
        log->GetEventHandler()->ProcessEvent(event);
        EXPECT_EQ(m.docks, uiConfig().ProgramLog.AutoDock) << m.why;
        EXPECT_EQ(m.ends, log->GetPosition()) << m.why;
        EXPECT_EQ(m.ends, uiConfig().ProgramLog.DisplayPosition) << m.why;
    }
}

TEST_F(StartupTest, AHelpRequestEndsTheStartWithTheUsageDialog)
{
    EXPECT_FALSE(Start({"--help"}));
    ASSERT_EQ(1u, popups.size());
    EXPECT_EQ(L"LUDRA Commandline Options", popups[0].title);
    EXPECT_EQ(nullptr, App().GetProgramLog()) << "no window is made";
    EXPECT_EQ(nullptr, App().GetMainFramePtr());
}

TEST_F(StartupTest, APluginLeftToConfigureLeadsFromTheLoadErrorToThePluginSettings)
{
    // The SPU2 entry is missing: it reads as "Please Configure", which no file is.
    std::string ini = projectPluginsIni();
    // The cut runs from "SPU2=" through the line's own newline, which the + 1 includes, so the
    // neighbouring entries stay intact.
    const size_t spu2 = ini.find("SPU2=");
    ini.erase(spu2, ini.find('\n', spu2) + 1 - spu2);
    // The executor's log on from the start: the start reads the log switches from the file.
    std::ofstream(SettingsFolder() + "/LUDRA_ui.ini") << ini << "[ConsoleLogSources]\n.SysEvents=enabled\n";
    // The question OK, the plugin settings cancelled.
    answerFor = [](const ShownPopup& p) {
        return p.title == L"LUDRA Message" ? int(wxID_OK) : int(wxID_CANCEL);
    };
    ASSERT_TRUE(Start());
    std::vector<std::wstring> lines;
    // Three popups end the wait: the question, the plugin settings reached by its OK, and the
    // warning that follows their cancelling.
    pumpUntilTrue([&] {
        const std::vector<std::wstring> more = Lines();
        lines.insert(lines.end(), more.begin(), more.end());
        return popups.size() >= 3;
    });
    // The first three are the ordinary load, as in a good start; the second UnloadPlugins comes
    // after the load has failed.
    const std::vector<std::wstring> releases = {L"ShutdownPlugins", L"UnloadPlugins", L"LoadCorePlugins",
                                                L"UnloadPlugins"};
    EXPECT_EQ(releases, executorLines(lines)) << "the general plugin error unloads the plugins";
    ASSERT_EQ(3u, popups.size());
    EXPECT_EQ(L"LUDRA Message", popups[0].title);
    EXPECT_NE(std::wstring::npos,
              popups[0].text.find(L"\n\nPress Ok to go to the Plugin Configuration Panel."))
        << wxString(popups[0].text);
    EXPECT_EQ(L"Plugins", uiConfig().ComponentsTabName);
    EXPECT_EQ(L"LUDRA Message", popups[2].title);
    EXPECT_EQ(L"Warning!  System plugins have not been loaded.  LUDRA may be inoperable.|", popups[2].text);
    // Picks up what was logged after the last round of the wait, since the recorder may have
    // received more by now.
    const std::vector<std::wstring> more = Lines();
    lines.insert(lines.end(), more.begin(), more.end());
    EXPECT_TRUE(contains(lines, L"User-canceled plugin configuration; Plugins not loaded!"));
    // Waits instead of checking once, because the plugins may still be unloading when the third
    // popup has been answered.
    pumpUntilTrue([] { return !GetCorePlugins().AnyPluginLoaded(); });
}
