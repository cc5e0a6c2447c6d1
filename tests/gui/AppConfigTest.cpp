// The front end's settings against real file configurations in temporary folders: the keys a
// fresh and a customised UI ini hold, the value rules, the folders and paths, portable mode,
// loading and saving with their notices, the live record under a concurrent reader, presets.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/colour.h>
#include <wx/fileconf.h>
#include <wx/gdicmn.h>

#include "../common/Utilities/ConsoleTestWriter.h"
#include "../core/TestWatchdog.h"
#include "System/CorePlugins.h"
#include "SystemBase/LogSources.h"
#include "System/SaveState.h"
#include "Utilities/Exceptions.h"
#include "gui/AppConfig.h"
#include "gui/LudraApp.h"
#include "gui/UserMode.h"
#include "gui/dialogs/TraceLogSettings.h"
#include "core/cdvd/CdvdSource.h"
#include "GuiTestApp.h"
#include "TempSettings.h"

namespace
{

using Entries = std::map<std::wstring, std::wstring>;
using Groups = std::map<std::wstring, Entries>; // "" is the root group

// A file that cannot be opened gives an empty string, not an error, so a missing fixture shows up
// later as missing groups or keys.
std::string readText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces any old content. The stream is a temporary, so it is flushed and closed when the
// statement ends and the next reader sees the whole text.
void writeText(const std::string& path, const std::string& text)
{
    std::ofstream(path) << text;
}

// The text to look for must not be empty: an empty one matches everywhere and the loop would never
// end.
std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    // The search goes on behind the inserted text, so a replacement that contains the placeholder
    // itself is not expanded again.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Every group and entry of an ini file, read by the toolkit's own parser.
Groups readGroups(const wxString& path)
{
    wxFileConfig config(wxEmptyString, wxEmptyString, path, wxEmptyString,
                        wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_RELATIVE_PATH);
    Groups groups;
    // The lambda calls itself for each child group, which is why it is held in a std::function and
    // captures by reference.
    std::function<void(const wxString&)> walk = [&](const wxString& group) {
        // The root is \"/\" to the parser but the empty string as a map key; a nested group is
        // keyed by its path without the leading slash, such as \"EmuCore/GS\".
        config.SetPath(group.IsEmpty() ? wxString(L"/") : L"/" + group);
        wxString name;
        long cookie;
        // The lookup creates the map entry even when the group holds no keys, so an empty group
        // still counts as present.
        Entries& entries = groups[group.ToStdWstring()];
        for (bool more = config.GetFirstEntry(name, cookie); more; more = config.GetNextEntry(name, cookie))
            entries[name.ToStdWstring()] = config.Read(name, wxString()).ToStdWstring();
        // The names are collected before any descent, because walking a child moves the parser's
        // current path and would upset the enumeration of its siblings.
        std::vector<wxString> children;
        for (bool more = config.GetFirstGroup(name, cookie); more; more = config.GetNextGroup(name, cookie))
            children.push_back(group.IsEmpty() ? name : group + L"/" + name);
        for (const wxString& child : children)
            walk(child);
        config.SetPath(group.IsEmpty() ? wxString(L"/") : L"/" + group);
    };
    walk(wxString());
    return groups;
}

wxString wx(const std::string& text)
{
    return wxString::FromUTF8(text.c_str());
}

// Follows the Linux link to the running program and cuts off the file name. If the link cannot be
// read, the result is an empty string.
wxString executableFolder()
{
    char path[4096];
    // readlink adds no terminator, so one byte is kept free for the zero written on the next line.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    path[length > 0 ? length : 0] = 0;
    std::string text(path);
    return wx(text.substr(0, text.rfind('/')));
}

// LUDRA_GUI_TEST_DATA is a macro that the build must define as the folder of the fixture files.
std::string dataFile(const char* name)
{
    return std::string(LUDRA_GUI_TEST_DATA) + "/" + name;
}

// The groups this record owns in the UI ini.
const wchar_t* const recordGroups[] = {L"",          L"MemoryCards", L"ProgramLog", L"Folders",
                                       L"Filenames", L"GSWindow",    L"Framerate"};

// Compares only the groups listed in recordGroups, in both directions: first missing keys and
// different values, then extra keys. Other groups in either file, such as TraceLogSources, are
// ignored.
void expectGroupsEqual(const Groups& expected, const Groups& actual)
{
    for (const wchar_t* group : recordGroups) {
        SCOPED_TRACE(group);
        const auto want = expected.find(group);
        const auto got = actual.find(group);
        // A listed group must be in the expected data too. A failure here returns from this helper
        // only; the calling test goes on.
        ASSERT_TRUE(want != expected.end());
        ASSERT_TRUE(got != actual.end()) << "group missing";
        for (const auto& entry : want->second) {
            const auto found = got->second.find(entry.first);
            if (found == got->second.end()) {
                ADD_FAILURE() << "missing key " << wxString(entry.first);
                // Goes on to the next key, so that one run reports every missing key of the group.
                continue;
            }
            EXPECT_EQ(entry.second, found->second) << "key " << wxString(entry.first);
        }
        for (const auto& entry : got->second)
            EXPECT_TRUE(want->second.count(entry.first)) << "extra key " << wxString(entry.first);
    }
}

// A fixed screen in place of the real one. The limits in the window test are worked out from 1024
// x 768 and must change with it.
wxSize smallScreen()
{
    return wxSize(1024, 768);
}

// Gives each test its own temporary root with a documents folder that does not exist yet, a fixed
// screen size, and a recorder for the application's settings notices. Tests that write into the
// inis folder themselves have to create it first.
class Settings : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        folders.reset(new TempSettingsFolders);
        root = folders->root;
        docs = folders->docs;
        std::system(("rm -rf " + docs).c_str()); // a fresh start makes its own folders
        primaryScreenSize = smallScreen;
        ludraApp().AppNoticeEvents().Add(notices);
    }
    void TearDown() override
    {
        // The recorder is a member of the fixture, so it has to be deregistered before the fixture
        // goes away.
        ludraApp().AppNoticeEvents().Remove(notices);
        folders.reset();
    }

    void UseUiIni(const std::string& path) { folders->UseUiIni(path); }

    // Loads a fixture file with its @TMP@ placeholder replaced by this test's root, so that its
    // paths lie in the temporary folder.
    std::string Fixture(const char* name) { return replaceAll(readText(dataFile(name)), "@TMP@", root); }

    // Keeps the notices in the order they arrive. Loading and saving share one callback, so the
    // direction comes from the ini object's IsLoading.
    struct NoticeRecorder : AppNoticeListener {
        std::vector<std::string> seen;
        void AppNotice_OnUiSettingsLoadSave(IniSettings& ini) override
        {
            seen.push_back(ini.IsLoading() ? "UiIniLoaded" : "UiIniSaved");
        }
        void AppNotice_OnVmSettingsLoadSave(IniSettings& ini) override
        {
            seen.push_back(ini.IsLoading() ? "VmIniLoaded" : "VmIniSaved");
        }
        void AppNotice_OnSettingsApplied() override { seen.push_back("SettingsApplied"); }
    } notices;

    std::unique_ptr<TempSettingsFolders> folders;
    std::string root;
    std::string docs;
};

TEST_F(Settings, AFreshSettingsFolderGetsEveryKeyWithItsDefault)
{
    // Nothing exists on disk at this point, so all that the files and folders below hold was made
    // by this one call.
    SettingsFolderChanged(false);

    const std::string folder = docs + "/inis";
    // The fixture names the documents and program folders by placeholders, because both differ
    // from run to run.
    const std::string expected = replaceAll(replaceAll(readText(dataFile("fresh_ui.ini")), "@DOCS@", docs),
                                            "@PROGRAM@", std::string(executableFolder().utf8_str()));
    const std::string expectedPath = root + "/expected.ini";
    writeText(expectedPath, expected);
    // The expected text goes through a file and the same parser as the real one, so quoting and
    // escapes are treated alike on both sides.
    expectGroupsEqual(readGroups(wx(expectedPath)), readGroups(wx(folder + "/LUDRA_ui.ini")));

    // The trace-log switches follow the record, each off.
    const Groups ui = readGroups(wx(folder + "/LUDRA_ui.ini"));
    ASSERT_TRUE(ui.count(L"TraceLogSources"));
    // The IOP's COP2 source is named "COP2/GPU": the toolkit keeps its key as a group and an entry.
    EXPECT_EQ(size_t(traceLogSourceCount - 1), ui.at(L"TraceLogSources").size());
    // The slash in the source's name makes \"IOP.Disasm.COP2\" a subgroup with the entry \"GPU\",
    // which is also why the count above is one less than the number of sources.
    EXPECT_EQ(L"disabled", ui.at(L"TraceLogSources/IOP.Disasm.COP2").at(L"GPU"));
    EXPECT_EQ(L"disabled", ui.at(L"TraceLogSources").at(L"EE.Disasm.R5900"));
    EXPECT_EQ(L"disabled", ui.at(L"TraceLogSources").at(L".SIF"));

    // The VM ini holds the core settings as they load back: the defaults.
    const Groups vm = readGroups(wx(folder + "/LUDRA_vm.ini"));
    ASSERT_TRUE(vm.count(L"EmuCore"));
    std::unique_ptr<wxFileConfig> vmIni(openIniFile(wx(folder + "/LUDRA_vm.ini")));
    IniSettingsReader reader(vmIni.get());
    CoreConfig loaded;
    // Set before the load, so that the field's final value has to come from the load and not from
    // the constructor.
    loaded.Speedhacks.vuThread = 1;
    loaded.LoadSave(reader);
    CoreConfig defaults;
    // The BIOS path depends on the documents folder and has no fixed default, so it is taken out
    // of the comparison and checked on its own below.
    defaults.BiosFilename = loaded.BiosFilename;
    EXPECT_TRUE(defaults == loaded);

    // Applying made the default folders and handed over the BIOS path and the settings folder.
    for (const char* made : {"/memcards", "/sstates", "/snaps"})
        EXPECT_TRUE(wxDirExists(wx(docs + made))) << made;
    EXPECT_EQ(wx(docs + "/bios/Please Configure"), uiConfig().Core.BiosFilename.GetFullPath());
    // This receiver gets the folder with a trailing slash, while the CDVD hook below gets it
    // without one.
    EXPECT_EQ(wx(folder + "/"), GetCorePlugins().SettingsFolder());
    EXPECT_EQ(wx(docs + "/sstates"), sstateFolderHook());
    EXPECT_EQ(wx(folder), cdvdSettingsFolderHook());
}

TEST_F(Settings, ACustomisedFileLoadsIntoTheRecordAndSavesBackTheSameKeys)
{
    const std::string path = root + "/custom.ini";
    writeText(path, Fixture("custom_ui.ini"));
    // Loading forgets a CurrentIso that names no file, so the image has to exist. CurrentELF has
    // no such rule here: boot.elf is never created and its path still loads.
    writeText(root + "/game.iso", "iso");
    UseUiIni(path);
    LoadUiSettings();

    // Taken after the load, because a load replaces the live record; a reference from before would
    // point to the replaced one.
    const UiConfig& c = uiConfig();
    struct Field {
        const char* what;
        wxString actual;
        wxString expected;
    };
    const wxString tmp = wx(root);
    // Each value is turned into text so that one loop can compare them all. Raw holds hundredths:
    // 12550 is a zoom of 125.50, and 125 a scalar of 1.25. The card in slot 2 is held by its bare
    // name, and only McdSlotFilePath joins it to its folder.
    const Field fields[] = {
        {"MainGuiPosition", wxString::Format(L"%d,%d", c.MainGuiPosition.x, c.MainGuiPosition.y), L"100,200"},
        {"SysSettingsTabName", c.SysSettingsTabName, L"GS"},
        {"McdSettingsTabName", c.McdSettingsTabName, L"Cards"},
        {"ComponentsTabName", c.ComponentsTabName, L"BIOS"},
        {"AppSettingsTabName", c.AppSettingsTabName, L"Themes"},
        {"GameDatabaseTabName", c.GameDatabaseTabName, L"Games"},
        {"LanguageId", wxString::Format(L"%d", c.LanguageId), L"58"},
        {"LanguageCode", c.LanguageCode, L"fr_FR"},
        {"RecentIsoCount", wxString::Format(L"%d", c.RecentIsoCount), L"5"},
        {"DeskTheme", c.DeskTheme, L"dark"},
        {"image sizes", wxString::Format(L"%d %d", c.Listbook_ImageSize, c.Toolbar_ImageSize), L"48 16"},
        {"Toolbar_ShowLabels", c.Toolbar_ShowLabels ? L"on" : L"off", L"off"},
        {"CurrentIso", c.CurrentIso, tmp + L"/game.iso"},
        {"CurrentELF", c.CurrentELF, tmp + L"/boot.elf"},
        {"hack, fix, preset switches",
         wxString::Format(L"%d %d %d %d", c.EnableSpeedHacks, c.EnableGameFixes, c.EnablePresets,
                          c.PresetIndex),
         L"0 1 1 4"},
        {"McdCompressNTFS", c.McdCompressNTFS ? L"on" : L"off", L"off"},
        {"CdvdSource", wxString::Format(L"%d", int(c.CdvdSource)), L"1"},
        {"slot 1", c.McdSlots[0].Filename.GetFullPath() + (c.McdSlots[0].Enabled ? L" on" : L" off"),
         tmp + L"/cards/first.ps2 off"},
        {"slot 2", c.McdSlots[1].Filename.GetFullPath() + (c.McdSlots[1].Enabled ? L" on" : L" off"),
         L"second.ps2 off"},
        {"multitap 2 slot 4",
         c.McdSlots[7].Filename.GetFullPath() + (c.McdSlots[7].Enabled ? L" on" : L" off"), L"tap24.ps2 on"},
        {"program log",
         wxString::Format(L"%d %d %d,%d %dx%d %d ", c.ProgramLog.Visible, c.ProgramLog.AutoDock,
                          c.ProgramLog.DisplayPosition.x, c.ProgramLog.DisplayPosition.y,
                          c.ProgramLog.DisplaySize.x, c.ProgramLog.DisplaySize.y, c.ProgramLog.FontSize) +
             c.ProgramLog.Theme,
         L"0 0 30,40 300x200 11 Dark"},
        {"use-default bits", wxString::Format(L"%x %d", c.Folders.bitset & 0x3f, UseDefaultPluginsFolder),
         L"0 0"},
        {"Bios folder", c.Folders.Bios.ToString(), tmp + L"/bios"},
        {"Savestates folder", c.Folders.Savestates.ToString(), tmp + L"/states"},
        {"Langs folder", c.Folders.Langs.ToString(), tmp + L"/langs"},
        {"PluginsFolder", PluginsFolder.ToString(), tmp + L"/plugins"},
        {"RunELF", c.Folders.RunELF.ToString(), tmp + L"/elfs"},
        {"GS plugin", c.PluginFilePath(PluginId_GS), tmp + L"/plugins/gs.so"},
        {"PAD plugin", c.PluginFilePath(PluginId_PAD), tmp + L"/other/pad.so"},
        {"BIOS", c.BiosFilePath(), tmp + L"/bios/scph.bin"},
        {"memory card 2", c.McdSlotFilePath(1), tmp + L"/cards/second.ps2"},
        {"GS window switches",
         wxString::Format(L"%d%d%d%d%d %d%d%d", c.GSWindow.CloseOnEsc, c.GSWindow.DefaultToFullscreen,
                          c.GSWindow.AlwaysHideMouse, c.GSWindow.DisableResizeBorders,
                          c.GSWindow.DisableScreenSaver, c.GSWindow.IsMaximized, c.GSWindow.IsFullscreen,
                          c.GSWindow.IsToggleFullscreenOnDoubleClick),
         L"01110 110"},
        {"GS window geometry",
         wxString::Format(L"%dx%d %d,%d %d %d", c.GSWindow.WindowSize.x, c.GSWindow.WindowSize.y,
                          c.GSWindow.WindowPos.x, c.GSWindow.WindowPos.y, int(c.GSWindow.AspectRatio),
                          c.GSWindow.Zoom.Raw),
         L"800x600 10,20 2 12550"},
        {"frame rates",
         wxString::Format(L"%d %d %d %d %d", c.Framerate.NominalScalar.Raw, c.Framerate.TurboScalar.Raw,
                          c.Framerate.SlomoScalar.Raw, c.Framerate.SkipOnLimit, c.Framerate.SkipOnTurbo),
         L"125 300 25 1 1"},
    };
    for (const Field& field : fields)
        EXPECT_EQ(field.expected, field.actual) << field.what;

    // Saving into a new file proves that each key comes from the record; in the old file, keys
    // that the save forgot would still be there.
    const std::string saved = root + "/saved.ini";
    UseUiIni(saved);
    SaveUiSettings();
    expectGroupsEqual(readGroups(wx(path)), readGroups(wx(saved)));
}

TEST_F(Settings, ValuesThatAreNoNameOfTheirListOrNoFileFollowTheirRules)
{
    writeText(root + "/kept.iso", "iso");
    // A folder with the name of an image, to show that a path which merely exists is not enough.
    mkdir((root + "/folder.iso").c_str(), 0755);
    struct Case {
        const char* what;
        std::string ini;
        std::function<std::string(const UiConfig&)> read;
        std::string expected;
        // Whether the load must print the one warning about '5:4' that the loop below searches
        // for.
        bool warns;
    };
    auto aspect = [](const UiConfig& c) { return std::to_string(int(c.GSWindow.AspectRatio)); };
    auto source = [](const UiConfig& c) { return std::to_string(int(c.CdvdSource)); };
    auto iso = [](const UiConfig& c) { return std::string(c.CurrentIso.utf8_str()); };
    // The unknown ratio must give 1 although the case before it loaded 2, so a load does not start
    // from the ratio of the record it replaces. The cases with an empty ini show the placeholder
    // for a file that was never chosen.
    const Case cases[] = {
        {"16:9 is the third name", "[GSWindow]\nAspectRatio=16:9\n", aspect, "2", false},
        {"an unknown ratio keeps the current value", "[GSWindow]\nAspectRatio=5:4\n", aspect, "1", true},
        {"Stretch is the first name", "[GSWindow]\nAspectRatio=Stretch\n", aspect, "0", false},
        {"the CDVD plugin by name", "CdvdSource=Plugin\n", source, "1", false},
        {"no disc by name", "CdvdSource=NoDisc\n", source, "2", false},
        {"a missing plugin file", "",
         [](const UiConfig& c) {
             return std::string(c.Filenames.Plugins[PluginId_SPU2].GetFullPath().utf8_str());
         },
         "Please Configure", false},
        {"a missing BIOS file", "",
         [](const UiConfig& c) { return std::string(c.Filenames.Bios.GetFullPath().utf8_str()); },
         "Please Configure", false},
        {"an existing ISO stays", "CurrentIso=" + root + "/kept.iso\n", iso, root + "/kept.iso", false},
        {"a deleted ISO is forgotten", "CurrentIso=" + root + "/gone.iso\n", iso, "", false},
        {"a folder is no ISO", "CurrentIso=" + root + "/folder.iso\n", iso, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = root + "/case.ini";
        writeText(path, c.ini);
        UseUiIni(path);
        // The recorder is in place only around the load and the check; the normal writer comes
        // back at the end of each pass.
        ConsoleRecorder::Get().Install();
        LoadUiSettings();
        EXPECT_EQ(c.expected, c.read(uiConfig()));
        bool warned = false;
        // Looks for the full text with its value and key, so other output does not count. A new
        // case that warns about another value needs this search widened.
        for (const std::wstring& line : ConsoleRecorder::Get().Lines())
            warned |= line.find(L"Unrecognized value '5:4' on key 'AspectRatio'") != std::wstring::npos;
        EXPECT_EQ(c.warns, warned);
        ConsoleWriter::Install(DebuggerConsoleWriter);
    }

    // A configured ISO that went away meanwhile is forgotten when saving, too.
    const std::string path = root + "/save.ini";
    UseUiIni(path);
    // A changed copy is published in place of the live record. The test does not delete it:
    // replaced records are freed later, from the event loop.
    UiConfig* record = new UiConfig(uiConfig());
    writeText(root + "/soon-gone.iso", "iso");
    record->CurrentIso = wx(root + "/soon-gone.iso");
    publishUiConfig(record);
    // The image exists when the record is published and is gone before the save, so only the save
    // itself can notice.
    std::remove((root + "/soon-gone.iso").c_str());
    SaveUiSettings();
    EXPECT_EQ(L"", readGroups(wx(path))[L""][L"CurrentIso"]);
    // The save clears the path in the live record as well, not only in the file.
    EXPECT_EQ(L"", uiConfig().CurrentIso);
}

TEST_F(Settings, TheWindowStaysOnThePrimaryScreen)
{
    struct Case {
        const char* what;
        wxSize size;
        wxPoint pos;
        int aspect;
        wxSize sizeAfter;
        wxPoint posAfter;
        int aspectAfter;
    };
    const wxPoint none = wxDefaultPosition;
    // On the 1024 x 768 screen the largest size is 1024 - 16 = 1008 by 768 - 48 = 720. The top
    // left corner may go as far as 1024 - 48 = 976 and 768 - 48 = 720. One pixel more, or a
    // negative coordinate, drops the whole position. Only the corner counts: a 640 pixel wide
    // window at 976 stays where it is.
    const Case cases[] = {
        {"a tiny window grows to 8 x 8", {4, 4}, {0, 0}, 1, {8, 8}, {0, 0}, 1},
        {"a huge window shrinks inside the borders", {2000, 2000}, {0, 0}, 1, {1008, 720}, {0, 0}, 1},
        {"one pixel out to the right", {640, 480}, {977, 100}, 1, {640, 480}, none, 1},
        {"one pixel out at the bottom", {640, 480}, {100, 721}, 1, {640, 480}, none, 1},
        {"one pixel out to the left", {640, 480}, {-1, 100}, 0, {640, 480}, none, 0},
        {"exactly inside at the corner", {640, 480}, {976, 720}, 2, {640, 480}, {976, 720}, 2},
        {"an aspect ratio past the list", {640, 480}, {0, 0}, 3, {640, 480}, {0, 0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GSWindowSection window;
        window.WindowSize = c.size;
        window.WindowPos = c.pos;
        // The cast lets a number past the list into the field, as 3 does here; SanitizeDimensions
        // turns it into 1.
        window.AspectRatio = AspectRatioType(c.aspect);
        window.SanitizeDimensions();
        EXPECT_EQ(c.sizeAfter, window.WindowSize);
        EXPECT_EQ(c.posAfter, window.WindowPos);
        EXPECT_EQ(c.aspectAfter, int(window.AspectRatio));
    }
}

TEST_F(Settings, DefaultFoldersAreSavedWithTheirDefaultPaths)
{
    const std::string path = root + "/ui.ini";
    UseUiIni(path);
    UiConfig* record = new UiConfig(uiConfig());
    record->Folders.Logs = wxDirName(wx(root + "/elsewhere"));
    // The flag wins over the path: with it set, both the file and logsFolder() give the default
    // folder and \"elsewhere\" is ignored.
    record->Folders.UseDefaultLogs = 1;
    publishUiConfig(record);
    SaveUiSettings();
    EXPECT_EQ(wx(docs + "/logs"), readGroups(wx(path))[L"Folders"][L"Logs"]);
    EXPECT_EQ(wx(docs + "/logs"), logsFolder().ToString());
}

TEST_F(Settings, PortableModeWritesRelativePathsThatLoadBackToTheSameFiles)
{
    UserMode = UserMode_Portable;
    InstallFolder = wxDirName(wx(root));
    // Relative paths in the ini are resolved against this base, so it has to be set before the
    // first save.
    setIniRelativeBase(InstallFolder);
    writeText(root + "/isos-game.iso", "iso");

    UiConfig* record = new UiConfig(uiConfig());
    // Without clearing the flag the chosen folder would be ignored and the default one saved.
    record->Folders.UseDefaultSavestates = 0;
    record->Folders.Savestates = wxDirName(wx(root + "/states"));
    record->CurrentIso = wx(root + "/isos-game.iso");
    publishUiConfig(record);

    const std::string path = root + "/ui.ini";
    UseUiIni(path);
    SaveUiSettings();
    Groups saved = readGroups(wx(path));
    // The root is the relative base, so \"states\" is all that remains of the folder's path.
    EXPECT_EQ(L"states", saved[L"Folders"][L"Savestates"]);
    EXPECT_EQ(L"isos-game.iso", saved[L""][L"CurrentIso"]);

    // A blank record goes live before the load, so the paths found afterwards can only come from
    // the file.
    publishUiConfig(new UiConfig);
    LoadUiSettings();
    EXPECT_EQ(wx(root + "/states"), uiConfig().Folders.Savestates.ToString());
    EXPECT_EQ(wx(root + "/isos-game.iso"), uiConfig().CurrentIso);
}

TEST_F(Settings, PortableFileNamesAreBareOnlyForFilesDirectlyInTheirFolders)
{
    UserMode = UserMode_Portable;
    InstallFolder = wxDirName(wx(root));
    setIniRelativeBase(InstallFolder);
    const wxString plugins = wx(root + "/plugins");
    const wxString bios = wx(root + "/bios");
    struct Case {
        const char* what;
        wxString gs;       // the chosen GS plugin
        wxString biosFile; // the chosen BIOS
        wxString storedGs;
        wxString storedBios;
    };
    // A file directly in its folder is stored by name alone. One in a subfolder keeps its full
    // path although it lies below the folder, and neither kind is made relative to the
    // installation folder.
    const Case cases[] = {
        {"both in their folders", plugins + L"/gs.so", bios + L"/scph.bin", L"gs.so", L"scph.bin"},
        {"both elsewhere", wx(root + "/x/gs.so"), wx(root + "/y/scph.bin"), wx(root + "/x/gs.so"),
         wx(root + "/y/scph.bin")},
        {"in a folder below their folders", plugins + L"/old/gs.so", bios + L"/eu/scph.bin",
         plugins + L"/old/gs.so", bios + L"/eu/scph.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The plugins folder and its flag are globals outside the record, so a new UiConfig does
        // not carry them and they are set again for each case.
        UseDefaultPluginsFolder = false;
        PluginsFolder = wxDirName(plugins);
        UiConfig* record = new UiConfig;
        record->Folders.UseDefaultBios = 0;
        record->Folders.Bios = wxDirName(bios);
        record->Filenames.Plugins[PluginId_GS] = wxFileName(c.gs);
        record->Filenames.Bios = wxFileName(c.biosFile);
        publishUiConfig(record);

        const std::string path = root + "/names.ini";
        // Removes the file of the case before, so that no key is left over from it.
        std::remove(path.c_str());
        UseUiIni(path);
        SaveUiSettings();
        Groups saved = readGroups(wx(path));
        EXPECT_EQ(c.storedGs, saved[L"Filenames"][L"GS"]);
        EXPECT_EQ(c.storedBios, saved[L"Filenames"][L"BIOS"]);

        // Starts from a blank record, so the full paths below are put together again from the
        // stored names and folders.
        publishUiConfig(new UiConfig);
        LoadUiSettings();
        EXPECT_EQ(c.gs, uiConfig().PluginFilePath(PluginId_GS));
        EXPECT_EQ(c.biosFile, uiConfig().BiosFilePath());
        EXPECT_TRUE(uiConfig().PluginPathMatches(PluginId_GS, c.gs));
    }
}

TEST_F(Settings, SettingsFilePathsFollowTheOverridesAndTheChosenFolder)
{
    const wxString chosen = wx(root + "/chosen");
    struct Case {
        const char* what;
        wxString overrideFolder;
        bool useDefault;
        wxString vmOverride;
        wxString uiIni;
        wxString vmIni;
    };
    // The command line's folder comes first, then the default or the chosen one by the flag. The
    // VM file's own override moves only that file: an absolute path is used as it is, a relative
    // one is joined to the settings folder. The UI ini stays where it was.
    const Case cases[] = {
        {"the default folder", L"", true, L"", wx(docs + "/inis/LUDRA_ui.ini"),
         wx(docs + "/inis/LUDRA_vm.ini")},
        {"a chosen folder", L"", false, L"", chosen + L"/LUDRA_ui.ini", chosen + L"/LUDRA_vm.ini"},
        {"the command line's folder wins", wx(root + "/cmd"), false, L"", wx(root + "/cmd/LUDRA_ui.ini"),
         wx(root + "/cmd/LUDRA_vm.ini")},
        {"an absolute VM file", L"", true, L"/etc/other_vm.ini", wx(docs + "/inis/LUDRA_ui.ini"),
         L"/etc/other_vm.ini"},
        {"a relative VM file lies in the settings folder", L"", false, L"sub/my_vm.ini",
         chosen + L"/LUDRA_ui.ini", chosen + L"/sub/my_vm.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty folder name stands for no override. It is set in each pass, so an override does
        // not leak into the next case.
        ludraApp().Overrides.SettingsFolder =
            c.overrideFolder.IsEmpty() ? wxDirName() : wxDirName(c.overrideFolder);
        ludraApp().Overrides.VmSettingsFile = wxFileName(c.vmOverride);
        UseDefaultSettingsFolder = c.useDefault;
        SettingsFolder = wxDirName(chosen);
        EXPECT_EQ(c.uiIni, uiIniPath());
        EXPECT_EQ(c.vmIni, vmIniPath());
    }
}

TEST_F(Settings, LoadingAndSavingSendTheirNoticesInOrder)
{
    // SetUp removed the documents folder, so the place for the VM ini is made here.
    std::system(("mkdir -p " + docs + "/inis").c_str());
    UseUiIni(root + "/ui.ini");
    LoadAllSettings();
    SaveAllSettings();
    const std::vector<std::string> expected = {"UiIniLoaded", "VmIniLoaded", "UiIniSaved", "VmIniSaved"};
    EXPECT_EQ(expected, notices.seen);
}

TEST_F(Settings, SavesFromOtherThreadsCoalesceIntoOneOnTheGuiThread)
{
    std::system(("mkdir -p " + docs + "/inis").c_str());
    UseUiIni(root + "/ui.ini");
    // Counts finished saves by the notice they send, on the GUI thread while no save is running.
    auto saves = [this] {
        return std::count(notices.seen.begin(), notices.seen.end(), std::string("UiIniSaved"));
    };

    SaveAllSettings();
    EXPECT_EQ(1, saves()) << "on the GUI thread the save runs at once";

    // Four threads with five requests each make the twenty that have to end as a single save.
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i)
        workers.emplace_back([] {
            for (int j = 0; j < 5; ++j)
                SaveAllSettings();
        });
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(1, saves()) << "nothing before the GUI thread idles";
    testApp().DispatchIdleQueue();
    EXPECT_EQ(2, saves()) << "one save for all twenty requests";
    // The queue is empty by now; a second save here would mean that the requests were not merged.
    testApp().DispatchIdleQueue();
    EXPECT_EQ(2, saves());

    // A load asked for elsewhere runs on the GUI thread, and its caller waits for it.
    std::atomic<bool> done{false};
    std::thread loader([&] {
        LoadAllSettings();
        done = true;
    });
    // The loader is blocked until the GUI thread has done the load, so this thread must handle
    // events while it waits. Joining at once would leave each thread waiting for the other.
    pumpEventsUntil([&] { return done.load(); });
    loader.join();
    EXPECT_EQ("VmIniLoaded", notices.seen.back());
}

TEST_F(Settings, PresetsOverrideWhatTheVmIniHolds)
{
    mkdir((docs).c_str(), 0755);
    mkdir((docs + "/inis").c_str(), 0755);
    // Each value differs from what the preset sets, so the checks below can tell which of the two
    // won: the cycle rate goes from 2 to 1, the cycle steal from 0 to 1, WaitLoop from off to on.
    writeText(docs + "/inis/LUDRA_vm.ini",
              "[EmuCore/Speedhacks]\nEECycleRate=2\nVUCycleSteal=0\nWaitLoop=disabled\n"
              "[EmuCore/GS]\nLimitScalar=3.00\n");
    UiConfig* record = new UiConfig;
    record->EnablePresets = true;
    // The index counts from 0. Index 3 is the lowest preset that also turns the VU clamping
    // options off, hence the vuOverflow check.
    record->PresetIndex = 3;
    // Raw counts hundredths, so this is a scalar of 1.50, which the preset has to put back to
    // 1.00.
    record->Framerate.NominalScalar = FixedInt<100>::FromRaw(150);
    publishUiConfig(record);

    LoadVmSettings();
    const CoreConfig& core = uiConfig().Core;
    EXPECT_EQ(1, core.Speedhacks.EECycleRate);
    EXPECT_EQ(1, core.Speedhacks.VUCycleSteal);
    EXPECT_EQ(1u, core.Speedhacks.WaitLoop);
    EXPECT_EQ(0u, core.Cpu.Recompiler.vuOverflow);
    // The preset restores the nominal scalar and the GS defaults, the frame limit among them.
    EXPECT_EQ(100, uiConfig().Framerate.NominalScalar.Raw);
    EXPECT_EQ(100, core.Gs.LimitScalar.Raw);
}

TEST_F(Settings, ChangingTheSettingsFolderReadsBothFilesAndApplies)
{
    const std::string folder = docs + "/inis";
    std::system(("mkdir -p " + folder).c_str());
    writeText(folder + "/LUDRA_ui.ini",
              "DeskTheme=mine\n[Filenames]\nBIOS=rom.bin\n[Framerate]\nNominalScalar=1.50\n");
    writeText(folder + "/LUDRA_vm.ini", "[EmuCore/Speedhacks]\nVUCycleSteal=2\n");
    SettingsFolderChanged(false);
    EXPECT_EQ(L"mine", uiConfig().DeskTheme);
    EXPECT_EQ(2, uiConfig().Core.Speedhacks.VUCycleSteal);
    EXPECT_EQ(150, uiConfig().Core.Gs.LimitScalar.Raw) << "the frame limit is the nominal scalar";
    // The file holds the bare name rom.bin; applying joins it to the default BIOS folder.
    EXPECT_EQ(wx(docs + "/bios/rom.bin"), uiConfig().Core.BiosFilename.GetFullPath());
    // Both files are read before the settings are applied, and they are written back only after
    // that.
    const std::vector<std::string> expected = {"UiIniLoaded", "VmIniLoaded", "SettingsApplied", "UiIniSaved",
                                               "VmIniSaved"};
    EXPECT_EQ(expected, notices.seen);
    EXPECT_EQ(L"mine", readGroups(wx(folder + "/LUDRA_ui.ini"))[L""][L"DeskTheme"]) << "saved back";

    // Overwriting starts the files afresh from the record.
    SettingsFolderChanged(true);
    // The theme survives although the files were started afresh, because the live record still
    // holds it.
    EXPECT_EQ(L"mine", readGroups(wx(folder + "/LUDRA_ui.ini"))[L""][L"DeskTheme"]);
}

TEST_F(Settings, AFileThatCannotBeOverwrittenStopsBeforeAnythingIsOpened)
{
    const std::string folder = docs + "/inis";
    std::system(("mkdir -p " + folder).c_str());
    writeText(folder + "/LUDRA_ui.ini", "DeskTheme=mine\n");
    // The folders above are opened up so that the unprivileged child can reach the file, and the
    // file itself is writable. Only the inis folder lacks write permission, and that is the
    // permission which deleting a file in it needs.
    chmod(root.c_str(), 0777);
    chmod(docs.c_str(), 0777);
    chmod((folder + "/LUDRA_ui.ini").c_str(), 0666);
    chmod(folder.c_str(), 0555);

    // Root may delete anything; the case runs as an unprivileged user in a child of its own.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group has to change first: once the user ID is no longer root's, the process may not
        // change its group any more.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(10);
        // Passing false asks for the current configuration object without creating one, so the
        // comparison at the end does not disturb what it measures.
        wxConfigBase* before = wxConfigBase::Get(false);
        try {
            SettingsFolderChanged(true);
            // The child leaves through _exit on these paths, so it skips destructors and exit
            // handlers and does not remove the temporary folders that the parent still uses.
            _exit(11);
        } catch (const Exception::AccessDenied& ex) {
            if (ex.DiagMsg() != L"Failed to overwrite existing settings file; permission was denied.")
                _exit(12);
            if (ex.StreamName() != wx(folder + "/LUDRA_ui.ini")) _exit(13);
        }
        if (wxConfigBase::Get(false) != before) _exit(14);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    // Stops here if the child ended by a signal, because there is no exit code to read in that
    // case.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status))
        << "10 no user change, 11 no throw, 12 text, 13 path, 14 a file was opened";
    // Gives the folder its write permission back, without which an ordinary user could not delete
    // the files in it on clean-up.
    chmod(folder.c_str(), 0755);
}

TEST_F(Settings, UserModeKeysHaveTheirDefaultsByModeAndStayUnwrittenInPortableMode)
{
    struct Case {
        UserModeType mode;
        const wchar_t* docsMode;
    };
    for (const Case& c : {Case{UserMode_Documents, L"User"}, Case{UserMode_Portable, L"Custom"}}) {
        SCOPED_TRACE(c.docsMode);
        UserMode = c.mode;
        const std::string path = root + "/usermode.ini";
        // An empty store makes each value below a default, and the mode decides between them.
        writeText(path, "");
        std::unique_ptr<wxFileConfig> store(openIniFile(wx(path)));
        loadUserModeSettingsFrom(store.get());
        EXPECT_EQ(c.mode == UserMode_Portable ? DocsFolder_Custom : DocsFolder_User, DocumentsFolderMode);
        EXPECT_EQ(executableFolder(), CustomDocumentsFolder.ToString());
        EXPECT_TRUE(UseDefaultSettingsFolder);
        EXPECT_EQ(executableFolder(), InstallFolder.ToString());
        // The themes folder follows the installation folder, here and for the stored Install_Dir
        // below.
        EXPECT_EQ(executableFolder() + L"/themes", ThemesFolder.ToString());
        EXPECT_EQ(executableFolder(), iniRelativeBase.ToString());
    }

    // Portable mode writes nothing back; documents mode writes all six keys.
    const std::string path = root + "/written.ini";
    UserMode = UserMode_Portable;
    {
        // The block ends the store's life before the check, because wxFileConfig writes pending
        // changes when it is destroyed. No file afterwards means that nothing was set.
        std::unique_ptr<wxFileConfig> store(openIniFile(wx(path)));
        saveUserModeSettingsTo(store.get());
    }
    EXPECT_FALSE(wxFileExists(wx(path)));
    UserMode = UserMode_Documents;
    SettingsFolder = wxDirName(wx(root + "/mine"));
    {
        // Again the block has to end first, so that the keys are on disk when readGroups opens the
        // file.
        std::unique_ptr<wxFileConfig> store(openIniFile(wx(path)));
        saveUserModeSettingsTo(store.get());
    }
    Groups written = readGroups(wx(path));
    EXPECT_EQ(6u, written[L""].size());
    EXPECT_EQ(wx(root + "/mine"), written[L""][L"SettingsFolder"]);

    // The installation folder read from the store becomes the base of relative paths.
    writeText(path, "Install_Dir=" + root + "/install\n");
    std::unique_ptr<wxFileConfig> store(openIniFile(wx(path)));
    loadUserModeSettingsFrom(store.get());
    EXPECT_EQ(wx(root + "/install"), iniRelativeBase.ToString());
    EXPECT_EQ(wx(root + "/install/themes"), ThemesFolder.ToString());

    // The documents-mode store lives in the user's configuration folder.
    SaveUserModeSettings();
    // The temporary folder also stands in for the user's configuration folder, so the real one is
    // not touched.
    EXPECT_TRUE(wxFileExists(wx(root + "/xdg/LUDRA/LUDRA-usermode.ini")));
}

TEST_F(Settings, TraceLogSwitchesLoadAndSaveUnderTheirCategoryKeys)
{
    const std::string path = root + "/trace.ini";
    writeText(path, "[TraceLogSources]\nEE.Disasm.R5900=enabled\n.SIF=enabled\n");
    std::unique_ptr<wxFileConfig> file(openIniFile(wx(path)));
    // All switches start on, so a source without a key in the file has to be turned off by the
    // load and not merely left alone.
    for (TraceLogSource* source : traceLogSourceList)
        source->SetEnabled(true);
    {
        IniSettingsReader reader(file.get());
        traceLogSourcesLoadSave(reader);
    }
    int enabled = 0;
    for (TraceLogSource* source : traceLogSourceList)
        enabled += source->IsEnabled();
    EXPECT_EQ(2, enabled) << "a missing key reads as off";
    EXPECT_TRUE(eeTraceLog.R5900.IsEnabled());
    EXPECT_TRUE(sifTraceLog.IsEnabled());

    // Saved and loaded back, a key with a separator in its name included.
    iopTraceLog.COP2.SetEnabled(true);
    {
        IniSettingsWriter writer(file.get());
        traceLogSourcesLoadSave(writer);
    }
    // Everything is turned off before reading back, so a switch that is on afterwards got its
    // state from the file.
    for (TraceLogSource* source : traceLogSourceList)
        source->SetEnabled(false);
    {
        // The file is opened a second time while the first object is still alive, so this works
        // only if the save has already reached the disk.
        std::unique_ptr<wxFileConfig> reread(openIniFile(wx(path)));
        IniSettingsReader reader(reread.get());
        traceLogSourcesLoadSave(reader);
    }
    EXPECT_TRUE(iopTraceLog.COP2.IsEnabled());
    EXPECT_TRUE(eeTraceLog.R5900.IsEnabled());
    EXPECT_FALSE(iopTraceLog.Bios.IsEnabled());
    // The sources are global and outlive the fixture, so they are left off for the tests that
    // follow.
    for (TraceLogSource* source : traceLogSourceList)
        source->SetEnabled(false);
}

// The live record is replaced while another thread reads it: every record it gets stays whole.
TEST_F(Settings, AReaderKeepsReadingWhileTheRecordIsReloaded)
{
    UseUiIni(root + "/ui.ini");
    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    std::atomic<bool> torn{false};
    // Limits the test to 60 seconds, in case the reader or a reload hangs.
    TestWatchdog watchdog(60, "reloads under a reader");
    std::thread reader([&] {
        while (!stop.load()) {
            // A new reference is taken in each pass and not kept into the next one, since the
            // record behind it may be replaced and freed.
            const UiConfig& config = uiConfig();
            // The values that each load gives for an ini without these keys. Any other value would
            // mean that the reader saw a record half built or already freed.
            if (config.SysSettingsTabName != L"Cpu" || config.McdSlotFilePath(0).IsEmpty() ||
                config.GSWindow.WindowSize.x != 640)
                torn = true;
            ++reads;
        }
    });
    // The replaced records are freed on the way, as the event loop frees them.
    for (int i = 0; i < 300; ++i) {
        LoadUiSettings();
        testApp().DispatchIdleQueue();
    }
    stop = true;
    reader.join();
    EXPECT_FALSE(torn.load());
    // Without a single completed read the torn flag would prove nothing.
    EXPECT_GT(reads.load(), 0);
    // Called only after the reader has ended, when no other thread can still hold a reference to a
    // replaced record.
    freeRetiredUiConfigs();
}

// Every apply, settings load and menu toggle replaces the live record: the replaced ones are
// freed once the GUI thread is back in its event loop, not kept until the program ends.
TEST_F(Settings, AThousandAppliesLeaveAFewRecordsAlive)
{
    UseUiIni(root + "/ui.ini");
    // Frees what earlier steps left behind, so that the count taken next is a steady starting
    // point.
    testApp().DispatchIdleQueue();
    const int before = liveUiConfigRecords();
    for (int i = 0; i < 1000; ++i) {
        // Rotates through three ways of replacing the live record, so a leak in any one of them
        // adds more than 300 records to the count.
        switch (i % 3) {
        case 0:
            ApplyUiConfig(nullptr);
            break;
        case 1:
            LoadUiSettings();
            break;
        default:
            LoadVmSettings();
            break;
        }
        // The user's next action comes through the event loop.
        if (i % 10 == 9) testApp().DispatchIdleQueue();
    }
    testApp().DispatchIdleQueue();
    // Leaves room for two more than at the start; the point is that the number does not grow with
    // the thousand replacements.
    EXPECT_LE(liveUiConfigRecords(), before + 2);
    EXPECT_GE(liveUiConfigRecords(), 1) << "the live record stays";
}

TEST(SpeedPresets, EachPresetSetsItsFieldsAndLeavesTheRest)
{
    struct Row {
        unsigned n;
        u32 hacks; // IntcStat, WaitLoop and vuFlagHack
        int eeCycleRate;
        int vuCycleSteal;
        bool vuClampingDefault;
    };
    // Preset 0 turns the three hacks off and each later one turns them on. The cycle rate rises at
    // 2 and 4, the cycle steal at 3 and 5, and from 3 on the VU clamping options are off.
    const Row rows[] = {
        {0, 0, 0, 0, true},  {1, 1, 0, 0, true},  {2, 1, 1, 0, true},
        {3, 1, 1, 1, false}, {4, 1, 2, 1, false}, {5, 1, 2, 2, false},
    };
    const CoreConfig defaults;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.n);
        UiConfig c;
        // The fields get values chosen to show the difference between one that the preset sets and
        // one that it leaves: the nominal scalar goes from 300 to 100, while turbo stays at 400
        // and slow motion at 20.
        c.Framerate.SkipOnLimit = c.Framerate.SkipOnTurbo = true;
        c.Framerate.NominalScalar = FixedInt<100>::FromRaw(300);
        c.Framerate.TurboScalar = FixedInt<100>::FromRaw(400);
        c.Framerate.SlomoScalar = FixedInt<100>::FromRaw(20);
        c.Core.bitset = 0x7FF & ~0x4u; // every option on but EnablePatches
        c.Core.Cpu.Recompiler.bitset = 0x1FFFF;
        c.Core.Cpu.sseMXCSR.bitmask = 0x1234;
        c.Core.Gs.FrameLimitEnable = false;
        c.Core.Gs.FramesToDraw = 9;
        c.Core.Gs.VsyncEnable = true;
        c.Core.Gamefixes.bitset = 0x3FFF;
        // All five switches start on, so the checks below can tell them apart: fastCDVD has to go
        // off and vuThread has to stay on.
        c.Core.Speedhacks.bitset = 0x1F;
        c.Core.Speedhacks.EECycleRate = 3;
        c.Core.Speedhacks.VUCycleSteal = 3;
        c.Core.Profiler.bitset = 0xFFFFFFFF;
        c.Core.Trace.Enabled = true;
        c.Core.BiosFilename = wxFileName(L"/bios/rom.bin");
        c.EnableSpeedHacks = false;
        c.EnableGameFixes = true;

        ASSERT_TRUE(c.ApplyPreset(row.n));
        EXPECT_FALSE(c.Framerate.SkipOnLimit);
        EXPECT_FALSE(c.Framerate.SkipOnTurbo);
        EXPECT_EQ(100, c.Framerate.NominalScalar.Raw);
        EXPECT_EQ(400, c.Framerate.TurboScalar.Raw);
        EXPECT_EQ(20, c.Framerate.SlomoScalar.Raw);
        EXPECT_EQ(0x7FFu, c.Core.bitset) << "patches on, the other options as they were";
        // The expected options are built from the defaults, not from the filled bitset above: a
        // preset resets the recompiler options and then, from preset 3 on, clears the three
        // clamping ones.
        RecompilerConfig cpu = defaults.Cpu.Recompiler;
        if (!row.vuClampingDefault) cpu.vuOverflow = cpu.vuExtraOverflow = cpu.vuSignOverflow = 0;
        EXPECT_EQ(cpu.bitset, c.Core.Cpu.Recompiler.bitset);
        EXPECT_EQ(defaults.Cpu.sseMXCSR.bitmask, c.Core.Cpu.sseMXCSR.bitmask);
        EXPECT_FALSE(c.Core.Gs.FrameLimitEnable) << "the frame limiter keeps its switch";
        EXPECT_EQ(2u, c.Core.Gs.FramesToDraw);
        EXPECT_FALSE(c.Core.Gs.VsyncEnable);
        EXPECT_EQ(0u, c.Core.Gamefixes.bitset);
        EXPECT_EQ(0u, c.Core.Speedhacks.fastCDVD);
        EXPECT_EQ(row.hacks, c.Core.Speedhacks.IntcStat);
        EXPECT_EQ(row.hacks, c.Core.Speedhacks.WaitLoop);
        EXPECT_EQ(row.hacks, c.Core.Speedhacks.vuFlagHack);
        EXPECT_EQ(1u, c.Core.Speedhacks.vuThread) << "the VU1 thread keeps its switch";
        EXPECT_EQ(row.eeCycleRate, c.Core.Speedhacks.EECycleRate);
        EXPECT_EQ(row.vuCycleSteal, c.Core.Speedhacks.VUCycleSteal);
        EXPECT_TRUE(c.EnableSpeedHacks);
        EXPECT_FALSE(c.EnableGameFixes);
        EXPECT_TRUE(c.EnablePresets);
        EXPECT_EQ(int(row.n), c.PresetIndex);
        EXPECT_EQ(0xFFFFFFFFu, c.Core.Profiler.bitset);
        EXPECT_TRUE(c.Core.Trace.Enabled);
        EXPECT_EQ(L"/bios/rom.bin", c.Core.BiosFilename.GetFullPath());
    }
}

TEST(SpeedPresets, APresetPastTheLastChangesNothing)
{
    ConsoleRecorder::Get().Install();
    UiConfig c;
    c.PresetIndex = 2;
    c.Core.Speedhacks.EECycleRate = 3;
    // Valid numbers are 0 to 5, so 6 is the first one past the end.
    EXPECT_FALSE(c.ApplyPreset(6));
    EXPECT_FALSE(c.EnablePresets);
    EXPECT_EQ(2, c.PresetIndex);
    EXPECT_EQ(3, c.Core.Speedhacks.EECycleRate);
    const std::vector<std::wstring> lines = ConsoleRecorder::Get().Lines();
    // The normal writer is put back before the assertion, which would otherwise leave the recorder
    // installed when it fails.
    ConsoleWriter::Install(DebuggerConsoleWriter);
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(L"DEV Warning: ApplyPreset(6): index out of range, Aborting.", lines[0]);
}

TEST_F(Settings, PresetLabelsCarryTheirNumberNameAndColour)
{
    wxString label;
    wxColour colour;
    // The index counts from 0 and the label from 1, so index 2 reads \"3 - Balanced\".
    ASSERT_TRUE(presetNameAndColor(2, label, colour));
    EXPECT_EQ(L"3 - Balanced", label);
    EXPECT_EQ(wxColour(0, 0, 255), colour);
    ASSERT_TRUE(presetNameAndColor(0, label, colour));
    EXPECT_EQ(L"1 - Safest", label);
    EXPECT_EQ(wxColour(35, 142, 35), colour) << "the toolkit's forest green";

    // Known values go in first, to show that a refused index leaves both outputs as they were.
    label = L"untouched";
    colour = wxColour(1, 2, 3);
    EXPECT_FALSE(presetNameAndColor(6, label, colour));
    EXPECT_EQ(L"untouched", label);
    EXPECT_EQ(wxColour(1, 2, 3), colour);
}

} // namespace
