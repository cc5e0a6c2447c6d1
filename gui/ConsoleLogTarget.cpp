#include "gui/ConsoleLogTarget.h"

#include <cstdio>

#include <unistd.h>

namespace
{
// Set once: whether standard output is a terminal that understands colour sequences.
bool stdoutIsTerminal()
{
    static const bool terminal = isatty(STDOUT_FILENO) != 0;
    return terminal;
}

void stdoutRaw(const wxString& text)
{
    std::fputs(text.utf8_str(), stdout);
}
void stdoutLine(const wxString& text)
{
    std::fputs(text.utf8_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
void stdoutNewline()
{
    std::fputc('\n', stdout);
}
void stdoutColor(ConsoleColor color)
{
    if (!stdoutIsTerminal()) return;
    if (color == Color_StrongRed)
        std::fputs("\033[1;31m", stdout);
    else if (color == Color_StrongOrange)
        std::fputs("\033[1;33m", stdout);
    else
        std::fputs("\033[0m", stdout);
}
void ignoreTitle(const wxString&) {}
} // namespace

const ConsoleWriter stdoutConsoleWriter = {stdoutRaw,   stdoutLine, stdoutColor, stdoutRaw, stdoutNewline,
                                           ignoreTitle, 0};
const ConsoleWriter* defaultConsoleWriter = &stdoutConsoleWriter;

void consoleRouteOutput()
{
    consoleRouteToDefault();
}

void consoleRouteToDefault()
{
    ConsoleWriter::Install(*defaultConsoleWriter);
}

void ConsoleLogTarget::DoLogTextAtLevel(wxLogLevel level, const wxString& text)
{
    if (level <= wxLOG_Error)
        MainConsole.WriteError(L"%s", text.wc_str());
    else if (level == wxLOG_Warning)
        MainConsole.WriteWarning(L"%s", text.wc_str());
    else
        MainConsole.WriteLine(L"%s", text.wc_str());
}
