// The named settings dialogs with their real pages beside the real main frame: the openers'
// one-instance rule and modal runs, each dialog's page table and start page, the emulation
// settings' Apply state, refusal, presets bar and menu hooks, and the components dialog's
// override warning. Every modal run is answered by the responder.
#include <gtest/gtest.h>

#include <functional>
#include <typeinfo>
#include <vector>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/dcclient.h>
#include <wx/config.h>
#include <wx/dialog.h>
#include <wx/filepicker.h>
#include <wx/menu.h>
#include <wx/slider.h>
#include <wx/textctrl.h>
#include <wx/tooltip.h>

#include "../AppCoreTestSupport.h"
#include "../panels/PanelTestSupport.h"
#include "Utilities/BusyCursor.h"
#include "Utilities/Threading.h"
#include "gui/AppConfig.h"
#include "gui/AppImages.h"
#include "gui/GSFrame.h"
#include "gui/LudraApp.h"
#include "gui/MainFrame.h"
#include "gui/dialogs/NamedDialogs.h"
#include "gui/dialogs/WrappingText.h"
#include "gui/panels/BiosSelectorPanel.h"
#include "gui/panels/CpuPanels.h"
#include "gui/panels/DirPickerPanel.h"
#include "gui/panels/FoldersPanel.h"
#include "gui/panels/GameFixesPanel.h"
#include "gui/panels/GsWindowPanel.h"
#include "gui/panels/HelperControls.h"
#include "gui/panels/PluginSelectorPanel.h"
#include "gui/panels/SpeedHacksPanel.h"
#include "gui/panels/VideoPanel.h"

namespace
{

// Destroy() on a top-level window only queues it in wxPendingDelete; the window is deleted later,
// when the event loop gets to it. The pointer is merely compared with the list's entries and never
// dereferenced, so a test can go on asking about a window that is already gone.
bool waitsForDeletion(wxWindow* window)
{
    return wxPendingDelete.Member(window);
}

// Runs the step inside the dialog's modal loop; other dialogs get OK and are listed.
ScopedModalResponder::Answer stepInside(wxDialog*& target, std::function<void(wxDialog&)> step,
                                        std::vector<wxString>& others)
{
    // The target and the list are captured by reference, the step by copy: the caller's two
    // variables must outlive the responder that holds this answer.
    return [&target, step, &others](wxDialog& shown) {
        // With a null target the first dialog shown is adopted, and the caller finds it in its own
        // pointer afterwards. Any later dialog, such as a message box raised by the step, then
        // counts as another one.
        if (!target) target = &shown;
        if (&shown != target) {
            others.push_back(shown.GetTitle());
            return int(wxID_OK);
        }
        step(shown);
        // A step that clicks a closing button has already ended the modal loop, so IsModal() is
        // false and 0 leaves that result standing. If the step closed nothing, wxID_CLOSE ends the
        // run, so a test cannot hang in it.
        return shown.IsModal() ? int(wxID_CLOSE) : 0;
    };
}

void click(ListbookConfigDialog& dialog, int id)
{
    sendCommandEvent(dialog.FindDialogButton(id), wxEVT_BUTTON);
}

// Toggles the box rather than setting it: a second tick clears it again, which the presets test
// uses to leave the preview.
void tick(CheckBoxWithSubText* box)
{
    clickCheckBox(box->GetCheckBox());
}

// Records what the live record holds when the pages apply.
class RecordingPanel : public ApplicablePanel
{
public:
    // Built as a child of one of the dialog's pages, it needs no further registration by the test
    // to have its Apply() run along with the real pages.
    explicit RecordingPanel(wxWindow* parent) : ApplicablePanel(parent, wxVERTICAL) {}
    void Apply() override
    {
        const UiConfig& config = uiConfig();
        // The values are copied at this moment, so whatever the dialog does to the live record
        // after the pages have applied does not blur what they saw.
        seen = {config.EnablePresets, config.PresetIndex, bool(config.Core.EnablePatches)};
        applied = true;
    }
    // The panel has no controls, so there is nothing to refresh from the record.
    void OnSettingsApplied() override {}

    struct Seen {
        bool presets;
        int index;
        bool patches;
    } seen{};
    // Tells an Apply() that never ran from one that saw false, 0 and false, which is also what
    // seen holds from the start.
    bool applied = false;
};

class NamedDialogsTest : public AppCoreTest
{
protected:
    // The order matters: the base class comes first because settings.root is used next, and the
    // ini is chosen before the main frame opens. The dirty flag is a global, so it is cleared
    // last, whatever an earlier test or the opening of the frame left in it.
    void SetUp() override
    {
        AppCoreTest::SetUp();
        settings.UseUiIni(settings.root + "/ui.ini");
        frame = openMainFrame();
        coreSettingsDirty = false;
    }
    void TearDown() override
    {
        // Catches the dialogs a test left open, also when a failed ASSERT returned early. They go
        // before the frame because they may be its children. Those already queued are skipped, and
        // as Destroy() only queues the others, the list is not changed while it is walked.
        for (wxWindow* w : wxTopLevelWindows)
            if (w->GetName().StartsWith(L"Dialog:") && !waitsForDeletion(w)) w->Destroy();
        closeMainFrame(frame);
        // The overrides belong to the application object and not to the test, so a leftover one
        // would raise warnings in the next test's dialogs.
        ludraApp().Overrides = RunOverrides();
        coreSettingsDirty = false;
        AppCoreTest::TearDown();
    }
    // Builds the dialog on the main frame without showing it, then runs the calls its constructor
    // posted. An override warning would therefore appear inside this function: a test that sets an
    // override has to store a remembered answer or install a responder before calling it.
    template <typename Dialog> Dialog* Open()
    {
        Dialog* dialog = new Dialog(frame);
        wxTheApp->ProcessPendingEvents();
        return dialog;
    }

    MainFrame* frame = nullptr;
};

TEST_F(NamedDialogsTest, OneInstancePerNameAndModalRunsOfAnOpenOrATemporaryOne)
{
    wxWindow* first = showNamedDialog(L"CoreSettings", frame);
    wxWindow* second = showNamedDialog(L"CoreSettings", frame);
    EXPECT_EQ(first, second) << "the open one is raised";
    EXPECT_NE(nullptr, dynamic_cast<CoreSettingsDialog*>(first));
    EXPECT_TRUE(first->IsShown());
    EXPECT_EQ(frame, first->GetParent());
    int count = 0;
    // Equal pointers alone would not reveal a second dialog that was built but not returned, so
    // the top-level windows are counted by name as well.
    for (wxWindow* w : wxTopLevelWindows)
        if (w->GetName() == L"Dialog:CoreSettings") ++count;
    EXPECT_EQ(1, count);
    // The window still exists after this call, only queued for deletion. The lookup by name has to
    // pass over it all the same, or the next opener would raise a dialog that is about to vanish.
    first->Destroy();
    EXPECT_EQ(nullptr, findNamedDialog(L"CoreSettings")) << "a destroyed one is gone at once";

    // None open: a temporary parentless one, destroyed after its run; asked again from inside
    // its own run, the runner answers Cancel at once.
    wxDialog* shown = nullptr;
    std::vector<wxString> others;
    int inner = 0;
    int result;
    {
        ScopedModalResponder responder(stepInside(
                                           shown,
                                           [&](wxDialog& dialog) {
                                               // The dialog of that name is running right now, so
                                               // this nested call must not start a second loop on
                                               // it. The inner result starts as 0, hence
                                               // wxID_CANCEL below also proves that the step ran.
                                               inner = runNamedDialogModal(L"AppSettings");
                                               // This ends the outer run with Cancel. Without it
                                               // stepInside would close the dialog with wxID_CLOSE
                                               // and the outer result would differ.
                                               click(static_cast<ListbookConfigDialog&>(dialog), wxID_CANCEL);
                                           },
                                           others),
                                       ScopedModalResponder::InsideModalLoop);
        result = runNamedDialogModal<AppSettingsDialog>();
    }
    EXPECT_EQ(wxID_CANCEL, inner);
    EXPECT_EQ(wxID_CANCEL, result);
    // The pointer may still be used after the run because the dialog is only queued: no events are
    // processed between the end of the run and these checks.
    ASSERT_NE(nullptr, dynamic_cast<AppSettingsDialog*>(shown));
    EXPECT_EQ(nullptr, shown->GetParent());
    EXPECT_TRUE(waitsForDeletion(shown));
    // The nested request put no dialog of its own on the screen; stepInside would have listed its
    // title here.
    EXPECT_TRUE(others.empty());

    // A modeless one already open is the one that runs, and it is destroyed after.
    wxWindow* modeless = showNamedDialog(L"InterfaceConfig", frame);
    wxDialog* ran = nullptr;
    {
        // No button is clicked this time: the responder's return value is the answer, and it has
        // to come back unchanged from the named runner.
        ScopedModalResponder responder([&](wxDialog& dialog) {
            ran = &dialog;
            return int(wxID_OK);
        });
        EXPECT_EQ(wxID_OK, runNamedDialogModal(L"InterfaceConfig"));
    }
    EXPECT_EQ(modeless, ran);
    EXPECT_TRUE(waitsForDeletion(modeless));
}

TEST_F(NamedDialogsTest, EachDialogHasItsPagesInOrderWithTheirIcons)
{
    AppImages& images = ludraApp().GetImages();
    // Called for its effect, not its result: the icon list has to exist before the indexes are
    // read from iconIndex, as the page table below does while it is initialised.
    images.GetConfigIcons();
    const auto icon = [&](ConfigIconId id) { return images.iconIndex[id]; };
    struct Page {
        const wchar_t* label;
        // A reference, because std::type_info cannot be copied. The objects typeid refers to live
        // until the program ends, so the table may hold on to them.
        const std::type_info& panel;
        int icon;
    };
    const struct {
        const wchar_t* name;
        const wchar_t* title;
        int width; // the ideal width
        std::vector<Page> pages;
    } dialogs[] = {
        {L"CoreSettings",
         L"Emulation Settings - LUDRA",
         580,
         {{L"EE/IOP", typeid(EeIopCpuPanel), icon(ConfigIcon_Cpu)},
          {L"VUs", typeid(VuCpuPanel), icon(ConfigIcon_Cpu)},
          {L"GS", typeid(VideoPanel), icon(ConfigIcon_Cpu)},
          {L"GS Window", typeid(GsWindowPanel), icon(ConfigIcon_Video)},
          {L"Speedhacks", typeid(SpeedHacksPanel), icon(ConfigIcon_Speedhacks)},
          {L"Game Fixes", typeid(GameFixesPanel), icon(ConfigIcon_Gamefixes)}}},
        {L"AppSettings",
         L"Components Selectors - LUDRA",
         600,
         {{L"Plugins", typeid(PluginSelectorPanel), icon(ConfigIcon_Plugins)},
          {L"BIOS", typeid(BiosSelectorPanel), icon(ConfigIcon_Cpu)},
          {L"Folders", typeid(FoldersPanel), icon(ConfigIcon_Paths)}}},
        {L"InterfaceConfig",
         L"Appearance/Themes - LUDRA",
         400,
         {{L"Appearance", typeid(AppearancePanel), icon(ConfigIcon_Appearance)}}},
    };
    for (const auto& d : dialogs) {
        SCOPED_TRACE(wxString(d.name));
        auto* dialog = dynamic_cast<ListbookConfigDialog*>(createNamedDialog(d.name, frame));
        ASSERT_NE(nullptr, dialog);
        EXPECT_EQ(wxString(L"Dialog:") + d.name, dialog->GetName());
        EXPECT_EQ(d.name, dialog->DialogName());
        EXPECT_EQ(d.title, dialog->GetTitle());
        EXPECT_GE(dialog->GetMinSize().GetWidth(), d.width);
        // Fitting to the contents must not take the dialog below its ideal width. For the
        // appearance dialog with its single page, for instance, 400 has to survive the Fit().
        dialog->Fit();
        EXPECT_GE(dialog->GetSize().GetWidth(), d.width);
        wxListbook* book = dialog->GetListbook();
        // Both counts are asserted, not just expected, since the loop below indexes the book and
        // the label list with the same i.
        ASSERT_EQ(d.pages.size(), book->GetPageCount());
        ASSERT_EQ(d.pages.size(), dialog->PageLabels().size());
        for (size_t i = 0; i < d.pages.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(d.pages[i].label, dialog->PageLabels()[i]);
            EXPECT_EQ(d.pages[i].label, book->GetPageText(i));
            // typeid of the dereferenced page gives its dynamic type, so a page of the wrong class
            // is noticed even though GetPage() returns a plain wxWindow. Comparing the names makes
            // a failure print both classes.
            EXPECT_STREQ(d.pages[i].panel.name(), typeid(*book->GetPage(i)).name());
            EXPECT_EQ(d.pages[i].icon, book->GetPageImage(i));
            // The Folders page applies through its pickers, not itself.
            if (ApplicablePanel* panel = dialog->PagePanel(i)) EXPECT_EQ(int(i), panel->OwnerPage());
        }
        dialog->Destroy();
    }
}

TEST_F(NamedDialogsTest, EachOpensOnThePageItsSettingRemembers)
{
    // The first row shows that case does not matter: "gs window" finds the label "GS Window", page
    // 3. In the second row "Cpu" is no label of the emulation settings, so the dialog falls back
    // to page 0.
    const struct {
        const wchar_t* name;
        // A pointer to member lets each row name its own field of the record; the loop uses it
        // both to write the name and to check which field the dialog refers to.
        wxString UiConfig::*remembered;
        const wchar_t* value;
        int page;
    } cases[] = {
        {L"CoreSettings", &UiConfig::SysSettingsTabName, L"gs window", 3},
        {L"CoreSettings", &UiConfig::SysSettingsTabName, L"Cpu", 0},
        {L"AppSettings", &UiConfig::ComponentsTabName, L"Folders", 2},
        {L"InterfaceConfig", &UiConfig::AppSettingsTabName, L"appearance", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(wxString(c.name) + L" " + c.value);
        uiConfig().*c.remembered = c.value;
        auto* dialog = static_cast<ListbookConfigDialog*>(createNamedDialog(c.name, frame));
        EXPECT_EQ(c.page, dialog->GetListbook()->GetSelection());
        // The addresses are compared, not the texts: the dialog must refer to the string inside
        // the live record, so that a page name written through the reference lands in the settings
        // without a further copy.
        EXPECT_EQ(&(uiConfig().*c.remembered), &dialog->LastPageNameRef());
        dialog->Destroy();
    }
}

TEST_F(NamedDialogsTest, EmulationSettingsTellTheGsWindowWhatIsPendingAndRollBackARefusal)
{
    ludraApp().Overrides.DisableSpeedhacks = true;
    // The warning about it was answered for good.
    wxConfigBase::Get()->Write(L"/PopupDisablers/Dialog.SysConfig.Overrides", L"disabled,ok");
    // Apply remembers the page showing, the refusing one, also when refused.
    uiConfig().SysSettingsTabName = L"GS";
    // The record is compared as text, so a single comparison covers every setting written to it.
    // It is taken after the page name has been set, as the refused Apply stores that name.
    const wxString before = uiConfigText(uiConfig());
    CoreSettingsDialog* dialog = Open<CoreSettingsDialog>();
    EXPECT_FALSE(coreSettingsDirty) << "nothing changed yet";
    // The page numbers used with static_cast follow the dialog's page order: 2 is GS, 3 GS Window,
    // 4 Speedhacks and 5 Game Fixes. If the pages are reordered, these casts must change too, as
    // nothing checks them at run time.
    auto* fixes = static_cast<GameFixesPanel*>(dialog->PagePanel(5));
    tick(fixes->GetMaster());
    EXPECT_TRUE(dialog->IsApplyPending());
    EXPECT_TRUE(coreSettingsDirty);

    // A frame rate that is no number: the GS page refuses.
    auto* video = static_cast<VideoPanel*>(dialog->PagePanel(2));
    video->GetFrameLimiter()->GetNtsc()->SetValue(L"abc");
    // Installed before the click because the refusal shows its message from within the Apply
    // handler; the count of popups is then kept across both attempts.
    RecordingResponder popups([](size_t) { return int(wxID_OK); });
    click(*dialog, wxID_APPLY);
    ASSERT_EQ(1u, popups.seen.size());
    EXPECT_EQ(L"Cannot apply settings...", popups.seen[0].title);
    // A refusal must leave the user every way out: correct the value and try again with OK or
    // Apply, or give up with Cancel.
    for (int id : {wxID_OK, wxID_CANCEL, wxID_APPLY})
        EXPECT_TRUE(dialog->FindDialogButton(id)->IsEnabled()) << id;
    EXPECT_EQ(2, dialog->GetListbook()->GetSelection()) << "the refusing page shows";
    EXPECT_EQ(before.ToStdString(), uiConfigText(uiConfig()).ToStdString()) << "the record as it was";
    EXPECT_TRUE(ludraApp().Overrides.DisableSpeedhacks) << "rolled back with the rest";
    EXPECT_TRUE(coreSettingsDirty) << "still unapplied";

    // Only the bad value is corrected. The game fixes tick made before the refusal is still in its
    // page, and this second Apply carries it along.
    video->GetFrameLimiter()->GetNtsc()->SetValue(L"59.94");
    click(*dialog, wxID_APPLY);
    // Still the single message from the refused attempt, so the second one raised none.
    EXPECT_EQ(1u, popups.seen.size());
    EXPECT_FALSE(dialog->FindDialogButton(wxID_APPLY)->IsEnabled());
    EXPECT_FALSE(coreSettingsDirty);
    EXPECT_FALSE(ludraApp().Overrides.DisableSpeedhacks) << "the Speedhacks page applied ends \"nohacks\"";

    // Closed with a change pending: no dialog, nothing pending.
    tick(fixes->GetMaster());
    EXPECT_TRUE(coreSettingsDirty);
    dialog->Destroy();
    // Destroy() has only queued the dialog, so the flag is read once the window is really deleted.
    // The lambda compares the pointer and never follows it, which keeps it valid to ask after the
    // deletion.
    pumpEventsUntil([&] { return !waitsForDeletion(dialog); });
    EXPECT_FALSE(coreSettingsDirty);
}

TEST_F(NamedDialogsTest, ThePresetsBarPreviewsWithoutChangingAnythingAndOkStoresItFirst)
{
    UiConfig& live = uiConfig();
    live.EnablePresets = false;
    live.PresetIndex = 0;
    live.Core.EnablePatches = false;
    live.Core.Cpu.Recompiler.EnableEE = false;
    // Cancel remembers the page showing.
    live.SysSettingsTabName = L"EE/IOP";
    // The record was changed directly, behind the frame's back, so the menus have to be brought in
    // line before their starting state is asserted.
    frame->SyncMenusWithCurrentConfig();
    wxMenuItem* patches = frame->GetMenuBar()->FindItem(MenuId_EnablePatches);
    ASSERT_TRUE(patches->IsEnabled());
    ASSERT_FALSE(patches->IsChecked());
    const wxString before = uiConfigText(live);

    CoreSettingsDialog* dialog = Open<CoreSettingsDialog>();
    auto* eeIop = static_cast<EeIopCpuPanel*>(dialog->PagePanel(0));
    // In this radio group 0 is the interpreter and 1 the recompiler. EnableEE was set to false
    // above, so a later 1 can only come from the preview.
    EXPECT_EQ(0, eeIop->GetGroup(0)->GetSelection()) << "the live interpreter";
    EXPECT_FALSE(dialog->GetPresetSlider()->IsEnabled());
    tick(dialog->GetPresetCheck());
    EXPECT_TRUE(dialog->GetPresetSlider()->IsEnabled());
    dialog->GetPresetSlider()->SetValue(2);
    // wxSlider::SetValue() moves the thumb without sending an event, so the scroll event a user's
    // drag would cause is built by hand and given to the slider's handler.
    wxScrollEvent moved(wxEVT_SCROLL_CHANGED, dialog->GetPresetSlider()->GetId(), 2);
    moved.SetEventObject(dialog->GetPresetSlider());
    dialog->GetPresetSlider()->GetEventHandler()->ProcessEvent(moved);
    // The slider counts from 0 and the label from 1: position 2 reads "3 - Balanced".
    EXPECT_EQ(L"3 - Balanced", dialog->GetPresetLabel()->GetLabel());
    EXPECT_EQ(1, eeIop->GetGroup(0)->GetSelection()) << "the preset's processor defaults: the recompiler";
    EXPECT_FALSE(eeIop->GetGroup(0)->IsThisEnabled()) << "a preset governs the choice";
    EXPECT_TRUE(patches->IsChecked()) << "the preset turns the automatic game fixes on";
    EXPECT_FALSE(patches->IsEnabled());
    EXPECT_EQ(before.ToStdString(), uiConfigText(live).ToStdString()) << "nothing live changed";

    // The preview touched only the pages and the menus, so Cancel has no record to restore. It
    // does have to bring the menus back, since they still show the preset.
    click(*dialog, wxID_CANCEL);
    EXPECT_TRUE(patches->IsEnabled()) << "the menus show the live record again";
    EXPECT_FALSE(patches->IsChecked());
    EXPECT_EQ(before.ToStdString(), uiConfigText(live).ToStdString());

    // OK: the bar and the menu item are in the record by the time the pages apply.
    dialog = Open<CoreSettingsDialog>();
    // Placed on the first page so that it is applied together with the real ones and sees the
    // record at that point of the OK handling.
    RecordingPanel* recorder = new RecordingPanel(dialog->GetListbook()->GetPage(0));
    dialog->GetPresetCheck()->SetValue(true);
    // Neither wxSlider::SetValue() nor wxMenuItem::Check() sends an event, so no handler has been
    // told about position 4 or the menu tick. When the recorder finds them in the record, the OK
    // handling itself has read them from the controls.
    dialog->GetPresetSlider()->SetValue(4);
    patches->Check(true);
    wxDialog* shown = nullptr;
    std::vector<wxString> others;
    {
        ScopedModalResponder responder(stepInside(
                                           shown, [&](wxDialog&) { click(*dialog, wxID_OK); }, others),
                                       ScopedModalResponder::InsideModalLoop);
        // The step clicks OK inside the loop, so the loop is over when stepInside looks at
        // IsModal(), and the wxID_OK returned here is the dialog's own result.
        EXPECT_EQ(wxID_OK, runModalDialog(*dialog));
    }
    ASSERT_TRUE(recorder->applied);
    EXPECT_TRUE(recorder->seen.presets);
    EXPECT_EQ(4, recorder->seen.index);
    EXPECT_TRUE(recorder->seen.patches);
    EXPECT_TRUE(others.empty());
    dialog->Destroy();
}

TEST_F(NamedDialogsTest, AnyPluginFileOfTheCommandLineIsAnOverrideAndWarnsOnceTheDialogIsUp)
{
    for (int id = 0; id < PluginId_Count; ++id) {
        SCOPED_TRACE(id);
        // A fresh record for every id, so each plugin file has to count as an override by itself,
        // not because an earlier one is still set.
        RunOverrides overrides;
        overrides.Plugins[id] = wxFileName(L"/plugins/libother.so");
        EXPECT_TRUE(overrides.HasPluginsOverride());
    }
    RunOverrides folderOnly;
    folderOnly.SettingsFolder = wxDirName(L"/elsewhere");
    folderOnly.DisableSpeedhacks = true;
    EXPECT_FALSE(folderOnly.HasPluginsOverride()) << "only plugin files count";

    const wxString text =
        L"Warning!  You are running LUDRA with command line options that override your "
        L"configured plugin and/or folder settings.  These command line options will not be "
        L"reflected in the settings dialog, and will be disabled when you apply settings "
        L"changes here.";
    const struct {
        bool overridden;
        bool remembered;
        size_t shown;
        const char* why;
    } cases[] = {
        {false, false, 0, "no override, no warning"},
        {true, false, 1, "an override warns once"},
        {true, true, 0, "a remembered answer shows nothing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ludraApp().Overrides = RunOverrides();
        if (c.overridden) ludraApp().Overrides.Plugins[PluginId_SPU2] = wxFileName(L"/plugins/libspu2.so");
        // Drops the answers stored by the row before, so that each row starts without a remembered
        // one and only c.remembered decides.
        wxConfigBase::Get()->DeleteGroup(L"/PopupDisablers");
        if (c.remembered)
            wxConfigBase::Get()->Write(L"/PopupDisablers/Dialog.ComponentsConfig.Overrides", L"disabled,ok");
        // The responder must be in place before the dialog is built: its empty list after the
        // constructor shows that the warning is posted, and it answers the warning once the
        // pending events run.
        RecordingResponder popups([](size_t) { return int(wxID_OK); });
        AppSettingsDialog* dialog = new AppSettingsDialog(frame);
        EXPECT_TRUE(popups.seen.empty()) << "posted, not shown while the dialog is built";
        wxTheApp->ProcessPendingEvents();
        // Asserted because popups.seen[0] is read next, which needs at least one entry.
        ASSERT_EQ(c.shown, popups.seen.size());
        if (c.shown) {
            EXPECT_EQ(L"Components Overrides Warning", popups.seen[0].title);
            EXPECT_TRUE(popups.seen[0].Shows(text));
        }
        dialog->Destroy();
    }
}

TEST_F(NamedDialogsTest, EachIsBuiltUnderTheBusyPointer)
{
    // The list and the pointer to the real hooks are static so that the two lambdas can use them
    // without capturing anything; the hooks record itself is static because it is installed by
    // address and used until the real one is put back.
    static std::vector<int> shown;
    static const Threading::GuiWaitHooks* real = nullptr;
    // Assigned here and not in the initialiser above, which would run only once per process: when
    // the test is repeated, the hooks installed at that time are fetched again.
    real = Threading::GetGuiWaitHooks();
    ASSERT_NE(nullptr, real);
    // Both hooks pass the call on to the real ones, so yielding and pointer changes work as usual
    // while the kinds are noted down.
    static const Threading::GuiWaitHooks recording = {[] { real->yield(); },
                                                      [](int kind) {
                                                          shown.push_back(kind);
                                                          real->setCursor(kind);
                                                      }};
    Threading::InstallGuiWaitHooks(&recording);
    for (const wchar_t* name : {L"CoreSettings", L"AppSettings", L"InterfaceConfig"}) {
        SCOPED_TRACE(wxString(name));
        shown.clear();
        wxDialog* dialog = createNamedDialog(name, frame);
        // With at least two entries, front() and back() are different changes of the pointer. An
        // empty list would also make both calls undefined.
        ASSERT_LE(2u, shown.size());
        EXPECT_EQ(Cursor_Busy, shown.front());
        EXPECT_EQ(Cursor_NotBusy, shown.back()) << "the normal pointer once built";
        // The last pointer set could be the normal one while a busy scope is still counted, so the
        // depth is checked on its own.
        EXPECT_EQ(0, busyCursorDepth());
        dialog->Destroy();
    }
    // Puts the real hooks back, or later tests would go on filling the static list.
    Threading::InstallGuiWaitHooks(real);
}

TEST_F(NamedDialogsTest, EmulationSettingsStartOnTheFirstPageAndReopenOnThePageCancelLeft)
{
    // A default record, so that the page name is the one of a first start and not one left in the
    // ini. It matches no label, hence the first page.
    uiConfig() = UiConfig();
    ASSERT_EQ(L"Cpu", uiConfig().SysSettingsTabName) << "a name no page has";
    CoreSettingsDialog* dialog = Open<CoreSettingsDialog>();
    EXPECT_EQ(0, dialog->GetListbook()->GetSelection());
    EXPECT_EQ(L"EE/IOP", dialog->GetListbook()->GetPageText(0));
    // Only the page is changed, no setting. Cancel still has to store its label, because the
    // remembered page is not part of what Cancel discards.
    dialog->GetListbook()->SetSelection(2);
    click(*dialog, wxID_CANCEL);
    EXPECT_EQ(L"GS", uiConfig().SysSettingsTabName);
    dialog->Destroy();
    // The first dialog is fully gone before the next is built, so page 2 can only come from the
    // name in the live record and not from the old window.
    pumpEventsUntil([&] { return !waitsForDeletion(dialog); });

    dialog = Open<CoreSettingsDialog>();
    EXPECT_EQ(2, dialog->GetListbook()->GetSelection());
    dialog->Destroy();
}

TEST_F(NamedDialogsTest, APresetPreviewReachesTheSpeedhacksAndGsWindowPagesAndTheMenusOnly)
{
    UiConfig& live = uiConfig();
    live.EnablePresets = false;
    live.PresetIndex = 0;
    live.Core.EnablePatches = false;
    live.Core.Speedhacks.vuThread = true;
    live.Core.Gs.VsyncEnable = true;
    live.GSWindow.WindowSize = wxSize(800, 600);
    // Cancel remembers the page showing.
    live.SysSettingsTabName = L"EE/IOP";
    frame->SyncMenusWithCurrentConfig();
    wxMenuItem* patches = frame->GetMenuBar()->FindItem(MenuId_EnablePatches);
    // A full copy, not just the text: the expected values of the preset are worked out from it
    // below.
    const UiConfig before = live;

    CoreSettingsDialog* dialog = Open<CoreSettingsDialog>();
    auto* hacks = static_cast<SpeedHacksPanel*>(dialog->PagePanel(4));
    auto* window = static_cast<GsWindowPanel*>(dialog->PagePanel(3));
    wxSlider* presets = dialog->GetPresetSlider();
    EXPECT_EQ(L"slider", presets->GetName());
    EXPECT_EQ(0, presets->GetMin());
    // Positions 0 to 5 stand for the six presets labelled 1 to 6; position 0 is "1 - Safest".
    EXPECT_EQ(5, presets->GetMax());
    EXPECT_EQ(L"1 - Safest", dialog->GetPresetLabel()->GetLabel());
    EXPECT_FALSE(dialog->GetPresetLabel()->IsThisEnabled());

    tick(dialog->GetPresetCheck());
    EXPECT_TRUE(presets->IsEnabled());
    EXPECT_TRUE(dialog->GetPresetLabel()->IsThisEnabled());
    presets->SetValue(3);
    // The event of a thumb still being dragged: the preview has to follow the movement and not
    // wait for the slider to be released. As above, SetValue() alone would send nothing.
    wxScrollEvent moved(wxEVT_SCROLL_THUMBTRACK, presets->GetId(), 3);
    moved.SetEventObject(presets);
    presets->GetEventHandler()->ProcessEvent(moved);
    EXPECT_EQ(L"4 - Aggressive", dialog->GetPresetLabel()->GetLabel());
    EXPECT_EQ(wxTheColourDatabase->Find(L"Purple"), dialog->GetPresetLabel()->GetForegroundColour());

    // The expectations are computed by applying preset 3 to the copy, so they follow the preset
    // table when its values are changed. The live record is not involved.
    UiConfig preset3 = before;
    ASSERT_TRUE(preset3.ApplyPreset(3));
    // The slider position is the cycle rate plus one: a rate of 0 stands at 1, and a rate of -1 at
    // 0.
    EXPECT_EQ(preset3.Core.Speedhacks.EECycleRate + 1, hacks->GetEESlider()->GetValue());
    EXPECT_EQ(preset3.Core.Speedhacks.VUCycleSteal, hacks->GetVUSlider()->GetValue());
    EXPECT_EQ(bool(preset3.Core.Speedhacks.IntcStat), hacks->GetIntcStat()->GetValue());
    EXPECT_EQ(bool(preset3.Core.Speedhacks.vuFlagHack), hacks->GetVuFlagHack()->GetValue());
    // It was set to true in the live record above, and the preview leaves both its value and its
    // enabled state alone, unlike the sliders beside it.
    EXPECT_TRUE(hacks->GetVuThread()->GetValue()) << "the VU1 thread is no preset's";
    EXPECT_TRUE(hacks->GetVuThread()->IsEnabled());
    EXPECT_FALSE(hacks->GetEESlider()->IsEnabled()) << "the preset governs the sliders";
    EXPECT_FALSE(hacks->GetVUSlider()->IsEnabled());
    EXPECT_EQ(preset3.Core.Gs.VsyncEnable, window->GetVsync()->GetValue());
    EXPECT_FALSE(window->GetVsync()->IsThisEnabled());
    EXPECT_EQ(L"800", window->GetWidth()->GetValue()) << "a preview leaves the window's size";
    EXPECT_TRUE(patches->IsChecked());
    EXPECT_FALSE(patches->IsEnabled());
    EXPECT_EQ(uiConfigText(before), uiConfigText(live)) << "nothing live changed";
    // The core settings are compared through a text of their own, in addition to the user
    // interface record.
    EXPECT_EQ(coreConfigText(before.Core), coreConfigText(live.Core));

    // Cleared: the same preset with the pages free, the menus as for presets on.
    tick(dialog->GetPresetCheck());
    EXPECT_FALSE(presets->IsEnabled());
    EXPECT_FALSE(dialog->GetPresetLabel()->IsThisEnabled());
    // Clearing the box does not return to the live values. The preset stays in the controls as the
    // base for manual changes, and only the locks on the pages are lifted.
    EXPECT_EQ(preset3.Core.Speedhacks.EECycleRate + 1, hacks->GetEESlider()->GetValue());
    EXPECT_TRUE(hacks->GetEESlider()->IsEnabled());
    EXPECT_TRUE(window->GetVsync()->IsThisEnabled());
    EXPECT_TRUE(patches->IsChecked());
    EXPECT_FALSE(patches->IsEnabled());
    EXPECT_EQ(uiConfigText(before), uiConfigText(live));

    click(*dialog, wxID_CANCEL);
    EXPECT_FALSE(patches->IsChecked()) << "the live record's item again";
    EXPECT_TRUE(patches->IsEnabled());
    EXPECT_EQ(uiConfigText(before), uiConfigText(live));
    EXPECT_EQ(coreConfigText(before.Core), coreConfigText(live.Core));
    dialog->Destroy();
}

TEST_F(NamedDialogsTest, ThePresetsBarCarriesItsToolTipsAndOkEndsThePendingState)
{
    CoreSettingsDialog* dialog = Open<CoreSettingsDialog>();
    wxSlider* slider = dialog->GetPresetSlider();
    ASSERT_NE(nullptr, slider->GetToolTip());
    // The expected text goes through the same wrapping as the real tip and for the same window, so
    // the test does not depend on where the lines break.
    EXPECT_EQ(guiWrapToolTipText(
                  slider,
                  L"The Presets apply speed hacks, some recompiler options and some game fixes known to "
                  L"boost speed.\nKnown important game fixes will be applied automatically.\n\nPresets "
                  L"info:\n1 -     The most accurate emulation but also the slowest.\n3 --> Tries to "
                  L"balance speed with compatibility.\n4 -     Some more aggressive hacks.\n6 -     Too "
                  L"many hacks which will probably slow down most games.\n"),
              slider->GetToolTip()->GetTip());
    CheckBoxWithSubText* check = dialog->GetPresetCheck();
    EXPECT_EQ(L"Preset:", check->GetCheckBox()->GetLabel());
    EXPECT_EQ(nullptr, check->GetSubText());
    ASSERT_NE(nullptr, check->GetCheckBox()->GetToolTip());
    EXPECT_EQ(guiWrapToolTipText(
                  check, L"The Presets apply speed hacks, some recompiler options and some game fixes "
                         L"known to boost speed.\nKnown important game fixes will be applied "
                         L"automatically.\n\n--> Uncheck to modify settings manually (with current preset "
                         L"as base)"),
              check->GetCheckBox()->GetToolTip()->GetTip());
    // Behind the camera, in order.
    std::vector<wxWindow*> bar;
    // A sizer also holds spacers, which have no window and are left out here, so the count and the
    // indexes below refer to real controls only.
    for (wxSizerItem* item : dialog->GetExtraButtonSizer()->GetChildren())
        if (item->GetWindow()) bar.push_back(item->GetWindow());
    ASSERT_EQ(4u, bar.size());
    EXPECT_EQ(wxID_SAVE, bar[0]->GetId());
    EXPECT_EQ(check, bar[1]);
    EXPECT_EQ(slider, bar[2]);
    EXPECT_EQ(dialog->GetPresetLabel(), bar[3]);

    EXPECT_FALSE(coreSettingsDirty);
    // IntcStat is on in the record, so the tick turns it off; false in the record afterwards means
    // that the change really was applied.
    tick(static_cast<SpeedHacksPanel*>(dialog->PagePanel(4))->GetIntcStat());
    EXPECT_TRUE(coreSettingsDirty);
    click(*dialog, wxID_OK);
    EXPECT_FALSE(coreSettingsDirty) << "OK applied the change";
    EXPECT_FALSE(uiConfig().Core.Speedhacks.IntcStat);
    dialog->Destroy();
}

TEST_F(NamedDialogsTest, TheCommandLinesHacksOrFixesWarnOncePerEmulationSettingsOverThem)
{
    const wxString text =
        L"Warning!  You are running LUDRA with command line options that override your configured "
        L"settings.  These command line options will not be reflected in the Settings dialog, and will be "
        L"disabled if you apply any changes here.";
    // The last row differs from the others: the overrides are there when the constructor posts its
    // call but are removed before the call runs. With both set and then cleared, 0 warnings are
    // expected, so the call has to look at them again when it runs.
    const struct {
        bool nohacks, gamefixes;
        bool remembered;
        bool clearedBeforeTheCall;
        size_t shown;
        const char* why;
    } cases[] = {
        {true, false, false, false, 1, "\"nohacks\" warns"},
        {false, true, false, false, 1, "\"gamefixes\" warns"},
        {false, false, false, false, 0, "no override, no warning"},
        {true, false, true, false, 0, "a remembered answer shows nothing"},
        {true, true, false, true, 0, "applied away before the call runs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ludraApp().Overrides = RunOverrides();
        ludraApp().Overrides.DisableSpeedhacks = c.nohacks;
        ludraApp().Overrides.ApplyCustomGamefixes = c.gamefixes;
        wxConfigBase::Get()->DeleteGroup(L"/PopupDisablers");
        if (c.remembered)
            wxConfigBase::Get()->Write(L"/PopupDisablers/Dialog.SysConfig.Overrides", L"disabled,ok");
        // Every case opens the dialog twice. The warning is due for each dialog, not once per
        // process, and a plain OK to the first must not silence the second.
        for (int opening = 0; opening < 2; ++opening) {
            SCOPED_TRACE(opening);
            std::vector<wxString> parents;
            RecordingResponder popups([&](wxDialog& shown, size_t) {
                // The parent is noted by name while the warning is up, so the later check needs no
                // pointer to a window that may be gone by then.
                parents.push_back(shown.GetParent() ? shown.GetParent()->GetName() : wxString(L"(none)"));
                return int(wxID_OK);
            });
            CoreSettingsDialog* dialog = new CoreSettingsDialog(frame);
            EXPECT_TRUE(popups.seen.empty()) << "posted, not shown while the dialog is built";
            // Falls between the constructor and the pending events, the only gap in which the
            // posted call is waiting.
            if (c.clearedBeforeTheCall) ludraApp().Overrides = RunOverrides();
            wxTheApp->ProcessPendingEvents();
            ASSERT_EQ(c.shown, popups.seen.size());
            if (c.shown) {
                EXPECT_EQ(L"Config Overrides Warning", popups.seen[0].title);
                EXPECT_TRUE(popups.seen[0].Shows(text));
                EXPECT_EQ(L"Dialog:CoreSettings", parents[0]);
            }
            dialog->Destroy();
            // Waits for the real deletion, so that the second opening starts without the first
            // dialog around.
            pumpEventsUntil([&] { return !waitsForDeletion(dialog); });
        }
    }
}

TEST_F(NamedDialogsTest, TheComponentsWarningHasNoParent)
{
    ludraApp().Overrides.Plugins[PluginId_GS] = wxFileName(L"/plugins/libgs.so");
    // Unlike the warning of the emulation settings, which belongs to its dialog, this one is shown
    // without a parent; the pointer is only compared with null.
    std::vector<wxWindow*> parents;
    RecordingResponder popups([&](wxDialog& shown, size_t) {
        parents.push_back(shown.GetParent());
        return int(wxID_OK);
    });
    AppSettingsDialog* dialog = new AppSettingsDialog(frame);
    wxTheApp->ProcessPendingEvents();
    ASSERT_EQ(1u, popups.seen.size());
    EXPECT_EQ(L"Components Overrides Warning", popups.seen[0].title);
    EXPECT_EQ(nullptr, parents[0]);
    dialog->Destroy();
}

// The window's rectangle in the client area of the top window it belongs to.
wxRect rectIn(wxWindow* top, wxWindow* window)
{
    wxPoint at = window->GetPosition();
    // A child's position is relative to its parent's client area, so each level up to the top
    // window adds its own position and client origin. A button at (10, 5) in a panel at (20, 30)
    // with origin (0, 0) gives (30, 35). The top window's own position is left out, as the result
    // is in its client area.
    for (wxWindow* up = window->GetParent(); up && up != top; up = up->GetParent())
        at += up->GetPosition() + up->GetClientAreaOrigin();
    return wxRect(at, window->GetSize());
}

// Every shown window below the parent lies inside the top window's client area, and every wrapped
// text is as high as the lines it draws.
void expectAllInside(wxWindow* top, wxWindow* parent)
{
    const wxRect client(top->GetClientSize());
    for (wxWindow* child : parent->GetChildren()) {
        // A hidden window is skipped with everything below it: its children may never have been
        // laid out, and they are not drawn.
        if (!child->IsShown()) continue;
        const wxString what = child->GetName() + L" \"" + child->GetLabel() + L"\"";
        EXPECT_TRUE(client.Contains(rectIn(top, child))) << what.utf8_str();
        if (auto* text = dynamic_cast<WrappingStaticText*>(child)) {
            text->SetLabel(text->GetLabel()); // wrapped for its width, as its next paint does
            wxClientDC dc(text);
            // The text is measured in the control's own font, or the height would be that of
            // another font and say nothing about the lines drawn.
            dc.SetFont(text->GetFont());
            EXPECT_LE(dc.GetMultiLineTextExtent(text->GetWrappedLabel()).y, text->GetSize().y)
                << what.utf8_str();
        }
        // The top window is handed down unchanged, so a window at any depth is held against the
        // dialog's client area and not just against its direct parent.
        expectAllInside(top, child);
    }
}

// The plugin page fills its combo boxes from the libraries only once the dialog is shown and
// fitted; the project's libraries have long names.
TEST_F(NamedDialogsTest, ThePluginPageStaysInsideTheComponentsDialogOnceItsLibrariesAreListed)
{
    useProjectPlugins(settings.root + L"/plugins");
    AppSettingsDialog* dialog = Open<AppSettingsDialog>();
    dialog->Show();
    auto* page = dynamic_cast<PluginSelectorPanel*>(dialog->GetListbook()->GetPage(0));
    ASSERT_NE(nullptr, page);
    // Two conditions, because the end of the enumeration thread does not yet mean that its results
    // are on the page: the combo panel has to be shown as well.
    pumpEventsUntil([page] { return !page->GetEnumThread() && page->GetComboPanel()->IsShown(); });
    // Lets what the filled boxes have posted run first, so that the positions measured below are
    // the final ones.
    pumpEventsUntil([] { return !wxTheApp->HasPendingEvents(); });
    for (int id = 0; id < PluginId_Count; ++id)
        EXPECT_LT(0u, page->GetComboPanel()->GetComboBox(id)->GetCount()) << id;
    // Refresh() only marks the page as needing a paint; Update() carries the paint out now, before
    // anything is measured.
    page->Refresh();
    page->Update();
    expectAllInside(dialog, page);
    dialog->Destroy();
    pumpEventsUntil([&] { return !waitsForDeletion(dialog); });
}

TEST_F(NamedDialogsTest, TheFoldersPageStoresItsPickersFoldersOnOkAndNothingOnCancel)
{
    // The order is that of the pickers on the page: ids[i], chosen[i] and GetPicker(i) belong
    // together throughout the test.
    const FolderId ids[] = {FolderId_Savestates, FolderId_Snapshots, FolderId_Logs};
    const wxString chosen[] = {settings.root + L"/states", settings.root + L"/shots",
                               settings.root + L"/logs"};
    for (const wxString& folder : chosen)
        ASSERT_TRUE(wxFileName::Mkdir(folder));
    const auto choose = [&](FoldersPanel* page) {
        for (int i = 0; i < 3; ++i) {
            DirPickerPanel* picker = page->GetPicker(i);
            wxCheckBox* useDefault = picker->GetUseDefaultCheck()->GetCheckBox();
            // SetValue() sends no event, so the one a click would cause follows by hand, with 0
            // for unchecked. The picker thus learns that the default folder is no longer in use
            // before it is given a path.
            useDefault->SetValue(false);
            sendCommandEvent(useDefault, wxEVT_CHECKBOX, 0);
            picker->GetPicker()->SetPath(chosen[i]);
        }
    };
    // The plugin page, shown first, finds the configured plugins and has nothing to change.
    useProjectPlugins(settings.root + L"/plugins");
    // The BIOS page's picker applies too; its folder exists, as after a first run.
    ASSERT_TRUE(wxFileName::Mkdir(DirPickerPanel::GetNormalizedConfigFolder(FolderId_Bios).ToString(),
                                  wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL));
    const UiConfig before = uiConfig();
    // A precondition of the final checks: only because all three start as defaults does
    // IsDefault() being false later show that OK stored them.
    for (FolderId id : ids)
        ASSERT_TRUE(before.Folders.IsDefault(id));

    AppSettingsDialog* dialog = Open<AppSettingsDialog>();
    auto* page = dynamic_cast<FoldersPanel*>(dialog->GetListbook()->GetPage(2));
    ASSERT_NE(nullptr, page);
    // The same choices are made before Cancel and before OK, so the different outcome is due to
    // the button alone.
    choose(page);
    click(*dialog, wxID_CANCEL);
    EXPECT_EQ(uiConfigText(before), uiConfigText(uiConfig())) << "Cancel stores nothing";
    dialog->Destroy();
    pumpEventsUntil([&] { return !waitsForDeletion(dialog); });

    dialog = Open<AppSettingsDialog>();
    page = dynamic_cast<FoldersPanel*>(dialog->GetListbook()->GetPage(2));
    auto* plugins = static_cast<PluginSelectorPanel*>(dialog->PagePanel(0));
    // The plugin page is applied by OK too, so its enumeration is given time to finish before the
    // click.
    pumpEventsUntil([&] { return !plugins->GetEnumThread(); });
    choose(page);
    RecordingResponder popups([](size_t) { return int(wxID_OK); });
    click(*dialog, wxID_OK);
    // No page refused and nothing was asked, so the folders checked below were stored by an
    // ordinary OK.
    EXPECT_TRUE(popups.seen.empty());
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(chosen[i]);
        EXPECT_FALSE(uiConfig().Folders.IsDefault(ids[i]));
        // The chosen path is passed through wxDirName as well, so that both sides are written in
        // the same form and a trailing separator makes no difference.
        EXPECT_EQ(wxDirName(chosen[i]).ToString(), uiConfig().Folders.Get(ids[i]).ToString());
    }
    dialog->Destroy();
    // Both are globals that outlive the dialog, so the default plugin folder is chosen again for
    // the tests that follow.
    UseDefaultPluginsFolder = true;
    PluginsFolder = wxDirName();
}

} // namespace
