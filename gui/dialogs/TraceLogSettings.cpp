/*
 * Passes the enabled flag of each trace-log source through the ini, and builds the dialog around a
 * single panel added directly, without a list book.
 */
#include "gui/dialogs/TraceLogSettings.h"

#include "SystemBase/LogSources.h"
#include "Utilities/IniSettings.h"
#include "Utilities/Translation.h"
#include "gui/panels/TraceLogPanel.h"

void traceLogSourcesLoadSave(IniSettings& ini)
{
    ScopedSettingsPath path(ini, L"TraceLogSources");
    for (TraceLogSource* source : traceLogSourceList) {
        // The source list may hold empty slots.
        if (!source) continue;
        // The current state goes in and the value ValueBool leaves is set again, so one loop
        // serves both directions.
        bool enabled = source->IsEnabled();
        ini.ValueBool(source->GetCategory() + L"." + source->GetName(), enabled, false);
        source->SetEnabled(enabled);
    }
}

TraceLogSettingsDialog::TraceLogSettingsDialog(wxWindow* parent)
    : ListbookConfigDialog(parent, guiTranslate(L"Trace Logging"), 720)
{
    SetName(L"Dialog:" + GetNameStatic());
    m_panel = new TraceLogPanel(this);
    *this += *m_panel | SizerPresets::StdExpand;
    AddOkCancelWithScreenshot();
}

wxString& TraceLogSettingsDialog::LastPageNameRef()
{
    // Static, so the returned reference stays valid after the call.
    static wxString pageName(L"TraceLogs");
    return pageName;
}
