// Until the application shell exists, the program only reports what it is.
#include <clocale>
#include <cstdio>

#include <wx/init.h>

#include "Utilities/Console.h"

namespace
{
void stdoutRaw(const wxString& text)
{
    std::fputs(text.utf8_str(), stdout);
}
void stdoutLine(const wxString& text)
{
    std::fputs(text.utf8_str(), stdout);
    std::fputc('\n', stdout);
}
void stdoutNewline()
{
    std::fputc('\n', stdout);
}
void ignoreColor(ConsoleColor) {}
void ignoreTitle(const wxString&) {}

const ConsoleWriter stdoutWriter = {stdoutRaw, stdoutLine, ignoreColor, stdoutRaw, stdoutNewline, ignoreTitle, 0};
} // namespace

int main(int argc, char** argv)
{
    std::setlocale(LC_CTYPE, "C.UTF-8");
    wxInitializer toolkit(argc, argv);
    if (!toolkit.IsOk()) {
        std::fputs("LUDRA: the toolkit could not be initialised.\n", stderr);
        return 1;
    }
    ConsoleWriter::Install(stdoutWriter);
    MainConsole.WriteLine("LUDRA, a PlayStation 2 emulator.");
    MainConsole.WriteLine("The virtual machine cannot boot anything yet.");
    return 0;
}
