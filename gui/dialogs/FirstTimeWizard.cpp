#include "gui/dialogs/FirstTimeWizard.h"

#include <wx/sizer.h>

#include "Utilities/Translation.h"
#include "gui/MessageBoxes.h"
#include "gui/dialogs/WrappingText.h"
#include "gui/panels/BiosSelectorPanel.h"
#include "gui/panels/LanguageSelectionPanel.h"

static_assert(wxID_FORWARD == 5106, "the wizard's Next button");
static_assert(languageApplyButtonId == wizardRestartId, "the language panel's Apply restarts the wizard");

FirstTimeWizard::FirstTimeWizard()
    : wxWizard(nullptr, wxID_ANY, guiFormatAppName(guiTranslate(L"%s First Time Configuration")))
{
    for (int i = 0; i < 3; ++i) {
        m_pages[i] = new ApplicableWizardPage(this, i ? m_pages[i - 1] : nullptr);
        m_pages[i]->SetClientData(reinterpret_cast<void*>(static_cast<intptr_t>(i)));
        m_pages[i]->SetSizer(new wxBoxSizer(wxVERTICAL));
        if (i) m_pages[i - 1]->SetNext(m_pages[i]);
    }
    wxSizer& welcome = *m_pages[0]->GetSizer();
    welcome.Add(new WrappingStaticHeading(m_pages[0], guiFormatAppName(guiTranslate(L"Welcome to %s!"))),
                wxSizerFlags().Expand().Border(wxALL, 4));
    // Its Apply click (4899) reaches the wizard, which restarts in the chosen language.
    welcome.Add(new LanguageSelectionPanel(m_pages[0]), wxSizerFlags().Border(wxALL, 4));
    m_pages[1]->GetSizer()->Add(new WrappingStaticText(m_pages[1], guiTranslate(L"Plugins")),
                                wxSizerFlags().Expand().Border(wxALL, 4));
    wxSizer& bios = *m_pages[2]->GetSizer();
    bios.AddSpacer(12);
    bios.Add(new WrappingStaticHeading(
                 m_pages[2],
                 guiTranslateLongText(L"!Wizard:Bios:Tutorial",
                                      L"LUDRA requires a *legal* copy of the PS2 BIOS in order to run "
                                      L"games.\nYou cannot use a copy obtained from a friend or the "
                                      L"Internet.\nYou must dump the BIOS from your *own* Playstation 2 "
                                      L"console.")),
             wxSizerFlags().Expand().Border(wxALL, 4));
    bios.Add(new BiosSelectorPanel(m_pages[2]), wxSizerFlags(1).Expand().Border(wxALL, 4));
    // The page area is as large as the largest page: the BIOS page is the tallest while the plugin
    // page is a stand-in, and a page larger than the area would be drawn over the buttons.
    for (ApplicableWizardPage* page : m_pages)
        GetPageAreaSizer()->Add(page);
    Bind(wxEVT_BUTTON, &FirstTimeWizard::OnRestart, this, wizardRestartId);
}

void FirstTimeWizard::OnRestart(wxCommandEvent&)
{
    EndModal(wizardRestartId);
}
