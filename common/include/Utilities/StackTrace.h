// The call stack of the calling thread as text, one fixed-width line per frame, for the report
// of a failed assertion.
#pragma once

#include <wx/stackwalk.h>

#include "Utilities/Dependencies.h"
#include "Utilities/FastFormat.h"

class StackTraceFormatter : public wxStackWalker
{
public:
    // The title (UTF-8, may be null) names the trace for its user; it is not part of the text.
    explicit StackTraceFormatter(const char* title);
    ~StackTraceFormatter() override = default;

    wxString GetText() const;
    const wxString& GetTitle() const { return m_title; }

    // One frame's line: "[level]", the name padded to 44 columns (or the address in its place),
    // then the shortened source path and line when known.
    static void AppendFrame(FastFormatWide& out, size_t level, const wxString& name, const void* address,
                            const wxString& fileName, size_t line);
    // Leaves out the volume and the first two directory levels of a source path.
    static wxString ShortenSourcePath(const wxString& fileName);

protected:
    void OnStackFrame(const wxStackFrame& frame) override;

    FastFormatWide m_text;
    wxString m_title;
};
