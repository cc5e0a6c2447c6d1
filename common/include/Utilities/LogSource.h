// Named log channels that the user switches on and off. Callers test IsActive() before they
// format anything, so a switched-off source costs one test.
#pragma once

#include <cstdarg>

#include "Utilities/Console.h"

struct LogSourceDescriptor {
    const wxChar* name;
    const wxChar* shortName; // may be null
    const wxChar* description; // may be null
};

class LogSource
{
public:
    LogSource(const LogSourceDescriptor& descriptor, ConsoleColor color = Color_Black, bool enabled = false)
        : m_descriptor(&descriptor), m_enabled(enabled), m_color(color)
    {
    }
    virtual ~LogSource() = default;

    virtual wxString GetCategory() const { return wxString(); }
    virtual bool IsActive() const { return m_enabled; }
    virtual wxString GetName() const;
    virtual const wxChar* GetShortName() const { return m_descriptor->shortName; }
    virtual wxString GetDescription() const;
    virtual bool HasDescription() const { return m_descriptor->description != nullptr; }
    virtual void WriteText(const wxChar* text) const;

    // The source's own switch, whatever else IsActive() asks.
    bool IsEnabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    ConsoleColor GetColor() const { return m_color; }
    void SetColor(ConsoleColor color) { m_color = color; }

    // None of the writers tests IsActive(); each returns false.
    bool WriteColoredV(ConsoleColor color, const wxChar* fmt, va_list args) const;
    bool WriteColoredV(ConsoleColor color, const char* fmt, va_list args) const;
    bool WriteFormatted(const wxChar* fmt, ...) const;
    bool WriteFormatted(const char* fmt, ...) const __attribute__((format(printf, 2, 3)));
    bool WriteFormattedV(const wxChar* fmt, va_list args) const { return WriteColoredV(m_color, fmt, args); }
    bool WriteFormattedV(const char* fmt, va_list args) const { return WriteColoredV(m_color, fmt, args); }
    bool WriteLnf(ConsoleColor color, const char* fmt, ...) const __attribute__((format(printf, 3, 4)));
    bool WriteErrorFormatted(const wxChar* fmt, ...) const;
    bool WriteColor18Formatted(const wxChar* fmt, ...) const;

    // Thread notices: "(thread:<name>) " and the text, unchanged (the text is not a format).
    static bool WriteForThread(const LogSource& source, const wxString& threadName, const wxString& text);
    static bool WarnForThread(const LogSource& source, const wxString& threadName, const wxString& text);
    static bool ErrorForThread(const LogSource& source, const wxString& threadName, const wxString& text);

protected:
    const LogSourceDescriptor* m_descriptor;
    bool m_enabled;
    ConsoleColor m_color;
};

// Threading activity: start, detach, sync, deletion.
extern LogSource koThreadLogSource;

// Writes to a source only while it is active; the arguments are not even evaluated otherwise.
#define logSourceWrite(source, ...) ((source).IsActive() && (source).WriteFormatted(__VA_ARGS__))
