/*
 * Offers one box per game fix below a master box that switches manual fixes on. The fix id ties
 * everything together: it indexes the text table, the boxes and the configured fixes alike.
 * LoadConfigIntoControls copies a configuration into the boxes and Apply copies them back, while
 * EnableFixes decides whether the fix boxes can be edited, from the master box and the presets
 * setting. Being disabled never clears a box, so the user's selection survives switching the
 * master off.
 */
#include "gui/panels/GameFixesPanel.h"

#include <wx/statbox.h>

#include "Utilities/Translation.h"
#include "gui/AppConfig.h"
#include "gui/LudraApp.h"
#include "gui/panels/HelperControls.h"

namespace
{
struct FixText {
    const wchar_t* label;
    // Decides which translation call the tip goes through, so a tip with an id must be looked up
    // as a long text.
    const wchar_t* toolTipId; // a long text's id, or null for a short one
    const wchar_t* toolTip;   // empty for none
};

// In the order of the fix bits.
const FixText fixTexts[GamefixId_COUNT] = {
    {L"VU Add Hack - Fixes Tri-Ace games boot crash.", nullptr,
     L"Games that need this hack to boot:\n * Star Ocean 3\n * Radiata Stories\n * Valkyrie Profile 2"},
    {L"VU Clip Flag Hack - For Persona games (SuperVU recompiler only!)", nullptr, L""},
    {L"FPU Compare Hack - For Digimon Rumble Arena 2.", nullptr, L""},
    {L"FPU Multiply Hack - For Tales of Destiny.", nullptr, L""},
    {L"FPU Negative Div Hack - For Gundam games.", nullptr, L""},
    {L"VU XGkick Hack - For Erementar Gerad.", nullptr, L""},
    {L"FFX videos fix - Fixes bad graphics overlay in FFX videos.", nullptr, L""},
    {L"EE timing hack - Multi purpose hack. Try if all else fails.", L"!ContextTip:Gamefixes:EE Timing Hack",
     L"Known to affect following games:\n * Digital Devil Saga (Fixes FMV and crashes)\n * SSX (Fixes bad "
     L"graphics and crashes)\n * Resident Evil: Dead Aim (Causes garbled textures)"},
    {L"Skip MPEG hack - Skips videos/FMVs in games to avoid game hanging/freezes.", nullptr, L""},
    {L"OPH Flag hack - Try if your game freezes showing the same frame.",
     L"!ContextTip:Gamefixes:OPH Flag hack",
     L"Known to affect following games:\n * Bleach Blade Battler\n * Growlanser II and III\n * Wizardry"},
    {L"Ignore DMAC writes when it is busy.", L"!ContextTip:Gamefixes:DMA Busy hack",
     L"Known to affect following games:\n * Mana Khemia 1 (Going \"off campus\")\n"},
    {L"Simulate VIF1 FIFO read ahead. Fixes slow loading games.", L"!ContextTip:Gamefixes:VIF1 FIFO hack",
     L"Known to affect following games:\n * Test Drive Unlimited\n * Transformers"},
    {L"Delay VIF1 Stalls (VIF1 FIFO) - For SOCOM 2 HUD.", nullptr, L""},
    {L"Ignore Bus Direction on Path3 Transfer - Used for Hotwheels", nullptr, L""},
};
} // namespace

GameFixesPanel::GameFixesPanel(wxWindow* parent) : ApplicablePanelWithPreview(parent)
{
    wxStaticBoxSizer* group = new wxStaticBoxSizer(wxVERTICAL, this, guiTranslate(L"Gamefixes"));
    // The loop index is the fix id, so the table's rows must stay in the order of the ids; a row
    // out of place would label the wrong fix.
    for (int i = 0; i < GamefixId_COUNT; ++i) {
        const FixText& text = fixTexts[i];
        m_fixes[i] = new CheckBoxWithSubText(this, guiTranslate(text.label));
        *group += *m_fixes[i] | SizerPresets::Expanded(0, 0, 0);
        // Three cases: the EE timing row has an id and is looked up as a long text, the VU Add row
        // has only a text and is translated directly, and the VU Clip Flag row has neither and
        // gets no tip.
        const wxString tip = text.toolTipId ? guiTranslateLongText(text.toolTipId, text.toolTip)
                                            : (*text.toolTip ? guiTranslate(text.toolTip) : wxString());
        if (!tip.IsEmpty()) m_fixes[i]->SetToolTip(tip);
    }

    m_master =
        new CheckBoxWithSubText(this, guiTranslate(L"Enable manual game fixes [Not recommended]"),
                                guiTranslateLongText(L"!Panel:Gamefixes:Compat Warning",
                                                     L"Gamefixes can work around wrong emulation in some "
                                                     L"titles. \nThey may also cause compatibility or "
                                                     L"performance issues. \n\nIt's better to enable "
                                                     L"'Automatic game fixes' at the main menu instead, and "
                                                     L"leave this page empty. \n('Automatic' means: "
                                                     L"selectively use specific tested fixes for specific "
                                                     L"games)"));
    m_master->SetToolTip(
        guiTranslate(L"The safest way to make sure that all game fixes are completely disabled."));
    m_master->SetSubTextPadding(1);
    // Set before EnableFixes runs at the end, since that reads the box and not the configuration.
    // The fix boxes get their values only in LoadConfigIntoControls.
    m_master->SetValue(uiConfig().EnableGameFixes);

    *this += *m_master | SizerPresets::Expanded(0, wxALL, 4);
    *this += *group | SizerPresets::Expanded(0, 0, 0);

    m_master->GetCheckBox()->Bind(wxEVT_CHECKBOX, &GameFixesPanel::OnMasterClicked, this);
    EnableFixes(uiConfig());
}

void GameFixesPanel::EnableFixes(const UiConfig& config)
{
    // Both conditions must hold: with the master checked but presets on in the given
    // configuration, the fixes stay disabled. The master's state comes from the control, so a
    // click counts before it is applied.
    const bool enable = m_master->GetValue() && !config.EnablePresets;
    for (CheckBoxWithSubText* fix : m_fixes)
        fix->Enable(enable);
}

void GameFixesPanel::OnMasterClicked(wxCommandEvent& event)
{
    // The dialog's presets box may still be on without having been applied; the user asked for
    // the fixes, so they become editable now.
    UiConfig withoutPresets(uiConfig());
    // Changed only in the local copy; the application's configuration keeps its presets setting.
    withoutPresets.EnablePresets = false;
    EnableFixes(withoutPresets);
    // Lets the click travel on to other handlers, which would not see it otherwise.
    event.Skip();
}

void GameFixesPanel::LoadConfigIntoControls(const UiConfig& config, int)
{
    // Takes the values from the configuration passed in, which need not be the application's
    // current one.
    for (int i = 0; i < GamefixId_COUNT; ++i)
        m_fixes[i]->SetValue(config.Core.Gamefixes.GetFix(static_cast<GamefixId>(i)));
    // Must come before EnableFixes, which would otherwise judge by the master's previous state.
    m_master->SetValue(config.EnableGameFixes);
    EnableFixes(config);
    // Presets disable the whole page, the master included, whereas EnableFixes alone leaves the
    // master clickable.
    Enable(!config.EnablePresets);
}

// Writes the master and the fixes separately, so with the master off a checked fix is still stored
// as set. The command-line override is cleared only when an application object exists; without one
// the configuration is still written.
void GameFixesPanel::Apply()
{
    UiConfig& config = uiConfig();
    config.EnableGameFixes = m_master->GetValue();
    // Every box, enabled or not: the fixes are kept for when the master is switched on.
    for (int i = 0; i < GamefixId_COUNT; ++i)
        config.Core.Gamefixes.SetFix(static_cast<GamefixId>(i), m_fixes[i]->GetValue());
    // From now on the configured fixes govern, not those of the command line.
    if (LudraApp* app = existingLudraApp()) app->Overrides.ApplyCustomGamefixes = false;
}
