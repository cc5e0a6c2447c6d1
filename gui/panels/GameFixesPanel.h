// The manual game fixes: one check box per fix of the core settings, behind a master switch.
// Normally the game database chooses the fixes; this page overrides it when the master is on.
#pragma once

#include "SystemBase/CoreConfig.h"
#include "gui/panels/ApplicablePanel.h"

class CheckBoxWithSubText;

class GameFixesPanel : public ApplicablePanelWithPreview
{
public:
    explicit GameFixesPanel(wxWindow* parent);

    void Apply() override;
    void LoadConfigIntoControls(const UiConfig& config, int flags) override;

    CheckBoxWithSubText* GetFix(int index) const { return m_fixes[index]; }
    CheckBoxWithSubText* GetMaster() const { return m_master; }

private:
    // A fix box is editable only with the master on and no preset governing the page.
    void EnableFixes(const UiConfig& config);
    void OnMasterClicked(wxCommandEvent& event);

    CheckBoxWithSubText* m_fixes[GamefixId_COUNT] = {};
    CheckBoxWithSubText* m_master = nullptr;
};
