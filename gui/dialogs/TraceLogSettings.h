// The trace-log switches in the front end's ini: one enabled flag per trace-log source under
// "TraceLogSources", keyed by the source's category, "." and its name (".SIF" for the SIF source).
#pragma once

class IniSettings;

void traceLogSourcesLoadSave(IniSettings& ini);
