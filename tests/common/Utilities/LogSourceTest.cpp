/*
 * Checks how a log source names itself, when it stays silent and what it hands to the console. The
 * fixture puts a recorder behind the console, so a coloured write shows up as three records: the
 * switch to its colour, the line, and the switch back. The tests take these records and compare
 * them in order, or look just at the lines or the colours.
 */
#include <gtest/gtest.h>

#include "ConsoleTestWriter.h"
#include "Utilities/LogSource.h"

namespace
{
class LogSourceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ConsoleRecorder::Get().Install();
        // Black must be current before a test starts, as the tests expect it as the colour
        // switched back to. The clearing comes last so that this change leaves no record.
        MainConsole.SetColor(Color_Black);
        ConsoleRecorder::Get().Clear();
    }
    ConsoleRecorder& recorder = ConsoleRecorder::Get();
};

const LogSourceDescriptor fullDesc = {L"Full Name", L"Full", L"Describes it"};
// With no full name the short one serves as the name; with neither, name and description come out
// as empty strings.
const LogSourceDescriptor shortOnly = {nullptr, L"Short", nullptr};
const LogSourceDescriptor nothing = {nullptr, nullptr, nullptr};

TEST_F(LogSourceTest, NamesAndDescriptions)
{
    LogSource full(fullDesc), brief(shortOnly), blank(nothing);
    EXPECT_EQ(full.GetName(), L"Full Name");
    EXPECT_EQ(brief.GetName(), L"Short");
    EXPECT_EQ(blank.GetName(), L"");
    EXPECT_EQ(full.GetDescription(), L"Describes it");
    EXPECT_TRUE(full.HasDescription());
    EXPECT_EQ(brief.GetDescription(), L"");
    EXPECT_FALSE(brief.HasDescription());
    EXPECT_EQ(full.GetCategory(), L"");
}

TEST_F(LogSourceTest, ThreadingSourceIsOffAtStart)
{
    EXPECT_FALSE(koThreadLogSource.IsActive());
    EXPECT_EQ(koThreadLogSource.GetName(), L"koThread");
    EXPECT_EQ(koThreadLogSource.GetDescription(), L"Threading activity: start, detach, sync, deletion, etc.");
}

// Counts how often the argument is evaluated. It must stay 0 while the source is off, so
// logSourceWrite has to test the source before it touches its arguments.
int formattedCount = 0;
int observedArgument()
{
    ++formattedCount;
    return 7;
}

TEST_F(LogSourceTest, InactiveSourceDoesNotFormat)
{
    LogSource source(fullDesc, Color_Cyan, false);
    formattedCount = 0;
    logSourceWrite(source, "value %d", observedArgument());
    EXPECT_EQ(formattedCount, 0);
    EXPECT_TRUE(recorder.Take().empty());

    source.SetEnabled(true);
    logSourceWrite(source, "value %d", observedArgument());
    EXPECT_EQ(formattedCount, 1);
    std::vector<ConsoleRecord> records = recorder.Take();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].color, Color_Cyan);
    EXPECT_EQ(records[1].text, L"value 7");
    EXPECT_EQ(records[2].color, Color_Black);
}

TEST_F(LogSourceTest, SourceOutputIsNotIndented)
{
    LogSource source(fullDesc, Color_Black, true);
    // The console indent is in force for both writes, yet the lines are expected without leading
    // blanks.
    ScopedConsoleIndent indent(2);
    source.WriteFormatted(L"%s=%d", L"wide", 5);
    source.WriteLnf(Color_Current, "%s", "narrow");
    EXPECT_EQ(recorder.Lines(), (std::vector<std::wstring>{L"wide=5", L"narrow"}));
}

TEST_F(LogSourceTest, ThreadNoticesAreWrittenUnchanged)
{
    LogSource source(fullDesc, Color_Gray, true);
    struct Case {
        bool (*write)(const LogSource&, const wxString&, const wxString&);
        int color;
    } cases[] = {
        {&LogSource::WriteForThread, Color_Gray},
        {&LogSource::WarnForThread, Color_StrongYellow},
        {&LogSource::ErrorForThread, Color_StrongRed},
    };
    for (const Case& c : cases) {
        // The percent signs in the name and in the message must not be taken as formats. Each of
        // the three functions returns false.
        EXPECT_FALSE(c.write(source, L"EE %s Core", L"100% done %d"));
        std::vector<ConsoleRecord> records = recorder.Take();
        ASSERT_EQ(records.size(), 3u);
        EXPECT_EQ(records[0].color, c.color);
        EXPECT_EQ(records[1].text, L"(thread:EE %s Core) 100% done %d");
        EXPECT_EQ(records[2].color, Color_Black);
    }
}

TEST_F(LogSourceTest, ErrorAndWarningFormsUseTheirColours)
{
    LogSource source(fullDesc, Color_Gray, true);
    source.WriteErrorFormatted(L"e%d", 1);
    EXPECT_EQ(recorder.Colors(), (std::vector<int>{Color_StrongRed, Color_Black}));
    // Two colours are expected here, not four, so Colors() has to take the records it reports.
    source.WriteColor18Formatted(L"w%d", 2);
    EXPECT_EQ(recorder.Colors(), (std::vector<int>{Color_StrongYellow, Color_Black}));
}

TEST_F(LogSourceTest, NullTextWritesAnEmptyLine)
{
    LogSource source(fullDesc, Color_Black, true);
    source.WriteText(nullptr);
    EXPECT_EQ(recorder.Lines(), std::vector<std::wstring>{L""});
}
} // namespace
