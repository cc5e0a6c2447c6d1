/*
 * Converts points, sizes, rectangles, lists and key=value lines to and from text, and wxString to
 * and from UTF-8. The geometry parsers that take a string store the default first, then hand a
 * tokenizer to the overloads that read two numbers from it. A rectangle is a point followed by a
 * size, read from the same tokenizer.
 */
#include "Utilities/StringHelpers.h"

#include <wx/strconv.h>

wxString pointToString(const wxPoint& src, const wxString& separator)
{
    wxString result;
    result << src.x << separator << src.y;
    return result;
}

wxString sizeToString(const wxSize& src, const wxString& separator)
{
    wxString result;
    result << src.GetWidth() << separator << src.GetHeight();
    return result;
}

wxString rectToString(const wxRect& src, const wxString& separator)
{
    return pointToString(src.GetPosition(), separator) + separator + sizeToString(src.GetSize(), separator);
}

// After a failure the tokens read stay consumed and first may already be set, so callers copy to
// their destination only on success.
static bool parseTwoNumbers(wxStringTokenizer& parts, long& first, long& second)
{
    if (!parts.HasMoreTokens() || !parts.GetNextToken().ToLong(&first, 10)) return false;
    if (!parts.HasMoreTokens() || !parts.GetNextToken().ToLong(&second, 10)) return false;
    return true;
}

bool parsePoint(wxStringTokenizer& parts, wxPoint& dest)
{
    long x, y;
    if (!parseTwoNumbers(parts, x, y)) return false;
    dest.x = x;
    dest.y = y;
    return true;
}

bool parseSize(wxStringTokenizer& parts, wxSize& dest)
{
    long width, height;
    if (!parseTwoNumbers(parts, width, height)) return false;
    dest.Set(width, height);
    return true;
}

// Tokens after the second are ignored: with a comma separator "3,4,5" gives (3,4), while "3" fails
// and leaves defval.
bool parsePoint(wxPoint& dest, const wxString& src, const wxPoint& defval, const wxString& separators)
{
    dest = defval;
    wxStringTokenizer parts(src, separators, wxTOKEN_DEFAULT);
    return parsePoint(parts, dest);
}

bool parseSize(wxSize& dest, const wxString& src, const wxSize& defval, const wxString& separators)
{
    dest = defval;
    wxStringTokenizer parts(src, separators, wxTOKEN_DEFAULT);
    return parseSize(parts, dest);
}

bool parseRect(wxRect& dest, const wxString& src, const wxRect& defval, const wxString& separators)
{
    dest = defval;
    wxStringTokenizer parts(src, separators, wxTOKEN_DEFAULT);
    wxPoint point;
    wxSize size;
    // Read into temporaries, so that "1,2,3" leaves the whole default and not a new point with an
    // old size.
    if (!parsePoint(parts, point) || !parseSize(parts, size)) return false;
    dest = wxRect(point, size);
    return true;
}

// Appends to dest without clearing it. Empty fields are kept: "a,,b," split at commas adds "a",
// "", "b" and "".
void tokenizeToList(const wxString& src, std::vector<wxString>& dest, const wxString& delims)
{
    wxStringTokenizer parts(src, delims, wxTOKEN_RET_EMPTY_ALL);
    while (parts.HasMoreTokens())
        dest.push_back(parts.GetNextToken());
}

wxString joinStringList(const std::vector<wxString>& src, const wxString& separator)
{
    wxString result;
    for (const wxString& item : src) {
        // Skipping empty items avoids doubled separators, but it means that a join does not
        // restore a list that held them.
        if (item.IsEmpty()) continue;
        if (!result.IsEmpty()) result += separator;
        result += item;
    }
    return result;
}

// The array must end with a null pointer, which is what stops the loop.
wxString joinCStringList(const wxChar* const* src, const wxString& separator)
{
    wxString result;
    for (; *src != nullptr; ++src) {
        if (**src == L'\0') continue;
        if (!result.IsEmpty()) result += separator;
        result += *src;
    }
    return result;
}

bool parseKeyValueLine(const wxString& line, wxString& key, wxString& value)
{
    // Tested before any trimming, so an indented marker does not make a comment. Key and value
    // stay untouched here.
    if (line.StartsWith(L"--") || line.StartsWith(L"//") || line.StartsWith(L";")) return false;

    // The first equals sign splits the line: "a=b=c" gives key "a" and value "b=c".
    const int equals = line.Find(L'=');
    if (equals == wxNOT_FOUND) {
        key = line;
        value.clear();
    } else {
        key = line.Left(equals);
        value = line.Mid(equals + 1);
    }
    key.Trim(true).Trim(false);
    value.Trim(true).Trim(false);
    return true;
}

// The call writes key and value while parsed is being initialised, so both must be declared before
// parsed.
KeyValueLine::KeyValueLine(const wxString& line) : parsed(parseKeyValueLine(line, key, value)) {}

wxString utf8ToWxString(const char* src)
{
    wxMBConvUTF8 utf8;
    return wxString(src, utf8);
}

wxCharBuffer wxStringToUtf8(const wxString& src)
{
    wxMBConvUTF8 utf8;
    return utf8.cWC2MB(src.wc_str());
}
