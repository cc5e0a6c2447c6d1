// The first-frame program's trace through the running front end: the user opens the trace-log
// settings from the main menu, ticks the master switch and the EE and IOP disassembly sources,
// presses OK and boots the program from the menu with no disc; the log file in the logs folder
// then holds the lines of the program's first instructions with their register values, as the
// core thread's own trace test finds them.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <wx/button.h>

#include "FirstFrameImage.h"
#include "FirstFrameTrace.h"
#include "SystemBase/LogSources.h"
#include "Utilities/GuestFault.h"
#include "Utilities/HostInfo.h"
#include "core/iop/IopCore.h"
#include "gui/AppConfig.h"
#include "gui/ConsoleLogTarget.h"
#include "gui/MainFrame.h"
#include "gui/dialogs/NamedDialogs.h"
#include "gui/dialogs/TraceLogSettings.h"
#include "gui/panels/TraceLogPanel.h"
#include "tests/common/Utilities/ConsoleTestWriter.h"
#include "tests/gui/AppCoreTestSupport.h"
#include "tests/gui/panels/PanelTestSupport.h"

namespace
{

// Set on the core thread once the EE has stepped to its stop.
std::atomic<bool> atTheStop{false};

class FirstFrameTracePage : public AppCoreTest
{
protected:
    void SetUp() override
    {
        AppCoreTest::SetUp();
        // The first-frame program as the chosen BIOS, in a BIOS folder of its own.
        const std::vector<u8> image = firstFrameImage(LUDRA_GUEST_DIR "/firstframe.bin");
        ASSERT_FALSE(image.empty());
        const std::string biosFolder = settings.root + "/bios";
        ASSERT_TRUE(wxFileName::Mkdir(wxFromUtf8(biosFolder), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL));
        std::FILE* out = std::fopen((biosFolder + "/first-frame.bin").c_str(), "wb");
        ASSERT_TRUE(out);
        std::fwrite(image.data(), 1, image.size(), out);
        std::fclose(out);
        UiConfig& config = uiConfig();
        config.Folders.UseDefaultBios = false;
        config.Folders.Bios = wxDirName(wxFromUtf8(biosFolder));
        config.Filenames.Bios = wxFileName(L"first-frame.bin");
        config.Core.BiosFilename = wxFileName(config.BiosFilePath());
        plugins->Unload();
        loadProjectPlugins(*plugins);
        ASSERT_TRUE(plugins->AllPluginsLoaded());
        for (TraceLogSource* source : traceLogSourceList) {
            savedFlags.push_back(source->IsEnabled());
            source->SetEnabled(false);
        }
        // The log file where the program's start opens it: "emuLog.txt" in the logs folder.
        config.Folders.UseDefaultLogs = false;
        config.Folders.Logs = wxDirName(wxFromUtf8(settings.root + "/logs"));
        relocateLogFile();
        ASSERT_TRUE(emuLogFile);
        frame = openMainFrame();
    }
    void TearDown() override
    {
        closeMainFrame(frame);
        AppCoreTest::TearDown();
        closeLogFile();
        ConsoleRecorder::Get().Install();
        for (size_t i = 0; i < savedFlags.size(); ++i)
            traceLogSourceList[i]->SetEnabled(savedFlags[i]);
    }

    void Click(int menuId)
    {
        wxCommandEvent event(wxEVT_MENU, menuId);
        event.SetEventObject(frame);
        frame->GetEventHandler()->ProcessEvent(event);
    }

    MainFrame* frame = nullptr;
    std::vector<bool> savedFlags;
};

// A box as a user ticks it: only one that is shown and not greyed out, with everything around it.
void tick(wxCheckBox* box, const wchar_t* label)
{
    EXPECT_EQ(label, box->GetLabel());
    ASSERT_TRUE(box->IsShownOnScreen()) << wxString(label);
    ASSERT_TRUE(box->IsEnabled()) << wxString(label) << " is greyed out";
    ASSERT_FALSE(box->GetValue()) << wxString(label);
    clickCheckBox(box);
}

TEST_F(FirstFrameTracePage, TheBootsLogHoldsTheProgramsInstructionsWithTheirRegisters)
{
    TestWatchdog watchdog{60, "the trace through the settings page"};
    // Nothing here may ask anything; a popup would be a fault, answered so that the test ends.
    RecordingResponder popups([](size_t) { return int(wxID_CANCEL); });
    ASSERT_FALSE(uiConfig().Core.Trace.Enabled) << "tracing starts off";
    // The interpreters write the trace; the recompilers' code carries none.
    uiConfig().Core.Cpu.Recompiler.EnableEE = false;
    uiConfig().Core.Cpu.Recompiler.EnableIOP = false;

    Click(MenuId_Config_TraceLog);
    TraceLogSettingsDialog* dialog =
        dynamic_cast<TraceLogSettingsDialog*>(findNamedDialog(TraceLogSettingsDialog::GetNameStatic()));
    ASSERT_TRUE(dialog);
    pumpEventsUntil([&] { return dialog->IsShownOnScreen(); });
    // The page shows the live settings once the dialog's creation event has run.
    wxTheApp->Yield(true);
    TraceLogPanel* page = dialog->Panel();
    // In the order a user can reach them: the groups are greyed out until the master box is
    // ticked, a group's boxes until the group's own box is, a sub-box's until it is.
    tick(page->MasterBox()->GetCheckBox(), L"Enable Trace Logging");
    tick(page->EeGroup()->GetToggle(), L"EE Logs");
    tick(page->EeGroup()->FindSubGroup(L"Disasm")->GetToggle(), L"Disasm");
    tick(page->SourceBox(3)->GetCheckBox(), L"R5900 Core");
    tick(page->IopGroup()->GetToggle(), L"IOP Logs");
    tick(page->IopGroup()->FindSubGroup(L"Disasm")->GetToggle(), L"Disasm");
    tick(page->SourceBox(23)->GetCheckBox(), L"R3000A Core");
    sendCommandEvent(dialog->FindDialogButton(wxID_OK), wxEVT_BUTTON);
    pumpEventsUntil([] { return findNamedDialog(TraceLogSettingsDialog::GetNameStatic()) == nullptr; });

    // With every instruction traced, a run to the end of the first field would write and flush
    // megabytes before the EE next looks for a suspend. The EE steps on the interpreter only up to
    // its first call of ee_print (the lines below are all written by then) and then waits for
    // the core thread to take it back, as the core thread's own trace test does.
    const u32 stop = firstFrameFirstPrint();
    ASSERT_NE(0xbfc00000u, stop);
    atTheStop = false;
    scriptedEe::script = [stop] {
        try {
            stepEeInterpreterTo(stop);
            atTheStop = true;
        } catch (Exception::ExitCpuExecute&) {
            // The core thread wants the EE back first; the run loop's stop test hands it over.
        }
    };
    Click(MenuId_Boot_CDVD);
    // A boot that fails ends the core thread; its error reaches the GUI thread.
    pumpEventsUntil([&] {
        const std::vector<std::string>& seen = statuses.seen;
        return atTheStop.load() || std::find(seen.begin(), seen.end(), "Stopped") != seen.end();
    });
    ASSERT_TRUE(atTheStop.load()) << "the core thread ended before the EE reached its stop";
    EXPECT_EQ(stop, cpuRegs.pc);
    EXPECT_EQ(&iopInterpreterCpu, iopCpu);
    EXPECT_TRUE(popups.seen.empty()) << wxString(popups.seen.front().title);

    std::FILE* const log = std::fopen(logFilePath().utf8_str(), "rb");
    ASSERT_TRUE(log) << logFilePath();
    const std::vector<std::string> trace = readTraceLines(log);
    std::fclose(log);
    expectFirstFrameTraceLines(trace);
}

} // namespace
