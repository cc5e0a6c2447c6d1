// The list-book settings dialog on a real display: which page it opens on, when its Apply button
// lights, what OK, Apply, Cancel and the close box apply, remember and save, and how a page's
// refusal leaves it. Every modal run is answered from inside its loop by the responder, so the
// dialog's own handlers run as for a user.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>

#include "../GuiTestApp.h"
#include "../TempSettings.h"
#include "../panels/PanelTestSupport.h"
#include "Utilities/Exceptions.h"
#include "gui/AppConfig.h"
#include "gui/LudraApp.h"
#include "gui/dialogs/ApplicableDialog.h"
#include "gui/dialogs/ModalResponder.h"

namespace
{

// Pages and dialog write to this one list, so it shows the order of their hooks across objects.
// SetUp empties it, and a test that compares it for several dialogs in turn clears it before each.
std::vector<std::string> calls;
// What every page does in its Apply; nothing when empty.
std::function<void(class CheckPage&)> pageApply;

// The smallest page that can be changed and applied: one check box to click. Apply logs the page
// number before it runs the test's hook, so a page that throws from the hook is still in the list.
class CheckPage : public ApplicablePanel
{
public:
    explicit CheckPage(wxWindow* parent) : ApplicablePanel(parent, wxVERTICAL)
    {
        box = new wxCheckBox(this, wxID_ANY, L"check");
        *this += box;
    }
    void Apply() override
    {
        calls.push_back("apply " + std::to_string(OwnerPage()));
        // An empty std::function throws when called, so the hook is tested first.
        if (pageApply) pageApply(*this);
    }
    void OnSettingsApplied() override {}

    wxCheckBox* box;
};

// Three pages; it remembers its page where the emulation settings do.
class PagedDialog : public ListbookConfigDialog
{
public:
    PagedDialog() : ListbookConfigDialog(nullptr, L"Paged", 300)
    {
        // The pages are added in label order, so an index into pages is also the number in the
        // book: 0 for EE/IOP, 1 for GS, 2 for GS Window. The tests use the two interchangeably.
        CreateListbook(ludraApp().GetImages().GetConfigIcons());
        for (const wxChar* label : {L"EE/IOP", L"GS", L"GS Window"})
            pages.push_back(AddPage<CheckPage>(label, 0));
        AddListbookAndButtons();
    }
    // A reference to the live setting: the tests put a label here before opening a dialog and read
    // here which page it was left on.
    wxString& LastPageNameRef() override { return uiConfig().SysSettingsTabName; }
    void BeforeApply() override { calls.push_back("BeforeApply"); }
    void BeforeCancel() override { calls.push_back("BeforeCancel"); }

    bool Enabled(int id) { return FindDialogButton(id)->IsEnabled(); }
    void Click(int id) { sendCommandEvent(FindDialogButton(id), wxEVT_BUTTON); }
    std::vector<CheckPage*> pages;
};

// Destroy on a top-level window only queues it in wxPendingDelete, and wx deletes it later from
// the event loop. This tells a dialog closed for good from one merely hidden, and the pointer can
// still be used until events are pumped.
bool waitsForDeletion(wxWindow* window)
{
    return wxPendingDelete.Member(window);
}

class ListbookConfigDialogTest : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        folders.reset(new TempSettingsFolders);
        // UiIni() reads this same path back, so a test can tell what reached the disk from what
        // only changed in uiConfig().
        folders->UseUiIni(uiIniPath().ToStdString());
        calls.clear();
        pageApply = nullptr;
    }
    void TearDown() override
    {
        // The hook is a global and would otherwise outlive the test that set it.
        pageApply = nullptr;
        // Covers the dialogs a test left open. Destroy only queues them, so the list being walked
        // does not change here; those already queued are skipped.
        for (wxWindow* w : wxTopLevelWindows)
            if (dynamic_cast<PagedDialog*>(w) && !waitsForDeletion(w)) w->Destroy();
        // A window leaves wxTopLevelWindows when it is really deleted, so this waits for the
        // deletions themselves and not just for the requests.
        pumpEventsUntil([] {
            for (wxWindow* w : wxTopLevelWindows)
                if (dynamic_cast<PagedDialog*>(w)) return false;
            return true;
        });
        // Only now, with no dialog left that could still use the settings, may the temporary
        // folders go.
        folders.reset();
    }
    // A new dialog with its panels settled.
    PagedDialog* Open()
    {
        // Made with new because wx deletes a top-level window itself after Destroy. A test that
        // does not destroy its dialog leaves that to TearDown.
        PagedDialog* dialog = new PagedDialog;
        wxTheApp->ProcessPendingEvents();
        return dialog;
    }
    // Runs the dialog modally; the step runs inside the loop, popups get OK.
    int RunModal(PagedDialog& dialog, std::function<void()> step, std::vector<wxString>* popups = nullptr)
    {
        // The responder must live until runModalDialog returns, as it answers both the tested
        // dialog and whatever that dialog pops up on top of itself.
        ScopedModalResponder responder(
            [&](wxDialog& shown) {
                // The address tells the tested dialog from a popup. If the step closed it, 0
                // leaves the dialog's own result standing, so a click on OK gives wxID_OK. If it
                // is still modal, wxID_CLOSE ends the run and tells the caller that the step did
                // not close it.
                if (&shown == &dialog) {
                    step();
                    // Still running: the step left the dialog open.
                    return dialog.IsModal() ? int(wxID_CLOSE) : 0;
                }
                // Without a list the popup is still answered with OK, but the test does not learn
                // of it.
                if (popups) popups->push_back(shown.GetTitle());
                return int(wxID_OK);
            },
            ScopedModalResponder::InsideModalLoop);
        return runModalDialog(dialog);
    }
    std::string UiIni()
    {
        // A file that does not exist yet reads as an empty text, so a search for something that
        // must not be saved also holds when nothing was written at all.
        std::ifstream in(uiIniPath().ToStdString());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::unique_ptr<TempSettingsFolders> folders;
};

TEST_F(ListbookConfigDialogTest, OpensOnTheRememberedPageInAnyCaseAndEachPanelRecordsItsPage)
{
    const struct {
        const wchar_t* remembered;
        int page;
        const char* why;
    } cases[] = {
        {L"GS", 1, "the label itself"},
        {L"gs window", 2, "the letter case is ignored"},
        {L"Cpu", 0, "the default names no page: the first shows"},
        {L"GS Windo", 0, "a prefix is no match"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Set before Open because the dialog picks its page while opening, which is also why each
        // case needs a new dialog.
        uiConfig().SysSettingsTabName = c.remembered;
        PagedDialog* dialog = Open();
        EXPECT_EQ(c.page, dialog->GetListbook()->GetSelection());
        EXPECT_EQ((std::vector<wxString>{L"EE/IOP", L"GS", L"GS Window"}), dialog->PageLabels());
        for (int page = 0; page < 3; ++page) {
            EXPECT_EQ(page, dialog->pages[page]->OwnerPage());
            EXPECT_EQ(dialog->GetListbook(), dialog->pages[page]->ParentBook());
            EXPECT_EQ(dialog->pages[page], dialog->PagePanel(page));
        }
        dialog->Destroy();
    }
}

TEST_F(ListbookConfigDialogTest, APageSelectionEventMatchesALabelExactly)
{
    // One dialog serves all the cases, so each starts on the page the one before left: "gs window"
    // stays on 1 because "GS" went there, and the empty text stays on 2. Reordering the cases
    // changes the expected pages.
    PagedDialog* dialog = Open();
    const struct {
        const wchar_t* asked;
        int page;
        const char* why;
    } cases[] = {
        {L"GS", 1, "a label"},
        {L"gs window", 1, "another case is no label: the page stays"},
        {L"GS Window", 2, "a label with a blank"},
        {L"", 2, "nothing asked, nothing changes"},
        {L"EE/IOP", 0, "the first page"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        wxCommandEvent select(evtSelectSettingsPage);
        select.SetString(c.asked);
        // ProcessEvent runs the handler before it returns, so the selection can be checked at
        // once.
        dialog->GetEventHandler()->ProcessEvent(select);
        EXPECT_EQ(c.page, dialog->GetListbook()->GetSelection());
    }
}

TEST_F(ListbookConfigDialogTest, ApplyLightsAtTheFirstChangeAndNotForTheDialogsOwnButtons)
{
    PagedDialog* dialog = Open();
    EXPECT_FALSE(dialog->Enabled(wxID_APPLY)) << "nothing changed yet";
    EXPECT_FALSE(dialog->IsApplyPending());

    // A page that changes its own control while applying.
    pageApply = [](CheckPage& page) { clickCheckBox(page.box); };
    clickCheckBox(dialog->pages[2]->box);
    EXPECT_TRUE(dialog->Enabled(wxID_APPLY)) << "a check box on any page";
    EXPECT_TRUE(dialog->IsApplyPending());
    // Each of the three pages clicks its own box during this Apply, so three changes arrive while
    // it runs.
    dialog->Click(wxID_APPLY);
    EXPECT_FALSE(dialog->Enabled(wxID_APPLY))
        << "applied; the pages' own changes while applying do not count";
    EXPECT_TRUE(dialog->Enabled(wxID_OK));
    EXPECT_TRUE(dialog->Enabled(wxID_CANCEL));
    EXPECT_EQ((std::vector<std::string>{"BeforeApply", "apply 0", "apply 1", "apply 2"}), calls);

    // With the hook gone no control changes, which leaves the button's own event as the only thing
    // that could light Apply.
    pageApply = nullptr;
    dialog->Click(wxID_APPLY);
    EXPECT_FALSE(dialog->Enabled(wxID_APPLY)) << "Apply itself is no change";
    EXPECT_FALSE(dialog->IsApplyPending());

    // OK and Cancel close the dialog; neither lights Apply on the way.
    for (int id : {wxID_OK, wxID_CANCEL}) {
        SCOPED_TRACE(id);
        PagedDialog* other = Open();
        other->Show();
        other->Click(id);
        // The closed dialog is only queued for deletion, so its buttons can still be read.
        EXPECT_FALSE(other->Enabled(wxID_APPLY));
        EXPECT_TRUE(waitsForDeletion(other)) << "a modeless dialog closes for good";
    }
}

TEST_F(ListbookConfigDialogTest, OkAppliesRemembersThePageAndSavesBeforeClosing)
{
    uiConfig().DeskTheme = L"before";
    PagedDialog* dialog = Open();
    pageApply = [](CheckPage& page) {
        if (page.OwnerPage() == 1) uiConfig().DeskTheme = L"applied";
    };
    const int result = RunModal(*dialog, [&] {
        // The page shown and the page changed differ on purpose: the label remembered must be that
        // of page 1, which shows, and not of page 0, whose box was clicked.
        dialog->GetListbook()->SetSelection(1);
        clickCheckBox(dialog->pages[0]->box);
        dialog->Click(wxID_OK);
    });
    EXPECT_EQ(wxID_OK, result);
    EXPECT_EQ((std::vector<std::string>{"BeforeApply", "apply 0", "apply 1", "apply 2"}), calls);
    EXPECT_EQ(L"applied", uiConfig().DeskTheme);
    EXPECT_EQ(L"GS", uiConfig().SysSettingsTabName);
    const std::string ini = UiIni();
    // The line end in the search text matters: without it "GS" would also match a saved "GS
    // Window".
    EXPECT_NE(std::string::npos, ini.find("SysSettingsTabName=GS\n")) << ini;
    // Page 1 writes this value in its Apply, so finding it in the file proves that saving came
    // after applying.
    EXPECT_NE(std::string::npos, ini.find("DeskTheme=applied\n")) << ini;
    EXPECT_FALSE(dialog->Enabled(wxID_APPLY));
    EXPECT_FALSE(dialog->Enabled(wxID_OK)) << "the buttons stay off while the dialog closes";
    EXPECT_FALSE(dialog->Enabled(wxID_CANCEL));
}

TEST_F(ListbookConfigDialogTest, ARefusedPageRollsBackAndGivesEveryButtonBack)
{
    // Set once for both rounds: the second starts from what the first one's rollback restored.
    uiConfig().DeskTheme = L"before";
    pageApply = [](CheckPage& page) {
        // Every page writes before page 2 refuses, so pages 0 and 1 have already applied and there
        // is something to roll back.
        uiConfig().DeskTheme = L"half applied";
        if (page.OwnerPage() != 2) return;
        // The refusal carries its page. The change is made on page 0, so finding the book on page
        // 2 afterwards shows that the refusal moved it.
        Exception::CannotApplySettings refusal(&page);
        refusal.SetUserText(L"No.");
        throw refusal;
    };
    for (int id : {wxID_APPLY, wxID_OK}) {
        SCOPED_TRACE(id);
        PagedDialog* dialog = Open();
        std::vector<wxString> popups;
        const int result = RunModal(
            *dialog,
            [&] {
                clickCheckBox(dialog->pages[0]->box);
                dialog->Click(id);
                EXPECT_TRUE(dialog->IsModal()) << "the dialog stays open";
            },
            &popups);
        // RunModal's mark for a dialog that its step left open.
        EXPECT_EQ(wxID_CLOSE, result);
        EXPECT_EQ(std::vector<wxString>{L"Cannot apply settings..."}, popups);
        EXPECT_EQ(L"before", uiConfig().DeskTheme) << "the record as it was";
        EXPECT_TRUE(dialog->Enabled(wxID_APPLY));
        EXPECT_TRUE(dialog->Enabled(wxID_OK));
        EXPECT_TRUE(dialog->Enabled(wxID_CANCEL));
        EXPECT_TRUE(dialog->IsApplyPending()) << "the change is still unapplied";
        EXPECT_EQ(2, dialog->GetListbook()->GetSelection()) << "the refusing page shows";
        EXPECT_TRUE(dialog->IsApplyActivationAllowed());
        dialog->Destroy();
    }
}

TEST_F(ListbookConfigDialogTest, CancelAndTheCloseBoxRememberThePageAndApplyNothing)
{
    const struct {
        bool closeBox;
        const char* why;
    } cases[] = {
        {false, "the Cancel button"},
        {true, "the close box counts as Cancel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        calls.clear();
        // No page has this label, so each round opens on the first page and not on the one the
        // round before remembered.
        uiConfig().SysSettingsTabName = L"Cpu";
        PagedDialog* dialog = Open();
        const int result = RunModal(*dialog, [&] {
            dialog->GetListbook()->SetSelection(2);
            clickCheckBox(dialog->pages[1]->box);
            if (c.closeBox)
                dialog->Close();
            else
                dialog->Click(wxID_CANCEL);
        });
        EXPECT_EQ(wxID_CANCEL, result);
        EXPECT_EQ(std::vector<std::string>{"BeforeCancel"}, calls) << "once, and nothing applied";
        EXPECT_EQ(L"GS Window", uiConfig().SysSettingsTabName);
        // The label is in uiConfig() but not in the file: Cancel remembers the page for this
        // session without writing the ini.
        EXPECT_EQ(std::string::npos, UiIni().find("GS Window")) << "nothing saved";
        dialog->Destroy();

        // The next one opens where this one was left.
        PagedDialog* next = Open();
        // No label was set for this dialog, so page 2 can only come from what the cancelled one
        // left in uiConfig().
        EXPECT_EQ(2, next->GetListbook()->GetSelection());
        next->Destroy();
    }

    // A modeless dialog's close box closes it for good, as one Cancel.
    calls.clear();
    PagedDialog* modeless = Open();
    modeless->Show();
    modeless->Close();
    EXPECT_EQ(std::vector<std::string>{"BeforeCancel"}, calls);
    EXPECT_TRUE(waitsForDeletion(modeless));
}

} // namespace
