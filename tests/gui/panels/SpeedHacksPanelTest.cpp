// The Speedhacks page in a real settings dialog: what a record, a preset preview and the master
// switch leave shown and editable, what the page stores, the sliders' steps (the rule, and the
// native GTK step that already moved the slider), the descriptions, and Restore Defaults.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <wx/button.h>
#include <wx/slider.h>
#include <wx/tooltip.h>

#include "EmulationPagesTestSupport.h"
#include "gui/LudraApp.h"
#include "gui/dialogs/WrappingText.h"
#include "gui/panels/HelperControls.h"
#include "gui/panels/SpeedHacksPanel.h"

namespace
{

// What the page shows: values, and whether each control itself is enabled (the master's greying
// of the columns is checked apart).
struct Shown {
    // Show() and the expected values in the tests fill this struct by position: eight values, then
    // eight enabled flags in the same sequence. Swapping two bools still compiles and silently
    // changes what is compared, so a reordering here has to be repeated in Show() and in each
    // brace list.
    bool master;
    // Raw slider positions, not stored rates. The EE slider starts at 1, so position 3 stands for
    // a stored rate of 2, while the VU position is stored unchanged.
    int ee, vu;
    bool intc, waitLoop, fastCdvd, flagHack, mtvu;
    // Taken with IsThisEnabled(), which ignores the parents, so a control in a greyed column still
    // counts as enabled here unless it was disabled itself.
    bool masterOn, eeOn, vuOn, intcOn, waitLoopOn, fastCdvdOn, flagHackOn, mtvuOn;
};

// Lets EXPECT_EQ compare a whole page at once. A member added to Shown but not here would never be
// compared, and tests about it would pass regardless.
bool operator==(const Shown& a, const Shown& b)
{
    return a.master == b.master && a.ee == b.ee && a.vu == b.vu && a.intc == b.intc &&
           a.waitLoop == b.waitLoop && a.fastCdvd == b.fastCdvd && a.flagHack == b.flagHack &&
           a.mtvu == b.mtvu && a.masterOn == b.masterOn && a.eeOn == b.eeOn && a.vuOn == b.vuOn &&
           a.intcOn == b.intcOn && a.waitLoopOn == b.waitLoopOn && a.fastCdvdOn == b.fastCdvdOn &&
           a.flagHackOn == b.flagHackOn && a.mtvuOn == b.mtvuOn;
}

// GoogleTest finds this operator through the argument's namespace and uses it in failure messages;
// without it a mismatch would be printed as raw bytes.
std::ostream& operator<<(std::ostream& out, const Shown& s)
{
    return out << "master " << s.master << " ee " << s.ee << " vu " << s.vu << " intc " << s.intc << " wait "
               << s.waitLoop << " cdvd " << s.fastCdvd << " flag " << s.flagHack << " mtvu " << s.mtvu
               << " | enabled: master " << s.masterOn << " ee " << s.eeOn << " vu " << s.vuOn << " intc "
               << s.intcOn << " wait " << s.waitLoopOn << " cdvd " << s.fastCdvdOn << " flag " << s.flagHackOn
               << " mtvu " << s.mtvuOn;
}

// Two views of the page are needed together: Show() gives each control's own state and
// ColumnsEnabled() the state inherited through the grid. A control may be enabled itself and still
// be unusable because its column is grey.
class SpeedHacksPanelTest : public EmulationPageTest
{
protected:
    // The overrides belong to the application object, not to this fixture, so they are put back to
    // their default state here. Otherwise the DisableSpeedhacks flag that the apply test sets
    // could reach a later test.
    void TearDown() override
    {
        ludraApp().Overrides = RunOverrides();
        EmulationPageTest::TearDown();
    }
    static Shown Show(const SpeedHacksPanel* p)
    {
        // The order must match the members of Shown. IsThisEnabled() rather than IsEnabled() keeps
        // the master's greying out of the picture, so a failure points either at a control or at
        // its column, not at a mixture of both.
        return {p->GetMaster()->GetValue(),          p->GetEESlider()->GetValue(),
                p->GetVUSlider()->GetValue(),        p->GetIntcStat()->GetValue(),
                p->GetWaitLoop()->GetValue(),        p->GetFastCdvd()->GetValue(),
                p->GetVuFlagHack()->GetValue(),      p->GetVuThread()->GetValue(),
                p->GetMaster()->IsThisEnabled(),     p->GetEESlider()->IsThisEnabled(),
                p->GetVUSlider()->IsThisEnabled(),   p->GetIntcStat()->IsThisEnabled(),
                p->GetWaitLoop()->IsThisEnabled(),   p->GetFastCdvd()->IsThisEnabled(),
                p->GetVuFlagHack()->IsThisEnabled(), p->GetVuThread()->IsThisEnabled()};
    }
    // 1 when every window of the two-column grid is enabled, 0 when every one is disabled, -1 for a
    // mixture; the controls in the columns follow (IsEnabled counts the parents).
    static int ColumnsEnabled(const SpeedHacksPanel* p)
    {
        // Both counters at zero would fall into the "all enabled" branch below, but the
        // expectation of two columns has failed by then.
        int enabled = 0, disabled = 0;
        // The conditional picks which counter to increment. Sizer items without a window, such as
        // spacers, are skipped and count for neither side.
        for (wxSizerItem* item : p->GetColumns()->GetChildren())
            if (wxWindow* w = item->GetWindow()) (w->IsEnabled() ? enabled : disabled)++;
        EXPECT_EQ(2, enabled + disabled) << "two columns";
        // The button is checked in both directions because it sits inside the columns and has to
        // follow them. The sliders and boxes are not checked on this side, since presets may grey
        // them even in enabled columns.
        if (disabled == 0) EXPECT_TRUE(p->GetRestoreDefaults()->IsEnabled());
        // IsEnabled() takes the parents into account, so a control outside the greyed columns
        // would show up here. One control of each kind stands for the rest: a slider, a box and
        // the button.
        if (enabled == 0)
            for (wxWindow* w :
                 {static_cast<wxWindow*>(p->GetEESlider()), static_cast<wxWindow*>(p->GetVuThread()),
                  static_cast<wxWindow*>(p->GetRestoreDefaults())})
                EXPECT_FALSE(w->IsEnabled());
        return disabled == 0 ? 1 : enabled == 0 ? 0 : -1;
    }
    // SetValue() changes the box without sending an event, so the checkbox event is sent by hand
    // afterwards, as a click would do. With SetValue() alone the page would not hear of the change
    // and the columns would stay as they were.
    static void ClickMaster(SpeedHacksPanel* panel, bool checked)
    {
        wxCheckBox* box = panel->GetMaster()->GetCheckBox();
        box->SetValue(checked);
        sendCommandEvent(box, wxEVT_CHECKBOX, checked);
    }
    // A GtkRange step as its key bindings send it (PageDown: a page forward).
    static void NativeStep(wxSlider* slider, GtkScrollType type)
    {
        // The signal goes to the GTK widget inside the wxSlider, so GTK moves the slider itself
        // first and wxWidgets then reports it as a scroll event. A wx event made by hand would
        // skip that first move.
        g_signal_emit_by_name(GTK_RANGE(slider->m_scale), "move-slider", type);
    }
};

TEST_F(SpeedHacksPanelTest, ARecordIsShownWithThePresetsGreyingAllButTheVu1ThreadWhichAPreviewLeavesAlone)
{
    SpeedHacksPanel* panel = Build<SpeedHacksPanel>();
    // The live defaults: hacks on, EE rate 0 (slider 1), no stealing, INTC, wait loop and flag hack.
    const Shown defaults = {true, 1,    0,    true, true, false, true, false,
                            true, true, true, true, true, true,  true, true};
    ASSERT_EQ(defaults, Show(panel));

    // Differs from the shown defaults everywhere.
    UiConfig record;
    // The flag byte is the complement of the defaults: INTC, wait loop and flag hack are bits 1 to
    // 3, or 0x0E, and 0x0E ^ 0x1F = 0x11. A control that the load forgets therefore keeps a
    // visibly wrong value.
    record.EnableSpeedHacks = false;
    record.Core.Speedhacks.EECycleRate = 2;
    record.Core.Speedhacks.VUCycleSteal = 2;
    record.Core.Speedhacks.bitset = 0x11; // fast CDVD and the VU1 thread only: every bit flipped

    struct Row {
        bool presets;
        int flags;
        bool mtvu; // the VU1 thread box afterwards
    };
    const Row rows[] = {
        {false, 0, true},  // all shown, all editable
        {false, 1, false}, // a preview keeps the VU1 thread box
        {true, 0, true},   // presets grey all but the VU1 thread box
        {true, 1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "presets " << row.presets << " flags " << row.flags);
        // Each row starts from the defaults because a preview leaves the VU1 thread box as it was.
        // Without this reset, row 2 would inherit the tick that row 1 loaded and its expected
        // false would not hold.
        panel->LoadConfigIntoControls(UiConfig(), 0);
        ASSERT_EQ(defaults, Show(panel));

        record.EnablePresets = row.presets;
        panel->LoadConfigIntoControls(record, row.flags);
        // Presets disable the controls themselves, the master box included; the last flag in the
        // list below is a constant true because the VU1 thread box is exempt.
        const bool free = !row.presets;
        // EE rate 2 becomes slider position 3, VU stealing 2 stays 2, and 0x11 ticks fast CDVD
        // while clearing INTC, wait loop and flag hack. Only the VU1 thread value depends on the
        // row.
        const Shown expected = {false, 3,    2,    false, false, true, false, row.mtvu,
                                free,  free, free, free,  free,  free, free,  true};
        EXPECT_EQ(expected, Show(panel));
        EXPECT_EQ(0, ColumnsEnabled(panel)) << "the master is off";
    }

    // In the loop the master was off, so the columns were grey whatever the presets said. Turning
    // it on separates the two causes: the columns become usable while the controls that presets
    // grey stay disabled by themselves.
    record.EnableSpeedHacks = true;
    record.EnablePresets = true;
    panel->LoadConfigIntoControls(record, 0);
    EXPECT_EQ(1, ColumnsEnabled(panel)) << "with the master on the columns are usable";
    EXPECT_TRUE(panel->GetVuThread()->IsEnabled());
    EXPECT_FALSE(panel->GetEESlider()->IsEnabled()) << "but what presets grey";
}

TEST_F(SpeedHacksPanelTest, TheMasterGreysBothColumnsAndKeepsTheirValues)
{
    SpeedHacksPanel* panel = Build<SpeedHacksPanel>();
    UiConfig record;
    record.Core.Speedhacks.EECycleRate = 1;
    record.Core.Speedhacks.VUCycleSteal = 3;
    // 0x15 = 0x01 + 0x04 + 0x10. With EE rate 1 and VU stealing 3, both sliders also stand away
    // from their defaults, so a reset to defaults on the click would be noticed.
    record.Core.Speedhacks.bitset = 0x15; // fast CDVD, wait loop, the VU1 thread
    panel->LoadConfigIntoControls(record, 0);
    const Shown before = Show(panel);
    ASSERT_EQ(1, ColumnsEnabled(panel));

    ClickMaster(panel, false);
    EXPECT_EQ(0, ColumnsEnabled(panel));
    Shown after = Show(panel);
    // The master is the one member meant to differ, so it is set back before the comparison; any
    // other difference, in a value or in a control's own enabled flag, fails the test.
    after.master = true;
    EXPECT_EQ(before, after) << "only the master changed";

    ClickMaster(panel, true);
    EXPECT_EQ(1, ColumnsEnabled(panel));
}

TEST_F(SpeedHacksPanelTest, ApplyStoresEveryControlAlsoWithTheMasterOffAndEndsTheCommandLinesNoHacks)
{
    SpeedHacksPanel* panel = Build<SpeedHacksPanel>();
    ludraApp().Overrides.DisableSpeedhacks = true; // as after "nohacks"
    struct Row {
        bool master;
        int ee, vu;
        bool intc, waitLoop, fastCdvd, flagHack, mtvu;
        // The bit order is not the order of the bools above: fastCdvd is the third bool but bit 0,
        // and intc is the first bool but bit 1.
        u32 bits;  // the flag byte by hand: fast CDVD 0, INTC 1, wait loop 2, flag hack 3, VU1 thread 4
        u8 eeRate; // slider - 1
        const char* why;
    };
    // In the second row INTC and the flag hack give 0x02 + 0x08 = 0x0A, and slider position 2
    // gives EE rate 1. The last row covers the lowest positions, where slider 1 must be stored as
    // 0.
    const Row rows[] = {
        {true, 3, 2, false, true, true, false, true, 0x15, 2, "the top EE rate, three hacks"},
        {false, 2, 3, true, false, false, true, false, 0x0A, 1, "master off: every value still stored"},
        {true, 1, 0, true, true, true, true, true, 0x1F, 0, "every hack"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // Each successful apply clears the override, so it has to be set again for every row;
        // otherwise the check at the end of the loop would mean something in the first row only.
        ludraApp().Overrides.DisableSpeedhacks = true;
        // These calls send no events, so the page has to read its controls when it is applied; it
        // cannot rely on having seen a click or a scroll.
        panel->GetMaster()->SetValue(row.master);
        panel->GetEESlider()->SetValue(row.ee);
        panel->GetVUSlider()->SetValue(row.vu);
        panel->GetIntcStat()->SetValue(row.intc);
        panel->GetWaitLoop()->SetValue(row.waitLoop);
        panel->GetFastCdvd()->SetValue(row.fastCdvd);
        panel->GetVuFlagHack()->SetValue(row.flagHack);
        panel->GetVuThread()->SetValue(row.mtvu);

        // The expectation starts from the live record as the previous row left it, and only the
        // fields of this page are replaced. Any other setting that the apply disturbed would show
        // up as a difference.
        UiConfig expected = uiConfig();
        expected.EnableSpeedHacks = row.master;
        expected.Core.Speedhacks.bitset = row.bits;
        expected.Core.Speedhacks.EECycleRate = row.eeRate;
        expected.Core.Speedhacks.VUCycleSteal = static_cast<u8>(row.vu);
        // Applying a record hands the core the front end's BIOS file.
        expected.Core.BiosFilename = wxFileName(expected.BiosFilePath());
        // Answers any message box with OK and records it, so an unexpected popup is reported by
        // the check on seen and does not block the run.
        RecordingResponder popups([](size_t) { return wxID_OK; });
        ASSERT_TRUE(List().ApplyAll());
        EXPECT_TRUE(popups.seen.empty());
        expectLiveRecord(expected);
        EXPECT_FALSE(ludraApp().Overrides.DisableSpeedhacks) << "the configured hacks count now";
    }
}

TEST_F(SpeedHacksPanelTest, AStepMovesOnePositionWithinTheRange)
{
    struct Row {
        int value, minimum, maximum;
        wxEventType kind;
        // True when value is the position after GTK's own move, false when the step has still to
        // be taken.
        bool nativeStepDone;
        int expected;
        const char* why;
    };
    // Up means towards the minimum and down towards the maximum. A relative step moves by one and
    // is clamped: 3 in 0..3 stays 3. If the native step is done, the value is kept, so 2 stays 2
    // and does not become 3. Top and bottom name a fixed end, so they give the same answer whether
    // or not GTK has moved already.
    const Row rows[] = {
        {1, 1, 3, wxEVT_SCROLL_LINEUP, false, 1, "EE at its minimum stays"},
        {1, 1, 3, wxEVT_SCROLL_PAGEDOWN, false, 2, "a page is one position"},
        {2, 1, 3, wxEVT_SCROLL_PAGEUP, false, 1, "a page up is one position"},
        {3, 0, 3, wxEVT_SCROLL_LINEDOWN, false, 3, "VU at its maximum stays"},
        {3, 0, 3, wxEVT_SCROLL_PAGEDOWN, false, 3, ""},
        {0, 0, 3, wxEVT_SCROLL_LINEDOWN, false, 1, ""},
        {2, 1, 3, wxEVT_SCROLL_TOP, false, 1, "top: the minimum"},
        {1, 0, 3, wxEVT_SCROLL_BOTTOM, false, 3, "bottom: the maximum"},
        {2, 1, 3, wxEVT_SCROLL_PAGEDOWN, true, 2, "the slider already moved from 1"},
        {3, 0, 3, wxEVT_SCROLL_LINEDOWN, true, 3, "already at the maximum"},
        {2, 0, 3, wxEVT_SCROLL_TOP, true, 0, "top stays the minimum"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << row.value << " in " << row.minimum << ".." << row.maximum << " " << row.why);
        EXPECT_EQ(row.expected,
                  speedHackSliderStep(row.value, row.minimum, row.maximum, row.kind, row.nativeStepDone));
    }
}

TEST_F(SpeedHacksPanelTest, ANativePageStepMovesTheVuSliderOnePositionAndRefreshesItsDescription)
{
    SpeedHacksPanel* panel = Build<SpeedHacksPanel>();
    wxSlider* vu = panel->GetVUSlider();
    ASSERT_EQ(0, vu->GetValue());
    int steps = 0;
    // Counts the events and then skips them. Without Skip() this handler would consume the event,
    // and the page's own reaction, which the checks below depend on, would not run.
    vu->Bind(wxEVT_SCROLL_PAGEDOWN, [&](wxScrollEvent& event) {
        ++steps;
        event.Skip();
    });

    NativeStep(vu, GTK_SCROLL_PAGE_FORWARD);
    EXPECT_EQ(1, steps) << "GTK reported the key as a page step";
    // GTK's move and the page's step rule both act on this one key press, and together they must
    // come to a single position, from 0 to 1.
    EXPECT_EQ(1, vu->GetValue());
    EXPECT_EQ(L"1 - Mild VU Cycle Stealing.  Lower compatibility, but some speedup for most games.",
              panel->GetVUDescription()->GetLabel());

    // At the maximum neither GTK nor the page may push the value further.
    vu->SetValue(3);
    NativeStep(vu, GTK_SCROLL_PAGE_FORWARD);
    EXPECT_EQ(3, vu->GetValue());

    wxSlider* ee = panel->GetEESlider();
    // The EE slider starts at 1, so this runs 1 to 2, then to the end at 3, then one back to 2.
    // Coming back from 3 shows that the description follows the last step and is not left over
    // from the first.
    NativeStep(ee, GTK_SCROLL_PAGE_FORWARD);
    EXPECT_EQ(2, ee->GetValue());
    NativeStep(ee, GTK_SCROLL_END);
    EXPECT_EQ(3, ee->GetValue());
    NativeStep(ee, GTK_SCROLL_STEP_BACKWARD);
    EXPECT_EQ(2, ee->GetValue());
    EXPECT_EQ(
        L"2 - Reduces the EE's cyclerate by about 33%.  Mild speedup for most games with high compatibility.",
        panel->GetEEDescription()->GetLabel());
}

TEST_F(SpeedHacksPanelTest, EachSliderValueHasItsRedDescription)
{
    SpeedHacksPanel* panel = Build<SpeedHacksPanel>();
    const wxString unreachable = L"Unreachable Warning Suppressor!!";
    struct Row {
        bool ee;
        int value;
        const wchar_t* text;
    };
    const Row rows[] = {
        {true, 1,
         L"1 - Default cyclerate. This closely matches the actual speed of a real PS2 EmotionEngine."},
        {true, 2,
         L"2 - Reduces the EE's cyclerate by about 33%.  Mild speedup for most games with high "
         L"compatibility."},
        {true, 3,
         L"3 - Reduces the EE's cyclerate by about 50%.  Moderate speedup, but *will* cause stuttering "
         L"audio on many FMVs."},
        {false, 0, L"0 - Disables VU Cycle Stealing.  Most compatible setting!"},
        {false, 1, L"1 - Mild VU Cycle Stealing.  Lower compatibility, but some speedup for most games."},
        {false, 2,
         L"2 - Moderate VU Cycle Stealing.  Even lower compatibility, but significant speedups in some "
         L"games."},
        {false, 3,
         L"3 - Maximum VU Cycle Stealing.  Usefulness is limited, as this will cause flickering visuals "
         L"or slowdown in most games."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << (row.ee ? "EE " : "VU ") << row.value);
        wxSlider* slider = row.ee ? panel->GetEESlider() : panel->GetVUSlider();
        WrappingStaticText* text = row.ee ? panel->GetEEDescription() : panel->GetVUDescription();
        // Setting the value alone sends nothing, so the text is refreshed only by the scroll event
        // that follows.
        slider->SetValue(row.value);
        wxScrollEvent changed(wxEVT_SCROLL_CHANGED, slider->GetId(), row.value);
        // An event built by hand has no source until one is set. Handlers that ask the event for
        // its object need it to tell the EE slider from the VU slider.
        changed.SetEventObject(slider);
        slider->GetEventHandler()->ProcessEvent(changed);
        EXPECT_EQ(row.text, text->GetLabel());
        EXPECT_EQ(*wxRED, text->GetForegroundColour());
    }
    // Values just outside each range get the fallback text: 0 and 4 around the EE range 1..3, and
    // -1 and 4 around the VU range 0..3.
    EXPECT_EQ(unreachable, SpeedHacksPanel::EECycleRateDescription(0));
    EXPECT_EQ(unreachable, SpeedHacksPanel::EECycleRateDescription(4));
    EXPECT_EQ(unreachable, SpeedHacksPanel::VUCycleStealDescription(4));
    EXPECT_EQ(unreachable, SpeedHacksPanel::VUCycleStealDescription(-1));
}

TEST_F(SpeedHacksPanelTest, RestoreDefaultsShowsTheDefaultsFreeOfPresetsAndWritesNothing)
{
    // A reference to the live record, not a copy, so the assignments here and further down change
    // what the page finds when it is built and when the button is pressed.
    UiConfig& live = uiConfig();
    live.EnablePresets = true;
    live.EnableSpeedHacks = true;
    live.Core.Speedhacks.bitset = 0;
    live.Core.Speedhacks.EECycleRate = 2;
    live.Core.Speedhacks.VUCycleSteal = 3;
    SpeedHacksPanel* panel = Build<SpeedHacksPanel>();
    ASSERT_FALSE(panel->GetEESlider()->IsThisEnabled()) << "a preset governs the page";
    // Sets the box apart from the live setting, which stays true. Only then can the later check
    // tell whether the button restores the master from the live record or leaves the box alone.
    ClickMaster(panel, false);
    // A copy, taken after the click, to prove that neither the button nor the defaults it shows
    // reach the live record before an apply.
    const UiConfig before = uiConfig();

    sendCommandEvent(panel->GetRestoreDefaults(), wxEVT_BUTTON);
    // The sliders and boxes come from the defaults and not from the live rates 2 and 3, and every
    // control is enabled although the live record still has presets on.
    const Shown defaults = {true, 1,    0,    true, true, false, true, false,
                            true, true, true, true, true, true,  true, true};
    EXPECT_EQ(defaults, Show(panel)) << "the master shows the live choice";
    EXPECT_EQ(1, ColumnsEnabled(panel));
    expectLiveRecord(before);

    // The second press shows that the master really follows the live record: with hacks off there
    // it comes up unticked and greys the columns, though the defaults have it on.
    live.EnableSpeedHacks = false;
    sendCommandEvent(panel->GetRestoreDefaults(), wxEVT_BUTTON);
    EXPECT_FALSE(panel->GetMaster()->GetValue());
    EXPECT_EQ(0, ColumnsEnabled(panel));
}

TEST_F(SpeedHacksPanelTest, TheBoxesCarryTheirLabelsSubTextsAndToolTips)
{
    SpeedHacksPanel* panel = Build<SpeedHacksPanel>();
    struct Row {
        CheckBoxWithSubText* box;
        const wchar_t* label;
        const wchar_t* subText;
        const wchar_t* toolTip;
    };
    const Row rows[] = {
        {panel->GetMaster(), L"Enable speedhacks",
         L"Speedhacks usually improve emulation speed, but can cause glitches, broken audio, and false FPS "
         L"readings.  When having emulation problems, disable this panel first.",
         L"A safe and easy way to make sure that all speedhacks are completely disabled."},
        {panel->GetIntcStat(), L"Enable INTC Spin Detection",
         L"Huge speedup for some games, with almost no compatibility side effects. [Recommended]",
         L"This hack works best for games that use the INTC Status register to wait for vsyncs, which "
         L"includes "
         L"primarily non-3D RPG titles. Games that do not use this method of vsync will see little or no "
         L"speedup "
         L"from this hack."},
        {panel->GetWaitLoop(), L"Enable Wait Loop Detection",
         L"Moderate speedup for some games, with no known side effects. [Recommended]",
         L"Primarily targetting the EE idle loop at address 0x81FC0 in the kernel, this hack attempts to "
         L"detect "
         L"loops whose bodies are guaranteed to result in the same machine state for every iteration until a "
         L"scheduled event triggers emulation of another unit.  After a single iteration of such loops, we "
         L"advance to the time of the next event or the end of the processor's timeslice, whichever comes "
         L"first."},
        {panel->GetFastCdvd(), L"Enable fast CDVD",
         L"Fast disc access, less loading times. [Not Recommended]",
         L"Check HDLoader compatibility lists for known games that have issues with this. (Often marked as "
         L"needing 'mode 1' or 'slow DVD'"},
        {panel->GetVuFlagHack(), L"mVU Flag Hack",
         L"Good Speedup and High Compatibility; may cause bad graphics... [Recommended]",
         L"Updates Status Flags only on blocks which will read them, instead of all the time. This is safe "
         L"most "
         L"of the time, and Super VU does something similar by default."},
        {panel->GetVuThread(), L"MTVU (Multi-Threaded microVU1)",
         L"Good Speedup and High Compatibility; may cause hanging... [Recommended if 3+ cores]",
         L"Runs VU1 on its own thread (microVU1-only). Generally a speedup on CPUs with 3 or more cores. "
         L"This is "
         L"safe for most games, but a few games are incompatible and may hang. In the case of GS limited "
         L"games, "
         L"it may be a slowdown (especially on dual core CPUs)."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(wxString(row.label));
        EXPECT_EQ(row.label, row.box->GetCheckBox()->GetLabel());
        // ASSERT, not EXPECT, because the next line dereferences the pointer; the same holds for
        // the tool tip.
        ASSERT_NE(nullptr, row.box->GetSubText());
        EXPECT_EQ(row.subText, row.box->GetSubText()->GetLabel());
        ASSERT_NE(nullptr, row.box->GetCheckBox()->GetToolTip());
        // The expected text goes through the same wrapping function as the page's, so the
        // comparison does not depend on where the lines happen to break.
        EXPECT_EQ(guiWrapToolTipText(row.box, row.toolTip), row.box->GetCheckBox()->GetToolTip()->GetTip());
    }

    const wxString eeTip = L"Setting higher values on this slider effectively reduces the clock speed of the "
                           L"EmotionEngine's R5900 "
                           L"core cpu, and typically brings big speedups to games that fail to utilize the "
                           L"full potential of the "
                           L"real PS2 hardware.";
    // The casts give the brace list a single element type; the slider and its description are
    // different classes and the loop could not deduce one.
    for (wxWindow* w :
         {static_cast<wxWindow*>(panel->GetEESlider()), static_cast<wxWindow*>(panel->GetEEDescription())}) {
        ASSERT_NE(nullptr, w->GetToolTip());
        EXPECT_EQ(guiWrapToolTipText(w, eeTip), w->GetToolTip()->GetTip());
    }
    wxButton* restore = panel->GetRestoreDefaults();
    EXPECT_EQ(5108, restore->GetId());
    EXPECT_EQ(L"Restore Defaults", restore->GetLabel());
    ASSERT_NE(nullptr, restore->GetToolTip());
    EXPECT_EQ(guiWrapToolTipText(restore,
                                 L"Resets all speedhack options to their defaults, which consequently "
                                 L"turns them all OFF."),
              restore->GetToolTip()->GetTip());
    EXPECT_EQ(L"slider", panel->GetEESlider()->GetName());
    EXPECT_EQ(L"slider", panel->GetVUSlider()->GetName());
    // The EE minimum of 1 is what makes the stored rate the slider position minus one; changing
    // the range here would shift the stored values and the descriptions as well.
    EXPECT_EQ(1, panel->GetEESlider()->GetMin());
    EXPECT_EQ(3, panel->GetEESlider()->GetMax());
    EXPECT_EQ(0, panel->GetVUSlider()->GetMin());
    EXPECT_EQ(3, panel->GetVUSlider()->GetMax());
}

} // namespace
