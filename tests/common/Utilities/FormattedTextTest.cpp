/*
 * Checks the printf-like formatter in two ways. Where its rules agree with the C library's, each
 * case is formatted by both and the texts are compared; where they differ, the expected text is
 * written out in a table. The helper engine runs the formatter into a new string and cLibrary does
 * the same through snprintf, with the exponent of the latter widened before floating-point texts
 * are compared. The last tests call the formatter directly, because they depend on what the output
 * string already holds.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

#include "Utilities/Dependencies.h"
#include "Utilities/FormattedText.h"

namespace
{

// Arguments are taken by value, so arrays arrive as plain pointers and their length is lost.
template <typename... Args> std::string engine(const char* fmt, Args... args)
{
    std::string out;
    strFormat(out, fmt, args...);
    return out;
}

template <typename... Args> std::string cLibrary(const char* fmt, Args... args)
{
    // snprintf cuts longer results without an error here, so a compared text must stay below 1024
    // characters.
    char text[1024];
    snprintf(text, sizeof(text), fmt, args...);
    return text;
}

// The engine always writes three exponent digits where the C library writes at least two.
std::string withThreeDigitExponent(std::string text)
{
    // The first e or E is taken for the exponent letter, so a text passed in must not have one
    // earlier.
    const size_t letter = text.find_first_of("eE");
    // Letter, sign and two digits make four characters, so the test is true only for a two-digit
    // exponent at the very end: 1.5e+01 becomes 1.5e+001. An exponent followed by other text stays
    // unchanged.
    if (letter != std::string::npos && letter + 4 == text.size()) text.insert(letter + 2, 1, '0');
    return text;
}

struct IntCase {
    const char* fmt;
    // The unsigned and character conversions read this same int: -1 comes out as ffffffff with %x.
    // The %% case takes no argument and leaves it unused.
    int value;
};

TEST(FormattedText, IntegerConversionsMatchTheCLibrary)
{
    const IntCase cases[] = {
        {"%d", 0},        {"%d", 42},      {"%d", -42},         {"%i", 12345},     {"%5d", -42},
        {"%-5d", -42},    {"%05d", -42},   {"%+d", 7},          {"% d", 7},        {"%+d", -7},
        {"%+5d", 7},      {"%-+6d|", 7},   {"%.3d", 5},         {"%6.3d", -5},     {"%-6.3d|", 5},
        {"%d", INT_MAX},  {"%d", INT_MIN}, {"%x", 0xbeef},      {"%X", 0xbeef},    {"%8.8x", 0x1234},
        {"%4.4x", 0x12},  {"%2.2x", 0xab}, {"%02X", 5},         {"%04X", 0xabc},   {"%08X", 0x1234abc},
        {"%x", -1},       {"%o", 8},       {"%#o", 8},          {"%#x", 255},      {"%#10x", 255},
        {"%-#10x|", 255}, {"%#010x", 255}, {"%u", -1},          {"%10u", 3000000}, {"%c", 'A'},
        {"%3c", 'A'},     {"%-3c|", 'A'},  {"%c", 'A' + 0x100}, {"%%", 0},         {"a%db", 1},
    };
    for (const IntCase& c : cases)
        EXPECT_EQ(engine(c.fmt, c.value), cLibrary(c.fmt, c.value)) << c.fmt << " of " << c.value;
}

struct TextCase {
    const char* fmt;
    const char* value;
};

// Precision limits how much of the text is taken and width only pads: %10.2s of abcdef gives eight
// spaces and ab, while %-7s leaves a longer text whole.
TEST(FormattedText, StringConversionsMatchTheCLibrary)
{
    const TextCase cases[] = {
        {"%s", "abcdef"},     {"%.3s", "abcdef"},  {"%-8s|", "ab"},
        {"%8s", "ab"},        {"%-7s\t", "addiu"}, {"%-7s", "longer than seven"},
        {"%10.2s", "abcdef"}, {"%.0s", "abc"},     {"%s", ""},
        {"[%5s]", ""},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(engine(c.fmt, c.value), cLibrary(c.fmt, c.value)) << c.fmt << " of " << c.value;
}

struct DoubleCase {
    const char* fmt;
    double value;
};

TEST(FormattedText, FloatingConversionsMatchTheCLibrary)
{
    // Values whose decimal forms have no tie at the rounding place, where both definitions agree.
    const DoubleCase cases[] = {
        {"%f", 1.5},           {"%f", 0.0},         {"%f", 3.14159},  {"%f", 0.1},       {"%f", 123.456},
        {"%f", -2.25},         {"%f", 1e10},        {"%f", 0.000001}, {"%.3f", 2.0 / 3}, {"%.2f", 0.004},
        {"%.2f", 0.005},       {"%.1f", 0.96},      {"%.0f", 9.5},    {"%.0f", 0.3},     {"%10.4f", 3.14159},
        {"%-10.2f|", 3.14159}, {"%+f", 1.0},        {"% f", 1.0},     {"%010.3f", -3.5}, {"%+010.2f", 2.5},
        {"%e", 15.0},          {"%e", 0.0},         {"%E", 0.5},      {"%e", 123456.0},  {"%.2e", 9.999},
        {"%e", -0.00123},      {"%.3e", 1234.56},   {"%.1e", 0.75},   {"%g", 1.5},       {"%g", 100000.0},
        {"%g", 1000000.0},     {"%g", 0.0001},      {"%g", 0.00001},  {"%g", 123456.0},  {"%g", 1234567.0},
        {"%g", 0.0},           {"%.3g", 3.14159},   {"%.10g", 0.1},   {"%#g", 1.5},      {"%#G", 0.000012},
        {"%#.0f", 3.0},        {"%#.0e", 100000.0}, {"%.100f", 0.5},  {"%.80f", 0.25},   {"%90.3f", 2.5},
        {"%.120e", 1.0},
    };
    // Only the C library's text is widened. Doing the same to the engine's text would hide an
    // exponent written with two digits.
    for (const DoubleCase& c : cases)
        EXPECT_EQ(engine(c.fmt, c.value), withThreeDigitExponent(cLibrary(c.fmt, c.value)))
            << c.fmt << " of " << c.value;
}

// These formats mix integers, doubles and strings in one call, so a conversion that reads an
// argument of the wrong size or kind also spoils the ones after it.
TEST(FormattedText, DisassemblerFormatsMatchTheCLibrary)
{
    EXPECT_EQ(engine("xori\t%s, %s, 0x%04X", "t0", "t1", 0xbeef),
              cLibrary("xori\t%s, %s, 0x%04X", "t0", "t1", 0xbeef));
    EXPECT_EQ(engine("%8.8x_%8.8x (%s),", 0x1234u, 0xdeadbeefu, "ra"),
              cLibrary("%8.8x_%8.8x (%s),", 0x1234u, 0xdeadbeefu, "ra"));
    EXPECT_EQ(engine("w=%f z=%f y=%f x=%f (%s),", 1.0, -0.5, 256.25, 1e-3, "vf01"),
              cLibrary("w=%f z=%f y=%f x=%f (%s),", 1.0, -0.5, 256.25, 1e-3, "vf01"));
    EXPECT_EQ(engine("%4.4x (%d),", 0xfffe, -2), cLibrary("%4.4x (%d),", 0xfffe, -2));
    // A star takes its number from the list just before the value: 6, 42 gives 42 behind four
    // spaces, 4, 7 gives 7 and three spaces, and 2, 1.25 gives 1.25.
    EXPECT_EQ(engine("%*d|%-*d|%.*f", 6, 42, 4, 7, 2, 1.25), cLibrary("%*d|%-*d|%.*f", 6, 42, 4, 7, 2, 1.25));
}

struct ExpectedCase {
    // Holds the finished text, so every row of a table is formatted while the table is built,
    // before the first comparison.
    std::string text;
    const char* expected;
    const char* why;
};

// Where the engine's definition differs from the C library's, the expected texts are the ones
// the formatter's rules give.
TEST(FormattedText, OwnRulesForIntegersAndPointers)
{
    // The C library differs on several of these: with a precision it ignores the zero flag, so
    // %08.3d of 5 would be five spaces and 005; it writes 0 without a prefix for %#x, and nothing
    // at all for %.0d of 0. For %lld the first l is the size letter and the second an unknown
    // conversion that prints as %l, after which d is ordinary text and the 5 is never used.
    const ExpectedCase cases[] = {
        {engine("%08.3d", 5), "00000005", "a precision keeps zero padding"},
        {engine("%#x", 0), "0x0", "the prefix is written for 0 as well"},
        {engine("%#X", 255), "0xFF", "the prefix is lower case for X too"},
        {engine("%.0d", 0), "0", "0 always has its digit"},
        {engine("%p", reinterpret_cast<void*>(0x1234)), "00001234", "eight digits with leading zeros"},
        {engine("%10p", reinterpret_cast<void*>(0x1234)), "      1234", "a width turns the zeros off"},
        {engine("%#p", reinterpret_cast<void*>(0x1234)), "0x001234", "the prefix takes two of the eight"},
        {engine("%-p|", reinterpret_cast<void*>(0x1234)), "1234    |", "left-justified in eight"},
        {engine("%Lx", u64(1) << 32), "100000000", "L takes 64 bits"},
        {engine("%Ld", s64(-1)), "-1", "signed 64-bit"},
        {engine("%Ld", s64(INT64_MIN)), "-9223372036854775808", "the most negative 64-bit value"},
        {engine("%Lu", ~u64(0)), "18446744073709551615", "unsigned 64-bit"},
        {engine("%LX", u64(0xFEDCBA9876543210ull)), "FEDCBA9876543210", "all 64 bits in hex"},
        {engine("%Lo", u64(1) << 63), "1000000000000000000000", "all 64 bits in octal"},
        {engine("%ld|%8.8lx|%hd", 5, 0xabu, 70000), "5|000000ab|70000", "l and h change nothing"},
        {engine("%lld", 5), "%ld", "only one size letter; the second l is an unknown conversion"},
        {engine("%*d|", -5, 42), "42   |", "a negative * width left-justifies"},
        {engine("[%.*s]", -3, "abc"), "[]", "a negative * precision counts as 0"},
        {engine("[%.s]", "abc"), "[]", "a point without digits is precision 0"},
    };
    for (const ExpectedCase& c : cases)
        EXPECT_EQ(c.text, c.expected) << c.why;
}

TEST(FormattedText, OwnRulesForTextsAndAddresses)
{
    // The h conversions are given the address of the std::string, not its characters, so the
    // object itself must be there during the call.
    const std::string word = "standard";
    const u8 ip[4] = {192, 168, 0, 1};
    // No length goes with the pointer: %a reads four bytes and %la six, so the arrays must have at
    // least that many.
    const u8 mac[6] = {0x00, 0x1b, 0xa9, 0x0f, 0xe2, 0x7c};
    const ExpectedCase cases[] = {
        {engine("%s", static_cast<const char*>(nullptr)), "<NULL>", "null C string"},
        {engine("%hs", &word), "standard", "h takes a std::string"},
        {engine("%.3hs|%-10hs|", &word, &word), "sta|standard  |", "precision and width apply"},
        {engine("%hs", static_cast<const std::string*>(nullptr)), "<NULL>", "null std::string"},
        {engine("%a", ip), "192.168.0.1", "dotted decimal"},
        {engine("%16a|%-16A|", ip, ip), "     192.168.0.1|192.168.0.1     |", "padded with spaces"},
        {engine("%la", mac), "00:1b:a9:0f:e2:7c", "six bytes"},
        {engine("%lA", mac), "00:1B:A9:0F:E2:7C", "upper case"},
        {engine("%+020la", mac), "   00:1b:a9:0f:e2:7c", "sign and zero flags are ignored"},
        {engine("%5%"), "%", "flags and width of %% are dropped"},
        {engine("%5k"), "%k", "an unknown conversion prints itself"},
        {engine("abc%"), "abc%", "a lone % at the end"},
        {engine("x%-08.3"), "x%", "a format ending inside a directive"},
        {engine("x%L"), "x%", "ending after the size letter"},
        {engine(""), "", "an empty format"},
    };
    for (const ExpectedCase& c : cases)
        EXPECT_EQ(c.text, c.expected) << c.why;
}

TEST(FormattedText, OwnRulesForFloatingPoint)
{
    // 2.5 and 0.125 are exact in binary and so are true ties; rounding halves to even would give 2
    // and 0.12 instead. With %.2e, 9.999 rounds to 10.00, which is written as 1.00 with the
    // exponent raised by one. A precision of 0 leaves no room for the single digit of 1.5 in fixed
    // form, so %.0G takes the exponent form, while %.0g works with precision 1 and writes 2.
    const ExpectedCase cases[] = {
        {engine("%.0f", 2.5), "3", "halves round up"},
        {engine("%.2f", 0.125), "0.13", "halves round up"},
        {engine("%f", -0.0), "0.000000", "negative zero has no sign"},
        {engine("%e", 15.0), "1.500000e+001", "three exponent digits"},
        {engine("%e", 0.0), "0.000000e+000", "zero has the exponent +000"},
        {engine("%E", 0.5), "5.000000E-001", "upper-case exponent letter"},
        {engine("%g", 1000000.0), "1e+006", "exponent form drops its zeros"},
        {engine("%g", 0.00001), "1e-005", "below 1e-4 the exponent form"},
        {engine("%G", 1.5), "1.50000", "G keeps trailing zeros"},
        {engine("%G", 0.000012), "1.20000E-005", "also in the exponent form"},
        {engine("%12.3e", 1234.56), "  1.235e+003", "the width counts three exponent digits"},
        {engine("%-12.1e|", 0.75), "7.5e-001    |", "left-justified"},
        {engine("%.0G", 1.5), "2E+000", "G keeps a precision of 0"},
        {engine("%.0g", 1.5), "2", "g makes a precision of 0 into 1"},
        {engine("%#.0f", 3.0), "3.", "# forces the point"},
        {engine("%#.0e", 100000.0), "1.e+005", "the point goes before the exponent"},
        {engine("%.2e", 9.999), "1.00e+001", "a carry out of the first digit moves the exponent"},
        {engine("%.0f", 99.5), "100", "a carry adds a digit before the point"},
    };
    for (const ExpectedCase& c : cases)
        EXPECT_EQ(c.text, c.expected) << c.why;
}

TEST(FormattedText, InfinitiesAndNaNsEndDigitGeneration)
{
    const double inf = INFINITY;
    // The sign counts towards the width, so -inf in six gets two spaces. Precision has no effect,
    // as there are no digits to cut. The last row exceeds the range of a double and becomes
    // infinity before the formatter sees it.
    const ExpectedCase cases[] = {
        {engine("%f", inf), "inf", "positive infinity"},
        {engine("%e", -inf), "-inf", "negative infinity"},
        {engine("%g|%G", NAN, NAN), "nan|nan", "NaN"},
        {engine("%+f", inf), "+inf", "the plus flag applies"},
        {engine("%6f", inf), "   inf", "padded in front"},
        {engine("%06f", -inf), "  -inf", "zero padding does not apply"},
        {engine("%-6g|", NAN), "nan   |", "left-justified"},
        {engine("%.3f", 1e308 * 10), "inf", "an overflowed value"},
    };
    for (const ExpectedCase& c : cases)
        EXPECT_EQ(c.text, c.expected) << c.why;
}

TEST(FormattedText, LongFloatingTextsAreNotCut)
{
    // The digits of the integer part come from repeated division, so only the first sixteen of
    // 1e80 are exact; the length is what matters here.
    const std::string big = engine("%f", 1e80);
    // 1e80 has 81 digits before the point; the point and six decimals add 7.
    EXPECT_EQ(big.size(), 81u + 7u);
    EXPECT_EQ(big.substr(0, 16), cLibrary("%.0f", 1e80).substr(0, 16));
    EXPECT_EQ(big.substr(81), ".000000");
    // 301 digits before the point, then the point and three decimals.
    EXPECT_EQ(engine("%.3f", 1e300).size(), 301u + 4u);
    EXPECT_EQ(engine("%.200f", 0.5), "0.5" + std::string(199, '0'));
    // Beyond the 348-digit string the places are filled with zeros and nothing is rounded.
    EXPECT_EQ(engine("%.400f", 0.5), "0.5" + std::string(399, '0'));
    // The tie in -1.25 is rounded by magnitude, giving -1.3 and not -1.2. Its four characters
    // leave 126 of the 130 for spaces, so the padding is not cut either.
    EXPECT_EQ(engine("%130.1f|", -1.25), std::string(126, ' ') + "-1.3|");
}

TEST(FormattedText, CountStoresTheWholeLengthOfOut)
{
    std::string out = "ab";
    int count = -1;
    strAppendFormat(out, "xyz%n!", &count);
    // The count includes the ab that was there before the call: 2 + 3 = 5, where C's %n would
    // store only the 3 characters written so far. The ! comes after %n and is not counted.
    EXPECT_EQ(count, 5);
    EXPECT_EQ(out, "abxyz!");
}

TEST(FormattedText, FormatReplacesAndAppendAppends)
{
    std::string out = "previous text";
    strFormat(out, "%d-%s", 7, "x");
    EXPECT_EQ(out, "7-x");
    // The result has only three characters, so this checks that the formatter reserves room ahead
    // of need. It must come before the appends, which could enlarge the string themselves.
    EXPECT_GE(out.capacity(), 96u);
    strAppendFormat(out, "+%03u", 9u);
    EXPECT_EQ(out, "7-x+009");
    // An empty format must leave the text alone when appending, whereas strFormat would replace it
    // with nothing.
    strAppendFormat(out, "");
    EXPECT_EQ(out, "7-x+009");
}

} // namespace
