#include "gui/dialogs/TraceLogSettings.h"

#include "SystemBase/LogSources.h"
#include "Utilities/IniSettings.h"

void traceLogSourcesLoadSave(IniSettings& ini)
{
    ScopedSettingsPath path(ini, L"TraceLogSources");
    for (TraceLogSource* source : traceLogSourceList) {
        if (!source) continue;
        bool enabled = source->IsEnabled();
        ini.ValueBool(source->GetCategory() + L"." + source->GetName(), enabled, false);
        source->SetEnabled(enabled);
    }
}
