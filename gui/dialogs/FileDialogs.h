// The toolkit's file chooser, with the path set on it as the answer, as the user's choice is: the
// host's chooser reports a path set on it only once it has read the folder. The host's dialog
// also ignores the window name.
#pragma once

#include <wx/filedlg.h>

class ChosenPathFileDialog : public wxFileDialog
{
public:
    ChosenPathFileDialog(wxWindow* owner, const wxString& title, const wxString& folder, const wxString& name,
                         const wxString& wildcard, long style)
        : wxFileDialog(owner, title, folder, name, wildcard, style)
    {
        SetName(L"filedlg");
    }
    void SetPath(const wxString& path) override
    {
        m_chosen = path;
        wxFileDialog::SetPath(path);
    }
    wxString GetPath() const override { return m_chosen.IsEmpty() ? wxFileDialog::GetPath() : m_chosen; }

private:
    wxString m_chosen;
};
