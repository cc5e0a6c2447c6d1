// The about box: the program's name, its credits, the project's two web addresses and its logo.
#pragma once

#include "gui/dialogs/DialogWithHelpers.h"

class wxStaticBitmap;

class AboutBoxDialog : public wxDialogWithHelpers
{
public:
    explicit AboutBoxDialog(wxWindow* parent = nullptr);

    wxString DialogName() const override { return GetNameStatic(); }
    static wxString GetNameStatic() { return L"AboutBox"; }

    wxStaticBitmap* GetLogo() const { return m_logo; }

private:
    wxStaticBitmap* m_logo;
};
