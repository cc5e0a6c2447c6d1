// Where the console's output goes: the log file "emuLog.txt" in the logs folder, the program log
// window, both, or the default writer; and the toolkit's log target that turns the toolkit's
// messages into console lines instead of dialogs.
#pragma once

#include <wx/log.h>

#include "Utilities/Console.h"

class LudraApp;

// Standard output; errors and warnings in their colours when it is a terminal. While standard
// output is redirected into the log it writes to the stream's original descriptor, so that its
// text does not come back through the redirection.
extern const ConsoleWriter stdoutConsoleWriter;
// The writer the routing falls back to and writes beside the window alone; tests put their
// recorder here.
extern const ConsoleWriter* defaultConsoleWriter;
// Tests that read every console line wherever it would go put their recorder here: every route
// then installs it instead.
extern const ConsoleWriter* consoleRouteOverride;
// The descriptor the standard-output writer writes to; -1 for the process's standard output.
void setConsoleTerminalFd(int fd);

// The path of the open log file; empty while none is open.
const wxString& logFilePath();

// Installs the route to the outputs that exist, creating the application's standard output and
// error redirections the first time a log file or the window exists.
void selectConsoleWriter(LudraApp* app);
// The same for the application object, when there is one.
void consoleRouteOutput();
void consoleRouteToDefault();
// Opens the log file in the logs folder, moving it there from where it was.
void relocateLogFile();
// Closes the log file; the console goes on without it.
void closeLogFile();

// The toolkit's messages as console lines, "[wx] " first: errors and warnings in their colours,
// never a dialog; info only with the toolkit's verbose logging; debug and trace to the debugger.
class ConsoleLogTarget : public wxLog
{
protected:
    void DoLogRecord(wxLogLevel level, const wxString& text, const wxLogRecordInfo& info) override;
};
