/*
 * Checks the conversions between text and points, sizes, rectangles, string lists, key and value
 * lines and UTF-8. The parsers treat failure in two ways: those given a text and a default write
 * the default to the output, while those given a tokenizer leave the output untouched. Outputs are
 * therefore preset to marker values before most failing calls, so that a wrong write or a missing
 * one shows up.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Utilities/StringHelpers.h"

namespace
{
TEST(StringHelpersTest, GeometryToText)
{
    EXPECT_EQ(pointToString(wxPoint(3, -4), L","), L"3,-4");
    EXPECT_EQ(sizeToString(wxSize(640, 480), L"x"), L"640x480");
    EXPECT_EQ(rectToString(wxRect(1, 2, 3, 4), L","), L"1,2,3,4");
    // The separator also goes between the point and the size, and may be longer than one character.
    EXPECT_EQ(rectToString(wxRect(10, -20, 30, 40), L"; "), L"10; -20; 30; 40");
}

// On failure width and height hold the default, since that is what the output must contain then.
struct SizeCase {
    const wchar_t* text;
    bool parsed;
    int width, height;
    const char* why;
};

TEST(StringHelpersTest, ParseSizeFromText)
{
    const wxSize defval(7, 9);
    // A good first number does not survive a bad second one: "640,x" must give 7 by 9, not 640 by
    // 9. "640,,480" splits into "640", an empty token and "480", so its second token is not a
    // number either.
    const SizeCase cases[] = {
        {L"640,480", true, 640, 480, "two numbers"},
        {L"-5,12", true, -5, 12, "signed decimal"},
        {L"640,480,9", true, 640, 480, "only the first two tokens are taken"},
        {L"640", false, 7, 9, "second token missing"},
        {L"640,x", false, 7, 9, "second token not a number"},
        {L"640,,480", false, 7, 9, "the empty piece between separators is a token"},
        {L"0x10,5", false, 7, 9, "decimal only"},
        {L"", false, 7, 9, "no tokens at all"},
    };
    for (const SizeCase& c : cases) {
        // 1 by 1 is neither the default nor an expected result, so a call that leaves the output
        // alone is caught in both outcomes.
        wxSize out(1, 1);
        EXPECT_EQ(parseSize(out, c.text, defval, L","), c.parsed) << c.why;
        EXPECT_EQ(out, wxSize(c.width, c.height)) << c.why;
    }
}

TEST(StringHelpersTest, ParsePointSplitsAtAnySeparatorCharacter)
{
    wxPoint out;
    // The separator text is a set of characters here, unlike in rectToString, which inserts its
    // separator whole.
    EXPECT_TRUE(parsePoint(out, L"3;4", wxPoint(0, 0), L",;"));
    EXPECT_EQ(out, wxPoint(3, 4));
    EXPECT_TRUE(parsePoint(out, L"-8,16", wxPoint(0, 0), L",;"));
    EXPECT_EQ(out, wxPoint(-8, 16));
    // A blank is not in this set, so "3 4" stays a single token and the parse fails. The output
    // goes from -8,16 to the default.
    EXPECT_FALSE(parsePoint(out, L"3 4", wxPoint(5, 6), L","));
    EXPECT_EQ(out, wxPoint(5, 6));
}

TEST(StringHelpersTest, TokenizerParseLeavesOutputOnFailure)
{
    // The first number is good; the output must not be half written.
    wxStringTokenizer pointParts(L"5,x", L",");
    wxPoint point(1, 2);
    EXPECT_FALSE(parsePoint(pointParts, point));
    EXPECT_EQ(point, wxPoint(1, 2));

    // Here the second token is missing, where the case above had one that is not a number.
    wxStringTokenizer sizeParts(L"5", L",");
    wxSize size(1, 2);
    EXPECT_FALSE(parseSize(sizeParts, size));
    EXPECT_EQ(size, wxSize(1, 2));

    // Successive parses consume the tokenizer in order.
    wxStringTokenizer both(L"1,2,3,4", L",");
    EXPECT_TRUE(parsePoint(both, point));
    EXPECT_TRUE(parseSize(both, size));
    EXPECT_EQ(point, wxPoint(1, 2));
    EXPECT_EQ(size, wxSize(3, 4));
}

TEST(StringHelpersTest, ParseRect)
{
    const wxRect defval(-1, -2, -3, -4);
    wxRect out;
    EXPECT_TRUE(parseRect(out, L"10,20,300,400", defval, L","));
    EXPECT_EQ(out.x, 10);
    EXPECT_EQ(out.y, 20);
    EXPECT_EQ(out.width, 300);
    EXPECT_EQ(out.height, 400);

    // The failures are a missing height, a bad width, a bad y and an empty text. In "10,20,x,400"
    // the position alone is fine, yet the whole rectangle must become the default, with no 10,20
    // left in it.
    const wchar_t* const bad[] = {L"10,20,300", L"10,20,x,400", L"10,x,300,400", L""};
    for (const wchar_t* text : bad) {
        // Without this reset the default written in the previous round would satisfy the check
        // even if this call wrote nothing.
        out = wxRect(5, 5, 5, 5);
        EXPECT_FALSE(parseRect(out, text, defval, L",")) << wxString(text);
        EXPECT_EQ(out, defval) << wxString(text);
    }
}

TEST(StringHelpersTest, TokenizeToListKeepsEveryEmptyPieceAndAppends)
{
    // The entry already in the list must survive, because the function adds to the list and does
    // not clear it.
    std::vector<wxString> list = {L"kept"};
    tokenizeToList(L"a,,b,", list, L",");
    // "a,,b," gives four pieces: "a", an empty one between the two commas, "b", and an empty one
    // after the last comma.
    const std::vector<wxString> expected = {L"kept", L"a", L"", L"b", L""};
    EXPECT_EQ(list, expected);

    std::vector<wxString> mixed;
    tokenizeToList(L"a;b,c", mixed, L",;");
    const std::vector<wxString> expectedMixed = {L"a", L"b", L"c"};
    EXPECT_EQ(mixed, expectedMixed);
}

struct JoinCase {
    std::vector<wxString> list;
    const wchar_t* separator;
    const wchar_t* joined;
};

// An empty string is dropped together with its separator, so joining does not undo tokenizeToList,
// which keeps empty pieces: "a,,b," split and joined again becomes "a,b".
TEST(StringHelpersTest, JoinSkipsEmptyStrings)
{
    const JoinCase cases[] = {
        {{L"", L"a", L"", L"b"}, L",", L"a,b"},
        {{L"a", L"b", L""}, L",", L"a,b"},
        {{L"a"}, L",", L"a"},
        {{L"", L""}, L",", L""},
        {{}, L",", L""},
        {{L"x", L"y", L"z"}, L", ", L"x, y, z"},
    };
    for (const JoinCase& c : cases) {
        EXPECT_EQ(joinStringList(c.list, c.separator), c.joined);

        // The same cases go through the C string version. The array borrows the characters of
        // c.list, which stays unchanged while the array is in use.
        std::vector<const wxChar*> array;
        for (const wxString& item : c.list)
            array.push_back(item.wc_str());
        // The null pointer marks the end, as no length is passed. For an empty list it is the sole
        // entry, and the result is an empty text.
        array.push_back(nullptr);
        EXPECT_EQ(joinCStringList(array.data(), c.separator), c.joined);
    }

    const wxChar* const extensions[] = {L"iso", L"mdf", L"nrg", L"bin", L"img", nullptr};
    EXPECT_EQ(joinCStringList(extensions, L" "), L"iso mdf nrg bin img");
}

// For a comment line key and value hold the preset "old". A line without an equals sign still
// counts as parsed, with an empty value.
struct KeyValueCase {
    const wchar_t* line;
    bool parsed;
    const wchar_t* key;
    const wchar_t* value;
    const char* why;
};

TEST(StringHelpersTest, ParseKeyValueLine)
{
    // Comments leave the outputs as they were, hence the "old" values.
    const KeyValueCase cases[] = {
        {L"   name   =   value   ", true, L"name", L"value", "spaces trimmed on both sides"},
        {L"\tname\t=\tvalue\r\n", true, L"name", L"value", "any white space is trimmed"},
        {L"; name = value", false, L"old", L"old", "semicolon comment"},
        {L"-- name = value", false, L"old", L"old", "double-dash comment"},
        {L"// name = value", false, L"old", L"old", "double-slash comment"},
        {L"  -- name = value", true, L"-- name", L"value", "comment marker must be at the first character"},
        {L"-name = value", true, L"-name", L"value", "a single dash is not a comment"},
        {L"  word  ", true, L"word", L"", "no equals sign: whole line is the key"},
        {L"a = b = c", true, L"a", L"b = c", "split at the first equals sign"},
        {L"= value", true, L"", L"value", "empty key"},
        {L"key =", true, L"key", L"", "empty value"},
    };
    for (const KeyValueCase& c : cases) {
        wxString key = L"old", value = L"old";
        EXPECT_EQ(parseKeyValueLine(c.line, key, value), c.parsed) << c.why;
        EXPECT_EQ(key, c.key) << c.why;
        EXPECT_EQ(value, c.value) << c.why;

        // The record parses in its constructor and has no earlier content to preserve, so its key
        // and value are compared just for lines that parse.
        const KeyValueLine record(c.line);
        EXPECT_EQ(record.parsed, c.parsed) << c.why;
        if (c.parsed) {
            EXPECT_EQ(record.key, c.key) << c.why;
            EXPECT_EQ(record.value, c.value) << c.why;
        }
    }
}

struct Utf8Case {
    const char* utf8;
    const wchar_t* wide;
};

TEST(StringHelpersTest, Utf8RoundTrip)
{
    // The "5" stands in a literal of its own because a \x escape takes in all the hex digits that
    // follow it, and \xAC5 would be read as one number.
    const Utf8Case cases[] = {
        {"plain", L"plain"},
        {"", L""},
        {"Gr\xC3\xBC\xC3\x9F", L"Gr\u00FC\u00DF"}, // two-byte sequences
        {"\xE2\x82\xAC"
         "5",
         L"\u20AC"
         L"5"},                              // three-byte sequence
        {"\xF0\x9F\x98\x80", L"\U0001F600"}, // four bytes, outside the basic plane
    };
    for (const Utf8Case& c : cases) {
        EXPECT_EQ(utf8ToWxString(c.utf8), c.wide);
        // The named buffer keeps the converted bytes alive for both checks below.
        const wxCharBuffer narrow = wxStringToUtf8(c.wide);
        // This matters for the empty text, which must give a terminated empty buffer and not a
        // null pointer.
        ASSERT_NE(narrow.data(), nullptr);
        EXPECT_STREQ(narrow.data(), c.utf8);
    }
}
} // namespace
