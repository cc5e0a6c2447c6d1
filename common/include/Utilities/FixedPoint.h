// Fractional settings that must survive a trip through an ini file unchanged (the frame-rate
// scalars) are held as whole counts of a fixed fraction: FixedInt<100> counts hundredths.
#pragma once

#include "Utilities/Dependencies.h"

template <int Precision> class FixedInt
{
    static_assert(Precision == 100, "only hundredths have a text form");

public:
    s32 Raw; // the value times Precision

    FixedInt() : Raw(0) {}
    static FixedInt FromRaw(s32 raw)
    {
        FixedInt value;
        value.Raw = raw;
        return value;
    }

    double ToDouble() const { return static_cast<double>(Raw) / Precision; }

    bool operator==(const FixedInt& other) const { return Raw == other.Raw; }
    bool operator!=(const FixedInt& other) const { return Raw != other.Raw; }
    bool operator<(const FixedInt& other) const { return Raw < other.Raw; }
    bool operator>(const FixedInt& other) const { return Raw > other.Raw; }
    bool operator<=(const FixedInt& other) const { return Raw <= other.Raw; }
    bool operator>=(const FixedInt& other) const { return Raw >= other.Raw; }

    // The whole part, ".", and exactly two digits of fraction: "1.05", "0.07".
    wxString ToText() const;

    // Digits, optionally a "." and more digits (only the first five after the point count;
    // beyond the second place they are dropped, not rounded). Signs, spaces and values above
    // the 32-bit range fail, and then out is left as it was.
    static bool TryFromString(const wxString& text, FixedInt& out);
    // The same, throwing Exception::ParseError on failure (the value is then left as it was).
    FixedInt& FromString(const wxString& text);
};

extern template class FixedInt<100>;
