// The wait dialog of a plugin swap: it posts the swap to the executor as it is built and ends
// when the swap reports back; the swap's failure is thrown from ShowModal.
#pragma once

#include "gui/dialogs/WaitForTaskDialog.h"

class ApplyPluginsDialog : public WaitForTaskDialog
{
    wxDECLARE_DYNAMIC_CLASS(ApplyPluginsDialog);

public:
    ApplyPluginsDialog();
};
