// Text helpers shared by the settings, the configuration-file readers and the GUI: text forms of
// points, sizes and rectangles, string-list splitting and joining, key = value lines, and UTF-8.
#pragma once

#include "Utilities/Dependencies.h"

#include <vector>

#include <wx/buffer.h>
#include <wx/gdicmn.h>
#include <wx/tokenzr.h>

// Only the inline members of wxPoint, wxSize and wxRect are used here, so the support library
// stays on the toolkit's base library.

wxString pointToString(const wxPoint& src, const wxString& separator = L",");
wxString sizeToString(const wxSize& src, const wxString& separator = L",");
// Four numbers: x, y, width, height.
wxString rectToString(const wxRect& src, const wxString& separator = L",");

// Consume the next two tokens as decimal numbers; on failure the output is left as it was.
bool parsePoint(wxStringTokenizer& parts, wxPoint& dest);
bool parseSize(wxStringTokenizer& parts, wxSize& dest);

// The output is set to the default first, so a failed parse leaves the default behind.
bool parsePoint(wxPoint& dest, const wxString& src, const wxPoint& defval, const wxString& separators = L",");
bool parseSize(wxSize& dest, const wxString& src, const wxSize& defval, const wxString& separators = L",");
bool parseRect(wxRect& dest, const wxString& src, const wxRect& defval, const wxString& separators = L",");

// Appends every piece, including empty ones between delimiters and one after a final delimiter.
void tokenizeToList(const wxString& src, std::vector<wxString>& dest, const wxString& delims);
// Empty strings contribute neither text nor a separator.
wxString joinStringList(const std::vector<wxString>& src, const wxString& separator);
// The same over an array ended by a null pointer.
wxString joinCStringList(const wxChar* const* src, const wxString& separator);

// False for a comment line ("--", "//" or ";" at the first character), with both outputs left
// alone. Otherwise key and value are the trimmed texts around the first "="; without one, the
// whole trimmed line is the key and the value is empty.
bool parseKeyValueLine(const wxString& line, wxString& key, wxString& value);

struct KeyValueLine {
    wxString key;
    wxString value;
    // False only for a comment line.
    bool parsed;

    explicit KeyValueLine(const wxString& line);
};

wxString utf8ToWxString(const char* src);
wxCharBuffer wxStringToUtf8(const wxString& src);
