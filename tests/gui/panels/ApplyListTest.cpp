// Settings panels in a real applicable dialog: the apply list's transaction and rollback, the
// panels' self-filling after construction, their notice forwarding, and the preview flags.
#include <gtest/gtest.h>

#include <memory>

#include <wx/dir.h>
#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/sstream.h>
#include <wx/textctrl.h>

#include "PanelTestSupport.h"
#include "Utilities/Exceptions.h"
#include "gui/AppConfig.h"
#include "gui/LudraApp.h"
#include "gui/panels/ApplicablePanel.h"

namespace
{

// Applies by running its writer; counts its calls.
class FakePanel : public ApplicablePanel
{
public:
    // Both extras are optional: an empty writer makes Apply only count, and a null counter leaves
    // the destructor nothing to do. The counter is not owned and must outlive the panel, because
    // the destructor still writes through it.
    FakePanel(wxWindow* parent, std::function<void(FakePanel&)> apply = {}, int* destroyed = nullptr)
        : ApplicablePanel(parent, wxVERTICAL), m_apply(std::move(apply)), m_destroyed(destroyed)
    {
        text = new wxTextCtrl(this, wxID_ANY);
    }
    ~FakePanel() override
    {
        if (m_destroyed) ++*m_destroyed;
    }
    void Apply() override
    {
        // Counted before the writer runs, so a panel that throws from its writer still shows as
        // applied.
        ++applied;
        if (m_apply) m_apply(*this);
    }
    void OnSettingsApplied() override
    {
        ++settingsApplied;
        // Copies one value from the live record into the control, so the text tells which state
        // the panel was last filled from. ChangeValue, unlike SetValue, sends no text event.
        text->ChangeValue(uiConfig().DeskTheme);
    }
    void OnUiIniLoadSave(IniSettings& ini) override { seen.push_back({"ui", &ini}); }
    void OnVmIniLoadSave(IniSettings& ini) override { seen.push_back({"vm", &ini}); }
    void OnExiting() override { seen.push_back({"exiting", nullptr}); }

    struct Call {
        std::string what;
        IniSettings* ini;
    };
    int applied = 0;
    int settingsApplied = 0;
    std::vector<Call> seen;
    wxTextCtrl* text = nullptr;

private:
    std::function<void(FakePanel&)> m_apply;
    int* m_destroyed;
};

// The page windows own the panels; the array keeps plain pointers, so a test that deletes a panel
// must clear its slot. BuildThree waits for the first fill, so notice counts start from zero when
// a test applies.
class ApplyListTest : public SettingsDialogFixture
{
protected:
    // Three panels on pages 0, 1 and 2; each writes one field and the middle one the folder
    // globals, and the one named by failing throws after writing.
    void BuildThree(std::function<void(FakePanel&)> middleExtra = {}, int middlePage = 1)
    {
        panels[0] = new FakePanel(Page(0, 0), [](FakePanel&) { uiConfig().RecentIsoCount = 5; });
        // The extra step is captured by copy, since the writer runs after this function has
        // returned.
        panels[1] = new FakePanel(Page(1, middlePage), [middleExtra](FakePanel& self) {
            uiConfig().DeskTheme = L"changed";
            SettingsFolder = wxDirName(L"/elsewhere/inis");
            UseDefaultSettingsFolder = false;
            DocumentsFolderMode = DocsFolder_User;
            // Runs last, so a throw from here leaves the record and the three folder globals
            // already changed: exactly what a rollback has to undo.
            if (middleExtra) middleExtra(self);
        });
        panels[2] = new FakePanel(Page(2, 2), [](FakePanel&) { uiConfig().Toolbar_ShowLabels = false; });
        SettleConstruction();
    }
    void SettleConstruction()
    {
        // Each panel's first fill is posted rather than run in its constructor, so events are
        // pumped until every existing panel has had one. Empty slots are skipped.
        pumpEventsUntil([this] {
            for (FakePanel* p : panels)
                if (p && p->settingsApplied == 0) return false;
            return true;
        });
        // Starts the counts again at zero, so a later count of 1 can only be the commit's notice.
        for (FakePanel* p : panels)
            if (p) p->settingsApplied = 0;
    }

    FakePanel* panels[3] = {nullptr, nullptr, nullptr};
};

TEST_F(ApplyListTest, WhenEveryPanelAcceptsTheirValuesGoLiveAndEachIsToldOnce)
{
    BuildThree();
    RecordingResponder popups([](size_t) { return wxID_OK; });

    EXPECT_TRUE(List().ApplyAll());

    EXPECT_EQ(5, uiConfig().RecentIsoCount);
    EXPECT_EQ(L"changed", uiConfig().DeskTheme);
    EXPECT_FALSE(uiConfig().Toolbar_ShowLabels);
    EXPECT_EQ(L"/elsewhere/inis", SettingsFolder.ToString());
    for (FakePanel* p : panels) {
        EXPECT_EQ(1, p->applied);
        EXPECT_EQ(1, p->settingsApplied) << "the settings-applied notice";
    }
    // The first panel shows the theme written by the second. With one notice each, this proves
    // that its notice came after the second panel's write, not straight after its own.
    EXPECT_EQ(L"changed", panels[0]->text->GetValue());
    EXPECT_TRUE(popups.seen.empty());
}

TEST_F(ApplyListTest, ARefusalRollsEverythingBackAndShowsTheRefusingPageWhenVerbose)
{
    struct Row {
        const char* reason;
        bool silent;
        int middlePage; // the list's page when the middle panel was built
        bool notice;
        int selectedAfter;
    };
    const Row rows[] = {
        {"verbose: told, and the refusing page shown", false, 1, true, 1},
        {"silent: the user knows already; nothing shown, page unchanged", true, 1, false, 0},
        {"a panel built on no page never turns the page", false, -3, true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reason);
        // The fixture is rebuilt by hand because GoogleTest runs it once per test, and each row
        // needs a fresh dialog, list and record. BuildThree then overwrites all three old
        // pointers.
        TearDown();
        SetUp();
        const bool silent = row.silent;
        BuildThree(
            [silent](FakePanel& self) {
                // The refusal names the panel it came from, and that panel's page is the one to
                // turn to. A panel built with page -3 gives no page, so the book stays at 0.
                Exception::CannotApplySettings refusal(&self);
                refusal.SetUserText(L"The middle value is out of range.");
                if (silent) refusal.MakeSilent();
                throw refusal;
            },
            row.middlePage);
        const wxString before = uiConfigText(uiConfig());
        const DocsModeType modeBefore = DocumentsFolderMode;
        const wxString settingsBefore = SettingsFolder.ToString();
        const bool useDefaultBefore = UseDefaultSettingsFolder;
        RecordingResponder popups([](size_t) { return wxID_OK; });

        EXPECT_FALSE(List().ApplyAll());

        EXPECT_EQ(before, uiConfigText(uiConfig())) << "the record as before, the first panel's write too";
        EXPECT_EQ(modeBefore, DocumentsFolderMode);
        EXPECT_EQ(settingsBefore, SettingsFolder.ToString());
        EXPECT_EQ(useDefaultBefore, UseDefaultSettingsFolder);
        EXPECT_EQ(0, panels[2]->applied) << "the panels after the refusing one are not applied";
        EXPECT_EQ(0, panels[0]->settingsApplied) << "nothing was committed";
        ASSERT_EQ(row.notice ? 1u : 0u, popups.seen.size());
        if (row.notice) {
            EXPECT_EQ(L"Cannot apply settings...", popups.seen[0].title);
            EXPECT_TRUE(popups.seen[0].Shows(L"The middle value is out of range."));
        }
        EXPECT_EQ(row.selectedAfter, book->GetSelection());
    }
}

TEST_F(ApplyListTest, AnyOtherFailureRollsBackAndPassesThroughUnchanged)
{
    BuildThree([](FakePanel&) { throw Exception::RuntimeError().SetDiagnosticText(L"disk on fire"); });
    const wxString before = uiConfigText(uiConfig());
    RecordingResponder popups([](size_t) { return wxID_OK; });

    try {
        List().ApplyAll();
        FAIL() << "the failure did not pass through";
    } catch (const Exception::RuntimeError& ex) {
        EXPECT_EQ(L"disk on fire", ex.DiagMsg());
    }
    EXPECT_EQ(before, uiConfigText(uiConfig()));
    EXPECT_EQ(DocsFolder_Custom, DocumentsFolderMode);
    EXPECT_TRUE(UseDefaultSettingsFolder);
    EXPECT_TRUE(popups.seen.empty());
    EXPECT_EQ(0, book->GetSelection());
}

TEST_F(ApplyListTest, AnEmptyListCommitsAndCreatesTheMissingDefaultFolders)
{
    const wxString docs = wxFromUtf8(folders->docs);
    // wxRmdir removes only an empty folder, so this also confirms that nothing was left in it.
    // Both folders are absent before the apply, so finding them afterwards shows that the apply
    // made them.
    ASSERT_TRUE(wxRmdir(docs + L"/inis"));
    ASSERT_FALSE(wxDirExists(docs + L"/bios"));

    EXPECT_TRUE(List().ApplyAll());

    EXPECT_TRUE(wxDirExists(docs + L"/inis"));
    EXPECT_TRUE(wxDirExists(docs + L"/bios"));
}

TEST_F(ApplyListTest, APanelDestroyedWhileItsDialogStaysIsNoLongerApplied)
{
    BuildThree();
    int destroyed = 0;
    FakePanel* extra = new FakePanel(Page(1, 1), {}, &destroyed);
    ASSERT_EQ(4u, List().panels.size());
    // Deleted before its posted first fill has run, and from the end of the list; the next
    // deletion takes one from the middle. Of four entries the first and third remain.
    delete extra;
    delete panels[1];
    panels[1] = nullptr;

    ASSERT_EQ(2u, List().panels.size());
    EXPECT_TRUE(List().ApplyAll());
    EXPECT_EQ(1, panels[0]->applied);
    EXPECT_EQ(1, panels[2]->applied);
    EXPECT_EQ(1, destroyed);
}

TEST_F(ApplyListTest, ADialogDestroyedWithItsPanelsInsideTouchesNoFreedList)
{
    int destroyed = 0;
    for (int i = 0; i < 3; ++i)
        new FakePanel(Page(i, i), {}, &destroyed);
    // A panel outside any applicable dialog is a plain panel.
    wxDialogWithHelpers plain(nullptr, L"plain");
    // Owned by the plain dialog and destroyed with it at the end of the scope. It reports -3 and
    // no book, the same values a fresh apply list starts with.
    FakePanel* loose = new FakePanel(&plain);
    EXPECT_EQ(-3, loose->OwnerPage());
    EXPECT_EQ(nullptr, loose->ParentBook());

    // A window's remaining children are deleted by the base window code of wx, when members of the
    // derived dialog are already gone. Panels must therefore not reach for the dialog's list at
    // that point.
    delete dialog;
    dialog = nullptr;
    EXPECT_EQ(3, destroyed);
}

TEST_F(ApplyListTest, TheDialogStartsWithAnEmptyListOnNoPageAtLeast425Wide)
{
    BaseApplicableDialog fresh(nullptr, L"Fresh", DialogStyleFlags().MinWidth(300));
    EXPECT_TRUE(fresh.GetApplyList().panels.empty());
    EXPECT_EQ(-3, fresh.GetApplyList().curOwnerPage);
    EXPECT_EQ(nullptr, fresh.GetApplyList().parentBook);
    EXPECT_LE(425, fresh.GetMinWidth()) << "300 asked for: raised";
    EXPECT_TRUE(fresh.GetWindowStyleFlag() & wxMINIMIZE_BOX);
    EXPECT_TRUE(fresh.IsKindOf(wxCLASSINFO(wxDialogWithHelpers)));
}

TEST_F(ApplyListTest, PanelsJoinWithTheListsPageAndBookInConstructionOrder)
{
    BuildThree();
    ASSERT_EQ(3u, List().panels.size());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(panels[i], List().panels[i]);
        EXPECT_EQ(i, panels[i]->OwnerPage());
        EXPECT_EQ(book, panels[i]->ParentBook());
    }
}

TEST_F(ApplyListTest, APanelFillsItsControlsOnceTheEventLoopRuns)
{
    uiConfig().DeskTheme = L"from the record";
    FakePanel* panel = new FakePanel(Page(0, 0));
    // A virtual call made inside the base constructor would not reach FakePanel's override, and
    // the text control does not exist yet either. The fill is therefore posted and runs once the
    // object is complete.
    EXPECT_EQ(0, panel->settingsApplied) << "posted, not processed during construction";
    EXPECT_EQ(L"", panel->text->GetValue());

    pumpEventsUntil([panel] { return panel->settingsApplied > 0; });
    // One more round of events, so a fill posted twice would push the count past 1.
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(1, panel->settingsApplied);
    EXPECT_EQ(L"from the record", panel->text->GetValue());
}

TEST_F(ApplyListTest, AppNoticesReachTheMatchingVirtualWithTheIniObject)
{
    FakePanel* panel = new FakePanel(Page(0, 0));
    pumpEventsUntil([panel] { return panel->settingsApplied > 0; });
    panel->settingsApplied = 0;
    wxStringInputStream empty(wxEmptyString);
    wxFileConfig file(empty);
    IniSettingsWriter ini(file);

    struct Row {
        AppNotice notice;
        const char* expected; // "" for the settings-applied count
    };
    const Row rows[] = {
        {AppNotice_UiIniLoaded, "ui"}, {AppNotice_UiIniSaved, "ui"},    {AppNotice_VmIniLoaded, "vm"},
        {AppNotice_VmIniSaved, "vm"},  {AppNotice_SettingsApplied, ""}, {AppNotice_Exiting, "exiting"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(int(row.notice));
        panel->seen.clear();
        panel->settingsApplied = 0;
        // Relies on the order of the enumeration: the four ini notices come up to
        // AppNotice_VmIniSaved, while settings-applied and exiting come after it and carry null.
        const bool withIni = row.notice <= AppNotice_VmIniSaved;
        ludraApp().AppNoticeEvents().Dispatch(AppSettingsEventInfo{row.notice, withIni ? &ini : nullptr});
        if (*row.expected) {
            ASSERT_EQ(1u, panel->seen.size());
            EXPECT_EQ(row.expected, panel->seen[0].what);
            EXPECT_EQ(withIni ? static_cast<IniSettings*>(&ini) : nullptr, panel->seen[0].ini);
            EXPECT_EQ(0, panel->settingsApplied);
        } else {
            EXPECT_TRUE(panel->seen.empty());
            EXPECT_EQ(1, panel->settingsApplied);
        }
    }
}

// Records its loads and passes the embedded-preview bit on.
class FakePreview : public ApplicablePanelWithPreview
{
public:
    using ApplicablePanelWithPreview::ApplicablePanelWithPreview;
    void Apply() override {}
    void LoadConfigIntoControls(const UiConfig& config, int flags) override
    {
        loads.push_back({&config, flags});
        LoadEmbeddedPreviews(config, flags);
    }
    struct Load {
        const UiConfig* config;
        int flags;
    };
    std::vector<Load> loads;
};

TEST_F(ApplyListTest, APreviewPanelForwardsToTheOnesInsideItOnlyWhenAsked)
{
    FakePreview* outer = new FakePreview(Page(0, 0));
    // A plain panel in between, so the inner preview is not a direct child and forwarding has to
    // search deeper.
    wxPanel* between = new wxPanel(outer);
    FakePreview* inner = new FakePreview(between);
    // Both panels get their own posted fill. The outer one's carries flags 0 and is not forwarded;
    // if it were, the inner panel would count 2 and this wait would not be met.
    pumpEventsUntil([&] { return outer->loads.size() == 1 && inner->loads.size() == 1; });
    EXPECT_TRUE(outer->AcceptsConfigPreview());
    EXPECT_EQ(&uiConfig(), outer->loads[0].config) << "settings applied: the live record";
    EXPECT_EQ(0, outer->loads[0].flags);
    outer->loads.clear();
    inner->loads.clear();

    UiConfig preset;
    outer->LoadConfigIntoControls(preset, 0);
    EXPECT_TRUE(inner->loads.empty()) << "flags 0 stay with the panel";
    // The value 3 contains the embedded bit. The inner panel receives 1, the same flags without
    // that bit, so its own LoadEmbeddedPreviews call goes no further.
    outer->LoadConfigIntoControls(preset, 3);
    ASSERT_EQ(1u, inner->loads.size());
    EXPECT_EQ(&preset, inner->loads[0].config);
    EXPECT_EQ(1, inner->loads[0].flags) << "a preset preview, not forwarded further";
}

} // namespace
