// The trace-log switches in the front end's ini: one enabled flag per trace-log source under
// "TraceLogSources", keyed by the source's category, "." and its name (".SIF" for the SIF source);
// and the dialog that shows the trace-log page.
#pragma once

#include "gui/dialogs/ApplicableDialog.h"

class IniSettings;
class TraceLogPanel;

void traceLogSourcesLoadSave(IniSettings& ini);

// One page without a page list: the trace-log page, with OK, Cancel, Apply and the camera.
class TraceLogSettingsDialog : public ListbookConfigDialog
{
public:
    explicit TraceLogSettingsDialog(wxWindow* parent = nullptr);

    wxString DialogName() const override { return GetNameStatic(); }
    static wxString GetNameStatic() { return L"TraceLogSettings"; }
    // The one page has a fixed name; nothing stores it.
    wxString& LastPageNameRef() override;

    TraceLogPanel* Panel() const { return m_panel; }

private:
    TraceLogPanel* m_panel;
};
