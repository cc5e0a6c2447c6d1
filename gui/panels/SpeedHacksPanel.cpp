/*
 * Builds the speed hacks page and carries values between its controls and the UI configuration.
 * LoadConfigIntoControls fills the controls from whatever configuration it is given, and Apply
 * writes them back into uiConfig(). Step events on either slider go through speedHackSliderStep,
 * which settles the new position, while the separate change events refresh the text under the
 * slider. The EE slider stands one above the stored rate, so loading and applying must shift it in
 * opposite directions. Two independent conditions can disable a control: its own state, set when a
 * configuration is loaded, and that of its column, which follows the master box.
 */
#include "gui/panels/SpeedHacksPanel.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/statline.h>

#include "Utilities/Translation.h"
#include "gui/AppConfig.h"
#include "gui/LudraApp.h"
#include "gui/panels/HelperControls.h"

// The restore button is created with this id and its click is bound by it, so the build stops if
// the library's number differs.
static_assert(wxID_DEFAULT == 5108, "the defaults button's id");

// Up means towards the minimum, as in wxWidgets' scroll events. In the range 1 to 3 without a
// native step, a page down at 2 gives 3; another at 3 passes both conditions by and reaches the
// clamp, which returns 3 again.
int speedHackSliderStep(int value, int minimum, int maximum, wxEventType kind, bool nativeStepDone)
{
    // The two ends are absolute targets, so they need no regard for whether the slider has already
    // moved.
    if (kind == wxEVT_SCROLL_TOP) return minimum;
    if (kind == wxEVT_SCROLL_BOTTOM) return maximum;
    const bool up = kind == wxEVT_SCROLL_LINEUP || kind == wxEVT_SCROLL_PAGEUP;
    const bool down = kind == wxEVT_SCROLL_LINEDOWN || kind == wxEVT_SCROLL_PAGEDOWN;
    // After a native step the value already includes the move; adding one here would make a single
    // key press count twice.
    if (!nativeStepDone) {
        if (up && value > minimum) return value - 1;
        if (down && value < maximum) return value + 1;
    }
    // This is reached after a native step, by a step that is already at its end of the range, and
    // by event kinds that are not steps, which leave a value within range unchanged.
    return std::clamp(value, minimum, maximum);
}

namespace
{
// GTK's range moves by its own line or page size before it reports a step; with both sizes 1
// that move is the one position a step should make.
#ifdef __WXGTK__
constexpr bool nativeSliderSteps = true;
#else
// With false, speedHackSliderStep adds or subtracts the one position itself.
constexpr bool nativeSliderSteps = false;
#endif

// A framed group of a column, expanded with a 4-pixel border.
wxStaticBoxSizer* columnBox(wxPanelWithHelpers& column, const wxString& label)
{
    // The sizer creates its static box as a child of the column. The controls later put into the
    // group are given the column as parent too, so they are siblings of the box, not its children.
    wxStaticBoxSizer* box = new wxStaticBoxSizer(wxVERTICAL, &column, label);
    column += *box | SizerPresets::StdExpand;
    return box;
}

// A slider's group: the slider with ticks and value labels, stepping by one position, and its red
// description of three lines below it; the tool tip on both.
void sliderBox(wxPanelWithHelpers& column, const wxString& label, int minimum, int maximum,
               const wxString& toolTip, wxSlider*& slider, WrappingStaticText*& description)
{
    // Slider and description are references to the panel's member pointers. They are set here,
    // which the event bindings and ShowDescriptions at the end of the constructor depend on.
    wxStaticBoxSizer* box = columnBox(column, label);
    // The minimum is only a starting position; the configured value arrives with
    // LoadConfigIntoControls.
    slider = new wxSlider(&column, wxID_ANY, minimum, minimum, maximum, wxDefaultPosition, wxDefaultSize,
                          wxSL_HORIZONTAL | wxSL_AUTOTICKS | wxSL_LABELS, wxDefaultValidator, L"slider");
    // Both sizes matter where the slider steps natively, because speedHackSliderStep then merely
    // clamps. With a page size of 2, one page down on the range 1 to 3 would jump from 1 straight
    // to 3.
    slider->SetLineSize(1);
    slider->SetPageSize(1);
    // The text starts empty and is filled by ShowDescriptions once both sliders exist.
    description = new WrappingStaticText(&column, wxString());
    description->SetForegroundColour(*wxRED);
    description->SetHeight(3);
    *box += *slider | SizerPresets::Expanded(0, wxLEFT | wxRIGHT, 8);
    *box += *description | SizerPresets::Expanded(0, wxLEFT | wxRIGHT, 8);
    guiSetToolTip(slider, toolTip);
    guiSetToolTip(description, toolTip);
}

// Label, sub-text and tip come in untranslated and are translated here, whereas sliderBox expects
// its caller to have translated them. The parent must be the column whose group sizer is passed as
// box.
CheckBoxWithSubText* hackBox(wxWindow* parent, wxSizer& box, const wxChar* label, const wxChar* subText,
                             const wxChar* tipId, const wxChar* tip)
{
    CheckBoxWithSubText* check = new CheckBoxWithSubText(parent, guiTranslate(label), guiTranslate(subText));
    check->SetToolTip(guiTranslateLongText(tipId, tip));
    box += *check | SizerPresets::Expanded(0, 0, 0);
    return check;
}
} // namespace

// The order is controls, then event bindings, then the first descriptions, since the later steps
// dereference members that the earlier ones set. No configuration is read here, so the page shows
// starting values until LoadConfigIntoControls runs.
SpeedHacksPanel::SpeedHacksPanel(wxWindow* parent) : ApplicablePanelWithPreview(parent)
{
    m_master = new CheckBoxWithSubText(
        this, guiTranslate(L"Enable speedhacks"),
        guiTranslateLongText(
            L"!Panel:Speedhacks:Overview",
            L"Speedhacks usually improve emulation speed, but can cause glitches, broken audio, "
            L"and false FPS readings.  When having emulation problems, disable this panel "
            L"first."));
    m_master->SetToolTip(
        guiTranslate(L"A safe and easy way to make sure that all speedhacks are completely disabled."));
    m_master->SetSubTextPadding(1);
    *this += *m_master | SizerPresets::StdExpand;

    wxStaticLine* line =
        new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL, L"staticLine");
    *this += *line | SizerPresets::Expanded(0, wxLEFT | wxRIGHT, 20);
    *this += 4;

    // The columns are windows, not bare sizers, so that EnableColumns can switch everything in one
    // of them with a single Enable call: wxWidgets disables the children of a disabled window
    // along with it.
    wxPanelWithHelpers* left = new wxPanelWithHelpers(this, wxVERTICAL);
    wxPanelWithHelpers* right = new wxPanelWithHelpers(this, wxVERTICAL);
    left->SetMinWidth(300);
    right->SetMinWidth(300);

    // Positions 1 to 3 stand for stored rates 0 to 2; LoadConfigIntoControls adds the one and
    // Apply takes it off.
    sliderBox(
        *left, guiTranslate(L"EE Cyclerate [Not Recommended]"), 1, 3,
        guiTranslateLongText(L"!ContextTip:Speedhacks:EECycleRate Slider",
                             L"Setting higher values on this slider effectively reduces the clock speed of "
                             L"the EmotionEngine's R5900 core cpu, and typically brings big speedups to "
                             L"games that fail to utilize the full potential of the real PS2 hardware."),
        m_eeSlider, m_eeDescription);

    wxStaticBoxSizer* otherBox = columnBox(*left, guiTranslate(L"Other Hacks"));
    m_intcStat =
        hackBox(left, *otherBox, L"Enable INTC Spin Detection",
                L"Huge speedup for some games, with almost no compatibility side effects. [Recommended]",
                L"!ContextTip:Speedhacks:INTC",
                L"This hack works best for games that use the INTC Status register to wait for vsyncs, "
                L"which includes primarily non-3D RPG titles. Games that do not use this method of vsync "
                L"will see little or no speedup from this hack.");
    m_waitLoop =
        hackBox(left, *otherBox, L"Enable Wait Loop Detection",
                L"Moderate speedup for some games, with no known side effects. [Recommended]",
                L"!ContextTip:Speedhacks:BIFC0",
                L"Primarily targetting the EE idle loop at address 0x81FC0 in the kernel, this hack "
                L"attempts to detect loops whose bodies are guaranteed to result in the same machine "
                L"state for every iteration until a scheduled event triggers emulation of another unit.  "
                L"After a single iteration of such loops, we advance to the time of the next event or "
                L"the end of the processor's timeslice, whichever comes first.");
    m_fastCdvd = hackBox(
        left, *otherBox, L"Enable fast CDVD", L"Fast disc access, less loading times. [Not Recommended]",
        L"!ContextTip:Speedhacks:fastCDVD",
        L"Check HDLoader compatibility lists for known games that have issues with this. (Often "
        L"marked as needing 'mode 1' or 'slow DVD'");

    // Unlike the EE slider, this one starts at 0 and its position is the stored value.
    sliderBox(
        *right, guiTranslate(L"VU Cycle Stealing [Not Recommended]"), 0, 3,
        guiTranslateLongText(L"!ContextTip:Speedhacks:VUCycleStealing Slider",
                             L"This slider controls the amount of cycles the VU unit steals from the "
                             L"EmotionEngine.  Higher values increase the number of cycles stolen from the "
                             L"EE for each VU microprogram the game runs."),
        m_vuSlider, m_vuDescription);

    wxStaticBoxSizer* microVuBox = columnBox(*right, guiTranslate(L"microVU Hacks"));
    m_vuFlagHack =
        hackBox(right, *microVuBox, L"mVU Flag Hack",
                L"Good Speedup and High Compatibility; may cause bad graphics... [Recommended]",
                L"!ContextTip:Speedhacks:vuFlagHack",
                L"Updates Status Flags only on blocks which will read them, instead of all the time. "
                L"This is safe most of the time, and Super VU does something similar by default.");
    m_vuThread =
        hackBox(right, *microVuBox, L"MTVU (Multi-Threaded microVU1)",
                L"Good Speedup and High Compatibility; may cause hanging... [Recommended if 3+ cores]",
                L"!ContextTip:Speedhacks:vuThread",
                L"Runs VU1 on its own thread (microVU1-only). Generally a speedup on CPUs with 3 or more "
                L"cores. This is safe for most games, but a few games are incompatible and may hang. In "
                L"the case of GS limited games, it may be a slowdown (especially on dual core CPUs).");

    *right += 4;
    // As a child of the right column, the button is disabled along with it when the master box is
    // off.
    m_restoreDefaults = new wxButton(right, wxID_DEFAULT, guiTranslate(L"Restore Defaults"));
    guiSetToolTip(m_restoreDefaults, guiTranslate(L"Resets all speedhack options to their defaults, which "
                                                  L"consequently turns them all OFF."));
    *right += *m_restoreDefaults | SizerPresets::StdRightButton;

    // The sizer is kept as a member because EnableColumns walks its items to find the two column
    // windows. Equal proportions make the columns share extra width evenly.
    m_columns = new wxFlexGridSizer(2, 0, 0);
    m_columns->AddGrowableCol(0, 1);
    m_columns->AddGrowableCol(1, 1);
    *m_columns += *left | SizerPresets::Expanded(0, 0, 0);
    *m_columns += *right | SizerPresets::Expanded(0, 0, 0);
    *this += *m_columns | SizerPresets::Expanded(0, 0, 0);

    // Thumb dragging is absent, so a drag moves the slider without OnSliderStep. The elements keep
    // the wxEventTypeTag type because Bind derives the handler's event class from it; a plain
    // wxEventType would lose that.
    const wxEventTypeTag<wxScrollEvent> steps[] = {wxEVT_SCROLL_TOP,    wxEVT_SCROLL_BOTTOM,
                                                   wxEVT_SCROLL_LINEUP, wxEVT_SCROLL_LINEDOWN,
                                                   wxEVT_SCROLL_PAGEUP, wxEVT_SCROLL_PAGEDOWN};
    // Both sliders share one handler, which finds out from the event which of them moved.
    for (wxSlider* slider : {m_eeSlider, m_vuSlider})
        for (const wxEventTypeTag<wxScrollEvent>& kind : steps)
            slider->Bind(kind, &SpeedHacksPanel::OnSliderStep, this);
    // The change event marks the end of a move, so the description is updated when a drag is
    // finished and not at each position on the way.
    m_eeSlider->Bind(wxEVT_SCROLL_CHANGED, &SpeedHacksPanel::OnEESliderChanged, this);
    m_vuSlider->Bind(wxEVT_SCROLL_CHANGED, &SpeedHacksPanel::OnVUSliderChanged, this);
    m_master->GetCheckBox()->Bind(wxEVT_CHECKBOX, &SpeedHacksPanel::OnMasterToggled, this);
    // Button clicks are command events and travel up through the parent windows, so the panel can
    // catch this one by its id although the button sits in the right column.
    Bind(wxEVT_BUTTON, &SpeedHacksPanel::OnRestoreDefaults, this, wxID_DEFAULT);

    ShowDescriptions();
}

// The argument is the slider position, not the stored rate: a stored 0 is described by case 1.
wxString SpeedHacksPanel::EECycleRateDescription(int value)
{
    switch (value) {
    case 1:
        return guiTranslateLongText(
            L"!Panel:Speedhacks:EECycleX1",
            L"1 - Default cyclerate. This closely matches the actual speed of a real PS2 "
            L"EmotionEngine.");
    case 2:
        return guiTranslateLongText(
            L"!Panel:Speedhacks:EECycleX2",
            L"2 - Reduces the EE's cyclerate by about 33%.  Mild speedup for most games "
            L"with high compatibility.");
    case 3:
        return guiTranslateLongText(
            L"!Panel:Speedhacks:EECycleX3",
            L"3 - Reduces the EE's cyclerate by about 50%.  Moderate speedup, but *will* "
            L"cause stuttering audio on many FMVs.");
    }
    // Only a value outside 1 to 3 gets here, and the slider's own range rules that out.
    return L"Unreachable Warning Suppressor!!";
}

wxString SpeedHacksPanel::VUCycleStealDescription(int value)
{
    switch (value) {
    case 0:
        return guiTranslateLongText(L"!Panel:Speedhacks:VUCycleStealOff",
                                    L"0 - Disables VU Cycle Stealing.  Most compatible setting!");
    case 1:
        return guiTranslateLongText(
            L"!Panel:Speedhacks:VUCycleSteal1",
            L"1 - Mild VU Cycle Stealing.  Lower compatibility, but some speedup for most "
            L"games.");
    case 2:
        return guiTranslateLongText(
            L"!Panel:Speedhacks:VUCycleSteal2",
            L"2 - Moderate VU Cycle Stealing.  Even lower compatibility, but significant "
            L"speedups in some games.");
    case 3:
        return guiTranslateLongText(
            L"!Panel:Speedhacks:VUCycleSteal3",
            L"3 - Maximum VU Cycle Stealing.  Usefulness is limited, as this will cause "
            L"flickering visuals or slowdown in most games.");
    }
    // Only a value outside 0 to 3 gets here, which the slider's range excludes.
    return L"Unreachable Warning Suppressor!!";
}

// Setting a wxSlider's value from code sends no change event, so code that sets the sliders has to
// call this afterwards.
void SpeedHacksPanel::ShowDescriptions()
{
    m_eeDescription->SetLabel(EECycleRateDescription(m_eeSlider->GetValue()));
    m_vuDescription->SetLabel(VUCycleStealDescription(m_vuSlider->GetValue()));
}

// A control disabled on its own stays disabled when its column is enabled, because wxWidgets keeps
// each window's own state apart from its parent's. Controls locked by a preset therefore stay
// locked even with the master box on.
void SpeedHacksPanel::EnableColumns()
{
    const bool enable = m_master->GetValue();
    // A sizer item may hold a spacer or another sizer instead of a window, in which case GetWindow
    // returns null.
    for (wxSizerItem* item : m_columns->GetChildren())
        if (wxWindow* window = item->GetWindow()) window->Enable(enable);
}

// The configuration need not be the stored one: OnRestoreDefaults passes a modified copy. Nothing
// is written back here, so the values count only once Apply runs.
void SpeedHacksPanel::LoadConfigIntoControls(const UiConfig& config, int flags)
{
    // While presets are enabled, the controls a preset governs show their values but cannot be
    // changed.
    const bool free = !config.EnablePresets;
    const SpeedhackConfig& hacks = config.Core.Speedhacks;

    m_master->SetValue(config.EnableSpeedHacks);
    m_master->Enable(free);

    // Stored rates start at 0 and the slider at 1, so a stored 2 appears as position 3.
    m_eeSlider->SetValue(hacks.EECycleRate + 1);
    m_vuSlider->SetValue(hacks.VUCycleSteal);
    m_eeSlider->Enable(free);
    m_vuSlider->Enable(free);
    // This must follow both SetValue calls, as the texts are looked up from the slider positions.
    ShowDescriptions();

    m_vuFlagHack->SetValue(hacks.vuFlagHack);
    m_vuFlagHack->Enable(free);
    // A preset leaves the VU1 thread alone: it depends on the host's cores, not on the game.
    if (!(flags & Preview_Preset)) m_vuThread->SetValue(hacks.vuThread);

    m_intcStat->SetValue(hacks.IntcStat);
    m_waitLoop->SetValue(hacks.WaitLoop);
    m_fastCdvd->SetValue(hacks.fastCDVD);
    // The VU1 thread box is not in this list and gets no Enable call above either, so only its
    // column can disable it.
    for (CheckBoxWithSubText* box : {m_intcStat, m_waitLoop, m_fastCdvd})
        box->Enable(free);

    // The master box was set from code, which does not run OnMasterToggled, so the columns have to
    // be brought in line here.
    EnableColumns();
    Layout();
}

// Values go straight into the record that uiConfig() refers to, disabled controls included, since
// a disabled control still reports its value.
void SpeedHacksPanel::Apply()
{
    UiConfig& config = uiConfig();
    SpeedhackConfig& hacks = config.Core.Speedhacks;
    config.EnableSpeedHacks = m_master->GetValue();
    // This reverses the shift made on loading: position 3 is stored as 2. The slider's minimum of
    // 1 keeps the subtraction from going below 0, which the unsigned cast would turn into 255.
    hacks.EECycleRate = static_cast<u8>(m_eeSlider->GetValue() - 1);
    hacks.VUCycleSteal = static_cast<u8>(m_vuSlider->GetValue());
    hacks.WaitLoop = m_waitLoop->GetValue();
    hacks.fastCDVD = m_fastCdvd->GetValue();
    hacks.IntcStat = m_intcStat->GetValue();
    hacks.vuFlagHack = m_vuFlagHack->GetValue();
    hacks.vuThread = m_vuThread->GetValue();
    // Once the user applies this page, the configured hacks count, not the command line's "nohacks".
    if (LudraApp* app = existingLudraApp()) app->Overrides.DisableSpeedhacks = false;
}

void SpeedHacksPanel::OnSliderStep(wxScrollEvent& event)
{
    // The cast gives null for a sender that is not a wxSlider, and the event is then just passed
    // on.
    if (wxSlider* slider = wxDynamicCast(event.GetEventObject(), wxSlider)) {
        const int value = speedHackSliderStep(slider->GetValue(), slider->GetMin(), slider->GetMax(),
                                              event.GetEventType(), nativeSliderSteps);
        // The description is not touched here; the handlers of the change event look after it.
        if (value != slider->GetValue()) slider->SetValue(value);
    }
    // Skipping lets the event go on to other handlers and to the control's default processing.
    event.Skip();
}

void SpeedHacksPanel::OnEESliderChanged(wxScrollEvent& event)
{
    m_eeDescription->SetLabel(EECycleRateDescription(m_eeSlider->GetValue()));
    event.Skip();
}

void SpeedHacksPanel::OnVUSliderChanged(wxScrollEvent& event)
{
    m_vuDescription->SetLabel(VUCycleStealDescription(m_vuSlider->GetValue()));
    event.Skip();
}

// The box already has its new state when the event arrives, so EnableColumns can read it directly.
void SpeedHacksPanel::OnMasterToggled(wxCommandEvent& event)
{
    EnableColumns();
    event.Skip();
}

void SpeedHacksPanel::OnRestoreDefaults(wxCommandEvent& event)
{
    // Working on a copy leaves the stored settings as they are until the user applies the page.
    UiConfig defaults = uiConfig();
    // Just the hack values are replaced; the other settings in the copy, EnableSpeedHacks among
    // them, keep their stored values.
    defaults.Core.Speedhacks = SpeedhackConfig();
    // Clearing the flag in the copy makes LoadConfigIntoControls unlock the controls that a preset
    // would hold disabled.
    defaults.EnablePresets = false;
    // Without the preset preview flag the VU1 thread box is reset as well, which loading a preset
    // would skip.
    LoadConfigIntoControls(defaults, 0);
    event.Skip();
}
