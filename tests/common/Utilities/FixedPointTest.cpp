/*
 * Checks a fixed-point number with two decimals in both directions between its raw integer and its
 * text. Tables fix the accepted spellings, the truncation of extra decimals and the 32-bit limit,
 * and a loop then sends a range of raw values through both conversions. Failed parses must leave
 * the target as it was.
 */
#include <gtest/gtest.h>

#include "Utilities/Exceptions.h"
#include "Utilities/FixedPoint.h"

namespace
{

// The parameter is the number of raw units in 1, so raw 105 stands for 1.05.
typedef FixedInt<100> Hundredths;

TEST(FixedPoint, TextHasTwoDecimals)
{
    const struct {
        s32 raw;
        const wchar_t* text;
    } cases[] = {
        {105, L"1.05"},
        {150, L"1.50"},
        {100, L"1.00"},
        {7, L"0.07"},
        {0, L"0.00"},
        {5994, L"59.94"},
        {0x7FFFFFFF, L"21474836.47"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Hundredths::FromRaw(c.raw).ToText(), c.text) << c.raw;
}

struct ParseCase {
    const wchar_t* text;
    bool parsed;
    // For a rejected text this is the value the target had before the call.
    s32 raw;
    const char* why;
};

TEST(FixedPoint, ParsingTextTable)
{
    // No accepted row gives 777, so an unwanted write by a failed parse shows up.
    const s32 untouched = 777;
    const ParseCase cases[] = {
        {L"1.5", true, 150, "one decimal"},
        {L"1.05", true, 105, "two decimals"},
        {L"1.005", true, 100, "the third decimal is dropped"},
        {L"1.999", true, 199, "dropped, not rounded"},
        {L"2", true, 200, "no point"},
        {L"2.", true, 200, "a point without decimals"},
        {L".25", true, 25, "no whole part"},
        {L"", true, 0, "the empty text"},
        {L"1.123456", true, 112, "only five decimals are read"},
        {L"1.12345x", true, 112, "what lies past the fifth decimal is not looked at"},
        {L"007.50", true, 750, "leading zeros"},
        {L"21474836.47", true, 0x7FFFFFFF, "the largest value"},
        {L"1.x", false, untouched, "a letter in the fraction"},
        {L"a.5", false, untouched, "a letter in the whole part"},
        {L"1.2.3", false, untouched, "a second point"},
        {L"1,5", false, untouched, "a comma"},
        {L" 1.5", false, untouched, "a space"},
        {L"+1.5", false, untouched, "a sign"},
        {L"-1.5", false, untouched, "negative values are rejected"},
        {L"1.-5", false, untouched, "a sign in the fraction"},
        {L"21474836.48", false, untouched, "one hundredth past the 32-bit range"},
        {L"21474837", false, untouched, "a whole part past the 32-bit range"},
        {L"99999999999999999999", false, untouched, "far past the range"},
    };
    for (const ParseCase& c : cases) {
        // A new target for each row, since a value left by the row before would hide such a write.
        Hundredths out = Hundredths::FromRaw(untouched);
        EXPECT_EQ(Hundredths::TryFromString(c.text, out), c.parsed) << c.why;
        EXPECT_EQ(out.Raw, c.raw) << c.why;
    }
}

TEST(FixedPoint, FromStringThrowsParseErrorAndKeepsTheValue)
{
    Hundredths value = Hundredths::FromRaw(42);
    // The call returns the new value and also stores it, which is why 325 and not 42 must survive
    // the failure below.
    EXPECT_EQ(value.FromString(L"3.25").Raw, 325);
    try {
        value.FromString(L"1.x");
        FAIL() << "no exception";
    } catch (const Exception::ParseError& error) {
        EXPECT_EQ(error.DiagnosticText(), L"Parse error on FixedInt<100>::FromString");
    }
    EXPECT_EQ(value.Raw, 325);
}

TEST(FixedPoint, EveryValueSurvivesTheTextForm)
{
    // Covers 0.00 to 999.99. ASSERT stops at the first mismatch instead of reporting up to 100000
    // of them.
    for (s32 raw = 0; raw <= 99999; ++raw) {
        Hundredths back;
        ASSERT_TRUE(Hundredths::TryFromString(Hundredths::FromRaw(raw).ToText(), back)) << raw;
        ASSERT_EQ(back.Raw, raw);
    }
}

} // namespace
