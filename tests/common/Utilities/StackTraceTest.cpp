/*
 * Checks the text of a stack trace in two ways. Single frames and source paths are formatted from
 * fixed inputs and compared with exact strings. A real walk of the running stack is checked for
 * its shape and for one known name, because its addresses and depth vary between builds.
 */
#include <gtest/gtest.h>

#include <string>

#include "Utilities/StackTrace.h"

namespace
{

wxString frameLine(size_t level, const wxString& name, uptr address, const wxString& file, size_t line)
{
    FastFormatWide out;
    StackTraceFormatter::AppendFrame(out, level, name, reinterpret_cast<const void*>(address), file, line);
    return out.ToString();
}

std::wstring blanks(size_t count)
{
    return std::wstring(count, L' ');
}

TEST(StackTraceText, OneFixedWidthLinePerFrame)
{
    // An empty name or file stands for a missing one, and text is the whole expected line with its
    // line break. "main" has 4 characters, so 40 blanks fill the column. A 52-character name
    // overruns it and gets no padding, just the one blank that precedes a source.
    struct FrameCase {
        const char* what;
        size_t level;
        const wchar_t* name;
        uptr address;
        const wchar_t* file;
        size_t line;
        std::wstring text;
    };
    // The name column is 44 wide; an address takes it as "0x" and eight digits.
    const FrameCase cases[] = {
        {"name and source line", 3, L"Threading::koThread::Block", 0x0804a000,
         L"/work/ludra/common/src/Utilities/ThreadTools.cpp", 412,
         L"[03] Threading::koThread::Block" + blanks(44 - 26) +
             L" common/src/Utilities/ThreadTools.cpp:412\n"},
        {"address in the name's column, no source", 0, L"", 0x0804a1b0, L"", 0,
         L"[00] 0x0804A1B0" + blanks(44 - 10) + L"\n"},
        {"address and source", 12, L"", 0xdeadbeef, L"/a/b/c/x.cpp", 7,
         L"[12] 0xDEADBEEF" + blanks(44 - 10) + L" c/x.cpp:7\n"},
        {"a long name pushes the rest to the right", 101,
         L"VeryLongNamespace::VeryLongClassName::VeryLongMember", 0, L"/a/b/m.cpp", 1,
         L"[101] VeryLongNamespace::VeryLongClassName::VeryLongMember m.cpp:1\n"},
        {"a name only", 9, L"main", 0, L"", 0, L"[09] main" + blanks(44 - 4) + L"\n"},
    };
    for (const FrameCase& c : cases)
        EXPECT_EQ(frameLine(c.level, c.name, c.address, c.file, c.line), c.text) << c.what;
}

TEST(StackTraceText, SourcePathsLoseTheirFirstTwoDirectoryLevels)
{
    struct PathCase {
        const wchar_t* path;
        const wchar_t* shortened;
    };
    const PathCase cases[] = {
        {L"/home/build/ludra/core/ee/Interpreter.cpp", L"ludra/core/ee/Interpreter.cpp"},
        {L"/work/main/x.cpp", L"x.cpp"},
        {L"src/only.cpp", L"only.cpp"},
        {L"plain.cpp", L"plain.cpp"},
    };
    for (const PathCase& c : cases)
        EXPECT_EQ(StackTraceFormatter::ShortenSourcePath(c.path), c.shortened) << c.path;
}

// Inlining could remove this function's own frame, and the test's search for its name in the walk
// would then fail.
__attribute__((noinline)) wxString walkHere(StackTraceFormatter& formatter)
{
    formatter.Walk(0, 200);
    return formatter.GetText();
}

TEST(StackTraceText, AWalkListsTheFramesInnermostFirstWithoutTheTitle)
{
    StackTraceFormatter formatter("Assertion in walkHere");
    EXPECT_EQ(formatter.GetTitle(), L"Assertion in walkHere");
    const wxString text = walkHere(formatter);
    ASSERT_FALSE(text.IsEmpty());
    // The title also contains "walkHere", so its absence here means that the search for that name
    // further down is met by a frame.
    EXPECT_EQ(text.Find(L"Assertion in"), wxNOT_FOUND);

    // Every line starts with its level in brackets, counting up from the first one.
    wxString rest = text;
    // -1 means that no line has been read, so the first level is taken as it comes: after a first
    // "[02]" the next line must say "[03]".
    int expectedLevel = -1;
    int lines = 0;
    while (!rest.IsEmpty()) {
        const int end = rest.Find(L'\n');
        // wxNOT_FOUND is -1, so going on would make Mid(end + 1) return the whole text again and
        // the loop would not end.
        ASSERT_NE(end, wxNOT_FOUND) << "every line ends with a line break";
        const wxString line = rest.Left(end);
        rest = rest.Mid(end + 1);
        long level = -1;
        ASSERT_TRUE(line.StartsWith(L"[")) << line;
        // In "[03] main" the closing bracket is at index 3, so two characters are taken from index
        // 1 and "03" reads as 3.
        ASSERT_TRUE(line.Mid(1, line.Find(L']') - 1).ToLong(&level)) << line;
        if (expectedLevel >= 0) {
            EXPECT_EQ(level, expectedLevel);
        }
        expectedLevel = level + 1;
        ++lines;
    }
    EXPECT_GE(lines, 3);
    EXPECT_NE(text.Find(L"walkHere"), wxNOT_FOUND) << text;
    EXPECT_EQ(StackTraceFormatter(nullptr).GetTitle(), L"");
}

} // namespace
