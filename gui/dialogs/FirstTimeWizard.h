// Stand-in for the first-time wizard, the least the first run needs of it: a wizard of three pages
// (welcome with the language's restart button, plugins, BIOS with its tutorial text and the BIOS
// selector) that ends with OK when finished, Cancel, or the restart code. Each page owns an apply
// list, so the panels on it join that list.
#pragma once

#include "gui/dialogs/ApplicableDialog.h"

// The welcome page's language button: the wizard ends with this code to be built again.
const int wizardRestartId = 4899;

class FirstTimeWizard : public wxWizard
{
public:
    FirstTimeWizard();
    wxWizardPage* FirstPage() const { return m_pages[0]; }
    ApplicableWizardPage* Page(int index) const { return m_pages[index]; }

protected:
    void OnRestart(wxCommandEvent& event);

    ApplicableWizardPage* m_pages[3];
};
