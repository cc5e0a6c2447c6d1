/*
 * Converts fixed-point numbers, stored as an integer count of 1/Precision, to and from decimal
 * text. Parsing works in 64 bits and checks the range before narrowing to the stored 32.
 */
#include "Utilities/FixedPoint.h"

#include "Utilities/Exceptions.h"

namespace
{
const size_t fractionDigitsRead = 5;

// Decimal digits only, so that "+1", " 1" and "-1" fail as "1.x" does; false past limit.
bool parseDigits(const wxString& text, s64 limit, s64& value)
{
    value = 0;
    for (wxUniChar c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c.GetValue() - '0');
        if (value > limit) return false;
    }
    return true;
}

s64 powerOfTen(size_t n)
{
    s64 result = 1;
    while (n--)
        result *= 10;
    return result;
}
} // namespace

// Raw 5 gives "0.05" and -150 gives "-1.50". The two-digit padding matches a Precision of 100.
template <int Precision> wxString FixedInt<Precision>::ToText() const
{
    // Values are non-negative scalars; a negative one still reads naturally.
    const s64 raw = Raw;
    const s64 magnitude = raw < 0 ? -raw : raw;
    return wxString::Format(L"%s%lld.%02lld", raw < 0 ? L"-" : L"", magnitude / Precision,
                            magnitude % Precision);
}

// Parses "1.239" as 1 * 100 + 239 * 100 / 1000 = 123: surplus places are truncated, not rounded.
// An empty part counts as zero, and out is written on success alone.
template <int Precision> bool FixedInt<Precision>::TryFromString(const wxString& text, FixedInt& out)
{
    const int point = text.Find(L'.');
    const wxString wholeText = point == wxNOT_FOUND ? text : text.Left(point);
    const wxString fractionText =
        point == wxNOT_FOUND ? wxString() : text.Mid(point + 1).Left(fractionDigitsRead);

    const s64 maxRaw = 0x7FFFFFFF;
    s64 whole;
    if (!parseDigits(wholeText, maxRaw / Precision, whole)) return false;
    s64 fraction;
    if (!parseDigits(fractionText, maxRaw, fraction)) return false;

    s64 raw = whole * Precision;
    if (!fractionText.empty() && fraction != 0)
        raw += fraction * Precision / powerOfTen(fractionText.length());
    // "21474836.47" just fits; one hundredth more fails here.
    if (raw > maxRaw) return false;
    out.Raw = static_cast<s32>(raw);
    return true;
}

template <int Precision> FixedInt<Precision>& FixedInt<Precision>::FromString(const wxString& text)
{
    // Parsed aside, so a throw leaves this object unchanged.
    FixedInt parsed;
    if (!TryFromString(text, parsed))
        throw Exception::ParseError().SetDiagnosticText(
            wxString::Format(L"Parse error on FixedInt<%d>::FromString", Precision));
    *this = parsed;
    return *this;
}

// The members are defined in this source, so another Precision needs its own instantiation here.
template class FixedInt<100>;
