// All console and log output goes through two replaceable writer tables, with per-thread
// indentation and colour on top.
#pragma once

#include <atomic>
#include <cstdarg>

#include "Utilities/Dependencies.h"

enum ConsoleColor : int {
    Color_Current = -1,
    Color_Black = 0,
    Color_Green,
    Color_Red,
    Color_Blue,
    Color_Magenta,
    Color_Orange,
    Color_Gray,
    Color_Cyan,
    Color_Yellow,
    Color_White,
    Color_StrongBlack,
    Color_StrongRed, // errors
    Color_StrongGreen,
    Color_StrongBlue,
    Color_StrongMagenta,
    Color_StrongOrange, // warnings
    Color_StrongGray,
    Color_StrongCyan,
    Color_StrongYellow,
    Color_StrongWhite,
    Color_Default,
};

// A plain record of seven words, copied by value. The functions take no table pointer and
// must not throw.
struct ConsoleWriter {
    void (*WriteRawFn)(const wxString& text);
    void (*WriteLineFn)(const wxString& text);
    void (*SetColorFn)(ConsoleColor color);
    void (*WriteStdioFn)(const wxString& text);
    void (*NewlineFn)();
    void (*SetTitleFn)(const wxString& title);
    int BaseIndent;

    // Each formatted writer returns false so that it can end a boolean expression.
    bool WriteLine(const char* fmt, ...) const __attribute__((format(printf, 2, 3)));
    bool WriteLine(const wxChar* fmt, ...) const;
    bool WriteLineColored(ConsoleColor color, const char* fmt, ...) const
        __attribute__((format(printf, 3, 4)));
    bool WriteLineColored(ConsoleColor color, const wxChar* fmt, ...) const;
    bool WriteError(const char* fmt, ...) const __attribute__((format(printf, 2, 3)));
    bool WriteError(const wxChar* fmt, ...) const;
    bool WriteWarning(const char* fmt, ...) const __attribute__((format(printf, 2, 3)));
    bool WriteWarning(const wxChar* fmt, ...) const;

    bool WriteLineV(const char* fmt, va_list args) const;
    bool WriteLineV(const wxChar* fmt, va_list args) const;

    wxString AddIndentation(const wxString& text, int indent) const;

    static ConsoleColor GetColor();
    const ConsoleWriter& SetColor(ConsoleColor color) const;
    const ConsoleWriter& Indent(int n) const;
    ConsoleWriter WithIndent(int n) const;

    static void Install(const ConsoleWriter& table);
    static wxString GetPendingText();
    static void FlushPendingToErrorLog(const wxString& text);
};
static_assert(sizeof(ConsoleWriter) == 7 * 4, "ConsoleWriter is a record of seven words");

// One of the two live tables. Installing publishes a whole new table at once, so that a
// writer on another thread never sees half of one.
class LiveConsoleWriter
{
public:
    explicit LiveConsoleWriter(const ConsoleWriter& initial) : m_current(&initial) {}

    const ConsoleWriter& Current() const { return *m_current.load(std::memory_order_acquire); }
    operator const ConsoleWriter&() const { return Current(); }
    void Publish(const ConsoleWriter* table) { m_current.store(table, std::memory_order_release); }

    template <typename... Args> bool WriteLine(Args... args) const { return Current().WriteLine(args...); }
    template <typename... Args> bool WriteLineColored(ConsoleColor color, Args... args) const
    {
        return Current().WriteLineColored(color, args...);
    }
    template <typename... Args> bool WriteError(Args... args) const { return Current().WriteError(args...); }
    template <typename... Args> bool WriteWarning(Args... args) const
    {
        return Current().WriteWarning(args...);
    }
    template <typename Fmt> bool WriteLineV(Fmt fmt, va_list args) const { return Current().WriteLineV(fmt, args); }
    const ConsoleWriter& SetColor(ConsoleColor color) const { return Current().SetColor(color); }
    const ConsoleWriter& Indent(int n) const { return Current().Indent(n); }
    ConsoleWriter WithIndent(int n) const { return Current().WithIndent(n); }
    wxString AddIndentation(const wxString& text, int indent) const
    {
        return Current().AddIndentation(text, indent);
    }

private:
    std::atomic<const ConsoleWriter*> m_current;
};

extern LiveConsoleWriter MainConsole;
extern LiveConsoleWriter DiagConsole;
// Developer diagnostics switch: callers test it before they write through DiagConsole.
extern bool diagConsoleEnabled;

extern const ConsoleWriter DebuggerConsoleWriter;
extern const ConsoleWriter PendingConsoleWriter;
// Keeps nothing; the lines written to it are not even formatted.
extern const ConsoleWriter NullConsoleWriter;

class ScopedConsoleIndent
{
public:
    explicit ScopedConsoleIndent(int amount = 1);
    virtual ~ScopedConsoleIndent();
    DeclareNoncopyableObject(ScopedConsoleIndent);
    void Leave();
    void Enter();

private:
    int m_amount;
    bool m_active;
};

class ScopedConsoleColor
{
public:
    explicit ScopedConsoleColor(ConsoleColor color);
    virtual ~ScopedConsoleColor();
    DeclareNoncopyableObject(ScopedConsoleColor);
    void Leave();
    void Enter();

private:
    ConsoleColor m_newColor;
    ConsoleColor m_savedColor;
    bool m_active;
};

class ScopedConsoleStyle
{
public:
    ScopedConsoleStyle(ConsoleColor color, int indent);
    virtual ~ScopedConsoleStyle();
    DeclareNoncopyableObject(ScopedConsoleStyle);
    void Leave();
    void Enter();

private:
    ConsoleColor m_newColor;
    ConsoleColor m_savedColor;
    int m_indent;
    bool m_active;
};
