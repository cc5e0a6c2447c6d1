// The wizard of a first start without settings: a welcome page with the language choice and the
// documentation links, the plugin selection and the BIOS selection. Each page owns an apply list,
// applied when the page is left forward; going back applies nothing. A language change ends the
// run with the restart code, so that the runner builds the wizard again in the new language.
#pragma once

#include "gui/dialogs/ApplicableDialog.h"

class BiosSelectorPanel;
class PluginSelectorPanel;

// The welcome page's language button: the wizard ends with this code to be built again.
const int wizardRestartId = 4899;

// The offline readme in the installation folder, as a file address; a POSIX folder starts with
// "/", which the address's "file://" already ends with.
wxString wizardReadmeUrl(const wxString& installFolder);

class FirstTimeWizard : public wxWizard
{
public:
    class WelcomePage : public wxPanelWithHelpers
    {
    public:
        explicit WelcomePage(wxWindow* parent);
    };

    FirstTimeWizard();

    // Marks the run as modal first, as the toolkit's RunWizard does: Finish and Cancel then end
    // the run with their codes instead of destroying the wizard, which lives on its runner's stack.
    int ShowModal() override;

    wxWizardPage* FirstPage() const { return m_pages[0]; }
    ApplicableWizardPage* Page(int index) const { return m_pages[index]; }
    PluginSelectorPanel* GetPluginPanel() const { return m_plugins; }
    BiosSelectorPanel* GetBiosPanel() const { return m_bios; }

protected:
    virtual void OnPageChanging(wxWizardEvent& event);
    virtual void OnPageChanged(wxWizardEvent& event);
    virtual void OnDoubleClick(wxCommandEvent& event);
    void OnRestart(wxCommandEvent& event);

    ApplicableWizardPage* m_pages[3];
    PluginSelectorPanel* m_plugins = nullptr;
    BiosSelectorPanel* m_bios = nullptr;
};
