/*
 * Implements a printf-like formatter of its own that appends to a std::string, so results do not
 * depend on the C library's formatting. strAppendFormatV copies literal text, reads each directive
 * into a Directive and passes it with its argument to the formatter for that conversion. Integers,
 * texts and addresses work out their padding first; floating-point values are written to the
 * output and padded in front afterwards. For the latter, generateDigits supplies rounded decimal
 * digits and a point position, from which the exponent and fixed forms are laid out.
 */
#include "Utilities/FormattedText.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "Utilities/Dependencies.h"
#include "Utilities/FastFormat.h"

namespace
{

const char lowerDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
const char upperDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

enum DirectiveFlag : unsigned {
    LeftJustify = 1,
    PlusSign = 2,
    SpaceSign = 4,
    Alternate = 8,
    ZeroPad = 16,
};

// Width and precision use -1 for "not given" because an explicit 0 has a meaning of its own. The
// size letter is read per conversion: 'L' selects 64-bit integers, 'h' a std::string for "%s", and
// 'l' a six-byte address for "%a".
struct Directive {
    unsigned flags = 0;
    int width = -1;     // -1: none
    int precision = -1; // -1: none
    char size = 0;      // 'h', 'l', 'L' or 0
};

// Takes a zero or negative count as nothing to do, so callers can pass width minus length
// unchecked.
void appendFill(std::string& out, char c, long count)
{
    if (count > 0) out.append(static_cast<size_t>(count), c);
}

// Left-justify wins over zero padding wherever both are given.
unsigned effectiveFlags(const Directive& d)
{
    return (d.flags & LeftJustify) ? (d.flags & ~ZeroPad) : d.flags;
}

char signFor(bool negative, unsigned flags)
{
    if (negative) return '-';
    if (flags & PlusSign) return '+';
    if (flags & SpaceSign) return ' ';
    return 0;
}

// The magnitude is unsigned so that the most negative integer needs no negation.
void formatInteger(std::string& out, u64 magnitude, bool negative, unsigned base, bool isSigned, bool upper,
                   const Directive& d)
{
    if (base < 2 || base > 36) return;
    const char* digitTable = upper ? upperDigits : lowerDigits;
    const unsigned flags = effectiveFlags(d);
    const char pad = (flags & ZeroPad) ? '0' : ' ';
    const char sign = isSigned ? signFor(negative, flags) : 0;

    const char* prefix = "";
    if (flags & Alternate) {
        if (base == 16)
            prefix = "0x"; // lower-case also for "X"
        else if (base == 8)
            prefix = "0";
    }

    // Base 2 is the longest case, and a 64-bit value then fills exactly 64 digits.
    char digits[64];
    int count = 0;
    // Digits come out last first and are written in reverse below. The do-while gives zero one
    // digit, even with precision 0.
    do {
        digits[count++] = digitTable[magnitude % base];
        magnitude /= base;
    } while (magnitude != 0);

    const long precision = d.precision;
    // The padding left after sign, prefix and digits. It is spent in one of three places: spaces
    // before the sign, zeros after the prefix, or spaces at the end. "%+06d" with 42 leaves 6 - 1
    // - 2 = 3 and gives "+00042"; "%#08X" with 0x2A gives "0x00002A".
    long remaining = static_cast<long>(d.width) - (sign ? 1 : 0) - static_cast<long>(strlen(prefix)) -
                     (precision > count ? precision : count);

    if (!(flags & (LeftJustify | ZeroPad))) {
        appendFill(out, ' ', remaining);
        remaining = 0;
    }
    if (sign) out += sign;
    out += prefix;
    if (!(flags & LeftJustify)) {
        appendFill(out, pad, remaining);
        remaining = 0;
    }
    appendFill(out, '0', precision - count);
    while (count > 0)
        out += digits[--count];
    appendFill(out, ' ', remaining);
}

// Pads with spaces alone; the zero flag has no effect on text.
void formatText(std::string& out, const char* text, size_t length, const Directive& d)
{
    const long fill = static_cast<long>(d.width) - static_cast<long>(length);
    if (!(d.flags & LeftJustify)) appendFill(out, ' ', fill);
    out.append(text, length);
    if (d.flags & LeftJustify) appendFill(out, ' ', fill);
}

void formatCString(std::string& out, const char* text, const Directive& d)
{
    if (!text) text = "<NULL>";
    // With a precision the text need not be terminated within it.
    const size_t length = d.precision >= 0 ? strnlen(text, static_cast<size_t>(d.precision)) : strlen(text);
    formatText(out, text, length, d);
}

void formatStdString(std::string& out, const std::string* text, const Directive& d)
{
    if (!text) {
        formatCString(out, nullptr, d);
        return;
    }
    // Works from the stored size, so embedded zero characters are kept.
    size_t length = text->size();
    if (d.precision >= 0 && static_cast<size_t>(d.precision) < length)
        length = static_cast<size_t>(d.precision);
    formatText(out, text->data(), length, d);
}

// Writes six bytes as hexadecimal pairs joined by colons, or four bytes as dotted decimal. bytes
// must hold as many as the chosen form reads.
void formatAddress(std::string& out, const u8* bytes, bool sixBytes, bool upper, const Directive& d)
{
    if (!bytes) {
        // The precision is dropped so that neither the null text nor an address is ever cut.
        Directive plain = d;
        plain.precision = -1;
        formatCString(out, nullptr, plain);
        return;
    }
    // The longest result is the six-byte form: 12 digits and 5 colons, 17 characters. No
    // terminator is stored.
    char text[18];
    size_t length = 0;
    if (sixBytes) {
        const char* digitTable = upper ? upperDigits : lowerDigits;
        for (int i = 0; i < 6; ++i) {
            if (i) text[length++] = ':';
            text[length++] = digitTable[bytes[i] >> 4];
            text[length++] = digitTable[bytes[i] & 15];
        }
    } else {
        for (int i = 0; i < 4; ++i) {
            if (i) text[length++] = '.';
            const unsigned b = bytes[i];
            if (b >= 100) text[length++] = static_cast<char>('0' + b / 100);
            // The test is on the whole byte, not on its tens digit, so 205 keeps its inner zero.
            if (b >= 10) text[length++] = static_cast<char>('0' + b / 10 % 10);
            text[length++] = static_cast<char>('0' + b % 10);
        }
    }
    Directive unlimited = d;
    unlimited.precision = -1;
    formatText(out, text, length, unlimited);
}

void formatChar(std::string& out, char c, const Directive& d)
{
    const long fill = static_cast<long>(d.width) - 1;
    if (!(d.flags & LeftJustify)) appendFill(out, ' ', fill);
    out += c;
    if (d.flags & LeftJustify) appendFill(out, ' ', fill);
}

// ---------------------------------------------------------------------------------------
// Floating point

const int digitCapacity = 349;

enum class DigitMode {
    Significant, // the count is of significant digits
    Places,      // the count is of places after the point
};

struct DigitString {
    char text[digitCapacity];
    int count;
    int point; // position of the decimal point relative to the first digit
};

// Splits x into its integer part and a fraction that is never 1 or more, so that a digit
// taken from the fraction times ten stays below ten.
double takeDigit(double& fraction)
{
    double digit;
    const double scaled = fraction * 10;
    fraction = modf(scaled, &digit);
    // Should the product come out as 10, it becomes 9 with the largest fraction below 1, since a
    // digit of 10 would yield a character beyond '9'.
    if (digit > 9) {
        digit = 9;
        fraction = nextafter(1.0, 0.0);
    }
    return digit;
}

// Fills out with the digits of v, which must be finite and not negative, rounded half up to the
// requested count. 12.375 with two places gives point 2 and digits 12375; the last one rounds the
// rest to 1238, read as 12.38.
void generateDigits(double v, int requested, DigitMode mode, DigitString& out)
{
    double whole;
    double fraction = modf(v, &whole);
    out.count = 0;
    out.point = 0;

    if (whole != 0) {
        char reversed[digitCapacity];
        int n = 0;
        do {
            double nextWhole;
            const double f = modf(whole / 10, &nextWhole);
            whole = nextWhole;
            // The small addition absorbs the error of the division: for 123 the fraction of 12.3
            // may lie slightly under 0.3, yet (0.3 + 0.03) * 10 still truncates to 3.
            int digit = static_cast<int>((f + 0.03) * 10);
            if (digit > 9) digit = 9;
            reversed[n++] = static_cast<char>('0' + digit);
            ++out.point;
        } while (whole != 0 && n < digitCapacity);
        while (n > 0)
            out.text[out.count++] = reversed[--n];
    } else if (fraction > 0) {
        // Leading zeros move into point instead of using up digits. The check for a fraction above
        // zero is needed, as this loop would never end on zero.
        while (fraction * 10 < 1) {
            fraction *= 10;
            --out.point;
        }
    }

    // Index of the first digit to be dropped, which decides the rounding. Places are counted from
    // the point, so they are shifted by its position.
    const long rounding =
        mode == DigitMode::Significant ? requested : static_cast<long>(requested) + out.point;
    // Even the first dropped place lies before the first digit, as for 0.001 with one place, so
    // nothing remains.
    if (rounding < 0) {
        out.count = 0;
        return;
    }
    // Produces one digit more than is kept, for the rounding below.
    while (out.count <= rounding && out.count < digitCapacity)
        out.text[out.count++] = static_cast<char>('0' + static_cast<int>(takeDigit(fraction)));

    // The deciding digit would lie outside the array, so the digits are kept unrounded.
    if (rounding >= digitCapacity) {
        if (out.count > digitCapacity - 1) out.count = digitCapacity - 1;
        return;
    }

    const int r = static_cast<int>(rounding);
    bool carry = out.text[r] + 5 > '9';
    out.count = r;
    for (int i = r - 1; carry && i >= 0; --i) {
        if (out.text[i] == '9') {
            out.text[i] = '0';
        } else {
            ++out.text[i];
            carry = false;
        }
    }
    // Also reached with no kept digit: 0.006 with two places has point -2 and rounding 0, and the
    // dropped 6 turns it into digit 1 with point -1, that is 0.01.
    if (carry) {
        // Every kept digit was 9: the result is 1 followed by zeros, one place further left.
        out.text[0] = '1';
        for (int i = 1; i <= r; ++i)
            out.text[i] = '0';
        ++out.point;
        // The number gained a leading digit while its places stay the same, so one more digit is
        // kept: 99.5 with no places becomes 100. A significant-digit count stays as requested.
        if (mode == DigitMode::Places) out.count = r + 1;
    }
}

// One digit stands before the point in exponent form, hence the minus one. Zero has no leading
// digit to locate and is given exponent 0.
int decimalExponent(double v, const DigitString& digits)
{
    return v == 0 ? 0 : digits.point - 1;
}

// Writes 12.5 with precision 2 as "1.25e+001". The exponent always has three digits.
void appendExponentForm(std::string& out, double v, int precision, char letter)
{
    DigitString digits;
    generateDigits(v, precision + 1, DigitMode::Significant, digits);
    const int exponent = decimalExponent(v, digits);

    out += digits.count > 0 ? digits.text[0] : '0';
    if (precision > 0) out += '.';
    // Beyond the digit string's capacity the requested places are kept with zeros.
    const int available = digits.count > 1 ? digits.count - 1 : 0;
    const int shown = precision < available ? precision : available;
    out.append(digits.text + 1, static_cast<size_t>(shown));
    appendFill(out, '0', precision - shown);

    out += letter;
    out += exponent < 0 ? '-' : '+';
    const unsigned magnitude = static_cast<unsigned>(exponent < 0 ? -exponent : exponent);
    out += static_cast<char>('0' + magnitude / 100 % 10);
    out += static_cast<char>('0' + magnitude / 10 % 10);
    out += static_cast<char>('0' + magnitude % 10);
}

// Handles three layouts: nothing left after rounding, a value below 1 that needs zeros after the
// point, and a value with an integer part. places records how many fractional digits were written,
// so that the end can top them up.
void appendFixedForm(std::string& out, double v, int precision)
{
    DigitString digits;
    generateDigits(v, precision, DigitMode::Places, digits);
    int places = 0;
    if (digits.count == 0) {
        out += '0';
    } else if (digits.point <= 0) {
        out += "0.";
        appendFill(out, '0', -digits.point);
        out.append(digits.text, static_cast<size_t>(digits.count));
        places = digits.count - digits.point;
    } else {
        const int whole = digits.point < digits.count ? digits.point : digits.count;
        out.append(digits.text, static_cast<size_t>(whole));
        appendFill(out, '0', digits.point - whole);
        places = digits.count - whole;
        if (places > 0) {
            out += '.';
            out.append(digits.text + whole, static_cast<size_t>(places));
        }
    }
    // Zeros fill the places of a value that rounds to nothing, and those beyond the digit
    // string's capacity.
    if (places < precision) {
        // With no places written there is no point yet either; 0.001 with two places goes from "0"
        // to "0.00".
        if (places == 0) out += '.';
        appendFill(out, '0', precision - places);
    }
}

void appendMagnitude(std::string& out, double v, int precision, char conversion)
{
    switch (conversion) {
    case 'e':
    case 'E':
        appendExponentForm(out, v, precision, conversion);
        break;
    case 'f':
        appendFixedForm(out, v, precision);
        break;
    default: { // 'g', 'G'
        const char letter = conversion == 'G' ? 'E' : 'e';
        DigitString probe;
        // The exponent is taken after rounding, because rounding can raise it: 999.5 with
        // precision 3 becomes 1000, and its exponent 3 exceeds 2, which selects "1.00e+003".
        generateDigits(v, precision, DigitMode::Significant, probe);
        const int exponent = decimalExponent(v, probe);
        if (exponent < -4 || exponent > precision - 1)
            appendExponentForm(out, v, precision > 0 ? precision - 1 : 0, letter);
        else
            appendFixedForm(out, v, precision - 1 - exponent);
        break;
    }
    }
}

size_t findExponent(const std::string& out, size_t start)
{
    const size_t pos = out.find_first_of("eE", start);
    return pos == std::string::npos ? out.size() : pos;
}

// The point goes in front of an exponent if there is one: "5e+003" becomes "5.e+003". Searching
// from start ignores points in text appended earlier.
void forceDecimalPoint(std::string& out, size_t start)
{
    if (out.find('.', start) != std::string::npos) return;
    out.insert(findExponent(out, start), 1, '.');
}

void stripTrailingZeros(std::string& out, size_t start)
{
    const size_t point = out.find('.', start);
    if (point == std::string::npos) return;
    const size_t exponent = findExponent(out, start);
    size_t end = exponent;
    while (end > point + 1 && out[end - 1] == '0')
        --end;
    // With no fractional digit left the point goes too: "1.00e+003" becomes "1e+003", and "1.500"
    // becomes "1.5".
    if (end == point + 1) end = point;
    out.erase(end, exponent - end);
}

void formatFloat(std::string& out, double value, char conversion, const Directive& d)
{
    unsigned flags = effectiveFlags(d);
    const bool finite = std::isfinite(value);
    // Zeros in front of "inf" or "nan" would make no number, so these are padded with spaces.
    if (!finite) flags &= ~ZeroPad;
    const char pad = (flags & ZeroPad) ? '0' : ' ';

    // Only values below zero carry "-": negative zero prints as zero.
    const bool negative = value < 0;
    if (negative) value = -value;
    const char sign = signFor(negative, flags);

    // The text goes straight into out and the padding in front of it afterwards, so that no
    // scratch limits its length.
    const size_t start = out.size();
    if (!finite) {
        out += std::isnan(value) ? "nan" : "inf";
    } else {
        int precision = d.precision < 0 ? 6 : d.precision;
        if (precision == 0 && conversion == 'g') precision = 1;
        appendMagnitude(out, value, precision, conversion);
        if ((flags & Alternate) && precision == 0) forceDecimalPoint(out, start);
        if (conversion == 'g' && !(flags & Alternate)) stripTrailingZeros(out, start);
    }

    // Same three padding places as for integers, but gathered in front and inserted at start.
    // "%08.2f" with -3.5 has "3.50" in out, 3 characters to fill, and ends as "-0003.50".
    long remaining = static_cast<long>(d.width) - (sign ? 1 : 0) - static_cast<long>(out.size() - start);
    std::string front;
    if (!(flags & (LeftJustify | ZeroPad))) {
        appendFill(front, ' ', remaining);
        remaining = 0;
    }
    if (sign) front += sign;
    if (!(flags & LeftJustify)) {
        appendFill(front, pad, remaining);
        remaining = 0;
    }
    if (!front.empty()) out.insert(start, front);
    appendFill(out, ' ', remaining);
}

// Reads decimal digits, saturating instead of overflowing.
int readNumber(const char*& p)
{
    long value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p - '0');
        if (value > INT_MAX) value = INT_MAX;
        ++p;
    }
    return static_cast<int>(value);
}

} // namespace

// Appends to out and keeps what it holds. Arguments must match the directives in type and order,
// and must not point into out, whose storage can move as it grows.
void strAppendFormatV(std::string& out, const char* fmt, va_list args)
{
    const char* p = fmt;
    while (*p) {
        if (*p != '%') {
            const char* next = strchr(p, '%');
            const size_t run = next ? static_cast<size_t>(next - p) : strlen(p);
            out.append(p, run);
            p += run;
            continue;
        }
        ++p;

        Directive d;
        for (bool reading = true; reading;) {
            switch (*p) {
            case '-':
                d.flags |= LeftJustify;
                break;
            case '+':
                d.flags |= PlusSign;
                break;
            case ' ':
                d.flags |= SpaceSign;
                break;
            case '#':
                d.flags |= Alternate;
                break;
            case '0':
                d.flags |= ZeroPad;
                break;
            default:
                // The continue skips the increment, so p stays on the first character that is no
                // flag.
                reading = false;
                continue;
            }
            ++p;
        }

        if (*p == '*') {
            const int width = va_arg(args, int);
            if (width < 0) {
                d.flags |= LeftJustify;
                // A negative width means left-justify. INT_MIN has no positive counterpart in an
                // int, so it becomes the largest width.
                d.width = width == INT_MIN ? INT_MAX : -width;
            } else {
                d.width = width;
            }
            ++p;
        } else if (*p >= '0' && *p <= '9') {
            d.width = readNumber(p);
        }

        if (*p == '.') {
            ++p;
            if (*p == '*') {
                const int precision = va_arg(args, int);
                // A negative argument becomes 0 and not "none", so "%.*s" with -1 prints nothing.
                d.precision = precision < 0 ? 0 : precision;
                ++p;
            } else {
                d.precision = readNumber(p);
            }
        }

        // Takes a single size letter: 64-bit integers are spelled "%Ld", while in "%lld" the
        // second l would be read as the conversion.
        if (*p == 'h' || *p == 'l' || *p == 'L') d.size = *p++;

        // The format ended inside a directive: a lone '%' stands for it, and no value is printed.
        if (*p == 0) {
            out += '%';
            return;
        }
        const char conversion = *p++;
        const bool wide = d.size == 'L';

        switch (conversion) {
        case 'd':
        case 'i': {
            // With 'h' or 'l' the argument is still read as an int.
            const s64 value = wide ? va_arg(args, s64) : va_arg(args, int);
            // Unsigned subtraction wraps, so even the lowest s64 yields its correct magnitude.
            const u64 magnitude = value < 0 ? 0 - static_cast<u64>(value) : static_cast<u64>(value);
            formatInteger(out, magnitude, value < 0, 10, true, false, d);
            break;
        }
        case 'u':
        case 'o':
        case 'x':
        case 'X': {
            const u64 value = wide ? va_arg(args, u64) : va_arg(args, unsigned);
            const unsigned base = conversion == 'u' ? 10 : conversion == 'o' ? 8 : 16;
            formatInteger(out, value, false, base, false, conversion == 'X', d);
            break;
        }
        case 'p': {
            Directive pointer = d;
            // Without a width, addresses are filled to eight digits: 0x1234 prints as "00001234".
            // Longer ones are not cut.
            if (pointer.width < 0) {
                pointer.width = 8;
                pointer.flags |= ZeroPad;
            }
            formatInteger(out, reinterpret_cast<uptr>(va_arg(args, void*)), false, 16, false, false, pointer);
            break;
        }
        case 'c':
            formatChar(out, static_cast<char>(va_arg(args, int)), d);
            break;
        case 's':
            if (d.size == 'h')
                formatStdString(out, va_arg(args, const std::string*), d);
            else
                formatCString(out, va_arg(args, const char*), d);
            break;
        case 'e':
        case 'E':
        case 'f':
        case 'g':
        case 'G':
            formatFloat(out, va_arg(args, double), conversion, d);
            break;
        case 'a':
        case 'A':
            formatAddress(out, va_arg(args, const u8*), d.size == 'l', conversion == 'A', d);
            break;
        case 'n': {
            int* length = va_arg(args, int*);
            // Counts everything in out, including text that was there before the call.
            if (length) *length = static_cast<int>(out.size());
            break;
        }
        case '%':
            out += '%';
            break;
        default:
            // An unknown conversion is echoed without its flags and takes no argument.
            out += '%';
            out += conversion;
            break;
        }
    }
}

void strAppendFormat(std::string& out, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    // Appending can throw when memory runs out, which would skip a plain va_end at the end.
    ScopedVaListEnd end{args};
    strAppendFormatV(out, fmt, args);
}

void strFormat(std::string& out, const char* fmt, ...)
{
    // Cleared before the arguments are read, so none of them may refer to out or its text.
    out.clear();
    out.reserve(96);
    va_list args;
    va_start(args, fmt);
    ScopedVaListEnd end{args};
    strAppendFormatV(out, fmt, args);
}
