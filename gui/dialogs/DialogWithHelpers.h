// Stand-in for the dialog helpers, the least the message boxes need: a dialog with a vertical
// sizer, a heading of wrapped text, a minimum width, and the application's name.
#pragma once

#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

// "LUDRA".
wxString guiGetAppName();

class wxDialogWithHelpers : public wxDialog
{
    wxDECLARE_DYNAMIC_CLASS(wxDialogWithHelpers);

public:
    wxDialogWithHelpers();
    wxDialogWithHelpers(wxWindow* parent, const wxString& title);

    // A child of wrapped text; the caller places it.
    virtual wxStaticText* Heading(const wxString& label);
    // The window's and the sizer's minimum width; the heights are kept.
    wxDialogWithHelpers& SetMinWidth(int width);
};
