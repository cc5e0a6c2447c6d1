// The dialog and the wizard page that own an apply list: the settings panels inside join it.
#pragma once

#include <wx/wizard.h>

#include "gui/dialogs/DialogWithHelpers.h"
#include "gui/panels/ApplicablePanel.h"

class BaseApplicableDialog : public wxDialogWithHelpers
{
    wxDECLARE_DYNAMIC_CLASS(BaseApplicableDialog);

public:
    BaseApplicableDialog() = default;
    BaseApplicableDialog(wxWindow* parent, const wxString& title,
                         const DialogStyleFlags& flags = DialogStyleFlags());

    ApplyList& GetApplyList() { return m_applyList; }

protected:
    ApplyList m_applyList;
};

class ApplicableWizardPage : public wxWizardPageSimple
{
    wxDECLARE_DYNAMIC_CLASS(ApplicableWizardPage);

public:
    ApplicableWizardPage() = default;
    ApplicableWizardPage(wxWizard* parent, wxWizardPage* prev = nullptr, wxWizardPage* next = nullptr);

    ApplyList& GetApplyList() { return m_applyList; }
    // False keeps the wizard on this page when it is left forward.
    virtual bool PrepForApply() { return true; }

protected:
    ApplyList m_applyList;
};
