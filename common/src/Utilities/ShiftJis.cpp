#include "Utilities/ShiftJis.h"

#include <string>

namespace
{
// Counts come from guest programs, so reserving for all of them could be asked to allocate
// gigabytes; the reservation only saves a few early reallocations.
const size_t reserveLimit = 256;

template <bool counted> wxString convert(const u8* text, size_t n)
{
    std::wstring out;
    if (counted) out.reserve(n < reserveLimit ? n : reserveLimit);

    size_t i = 0;
    while ((!counted || i < n) && text[i] != 0) {
        const u8 byte = text[i];
        switch (shiftJisByteClass[byte]) {
        case ShiftJis_SingleByte:
            out += static_cast<wchar_t>(shiftJisSingleByte[byte]);
            ++i;
            break;
        case ShiftJis_LeadByte:
            // A lead byte without its trail byte ends the text.
            if ((counted && i + 1 >= n) || text[i + 1] == 0) {
                out += static_cast<wchar_t>(shiftJisUndefined);
                return wxString(out);
            }
            out += static_cast<wchar_t>(shiftJisDoubleByte[byte][text[i + 1]]);
            i += 2;
            break;
        default:
            out += static_cast<wchar_t>(byte);
            ++i;
            break;
        }
    }
    return wxString(out);
}
} // namespace

wxString shiftJisToWide(const char* text)
{
    if (!text) return wxString();
    return convert<false>(reinterpret_cast<const u8*>(text), 0);
}

wxString shiftJisToWideN(size_t n, const char* text)
{
    if (!text) return wxString();
    return convert<true>(reinterpret_cast<const u8*>(text), n);
}
