// The manual game-fixes page in a real settings dialog: which boxes the master switch and the
// presets leave editable, what the page stores, the command line's fixes giving way, and the
// texts of the boxes.
#include <gtest/gtest.h>

#include <wx/tooltip.h>

#include "EmulationPagesTestSupport.h"
#include "gui/LudraApp.h"
#include "gui/dialogs/WrappingText.h"
#include "gui/panels/GameFixesPanel.h"
#include "gui/panels/HelperControls.h"

namespace
{

// Adds to the emulation page fixture the two things these tests repeat: reading the enabled state
// of all fix boxes at once, and clicking the master switch as a user would.
class GameFixesPanelTest : public EmulationPageTest
{
protected:
    void TearDown() override
    {
        // The overrides belong to the application and outlive the dialog, so the fixes one test
        // sets as if from the command line must be cleared for the next.
        ludraApp().Overrides = RunOverrides();
        EmulationPageTest::TearDown();
    }
    static std::vector<bool> FixesEnabled(GameFixesPanel* panel)
    {
        std::vector<bool> enabled;
        // IsThisEnabled() gives the box's own state and leaves its parents out, so a box that is
        // greyed only because the page is disabled would still count as enabled here.
        for (int i = 0; i < GamefixId_COUNT; ++i)
            enabled.push_back(panel->GetFix(i)->IsThisEnabled());
        return enabled;
    }
    static void ClickMaster(GameFixesPanel* panel, bool checked)
    {
        wxCheckBox* box = panel->GetMaster()->GetCheckBox();
        // SetValue() on a wxWidgets check box sends no event, so the event a real click would
        // cause is sent by hand. Without it the panel would not update the fix boxes.
        box->SetValue(checked);
        sendCommandEvent(box, wxEVT_CHECKBOX, checked);
    }
};

TEST_F(GameFixesPanelTest, TheFixBoxesAreEditableOnlyWithTheMasterOnAndNoPresets)
{
    GameFixesPanel* panel = Build<GameFixesPanel>();
    struct Row {
        bool presets, master;
        bool fixesEnabled, pageEnabled;
    };
    // The fix boxes are enabled only with the master on and presets off, while the page itself
    // depends on the presets alone. All four combinations are listed.
    const Row rows[] = {
        {false, true, true, true},   // the manual override in use
        {false, false, false, true}, // only the fourteen boxes greyed; the master stays usable
        {true, true, false, false},  // a preset governs the whole page
        {true, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "presets " << row.presets << " master " << row.master);
        UiConfig record;
        record.EnablePresets = row.presets;
        record.EnableGameFixes = row.master;
        panel->LoadConfigIntoControls(record, 0);
        EXPECT_EQ(row.master, panel->GetMaster()->GetValue());
        EXPECT_EQ(std::vector<bool>(GamefixId_COUNT, row.fixesEnabled), FixesEnabled(panel));
        EXPECT_EQ(row.pageEnabled, panel->IsThisEnabled());
    }
}

TEST_F(GameFixesPanelTest, ClickingTheMasterUnderUnappliedPresetsEnablesTheFixesAndWritesNothing)
{
    // Set before the page is built, so that it starts greyed and the click below is what enables
    // the boxes.
    uiConfig().EnablePresets = true;
    GameFixesPanel* panel = Build<GameFixesPanel>();
    int seenByPage = 0;
    // A command event travels up to the parent windows only if the panel's own handler lets it
    // pass, so the count shows that the panel does not swallow it.
    Page(1, 1)->Bind(wxEVT_CHECKBOX, [&](wxCommandEvent&) { ++seenByPage; });
    EXPECT_EQ(std::vector<bool>(GamefixId_COUNT, false), FixesEnabled(panel));
    const UiConfig before = uiConfig();

    ClickMaster(panel, true);
    // A click follows the master switch alone, even though the live record still has presets on.
    // Loading a record with the same two settings would grey the boxes, as the table in the test
    // above has it.
    EXPECT_EQ(std::vector<bool>(GamefixId_COUNT, true), FixesEnabled(panel));
    EXPECT_LE(1, seenByPage) << "the dialog sees the change";
    expectLiveRecord(before);

    ClickMaster(panel, false);
    EXPECT_EQ(std::vector<bool>(GamefixId_COUNT, false), FixesEnabled(panel));
}

TEST_F(GameFixesPanelTest, EachBoxIsTheFixOfItsNameInBothDirections)
{
    GameFixesPanel* panel = Build<GameFixesPanel>();
    for (int i = 0; i < GamefixId_COUNT; ++i) {
        SCOPED_TRACE(gamefixNames[i]);
        GamefixConfig named;
        named.SetFixesFromList(gamefixNames[i]);
        // Ties the name table to the bit order: name i must set bit i alone, so name 0 gives 1 and
        // name 13 gives 0x2000. The rest of the loop relies on it.
        ASSERT_EQ(1u << i, named.bitset);

        UiConfig record;
        record.Core.Gamefixes = named;
        panel->LoadConfigIntoControls(record, 0);
        for (int j = 0; j < GamefixId_COUNT; ++j)
            EXPECT_EQ(i == j, panel->GetFix(j)->GetValue()) << "box " << j;

        uiConfig() = UiConfig();
        // The live record starts with the opposite of what the boxes show, within the fourteen
        // bits of 0x3FFF. For fix 0 that is 0x3FFE, and Apply() must turn it into 0x0001, so a bit
        // that is not written shows up whichever way it should go.
        uiConfig().Core.Gamefixes.bitset = ~named.bitset & 0x3FFF;
        UiConfig expected = uiConfig();
        expected.Core.Gamefixes = named;
        panel->Apply();
        expectLiveRecord(expected);
    }
}

TEST_F(GameFixesPanelTest, ApplyingWithTheMasterClearStillStoresEveryBoxAndEndsTheCommandLinesFixes)
{
    GameFixesPanel* panel = Build<GameFixesPanel>();
    ludraApp().Overrides.Gamefixes.SetFixesFromList(L"EETiming,DMABusy");
    ludraApp().Overrides.ApplyCustomGamefixes = true; // as after "gamefixes"
    // The live switch starts on, so that storing the cleared master is a visible change.
    uiConfig().EnableGameFixes = true;
    const u32 pattern = 0x2A55; // fixes 0, 2, 4, 6, 9, 11, 13
    // Box i takes bit i of the pattern: bit 9 of 0x2A55 is set and box 9 is ticked, bit 8 is clear
    // and box 8 is not. Ticked and cleared boxes are mixed, so neither storing all nor storing
    // none would pass.
    for (int i = 0; i < GamefixId_COUNT; ++i)
        panel->GetFix(i)->SetValue((pattern >> i) & 1);
    panel->GetMaster()->SetValue(false);
    // Taken from the live record before the apply and changed in just two places, so anything else
    // the apply alters makes the comparison fail.
    UiConfig expected = uiConfig();
    expected.EnableGameFixes = false;
    expected.Core.Gamefixes.bitset = pattern;

    RecordingResponder popups([](size_t) { return wxID_OK; });
    ASSERT_TRUE(List().ApplyAll());
    EXPECT_TRUE(popups.seen.empty());
    EXPECT_EQ(uiConfigText(expected), uiConfigText(uiConfig()));
    EXPECT_EQ(coreConfigText(expected.Core), coreConfigText(uiConfig().Core));
    EXPECT_FALSE(ludraApp().Overrides.ApplyCustomGamefixes) << "the page's fixes govern again";
}

TEST_F(GameFixesPanelTest, TheBoxesCarryTheirLabelsAndToolTips)
{
    GameFixesPanel* panel = Build<GameFixesPanel>();
    struct Row {
        int index;
        const wchar_t* label;
        const wchar_t* toolTip; // null for none
    };
    const Row rows[] = {
        {0, L"VU Add Hack - Fixes Tri-Ace games boot crash.",
         L"Games that need this hack to boot:\n * Star Ocean 3\n * Radiata Stories\n * Valkyrie Profile 2"},
        {7, L"EE timing hack - Multi purpose hack. Try if all else fails.",
         L"Known to affect following games:\n * Digital Devil Saga (Fixes FMV and crashes)\n * SSX (Fixes "
         L"bad "
         L"graphics and crashes)\n * Resident Evil: Dead Aim (Causes garbled textures)"},
        {10, L"Ignore DMAC writes when it is busy.",
         L"Known to affect following games:\n * Mana Khemia 1 (Going \"off campus\")\n"},
        {13, L"Ignore Bus Direction on Path3 Transfer - Used for Hotwheels", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.index);
        CheckBoxWithSubText* box = panel->GetFix(row.index);
        EXPECT_EQ(row.label, box->GetCheckBox()->GetLabel());
        EXPECT_EQ(nullptr, box->GetSubText());
        wxToolTip* tip = box->GetCheckBox()->GetToolTip();
        if (!row.toolTip) {
            EXPECT_EQ(nullptr, tip);
            continue;
        }
        ASSERT_NE(nullptr, tip);
        // The expected text goes through the same wrapping as the panel's tooltip, with the same
        // box, so the test does not depend on where the lines happen to break.
        EXPECT_EQ(guiWrapToolTipText(box, row.toolTip), tip->GetTip());
    }

    CheckBoxWithSubText* master = panel->GetMaster();
    EXPECT_EQ(L"Enable manual game fixes [Not recommended]", master->GetCheckBox()->GetLabel());
    ASSERT_NE(nullptr, master->GetSubText());
    // Unlike the tooltips, this text is compared without wrapping: the label must return it with
    // only the line breaks written here.
    EXPECT_EQ(
        L"Gamefixes can work around wrong emulation in some titles. \nThey may also cause compatibility or "
        L"performance issues. \n\nIt's better to enable 'Automatic game fixes' at the main menu instead, "
        L"and leave this page empty. \n('Automatic' means: selectively use specific tested fixes for "
        L"specific games)",
        master->GetSubText()->GetLabel());
    ASSERT_NE(nullptr, master->GetCheckBox()->GetToolTip());
    EXPECT_EQ(guiWrapToolTipText(master,
                                 L"The safest way to make sure that all game fixes are completely disabled."),
              master->GetCheckBox()->GetToolTip()->GetTip());
}

} // namespace
