/*
 * Runs the console writers against a recording table instead of a real output. Tests write through
 * MainConsole, DiagConsole or a copy made by WithIndent, then compare the lines and colour changes
 * that arrived. Reading through Take, Lines or Colors empties the recorder, so each check sees
 * what came after the one before. Indentation belongs to the thread and is not reset between
 * tests, so a test has to take back what it adds; the scope objects do that when they are
 * destroyed.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "ConsoleTestWriter.h"
#include "Utilities/Console.h"

namespace
{
class ConsoleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ConsoleRecorder::Get().Install();
        // The recorder is cleared once more after this, because the colour call may itself be
        // recorded and would turn up in the first Colors result.
        MainConsole.SetColor(Color_Black);
        ConsoleRecorder::Get().Clear();
    }
    ConsoleRecorder& recorder = ConsoleRecorder::Get();
};

TEST_F(ConsoleTest, IndentationPrefixesEveryLineOfAMessage)
{
    // The two indents add up: 1 and 1 put two tabs before the text. The prefix also follows a line
    // break at the very end, so "a\n" with one tab ends in a tab.
    struct Case {
        int threadIndent;
        int baseIndent;
        const char* text;
        const wchar_t* expected;
    } cases[] = {
        {0, 0, "one\ntwo", L"one\ntwo"},
        {2, 0, "one\ntwo", L"\t\tone\n\t\ttwo"},
        {1, 1, "a", L"\t\ta"},
        {0, 1, "a\n", L"\ta\n\t"},
    };
    for (const Case& c : cases) {
        ConsoleWriter writer = MainConsole.WithIndent(c.baseIndent);
        writer.Indent(c.threadIndent);
        writer.WriteLine("%s", c.text);
        // The indent was added to the thread and not to this copy, so it would carry over into the
        // next row.
        writer.Indent(-c.threadIndent);
        EXPECT_EQ(recorder.Lines(), std::vector<std::wstring>{c.expected}) << c.text;
    }
}

TEST_F(ConsoleTest, WithIndentLeavesTheLiveTableUnchanged)
{
    ScopedConsoleIndent indent(1);
    // One tab from the scope and one from the copy make two; the plain line after it has just the
    // scope's.
    MainConsole.WithIndent(1).WriteWarning(L"careful %d", 3);
    MainConsole.WriteLine(L"plain");
    std::vector<ConsoleRecord> records = recorder.Take();
    std::vector<std::wstring> lines;
    for (const ConsoleRecord& r : records)
        if (r.kind == ConsoleRecord::Line) lines.push_back(r.text);
    EXPECT_EQ(lines, (std::vector<std::wstring>{L"\t\tcareful 3", L"\tplain"}));
    EXPECT_EQ(MainConsole.Current().BaseIndent, 0);
}

TEST_F(ConsoleTest, ColouredLinesSwitchAndRestoreTheThreadColour)
{
    MainConsole.WriteError("bad %s", "thing");
    // First the switch before the line, then the return to the colour the thread had.
    EXPECT_EQ(recorder.Colors(), (std::vector<int>{Color_StrongRed, Color_Black}));
    MainConsole.WriteWarning("warn");
    EXPECT_EQ(recorder.Colors(), (std::vector<int>{Color_StrongOrange, Color_Black}));
    MainConsole.WriteLineColored(Color_Current, "keep");
    EXPECT_TRUE(recorder.Colors().empty());
    EXPECT_EQ(ConsoleWriter::GetColor(), Color_Black);
}

TEST_F(ConsoleTest, ErrorOnAThreadAlreadyInTheErrorColourMakesNoColourCall)
{
    // With the thread already red there is nothing to switch or restore, so the line is the single
    // record.
    MainConsole.SetColor(Color_StrongRed);
    recorder.Clear();
    MainConsole.WriteError("again");
    std::vector<ConsoleRecord> records = recorder.Take();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].kind, ConsoleRecord::Line);
    EXPECT_EQ(records[0].text, L"again");
}

TEST_F(ConsoleTest, DiagnosticLinesChangeColourThroughTheMainTable)
{
    DiagConsole.WriteError("diag");
    EXPECT_EQ(recorder.Colors(), (std::vector<int>{Color_StrongRed, Color_Black}));
}

TEST_F(ConsoleTest, ColourIsRestoredWhenWritingThrows)
{
    recorder.throwOnNextLine = true;
    // The line writer throws after the switch to red, so the black entry below must come from the
    // restore made during unwinding.
    EXPECT_THROW(MainConsole.WriteError("boom"), std::runtime_error);
    EXPECT_EQ(ConsoleWriter::GetColor(), Color_Black);
    EXPECT_EQ(recorder.Colors(), (std::vector<int>{Color_StrongRed, Color_Black}));
}

TEST_F(ConsoleTest, IndentScopeIsRemovedWhenLeftByAnException)
{
    try {
        // If unwinding did not remove these three tabs, they would stay on the thread for later
        // tests.
        ScopedConsoleIndent indent(3);
        throw std::runtime_error("leave");
    } catch (const std::runtime_error&) {
    }
    MainConsole.WriteLine("flat");
    EXPECT_EQ(recorder.Lines(), std::vector<std::wstring>{L"flat"});
}

TEST_F(ConsoleTest, ScopesLeaveAndEnterOnce)
{
    ScopedConsoleIndent indent(2);
    indent.Leave();
    // A scope already left ignores this call, as an entered one ignores a second Enter, so the two
    // tabs are not taken off or added twice.
    indent.Leave();
    MainConsole.WriteLine("a");
    indent.Enter();
    indent.Enter();
    MainConsole.WriteLine("b");
    EXPECT_EQ(recorder.Lines(), (std::vector<std::wstring>{L"a", L"\t\tb"}));

    {
        // Its one tab comes on top of the two still held, hence three before c, and leaving the
        // block restores the colour before d is written.
        ScopedConsoleStyle style(Color_Cyan, 1);
        MainConsole.WriteLine("c");
    }
    MainConsole.WriteLine("d");
    std::vector<ConsoleRecord> records = recorder.Take();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].color, Color_Cyan);
    EXPECT_EQ(records[1].text, L"\t\t\tc");
    EXPECT_EQ(records[2].color, Color_Black);
    EXPECT_EQ(records[3].text, L"\t\td");
}

TEST_F(ConsoleTest, IndentationAndColourBelongToEachThread)
{
    ScopedConsoleIndent indent(1);
    MainConsole.SetColor(Color_Green);
    recorder.Clear();
    int otherColor = -2;
    // A new thread starts black and without indentation, whatever this one has set.
    std::thread other([&] {
        otherColor = ConsoleWriter::GetColor();
        MainConsole.WriteLine("from other");
    });
    other.join();
    EXPECT_EQ(otherColor, Color_Black);
    EXPECT_EQ(ConsoleWriter::GetColor(), Color_Green);
    EXPECT_EQ(recorder.Lines(), std::vector<std::wstring>{L"from other"});
    MainConsole.SetColor(Color_Black);
}

TEST_F(ConsoleTest, PendingTextIsWrittenOnceToTheFirstRealWriter)
{
    // From here text gathers in one buffer: a line adds a line break, raw text adds none.
    ConsoleWriter::Install(PendingConsoleWriter);
    MainConsole.WriteLine("early %d", 1);
    MainConsole.Current().WriteRawFn(L"raw");
    MainConsole.Current().NewlineFn(); // the pending table ignores newlines
    EXPECT_EQ(ConsoleWriter::GetPendingText(), L"early 1\nraw");
    EXPECT_TRUE(recorder.Take().empty());

    ConsoleWriter::Install(ConsoleRecorder::table);
    // The whole buffer arrives as a single line write, not as one record per earlier call.
    EXPECT_EQ(recorder.Lines(), std::vector<std::wstring>{L"early 1\nraw"});
    EXPECT_TRUE(ConsoleWriter::GetPendingText().empty());

    // A later installation does not repeat it.
    ConsoleWriter::Install(ConsoleRecorder::table);
    EXPECT_TRUE(recorder.Take().empty());
}

TEST_F(ConsoleTest, WritersReturnFalse)
{
    // False is the result of a successful write too, so it says nothing about failure.
    EXPECT_FALSE(MainConsole.WriteLine("x"));
    EXPECT_FALSE(MainConsole.WriteError(L"x"));
    recorder.Clear();
}

} // namespace
