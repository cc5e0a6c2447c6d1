// The memory-card manager dialog over a real core thread (the fixture plugins and a test BIOS): the
// machine held suspended while the dialog shows, and the card option it applies.
#include <gtest/gtest.h>

#include <wx/checkbox.h>
#include <wx/settings.h>
#include <wx/statline.h>

#include "../AppCoreTestSupport.h"
#include "../panels/PanelTestSupport.h"
#include "gui/AppConfig.h"
#include "gui/dialogs/McdConfigDialog.h"
#include "gui/dialogs/MemoryCardListView.h"
#include "gui/panels/HelperControls.h"
#include "gui/panels/MemoryCardListPanel.h"

namespace
{

// Each test has one dialog at a time, kept in the dialog field, which Press and TearDown work on.
// After most actions the event queue is pumped until empty, so that posted work is done before
// anything is checked.
class McdDialogTest : public AppCoreTest
{
protected:
    void SetUp() override
    {
        AppCoreTest::SetUp();
        useNewCardFolder(settings.root);
    }
    void TearDown() override
    {
        // The dialog goes before the base class tears down its part. Null means that the test
        // opened none or that its dialog has already destroyed itself.
        if (dialog) dialog->Destroy();
        pumpEventsUntil([] { return !wxTheApp->HasPendingEvents(); });
        AppCoreTest::TearDown();
    }
    McdConfigDialog* Open()
    {
        dialog = new McdConfigDialog(nullptr);
        pumpEventsUntil([] { return !wxTheApp->HasPendingEvents(); });
        return dialog;
    }
    void Press(int id)
    {
        wxWindow* button = dialog->FindWindow(id);
        wxCommandEvent click(wxEVT_BUTTON, id);
        // A real click names its button as the source, and a handler may ask for it.
        click.SetEventObject(button);
        button->ProcessWindowEvent(click);
        // A button that closes the dialog can get it deleted during this pump, so neither button
        // nor dialog may be used afterwards unless the dialog is known to stay.
        pumpEventsUntil([] { return !wxTheApp->HasPendingEvents(); });
    }

    // The notices reach the GUI thread after the state has changed.
    void WaitForStatus(const std::string& status)
    {
        // The search covers everything seen so far, so a status left from an earlier step would
        // end the wait at once. Call TakeStatuses first to wait for a new one.
        pumpEventsUntil([&] {
            return std::find(statuses.seen.begin(), statuses.seen.end(), status) != statuses.seen.end();
        });
    }

    McdConfigDialog* dialog = nullptr;
};

TEST_F(McdDialogTest, ShowingHoldsTheMachineSuspendedUntilItHides)
{
    // The core thread not started: nothing to hold.
    Open();
    dialog->Show();
    EXPECT_FALSE(dialog->SuspendedCore());
    dialog->Hide();
    DrainExecutor();
    EXPECT_EQ(std::vector<std::string>{}, TakeStatuses());
    EXPECT_EQ(VmThreadState::NotStarted, core->GetExecutionState());

    // Running: suspended as the dialog shows, running again when it hides.
    ResumeAndRun(1);
    WaitForStatus("Resumed");
    // Drops the notices from starting up, so that the list compared below holds only what this
    // show and hide caused.
    TakeStatuses();
    dialog->Show();
    EXPECT_TRUE(dialog->SuspendedCore());
    EXPECT_EQ(VmThreadState::Suspended, core->GetExecutionState());
    dialog->Hide();
    // The flag falls within Hide itself, before the test waits for the machine to run again.
    EXPECT_FALSE(dialog->SuspendedCore());
    DrainExecutor();
    WaitForState(VmThreadState::Running);
    // The state changes before its notice arrives, so both are awaited; comparing the list after
    // the state alone could miss the last entry.
    WaitForStatus("Resumed");
    EXPECT_EQ((std::vector<std::string>{"Suspended", "Resumed"}), TakeStatuses());

    // Suspended by the user before: the thread exists, so hiding resumes it.
    core->Suspend();
    WaitForState(VmThreadState::Suspended);
    WaitForStatus("Suspended");
    TakeStatuses();
    // The machine is already suspended, so showing adds no second "Suspended", and the list below
    // holds "Resumed" alone.
    dialog->Show();
    EXPECT_TRUE(dialog->SuspendedCore());
    dialog->Hide();
    DrainExecutor();
    WaitForState(VmThreadState::Running);
    WaitForStatus("Resumed");
    EXPECT_EQ(std::vector<std::string>{"Resumed"}, TakeStatuses());
    // Ends the test with the core thread back in its scripted loop and not still on its way out of
    // the suspension.
    pumpEventsUntil([] { return scriptedEe::inLoop.load(); });
}

TEST_F(McdDialogTest, OkStoresTheEjectionOptionAndCancelDoesNot)
{
    uiConfig().Core.McdEnableEjection = false;
    const struct {
        int button;
        bool stored;
    } cases[] = {{wxID_CANCEL, false}, {wxID_OK, true}};
    // Cancel has to come first: it leaves the option false, as the next round's check on the
    // loaded value expects. After OK it would be true.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        Open();
        CheckBoxWithSubText* ejection = dialog->GetOptionsPanel()->GetEjectionBox();
        EXPECT_FALSE(ejection->GetValue()) << "loaded from the settings";
        ejection->SetValue(true);
        dialog->Show();
        Press(c.button);
        EXPECT_EQ(c.stored, uiConfig().Core.McdEnableEjection != 0);
        // Lets the queued deletion finish before the pointer is cleared; a pointer left set would
        // make TearDown destroy a dead window.
        pumpEventsUntil([] { return !wxTheApp->HasPendingEvents(); });
        // Closing destroyed it.
        dialog = nullptr;
    }
}

TEST_F(McdDialogTest, TheDialogHoldsTheHeadingTheCardListAndTheOption)
{
    Open();
    EXPECT_EQ(L"MemoryCard Manager", dialog->GetTitle());
    EXPECT_EQ(L"McdConfig", dialog->DialogName());
    // Comparing addresses proves it is the same setting, where comparing texts would pass for any
    // two equal strings.
    EXPECT_EQ(&uiConfig().McdSettingsTabName, &dialog->LastPageNameRef());
    EXPECT_EQ(nullptr, dialog->GetListbook());
    EXPECT_GE(dialog->GetMinSize().GetWidth(), 600);
    ASSERT_TRUE(dialog->GetListPanel());
    EXPECT_EQ(dialog, dialog->GetListPanel()->GetParent());
    bool heading = false;
    // One match among the children is enough, so the result is carried along and a later child
    // cannot reset it.
    for (wxWindow* child : dialog->GetChildren())
        heading =
            heading || child->GetLabel() ==
                           L"Drag cards to or from PS2-ports\nNote: Duplicate/Rename/Create/Delete will NOT "
                           L"be reverted with 'Cancel'.";
    EXPECT_TRUE(heading);
    MemoryCardOptionsPanel* options = dialog->GetOptionsPanel();
    EXPECT_EQ(L"Auto-eject memory cards when loading savestates",
              options->GetEjectionBox()->GetCheckBox()->GetLabel());
    EXPECT_TRUE(dynamic_cast<wxStaticLine*>(options->FindWindow(L"staticLine")));
    for (int id : {wxID_OK, wxID_CANCEL, wxID_APPLY})
        EXPECT_TRUE(dialog->FindWindow(id)) << id;

    // Every column in view beside a vertical scroll bar, also those the platform's font widened.
    MemoryCardListView* list = dialog->GetListPanel()->GetListView();
    int columns = 0;
    for (int i = 0; i < list->GetColumnCount(); ++i)
        columns += list->GetColumnWidth(i);
    // The scroll bar's width is added by hand, so that the columns still fit once enough cards
    // bring one up. Columns of 580 in all and a bar of 15 need a client width of at least 595.
    EXPECT_LE(columns + wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, list), list->GetClientSize().x);
}

} // namespace
