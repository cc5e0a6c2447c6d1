// The debugger's output: on this host, standard error while a debugger is attached.
#pragma once

#include "Utilities/Dependencies.h"

// Tested once (from the process's tracer) and cached.
bool isDebuggerPresent();
// Writes the text to the debugger output when a debugger is present.
void debuggerWriteText(const wxString& text);
