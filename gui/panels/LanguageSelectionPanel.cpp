/*
 * Shows the configured interface language and switches to another on request. The constructor
 * reads the available languages once into m_langs, while the drop-down list holds only their
 * display texts. Those texts link the two: OnSettingsApplied goes from the configured code to a
 * text, and Apply goes from the chosen text back to the entry's name and id.
 */
#include "gui/panels/LanguageSelectionPanel.h"

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/sizer.h>

#include "Utilities/Translation.h"
#include "gui/AppConfig.h"

LanguageSelectionPanel::LanguageSelectionPanel(wxWindow* parent) : ApplicablePanel(parent, wxHORIZONTAL)
{
    langListAvailable(m_langs);
    wxArrayString names;
    for (const LanguageListEntry& lang : m_langs)
        names.Add(lang.display);
    // Sorting gives the entries another order than m_langs, so an index into one must not be used
    // on the other.
    m_combo = new wxComboBox(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, names,
                             wxCB_READONLY | wxCB_SORT, wxDefaultValidator, L"comboBox");
    m_combo->Show();
    wxButton* apply = new wxButton(this, languageApplyButtonId, guiTranslate(L"Apply"), wxDefaultPosition,
                                   wxDefaultSize, 0, wxDefaultValidator, L"button");
    apply->SetToolTip(guiTranslate(L"Make this language my default right now!"));

    wxSizer& sizer = *GetSizer();
    sizer.AddSpacer(5);
    sizer.Add(m_combo, wxSizerFlags().Centre());
    sizer.AddSpacer(5);
    sizer.Add(apply, wxSizerFlags().Centre());
    sizer.AddSpacer(5);

    Bind(wxEVT_BUTTON, &LanguageSelectionPanel::OnApplyClicked, this, languageApplyButtonId);
    m_combo->SetSelection(0);
}

void LanguageSelectionPanel::OnApplyClicked(wxCommandEvent& event)
{
    // The first-time wizard sees the click too.
    event.Skip();
    Apply();
}

void LanguageSelectionPanel::Apply()
{
    if (!m_combo) return;
    const wxString text = m_combo->GetStringSelection();
    UiConfig& config = uiConfig();
    // The default is written first and stays if no entry matches or SetLanguage fails; the
    // configuration then never names a language that could not be set.
    config.LanguageCode = L"default";
    config.LanguageId = 0;
    for (const LanguageListEntry& lang : m_langs) {
        if (lang.display != text) continue;
        if (SetLanguage(lang.id, lang.name)) {
            config.LanguageCode = lang.name;
            config.LanguageId = lang.id;
        }
        break;
    }
}

void LanguageSelectionPanel::OnSettingsApplied()
{
    if (!m_combo) return;
    // The first entry stays selected when the configured code matches no language in the list.
    m_combo->SetSelection(0);
    UiConfig& config = uiConfig();
    if (config.LanguageCode.IsEmpty()) config.LanguageCode = L"default";
    // By the entry's text: the list is sorted, the enumeration is in id order.
    for (const LanguageListEntry& lang : m_langs)
        if (lang.name.CmpNoCase(config.LanguageCode) == 0) {
            const int entry = m_combo->FindString(lang.display, true);
            if (entry != wxNOT_FOUND) m_combo->SetSelection(entry);
        }
}
