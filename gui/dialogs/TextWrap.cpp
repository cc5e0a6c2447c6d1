// The line breaker itself, over the text's UTF-16 units. A character above U+FFFF is a
// surrogate pair here: neither unit is CJK or a break candidate, so a pair is never split.
#include "gui/dialogs/TextWrap.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace
{

struct UnitRange {
    char16_t first;
    char16_t last;
};

// Inclusive ranges. Ideographs beyond U+FFFF (U+20000-U+2A6DE) are CJK as well, but no single
// 16-bit unit is one of them.
const UnitRange cjkRanges[] = {
    {0x2E80, 0x2EFE}, {0x2F00, 0x2FDE}, {0x3000, 0x303E}, {0x3040, 0x309F},
    {0x30A0, 0x30FF}, {0x3190, 0x319E}, {0x31C0, 0x31EE}, {0x3400, 0x4DBE},
    {0x4E00, 0x9FCE}, {0xAC00, 0xD7AE}, {0xF900, 0xFAFE}, {0xFF00, 0xFFEE},
};

// Closing quotes and brackets, the ellipsis, the ideographic comma and full stop, iteration
// marks, small kana, the prolonged sound mark, full- and half-width closing punctuation.
const char16_t mayNotStartLine[] = {
    0x2019, 0x201D, 0x2026, 0x3001, 0x3002, 0x3005, 0x3009, 0x300B, 0x300D, 0x300F, 0x3011, 0x3015,
    0x3017, 0x301B, 0x301C, 0x301E, 0x3041, 0x3043, 0x3045, 0x3047, 0x3049, 0x3063, 0x3083, 0x3085,
    0x3087, 0x308E, 0x309D, 0x309E, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30C3, 0x30E3, 0x30E5,
    0x30E7, 0x30EE, 0x30F5, 0x30F6, 0x30FB, 0x30FC, 0x30FD, 0x30FE, 0xFF01, 0xFF09, 0xFF0C, 0xFF0D,
    0xFF0E, 0xFF1A, 0xFF1B, 0xFF1F, 0xFF3D, 0xFF5D, 0xFF64, 0xFF65,
};
static_assert(std::size(mayNotStartLine) == 56, "the characters that may not start a line");

// Opening quotes and brackets.
const char16_t mayNotEndLine[] = {
    0x2018, 0x201C, 0x3008, 0x300A, 0x300C, 0x300E, 0x3010,
    0x3014, 0x3016, 0x301A, 0x301D, 0xFF08, 0xFF3B, 0xFF5B,
};
static_assert(std::size(mayNotEndLine) == 14, "the characters that may not end a line");

bool isCjk(char16_t unit)
{
    return std::any_of(std::begin(cjkRanges), std::end(cjkRanges),
                       [unit](const UnitRange& range) { return unit >= range.first && unit <= range.last; });
}

bool listed(const char16_t* begin, const char16_t* end, char16_t unit)
{
    return std::find(begin, end, unit) != end;
}

bool mayStartLine(char16_t unit)
{
    return !listed(std::begin(mayNotStartLine), std::end(mayNotStartLine), unit);
}

bool mayEndLine(char16_t unit)
{
    return !listed(std::begin(mayNotEndLine), std::end(mayNotEndLine), unit);
}

std::u16string toUnits(const wxString& text)
{
    std::u16string units;
    units.reserve(text.length());
    for (wxUniChar c : text) {
        const u32 code = c.GetValue();
        if (code < 0x10000) {
            units.push_back(static_cast<char16_t>(code));
        } else {
            units.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        }
    }
    return units;
}

wxString fromUnits(const std::u16string& units)
{
    wxString text;
    text.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] < 0xE000) {
            text += wxUniChar(0x10000 + ((u32(unit) - 0xD800) << 10) + (u32(units[i + 1]) - 0xDC00));
            ++i;
        } else {
            text += wxUniChar(u32(unit));
        }
    }
    return text;
}

} // namespace

TextWrapSink& TextWrapSink::WrapWith(const wxString& text, int widthMax,
                                     const std::function<int(const wxString&)>& measure)
{
    if (text.IsEmpty()) return *this;
    const std::u16string units = toUnits(text);
    const std::u16string indent = toUnits(m_indent);
    const size_t length = units.size();

    std::u16string line;
    line.reserve(length + 12);
    size_t lineStart = 0;
    size_t linePrefix = 0; // the indent in front of a continuation line
    bool haveBreak = false;
    size_t lastBreak = 0;
    bool wrapped = false;

    for (size_t p = 0;;) {
        if (m_newLinePending) {
            m_newLinePending = false;
            OnNewLine();
            lineStart = p;
            haveBreak = false;
            line = wrapped ? indent : std::u16string();
            linePrefix = line.size();
        }
        const char16_t c = p < length ? units[p] : 0;
        if (c == L'\n' || c == 0) {
            OnOutputLine(fromUnits(line));
            ++m_lineCount;
            m_newLinePending = true;
            wrapped = false;
            if (c == 0) break;
            ++p;
            continue;
        }

        bool candidate;
        if (isCjk(c))
            candidate = mayStartLine(c) && (p == lineStart || mayEndLine(units[p - 1]));
        else
            candidate = c == L' ' || c == L',' || c == L'/';
        // A break at the line's own start would leave nothing of the text on the line and come
        // back to the same place for ever; such a character stays and the next candidate is used.
        if (candidate && p == lineStart && c != L' ') candidate = false;
        if (candidate) {
            haveBreak = true;
            lastBreak = p;
        }
        line.push_back(c);

        if (widthMax >= 0 && haveBreak && measure(fromUnits(line)) > widthMax) {
            line.erase(linePrefix + (lastBreak - lineStart));
            OnOutputLine(fromUnits(line));
            ++m_lineCount;
            m_newLinePending = true;
            wrapped = true;
            p = lastBreak;
            if (units[p] == L' ') ++p;
            continue;
        }
        ++p;
    }
    return *this;
}

int guiToolTipWrapWidth(int screenWidth)
{
    return std::min(600, static_cast<int>(0.75 * screenWidth));
}
