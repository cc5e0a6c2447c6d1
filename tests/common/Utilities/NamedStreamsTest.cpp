/*
 * Checks the named stream wrappers, the exceptions they turn failures into, and the helpers that
 * read and write lines of text. Two fake streams play a failing source and a disk that fills up;
 * they set the toolkit's last error and, if told to, errno, and the wrapper has to pick the
 * exception and its text from these. A shared helper runs the failing call and compares the exact
 * type, the stored text and the stream name. The wrappers own the stream given to them, which is
 * why the tests create it with new and never delete it.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <typeinfo>
#include <vector>

#include <wx/mstream.h>

#include "Utilities/Exceptions.h"
#include "Utilities/NamedStreams.h"

namespace
{

using namespace Exception;

// Zero cannot serve for this, because one case has the stream set errno to 0.
const int keepErrno = -1;

// Gives its bytes, then fails every read: with the toolkit's read error and the given errno,
// or (failErrno == keepErrno) without touching errno.
class FailingInputStream : public wxInputStream
{
public:
    FailingInputStream(const std::string& bytes, int failErrno) : m_bytes(bytes), m_failErrno(failErrno) {}

    // Counts the calls that reach the stream, so a test can see that a reader gives up instead of
    // asking on and on.
    int reads = 0;

protected:
    size_t OnSysRead(void* buffer, size_t size) override
    {
        ++reads;
        if (m_at < m_bytes.size()) {
            // Hands out no more than is left: with "ab" stored and 8 bytes asked, the first call
            // gives 2 and the next one takes the failing path below.
            const size_t count = std::min(size, m_bytes.size() - m_at);
            std::memcpy(buffer, m_bytes.data() + m_at, count);
            m_at += count;
            m_lasterror = wxSTREAM_NO_ERROR;
            return count;
        }
        if (m_failErrno != keepErrno) errno = m_failErrno;
        // wxInputStream takes its state from m_lasterror. A read error instead of wxSTREAM_EOF
        // keeps this from passing as an ordinary end of the stream.
        m_lasterror = wxSTREAM_READ_ERROR;
        return 0;
    }

private:
    std::string m_bytes;
    size_t m_at = 0;
    int m_failErrno;
};

// Takes up to its capacity, as a disk does that fills up: either quietly, or with the
// toolkit's write error and the given errno.
class FullDiskOutputStream : public wxOutputStream
{
public:
    // The flag behind destroyed is optional. It must outlive the stream, since the destructor
    // writes to it.
    FullDiskOutputStream(size_t capacity, bool reportError, int failErrno, bool* destroyed = nullptr)
        : m_capacity(capacity), m_reportError(reportError), m_failErrno(failErrno), m_destroyed(destroyed)
    {
    }
    ~FullDiskOutputStream() override
    {
        if (m_destroyed) *m_destroyed = true;
    }

    std::string written;

protected:
    size_t OnSysWrite(const void* buffer, size_t size) override
    {
        // written never grows past m_capacity, so the subtraction cannot wrap. With a capacity of
        // 4 and 10 bytes offered, count is 4 and "0123" is kept; if the disk is a quiet one, that
        // short count is the only sign of the failure.
        const size_t count = std::min(size, m_capacity - written.size());
        written.append(static_cast<const char*>(buffer), count);
        m_lasterror = wxSTREAM_NO_ERROR;
        if (count < size && m_reportError) {
            if (m_failErrno != keepErrno) errno = m_failErrno;
            m_lasterror = wxSTREAM_WRITE_ERROR;
        }
        return count;
    }
    // The position is the number of bytes taken so far, which is what the wrapper's Tell is
    // checked against.
    wxFileOffset OnSysTell() const override { return written.size(); }

private:
    size_t m_capacity;
    bool m_reportError;
    int m_failErrno;
    bool* m_destroyed;
};

struct FailureCase {
    const char* why;
    // A reference, because type_info objects cannot be copied; those that typeid yields last until
    // the program ends.
    const std::type_info& type;
    const wchar_t* diagnostic; // stored text
};

// Runs the call and checks what it threw; the stream's name must always come along.
template <typename Call> void expectStreamFailure(const FailureCase& c, const wchar_t* name, Call call)
{
    // The handler also takes types derived from BadStream, and typeid on the reference gives the
    // actual one, so a plain BadStream does not pass where AccessDenied is expected. An exception
    // outside that family leaves this function and fails the test.
    try {
        call();
        ADD_FAILURE() << c.why << ": nothing thrown";
    } catch (const BadStream& ex) {
        EXPECT_EQ(typeid(ex), c.type) << c.why;
        EXPECT_EQ(ex.DiagMsg(), c.diagnostic) << c.why;
        EXPECT_EQ(ex.StreamName(), name) << c.why;
    }
}

TEST(NamedStreamsTest, ShortReadIsEndOfStreamButAnEmptyReadIsFine)
{
    const char ten[] = "0123456789";
    NamedInputStream stream(L"ten.bin", new wxMemoryInputStream(ten, 10));
    char buffer[16] = {};
    stream.Read(buffer, 4);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    expectStreamFailure({"16 bytes asked, 6 left", typeid(EndOfStream), L""}, L"ten.bin",
                        [&] { stream.Read(buffer, 16); });
    // At the end, with the toolkit's end status set, asking for nothing is no failure.
    EXPECT_NO_THROW(stream.Read(buffer, 0));
}

TEST(NamedStreamsTest, ReadErrorsAreTranslatedFromErrno)
{
    struct ReadCase {
        FailureCase expected;
        int failErrno;
        // Put into errno just before the read, while failErrno is set by the stream during it. In
        // the last case EACCES is already there and the stream leaves errno alone, so the wrapper
        // must give the general error and not AccessDenied.
        int staleErrno; // errno before the read
    } cases[] = {
        {{"permission", typeid(AccessDenied), L"cannot read from file: "}, EACCES, 0},
        {{"unlisted number", typeid(BadStream),
          L"cannot read from file: General file/stream error [errno: 5]"},
         EIO,
         0},
        {{"no errno", typeid(BadStream), L"Cannot read from file (bad file handle?)"}, 0, 0},
        {{"a stale errno from before the read is not the read's", typeid(BadStream),
          L"Cannot read from file (bad file handle?)"},
         keepErrno,
         EACCES},
    };
    for (const ReadCase& c : cases) {
        NamedInputStream stream(L"state.p2s", new FailingInputStream("ab", c.failErrno));
        char buffer[8];
        // Set only after the stream and its wrapper are built, so that nothing in their
        // construction can change it before the read.
        errno = c.staleErrno;
        expectStreamFailure(c.expected, L"state.p2s", [&] { stream.Read(buffer, 8); });
    }
}

TEST(NamedStreamsTest, FailedAndShortWritesThrow)
{
    struct WriteCase {
        FailureCase expected;
        bool reportError;
        // Has an effect only together with reportError; the quiet disk never touches errno.
        int failErrno;
        int staleErrno;
    } cases[] = {
        {{"disk full, reported", typeid(BadStream),
          L"Cannot write to file: General file/stream error [errno: 28]"},
         true,
         ENOSPC,
         0},
        {{"permission", typeid(AccessDenied), L"Cannot write to file: "}, true, EACCES, 0},
        {{"error without errno; the stale one is ignored", typeid(BadStream),
          L"Cannot write to file/stream."},
         true,
         keepErrno,
         EPIPE},
        {{"disk full, quietly: only part written", typeid(BadStream), L"Cannot write to file/stream."},
         false,
         0,
         0},
    };
    for (const WriteCase& c : cases) {
        // The wrapper owns the disk. This pointer is for looking at the bytes that got through and
        // is valid only while the wrapper lives.
        auto* disk = new FullDiskOutputStream(4, c.reportError, c.failErrno);
        NamedOutputStream stream(L"Mcd001.ps2", disk);
        errno = c.staleErrno;
        expectStreamFailure(c.expected, L"Mcd001.ps2", [&] { stream.Write("0123456789", 10); });
        EXPECT_EQ(disk->written, "0123") << c.expected.why;
    }

    // The stream would report ENOSPC, but 10 bytes fit into 64, so no error arises. Writing
    // nothing must not throw either and adds nothing.
    auto* roomy = new FullDiskOutputStream(64, true, ENOSPC);
    NamedOutputStream stream(L"roomy", roomy);
    EXPECT_NO_THROW(stream.Write("0123456789", 10));
    EXPECT_NO_THROW(stream.Write("", 0));
    EXPECT_EQ(roomy->written, "0123456789");
}

TEST(NamedStreamsTest, PositionLengthAndClose)
{
    const char ten[] = "0123456789";
    NamedInputStream input(L"in", new wxMemoryInputStream(ten, 10));
    EXPECT_EQ(input.GetStreamName(), L"in");
    EXPECT_EQ(input.Length(), 10);
    EXPECT_EQ(input.Seek(6), 6);
    EXPECT_EQ(input.Tell(), 6);
    char byte;
    input.Read(&byte, 1);
    EXPECT_EQ(byte, '6');
    // Reading the byte at 6 moved the position to 7, and two back from there is 5.
    EXPECT_EQ(input.Seek(-2, wxFromCurrent), 5);
    ASSERT_NE(input.GetStream(), nullptr);

    // A closed stream still answers: the pointer is null, the length 0, and Tell and Seek give
    // wxInvalidOffset. Reading throws the same error as a failed read without errno.
    input.Close();
    EXPECT_EQ(input.GetStream(), nullptr);
    EXPECT_EQ(input.Length(), 0);
    EXPECT_EQ(input.Tell(), wxInvalidOffset);
    EXPECT_EQ(input.Seek(0), wxInvalidOffset);
    expectStreamFailure({"read after close", typeid(BadStream), L"Cannot read from file (bad file handle?)"},
                        L"in", [&] { input.Read(&byte, 1); });
    input.Close(); // twice is harmless

    // Declared outside the blocks because the stream's destructor writes to it. The first block
    // destroys the stream through Close, the second by leaving the scope without it.
    bool destroyed = false;
    {
        NamedOutputStream output(L"out", new FullDiskOutputStream(64, true, 0, &destroyed));
        output.Write("abc", 3);
        EXPECT_EQ(output.Tell(), 3);
        output.Close();
        EXPECT_TRUE(destroyed);
        expectStreamFailure({"write after close", typeid(BadStream), L"Cannot write to file/stream."}, L"out",
                            [&] { output.Write("abc", 3); });
    }
    destroyed = false;
    {
        NamedOutputStream output(L"out", new FullDiskOutputStream(64, true, 0, &destroyed));
    }
    EXPECT_TRUE(destroyed) << "the named stream owns the wrapped one";
}

struct LineCase {
    std::string input;
    // Where the last entry is empty, it is what a further call gives at the end of the stream. The
    // result is the same as for an empty line: "\r\r\n" holds two empty lines, and the third entry
    // is the end.
    std::vector<std::string> lines; // successive readLineBytes results
    // The expected return values, one for each entry of lines: true if that line held a byte above
    // 0x7F.
    std::vector<bool> high;
    const char* why;
};

TEST(NamedStreamsTest, ReadLineBytesSplitsAtEveryLineEnd)
{
    const LineCase cases[] = {
        {"ab\r\ncd", {"ab", "cd", ""}, {false, false, false}, "CR LF is one line end"},
        {"ab\rcd", {"ab", "cd", ""}, {false, false, false}, "a lone CR ends the line, the next byte stays"},
        {"ab\ncd\n", {"ab", "cd", ""}, {false, false, false}, "LF"},
        {"", {""}, {false}, "empty stream"},
        {"\r\r\n", {"", "", ""}, {false, false, false}, "CR, then CR LF"},
        {"ab\r", {"ab", ""}, {false, false}, "CR at the very end"},
        {std::string("a\0b", 3), {"a", "b"}, {false, false}, "NUL ends a line and is dropped"},
        {std::string("ab\r\0c", 5), {"ab", "c"}, {false, false}, "NUL after CR is taken with it"},
        {"caf\xc3\xa9\nplain", {"caf\xc3\xa9", "plain"}, {true, false}, "a high byte is reported per line"},
    };
    for (const LineCase& c : cases) {
        wxMemoryInputStream stream(c.input.data(), c.input.size());
        // The reader has to replace what the string held, not append to it; with the empty stream
        // the old text must be gone too.
        std::string line = "leftover";
        for (size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(readLineBytes(line, stream), c.high[i]) << c.why << ", line " << i;
            EXPECT_EQ(line, c.lines[i]) << c.why << ", line " << i;
        }
    }
}

TEST(NamedStreamsTest, ReadLineBytesEndsOnAFailingStream)
{
    // A read error is not the end of the stream; the line must end all the same.
    FailingInputStream stream("ab", EIO);
    std::string line;
    EXPECT_FALSE(readLineBytes(line, stream));
    EXPECT_EQ(line, "ab");
    EXPECT_FALSE(readLineBytes(line, stream));
    EXPECT_EQ(line, "");
    // How often the reader asks is left open. The bound only shows that both calls gave up soon
    // after the error.
    EXPECT_LT(stream.reads, 10);
}

TEST(NamedStreamsTest, ReadLineUtf8DecodesOnlyLinesWithHighBytes)
{
    // 0x7F is the last value that does not count as a high byte. The second line has a two-byte
    // character, the third two characters of three bytes each and no line end, so it ends with the
    // stream.
    const std::string input = "plain \x7f\ncaf\xc3\xa9\n\xe6\x97\xa5\xe6\x9c\xac";
    wxMemoryInputStream stream(input.data(), input.size());
    std::string buffer;
    wxString text = L"leftover";
    readLineUtf8(buffer, stream, text);
    EXPECT_EQ(text, L"plain \x7f");
    readLineUtf8(buffer, stream, text);
    EXPECT_EQ(text, L"caf\u00e9");
    readLineUtf8(buffer, stream, text);
    EXPECT_EQ(text, L"\u65e5\u672c");
    // Nothing is left to read, and the text of the line before must not remain.
    readLineUtf8(buffer, stream, text);
    EXPECT_EQ(text, L"");
}

std::string writtenBy(void (*write)(wxOutputStream&, const wxString&), const wxString& text)
{
    wxMemoryOutputStream stream;
    write(stream, text);
    // The string gets its full size first, as CopyTo fills existing memory. If nothing was
    // written, &bytes[0] is still a valid address and no bytes are copied.
    std::string bytes(stream.GetLength(), '\0');
    stream.CopyTo(&bytes[0], bytes.size());
    return bytes;
}

TEST(NamedStreamsTest, WritingUtf8Text)
{
    // The two writers differ over line ends. For "a\r\nb", writeLineUtf8 keeps the CR LF and adds
    // one LF at the end, while writeTextUtf8 turns each line end into LF and adds none.
    struct WriteTextCase {
        void (*write)(wxOutputStream&, const wxString&);
        const wchar_t* text;
        std::string bytes;
        const char* why;
    } cases[] = {
        {writeLineUtf8, L"", "\n", "an empty line is one LF"},
        {writeLineUtf8, L"caf\u00e9", "caf\xc3\xa9\n", "UTF-8 and a line end"},
        {writeLineUtf8, L"a\r\nb", "a\r\nb\n", "a line's own line ends are left as given"},
        {writeTextUtf8, L"", "", "nothing at all"},
        {writeTextUtf8, L"a\r\nb\rc\n", "a\nb\nc\n", "CR LF and a lone CR each become LF"},
        {writeTextUtf8, L"\r\r\n", "\n\n", "CR then CR LF"},
        {writeTextUtf8, L"\u65e5", "\xe6\x97\xa5", "no line end of its own"},
    };
    for (const WriteTextCase& c : cases)
        EXPECT_EQ(writtenBy(c.write, c.text), c.bytes) << c.why;
}

} // namespace
