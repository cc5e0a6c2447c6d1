// Stand-in for the first-time wizard, the least the first run needs of it: a wizard of three pages
// (welcome with the language's restart button, plugins, BIOS with its tutorial text) that ends with
// OK when finished, Cancel, or the restart code. The wizard with its selector panels replaces it.
#pragma once

#include <wx/wizard.h>

// The welcome page's language button: the wizard ends with this code to be built again.
const int wizardRestartId = 4899;

class FirstTimeWizard : public wxWizard
{
public:
    FirstTimeWizard();
    wxWizardPage* FirstPage() const { return m_pages[0]; }

protected:
    void OnRestart(wxCommandEvent& event);

    wxWizardPageSimple* m_pages[3];
};
