// The plugin selector over a temporary plugins folder of the fixture libraries: what the probe
// finds in each, what the page lists and preselects, the progress view of an enumeration, the
// Configure buttons and what applying refuses.
#include <gtest/gtest.h>

#include <algorithm>

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/filefn.h>
#include <wx/gauge.h>
#include <wx/stattext.h>

#include "PanelTestSupport.h"
#include "System/CorePlugins.h"
#include "gui/AppConfig.h"
#include "gui/panels/DirPickerPanel.h"
#include "gui/panels/PluginSelectorPanel.h"
#include "tests/System/PluginTestSupport.h"
#include "tests/common/Utilities/ConsoleTestWriter.h"

namespace
{

// Keeps the combo box's own order, so a comparison with a fixed list also checks the order. The
// refresh test sorts the result first because it compares names alone.
std::vector<wxString> entries(wxComboBox* combo)
{
    std::vector<wxString> out;
    for (unsigned i = 0; i < combo->GetCount(); ++i)
        out.push_back(combo->GetString(i));
    return out;
}

// Asks for the index first because wxNOT_FOUND is not a valid position for GetString. An empty
// result therefore stands for "nothing selected".
wxString selection(wxComboBox* combo)
{
    const int sel = combo->GetSelection();
    return sel == wxNOT_FOUND ? wxString() : combo->GetString(sel);
}

// Matches a substring of a single line: a text that the console broke over two lines is not found
// here. The probe test joins the lines itself for that reason.
bool anyLineContains(const std::vector<std::wstring>& lines, const wxString& text)
{
    for (const std::wstring& line : lines)
        if (wxString(line).Contains(text)) return true;
    return false;
}

// The spies of the fixture folder, loaded (not initialised) into a manager of the test's own.
class LoadedSpies
{
public:
    // Both global pointers are set before Load runs. The manager is registered by address, so this
    // object must outlive every use of the core plugins pointer; a local at the end of a test
    // does.
    LoadedSpies()
    {
        mcdComponentLibrary = &recordingMcdLibrary;
        SetCorePlugins(&manager);
        wxString names[PluginId_Count];
        spyNames(names);
        manager.Load(names);
    }
    // Unloads while the manager is still registered, then clears the global pointer. The manager
    // member is destroyed after this body, so no pointer to it is left behind for a later test.
    ~LoadedSpies()
    {
        manager.Unload();
        SetCorePlugins(nullptr);
    }
    SysCorePlugins manager;
};

// Gives each test its own plugins folder and a Next button, but no panel: a test first copies
// libraries and edits the configuration, then calls Build, then shows the page. Showing is what
// starts the enumeration thread, so files copied afterwards may be missed.
class PluginSelectorTest : public SettingsDialogFixture
{
protected:
    void SetUp() override
    {
        SettingsDialogFixture::SetUp();
        ConsoleRecorder::Get().Install();
        root = wxFromUtf8(folders->root);
        plugins = root + L"/plugins";
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a
        // folder that could not be created.
        ASSERT_TRUE(wxMkdir(plugins));
        UseFolder(plugins);
        // Created under the first page with the id of the selector's Next button; the tests watch
        // it being disabled and enabled. The page owns it, as wxWidgets deletes child windows with
        // their parent.
        next = new wxButton(pages[0], pluginSelectorNextButtonId, L"Next");
    }
    void TearDown() override
    {
        SettingsDialogFixture::TearDown();
        // These two are globals of the whole process. Without the reset, the next test would still
        // point at this test's temporary folder.
        UseDefaultPluginsFolder = true;
        PluginsFolder = wxDirName();
    }
    // Changes the flag and the folder together, since the folder is meant to count only with the
    // default switched off. Tests that need a folder of their own call this before Build.
    static void UseFolder(const wxString& folder)
    {
        UseDefaultPluginsFolder = false;
        PluginsFolder = wxDirName(folder);
    }
    // A copy of a fixture library (or of the non-library) in the folder under the name.
    wxString Copy(const char* fixture, const wxString& name, const wxString& folder = wxString())
    {
        const wxString target = (folder.IsEmpty() ? plugins : folder) + L"/" + name;
        EXPECT_TRUE(wxCopyFile(fixturePath(fixture), target));
        return target;
    }
    // Leaves the panel hidden and drains the events its creation queued, so that they do not mix
    // with those of the run a test starts later with Show.
    PluginSelectorPanel* Build()
    {
        PluginSelectorPanel* panel = new PluginSelectorPanel(Page(1, 1));
        pumpEventsUntil([] { return !wxTheApp->HasPendingEvents(); });
        return panel;
    }
    // Shows the page and lets its enumeration run to the end.
    static void Enumerate(PluginSelectorPanel* panel)
    {
        panel->Show();
        WaitForSelectors(panel);
    }
    // Waits for two things: the panel has let go of its thread, and the combo boxes are visible.
    // Events have to be pumped meanwhile, because the thread reports its progress and completion
    // as events that the GUI thread handles.
    static void WaitForSelectors(PluginSelectorPanel* panel)
    {
        pumpEventsUntil([panel] { return !panel->GetEnumThread() && panel->GetComboPanel()->IsShown(); });
    }
    static wxComboBox* Combo(PluginSelectorPanel* panel, PluginId id)
    {
        return panel->GetComboPanel()->GetComboBox(id);
    }
    static wxButton* Configure(PluginSelectorPanel* panel, PluginId id)
    {
        return panel->GetComboPanel()->GetConfigureButton(id);
    }
    // The user picks the entry: the combo box sends its selection event.
    static void Select(PluginSelectorPanel* panel, PluginId id, const wxString& entry)
    {
        wxComboBox* combo = Combo(panel, id);
        ASSERT_TRUE(combo->SetStringSelection(entry)) << entry.utf8_str();
        sendCommandEvent(combo, wxEVT_COMBOBOX, combo->GetSelection());
    }
    static void Click(wxButton* button) { sendCommandEvent(button, wxEVT_BUTTON); }

    // Take hands over the calls recorded so far and empties the log. Tests call it once and ignore
    // the result to drop the calls made by probing or loading.
    CallLog log;
    wxString root;
    wxString plugins;
    wxButton* next = nullptr;
};

// What the probe makes of each file, by hand from the fixtures' version words: bits 16-23 the
// interface version, the text from bits 8-15, 0-7 and 24-31.
TEST_F(PluginSelectorTest, TheProbeRecordsEachLibrarysTypesVersionsAndFailures)
{
    // Bit n of both masks belongs to the plugin type with id n. With GS as 0, PAD as 1 and SPU2 as
    // 2, a library for GS and PAD passes as 0x01 + 0x02 = 0x03, and one for SPU2 as 0x04. The
    // value 0x7f means that all seven types were probed, whether or not they passed.
    struct Row {
        const char* fixture;
        u32 passed;
        u32 probed;
        const wchar_t* name;
        const wchar_t* versions[PluginId_Count];
        const wchar_t* warning; // part of the one console line, or null for none
        const char* reason;
    };
    const Row rows[] = {
        {"gs-pad",
         0x03,
         0x7f,
         L"fixture GS+PAD",
         {L"2.3.1", L"1.0.4"},
         nullptr,
         "two types, each with its own version word"},
        {"gs-api-1a",
         0x00,
         0x7f,
         L"fixture PluginType_GS",
         {},
         L"GS Plugin %s:  Version 1a != 6",
         "interface 0x1a is not GS's 6: rejected, in hexadecimal, two blanks after the colon"},
        {"spy-spu2",
         0x04,
         0x7f,
         L"fixture PluginType_SPU2",
         {L"", L"", L"1.2.3"},
         nullptr,
         "a plain SPU2 library"},
        {"gs-no-version2",
         0x00,
         0x00,
         L"",
         {},
         L"File is not a LUDRA plugin",
         "no version entry: not enumerable, no type probed"},
        {"not-a-library", 0x00, 0x00, L"", {}, L"File is not a valid dynamic library.", "a text file"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reason);
        // Cleared for each row, so the lines read below come from this one probe and a quiet row
        // can demand an empty console.
        ConsoleRecorder::Get().Clear();
        PluginProbeResult result;
        const wxString path = fixturePath(row.fixture);
        pluginProbeFile(path, result);
        EXPECT_EQ(row.passed, result.passedMask);
        EXPECT_EQ(row.probed, result.probedMask);
        EXPECT_EQ(row.name, result.name);
        // Entries left out of a row's version list are null pointers and count as the empty text.
        // A type that did not pass must therefore have no version, as with GS in the rejected
        // library.
        for (int id = 0; id < PluginId_Count; ++id)
            EXPECT_EQ(wxString(row.versions[id] ? row.versions[id] : L""), result.version[id]) << id;
        const std::vector<std::wstring> lines = ConsoleRecorder::Get().Lines();
        if (!row.warning) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        // One warning, whose diagnostic text may run over several lines.
        wxString warning;
        // Joined without separators, so a message that was broken between lines is searched as one
        // text.
        for (const std::wstring& line : lines)
            warning += line;
        // Only the GS row has a %s for the path. The other warnings do not name the file in the
        // expected text, hence the separate check for the path.
        EXPECT_TRUE(warning.Contains(wxString::Format(row.warning, path))) << warning.utf8_str();
        EXPECT_TRUE(warning.Contains(path));
    }
}

TEST_F(PluginSelectorTest, EachTypeListsTheLibrariesThatPassedForItOnTheEnumerationThread)
{
    const wxString gsPad = Copy("gs-pad", L"gsplus.so");
    const wxString rejected = Copy("gs-api-1a", L"gs1a.so");
    const wxString noVersion = Copy("gs-no-version2", L"gs-no-version2.so");
    const wxString text = Copy("not-a-library", L"not-a-library.so");
    Copy("spy-spu2", L"spu2.so");
    // A valid PAD library on purpose: if hidden files were listed, it would show up both in the
    // file count and as a second PAD entry.
    ASSERT_TRUE(wxCopyFile(fixturePath("spy-pad"), plugins + L"/.hidden.so"))
        << "hidden files are not listed";
    PluginSelectorPanel* panel = Build();

    panel->Show();
    // No events are pumped between Show and these checks, so the completion cannot have been
    // handled yet, however fast the thread was.
    ASSERT_NE(nullptr, panel->GetEnumThread());
    EXPECT_EQ(L"koThread", panel->GetEnumThread()->GetNameLocked());
    EXPECT_FALSE(panel->GetComboPanel()->IsShown());
    WaitForSelectors(panel);

    ASSERT_NE(nullptr, panel->GetFileList());
    // The file list holds candidates, not successes: the rejected library, the one without a
    // version entry and the text file count too. Only the combo boxes are filtered by the probe's
    // result.
    EXPECT_EQ(5u, panel->GetFileList()->size());
    const std::vector<wxString> gs = {L"fixture GS+PAD 2.3.1 [gsplus.so]"};
    const std::vector<wxString> pad = {L"fixture GS+PAD 1.0.4 [gsplus.so]"};
    const std::vector<wxString> spu2 = {L"fixture PluginType_SPU2 1.2.3 [spu2.so]"};
    EXPECT_EQ(gs, entries(Combo(panel, PluginId_GS))) << "one library, in both of its types";
    EXPECT_EQ(pad, entries(Combo(panel, PluginId_PAD)));
    EXPECT_EQ(spu2, entries(Combo(panel, PluginId_SPU2)));
    for (PluginId id : {PluginId_CDVD, PluginId_USB, PluginId_FW, PluginId_DEV9})
        EXPECT_TRUE(entries(Combo(panel, id)).empty()) << id;

    const std::vector<std::wstring> lines = ConsoleRecorder::Get().Lines();
    // The two kinds of failure are reported differently. A library that can be enumerated but has
    // the wrong interface version gets the version message; a file that cannot be enumerated at
    // all gets the general one.
    EXPECT_TRUE(anyLineContains(lines, L"GS Plugin " + rejected + L":  Version 1a != 6"));
    EXPECT_TRUE(anyLineContains(lines, L"Some kinda plugin failure: " + noVersion));
    EXPECT_TRUE(anyLineContains(lines, L"Some kinda plugin failure: " + text));
    EXPECT_FALSE(anyLineContains(lines, L"Some kinda plugin failure: " + gsPad));

    const std::vector<std::string> calls = log.Take();
    // The log marks each of these calls with the thread it came from. The first check proves that
    // probing was logged at all; with an empty log the second one would pass for nothing.
    EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(), "PS2EgetLibType other"));
    EXPECT_EQ(calls.end(), std::find(calls.begin(), calls.end(), "PS2EgetLibType main"))
        << "never on the GUI thread";
}

// The range is count - (count / 8 + 1), at least 1. While the run lasts, the label names the next
// file and Next is disabled; before the completion the label says the tasks are completing.
TEST_F(PluginSelectorTest, TheProgressViewWalksTheFilesWithTheNextButtonDisabled)
{
    struct Row {
        int files;
        int range;
    };
    // By the formula, 1 file gives 1 - 1 = 0, raised to 1; 3 give 3 - 1 = 2; 8 give 8 - 2 = 6; 16
    // give 16 - 3 = 13.
    const Row rows[] = {{1, 1}, {3, 2}, {8, 6}, {16, 13}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.files);
        const wxString folder = wxString::Format(L"%s/%d", root, row.files);
        ASSERT_TRUE(wxMkdir(folder));
        for (int i = 0; i < row.files; ++i)
            Copy("spy-gs", wxString::Format(L"gs%02d.so", i), folder);
        UseFolder(folder);
        PluginSelectorPanel* panel = Build();

        // An event filter sees an event before its handlers do. The label recorded for an event is
        // therefore the one left by the event before it, and the first one is still empty.
        struct Watcher : wxEventFilter {
            PluginSelectorPanel* panel;
            wxWindow* next;
            std::vector<wxString> labels;
            std::vector<bool> nextEnabled;
            int FilterEvent(wxEvent& event) override
            {
                const wxEventType type = event.GetEventType();
                if ((type == pluginEnumProgressEventType || type == pluginEnumCompleteEventType) &&
                    event.GetEventObject() == nullptr) {
                    labels.push_back(panel->GetStatusPanel()->GetStatusLabel()->GetLabel());
                    nextEnabled.push_back(next->IsEnabled());
                }
                return Event_Skip;
            }
        } watcher;
        watcher.panel = panel;
        watcher.next = next;
        wxEvtHandler::AddFilter(&watcher);
        panel->Show();
        // Read before any event is pumped: the range and the disabled button must already be set
        // when Show returns.
        EXPECT_EQ(row.range, panel->GetStatusPanel()->GetGauge()->GetRange());
        EXPECT_FALSE(next->IsEnabled());
        WaitForSelectors(panel);
        wxEvtHandler::RemoveFilter(&watcher);

        // A run sends one progress event per file and one completion. For 3 files the four labels
        // seen are the empty one, the second file, the third file and the completing text. The
        // first file's name never appears, since the label moves on to the next file once a file
        // is reported.
        std::vector<wxString> expected = {L""};
        for (int i = 1; i < row.files; ++i)
            expected.push_back((*panel->GetFileList())[i]);
        expected.push_back(L"Completing tasks...");
        EXPECT_EQ(expected, watcher.labels);
        EXPECT_EQ(std::vector<bool>(row.files + 1, false), watcher.nextEnabled);
        EXPECT_TRUE(next->IsEnabled());
        EXPECT_FALSE(panel->GetStatusPanel()->IsShown());
        EXPECT_EQ(size_t(row.files), entries(Combo(panel, PluginId_GS)).size());
        // Each row builds a new panel on the same page, so the old one has to go first. The filter
        // that points to it was removed above.
        delete panel;
    }
}

TEST_F(PluginSelectorTest, TheConfiguredFileIsPreselectedAndConfigureFollowsTheLoadedPlugins)
{
    Copy("gs-pad", L"gsplus.so");
    const wxString gsB = Copy("spy-gs", L"gs-b.so");
    Copy("spy-pad", L"pad-b.so");
    uiConfig().Filenames.Plugins[PluginId_GS] = wxFileName(gsB);
    // No such file is copied, so this path can match no entry of the PAD list.
    uiConfig().Filenames.Plugins[PluginId_PAD] = wxFileName(plugins + L"/gone.so");
    PluginSelectorPanel* panel = Build();
    Enumerate(panel);

    const wxString gsEntry = L"fixture PluginType_GS 1.2.3 [gs-b.so]";
    EXPECT_EQ(gsEntry, selection(Combo(panel, PluginId_GS))) << "the configured file";
    EXPECT_TRUE(Configure(panel, PluginId_GS)->IsEnabled());
    EXPECT_EQ(Combo(panel, PluginId_PAD)->GetString(0), selection(Combo(panel, PluginId_PAD)))
        << "the configured file is missing: the first entry";
    EXPECT_TRUE(Configure(panel, PluginId_PAD)->IsEnabled()) << "nothing is loaded";
    EXPECT_EQ(wxNOT_FOUND, Combo(panel, PluginId_SPU2)->GetSelection());
    EXPECT_FALSE(Configure(panel, PluginId_SPU2)->IsEnabled());

    // Loaded only after the page was filled. The Configure buttons keep the state they got while
    // nothing was loaded until a pick or a status re-evaluates them.
    LoadedSpies loaded;
    ASSERT_TRUE(loaded.manager.AllPluginsLoaded());
    struct Step {
        const wchar_t* pick;       // the GS entry the user picks, or null
        const wchar_t* configured; // the configured GS file after the step, or null for unchanged
        int status;                // dispatched after the pick; -1 for none
        bool gsEnabled;
        bool padEnabled;
        const char* reason;
    };
    // The steps build on each other. PAD stays enabled through the first two because a GS pick
    // re-evaluates GS alone; the Unloaded status then compares its selection with the missing
    // gone.so and disables it. In the fourth step gs-b.so is configured again, yet GS stays
    // disabled until the Loaded status arrives.
    const Step steps[] = {
        {L"fixture GS+PAD 2.3.1 [gsplus.so]", nullptr, -1, false, true,
         "loaded: another library than the configured one cannot be configured"},
        {L"fixture PluginType_GS 1.2.3 [gs-b.so]", nullptr, -1, true, true, "back to the configured one"},
        {nullptr, L"gsplus.so", PluginStatus_Unloaded, false, false,
         "a status re-evaluates every selection against the configuration"},
        {nullptr, L"gs-b.so", PluginStatus_Opened, false, false, "other statuses change nothing"},
        {nullptr, nullptr, PluginStatus_Loaded, true, false, "Loaded re-evaluates too"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.reason);
        if (step.pick) Select(panel, PluginId_GS, step.pick);
        // Written straight into the configuration, so the page learns of it only through a later
        // status.
        if (step.configured)
            uiConfig().Filenames.Plugins[PluginId_GS] = wxFileName(plugins + L"/" + step.configured);
        if (step.status >= 0) testApp().DispatchEvent(static_cast<PluginStatus>(step.status));
        EXPECT_EQ(step.gsEnabled, Configure(panel, PluginId_GS)->IsEnabled());
        EXPECT_EQ(step.padEnabled, Configure(panel, PluginId_PAD)->IsEnabled());
    }
}

// The events of a run that a refresh replaced are still queued when the next run starts, often
// from a thread object at the same address: none of them may reach the new run's lists, and the
// old run's completion must not end the new one.
TEST_F(PluginSelectorTest, ARefreshDuringAnEnumerationIgnoresTheEarlierRunsEvents)
{
    const int files = 8;
    for (int i = 0; i < files; ++i)
        Copy("spy-gs", wxString::Format(L"gs%02d.so", i));
    PluginSelectorPanel* panel = Build();
    panel->Show();
    // The first run is past its wait for the idle queue once it reported a file; from then on
    // the GUI thread handles nothing until that run has posted everything.
    pumpEventsUntil([panel] { return !panel->GetStatusPanel()->GetStatusLabel()->GetLabel().IsEmpty(); });
    PluginEnumerationThread* first = panel->GetEnumThread();
    ASSERT_NE(nullptr, first);
    // Sleeps instead of pumping events. Everything the first run posts stays queued, including its
    // completion, and meets the second run started below.
    while (first->IsRunning())
        Threading::SleepMs(1);

    panel->RefreshSelections();
    ASSERT_NE(nullptr, panel->GetEnumThread()) << "the second run";
    int completions = 0;
    // A local class cannot use the function's local variables directly, so the counter is passed
    // in as a pointer. The filter also counts a completion that the panel ignores, which is why
    // two are expected.
    struct Watcher : wxEventFilter {
        int* completions;
        int FilterEvent(wxEvent& event) override
        {
            if (event.GetEventType() == pluginEnumCompleteEventType) ++*completions;
            return Event_Skip;
        }
    } watcher;
    watcher.completions = &completions;
    wxEvtHandler::AddFilter(&watcher);
    // Both completions; or, when the first one wrongly ended the second run, nothing more comes.
    pumpEventsUntil(
        [&] { return completions == 2 || (!panel->GetEnumThread() && !wxTheApp->HasPendingEvents()); });
    wxEvtHandler::RemoveFilter(&watcher);

    std::vector<wxString> expected;
    for (int i = 0; i < files; ++i)
        expected.push_back(wxString::Format(L"fixture PluginType_GS 1.2.3 [gs%02d.so]", i));
    std::vector<wxString> listed = entries(Combo(panel, PluginId_GS));
    // The two-digit numbers make the expected list sorted already, so sorting the listed entries
    // is enough to compare them, whatever order the files were found in.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(expected, listed) << "each file once: the first run's entries are not added";
    EXPECT_EQ(2, completions) << "the second run's completion ended it";
    EXPECT_TRUE(panel->GetComboPanel()->IsShown());
    EXPECT_TRUE(next->IsEnabled());
}

// Closing the page in the middle of a run stops the thread before the page forgets its files;
// what the thread had posted goes with the page.
TEST_F(PluginSelectorTest, DeletingThePageDuringAnEnumerationStopsTheThread)
{
    // Each probe of these logs one line; the run takes at least 5 ms per file.
    const size_t files = 32;
    for (size_t i = 0; i < files; ++i)
        Copy("gs-pad", wxString::Format(L"gs%02d.so", int(i)));
    PluginSelectorPanel* panel = Build();
    panel->Show();
    pumpEventsUntil([panel] { return !panel->GetStatusPanel()->GetStatusLabel()->GetLabel().IsEmpty(); });
    ASSERT_NE(nullptr, panel->GetEnumThread());
    // The destructor has to stop the thread before it returns. The log is taken right after it,
    // and any later probe would show up in the second Take.
    delete panel;
    const size_t probed = log.Take().size();
    EXPECT_LT(probed, files) << "stopped at its next sleep";
    pumpEventsUntil([] { return !wxTheApp->HasPendingEvents(); });
    EXPECT_TRUE(log.Take().empty()) << "nothing probed after the page went";
}

TEST_F(PluginSelectorTest, ConfigureHandsTheFoldersOverThenOpensThePluginsDialog)
{
    const wxString gsPad = Copy("gs-pad", L"gsplus.so");
    uiConfig().Filenames.Plugins[PluginId_GS] = wxFileName(gsPad);
    PluginSelectorPanel* panel = Build();
    Enumerate(panel);
    // Drops the calls made by the enumeration, so that what follows comes from the click.
    log.Take();

    Click(Configure(panel, PluginId_GS));
    const std::vector<std::string> calls = log.Take();
    const std::vector<std::string> expected = {
        "GSsetSettingsDir " + std::string(settingsFolder().ToString().utf8_str()),
        "GSsetLogDir " + std::string(logsFolder().ToString().utf8_str()),
        "GSconfigure",
    };
    std::vector<std::string> gsCalls;
    // Keeps the calls to the GS functions in their order and leaves out the general library
    // queries. The folders must be set before the dialog opens.
    for (const std::string& call : calls)
        if (call.compare(0, 2, "GS") == 0) gsCalls.push_back(call);
    EXPECT_EQ(expected, gsCalls);
    EXPECT_TRUE(dialog->IsEnabled()) << "the windows are enabled again";

    // The same library is the only PAD entry and so is preselected there.
    Click(Configure(panel, PluginId_PAD));
    EXPECT_TRUE(log.Take().empty()) << "the library has no PADconfigure: nothing is called";

    LoadedSpies loaded;
    // The configuration now names another file than the selected one, but neither a pick nor a
    // status follows. The click therefore tests the check made by the handler itself, not the
    // state of the button.
    uiConfig().Filenames.Plugins[PluginId_GS] = wxFileName(plugins + L"/other.so");
    ConsoleRecorder::Get().Clear();
    // Loading the spies may have logged calls of its own; they are dropped before the click.
    log.Take();
    Click(Configure(panel, PluginId_GS));
    EXPECT_TRUE(log.Take().empty());
    const std::vector<std::wstring> lines = ConsoleRecorder::Get().Lines();
    EXPECT_TRUE(
        anyLineContains(lines, L"(PluginSelector) Plugin name mismatch, configuration request ignored."));
}

TEST_F(PluginSelectorTest, ApplyingAFolderWithoutPluginsRefusesForTheFirstType)
{
    const wxString notice = L"All plugins must have valid selections for LUDRA to run.  If you are unable to "
                            L"make a valid selection due "
                            L"to missing plugins or an incomplete install of LUDRA, then press Cancel to "
                            L"close the Configuration panel.";
    struct Row {
        const char* fixture; // the folder's only file, or null for an empty folder
        const char* reason;
    };
    const Row rows[] = {{nullptr, "an empty folder"},
                        {"not-a-library", "a folder without a loadable library"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reason);
        const wxString folder = root + L"/" + (row.fixture ? row.fixture : "empty");
        ASSERT_TRUE(wxMkdir(folder));
        if (row.fixture) Copy(row.fixture, L"x.so", folder);
        UseFolder(folder);
        PluginSelectorPanel* panel = Build();
        Enumerate(panel);
        // Moves away from the plugins page, so that finding it selected after the refusal shows
        // that the apply switched to it.
        book->SetSelection(0);
        const wxString before = uiConfigText(uiConfig());

        RecordingResponder popups([](size_t) { return wxID_OK; });
        EXPECT_FALSE(List().ApplyAll());
        // Exactly one message although no type has a valid selection: the apply stops at the first
        // type, GS, instead of complaining about each of the seven.
        ASSERT_EQ(1u, popups.seen.size());
        EXPECT_TRUE(popups.seen[0].Shows(L"Please select a valid plugin for the GS.\n\n" + notice));
        EXPECT_EQ(1, book->GetSelection()) << "the plugins page";
        EXPECT_EQ(before, uiConfigText(uiConfig()));
        delete panel;
    }
}

TEST_F(PluginSelectorTest, ApplyingTheConfiguredPluginsAgainShowsNoDialog)
{
    wxString names[PluginId_Count];
    const char* spies[PluginId_Count] = {"spy-gs",  "spy-pad", "spy-spu2", "spy-cdvd",
                                         "spy-usb", "spy-fw",  "spy-dev9"};
    // Each type gets its own library, and that same path is configured. The page then preselects
    // what is already configured, and applying has nothing to change.
    for (int id = 0; id < PluginId_Count; ++id) {
        names[id] = Copy(spies[id], wxString::FromUTF8(spies[id]) + L".so");
        uiConfig().Filenames.Plugins[id] = wxFileName(names[id]);
    }
    PluginSelectorPanel* panel = Build();
    Enumerate(panel);

    // The responder would answer a dialog and let the apply carry on, so the empty list below is
    // what proves that none was shown.
    RecordingResponder popups([](size_t) { return wxID_OK; });
    EXPECT_TRUE(List().ApplyAll());
    EXPECT_TRUE(popups.seen.empty()) << "no wait dialog, no message";
    for (int id = 0; id < PluginId_Count; ++id)
        EXPECT_EQ(names[id], uiConfig().Filenames.Plugins[id].GetFullPath());
}

// Without an executor the dialog's request is dropped: only the user's close ends the dialog,
// as a Cancel, and the apply ends silently.
TEST_F(PluginSelectorTest, WithoutAnExecutorTheWaitDialogEndsByItsCloseAsACancel)
{
    // A running executor would take the request, and the dialog would no longer depend on the
    // close alone. The qualified call uses koThread's own IsRunning, whatever a derived class
    // declares.
    if (testApp().GetSysExecutorThread().koThread::IsRunning())
        GTEST_SKIP() << "an earlier test of this process started the executor";
    // old.so does not exist in the folder, so each type falls back to its first entry and differs
    // from the configuration. That difference is what makes the apply open the wait dialog.
    for (int id = 0; id < PluginId_Count; ++id)
        uiConfig().Filenames.Plugins[id] = wxFileName(plugins + L"/old.so");
    Copy("spy-gs", L"gs.so");
    // Supplies the PAD entry and a second one for GS. With the five libraries below all seven
    // types have a valid selection, so the apply is not refused before the dialog.
    Copy("gs-pad", L"gsplus.so");
    const char* others[] = {"spy-spu2", "spy-cdvd", "spy-usb", "spy-fw", "spy-dev9"};
    for (const char* other : others)
        Copy(other, wxString::FromUTF8(other) + L".so");
    PluginSelectorPanel* panel = Build();
    Enumerate(panel);
    const wxString before = uiConfigText(uiConfig());

    // Declared outside the block, so the results can be checked after the responder has gone out
    // of scope.
    std::vector<SeenPopup> seen;
    int closeResult = 0;
    {
        ScopedModalResponder closing(
            [&](wxDialog& shown) {
                SeenPopup popup;
                popup.title = shown.GetTitle();
                for (wxWindow* child : shown.GetChildren())
                    if (dynamic_cast<WrappingStaticText*>(child)) popup.texts.push_back(child->GetLabel());
                seen.push_back(popup);
                // Runs inside the dialog's modal loop, as the responder's mode asks, so the close
                // ends a dialog that is really modal. The return code is read at once, while the
                // dialog still exists.
                shown.Close();
                closeResult = shown.GetReturnCode();
                return 0;
            },
            ScopedModalResponder::InsideModalLoop);
        EXPECT_FALSE(List().ApplyAll());
    }
    ASSERT_EQ(1u, seen.size()) << "the wait dialog, and no message after it";
    EXPECT_EQ(L"Waiting for tasks...", seen[0].title);
    EXPECT_TRUE(seen[0].Shows(L"Applying settings..."));
    EXPECT_EQ(wxID_CANCEL, closeResult);
    EXPECT_EQ(before, uiConfigText(uiConfig())) << "the old plugins stay configured";
}

} // namespace
