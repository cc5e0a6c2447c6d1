// The IOP's console output port (STDOUT, 0x1f80380c): bytes gather into lines that go to the
// program log raw, in the IOP's colour, while the IOP Console source is on.
#include "IopTestSupport.h"

#include <string>
#include <vector>

#include "SystemBase/LogSources.h"
#include "core/iop/IopHw.h"
#include "core/iop/IopMemory.h"

namespace
{

struct RawText {
    std::wstring text;
    int color;
    // Comparing the colour as well lets one vector comparison check both what was printed and how.
    bool operator==(const RawText& o) const { return text == o.text && color == o.color; }
};
std::vector<RawText> rawTexts;

void recordRaw(const wxString& text)
{
    rawTexts.push_back({text.ToStdWstring(), ConsoleWriter::GetColor()});
}

// Gives a failed comparison readable output instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const RawText& t)
{
    return out << wxString(t.text).ToStdString() << "(colour " << t.color << ")";
}

class IopConsoleOut : public IopGuestTest
{
protected:
    void SetUp() override
    {
        IopGuestTest::SetUp();
        table = MainConsole.Current();
        table.WriteRawFn = recordRaw;
        ConsoleWriter::Install(table);
        rawTexts.clear();
        // Starts from an empty line, so that unfinished bytes from an earlier test do not lead the
        // first one here.
        iopConsoleLine = GuestConsoleLine();
        consoleLogIopOut.SetEnabled(true);
    }
    void TearDown() override { consoleLogIopOut.SetEnabled(false); }

    static void Send(const std::string& bytes)
    {
        // One byte store per character, since the port takes its text a byte at a time.
        for (char c : bytes)
            iopWrite8(iopHwStdout, static_cast<u8>(c));
    }

    ConsoleWriter table;
};

TEST_F(IopConsoleOut, BytesBecomeLines)
{
    const int yellow = Color_Yellow;
    struct Case {
        std::string bytes;
        std::vector<RawText> lines;
        const char* why;
    };
    // Either end character is printed as a line feed. The "\n" of "\r\n" adds no second line,
    // whereas a second "\r" does. A line flushed because it is full gets no line feed added: 1023
    // bytes in, 1023 characters out. The Shift-JIS pair becomes one character.
    const std::vector<Case> cases = {
        {"A\r\n", {{L"A\n", yellow}}, "a carriage return and its line feed end one line"},
        {"\r\r", {{L"\n", yellow}, {L"\n", yellow}}, "two carriage returns: two lines"},
        {"\n", {{L"\n", yellow}}, "a lone line feed"},
        {"ab", {}, "no end yet: nothing"},
        {std::string(1023, 'x'),
         {{std::wstring(1023, L'x'), yellow}},
         "1023 bytes without an end fill a line"},
        {"\x82\xa0\n", {{L"\u3042\n", yellow}}, "a Shift-JIS pair"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        rawTexts.clear();
        // The "ab" case leaves an unfinished line behind, which would otherwise run into the next
        // case.
        iopConsoleLine = GuestConsoleLine();
        Send(c.bytes);
        EXPECT_EQ(rawTexts, c.lines);
    }
    // The last case ends in a line feed, so 0x0a is what the port still holds.
    EXPECT_EQ(iopRead8(iopHwStdout), 0x0au) << "the image keeps the last byte";
}

TEST_F(IopConsoleOut, WithTheSourceOffNothingIsGathered)
{
    consoleLogIopOut.SetEnabled(false);
    Send("lost\n");
    EXPECT_TRUE(rawTexts.empty());
    EXPECT_EQ(iopHwRegs[iopHwStdout & 0xffff], '\n') << "the byte is still stored";
    consoleLogIopOut.SetEnabled(true);
    Send("kept\n");
    // "lost" does not turn up once the source is on again: those bytes were dropped, not held
    // back.
    EXPECT_EQ(rawTexts, (std::vector<RawText>{{L"kept\n", Color_Yellow}}));
    iopWrite8(0x1f80380d, 'z');
    // The line feed matters here: if this address fed the line too, it would complete one and the
    // count would be two.
    iopWrite8(0x1f80380d, '\n');
    EXPECT_EQ(rawTexts.size(), 1u) << "only STDOUT prints";
}

TEST_F(IopConsoleOut, TheLogSourceIsNamed)
{
    EXPECT_EQ(consoleLogIopOut.GetName(), wxString(L"IOPout"));
    EXPECT_EQ(wxString(consoleLogIopOut.GetShortName()), wxString(L"IOP Console"));
    EXPECT_EQ(consoleLogIopOut.GetDescription(),
              wxString(L"Shows the game developer's logging text (IOP processor)"));
}

} // namespace
