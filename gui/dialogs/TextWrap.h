// The program's own line breaker: explanatory texts are translated, so they must break correctly
// in Chinese, Japanese and Korean as well as in European languages. A sink receives the lines.
#pragma once

#include <functional>

#include "Utilities/Dependencies.h"

class wxWindow;

class TextWrapSink
{
public:
    explicit TextWrapSink(const wxString& indent = wxString()) : m_indent(indent) {}
    virtual ~TextWrapSink() = default;

    // Feeds the text's lines to the sink, breaking where a line measured with the window's font
    // gets wider than widthMax; a negative widthMax breaks at line feeds only. Nothing for a
    // null window.
    TextWrapSink& Wrap(const wxWindow* window, const wxString& text, int widthMax);
    // The same with any measure of a line's width in pixels (the breaker needs no display).
    TextWrapSink& WrapWith(const wxString& text, int widthMax,
                           const std::function<int(const wxString&)>& measure);

    int GetLineCount() const { return m_lineCount; }

protected:
    virtual void OnOutputLine(const wxString& /*line*/) {}
    virtual void OnNewLine() {}

    bool m_newLinePending = false;
    int m_lineCount = 0;
    wxString m_indent; // in front of every continuation of a wrapped line
};

// The lines joined by line feeds, none after the last.
class WrappedTextBuilder : public TextWrapSink
{
public:
    explicit WrappedTextBuilder(const wxString& indent = wxString()) : TextWrapSink(indent) {}

    const wxString& GetResult() const { return m_result; }

protected:
    void OnOutputLine(const wxString& line) override { m_result += line; }
    void OnNewLine() override { m_result += L"\n"; }

    wxString m_result;
};

// The width a tool tip wraps at on a screen of that width: min(600, trunc(0.75 x width)).
int guiToolTipWrapWidth(int screenWidth);
