/*
 * Builds the processor settings pages and translates between their radio buttons and the CPU
 * configuration. Each page holds two groups that choose how a unit is run, and below them a nested
 * panel for rounding and clamping. The base classes lay out the shared parts, while the derived
 * constructors supply labels and items and finish with FinishBuild. Page and nested panel join the
 * apply list separately, so each writes its own settings. Selections are stored as item indices,
 * which ties the order of the Append calls to the loading and applying code.
 */
#include "gui/panels/CpuPanels.h"

#include <wx/button.h>
#include <wx/statbox.h>
#include <wx/statline.h>

#include "Utilities/Translation.h"
#include "gui/AppConfig.h"
#include "gui/panels/HelperControls.h"

static_assert(wxID_DEFAULT == 5108, "the defaults button's id");

namespace
{
// The state the recompiled code starts from: every exception masked, denormals read as zero,
// results flushed to zero, rounding towards zero.
constexpr u32 defaultMxcsr = 0xFFC0;

// Adds a labelled frame with a radio group to the grid. The group is returned without items and
// not yet realized; the caller appends the items first and calls Realize afterwards.
RadioChoicePanel* framedGroup(wxWindow* parent, wxSizer& grid, const wxString& label)
{
    wxStaticBoxSizer* box = new wxStaticBoxSizer(wxVERTICAL, parent, label);
    RadioChoicePanel* group = new RadioChoicePanel(parent);
    *box += *group | SizerPresets::StdExpand;
    grid.Add(box, 0, wxEXPAND | wxALL, 4);
    return group;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Rounding and clamping

BaseAdvancedCpuOptions::BaseAdvancedCpuOptions(wxWindow* parent) : ApplicablePanelWithPreview(parent)
{
    wxFlexGridSizer* grid = new wxFlexGridSizer(4, 0, 0);
    grid->AddGrowableCol(0);
    grid->AddGrowableCol(1);
    m_roundModePanel = framedGroup(this, *grid, guiTranslate(L"Round Mode"));
    m_clampModePanel = framedGroup(this, *grid, guiTranslate(L"Clamping Mode"));
    *this += *grid | SizerPresets::Expanded(0, 0, 0);

    // The order is the encoding: the selected index goes to SetRoundMode as it is, with 0 for
    // nearest, 1 for down, 2 for up and 3 for towards zero, as in the SSE control register.
    for (const wchar_t* label : {L"Nearest", L"Negative", L"Positive", L"Chop / Zero"})
        m_roundModePanel->Append(RadioChoiceItem().SetLabel(guiTranslate(label)));
    m_roundModePanel->SetDefaultItem(3);
    // Only the first two clamping levels are common to both units. FinishBuild appends levels 2
    // and 3, whose meaning differs between FPU and VU.
    m_clampModePanel->Append(RadioChoiceItem().SetLabel(guiTranslate(L"None")));
    m_clampModePanel->Append(RadioChoiceItem().SetLabel(guiTranslate(L"Normal")));
    m_clampModePanel->SetDefaultItem(1);
}

// Called by the derived constructors, because the base constructor does not yet know the name,
// frame title and last two labels. Realize has to wait until these items are appended, so it comes
// last.
void BaseAdvancedCpuOptions::FinishBuild(const wxString& name, const wxString& frame, const wxString& clamp2,
                                         const wxString& clamp3)
{
    // The processor pages' "Restore Defaults" finds the panel by this name.
    SetName(name);
    AddFrame(frame);
    m_clampModePanel->Append(RadioChoiceItem().SetLabel(clamp2));
    m_clampModePanel->Append(RadioChoiceItem().SetLabel(clamp3));
    m_roundModePanel->Realize();
    m_clampModePanel->Realize();
}

// Sets the controls only, to the same indices the constructor declares as defaults: chop and
// normal clamping. The configuration changes when Apply runs.
void BaseAdvancedCpuOptions::RestoreDefaults()
{
    m_roundModePanel->SetSelection(3);
    m_clampModePanel->SetSelection(1);
}

void BaseAdvancedCpuOptions::LoadConfigIntoControls(const UiConfig& config, int)
{
    // A copy, because UnitMxcsr gives access to a modifiable register while the record passed in
    // is const.
    CpuConfig cpu = config.Core.Cpu;
    m_roundModePanel->SetSelection(static_cast<int>(UnitMxcsr(cpu).RoundMode()));
    m_clampModePanel->SetSelection(static_cast<int>(GetClampLevel(cpu.Recompiler)));
    Enable(!config.EnablePresets);
}

// Writes the two selections into the live record. The nested panel is built inside its page and so
// joins the list after it; its consistency check therefore also sees what the page has just
// written.
void BaseAdvancedCpuOptions::Apply()
{
    CpuConfig& cpu = uiConfig().Core.Cpu;
    SseMxcsr& mxcsr = UnitMxcsr(cpu);
    // Resets the whole register first, so bits left from an earlier configuration do not survive;
    // doing it after SetRoundMode would wipe the chosen mode. The rounding mode sits in bits 13
    // and 14, so Nearest turns 0xFFC0 into 0x9FC0.
    mxcsr.bitmask = defaultMxcsr;
    mxcsr.SetRoundMode(static_cast<u32>(m_roundModePanel->GetSelection()));
    SetClampLevel(cpu.Recompiler, static_cast<u32>(m_clampModePanel->GetSelection()));
    cpu.ApplyConsistencyCheck();
}

// For the FPU, level 2 also preserves the sign and level 3 is full clamping. The name given here
// must equal the one EeIopCpuPanel passes to its own FinishBuild, or Restore Defaults will not
// find the panel.
AdvancedOptionsFPU::AdvancedOptionsFPU(wxWindow* parent) : BaseAdvancedCpuOptions(parent)
{
    FinishBuild(L"AdvancedOptionsFPU", guiTranslate(L"EE/FPU Advanced Recompiler Options"),
                guiTranslate(L"Extra + Preserve Sign"), guiTranslate(L"Full"));
}

u32 AdvancedOptionsFPU::GetClampLevel(const RecompilerConfig& rec) const
{
    return static_cast<u32>(rec.GetFpuClampMode());
}

void AdvancedOptionsFPU::SetClampLevel(RecompilerConfig& rec, u32 level) const
{
    rec.SetFpuClampMode(clampModeFromLevel<FpuClampMode>(level));
}

// For the VUs, level 2 is extra clamping and level 3 adds sign preservation, so the same level
// number does not mean the same as on the FPU panel.
AdvancedOptionsVU::AdvancedOptionsVU(wxWindow* parent) : BaseAdvancedCpuOptions(parent)
{
    FinishBuild(L"AdvancedOptionsVU", guiTranslate(L"VU0 / VU1 Advanced Recompiler Options"),
                guiTranslate(L"Extra"), guiTranslate(L"Extra + Preserve Sign"));
}

u32 AdvancedOptionsVU::GetClampLevel(const RecompilerConfig& rec) const
{
    return static_cast<u32>(rec.GetVuClampMode());
}

void AdvancedOptionsVU::SetClampLevel(RecompilerConfig& rec, u32 level) const
{
    rec.SetVuClampMode(clampModeFromLevel<VuClampMode>(level));
}

// ---------------------------------------------------------------------------------------------
// The processor pages

BaseCpuPanel::BaseCpuPanel(wxWindow* parent) : ApplicablePanelWithPreview(parent) {}

// Adds the shared remainder of a page below whatever the derived constructor has already placed:
// the two boxes side by side, a line, the advanced panel and the button. The array must hold two
// boxes, and advancedName must be the window name of the advanced panel.
void BaseCpuPanel::FinishBuild(wxPanelWithHelpers* boxes[2], BaseAdvancedCpuOptions* advanced,
                               const wxString& advancedName)
{
    wxFlexGridSizer* grid = new wxFlexGridSizer(2, 0, 0);
    grid->AddGrowableCol(0, 1);
    grid->AddGrowableCol(1, 1);
    for (int i = 0; i < 2; ++i)
        grid->Add(boxes[i], 1, wxEXPAND | wxALL, 4);
    *this += *grid | SizerPresets::Expanded(0, 0, 0);

    m_advanced = advanced;
    m_advancedName = advancedName;
    *this += *new wxStaticLine(this) | SizerPresets::StdExpand;
    *this += *advanced | SizerPresets::StdExpand;
    *this += 12;
    wxButton* restore = new wxButton(this, wxID_DEFAULT, guiTranslate(L"Restore Defaults"), wxDefaultPosition,
                                     wxDefaultSize, 0, wxDefaultValidator, L"button");
    *this += *restore | SizerPresets::StdRightButton;
    restore->Bind(wxEVT_BUTTON, &BaseCpuPanel::OnRestoreDefaults, this);
}

// Locks the groups and the whole page while presets govern the settings. The per-item state set by
// EnableItem is separate from this.
void BaseCpuPanel::EnableGroups(const UiConfig& config)
{
    for (RadioChoicePanel* group : m_groups)
        group->Enable(!config.EnablePresets);
    Enable(!config.EnablePresets);
}

// Puts both groups on item 1, the recompiler on either page, or on the interpreter if that item is
// disabled. Like the advanced panel's RestoreDefaults, it changes controls and leaves the
// configuration to Apply.
void BaseCpuPanel::OnRestoreDefaults(wxCommandEvent& event)
{
    // The item's own state: on a host without SSE2 the VU recompilers stay greyed out and the
    // group falls back to the interpreter.
    for (RadioChoicePanel* group : m_groups)
        group->SetSelection(group->GetButton(1)->IsThisEnabled() ? 1 : 0);

    // Without a parent argument the search covers the application's windows, not just this page.
    // The cast turns a missing window or one of another type into null, and the advanced settings
    // then stay as they are.
    wxWindow* found = wxWindow::FindWindowByName(m_advancedName);
    if (!found) found = wxWindow::FindWindowByLabel(m_advancedName);
    if (BaseAdvancedCpuOptions* advanced = dynamic_cast<BaseAdvancedCpuOptions*>(found))
        advanced->RestoreDefaults();
    // The dialog sees the click as a change.
    event.Skip();
}

EeIopCpuPanel::EeIopCpuPanel(wxWindow* parent) : BaseCpuPanel(parent)
{
    *this += *Text(guiTranslateLongText(L"!Panel:EE/IOP:Heading",
                                        L"Notice: Most games are fine with the default options. ")) |
             SizerPresets::StdExpand;

    wxPanelWithHelpers* boxes[2] = {new wxPanelWithHelpers(this, L"EmotionEngine"),
                                    new wxPanelWithHelpers(this, L"IOP")};
    // Item 0 is the interpreter and item 1 the recompiler in both groups; loading and applying
    // rely on this order.
    m_groups[0] = new RadioChoicePanel(boxes[0]);
    m_groups[0]->Append(RadioChoiceItem()
                            .SetLabel(guiTranslate(L"Interpreter"))
                            .SetToolTip(guiTranslate(L"Quite possibly the slowest thing in the universe.")));
    m_groups[0]->Append(
        RadioChoiceItem()
            .SetLabel(guiTranslate(L"Recompiler"))
            .SetToolTip(guiTranslate(
                L"Performs just-in-time binary translation of 64-bit MIPS-IV machine code to x86.")));
    m_groups[1] = new RadioChoicePanel(boxes[1]);
    m_groups[1]->Append(
        RadioChoiceItem()
            .SetLabel(guiTranslate(L"Interpreter"))
            .SetToolTip(guiTranslate(L"Pretty slow; provided for diagnostic purposes only.")));
    m_groups[1]->Append(
        RadioChoiceItem()
            .SetLabel(guiTranslate(L"Recompiler"))
            .SetToolTip(guiTranslate(
                L"Performs just-in-time binary translation of 32-bit MIPS-I machine code to x86.")));
    for (int i = 0; i < 2; ++i) {
        m_groups[i]->SetDefaultItem(1);
        m_groups[i]->Realize();
        *boxes[i] += *m_groups[i] | SizerPresets::StdExpand;
    }
    m_eeCache = new CheckBoxWithSubText(boxes[0], guiTranslate(L"Enable EE Cache (Slower)"));
    m_eeCache->SetToolTip(guiTranslate(L"Interpreter only; provided for diagnostic"));
    *boxes[0] += *m_eeCache | SizerPresets::StdExpand;

    // Comes last so that the boxes are filled and the heading is already in the sizer above them.
    // The advanced panel is a child of the page itself, not of one of the boxes.
    FinishBuild(boxes, new AdvancedOptionsFPU(this), L"AdvancedOptionsFPU");
}

void EeIopCpuPanel::LoadConfigIntoControls(const UiConfig& config, int flags)
{
    const RecompilerConfig& rec = config.Core.Cpu.Recompiler;
    m_groups[0]->SetSelection(rec.EnableEE ? 1 : 0);
    m_groups[1]->SetSelection(rec.EnableIOP ? 1 : 0);
    m_eeCache->SetValue(rec.EnableEECache);
    EnableGroups(config);
    // Passes a preset preview on to the advanced panel. In a live load the flags are 0 and that
    // panel loads itself.
    LoadEmbeddedPreviews(config, flags);
}

void EeIopCpuPanel::Apply()
{
    RecompilerConfig& rec = uiConfig().Core.Cpu.Recompiler;
    rec.EnableEE = m_groups[0]->GetSelection() != 0;
    rec.EnableIOP = m_groups[1]->GetSelection() != 0;
    rec.EnableEECache = m_eeCache->GetValue();
}

VuCpuPanel::VuCpuPanel(wxWindow* parent) : BaseCpuPanel(parent)
{
    *this += *Text(guiTranslateLongText(L"!Panel:VUs:Heading",
                                        L"Notice: Most games are fine with the default options. ")) |
             SizerPresets::StdExpand;

    wxPanelWithHelpers* boxes[2] = {new wxPanelWithHelpers(this, L"VU0"),
                                    new wxPanelWithHelpers(this, L"VU1")};
    for (int i = 0; i < 2; ++i) {
        m_groups[i] = new RadioChoicePanel(boxes[i]);
        m_groups[i]->Append(
            RadioChoiceItem()
                .SetLabel(guiTranslate(L"Interpreter"))
                .SetToolTip(guiTranslate(
                    L"Vector Unit Interpreter. Slow and not very compatible. Only use for diagnostics.")));
        m_groups[i]->Append(
            RadioChoiceItem()
                .SetLabel(guiTranslate(L"microVU Recompiler"))
                .SetToolTip(guiTranslate(
                    L"New Vector Unit recompiler with much improved compatibility. Recommended.")));
        // Item 2 completes the order used below: 0 interpreter, 1 microVU, 2 superVU.
        m_groups[i]->Append(
            RadioChoiceItem()
                .SetLabel(guiTranslate(L"superVU Recompiler [legacy]"))
                .SetToolTip(guiTranslate(
                    L"Useful for diagnosing bugs or clamping issues in the new mVU recompiler.")));
        m_groups[i]->SetDefaultItem(1);
        m_groups[i]->Realize();
        *boxes[i] += *m_groups[i] | SizerPresets::StdExpand;
    }

    FinishBuild(boxes, new AdvancedOptionsVU(this), L"AdvancedOptionsVU");
}

void VuCpuPanel::LoadConfigIntoControls(const UiConfig& config, int flags)
{
    // Both VU recompilers emit SSE2.
    const bool recompilers = (x86Host.FeatureBits & x86Feature_SSE2) != 0;
    const RecompilerConfig& rec = config.Core.Cpu.Recompiler;
    const bool enabled[2] = {rec.EnableVU0 != 0, rec.EnableVU1 != 0};
    const bool micro[2] = {rec.UseMicroVU0 != 0, rec.UseMicroVU1 != 0};
    for (int i = 0; i < 2; ++i) {
        // Only the two recompiler items depend on the host; the interpreter stays available.
        // OnRestoreDefaults later reads this state to decide whether it can choose item 1.
        m_groups[i]->EnableItem(1, recompilers).EnableItem(2, recompilers);
        // Folds two flags into one index. A disabled recompiler gives 0 whatever the micro flag
        // says; enabled with the micro flag gives 1, enabled without it gives 2.
        m_groups[i]->SetSelection(!enabled[i] ? 0 : micro[i] ? 1 : 2);
    }
    EnableGroups(config);
    LoadEmbeddedPreviews(config, flags);
}

// The reverse of the loading code: index 0 stores false and false, 1 stores true and true, 2
// stores true and false. Choosing the interpreter therefore also clears the micro flag, and the
// earlier choice between the two recompilers is not kept.
void VuCpuPanel::Apply()
{
    RecompilerConfig& rec = uiConfig().Core.Cpu.Recompiler;
    const int vu0 = m_groups[0]->GetSelection();
    const int vu1 = m_groups[1]->GetSelection();
    rec.EnableVU0 = vu0 > 0;
    rec.EnableVU1 = vu1 > 0;
    rec.UseMicroVU0 = vu0 == 1;
    rec.UseMicroVU1 = vu1 == 1;
}
