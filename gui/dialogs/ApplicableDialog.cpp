#include "gui/dialogs/ApplicableDialog.h"

#include <algorithm>

wxIMPLEMENT_DYNAMIC_CLASS(BaseApplicableDialog, wxDialogWithHelpers);
wxIMPLEMENT_DYNAMIC_CLASS(ApplicableWizardPage, wxWizardPageSimple);

BaseApplicableDialog::BaseApplicableDialog(wxWindow* parent, const wxString& title,
                                           const DialogStyleFlags& flags)
    : wxDialogWithHelpers(parent, title,
                          flags.MinWidth(std::max(flags.MinimumSize.GetWidth(), 425)).MinimizeBox())
{
}

ApplicableWizardPage::ApplicableWizardPage(wxWizard* parent, wxWizardPage* prev, wxWizardPage* next)
    : wxWizardPageSimple(parent, prev, next)
{
}
