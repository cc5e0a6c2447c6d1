// The three list-book settings dialogs of the menus: the emulation settings with their presets
// bar, the components (plugins, BIOS, folders) and the appearance. Each is one named dialog that
// opens on the page it was left on.
#pragma once

#include "gui/dialogs/ApplicableDialog.h"

class CheckBoxWithSubText;
class WrappingStaticText;
class wxScrollEvent;
class wxSlider;
struct UiConfig;

class CoreSettingsDialog : public ListbookConfigDialog
{
public:
    explicit CoreSettingsDialog(wxWindow* parent = nullptr);
    // Without a dialog nothing is pending.
    ~CoreSettingsDialog() override;

    wxString DialogName() const override { return GetNameStatic(); }
    static wxString GetNameStatic() { return L"CoreSettings"; }

    wxString& LastPageNameRef() override;
    // Also tells the GS window's key dispatch (coreSettingsDirty).
    bool IsApplyPending() override;
    // The presets bar and the main menu's "Automatic Gamefixes" into the record.
    void BeforeApply() override;
    // The menus show the live record again after a preview.
    void BeforeCancel() override;

    CheckBoxWithSubText* GetPresetCheck() const { return m_presetCheck; }
    wxSlider* GetPresetSlider() const { return m_presetSlider; }
    WrappingStaticText* GetPresetLabel() const { return m_presetLabel; }

protected:
    void AddPresetsBar();
    void OnPresetSliderMoved(wxScrollEvent& event);
    void OnPresetToggled(wxCommandEvent& event);
    // Shows a copy of the live record with the preset in every page that takes previews, and in
    // the menus; nothing live changes.
    void PreviewPreset(int index, bool enabled);
    void ShowPresetName(int index);

    CheckBoxWithSubText* m_presetCheck = nullptr;
    wxSlider* m_presetSlider = nullptr;
    WrappingStaticText* m_presetLabel = nullptr;
};

class AppSettingsDialog : public ListbookConfigDialog
{
public:
    explicit AppSettingsDialog(wxWindow* parent = nullptr);

    wxString DialogName() const override { return GetNameStatic(); }
    static wxString GetNameStatic() { return L"AppSettings"; }
    wxString& LastPageNameRef() override;
};

class InterfaceConfigDialog : public ListbookConfigDialog
{
public:
    explicit InterfaceConfigDialog(wxWindow* parent = nullptr);

    wxString DialogName() const override { return GetNameStatic(); }
    static wxString GetNameStatic() { return L"InterfaceConfig"; }
    wxString& LastPageNameRef() override;
};

// The appearance page holds nothing to apply yet.
class AppearancePanel : public ApplicablePanel
{
public:
    explicit AppearancePanel(wxWindow* parent) : ApplicablePanel(parent, wxVERTICAL) {}
    void Apply() override {}
    void OnSettingsApplied() override {}
};

// "Components Overrides Warning", once the components dialog is up, while a plugin file of the
// command line is in force.
void ShowComponentsOverridesWarning();
// "Config Overrides Warning" over the emulation settings, once they are up, while "nohacks" or
// "gamefixes" of the command line is in force.
void ShowConfigOverridesWarning();
