// Asked when the first-time wizard leaves its first page and settings already exist in the
// settings folder: take them over, or write the defaults over them. Cancel (or the close box)
// loads and writes nothing, and the wizard stays where another folder can be chosen.
#pragma once

#include "gui/dialogs/DialogWithHelpers.h"

class ImportExistingSettingsDialog : public wxDialogWithHelpers
{
public:
    explicit ImportExistingSettingsDialog(wxWindow* parent);

protected:
    void OnImport(wxCommandEvent& event);
    void OnOverwrite(wxCommandEvent& event);
};
