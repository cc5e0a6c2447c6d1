// The GS page in a real settings dialog: what a preset preview changes, the frame rates as
// text and a rate that does not parse, the frame-skip modes, and the scalars' sanitising.
#include <gtest/gtest.h>

#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include <wx/tooltip.h>

#include "EmulationPagesTestSupport.h"
#include "Utilities/Exceptions.h"
#include "gui/panels/HelperControls.h"
#include "gui/panels/VideoPanel.h"

namespace
{

// Drives the GS settings page and its embedded limiter and frame-skip panels through their real
// controls. LoadConfigIntoControls carries a UiConfig into the controls; Apply, or ApplyAll over
// the whole dialog, carries the controls back into the live record that uiConfig() returns. The
// tests check both directions, often comparing the complete live record so that a stray write
// shows up too. Since that record is shared, a test either snapshots it or resets it before
// judging an apply. BuildPage has to run first, because the page and its sub-panels come from it.
class VideoPanelTest : public EmulationPageTest
{
protected:
    // The GS page on the last page of the book, the first one shown.
    VideoPanel* BuildPage() { return Build<VideoPanel>(2); }
};

TEST_F(VideoPanelTest, APresetPreviewLeavesTheUsersLimiterChoicesAndUpdatesTheBaseRateAndFrameRates)
{
    VideoPanel* page = BuildPage();
    FrameLimiterPanel* limiter = page->GetFrameLimiter();
    // The live defaults: limiter on, turbo 200 %, slow motion 50 %, base 100 %.
    EXPECT_FALSE(limiter->GetLimiterDisable()->GetValue());
    EXPECT_EQ(200, limiter->GetTurbo()->GetValue());
    EXPECT_EQ(50, limiter->GetSlomo()->GetValue());
    EXPECT_EQ(100, limiter->GetNominal()->GetValue());
    EXPECT_EQ(L"59.94", limiter->GetNtsc()->GetValue());
    EXPECT_EQ(L"50.00", limiter->GetPal()->GetValue());

    // The numbers below all differ from the defaults checked above, so a control that was loaded
    // can be told from one that was left alone.
    UiConfig preset;
    preset.EnablePresets = true;
    preset.Core.Gs.FrameLimitEnable = false;
    // The scalars are raw hundredths and the spins show whole percents, so raw 300 would read 300
    // if this value were loaded.
    preset.Framerate.TurboScalar = FixedInt<100>::FromRaw(300);
    preset.Framerate.SlomoScalar = FixedInt<100>::FromRaw(20);
    preset.Framerate.NominalScalar = FixedInt<100>::FromRaw(150);
    // The same fixed-point type shows here as text with two decimals: raw 6000 becomes "60.00" and
    // raw 4950 becomes "49.50".
    preset.Core.Gs.FramerateNTSC = FixedInt<100>::FromRaw(6000);
    preset.Core.Gs.FrameratePAL = FixedInt<100>::FromRaw(4950);
    preset.Core.Gs.SynchronousDURO = true;
    preset.Framerate.SkipOnLimit = true;
    // Two bits with separate jobs: one marks the load as a preset preview, the other lets it reach
    // the embedded sub-panels. The loads further down vary them to show the difference.
    page->LoadConfigIntoControls(preset, ApplicablePanelWithPreview::Preview_Preset |
                                             ApplicablePanelWithPreview::Preview_Embedded);

    EXPECT_FALSE(limiter->GetLimiterDisable()->GetValue()) << "not a preset's choice";
    EXPECT_EQ(200, limiter->GetTurbo()->GetValue());
    EXPECT_EQ(50, limiter->GetSlomo()->GetValue());
    // Turbo keeps both its value and its enabled state, as it stays the user's choice while a
    // preset is active.
    EXPECT_TRUE(limiter->GetTurbo()->IsThisEnabled());
    EXPECT_EQ(150, limiter->GetNominal()->GetValue());
    EXPECT_FALSE(limiter->GetNominal()->IsThisEnabled()) << "the preset governs the base rate";
    EXPECT_EQ(L"60.00", limiter->GetNtsc()->GetValue());
    EXPECT_EQ(L"49.50", limiter->GetPal()->GetValue());
    EXPECT_FALSE(limiter->GetNtsc()->IsThisEnabled());
    EXPECT_FALSE(limiter->GetPal()->IsThisEnabled());
    EXPECT_TRUE(page->GetSynchronousDuro()->GetValue());
    EXPECT_FALSE(page->GetSynchronousDuro()->IsThisEnabled());
    EXPECT_FALSE(page->GetDisableOutput()->IsThisEnabled());
    // SkipOnLimit alone is enough to select mode 2, constant skipping; the load table of the
    // skip-mode test covers the other combinations.
    EXPECT_EQ(2, page->GetFrameSkip()->GetMode()->GetSelection());
    EXPECT_FALSE(page->GetFrameSkip()->IsThisEnabled());

    // Without the embedded bit the sub-panels keep what they show.
    UiConfig other;
    // 90 differs from the 150 on display, so a load that wrongly reached the limiter would be
    // seen.
    other.Framerate.NominalScalar = FixedInt<100>::FromRaw(90);
    // With no flags the page still refreshes its own boxes: this record leaves presets at their
    // default, and the DURO box becomes usable again while the limiter keeps 150.
    page->LoadConfigIntoControls(other, 0);
    EXPECT_EQ(150, limiter->GetNominal()->GetValue());
    EXPECT_TRUE(page->GetSynchronousDuro()->IsThisEnabled());

    // The embedded panels always load as a preset preview, even when the page's own load is not.
    UiConfig another = preset;
    // The two new values separate the outcomes: the base rate must follow to 120, while turbo must
    // stay at 200 and not become 400.
    another.Framerate.NominalScalar = FixedInt<100>::FromRaw(120);
    another.Framerate.TurboScalar = FixedInt<100>::FromRaw(400);
    page->LoadConfigIntoControls(another, ApplicablePanelWithPreview::Preview_Embedded);
    EXPECT_EQ(200, limiter->GetTurbo()->GetValue());
    EXPECT_EQ(120, limiter->GetNominal()->GetValue());

    // A normal reload of the limiter loads its own choices too.
    limiter->LoadConfigIntoControls(preset, 0);
    // The box is the inverse of the setting: FrameLimitEnable is false in the preset, so "disable"
    // is ticked.
    EXPECT_TRUE(limiter->GetLimiterDisable()->GetValue());
    EXPECT_EQ(300, limiter->GetTurbo()->GetValue());
    EXPECT_EQ(20, limiter->GetSlomo()->GetValue());
}

TEST_F(VideoPanelTest, TheFrameRatesShowAsTextAndApplyBackUnchanged)
{
    VideoPanel* page = BuildPage();
    // Records each dialog that opens and answers it with OK, so an unexpected message is caught by
    // the check on seen.
    RecordingResponder popups([](size_t) { return wxID_OK; });
    ASSERT_TRUE(List().ApplyAll());
    EXPECT_TRUE(popups.seen.empty());
    // Taken after a first apply, so anything that apply settles is already in the snapshot and the
    // second one has to be an exact round trip.
    const UiConfig before = uiConfig();
    EXPECT_EQ(L"59.94", page->GetFrameLimiter()->GetNtsc()->GetValue());
    ASSERT_TRUE(List().ApplyAll());
    expectLiveRecord(before);
    // The raw value counts hundredths, so "59.94" must come back as exactly 5994; a conversion
    // that lost a fraction on the way would show here as a neighbouring number.
    EXPECT_EQ(5994, uiConfig().Core.Gs.FramerateNTSC.Raw);
    EXPECT_EQ(5000, uiConfig().Core.Gs.FrameratePAL.Raw);
}

TEST_F(VideoPanelTest, AFrameRateThatIsNoNumberRefusesShowsTheGsPageAndRollsEverythingBack)
{
    VideoPanel* page = BuildPage();
    FrameLimiterPanel* limiter = page->GetFrameLimiter();
    const UiConfig before = uiConfig();
    // The book starts on another page, which makes the selection of page 2 below an effect of the
    // refused apply.
    EXPECT_EQ(0, book->GetSelection());

    // The page's own box applies before the limiter refuses; the rollback takes it back too.
    page->GetSynchronousDuro()->SetValue(true);
    // This change sits in the same panel as the bad rate, so the full-record check also covers a
    // limiter that had written part of its values before refusing.
    limiter->GetLimiterDisable()->SetValue(true);
    // ChangeValue sets the text without sending a text event, so nothing can react to "abc" before
    // the apply parses it.
    limiter->GetNtsc()->ChangeValue(L"abc");
    RecordingResponder popups([](size_t) { return wxID_OK; });
    EXPECT_FALSE(List().ApplyAll());
    ASSERT_EQ(1u, popups.seen.size());
    EXPECT_EQ(L"Cannot apply settings...", popups.seen[0].title);
    // The user's message names neither field nor input; the typed texts appear in the diagnostic
    // message checked further down.
    EXPECT_TRUE(
        popups.seen[0].Shows(L"Error while parsing either NTSC or PAL framerate settings.  Settings must be "
                             L"valid floating point numerics."));
    EXPECT_EQ(2, book->GetSelection()) << "the GS page";
    expectLiveRecord(before);

    // ApplyAll turns the exception into a dialog and a false result. Applying the limiter directly
    // lets the exception itself be inspected.
    try {
        limiter->Apply();
        ADD_FAILURE() << "the limiter accepted \"abc\"";
    } catch (const Exception::CannotApplySettings& ex) {
        // The exception carries the limiter, the sub-panel that refused, and not the GS page that
        // contains it.
        EXPECT_EQ(limiter, ex.Panel());
        EXPECT_TRUE(ex.IsVerbose());
        // Both inputs are quoted although just one is bad: PAL still reads 50.00, so the text
        // alone does not say which field failed to parse.
        EXPECT_EQ(L"Error while parsing either NTSC or PAL framerate settings.\n\tNTSC Input = abc\n\tPAL "
                  L"Input  = 50.00",
                  ex.DiagMsg());
    }
}

TEST_F(VideoPanelTest, EachSkipModeSetsItsSwitchesAndTurboOnlyLeavesSkippingAsItWas)
{
    VideoPanel* page = BuildPage();
    FrameSkipPanel* skip = page->GetFrameSkip();
    EXPECT_EQ(L"Disabled [default]", skip->GetMode()->GetButton(0)->GetLabel());
    EXPECT_EQ(L"Skip when on Turbo only (TAB to enable)", skip->GetMode()->GetButton(1)->GetLabel());
    EXPECT_EQ(L"Constant skipping", skip->GetMode()->GetButton(2)->GetLabel());
    // No button is marked as the default item, even though the first label contains the word.
    EXPECT_EQ(-1, skip->GetMode()->GetDefaultItem());

    // One apply: the three switches beforehand, the mode picked, and the switches expected
    // afterwards.
    struct Row {
        const char* reason;
        bool limit, turbo, enable; // before
        int mode;
        bool limitAfter, turboAfter, enableAfter;
    };
    // Mode 0 clears all three switches and mode 2 sets them. Mode 1 clears SkipOnLimit, sets
    // SkipOnTurbo and does not touch FrameSkipEnable, which is why it needs two rows: true stays
    // true, and false stays false.
    const Row rows[] = {
        {"disabled from constant skipping", true, true, true, 0, false, false, false},
        {"turbo only after constant skipping keeps skipping on", true, true, true, 1, false, true, true},
        {"turbo only from disabled keeps it off", false, false, false, 1, false, true, false},
        {"constant skipping from disabled", false, false, false, 2, true, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reason);
        // A fresh record per row keeps the result of the previous row from becoming the starting
        // state of this one.
        uiConfig() = UiConfig();
        uiConfig().Framerate.SkipOnLimit = row.limit;
        uiConfig().Framerate.SkipOnTurbo = row.turbo;
        uiConfig().Core.Gs.FrameSkipEnable = row.enable;
        // Copied once the starting switches are in place, so any field Apply changes beyond the
        // five set below makes the comparison fail.
        UiConfig expected = uiConfig();
        expected.Framerate.SkipOnLimit = row.limitAfter;
        expected.Framerate.SkipOnTurbo = row.turboAfter;
        expected.Core.Gs.FrameSkipEnable = row.enableAfter;
        expected.Core.Gs.FramesToDraw = 3;
        expected.Core.Gs.FramesToSkip = 1;
        skip->GetMode()->SetSelection(row.mode);
        // The draw and skip counts are expected in the record for each mode, including "Disabled",
        // where no skipping takes place.
        skip->GetFramesToDraw()->SetValue(3);
        skip->GetFramesToSkip()->SetValue(1);
        skip->Apply();
        expectLiveRecord(expected);
    }

    struct Load {
        bool limit, turbo;
        int mode;
    };
    // SkipOnLimit takes precedence: with both switches on, the mode is 2 and not 1.
    // FrameSkipEnable is left unset in these records, so the selection must come from the two
    // switches alone.
    const Load loads[] = {{false, false, 0}, {false, true, 1}, {true, false, 2}, {true, true, 2}};
    for (const Load& row : loads) {
        SCOPED_TRACE(testing::Message() << row.limit << row.turbo);
        UiConfig record;
        record.Framerate.SkipOnLimit = row.limit;
        record.Framerate.SkipOnTurbo = row.turbo;
        // 4 and 5 differ from the 3 and 1 that the apply rows left in the spins, so stale values
        // cannot pass.
        record.Core.Gs.FramesToDraw = 4;
        record.Core.Gs.FramesToSkip = 5;
        skip->LoadConfigIntoControls(record, 0);
        EXPECT_EQ(row.mode, skip->GetMode()->GetSelection());
        EXPECT_EQ(4, skip->GetFramesToDraw()->GetValue());
        EXPECT_EQ(5, skip->GetFramesToSkip()->GetValue());
    }
}

TEST_F(VideoPanelTest, ASlowMotionBelowFivePercentIsRaisedOnApplyAndShownRaised)
{
    VideoPanel* page = BuildPage();
    FrameLimiterPanel* limiter = page->GetFrameLimiter();
    // 3 lies inside the spin's range of 1 to 1000, so the control accepts it and the raise to 5
    // has to come from applying.
    limiter->GetSlomo()->SetValue(3);
    EXPECT_EQ(3, limiter->GetSlomo()->GetValue()) << "within the spin's range";
    limiter->GetLimiterDisable()->SetValue(true);
    page->GetDisableOutput()->SetValue(true);
    RecordingResponder popups([](size_t) { return wxID_OK; });
    ASSERT_TRUE(List().ApplyAll());
    EXPECT_TRUE(popups.seen.empty());
    EXPECT_EQ(5, uiConfig().Framerate.SlomoScalar.Raw);
    // The record alone being corrected is not enough: the control must also move from 3 to 5, or
    // the user would see a value that is not in force.
    EXPECT_EQ(5, limiter->GetSlomo()->GetValue()) << "reloaded after the settings were applied";
    // The tick is inverted on its way into the record: "disable" on means FrameLimitEnable off.
    EXPECT_FALSE(uiConfig().Core.Gs.FrameLimitEnable) << "\"Disable Framelimiting\"";
    EXPECT_TRUE(uiConfig().Core.Gs.DisableOutput);
    // The untouched box stays off, which shows that DisableOutput was not written to its
    // neighbour's setting.
    EXPECT_FALSE(uiConfig().Core.Gs.SynchronousDURO);
}

TEST_F(VideoPanelTest, TheControlsCarryTheirNamesTextsAndRanges)
{
    VideoPanel* page = BuildPage();
    FrameLimiterPanel* limiter = page->GetFrameLimiter();
    struct Spin {
        wxSpinCtrl* spin;
        int min, max;
    };
    const Spin spins[] = {{limiter->GetNominal(), 10, 1000},
                          {limiter->GetSlomo(), 1, 1000},
                          {limiter->GetTurbo(), 10, 1000},
                          {page->GetFrameSkip()->GetFramesToDraw(), 0, 100},
                          {page->GetFrameSkip()->GetFramesToSkip(), 0, 100}};
    // Widths are measured in the panel's own font instead of being fixed, so the expectation
    // follows the platform's text size: seven zeros plus 28 pixels.
    const int sevenDigits = limiter->GetTextExtent(L"0000000").GetWidth() + 28;
    for (const Spin& s : spins) {
        EXPECT_EQ(L"wxSpinCtrl", s.spin->GetName());
        EXPECT_EQ(s.min, s.spin->GetMin());
        EXPECT_EQ(s.max, s.spin->GetMax());
        // EXPECT_LE takes the smaller side first, so this asks for at least that width; the text
        // fields below must match it exactly.
        EXPECT_LE(sevenDigits, s.spin->GetMinSize().GetWidth());
    }
    for (wxTextCtrl* field : {limiter->GetNtsc(), limiter->GetPal()}) {
        // "text" and "wxSpinCtrl" are the names wxWidgets gives these controls when none is
        // passed.
        EXPECT_EQ(L"text", field->GetName());
        EXPECT_TRUE(field->HasFlag(wxTE_RIGHT));
        EXPECT_EQ(sevenDigits, field->GetMinSize().GetWidth());
    }
    EXPECT_LE(280, limiter->GetMinSize().GetWidth());
    EXPECT_LE(350, page->GetFrameSkip()->GetMinSize().GetWidth());

    struct Box {
        CheckBoxWithSubText* box;
        const wchar_t* label;
        const wchar_t* subText;
        const wchar_t* toolTip;
    };
    const Box boxes[] = {
        {limiter->GetLimiterDisable(), L"Disable Framelimiting",
         L"Useful for running benchmarks. Toggle this option in-game by pressing F4.",
         L"Note that when Framelimiting is disabled, Turbo and SlowMotion modes will not be available "
         L"either."},
        {page->GetSynchronousDuro(), L"Use Synchronized DURO",
         L"For troubleshooting potential bugs in the DURO only, as it is potentially very slow.",
         L"Enable this if you think DURO thread sync is causing crashes or graphical errors."},
        {page->GetDisableOutput(), L"Disable all GS output",
         L"Completely disables all GS plugin activity; ideal for benchmarking EEcore components.",
         L"Removes any benchmark noise caused by the DURO thread or GPU overhead.  This option is best used "
         L"in "
         L"conjunction with savestates: save a state at an ideal scene, enable this option, and re-load the "
         L"savestate.\n\nWarning: This option can be enabled on-the-fly but typically cannot be disabled "
         L"on-the-fly (video will typically be garbage)."},
    };
    for (const Box& b : boxes) {
        SCOPED_TRACE(b.label);
        EXPECT_EQ(b.label, b.box->GetCheckBox()->GetLabel());
        // A fatal check, because the next line dereferences the sub-text; the tooltip is guarded
        // in the same way.
        ASSERT_NE(nullptr, b.box->GetSubText());
        EXPECT_EQ(b.subText, b.box->GetSubText()->GetLabel());
        ASSERT_NE(nullptr, b.box->GetCheckBox()->GetToolTip());
        // The tooltip is stored with line breaks already inserted, so the expected text goes
        // through the same wrapping, for the same box, before the two are compared.
        EXPECT_EQ(guiWrapToolTipText(b.box, b.toolTip), b.box->GetCheckBox()->GetToolTip()->GetTip());
    }
}

} // namespace
