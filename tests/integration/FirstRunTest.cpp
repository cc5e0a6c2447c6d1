// A new user's first run of the whole program in this process, once per engine set: the
// toolkit's entry runs the application from a home without settings. The first-time wizard,
// answered on its real widgets from inside its loop, takes the project's seven plugins from the
// folder the user types and the first-frame program's image from the BIOS folder the user types.
// From the main menu: the engines chosen on the Emulation Settings dialog's pages, Boot CDVD
// with the "No disc" source, the program's end and on, a save to slot 1; Boot CDVD once more
// with the ISO source on a disc image made by xorriso, the end again; the other engine set
// chosen, slot 1 loaded, which takes the machine back to the first boot's end. Then slot 1 saved
// once more and the main frame closed at once: the exit waits for the archive, the program ends
// with 0 and its settings written; each archive is a standard zip by unzip and Python's zip
// library, and the GS plugin's entry in it holds the sums worked out by hand. Every popup and the
// file dialog are answered through the responder. The console goes where the program sends it:
// the wizard's save switches the guests' consoles on, and their lines are in the log window and,
// each as soon as it ends, in emuLog.txt.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/filepicker.h>
#include <wx/listbox.h>
#include <wx/utils.h>
#include <wx/wizard.h>

#include <gtest/gtest.h>

#include "FirstFrameChecks.h"
#include "FirstFrameImage.h"
#include "core/ee/EeCpuProvider.h"
#include "core/ee/Interpreter/Interpreter.h"
#include "core/iop/IopCore.h"
#include "core/mtvu/Vu1Worker.h"
#include "core/vu/VuProvider.h"
#include "gui/AppConfig.h"
#include "gui/ConsoleLogTarget.h"
#include "gui/LudraApp.h"
#include "gui/MainFrame.h"
#include "gui/ProgramLogFrame.h"
#include "gui/SaveSlots.h"
#include "gui/StdioRedirect.h"
#include "gui/dialogs/FirstTimeWizard.h"
#include "gui/dialogs/ModalResponder.h"
#include "gui/dialogs/Popups.h"
#include "gui/dialogs/ConsoleLogTextCtrl.h"
#include "gui/dialogs/WaitForTaskDialog.h"
#include "gui/panels/BiosSelectorPanel.h"
#include "gui/panels/CpuPanels.h"
#include "gui/panels/DirPickerPanel.h"
#include "gui/panels/HelperControls.h"
#include "gui/panels/PluginSelectorPanel.h"
#include "gui/panels/SpeedHacksPanel.h"
#include "tests/common/Utilities/ConsoleTestWriter.h"
#include "tests/common/Utilities/IoTestHelpers.h"
#include "tests/core/TestWatchdog.h"
#include "tests/gui/TempSettings.h"
#include "x86/ee/EeRecompiler.h"
#include "x86/iop/IopRecompiler.h"

using namespace firstframe;

namespace
{
// One engine set as the Emulation Settings pages offer it.
struct EngineSet {
    bool recompilers; // the EE and IOP recompilers, else their interpreters
    int vu;           // the VU pages' choice: 0 interpreter, 1 microVU, 2 superVU
    bool vu1Thread;
};
const EngineSet interpreters = {false, 0, false};
const EngineSet microVu = {true, 1, false};
const EngineSet microVuThread = {true, 1, true};
const EngineSet superVu = {true, 2, false};

// Each set boots once and loads the state another set saved.
struct Row {
    const char* name;
    EngineSet boot;
    EngineSet load;
    const char* reason;
};
const Row rows[] = {
    {"InterpretersThenMicroVu", interpreters, microVu, "saved on the interpreters, loaded on the recompilers"},
    {"MicroVuThenInterpreters", microVu, interpreters, "saved on the recompilers, loaded on the interpreters"},
    {"Vu1ThreadThenSuperVu", microVuThread, superVu, "saved with VU1 on its thread, loaded on superVU"},
    {"SuperVuThenVu1Thread", superVu, microVuThread, "saved on superVU, loaded with VU1 on its thread"},
};

void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.reason;
}

// The menus' "Slot 1" items: the slot items start at slot 0.
const int saveSlot1 = MenuId_State_Save01 + 1;
const int loadSlot1 = MenuId_State_Load01 + 1;
const u32 vblankCount = 0x1000; // the EE's vblank handler counts here
// Not the program's: a word the test sets between the save and the load.
const u32 marker = 0x1f00000;

std::unique_ptr<TempSettingsFolders> settings;
std::string biosFolder;
std::string discImage;
std::vector<u8> image;
std::vector<std::wstring> dialogs;
std::string uiIni;
// The UI ini as the wizard left it.
std::string uiIniAfterWizard;

bool isFile(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The command's output and errors, then its exit status as "rc=N".
std::string run(const std::string& command)
{
    return commandOutput(command + " 2>&1; echo rc=$?");
}

// The first file under the folder whose name ends so, or nothing.
std::string findFile(const std::string& folder, const std::string& suffix)
{
    std::string out = run("find '" + folder + "' -name '*" + suffix + "' | head -1");
    const size_t end = out.find('\n');
    out = end == std::string::npos ? std::string() : out.substr(0, end);
    return out.compare(0, 4, "rc=0") == 0 ? std::string() : out;
}

u32 ramWord(u32 address)
{
    u32 w;
    std::memcpy(&w, eeMemoryArea(eeAreaMainRam) + address, 4);
    return w;
}

void pump(const std::function<bool()>& finished)
{
    while (!finished()) {
        wxTheApp->Yield(true);
        wxMilliSleep(2);
    }
}

void press(wxWindow* button)
{
    ASSERT_TRUE(button);
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
}

template <typename T> T* findChild(wxWindow* window)
{
    if (auto* found = dynamic_cast<T*>(window)) return found;
    for (wxWindow* child : window->GetChildren())
        if (T* found = findChild<T>(child)) return found;
    return nullptr;
}

// As a user types a folder into a folder panel: the default unticked, the path in the picker.
void typeFolder(DirPickerPanel& panel, const std::string& folder)
{
    wxCheckBox* useDefault = panel.GetUseDefaultCheck()->GetCheckBox();
    useDefault->SetValue(false);
    wxCommandEvent untick(wxEVT_CHECKBOX, useDefault->GetId());
    untick.SetEventObject(useDefault);
    untick.SetInt(0);
    useDefault->GetEventHandler()->ProcessEvent(untick);
    wxDirPickerCtrl* picker = panel.GetPicker();
    picker->SetPath(wxFromUtf8(folder));
    wxFileDirPickerEvent chosen(wxEVT_DIRPICKER_CHANGED, picker, picker->GetId(), wxFromUtf8(folder));
    picker->GetEventHandler()->ProcessEvent(chosen);
}

// The wizard as a user goes through it: the welcome page; the plugin page with the plugins
// folder typed, once its libraries are probed (the first entry of each type is a project plugin:
// the folder holds nothing else); the BIOS page with its folder typed and its one image chosen;
// Finish.
void answerTheWizard(FirstTimeWizard& wizard)
{
    pump([] { return !wxTheApp->HasPendingEvents(); });
    press(wizard.FindWindow(wxID_FORWARD));
    ASSERT_EQ(wizard.Page(1), wizard.GetCurrentPage());
    PluginSelectorPanel* plugins = wizard.GetPluginPanel();
    typeFolder(*plugins->GetComboPanel()->GetFolderPicker(), LUDRA_PLUGIN_DIR);
    pump([plugins] { return !plugins->GetEnumThread() && plugins->GetComboPanel()->IsShown(); });
    for (int id = 0; id < PluginId_Count; ++id)
        EXPECT_EQ(1u, plugins->GetComboPanel()->GetComboBox(PluginId(id))->GetCount()) << id;
    // Applies the page: the seven plugins are loaded behind the wait dialog.
    press(wizard.FindWindow(wxID_FORWARD));
    ASSERT_EQ(wizard.Page(2), wizard.GetCurrentPage());
    BiosSelectorPanel* bios = wizard.GetBiosPanel();
    typeFolder(*bios->GetFolderPicker(), biosFolder);
    wxListBox* list = bios->GetListBox();
    ASSERT_EQ(1u, list->GetCount());
    list->SetSelection(0);
    press(wizard.FindWindow(wxID_FORWARD));
}

MainFrame& frame()
{
    return *ludraApp().GetMainFramePtr();
}

void menu(int id)
{
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(&frame());
    frame().GetEventHandler()->ProcessEvent(event);
}

// The engines chosen on the Emulation Settings dialog's pages, then OK.
void chooseEngines(const EngineSet& set)
{
    menu(MenuId_Config_SysSettings);
    wxWindow* dialog = wxWindow::FindWindowByName(L"Dialog:CoreSettings");
    ASSERT_TRUE(dialog);
    // The pages load the settings into their controls from events they post to themselves.
    pump([] { return !wxTheApp->HasPendingEvents(); });
    EeIopCpuPanel* eeIop = findChild<EeIopCpuPanel>(dialog);
    VuCpuPanel* vus = findChild<VuCpuPanel>(dialog);
    SpeedHacksPanel* hacks = findChild<SpeedHacksPanel>(dialog);
    ASSERT_TRUE(eeIop && vus && hacks);
    for (int group = 0; group < 2; ++group) {
        eeIop->GetGroup(group)->SetSelection(set.recompilers ? 1 : 0);
        vus->GetGroup(group)->SetSelection(set.vu);
    }
    hacks->GetVuThread()->SetValue(set.vu1Thread);
    press(dialog->FindWindow(wxID_OK));
    pump([] { return !wxWindow::FindWindowByName(L"Dialog:CoreSettings"); });
}

// What the machine runs on, as the user chose it.
void expectEngines(const EngineSet& set)
{
    EXPECT_EQ(set.recompilers ? &eeRecompilerCpu : &eeInterpreterCpu, eeCpu);
    EXPECT_EQ(set.recompilers ? &iopRecompilerCpu : &iopInterpreterCpu, iopCpu);
    const char* names[3][2] = {{"intVU0", "intVU1"}, {"mVU0", "mVU1"}, {"sVU0", "sVU1"}};
    EXPECT_STREQ(names[set.vu][0], vu0Provider->ShortName());
    EXPECT_STREQ(names[set.vu][1], vu1Provider->ShortName());
    EXPECT_EQ(set.vu1Thread, coreConfig.MtvuMode());
    if (set.vu1Thread) EXPECT_TRUE(vu1Worker.IsRunning());
}

// Boots from the menu (after the reset question when a machine runs) and waits until the program
// is at its end and the GS thread has handed on every path's data.
void bootAndRunToTheEnd()
{
    clearTallies();
    cpuRegs.gpr[2]._u32[0] = 0;
    menu(MenuId_Boot_CDVD);
    pump([] {
        std::lock_guard<std::mutex> lock(tallyMutex);
        return cpuRegs.gpr[2]._u32[0] == done && tallies[2].quadwords >= 9 && tallies[0].quadwords >= 3;
    });
}

// The archive is a standard zip by unzip and Python's zip library, and its GS plugin entry holds
// the sums worked out by hand.
void expectArchive(const std::string& archive)
{
    SCOPED_TRACE(archive);
    const std::string unzip = run("unzip -t '" + archive + "'");
    EXPECT_NE(std::string::npos, unzip.find("No errors detected")) << unzip;
    const std::string python = run("python3 -c \"import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                                   "print('bad' if z.testzip() else 'good')\" '" +
                                   archive + "'");
    EXPECT_NE(std::string::npos, python.find("good\nrc=0")) << python;
    GsPluginState gs = {};
    const std::string out = settings->root + "/gs.dat";
    run("python3 -c \"import sys, zipfile; open(sys.argv[2], 'wb').write(zipfile.ZipFile(sys.argv[1]).read("
        "'Plugin GS.dat'))\" '" +
        archive + "' '" + out + "'");
    std::ifstream in(out, std::ios::binary);
    in.read(reinterpret_cast<char*>(&gs), sizeof gs);
    EXPECT_EQ(std::streamsize(sizeof gs), in.gcount()) << "the GS plugin's entry";
    expectFirstFrameGsPlugin(image, gs);
}

const Row* row = nullptr;
std::string archive;

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The guest programs' console lines, in the order the first-frame program prints them.
const char* const guestLines[] = {"ee frame up", "iop up", "iop answered", "iop vsyncs", "ee all done"};

// Each guest line is in the log file while it is open: written at its end, not at the next host
// line.
void expectGuestLinesInTheLogFile()
{
    const std::string log = findFile(settings->root, "emuLog.txt");
    ASSERT_FALSE(log.empty()) << "no emuLog.txt; the program's is " << logFilePath();
    const std::string text = readText(log);
    for (const char* line : guestLines)
        EXPECT_NE(std::string::npos, text.find(std::string(line) + "\r\n")) << line << " in " << log;
}

// The log window shows them once its queue has been drawn.
void expectGuestLinesInTheLogWindow()
{
    ProgramLogFrame* window = ludraApp().GetProgramLog();
    ASSERT_TRUE(window);
    pump([window] { return window->QueuedChars() == 0; });
    const wxString text = window->TextView()->GetValue();
    for (const char* line : guestLines)
        EXPECT_NE(wxNOT_FOUND, text.Find(wxString(line) + L"\n")) << line;
}

// The user's session, step by step from the event loop. Popups and the file dialog are answered
// without being shown; the first-time wizard has gone.
void steps()
{
    chooseEngines(row->boot);
    if (::testing::Test::HasFailure()) return;
    menu(MenuId_Src_NoDisc);
    bootAndRunToTheEnd();
    expectEngines(row->boot);
    expectFirstFrameMachine(image);
    expectGuestLinesInTheLogFile();
    expectGuestLinesInTheLogWindow();

    const u32 saved = ramWord(vblankCount);
    menu(saveSlot1);
    pump([] { return !findFile(settings->root, ".01.p2s").empty() && !ludraApp().HasPendingSaves(); });
    archive = findFile(settings->root, ".01.p2s");
    expectArchive(archive);
    // It runs on.
    pump([saved] { return ramWord(vblankCount) >= saved + 3; });

    // The disc image chosen and swapped in while the machine runs, then booted.
    menu(MenuId_IsoBrowse);
    EXPECT_TRUE(uiConfig().CdvdSource == CdvdSourceType::Iso);
    bootAndRunToTheEnd();
    expectFirstFrameMachine(image);

    // The other engines; the load replaces the whole memory, the test's word too.
    chooseEngines(row->load);
    std::memcpy(eeMemoryArea(eeAreaMainRam) + marker, "mark", 4);
    menu(loadSlot1);
    pump([] { return ramWord(marker) == 0 && saveLoadPending.load() == 0; });
    const u32 loaded = ramWord(vblankCount);
    EXPECT_LE(saved, loaded) << "the machine as it was saved";
    pump([loaded] { return ramWord(vblankCount) >= loaded + 2; });
    expectEngines(row->load);
    expectFirstFrameMachine(image);

    // Saved once more, and the program closed while the archive is written: the exit waits for it.
    menu(saveSlot1);
}

void session()
{
    ScopedModalResponder answers([](wxDialog& dialog) {
        if (auto* files = dynamic_cast<wxFileDialog*>(&dialog)) {
            dialogs.push_back(files->GetMessage().ToStdWstring());
            files->SetPath(wxFromUtf8(discImage));
            return int(wxID_OK);
        }
        const std::wstring title = dialog.GetTitle().ToStdWstring();
        dialogs.push_back(title);
        if (title == L"Confirm PS2 Reset") return int(wxID_YES);
        if (title == L"Confirm ISO image change") return customButtonId; // "Swap Disc"
        ADD_FAILURE() << "unexpected dialog " << dialog.GetTitle().utf8_str();
        return int(wxID_CANCEL);
    });
    steps();
    frame().Close();
}

class FirstRunApp : public LudraApp
{
public:
    bool OnInit() override
    {
        if (!LudraApp::OnInit()) return false;
        uiIniAfterWizard = readText(findFile(settings->root, "LUDRA_ui.ini"));
        CallAfter([] { session(); });
        return true;
    }
    int OnExit() override
    {
        const int code = LudraApp::OnExit();
        uiIni = findFile(settings->root, "LUDRA_ui.ini");
        return code;
    }
};

class FirstRun : public ::testing::TestWithParam<Row>
{
};

bool startedOnce = false;
} // namespace

TEST_P(FirstRun, TheWizardBootsSavesAndLoadsThenTheProgramEnds)
{
    if (startedOnce) GTEST_SKIP() << "one start of the program per test process: ctest runs each row alone";
    startedOnce = true;
    row = &GetParam();
    SCOPED_TRACE(row->reason);
    TestWatchdog watchdog{90, "the first run"};
    setenv("GDK_BACKEND", "x11", 1);
    // Without the log file and the window the console's lines go to the recorder; standard
    // output and error stay the test runner's.
    defaultConsoleWriter = &ConsoleRecorder::table;
    stdioRedirectEnabled = false;
    wxApp::SetInstance(new FirstRunApp);
    settings.reset(new TempSettingsFolders);
    // No settings at all: the documents folder is the user's own, in the temporary home.
    DocumentsFolderMode = DocsFolder_User;
    CustomDocumentsFolder = wxDirName();
    setenv("HOME", (settings->root + "/home").c_str(), 1);
    std::system(("mkdir -p " + settings->root + "/home").c_str());

    image = firstFrameImage(LUDRA_GUEST_DIR "/firstframe.bin");
    ASSERT_FALSE(image.empty());
    biosFolder = settings->root + "/bios-images";
    std::system(("mkdir -p " + biosFolder).c_str());
    std::ofstream(biosFolder + "/firstframe.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    // A disc as the user's own tool writes one.
    std::system(("mkdir -p " + settings->root + "/disc && echo first run > " + settings->root + "/disc/README.TXT")
                    .c_str());
    discImage = settings->root + "/first-run.iso";
    const std::string made = run("xorriso -as mkisofs -quiet -V FIRSTRUN -o '" + discImage + "' '" +
                                 settings->root + "/disc'");
    ASSERT_NE(std::string::npos, made.find("rc=0")) << made;
    installPathTap();

    // The wizard runs in its own loop, answered from inside it; its plugin page's wait dialog
    // ends on its task's done event.
    ScopedModalResponder wizardAnswers(
        [](wxDialog& dialog) {
            dialogs.push_back(dialog.GetTitle().ToStdWstring());
            if (auto* wizard = dynamic_cast<FirstTimeWizard*>(&dialog)) {
                answerTheWizard(*wizard);
                // A wizard left half-way is cancelled, which ends the start.
                return ::testing::Test::HasFailure() ? int(wxID_CANCEL) : 0;
            }
            if (dynamic_cast<WaitForTaskDialog*>(&dialog)) return 0;
            ADD_FAILURE() << "unexpected dialog " << dialog.GetTitle().utf8_str();
            return int(wxID_CANCEL);
        },
        ScopedModalResponder::InsideModalLoop);
    int argc = 1;
    char name[] = "first_run_tests";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(0, wxEntry(argc, argv));
    GsRingTap::inspector = nullptr;

    const std::vector<std::wstring> expected = {L"LUDRA First Time Configuration", L"Waiting for tasks...",
                                                L"Select CDVD source iso...", L"Confirm ISO image change",
                                                L"Confirm PS2 Reset"};
    EXPECT_EQ(expected, dialogs);
    // Saved after the wizard, before any settings were read, and again at the exit: every console
    // source at its default.
    const char* const sources[] = {"Devel=disabled",      ".EEout=enabled", ".IOPout=enabled",
                                   ".EErecPerf=disabled", ".ELF=disabled",  ".SysEvents=disabled",
                                   ".koThread=disabled"};
    const std::string text = readText(uiIni);
    const std::string* const inis[] = {&uiIniAfterWizard, &text};
    for (const std::string* ini : inis) {
        const size_t group = ini->find("[ConsoleLogSources]\n");
        EXPECT_NE(std::string::npos, group) << *ini;
        // The group's lines, each ending in a line feed.
        const std::string keys = group == std::string::npos
                                     ? std::string()
                                     : ini->substr(group, ini->find("\n[", group + 1) - group) + "\n";
        for (const char* key : sources)
            EXPECT_NE(std::string::npos, keys.find(std::string("\n") + key + "\n")) << key << " in " << keys;
    }
    // The wizard's choices were written with the settings.
    EXPECT_NE(std::string::npos, text.find(biosFolder + "/firstframe.bin")) << uiIni;
    EXPECT_NE(std::string::npos, text.find(LUDRA_PLUGIN_DIR "/ludra-gs.so")) << uiIni;
    ASSERT_FALSE(archive.empty());
    EXPECT_FALSE(isFile(archive + ".tmp")) << "the last save was finished before the exit";
    expectArchive(archive);
    settings.reset();
}

INSTANTIATE_TEST_SUITE_P(EveryEngineSet, FirstRun, ::testing::ValuesIn(rows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });
