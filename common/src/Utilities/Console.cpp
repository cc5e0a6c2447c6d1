/*
 * Routes console text through tables of function pointers that can be swapped while the program
 * runs. The formatted writers build a line, indent it and pass it to the table's line function;
 * colour and indentation belong to the calling thread and are changed through scopes that undo
 * themselves. Text collected by the pending table waits in one locked buffer until Install brings
 * in another table, or until it is flushed to the error log.
 */
#include "Utilities/Console.h"

#include <list>

#include <wx/log.h>

#include "Utilities/Debugger.h"
#include "Utilities/FastFormat.h"
#include "Utilities/ThreadLocal.h"
#include "Utilities/Threading.h"

// ---------------------------------------------------------------------------------------
// The constant tables

namespace
{
// Its address matters too: WriteLineV skips the formatting for a table whose line writer is this
// function.
void noopText(const wxString&) {}
void noopColor(ConsoleColor) {}
void noopNewline() {}

void debuggerRaw(const wxString& text)
{
    debuggerWriteText(text);
}
void debuggerLine(const wxString& text)
{
    debuggerWriteText(text + L"\n");
}
void debuggerNewline()
{
    debuggerWriteText(L"\n");
}

// Built on first use, like the text below, so that both exist even if another file's static
// initialiser writes first.
Threading::Mutex& pendingLock()
{
    static Threading::Mutex lock;
    return lock;
}
wxString& pendingText()
{
    static wxString text;
    return text;
}

void pendingAppend(const wxString& text)
{
    Threading::ScopedMutexLock lock(pendingLock());
    pendingText() += text;
}
void pendingAppendLine(const wxString& text)
{
    Threading::ScopedMutexLock lock(pendingLock());
    pendingText() += text;
    pendingText() += L"\n";
}
} // namespace

const ConsoleWriter DebuggerConsoleWriter = {debuggerRaw,     debuggerLine, noopColor, noopText,
                                             debuggerNewline, noopText,     0};
const ConsoleWriter PendingConsoleWriter = {pendingAppend, pendingAppendLine, noopColor, pendingAppend,
                                            noopNewline,   noopText,          0};
const ConsoleWriter NullConsoleWriter = {noopText, noopText, noopColor, noopText, noopNewline, noopText, 0};

// Both consoles start on the debugger table, so lines written before the first Install show only
// under a debugger and are not collected as pending text.
LiveConsoleWriter MainConsole(DebuggerConsoleWriter);
LiveConsoleWriter DiagConsole(DebuggerConsoleWriter);
bool diagConsoleEnabled = false;

// ---------------------------------------------------------------------------------------
// Installing a table

namespace
{
// Installed tables are published by pointer and never change afterwards; a writer on
// another thread may still hold the previous one, so none is freed before exit.
std::list<ConsoleWriter>& installedTables()
{
    static std::list<ConsoleWriter> tables;
    return tables;
}
} // namespace

// Copies the table into a list that is never trimmed and points both consoles at the copy, so the
// caller's table may be a temporary. A table other than the pending one first receives the text
// collected so far.
void ConsoleWriter::Install(const ConsoleWriter& table)
{
    Threading::ScopedMutexLock lock(pendingLock());
    // The pending table must not drain the buffer into itself: its line writer would append the
    // same text again.
    const bool isPending = table.WriteLineFn == PendingConsoleWriter.WriteLineFn &&
                           table.WriteRawFn == PendingConsoleWriter.WriteRawFn;
    if (!isPending && !pendingText().empty()) {
        // Written once: the text collected before the first real writer.
        const wxString text = pendingText();
        pendingText().clear();
        // The lock is dropped around the call because the writer may itself reach pendingAppend or
        // GetPendingText, which take the same lock.
        lock.Release();
        table.WriteLineFn(text);
        lock.Acquire();
    }
    installedTables().push_back(table);
    const ConsoleWriter* published = &installedTables().back();
    MainConsole.Publish(published);
    DiagConsole.Publish(published);
}

// Returns a copy and leaves the text pending, so a later Install still writes it.
wxString ConsoleWriter::GetPendingText()
{
    Threading::ScopedMutexLock lock(pendingLock());
    return pendingText();
}

void ConsoleWriter::FlushPendingToErrorLog(const wxString& text)
{
    wxString pending;
    {
        Threading::ScopedMutexLock lock(pendingLock());
        // The swap empties the buffer under the lock, so the text is logged once, and the logging
        // itself runs without the lock.
        pending.swap(pendingText());
    }
    if (!pending.empty())
        wxLogError(L"%s", pending);
    wxLogError(L"%s", text);
}

// ---------------------------------------------------------------------------------------
// Formatted writers

wxString ConsoleWriter::AddIndentation(const wxString& text, int indent) const
{
    // With indent 1 and BaseIndent 1, "a" and "b" on two lines each get two tabs in front. A sum
    // of zero or less leaves the text as it is.
    const int tabs = indent + BaseIndent;
    if (tabs <= 0)
        return text;
    const wxString prefix(L'\t', tabs);
    wxString result(text);
    result.Replace(L"\n", L"\n" + prefix);
    return prefix + result;
}

// Formats first and indents second, so line breaks that come from the arguments are indented too.
// The result is false on both paths.
bool ConsoleWriter::WriteLineV(const char* fmt, va_list args) const
{
    if (WriteLineFn == NullConsoleWriter.WriteLineFn) return false;
    FastFormatWide text;
    text.WriteV(fmt, args);
    WriteLineFn(AddIndentation(text.ToString(), tls_ConsoleIndent));
    return false;
}

bool ConsoleWriter::WriteLineV(const wxChar* fmt, va_list args) const
{
    if (WriteLineFn == NullConsoleWriter.WriteLineFn) return false;
    FastFormatWide text;
    text.WriteV(fmt, args);
    WriteLineFn(AddIndentation(text.ToString(), tls_ConsoleIndent));
    return false;
}

namespace
{
// The colour scope restores the thread's colour also when formatting throws.
template <typename Fmt>
bool writeColoredV(const ConsoleWriter& writer, ConsoleColor color, Fmt fmt, va_list args)
{
    ScopedConsoleColor scope(color);
    return writer.WriteLineV(fmt, args);
}
} // namespace

bool ConsoleWriter::WriteLine(const char* fmt, ...) const
{
    va_list args;
    va_start(args, fmt);
    const ScopedVaListEnd end{args};
    return WriteLineV(fmt, args);
}
bool ConsoleWriter::WriteLine(const wxChar* fmt, ...) const
{
    va_list args;
    va_start(args, fmt);
    const ScopedVaListEnd end{args};
    return WriteLineV(fmt, args);
}
bool ConsoleWriter::WriteLineColored(ConsoleColor color, const char* fmt, ...) const
{
    va_list args;
    va_start(args, fmt);
    const ScopedVaListEnd end{args};
    return writeColoredV(*this, color, fmt, args);
}
bool ConsoleWriter::WriteLineColored(ConsoleColor color, const wxChar* fmt, ...) const
{
    va_list args;
    va_start(args, fmt);
    const ScopedVaListEnd end{args};
    return writeColoredV(*this, color, fmt, args);
}
bool ConsoleWriter::WriteError(const char* fmt, ...) const
{
    va_list args;
    va_start(args, fmt);
    const ScopedVaListEnd end{args};
    return writeColoredV(*this, Color_StrongRed, fmt, args);
}
bool ConsoleWriter::WriteError(const wxChar* fmt, ...) const
{
    va_list args;
    va_start(args, fmt);
    const ScopedVaListEnd end{args};
    return writeColoredV(*this, Color_StrongRed, fmt, args);
}
bool ConsoleWriter::WriteWarning(const char* fmt, ...) const
{
    va_list args;
    va_start(args, fmt);
    const ScopedVaListEnd end{args};
    return writeColoredV(*this, Color_StrongOrange, fmt, args);
}
bool ConsoleWriter::WriteWarning(const wxChar* fmt, ...) const
{
    va_list args;
    va_start(args, fmt);
    const ScopedVaListEnd end{args};
    return writeColoredV(*this, Color_StrongOrange, fmt, args);
}


// ---------------------------------------------------------------------------------------
// Colour and indentation of the calling thread

ConsoleColor ConsoleWriter::GetColor()
{
    return static_cast<ConsoleColor>(tls_ConsoleColor);
}

namespace
{
// Colour changes always go to the main table, also for lines written through DiagConsole.
void applyThreadColor(ConsoleColor color)
{
    // Color_Current keeps the colour that is set, and a colour already in force is not sent to the
    // table again.
    if (color == Color_Current || color == tls_ConsoleColor)
        return;
    tls_ConsoleColor = color;
    MainConsole.Current().SetColorFn(color);
}
} // namespace

const ConsoleWriter& ConsoleWriter::SetColor(ConsoleColor color) const
{
    applyThreadColor(color);
    return *this;
}

const ConsoleWriter& ConsoleWriter::Indent(int n) const
{
    tls_ConsoleIndent += n;
    return *this;
}

// Replaces BaseIndent in a copy rather than adding to it, so the writer it is called on keeps its
// own. The copy holds the function pointers of this moment and does not follow a later Install.
ConsoleWriter ConsoleWriter::WithIndent(int n) const
{
    ConsoleWriter copy(*this);
    copy.BaseIndent = n;
    return copy;
}

// ---------------------------------------------------------------------------------------
// Scopes

ScopedConsoleIndent::ScopedConsoleIndent(int amount) : m_amount(amount), m_active(true)
{
    tls_ConsoleIndent += m_amount;
}

ScopedConsoleIndent::~ScopedConsoleIndent()
{
    Leave();
}

// Does nothing when the scope is already left, so the destructor can follow an early Leave without
// taking the amount off twice.
void ScopedConsoleIndent::Leave()
{
    if (!m_active)
        return;
    tls_ConsoleIndent -= m_amount;
    m_active = false;
}

void ScopedConsoleIndent::Enter()
{
    if (m_active)
        return;
    tls_ConsoleIndent += m_amount;
    m_active = true;
}

ScopedConsoleColor::ScopedConsoleColor(ConsoleColor color)
    : m_newColor(color), m_savedColor(ConsoleWriter::GetColor()), m_active(true)
{
    applyThreadColor(m_newColor);
}

ScopedConsoleColor::~ScopedConsoleColor()
{
    Leave();
}

void ScopedConsoleColor::Leave()
{
    if (!m_active)
        return;
    applyThreadColor(m_savedColor);
    m_active = false;
}

void ScopedConsoleColor::Enter()
{
    if (m_active)
        return;
    // Saved afresh, since the thread's colour may have changed between Leave and Enter; the next
    // Leave returns to this one.
    m_savedColor = ConsoleWriter::GetColor();
    applyThreadColor(m_newColor);
    m_active = true;
}

ScopedConsoleStyle::ScopedConsoleStyle(ConsoleColor color, int indent)
    : m_newColor(color), m_savedColor(ConsoleWriter::GetColor()), m_indent(indent), m_active(true)
{
    applyThreadColor(m_newColor);
    tls_ConsoleIndent += m_indent;
}

ScopedConsoleStyle::~ScopedConsoleStyle()
{
    Leave();
}

void ScopedConsoleStyle::Leave()
{
    if (!m_active)
        return;
    // The colour goes back to a saved value while the indent is only subtracted, so other indent
    // changes made inside the scope outlast it.
    applyThreadColor(m_savedColor);
    tls_ConsoleIndent -= m_indent;
    m_active = false;
}

void ScopedConsoleStyle::Enter()
{
    if (m_active)
        return;
    m_savedColor = ConsoleWriter::GetColor();
    applyThreadColor(m_newColor);
    tls_ConsoleIndent += m_indent;
    m_active = true;
}
