/*
 * Routes console text by installing one of several function tables into ConsoleWriter.
 * selectConsoleWriter picks the table from two facts, whether emuLogFile is open and whether the
 * application has a log window, so it must run again when either changes. The tables are built
 * from small functions that write to the terminal descriptor, the file or the window.
 * relocateLogFile takes the route off the old file before closing it and selects again after
 * trying to open the new one. ConsoleLogTarget feeds the toolkit's messages into the same console.
 */
#include "gui/ConsoleLogTarget.h"

#include <atomic>
#include <cerrno>
#include <cstdio>

#include <unistd.h>

#include "Utilities/Debugger.h"
#include "Utilities/HostInfo.h"
#include "gui/AppConfig.h"
#include "gui/LudraApp.h"
#include "gui/ProgramLogFrame.h"
#include "gui/StdioRedirect.h"

namespace
{
std::atomic<int> terminalFd{-1};

int outputFd()
{
    const int fd = terminalFd.load(std::memory_order_acquire);
    return fd >= 0 ? fd : STDOUT_FILENO;
}

// Set once: whether standard output is a terminal that understands colour sequences.
bool stdoutIsTerminal()
{
    static const bool terminal = isatty(STDOUT_FILENO) != 0;
    return terminal;
}

// A write may take only part of the text: if 4 of 10 bytes go out, the loop continues with the
// other 6. An interrupted call is repeated; any other failure drops the rest, since there is
// nowhere to report it.
void writeTerminal(const char* data, size_t size)
{
    // The process's stream first, so that the text keeps its place among what it buffered.
    if (terminalFd.load(std::memory_order_acquire) < 0) std::fflush(stdout);
    const int fd = outputFd();
    while (size) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void writeTerminal(const wxString& text)
{
    const wxScopedCharBuffer utf8 = text.utf8_str();
    writeTerminal(utf8.data(), utf8.length());
}

void stdoutRaw(const wxString& text)
{
    writeTerminal(text);
}
void stdoutLine(const wxString& text)
{
    // Text and newline are joined first, so one write normally carries the whole line and output
    // of other threads does not land between them.
    writeTerminal(text + L"\n");
}
void stdoutNewline()
{
    writeTerminal("\n", 1);
}
// Only errors and warnings have a sequence; every other colour resets the terminal. The lengths
// count the escape character as one byte, so "\033[1;31m" is 7.
void stdoutColor(ConsoleColor color)
{
    if (!stdoutIsTerminal()) return;
    if (color == Color_StrongRed)
        writeTerminal("\033[1;31m", 7);
    else if (color == Color_StrongOrange)
        writeTerminal("\033[1;33m", 7);
    else
        writeTerminal("\033[0m", 4);
}
// The file has no colours, and the window functions ask ConsoleWriter::GetColor() themselves with
// each text, so their tables need no colour function.
void noColor(ConsoleColor) {}
void noTitle(const wxString&) {}

// ---------------------------------------------------------------------------------------------
// The log file

wxString openLogPath;

void flushLogFile()
{
    if (FILE* file = emuLogFile) std::fflush(file);
}
void fileRaw(const wxString& text)
{
    logFileWriteText(text.utf8_str());
    // The guests' consoles and the redirected streams write their lines raw: a line is in the
    // file once it ends, so that a crash keeps what was printed last.
    if (text.Find(L'\n') != wxNOT_FOUND) flushLogFile();
}
void fileLine(const wxString& text)
{
    logFileWriteText(text.utf8_str());
    logFileWriteText("\n");
    flushLogFile();
}
void fileNewline()
{
    logFileWriteText("\n");
}

// ---------------------------------------------------------------------------------------------
// The window

void windowWrite(int color, const wxString& text)
{
    bool throttled = false;
    {
        // The lock ends with this block, before the ping below, so that this writer does not keep
        // the GUI thread from the frame.
        LogFrameLock lock;
        if (!lock.Frame()) return;
        throttled = lock.Frame()->QueueText(color, text);
    }
    // Released from a full queue: the GUI thread catches up before this writer goes on.
    if (throttled)
        if (wxAppWithHelpers* app = appWithHelpers()) app->PingIdleQueue();
}
void windowRaw(const wxString& text)
{
    windowWrite(ConsoleWriter::GetColor(), text);
}
void windowLine(const wxString& text)
{
    windowWrite(ConsoleWriter::GetColor(), text + L"\n");
}
void windowNewline()
{
    windowWrite(Color_Current, L"\n");
}
void windowTitle(const wxString& title)
{
    LogFrameLock lock;
    if (!lock.Frame()) return;
    wxCommandEvent* event = new wxCommandEvent(koEVT_LogWindow_SetTitle);
    // The event is handled later on the GUI thread. Clone gives it a string buffer of its own, and
    // wxQueueEvent takes ownership of the event.
    event->SetString(title.Clone());
    wxQueueEvent(lock.Frame(), event);
}

void debugRaw(const wxString& text)
{
    // The pointer is followed on each call, so a replaced default writer takes effect without
    // installing the route again.
    defaultConsoleWriter->WriteRawFn(text);
}
void debugLine(const wxString& text)
{
    defaultConsoleWriter->WriteLineFn(text);
}
void debugNewline()
{
    defaultConsoleWriter->NewlineFn();
}

// The file comes first, so the text is already written there if the window's full queue holds this
// writer up.
void fileAndWindowRaw(const wxString& text)
{
    fileRaw(text);
    windowRaw(text);
}
void fileAndWindowLine(const wxString& text)
{
    fileLine(text);
    windowLine(text);
}
void fileAndWindowNewline()
{
    fileNewline();
    windowNewline();
}
void windowOnlyRaw(const wxString& text)
{
    debugRaw(text);
    windowRaw(text);
}
void windowOnlyLine(const wxString& text)
{
    debugLine(text);
    windowLine(text);
}
void windowOnlyNewline()
{
    debugNewline();
    windowNewline();
}

const ConsoleWriter fileAndWindowWriter = {fileAndWindowRaw,     fileAndWindowLine, noColor, fileAndWindowRaw,
                                           fileAndWindowNewline, windowTitle,       0};
const ConsoleWriter fileOnlyWriter = {fileRaw, fileLine, noColor, fileRaw, fileNewline, noTitle, 0};
const ConsoleWriter windowOnlyWriter = {windowOnlyRaw,     windowOnlyLine, noColor, windowOnlyRaw,
                                        windowOnlyNewline, windowTitle,    0};

void installRoute(const ConsoleWriter& table)
{
    ConsoleWriter::Install(consoleRouteOverride ? *consoleRouteOverride : table);
}

bool hasLogWindow(LudraApp* app)
{
    return app && app->GetProgramLog();
}
} // namespace

const ConsoleWriter stdoutConsoleWriter = {stdoutRaw, stdoutLine, stdoutColor, stdoutRaw, stdoutNewline,
                                           noTitle,   0};
const ConsoleWriter* defaultConsoleWriter = &stdoutConsoleWriter;
const ConsoleWriter* consoleRouteOverride = nullptr;

void setConsoleTerminalFd(int fd)
{
    // The release pairs with the acquire loads above: a thread that sees the new descriptor also
    // sees what was set up before it.
    terminalFd.store(fd, std::memory_order_release);
}

const wxString& logFilePath()
{
    return openLogPath;
}

void selectConsoleWriter(LudraApp* app)
{
    const bool window = hasLogWindow(app);
    // Redirections are created only once there is a file or window to receive the text, and before
    // the route to it is installed.
    if ((emuLogFile || window) && app) app->CreateStdioRedirects();
    if (emuLogFile)
        installRoute(window ? fileAndWindowWriter : fileOnlyWriter);
    else if (window)
        installRoute(windowOnlyWriter);
    else
        installRoute(*defaultConsoleWriter);
}

void consoleRouteOutput()
{
    selectConsoleWriter(existingLudraApp());
}

// Changes the route alone: an open log file stays open, and consoleRouteOverride still wins.
void consoleRouteToDefault()
{
    installRoute(*defaultConsoleWriter);
}

void relocateLogFile()
{
    const wxDirName folder = logsFolder();
    if (!folder.DirExists()) wxFileName::Mkdir(folder.ToString(), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    const wxString path = folder.JoinToPath(L"emuLog.txt");
    LudraApp* app = existingLudraApp();
    if (emuLogFile) {
        // Reopening the same path with "wb" would empty the log, so only the route is selected
        // again.
        if (path == openLogPath) {
            selectConsoleWriter(app);
            return;
        }
        MainConsole.WriteLine(L"\nRelocating Logfile...\n\tFrom: %s\n\tTo  : %s\n", openLogPath.wc_str(),
                              path.wc_str());
        // The order matters: the route must leave the file before the pause and the close, or new
        // lines would still head for a file that is going away.
        installRoute(hasLogWindow(app) ? windowOnlyWriter : *defaultConsoleWriter);
        // Writers that still hold the table with the file finish their line.
        usleep(5000);
        closeLogFile();
    }
    openLogPath = path;
    emuLogFile = std::fopen(path.utf8_str(), "wb");
    // If opening fails, the path is cleared to match, and the selection below falls back to the
    // window or the default writer.
    if (!emuLogFile) openLogPath.clear();
    selectConsoleWriter(app);
}

void closeLogFile()
{
    FILE* file = emuLogFile;
    // The shared pointer is cleared before fclose, so code that tests it from now on finds no file
    // rather than a closed one.
    emuLogFile = nullptr;
    openLogPath.clear();
    if (file) std::fclose(file);
}

void ConsoleLogTarget::DoLogRecord(wxLogLevel level, const wxString& text, const wxLogRecordInfo& info)
{
    switch (level) {
    case wxLOG_FatalError:
    case wxLOG_Error:
        // The message is passed as an argument, not as the format, so a percent sign in it is
        // printed as it is.
        MainConsole.WriteError(L"[wx] %s", text.wc_str());
        break;
    case wxLOG_Warning:
        MainConsole.WriteWarning(L"[wx] %s", text.wc_str());
        break;
    case wxLOG_Info:
        // Without verbose logging the break ends here; with it, info falls through and is written
        // like an ordinary message.
        if (!GetVerbose()) break;
        [[fallthrough]];
    case wxLOG_Message:
        MainConsole.WriteLine(L"[wx] %s", text.wc_str());
        break;
    case wxLOG_Debug:
    case wxLOG_Trace: {
        wxString stamp;
        TimeStamp(&stamp, info.timestamp);
        debuggerWriteText(stamp + text + L"\n");
        break;
    }
    default:
        break;
    }
}
