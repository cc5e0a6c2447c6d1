// The main frame's commands that end the run: Exit, and clearing all settings, which stops the
// core thread and the executor for good, so each runs in a test process of its own (CTest runs
// every test alone).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <wx/config.h>
#include <wx/dialog.h>
#include <wx/filename.h>
#include <wx/menu.h>

#include "../AppCoreTestSupport.h"
#include "gui/AppConfig.h"
#include "gui/LudraApp.h"
#include "gui/MainFrame.h"
#include "gui/RecentIsoList.h"
#include "gui/UserMode.h"
#include "gui/dialogs/ModalResponder.h"
#include "gui/dialogs/WrappingText.h"

namespace
{

// Gives each test a main frame that the application knows by its id. The tests end with the frame
// closed, so the fixture looks the window up by id during clean-up and does not use the pointer,
// which may no longer be valid.
class MainFrameExit : public AppCoreTest
{
protected:
    void SetUp() override
    {
        AppCoreTest::SetUp();
        if (testApp().GetSysExecutorThread().GetQueue()->IsQuitting())
            GTEST_SKIP() << "an earlier test of this process stopped the executor";
        frame = new MainFrame(nullptr, L"ignored");
        frameId = frame->GetId();
        testApp().m_id_MainFrame = frameId;
    }
    void TearDown() override
    {
        // A test that failed early may leave the frame open. Destroy on a frame is carried out
        // later by the event loop, hence the pumping until the id is gone, and all this before the
        // base fixture is taken down.
        if (wxWindow* open = wxWindow::FindWindowById(frameId)) open->Destroy();
        pumpEventsUntil([&] { return !wxWindow::FindWindowById(frameId); });
        testApp().m_id_MainFrame = -1;
        AppCoreTest::TearDown();
    }
    void Click(int id)
    {
        // Delivers the command straight to the frame's handlers. ProcessEvent returns when they
        // have finished, so effects made by the handler itself can be checked on the next line,
        // while queued ones need pumping.
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(frame);
        frame->GetEventHandler()->ProcessEvent(event);
    }
    MainFrame* frame = nullptr;
    int frameId = -1;
};

TEST_F(MainFrameExit, ExitSuspendsTheMachineAndQueuesTheExitKeepingTheRecentIsoMenu)
{
    ResumeAndRun(1);
    // Kept for the comparison after the frame is gone.
    wxMenu* recent = testApp().GetRecentIsoSubmenu();
    Click(wxID_EXIT);
    // The executor suspends it (the GUI thread waits for that) before the exit begins.
    EXPECT_EQ(VmThreadState::Suspended, core->GetExecutionState());
    EXPECT_EQ(-1, testApp().m_id_MainFrame);
    // A menu deletes its submenus along with itself, so the shared one has to be out of the
    // frame's menu before the frame is destroyed.
    EXPECT_EQ(nullptr, frame->CdvdMenu().FindChildItem(MenuId_IsoSelector));
    EXPECT_FALSE(testApp().IsExiting()) << "the exit waits for the idle queue";
    pumpEventsUntil([&] { return testApp().IsExiting(); });
    EXPECT_FALSE(core->IsRunning());
    EXPECT_TRUE(testApp().GetSysExecutorThread().GetQueue()->IsQuitting());
    pumpEventsUntil([&] { return !wxWindow::FindWindowById(frameId); });
    EXPECT_EQ(recent, testApp().GetRecentIsoSubmenu());
    EXPECT_NE(nullptr, recent->FindItem(MenuId_IsoBrowse)) << "the application's submenu outlives the frame";
}

TEST_F(MainFrameExit, ClearingAllSettingsAsksThenDeletesThemRequestsTheWizardAndExits)
{
    // Gives the UI settings a file of their own, so that saving produces both ini files whose
    // deletion is tested.
    settings.UseUiIni(uiIniPath().ToStdString());
    SaveAllSettings();
    const wxString ini[2] = {uiIniPath(), vmIniPath()};
    ASSERT_TRUE(wxFileName::FileExists(ini[0]));
    ASSERT_TRUE(wxFileName::FileExists(ini[1]));
    testApp().GetRecentIsoTracker()->Add(L"/images/a.iso");
    uiConfig().CurrentELF = L"/games/demo.elf";
    // Only the address is compared later. After OK the record has been replaced, so this pointer
    // must not be read through.
    const UiConfig* before = &uiConfig();
    // Opens the store anew at each call, so it sees what has been written and not a cached value.
    // Read returns false when the key is absent, which counts as not requested.
    const auto wizardRequested = [] {
        std::unique_ptr<wxConfigBase> store(openUserModeIni());
        bool requested = false;
        return store->Read(L"RunWizard", &requested) && requested;
    };
    ResumeAndRun(1);

    const std::wstring text =
        L"This command clears LUDRA settings and allows you to re-run the First-Time Wizard.  You will need "
        L"to "
        L"manually restart LUDRA after this operation.\n\nWARNING!!  Click OK to delete *ALL* settings for "
        L"LUDRA and force-close the app, losing any current emulation progress.  Are you absolutely "
        L"sure?\n\n(note: settings for plugins are unaffected)";
    // Cancel has to come first: it leaves everything as it was, while OK stops the executor for
    // good.
    for (int answer : {int(wxID_CANCEL), int(wxID_OK)}) {
        SCOPED_TRACE(answer == wxID_OK ? "OK" : "Cancel");
        std::vector<std::wstring> shown;
        {
            ScopedModalResponder responder([&](wxDialog& dialog) {
                // Collects the title and then the text of each wrapping label directly in the
                // dialog. The comparison of the whole list also shows that the question was asked
                // exactly once per click.
                shown.push_back(dialog.GetTitle().ToStdWstring());
                for (wxWindow* child : dialog.GetChildren())
                    if (auto* label = dynamic_cast<WrappingStaticText*>(child))
                        shown.push_back(label->GetLabel().ToStdWstring());
                return answer;
            });
            Click(MenuId_Config_ResetAll);
        }
        EXPECT_EQ((std::vector<std::wstring>{L"Reset all settings?", text}), shown);
        if (answer == wxID_CANCEL) {
            // Nothing changed, and the machine runs on.
            WaitForState(VmThreadState::Running);
            EXPECT_TRUE(wxFileName::FileExists(ini[0]));
            EXPECT_TRUE(wxFileName::FileExists(ini[1]));
            EXPECT_EQ(1u, testApp().GetRecentIsoTracker()->GetCount());
            EXPECT_EQ(before, &uiConfig());
            EXPECT_EQ(L"/games/demo.elf", uiConfig().CurrentELF);
            EXPECT_FALSE(wizardRequested());
            EXPECT_EQ(frameId, testApp().m_id_MainFrame);
            continue;
        }
        EXPECT_FALSE(core->IsRunning()) << "the core thread is cancelled first";
        EXPECT_TRUE(testApp().GetSysExecutorThread().GetQueue()->IsQuitting());
        EXPECT_FALSE(wxFileName::FileExists(ini[0]));
        EXPECT_FALSE(wxFileName::FileExists(ini[1]));
        EXPECT_EQ(0u, testApp().GetRecentIsoTracker()->GetCount());
        // A new record has been published, not the old one emptied in place.
        EXPECT_NE(before, &uiConfig());
        EXPECT_TRUE(uiConfig().CurrentELF.IsEmpty()) << "a record of defaults";
        EXPECT_TRUE(wizardRequested());
        // Exit (5006) went to the frame: it closed, and the exit is queued.
        EXPECT_EQ(-1, testApp().m_id_MainFrame);
        EXPECT_NE(nullptr, testApp().GetRecentIsoSubmenu()->FindItem(MenuId_IsoBrowse));
        // Waits for the queued exit and the frame's deferred destruction, so neither is left over
        // for the clean-up.
        pumpEventsUntil([&] { return testApp().IsExiting() && !wxWindow::FindWindowById(frameId); });
    }
}

} // namespace
