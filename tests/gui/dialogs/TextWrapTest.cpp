// The line breaker with a fixed-width measure (10 pixels a UTF-16 unit): where lines break in
// European and CJK text, the indent of continuation lines, and that breaking loses nothing.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "gui/dialogs/TextWrap.h"

namespace
{

// Gives widths that can be checked by hand and depend on no font: "abc" is 30 pixels wide, and one
// character above U+FFFF is 20.
int tenPixelsAUnit(const wxString& line)
{
    int units = 0;
    // A wxString may hold a character above U+FFFF as one element or as a surrogate pair,
    // depending on the platform. Both count as 2 units, so the expected lines are the same
    // everywhere.
    for (wxUniChar c : line)
        units += c.GetValue() >= 0x10000 ? 2 : 1;
    return 10 * units;
}

class LineRecorder : public TextWrapSink
{
public:
    explicit LineRecorder(const wxString& indent = wxString()) : TextWrapSink(indent) {}
    std::vector<wxString> lines;
    int newLines = 0;
    // Counts both kinds of callback, so 0 proves that the sink was not called at all.
    int calls = 0;

protected:
    void OnOutputLine(const wxString& line) override
    {
        lines.push_back(line);
        ++calls;
    }
    void OnNewLine() override
    {
        ++newLines;
        ++calls;
    }
};

std::vector<wxString> wrap(const wxString& text, int width, const wxString& indent = wxString())
{
    LineRecorder sink(indent);
    sink.WrapWith(text, width, tenPixelsAUnit);
    return sink.lines;
}

TEST(LineBreaker, BreaksWhereTheRulesAllow)
{
    // 18 blanks measure 180 pixels, far more than the width of 35 used with them. The continuation
    // lines have no room left and must still take one word each.
    const wxString indent18(L' ', 18);
    struct Case {
        const char* what;
        wxString text;
        wxString indent;
        // In pixels; a negative width turns wrapping off and leaves only the line feeds.
        int width;
        std::vector<wxString> lines;
    };
    // Widths ending in 5 fall between two units: at 25, "ab" (20) fits and "ab/" (30) does not. In
    // the row with the indent of two blanks, "cc dd" alone would be 50 and fit into 60, but with
    // the indent it is 70, so "dd" moves to a line of its own.
    const Case cases[] = {
        {"the space between words is dropped", L"abc def", L"", 35, {L"abc", L"def"}},
        {"a comma starts the next line", L"a,b", L"", 15, {L"a", L",b"}},
        {"a slash starts the next line", L"ab/cd", L"", 25, {L"ab", L"/cd"}},
        {"never before the ideographic full stop", L"あいう。", L"", 35, {L"あい", L"う。"}},
        {"never after an opening corner bracket", L"「あいう", L"", 15, {L"「あ", L"い", L"う"}},
        {"an ideograph after an opening quote is no break", L"“漢字", L"", 15, {L"“漢", L"字"}},
        {"never before the ideographic comma", L"漢、字", L"", 15, {L"漢、", L"字"}},
        {"a word without a break stays whole", L"abcdefgh", L"", 30, {L"abcdefgh"}},
        {"a long word after a short one", L"ab cdefgh", L"", 30, {L"ab", L"cdefgh"}},
        {"continuations carry the indent",
         L"aaa bbb ccc",
         indent18,
         35,
         {L"aaa", indent18 + L"bbb", indent18 + L"ccc"}},
        {"the indent counts where the line is cut", L"aa bb cc dd", L"  ", 60, {L"aa bb", L"  cc", L"  dd"}},
        {"line feeds only without a width",
         L"a very long line\nnext",
         L"",
         -1,
         {L"a very long line", L"next"}},
        {"a line feed ends a line and starts no continuation", L"a\nb c", L"  ", 25, {L"a", L"b", L"  c"}},
        {"a final line feed gives an empty last line", L"a\n", L"", 100, {L"a", L""}},
        {"a character beyond the 16-bit range is never split",
         L"ab\U00020000\U00020001",
         L"",
         25,
         {L"ab\U00020000\U00020001"}},
        // A candidate at the start of a line never ends it, so a width too small for one character
        // still ends.
        {"a comma at the start of a too narrow line", L"a,b", L"", 5, {L"a", L",b"}},
        {"ideographs in a too narrow line", L"あいう", L"", 5, {L"あ", L"い", L"う"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.lines, wrap(c.text, c.width, c.indent));
    }
}

TEST(LineBreaker, AnEmptyTextMakesNoCallAndLinesAreJoinedByLineFeeds)
{
    LineRecorder sink;
    sink.WrapWith(L"", 100, tenPixelsAUnit);
    // An empty text has no line at all, whereas "a\n" in the table above ends with an empty one.
    EXPECT_EQ(0, sink.calls);
    EXPECT_EQ(0, sink.GetLineCount());

    WrappedTextBuilder builder;
    builder.WrapWith(L"abc def", 35, tenPixelsAUnit);
    EXPECT_EQ(L"abc\ndef", builder.GetResult());
    EXPECT_EQ(2, builder.GetLineCount());
}

// Undoes a wrap: each line, its indent removed when it continues a wrapped line, must be the
// text at that point, followed by a line feed, a dropped break space or the next line.
bool rebuilds(const std::vector<wxString>& lines, size_t index, const wxString& text, size_t pos,
              bool continuation, const wxString& indent)
{
    // The lines ran out while the text still expected one, so something was lost.
    if (index == lines.size()) return false;
    wxString line = lines[index];
    if (continuation) {
        if (!line.StartsWith(indent)) return false;
        line = line.Mid(indent.length());
    }
    if (text.compare(pos, line.length(), line) != 0) return false;
    pos += line.length();
    // The whole text is matched, so this must be the last line. After a final line feed, one more
    // empty line is compared at the end of the text and accepted here.
    if (pos == text.length()) return index + 1 == lines.size();
    // A line feed ends the line for good, so the next line is no continuation and must not have
    // its indent removed.
    if (text[pos] == L'\n') return rebuilds(lines, index + 1, text, pos + 1, false, indent);
    // A blank at the break may have been dropped or may begin the next line. Dropping is tried
    // first; if the rest does not fit, the line below tries again from the same position, as it
    // does for a break without a blank.
    if (text[pos] == L' ' && rebuilds(lines, index + 1, text, pos + 1, true, indent)) return true;
    return rebuilds(lines, index + 1, text, pos, true, indent);
}

TEST(LineBreaker, RandomTextsComeBackWhole)
{
    const wchar_t alphabet[] = L"abcxyz   ,/\nあい漢字。、「」“”ー";
    // Leaves out the terminating zero, which is part of the array's size.
    const size_t letters = sizeof(alphabet) / sizeof(alphabet[0]) - 1;
    // The fixed seed produces the same texts on each run, so a failing round can be repeated.
    std::mt19937 random(20261227);
    for (int round = 0; round < 3000; ++round) {
        wxString text;
        const int length = random() % 40;
        for (int i = 0; i < length; ++i)
            text += alphabet[random() % letters];
        const wxString indent = round % 2 ? wxString(L"   ") : wxString();
        // From -10 to 189, which covers no wrapping, widths too small for one character, and lines
        // of up to 18 units.
        const int width = int(random() % 200) - 10;
        SCOPED_TRACE(testing::Message() << "round " << round << " width " << width << " text " << text);
        const std::vector<wxString> lines = wrap(text, width, indent);
        // An empty text gives no lines, which rebuilds() would take for a loss, so it is checked
        // separately.
        if (text.IsEmpty()) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        EXPECT_TRUE(rebuilds(lines, 0, text, 0, false, indent));
    }
}

TEST(LineBreaker, ToolTipsWrapAtThreeQuartersOfTheScreenUpTo600Pixels)
{
    struct Case {
        int screen;
        int width;
    };
    // The division rounds down: 799 * 3 / 4 is 599.25 and gives 599, and 3 gives 2. For 1024 the
    // result would be 768, so the limit of 600 applies.
    for (const Case& c : {Case{1024, 600}, Case{640, 480}, Case{801, 600}, Case{799, 599}, Case{3, 2}})
        EXPECT_EQ(c.width, guiToolTipWrapWidth(c.screen)) << c.screen;
}

} // namespace
