// Stand-in for the console routing of the program log, the least start-up and exit need of it:
// the default writer (standard output) that every routing falls back to, and the toolkit's log
// target that turns the toolkit's messages into console lines instead of dialogs. The log window's
// routing and its target replace it.
#pragma once

#include <wx/log.h>

#include "Utilities/Console.h"

// Standard output; errors and warnings in their colours when it is a terminal.
extern const ConsoleWriter stdoutConsoleWriter;
// The writer the routing falls back to; tests put their recorder here.
extern const ConsoleWriter* defaultConsoleWriter;

// The main console's output goes to the default writer (no log file or window yet).
void consoleRouteOutput();
void consoleRouteToDefault();

// The toolkit's messages as console lines: errors and warnings in their colours, never a dialog.
class ConsoleLogTarget : public wxLog
{
protected:
    void DoLogTextAtLevel(wxLogLevel level, const wxString& text) override;
};
