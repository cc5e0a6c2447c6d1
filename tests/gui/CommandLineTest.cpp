// The command line: each argument list against the run's launch settings and overrides, the
// plugin override error, and the usage text with its dialog.
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include <wx/apptrait.h>
#include <wx/cmdline.h>
#include <wx/dialog.h>
#include <wx/msgout.h>
#include <wx/textctrl.h>

#include "GuiTestApp.h"
#include "TempSettings.h"
#include "gui/AppConfig.h"
#include "gui/GuiCorePlugins.h"
#include "gui/SysExecRequests.h"
#include "gui/dialogs/ModalResponder.h"
#include "gui/dialogs/WrappingText.h"
#include "tests/common/Utilities/ConsoleTestWriter.h"
#include "tests/System/PluginTestSupport.h"
#include "tests/core/TestWatchdog.h"

namespace
{
// Holds copies of what a dialog showed, because the dialog itself is gone by the time a test
// compares the texts.
struct Shown {
    std::wstring title;
    std::wstring heading; // the first label
    std::wstring field;   // the first text field
    int minWidth;
};

// Answers every dialog with the next id of its script and records it.
class Popups
{
public:
    // The handler captures this object's address, so the object must stay where it was built for
    // as long as the handler is installed.
    explicit Popups(std::vector<int> answers)
        : m_answers(std::move(answers)), m_scope([this](wxDialog& dialog) {
              Shown s{dialog.GetTitle().ToStdWstring(), L"", L"", dialog.GetMinWidth()};
              // Looks at the direct children only, in the order they were added; the first match
              // of each kind is kept.
              for (wxWindow* child : dialog.GetChildren()) {
                  if (auto* text = dynamic_cast<WrappingStaticText*>(child))
                      if (s.heading.empty()) s.heading = text->GetLabel().ToStdWstring();
                  if (auto* field = dynamic_cast<wxTextCtrl*>(child))
                      if (s.field.empty()) s.field = field->GetValue().ToStdWstring();
              }
              shown.push_back(s);
              // The dialog is already recorded, so the first one uses index 0. When the script
              // runs out, its last answer repeats: with one answer, a second dialog gives min(1,
              // 0) = 0. The script must hold at least one answer, or the access throws.
              return m_answers.at(std::min(shown.size() - 1, m_answers.size() - 1));
          })
    {
    }
    std::vector<Shown> shown;

private:
    std::vector<int> m_answers;
    // Declared last, so the handler is installed after the lists it uses exist and removed before
    // they are destroyed.
    ScopedModalResponder m_scope;
};

const char* const fixtureGs = LUDRA_FIXTURE_DIR "/gs-open2.so";

// Runs the application's declaration and reading of the arguments as the toolkit's start does.
bool parse(const std::vector<std::string>& args)
{
    // The parser takes the first word as the program's name and does not read it as an argument.
    std::vector<wxString> words{L"ludra"};
    for (const std::string& a : args)
        words.push_back(wxString::FromUTF8(a.c_str()));
    std::vector<const wchar_t*> argv;
    // These pointers lead into the strings of the word list, so that list must be complete before
    // this loop and unchanged until parsing ends.
    for (const wxString& w : words)
        argv.push_back(w.wc_str());
    // The closing null pointer is not part of the count handed to the parser.
    argv.push_back(nullptr);
    wxCmdLineParser parser(int(words.size()), const_cast<wchar_t**>(argv.data()));
    LudraApp& app = testApp();
    app.OnInitCmdLine(parser);
    // The parser answers -1 for a help request, 0 for a valid line and a positive number for a
    // syntax error. The argument false keeps it from printing the usage itself, which is left to
    // the application's methods.
    switch (parser.Parse(false)) {
    case -1:
        return app.OnCmdLineHelp(parser);
    case 0:
        return app.OnCmdLineParsed(parser);
    default:
        return app.OnCmdLineError(parser);
    }
}

// The recorder stores colour changes and lines as separate records, so the last colour seen is
// carried along. A line counts only if its text matches exactly and strong orange was in force
// when it was written.
bool hasWarning(const std::wstring& text)
{
    int colour = -1;
    for (const ConsoleRecord& r : ConsoleRecorder::Get().Take()) {
        if (r.kind == ConsoleRecord::Color) colour = r.color;
        if (r.kind == ConsoleRecord::Line && colour == Color_StrongOrange && r.text == text) return true;
    }
    return false;
}

// The application object outlives the single tests, so its launch settings, overrides, message
// output and console writer are set up before each one and put back afterwards.
class CommandLine : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        Reset();
        ConsoleRecorder::Get().Install();
        // As the start does: the program's output, whatever the toolkit made before.
        m_toolkitOutput = wxMessageOutput::Set(createAppMessageOutput());
    }
    void TearDown() override
    {
        // Setting a message output returns the previous one without deleting it. The one made in
        // the set-up therefore has to be deleted here, while the toolkit's own goes back into
        // place.
        delete wxMessageOutput::Set(m_toolkitOutput);
        Reset();
        ConsoleWriter::Install(DebuggerConsoleWriter);
    }
    // Reading a command line changes only what its options name, so choices from an earlier run
    // would remain if they were not returned to their defaults.
    void Reset()
    {
        testApp().Startup = LaunchSettings();
        testApp().Overrides = RunOverrides();
        testApp().mainWindowWanted = true;
    }
    TestWatchdog watchdog{60, "command line test"};
    wxMessageOutput* m_toolkitOutput = nullptr;
};
} // namespace

TEST_F(CommandLine, EachArgumentListSetsTheRunsChoices)
{
    TempSettingsFolders settings;
    // References to the application's own objects; they stay valid across the cases because the
    // reset assigns new values to these objects and does not replace them.
    const LaunchSettings& start = testApp().Startup;
    const RunOverrides& over = testApp().Overrides;
    const struct Case {
        const char* why;
        std::vector<std::string> args;
        std::function<void()> check;
    } cases[] = {
        {"an image alone boots it as an image",
         {"x.iso"},
         [&] {
             EXPECT_EQ(L"x.iso", start.BootIsoPath);
             EXPECT_TRUE(start.BootAtStart);
             // The boot source is compared as a number: 0 is an image, 1 the plugin and 2 no
             // source.
             EXPECT_EQ(0, int(start.BootSource));
         }},
        {"usecd boots the plugin",
         {"--usecd"},
         [&] {
             EXPECT_TRUE(start.BootAtStart);
             EXPECT_EQ(1, int(start.BootSource));
             EXPECT_TRUE(start.BootIsoPath.IsEmpty());
         }},
        {"usecd wins over the image",
         {"x.iso", "--usecd"},
         [&] {
             // The image path is still stored; only the source decides that the plugin is booted.
             EXPECT_EQ(L"x.iso", start.BootIsoPath);
             EXPECT_EQ(1, int(start.BootSource));
         }},
        {"no arguments boot nothing",
         {},
         [&] {
             EXPECT_FALSE(start.BootAtStart);
             EXPECT_EQ(2, int(start.BootSource));
             EXPECT_TRUE(testApp().mainWindowWanted);
         }},
        {"windowed wins over fullscreen",
         {"--windowed", "--fullscreen"},
         [&] { EXPECT_EQ(1, over.GsWindowMode); }},
        {"fullscreen", {"--fullscreen"}, [&] { EXPECT_EQ(2, over.GsWindowMode); }},
        {"a slash is no option", {"/x"}, [&] { EXPECT_EQ(L"/x", start.BootIsoPath); }},
        {"named fixes without regard to case",
         {"--gamefixes=VuAddSub|fpumul"},
         [&] {
             EXPECT_TRUE(over.ApplyCustomGamefixes);
             // VuAddSub is the first fix in the list of names and FpuMul the fourth, so bits 0 and
             // 3 are set: 1 + 8 = 9.
             EXPECT_EQ(0x9u, over.Gamefixes.bitset);
         }},
        {"unknown fixes set none",
         {"--gamefixes=bogus"},
         [&] {
             // The custom set still applies when no name is known, so it replaces the configured
             // fixes with an empty set.
             EXPECT_TRUE(over.ApplyCustomGamefixes);
             EXPECT_EQ(0u, over.Gamefixes.bitset);
         }},
        {"settings folder",
         {"--cfgpath=/tmp/a"},
         [&] {
             EXPECT_TRUE(hasWarning(L"Config path override: /tmp/a"));
             EXPECT_EQ(L"/tmp/a", over.SettingsFolder.ToString());
             // The override is not merely stored: the function that supplies the folder already
             // returns it.
             EXPECT_EQ(L"/tmp/a", settingsFolder().ToString());
         }},
        {"settings file",
         {"--cfg=my.ini"},
         [&] {
             EXPECT_TRUE(hasWarning(L"Config file override: my.ini"));
             EXPECT_EQ(L"my.ini", over.VmSettingsFile.GetFullPath());
             // A bare file name is accepted and completed with a folder when the path is asked
             // for.
             EXPECT_TRUE(vmIniPath().EndsWith(L"/my.ini")) << vmIniPath();
         }},
        {"no hacks", {"--nohacks"}, [&] { EXPECT_TRUE(over.DisableSpeedhacks); }},
        {"nogui", {"--nogui"}, [&] { EXPECT_FALSE(testApp().mainWindowWanted); }},
        {"wizard, portable and full boot",
         {"--forcewiz", "--portable", "--fullboot"},
         [&] {
             EXPECT_TRUE(start.WizardRequested);
             EXPECT_TRUE(start.PortableRequested);
             EXPECT_TRUE(start.FullBootRequested);
             EXPECT_FALSE(start.BootAtStart);
         }},
        {"elf and nodisc are accepted", {"--elf=x", "--nodisc"}, [&] { EXPECT_FALSE(start.BootAtStart); }},
        {"an existing plugin file",
         {std::string("--gs=") + fixtureGs},
         [&] {
             EXPECT_TRUE(hasWarning(L"GS override: " + wxString(fixtureGs).ToStdWstring()));
             EXPECT_EQ(wxString(fixtureGs), over.Plugins[PluginId_GS].GetFullPath());
         }},
        {"two plugin types",
         {"--spu2=" + std::string(fixtureGs), "--dev9=" + std::string(fixtureGs)},
         [&] {
             // One GS fixture serves both options, since reading them requires an existing file
             // and does not look at the kind of plugin.
             EXPECT_TRUE(over.Plugins[PluginId_SPU2].IsOk());
             EXPECT_TRUE(over.Plugins[PluginId_DEV9].IsOk());
             EXPECT_FALSE(over.Plugins[PluginId_GS].IsOk());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Reset();
        // Warnings of an earlier case must not satisfy a check in this one.
        ConsoleRecorder::Get().Clear();
        // An accepted command line shows no dialog. The answer is there so that an unexpected one
        // is closed and reported below instead of blocking the run.
        Popups popups({wxID_OK});
        EXPECT_TRUE(parse(c.args));
        EXPECT_TRUE(popups.shown.empty());
        c.check();
    }
}

TEST_F(CommandLine, ConsoleCreatesTheLogWindowAtOnce)
{
    TempSettingsFolders settings;
    ASSERT_EQ(-1, testApp().m_id_ProgramLogBox);
    EXPECT_TRUE(parse({"--console"}));
    EXPECT_TRUE(testApp().Startup.ConsoleRequested);
    // No events are pumped between the parsing and this search, so the window is found only if the
    // parsing itself created it.
    wxWindow* log = wxWindow::FindWindowById(testApp().m_id_ProgramLogBox);
    ASSERT_NE(nullptr, log);
    log->Destroy();
    pumpEventsUntil([] { return testApp().m_id_ProgramLogBox == -1; });
}

namespace
{
// Shows which file each loaded plugin came from.
class PluginFiles : public GuiCorePlugins
{
public:
    // A plugin without a record gives an empty name, which matches no configured file.
    wxString File(PluginId pid) const { return m_records[pid] ? m_records[pid]->FileName() : wxString(); }
};
} // namespace

TEST_F(CommandLine, AGsOverrideIsTheFileTheNextPluginLoadUses)
{
    TempSettingsFolders settings;
    CallLog log;
    wxString spies[PluginId_Count];
    // Every plugin gets a configured file first, GS included, so that the load has a GS file to
    // prefer wrongly if it ignored the override.
    spyNames(spies);
    for (int i = 0; i < PluginId_Count; ++i)
        uiConfig().Filenames.Plugins[i] = wxFileName(spies[i]);
    ASSERT_TRUE(parse({std::string("--gs=") + fixtureGs}));
    PluginFiles plugins;
    SetCorePlugins(&plugins);
    loadCorePluginsNow();
    EXPECT_EQ(wxString::FromUTF8(fixtureGs), plugins.File(PluginId_GS));
    // GS is index 0, so starting at 1 covers just the plugins that were not overridden.
    for (int i = 1; i < PluginId_Count; ++i)
        EXPECT_EQ(spies[i], plugins.File(static_cast<PluginId>(i))) << "configured: " << i;
    // The manager is a local object, so its plugins are unloaded and the global pointer is cleared
    // before it goes out of scope.
    plugins.Unload();
    SetCorePlugins(nullptr);
}

TEST_F(CommandLine, APluginOverrideThatIsNoFileAsksWhetherToGoOn)
{
    // A writable array and not a pointer to a literal, because mkdtemp writes the generated name
    // over the six X characters. The table below is built after that call and so copies the
    // finished path.
    char folder[] = "/tmp/ludra-plugin-folder-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    const struct {
        const char* why;
        std::string value;
        int answer;
        bool goesOn;
    } cases[] = {
        {"missing, OK", "/missing/gs.so", wxID_OK, true},
        {"missing, Cancel", "/missing/gs.so", wxID_CANCEL, false},
        {"a folder, OK", folder, wxID_OK, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Reset();
        Popups popups({c.answer});
        // The second option comes after the faulty one on purpose: whether it took effect shows if
        // the reading went on.
        EXPECT_EQ(c.goesOn, parse({"--gs=" + c.value, "--usecd"}));
        // An assertion and not an expectation, since the lines below read the first entry.
        ASSERT_EQ(1u, popups.shown.size());
        EXPECT_EQ(L"Plugin Override Error - LUDRA", popups.shown[0].title);
        EXPECT_EQ(
            L"GS Plugin Override Error!  The following file does not exist or is not a valid GS plugin:\n\n",
            popups.shown[0].heading);
        EXPECT_FALSE(testApp().Overrides.Plugins[PluginId_GS].IsOk()) << "the configured plugin stays";
        EXPECT_EQ(c.goesOn, testApp().Startup.BootAtStart) << "Cancel ends the reading at once";
    }
    rmdir(folder);
}

TEST_F(CommandLine, HelpAndBadOptionsShowTheUsageDialogAndEndTheStart)
{
    for (const char* arg : {"-h", "--help", "--bogus"}) {
        SCOPED_TRACE(arg);
        // One answer is enough for the two dialogs of the bad option, because the last answer
        // repeats.
        Popups popups({wxID_CLOSE});
        EXPECT_FALSE(parse({arg}));
        // The parser reports a bad option in a message of its own first.
        const bool bad = std::string(arg) == "--bogus";
        ASSERT_EQ(bad ? 2u : 1u, popups.shown.size());
        if (bad) {
            EXPECT_EQ(L"LUDRA Message", popups.shown[0].title);
            EXPECT_NE(std::wstring::npos, popups.shown[0].heading.find(L"bogus"));
        }
        // The usage dialog is the last one in either case, whether or not the parser's message
        // came before it.
        const Shown& usage = popups.shown.back();
        EXPECT_EQ(L"LUDRA Commandline Options", usage.title);
        EXPECT_GE(usage.minWidth, 640);
        EXPECT_EQ(
            0u, usage.heading.find(L" >>  LUDRA  --  A Playstation2 Emulator for the PC  <<\n\n"
                                   L"All options are for the current session only and will not be saved.\n"))
            << wxString(usage.heading);
        // The marker is 9 characters long, so its last occurrence must start 9 characters before
        // the end.
        EXPECT_EQ(usage.heading.size() - 9, usage.heading.rfind(L"[IsoFile]"))
            << "the heading ends with the marker";
        // The options in their order, with the game fixes named in the description.
        size_t at = 0;
        for (const wchar_t* option :
             {L"--help",   L"--console",  L"--fullscreen", L"--windowed",  L"--nogui",    L"--elf",
              L"--nodisc", L"--usecd",    L"--nohacks",    L"--gamefixes", L"--fullboot", L"--cfgpath",
              L"--cfg",    L"--forcewiz", L"--portable",   L"--gs",        L"--pad",      L"--spu2",
              L"--cdvd",   L"--usb",      L"--fw",         L"--dev9"}) {
            const size_t next = usage.field.find(option, at);
            ASSERT_NE(std::wstring::npos, next) << wxString(option);
            // Each search starts one character behind the previous hit, which enforces the order.
            // It also keeps --cfg from matching the beginning of --cfgpath, which was found just
            // before it.
            at = next + 1;
        }
        // A wrapped line goes on after a line feed and 18 blanks.
        std::wstring flat = usage.field;
        // Each pass removes one break of 19 characters, the line feed and its 18 blanks, until
        // none is left. The texts below can then be searched without knowing where the lines were
        // wrapped.
        for (size_t p; (p = flat.find(L"\n" + std::wstring(18, L' '))) != std::wstring::npos;)
            flat.erase(p, 19);
        EXPECT_NE(std::wstring::npos,
                  flat.find(L"use the specified comma or pipe-delimited list of gamefixes."));
        EXPECT_NE(std::wstring::npos,
                  flat.find(L"VuAddSub,VuClipFlag,FpuCompare,FpuMul,FpuNegDiv,XGKick,IpuWait,"
                            L"EETiming,SkipMpeg,OPHFlag,DMABusy,VIFFIFO,VIF1Stall,GIFReverse\n"))
            << "the 14 fix names in order";
        EXPECT_NE(std::wstring::npos, usage.field.find(L"\n" + std::wstring(18, L' '))) << "long lines wrap";
    }
}

TEST_F(CommandLine, OtherPrintedTextIsAMessage)
{
    std::unique_ptr<wxAppTraits> traits(testApp().CreateTraits());
    // The output is requested from the application's traits, the way the toolkit obtains one. Both
    // objects belong to the caller, hence the owning pointers.
    std::unique_ptr<wxMessageOutput> output(traits->CreateMessageOutput());
    Popups popups({wxID_OK});
    output->Output(L"Something to say.");
    ASSERT_EQ(1u, popups.shown.size());
    EXPECT_EQ(L"LUDRA Message", popups.shown[0].title);
    EXPECT_EQ(L"Something to say.", popups.shown[0].heading);
}
