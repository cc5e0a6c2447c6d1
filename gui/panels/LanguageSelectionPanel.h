// One row of the settings: a drop-down list of the interface languages with an installed
// translation, and "Apply", which switches to the chosen one at once.
#pragma once

#include <vector>

#include "gui/Language.h"
#include "gui/panels/ApplicablePanel.h"

class wxComboBox;

// The command id of "Apply", which the first-time wizard also sees (it restarts in the new
// language).
const int languageApplyButtonId = 4899;

class LanguageSelectionPanel : public ApplicablePanel
{
public:
    explicit LanguageSelectionPanel(wxWindow* parent);

    void Apply() override;
    void OnSettingsApplied() override;

    const std::vector<LanguageListEntry>& GetLanguages() const { return m_langs; }
    wxComboBox* GetCombo() const { return m_combo; }

private:
    void OnApplyClicked(wxCommandEvent& event);

    std::vector<LanguageListEntry> m_langs;
    wxComboBox* m_combo = nullptr;
};
