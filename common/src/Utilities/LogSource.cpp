/*
 * Turns formatted messages and per-thread messages into coloured console lines. The variadic
 * methods collect their arguments and hand them to WriteColoredV, whose wide and narrow versions
 * share one template; the thread functions get finished text and skip formatting. Both routes set
 * the colour for the length of a scope and end in WriteText, which passes the line to the current
 * console.
 */
#include "Utilities/LogSource.h"

#include "Utilities/FastFormat.h"
#include "Utilities/Translation.h"


static const LogSourceDescriptor koThreadLogDescriptor = {
    L"koThread", L"koThread", L"Threading activity: start, detach, sync, deletion, etc."};

LogSource koThreadLogSource(koThreadLogDescriptor);

// Only a null pointer moves on to the next choice; an empty full name is returned as it is.
wxString LogSource::GetName() const
{
    if (m_descriptor->name)
        return m_descriptor->name;
    if (m_descriptor->shortName)
        return m_descriptor->shortName;
    return wxString();
}

// The descriptor keeps the untranslated text, and translation happens at each call.
wxString LogSource::GetDescription() const
{
    if (!m_descriptor->description)
        return wxString();
    return guiTranslate(m_descriptor->description);
}

void LogSource::WriteText(const wxChar* text) const
{
    // Null text is passed on as an empty string.
    MainConsole.Current().WriteLineFn(text ? wxString(text) : wxString());
}

namespace
{
// The result is false whatever was written, so callers must not take it as a sign of success or
// failure.
template <typename Fmt>
bool writeColored(const LogSource& source, ConsoleColor color, Fmt fmt, va_list args)
{
    // No indentation: source output is not indented by the thread's console indentation.
    ScopedConsoleColor scope(color);
    FastFormatWide text;
    text.WriteV(fmt, args);
    source.WriteText(text.c_str());
    return false;
}


// The text is joined, not formatted, so a percent sign in it stays literal. Thread "Main" with
// text "started" gives "(thread:Main) started".
bool writeForThread(const LogSource& source, ConsoleColor color, const wxString& threadName,
                    const wxString& text)
{
    ScopedConsoleColor scope(color);
    source.WriteText((L"(thread:" + threadName + L") " + text).wc_str());
    return false;
}
} // namespace

bool LogSource::WriteColoredV(ConsoleColor color, const wxChar* fmt, va_list args) const
{
    return writeColored(*this, color, fmt, args);
}

bool LogSource::WriteColoredV(ConsoleColor color, const char* fmt, va_list args) const
{
    return writeColored(*this, color, fmt, args);
}

bool LogSource::WriteFormatted(const wxChar* fmt, ...) const
{
    va_list args;
    va_start(args, fmt);
    // Declared after va_start, it lives until the return expression below has used the arguments.
    const ScopedVaListEnd end{args};
    return WriteColoredV(m_color, fmt, args);
}

bool LogSource::WriteFormatted(const char* fmt, ...) const
{
    va_list args;
    va_start(args, fmt);
    const ScopedVaListEnd end{args};
    return WriteColoredV(m_color, fmt, args);
}

bool LogSource::WriteLnf(ConsoleColor color, const char* fmt, ...) const
{
    va_list args;
    va_start(args, fmt);
    const ScopedVaListEnd end{args};
    return WriteColoredV(color, fmt, args);
}

bool LogSource::WriteErrorFormatted(const wxChar* fmt, ...) const
{
    va_list args;
    va_start(args, fmt);
    const ScopedVaListEnd end{args};
    return WriteColoredV(Color_StrongRed, fmt, args);
}

// Uses the same yellow as WarnForThread, whatever the source's own colour is.
bool LogSource::WriteColor18Formatted(const wxChar* fmt, ...) const
{
    va_list args;
    va_start(args, fmt);
    const ScopedVaListEnd end{args};
    return WriteColoredV(Color_StrongYellow, fmt, args);
}

bool LogSource::WriteForThread(const LogSource& source, const wxString& threadName, const wxString& text)
{
    return writeForThread(source, source.m_color, threadName, text);
}

bool LogSource::WarnForThread(const LogSource& source, const wxString& threadName, const wxString& text)
{
    return writeForThread(source, Color_StrongYellow, threadName, text);
}

bool LogSource::ErrorForThread(const LogSource& source, const wxString& threadName, const wxString& text)
{
    return writeForThread(source, Color_StrongRed, threadName, text);
}
