/*
 * Turns a walked call stack into text, one line per frame. The wxWidgets stack walker calls
 * OnStackFrame for a frame, and AppendFrame adds its line to the member buffer. GetText returns
 * what has gathered so far, so it is called after the walk.
 */
#include "Utilities/StackTrace.h"

#include <wx/filename.h>

#include "Utilities/StringHelpers.h"

StackTraceFormatter::StackTraceFormatter(const char* title)
    : m_title(title ? utf8ToWxString(title) : wxString())
{
}

wxString StackTraceFormatter::GetText() const
{
    return m_text.ToString();
}

// Drops the first two directories: /home/user/src/a.cpp becomes src/a.cpp.
wxString StackTraceFormatter::ShortenSourcePath(const wxString& fileName)
{
    const wxFileName path(fileName);
    const wxArrayString& dirs = path.GetDirs();
    // A path with fewer levels keeps what it has.
    wxString rest;
    for (size_t dir = 2; dir < dirs.size(); ++dir)
        rest += dirs[dir] + wxFileName::GetPathSeparator();
    return rest + path.GetFullName();
}

void StackTraceFormatter::AppendFrame(FastFormatWide& out, size_t level, const wxString& name,
                                      const void* address, const wxString& fileName, size_t line)
{
    out.Write(L"[%02d]", static_cast<int>(level));
    if (!name.IsEmpty()) {
        // Longer names are not cut; they push the source position to the right.
        out.Write(L" %-44s", name.wc_str());
    } else {
        // Eight upper-case digits after the "0x", in the column the name would take.
        FastFormatWide digits;
        // The cast keeps the low 32 bits: 0x7F1234567890 prints as 34567890.
        digits.Write(L"%08X", static_cast<unsigned>(reinterpret_cast<uptr>(address)));
        out.Write(L" 0x%-42s", digits.c_str());
    }
    if (!fileName.IsEmpty())
        out.Write(L" %s:%d", ShortenSourcePath(fileName).wc_str(), static_cast<int>(line));
    out.Write(L"\n");
}

void StackTraceFormatter::OnStackFrame(const wxStackFrame& frame)
{
    AppendFrame(m_text, frame.GetLevel(), frame.GetName(), frame.GetAddress(), frame.GetFileName(),
                frame.GetLine());
}
