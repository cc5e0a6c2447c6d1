// The dialog of the BIOS page alone, run after a BIOS error so that the user can pick another
// BIOS before the machine restarts. OK applies the page; the dialog saves nothing itself (its
// runner does).
#pragma once

#include "gui/dialogs/ApplicableDialog.h"

class BiosSelectorPanel;

class BiosSelectorDialog : public BaseApplicableDialog
{
public:
    explicit BiosSelectorDialog(wxWindow* parent = nullptr);

    wxString DialogName() const override { return GetNameStatic(); }
    static wxString GetNameStatic() { return L"BiosSelector"; }

    // Both bring the list up to date first: a file added since the last show is listed.
    bool Show(bool show = true) override;
    int ShowModal() override;

    BiosSelectorPanel* GetPanel() const { return m_panel; }

protected:
    virtual void OnOk(wxCommandEvent& event);
    virtual void OnDoubleClick(wxCommandEvent& event);
    BiosSelectorPanel* m_panel = nullptr;
};
