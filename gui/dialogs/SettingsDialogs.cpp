/*
 * Builds the three settings dialogs from the same steps: a name, a list book with the shared icon
 * list, one AddPage call per page, then the buttons. In the emulation settings the presets bar
 * drives a preview: slider and check box go into a copy of the live record, which the pages and
 * the main menu then display. BeforeApply stores the bar's state in the live record, and
 * BeforeCancel puts the menus back. The warnings about command line overrides are posted from the
 * constructors and test their condition again when they run.
 */
#include "gui/dialogs/SettingsDialogs.h"

#include <wx/menu.h>
#include <wx/slider.h>

#include "Utilities/BusyCursor.h"
#include "Utilities/Translation.h"
#include "gui/AppConfig.h"
#include "gui/AppImages.h"
#include "gui/GSFrame.h"
#include "gui/LudraApp.h"
#include "gui/MainFrame.h"
#include "gui/MessageBoxes.h"
#include "gui/dialogs/NamedDialogs.h"
#include "gui/dialogs/Popups.h"
#include "gui/panels/BiosSelectorPanel.h"
#include "gui/panels/CpuPanels.h"
#include "gui/panels/FoldersPanel.h"
#include "gui/panels/GameFixesPanel.h"
#include "gui/panels/GsWindowPanel.h"
#include "gui/panels/HelperControls.h"
#include "gui/panels/PluginSelectorPanel.h"
#include "gui/panels/SpeedHacksPanel.h"
#include "gui/panels/VideoPanel.h"

namespace
{
// "nohacks" or "gamefixes" of the command line still in force.
bool hacksOrFixesOverridden()
{
    // Without an application object no override counts as in force.
    LudraApp* app = existingLudraApp();
    return app && (app->Overrides.DisableSpeedhacks || app->Overrides.ApplyCustomGamefixes);
}

// The page icon list is built on first use; its indexes are known from then on.
int icon(ConfigIconId id)
{
    AppImages& images = ludraApp().GetImages();
    images.GetConfigIcons();
    return images.iconIndex[id];
}

// The indexes from icon() refer to this list, so a list book given another list would show the
// wrong pictures.
wxImageList& pageIcons()
{
    return ludraApp().GetImages().GetConfigIcons();
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Emulation settings

CoreSettingsDialog::CoreSettingsDialog(wxWindow* parent)
    : ListbookConfigDialog(parent, guiFormatAppName(guiTranslate(L"Emulation Settings - %s")), 580)
{
    // Building the six pages takes a moment.
    BusyCursorScope busy(Cursor_Busy);
    SetName(L"Dialog:" + GetNameStatic());
    CreateListbook(pageIcons());
    AddPage<EeIopCpuPanel>(L"EE/IOP", icon(ConfigIcon_Cpu));
    AddPage<VuCpuPanel>(L"VUs", icon(ConfigIcon_Cpu));
    AddPage<VideoPanel>(L"GS", icon(ConfigIcon_Cpu));
    AddPage<GsWindowPanel>(L"GS Window", icon(ConfigIcon_Video));
    AddPage<SpeedHacksPanel>(L"Speedhacks", icon(ConfigIcon_Speedhacks));
    AddPage<GameFixesPanel>(L"Game Fixes", icon(ConfigIcon_Gamefixes));
    AddListbookAndButtons();
    AddPresetsBar();
    // Posted: it runs once the dialog is up.
    if (hacksOrFixesOverridden()) ludraApp().PostMethodCall(&ShowConfigOverridesWarning);
}

CoreSettingsDialog::~CoreSettingsDialog()
{
    // The flag outlives the dialog, and the last IsApplyPending call may have left it true.
    coreSettingsDirty = false;
}

void CoreSettingsDialog::AddPresetsBar()
{
    const UiConfig& config = uiConfig();
    m_presetCheck = new CheckBoxWithSubText(this, guiTranslate(L"Preset:"));
    m_presetCheck->SetValue(config.EnablePresets);
    // The slider runs from 0 to 5 while the tool tip counts the presets from 1 to 6, so position 2
    // is the one described there as 3.
    m_presetSlider = new wxSlider(this, wxID_ANY, config.PresetIndex, 0, 5, wxDefaultPosition, wxDefaultSize,
                                  wxSL_HORIZONTAL, wxDefaultValidator, L"slider");
    m_presetSlider->SetMinSize(wxSize(100, 25));
    m_presetSlider->Enable(config.EnablePresets);
    m_presetLabel = new WrappingStaticText(this, wxString());
    m_presetLabel->Unwrapped().Bold();
    m_presetLabel->SetMinSize(wxSize(150, -1));
    m_presetLabel->Enable(config.EnablePresets);
    ShowPresetName(config.PresetIndex);
    guiSetToolTip(
        m_presetSlider,
        guiTranslateLongText(L"!Notice:Tooltip:Presets:Slider",
                             L"The Presets apply speed hacks, some recompiler options and some game "
                             L"fixes known to boost speed.\nKnown important game fixes will be applied "
                             L"automatically.\n\nPresets info:\n1 -     The most accurate emulation but "
                             L"also the slowest.\n3 --> Tries to balance speed with compatibility.\n4 -  "
                             L"   Some more aggressive hacks.\n6 -     Too many hacks which will probably "
                             L"slow down most games.\n"));
    m_presetCheck->SetToolTip(guiTranslateLongText(
        L"!Notice:Tooltip:Presets:Checkbox", L"The Presets apply speed hacks, some recompiler options and "
                                             L"some game fixes known to boost speed.\nKnown "
                                             L"important game fixes will be applied automatically.\n\n--> "
                                             L"Uncheck to modify settings manually (with "
                                             L"current preset as base)"));

    wxBoxSizer& bar = *GetExtraButtonSizer();
    bar.Add(20, 20);
    bar.Add(m_presetCheck, wxSizerFlags().Centre());
    bar.Add(m_presetSlider, wxSizerFlags().Centre());
    bar.Add(5, 5);
    bar.Add(m_presetLabel, wxSizerFlags().Centre());

    // Thumb tracking fires repeatedly during a drag, so the preview follows the mouse. The changed
    // event covers moves by keyboard or by a click beside the thumb; it also ends a drag, which
    // previews the final position once more.
    m_presetSlider->Bind(wxEVT_SCROLL_THUMBTRACK, &CoreSettingsDialog::OnPresetSliderMoved, this);
    m_presetSlider->Bind(wxEVT_SCROLL_CHANGED, &CoreSettingsDialog::OnPresetSliderMoved, this);
    // Check box events from the pages climb to the dialog too; the id keeps them from being taken
    // for a preset toggle.
    Bind(wxEVT_CHECKBOX, &CoreSettingsDialog::OnPresetToggled, this, m_presetCheck->GetId());
}

void CoreSettingsDialog::ShowPresetName(int index)
{
    wxString label;
    wxColour colour;
    // An index without a preset leaves the label's text and colour as they were.
    if (!presetNameAndColor(index, label, colour)) return;
    m_presetLabel->SetLabel(label);
    m_presetLabel->SetForegroundColour(colour);
}

void CoreSettingsDialog::OnPresetSliderMoved(wxScrollEvent& event)
{
    // Lets the event travel on to other handlers, which would not see it otherwise.
    event.Skip();
    ShowPresetName(m_presetSlider->GetValue());
    PreviewPreset(m_presetSlider->GetValue(), m_presetCheck->GetValue());
}

void CoreSettingsDialog::OnPresetToggled(wxCommandEvent& event)
{
    event.Skip();
    const bool enabled = m_presetCheck->GetValue();
    m_presetSlider->Enable(enabled);
    m_presetLabel->Enable(enabled);
    // Unticking still previews the slider's preset, only with the flag off: its values stay in the
    // pages as the base for manual changes, as the check box's tool tip promises.
    PreviewPreset(m_presetSlider->GetValue(), enabled);
}

void CoreSettingsDialog::PreviewPreset(int index, bool enabled)
{
    // Without a list book there are no pages to fill, and the menus are left alone too.
    if (!m_listbook) return;
    UiConfig preview = uiConfig();
    preview.ApplyPreset(index);
    // Set after ApplyPreset so that the check box has the last word on this flag in the copy.
    preview.EnablePresets = enabled;
    for (size_t page = 0; page < m_pageLabels.size(); ++page) {
        ApplicablePanel* panel = PagePanel(page);
        // AcceptsConfigPreview is what justifies the unchecked cast: a panel that returns true
        // there must derive from ApplicablePanelWithPreview. Pages without a panel, or whose panel
        // declines, keep what they show.
        if (panel && panel->AcceptsConfigPreview())
            static_cast<ApplicablePanelWithPreview*>(panel)->LoadConfigIntoControls(
                preview,
                ApplicablePanelWithPreview::Preview_Preset | ApplicablePanelWithPreview::Preview_Embedded);
    }
    // The pages have been loaded by now, so forcing the flag on below reaches only the menus.
    if (MainFrame* frame = existingMainFrame()) {
        // The menu's preset-governed item shows the preset's value.
        preview.EnablePresets = true;
        frame->SyncMenusWithConfig(preview, true);
    }
}

wxString& CoreSettingsDialog::LastPageNameRef()
{
    // A reference into the live record, not a copy: whatever is written through it changes the
    // record at once.
    return uiConfig().SysSettingsTabName;
}

bool CoreSettingsDialog::IsApplyPending()
{
    const bool pending = ListbookConfigDialog::IsApplyPending();
    // A query with a side effect: the shared flag is only as fresh as the latest call.
    coreSettingsDirty = pending;
    return pending;
}

void CoreSettingsDialog::BeforeApply()
{
    UiConfig& config = uiConfig();
    // Only the switch and the position are stored here; ApplyPreset is not run on the live record.
    config.EnablePresets = m_presetCheck->GetValue();
    config.PresetIndex = m_presetSlider->GetValue();
    if (MainFrame* frame = existingMainFrame()) {
        wxMenuBar* bar = frame->GetMenuBar();
        // PreviewPreset may have changed this item's tick, so reading it back carries the
        // previewed value into the record. Without a main frame the old value stays; with a frame
        // but no menu bar or item it becomes false.
        wxMenuItem* item = bar ? bar->FindItem(MenuId_EnablePatches) : nullptr;
        config.Core.EnablePatches = item && item->IsChecked();
    }
}

void CoreSettingsDialog::BeforeCancel()
{
    // The menus lie outside the dialog and would keep the previewed values after it closes.
    // Previews never write to the live record, so it still holds the state to return to.
    if (MainFrame* frame = existingMainFrame()) frame->SyncMenusWithConfig(uiConfig(), true);
}

// ---------------------------------------------------------------------------------------------
// Components

AppSettingsDialog::AppSettingsDialog(wxWindow* parent)
    : ListbookConfigDialog(parent, guiFormatAppName(guiTranslate(L"Components Selectors - %s")), 600)
{
    BusyCursorScope busy(Cursor_Busy);
    SetName(L"Dialog:" + GetNameStatic());
    CreateListbook(pageIcons());
    AddPage<PluginSelectorPanel>(L"Plugins", icon(ConfigIcon_Plugins));
    AddPage<BiosSelectorPanel>(L"BIOS", icon(ConfigIcon_Cpu));
    AddPage<FoldersPanel>(L"Folders", icon(ConfigIcon_Paths));
    AddListbookAndButtons();
    // Posted: it runs once the dialog is up.
    if (ludraApp().Overrides.HasPluginsOverride()) ludraApp().PostMethodCall(&ShowComponentsOverridesWarning);
}

wxString& AppSettingsDialog::LastPageNameRef()
{
    return uiConfig().ComponentsTabName;
}

namespace
{
// A warning of the command line's overrides, once the dialog is up; the user may ask not to see it
// again.
void showOverridesWarning(wxWindow* parent, const wxString& title, const wxString& text, const wxString& key)
{
    wxDialogWithHelpers dialog(parent, title);
    dialog += *dialog.Text(text) | SizerPresets::StdExpand;
    // The result can be dropped since OK is the only button. Each caller has its own key, so
    // silencing one warning leaves the other active.
    MessageDialogs::ShowPopupWithDisabler(dialog, MessageButtons().OK(), key);
}
} // namespace

void ShowComponentsOverridesWarning()
{
    LudraApp* app = existingLudraApp();
    // Tested again because time passes between the post and this call, and the override may have
    // ended meanwhile.
    if (!app || !app->Overrides.HasPluginsOverride()) return;
    showOverridesWarning(
        nullptr, guiTranslate(L"Components Overrides Warning"),
        guiTranslateLongText(
            L"!Panel:HasPluginsOverrides",
            L"Warning!  You are running LUDRA with command line options that override your "
            L"configured plugin and/or folder settings.  These command line options will not be "
            L"reflected in the settings dialog, and will be disabled when you apply settings "
            L"changes here."),
        L"Dialog.ComponentsConfig.Overrides");
}

void ShowConfigOverridesWarning()
{
    if (!hacksOrFixesOverridden()) return;
    // The posted call carries no arguments, so the parent is looked up by name now; a pointer kept
    // since the post could belong to a dialog already closed.
    showOverridesWarning(
        findNamedDialog(CoreSettingsDialog::GetNameStatic()), guiTranslate(L"Config Overrides Warning"),
        guiTranslateLongText(L"!Panel:HasHacksOverrides",
                             L"Warning!  You are running LUDRA with command line options that override your "
                             L"configured settings.  These command line options will not be reflected in the "
                             L"Settings dialog, and will be disabled if you apply any changes here."),
        L"Dialog.SysConfig.Overrides");
}

// ---------------------------------------------------------------------------------------------
// Appearance

InterfaceConfigDialog::InterfaceConfigDialog(wxWindow* parent)
    : ListbookConfigDialog(parent, guiFormatAppName(guiTranslate(L"Appearance/Themes - %s")), 400)
{
    BusyCursorScope busy(Cursor_Busy);
    SetName(L"Dialog:" + GetNameStatic());
    CreateListbook(pageIcons());
    AddPage<AppearancePanel>(L"Appearance", icon(ConfigIcon_Appearance));
    AddListbookAndButtons();
}

wxString& InterfaceConfigDialog::LastPageNameRef()
{
    // Mind the names: AppSettingsTabName belongs to this dialog, while AppSettingsDialog keeps its
    // page in ComponentsTabName.
    return uiConfig().AppSettingsTabName;
}
