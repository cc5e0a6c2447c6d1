// Standard output and error redirected into the console. Every case runs in a forked child, so
// that the test runner's own output stays untouched: the child gets files as its standard output
// and error, installs the recording console, and sends its records back to the parent.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../../common/Utilities/ConsoleTestWriter.h"
#include "../../common/Utilities/IoTestHelpers.h"
#include "gui/StdioRedirect.h"

namespace
{
// What one child left behind, filled by runInChild in the parent once the child has ended.
struct Outcome {
    std::vector<ConsoleRecord> records;
    std::string stdoutFile; // what reached the descriptor the child was given as its stdout
    // The raw wait status, not an exit code; expectCleanExit decodes it.
    int status = -1;
};

std::string readFile(const std::string& path)
{
    return readFileBytes(wxString::FromUTF8(path.c_str()));
}

// Loops because write may take only part of the data. A failure ends the whole process with code
// 90, so this is for the child only: in the parent it would end the test runner.
void writeAll(int fd, const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size) {
        const ssize_t n = ::write(fd, p, size);
        if (n <= 0) _exit(90);
        p += n;
        size -= size_t(n);
    }
}

// False at the end of the stream or on an error, even when part of the data has already been
// stored. A size of 0 succeeds without reading, so a record with empty text is kept.
bool readAll(int fd, void* data, size_t size)
{
    char* p = static_cast<char*>(data);
    while (size) {
        const ssize_t n = ::read(fd, p, size);
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

// Waits in the child until the condition holds; the child's alarm ends a wait that never does.
void waitFor(const std::function<bool()>& done)
{
    while (!done())
        usleep(1000);
}

// Joins the redirected pieces of one colour in order, since a single line may arrive as several
// records. The cases use 0 for standard output and 2 for standard error.
std::wstring stdioText(const std::vector<ConsoleRecord>& records, int color)
{
    std::wstring text;
    for (const ConsoleRecord& r : records)
        if (r.kind == ConsoleRecord::Stdio && r.color == color) text += r.text;
    return text;
}

// Waits until the records so far satisfy the test; they stay recorded.
void waitForRecords(const std::function<bool(const std::vector<ConsoleRecord>&)>& done)
{
    // Peek leaves the records in place, so that runInChild can still take and send them after the
    // body.
    waitFor([&] { return done(ConsoleRecorder::Get().Peek()); });
}

// Runs the body in a child with the recorder installed; its records come back through a pipe.
Outcome runInChild(const std::function<void()>& body)
{
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char folder[] = "/tmp/ludra-stdio-XXXXXX";
    EXPECT_NE(nullptr, mkdtemp(folder));
    const std::string out = std::string(folder) + "/stdout.txt";
    const std::string err = std::string(folder) + "/stderr.txt";
    int channel[2];
    EXPECT_EQ(0, pipe(channel));
    // Text still buffered before the fork would be copied into the child and come out there a
    // second time.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        ::close(channel[0]);
        // The signal's default action kills a hung child. That closes its end of the pipe, which
        // ends the parent's read loop, and expectCleanExit then sees an abnormal end.
        alarm(30);
        // Writing to a pipe nobody reads then returns an error, which writeAll turns into code 90,
        // instead of killing the child.
        std::signal(SIGPIPE, SIG_IGN);
        dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDOUT_FILENO);
        dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
        ConsoleRecorder::Get().Install();
        body();
        // The body's own redirects are already destroyed here, so whatever their teardown logged
        // is sent too.
        for (const ConsoleRecord& r : ConsoleRecorder::Get().Take()) {
            const std::string text(wxString(r.text).utf8_str());
            // Native ints will do, as both ends are the same program. The length counts UTF-8
            // bytes, not characters: U+00E9 is one character but 2 bytes.
            const int header[3] = {int(r.kind), r.color, int(text.size())};
            writeAll(channel[1], header, sizeof(header));
            writeAll(channel[1], text.data(), text.size());
        }
        // Failed expectations in the child are unknown to the parent, so they travel as exit code
        // 1. _exit also keeps the child from returning into the test runner's copy.
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    ::close(channel[1]);
    Outcome outcome;
    int header[3];
    // Reading comes before waitpid: a child with more records than the pipe holds would otherwise
    // block while the parent waits for it. The loop ends when the last write end closes, hence the
    // parent's own close above.
    while (readAll(channel[0], header, sizeof(header))) {
        std::string text(size_t(header[2]), '\0');
        if (!readAll(channel[0], &text[0], text.size())) break;
        outcome.records.push_back(
            {ConsoleRecord::Kind(header[0]), wxString::FromUTF8(text.c_str()).ToStdWstring(), header[1]});
    }
    ::close(channel[0]);
    waitpid(child, &outcome.status, 0);
    // Read only after the child has ended, when the file is complete, and before the folder is
    // removed.
    outcome.stdoutFile = readFile(out);
    std::system(("rm -rf " + std::string(folder)).c_str());
    return outcome;
}

void expectCleanExit(const Outcome& o)
{
    // Codes from the child: 1 a failed expectation, 2 no redirect made, 3 a redirect made where
    // none should be, 90 a failed write. The message prints the raw status, so on Linux code 2
    // shows as 512.
    EXPECT_TRUE(WIFEXITED(o.status) && WEXITSTATUS(o.status) == 0)
        << "the child failed or hung (status " << o.status << ")";
}

// Inode numbers are unique only within one device, so both are compared.
bool sameFile(int fd, const struct stat& file)
{
    struct stat now;
    return fstat(fd, &now) == 0 && now.st_ino == file.st_ino && now.st_dev == file.st_dev;
}
} // namespace

TEST(StdioRedirect, StandardOutputArrivesInBlackAndStandardErrorInRed)
{
    const Outcome o = runInChild([] {
        std::unique_ptr<StdioRedirect> out = createStdioRedirect(stdout);
        std::unique_ptr<StdioRedirect> err = createStdioRedirect(stderr);
        if (!out || !err) _exit(2);
        std::printf("to stdout\n");
        std::fputs("to stderr\n", stderr);
        // The two lines may arrive in either order, so each colour is compared by itself. Nothing
        // flushes stdout here: the wait ends only if the line leaves the stream's buffer unaided.
        waitForRecords([&](const std::vector<ConsoleRecord>& records) {
            return stdioText(records, 0) == L"to stdout\n" && stdioText(records, 2) == L"to stderr\n";
        });
        EXPECT_EQ(L"Redirect_Stdout", out->Reader().GetNameLocked().ToStdWstring());
        EXPECT_EQ(L"Redirect_Stderr", err->Reader().GetNameLocked().ToStdWstring());
    });
    expectCleanExit(o);
    EXPECT_EQ(L"to stdout\n", stdioText(o.records, 0));
    EXPECT_EQ(L"to stderr\n", stdioText(o.records, 2));
    EXPECT_EQ("", o.stdoutFile) << "nothing reached the old standard output";
}

TEST(StdioRedirect, ReadsAreAtMost2048BytesAndAFirstSmallPieceGathersWhatFollows)
{
    const std::string rest(2100, 'r');
    const Outcome o = runInChild([&] {
        std::unique_ptr<StdioRedirect> out = createStdioRedirect(stdout);
        if (!out) _exit(2);
        // Direct writes bypass stdout's buffer, so the pipe really gets 1 byte and then 2100.
        writeAll(STDOUT_FILENO, "x", 1);
        writeAll(STDOUT_FILENO, rest.data(), rest.size());
        waitForRecords(
            [&](const std::vector<ConsoleRecord>& records) { return stdioText(records, 0).size() >= 2101; });
    });
    expectCleanExit(o);
    std::vector<std::wstring> writes;
    for (const ConsoleRecord& r : o.records)
        if (r.kind == ConsoleRecord::Stdio) writes.push_back(r.text);
    // 2101 bytes cannot fit one read of 2048, so two pieces are the minimum; timing may produce
    // more. The text is ASCII, so characters count as bytes below.
    ASSERT_GE(writes.size(), 2u);
    EXPECT_LE(writes[0].size(), 2048u);
    EXPECT_EQ(L"x" + std::wstring(rest.begin(), rest.end()), stdioText(o.records, 0))
        << "2101 bytes in order";
}

TEST(StdioRedirect, ASequenceSplitByTheReadLimitArrivesWhole)
{
    // 2047 bytes, then the two bytes of U+00E9: the first read ends inside it.
    const std::string text = std::string(2047, 'a') + "\xc3\xa9" + "b";
    const Outcome o = runInChild([&] {
        std::unique_ptr<StdioRedirect> out = createStdioRedirect(stdout);
        if (!out) _exit(2);
        // 2047 + 2 + 1 = 2050 bytes, but only 2049 characters, which is the count the wait uses.
        writeAll(STDOUT_FILENO, text.data(), text.size());
        waitForRecords(
            [&](const std::vector<ConsoleRecord>& records) { return stdioText(records, 0).size() >= 2049; });
    });
    expectCleanExit(o);
    // Decoding each half of the split sequence alone would leave replacement characters here
    // instead of U+00E9.
    EXPECT_EQ(std::wstring(2047, L'a') + L"\u00e9b", stdioText(o.records, 0));
}

TEST(StdioRedirect, BytesBecomeTextWithInvalidOnesReplacedAndAnIncompleteTailHeld)
{
    // Some byte strings are written in two pieces because a hex escape swallows every hex digit
    // after it, and "a" is one.
    const struct {
        const char* bytes;
        // Each refused byte gives its own U+FFFD: the surrogate's three bytes give three, and a
        // valid byte after a bad lead is kept.
        std::wstring text;
        // How many bytes at the end stay undecoded, waiting for the next read. "a\xe2\x82" holds
        // 2, as a third byte could complete it; "a\xe0\x80" holds 0, as 80 can never follow e0.
        int held;
        const char* why;
    } rows[] = {
        {"plain", L"plain", 0, "ASCII"},
        {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", L"\u00e9\u20ac\U0001F600", 0, "two, three and four bytes"},
        {"a\xc3", L"a", 1, "a two-byte sequence cut after its lead"},
        {"a\xe2\x82", L"a", 2, "a three-byte sequence cut after two"},
        {"a\xf0\x9f\x98", L"a", 3, "a four-byte sequence cut after three"},
        {"\xff"
         "a",
         L"\uFFFD"
         L"a",
         0, "a byte that never leads"},
        {"\x80"
         "a",
         L"\uFFFD"
         L"a",
         0, "a stray continuation"},
        {"\xc3"
         "a",
         L"\uFFFD"
         L"a",
         0, "a lead without its continuation"},
        {"\xc0\xaf", L"\uFFFD\uFFFD", 0, "an overlong form"},
        {"\xed\xa0\x80", L"\uFFFD\uFFFD\uFFFD", 0, "a surrogate"},
        {"\xf4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD", 0, "above U+10FFFF"},
        {"a\xe0\x80", L"a\uFFFD\uFFFD", 0, "a cut sequence that is already invalid is not held"},
    };
    for (const auto& r : rows) {
        wxString text;
        const int held = utf8DecodeLenient(r.bytes, int(std::strlen(r.bytes)), text);
        EXPECT_EQ(r.text, text.ToStdWstring()) << r.why;
        EXPECT_EQ(r.held, held) << r.why;
    }
}

TEST(StdioRedirect, TeardownPutsTheStreamBackAndEndsTheReader)
{
    const Outcome o = runInChild([] {
        std::unique_ptr<StdioRedirect> out = createStdioRedirect(stdout);
        if (!out) _exit(2);
        std::printf("while redirected\n");
        // Waiting first keeps this line's arrival independent of what teardown does with unread
        // bytes.
        waitForRecords([&](const std::vector<ConsoleRecord>& records) {
            return stdioText(records, 0) == L"while redirected\n";
        });
        EXPECT_TRUE(out->Reader().IsRunning());
        out.reset();
        std::printf("after teardown\n");
        // The child leaves through _exit, which does not flush, so the line would be lost without
        // this.
        std::fflush(stdout);
    });
    expectCleanExit(o);
    // Exact equality also shows that the line printed after teardown did not reach the console.
    EXPECT_EQ(L"while redirected\n", stdioText(o.records, 0));
    EXPECT_EQ("after teardown\n", o.stdoutFile);
}

TEST(StdioRedirect, APipeThatCannotBeMadeIsReportedOnceAndLeavesTheStreamAlone)
{
    const Outcome o = runInChild([] {
        // Allows only descriptors 0 to 15, and only in this child; the parent's limit is
        // untouched.
        const rlimit low = {16, 16};
        setrlimit(RLIMIT_NOFILE, &low);
        std::vector<int> filler;
        // Takes every free descriptor until open fails, leaving none for the pipe's two ends.
        for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;)
            filler.push_back(fd);
        if (createStdioRedirect(stdout)) _exit(3);
        for (int fd : filler)
            ::close(fd);
        std::printf("still here\n");
        std::fflush(stdout);
    });
    expectCleanExit(o);
    std::vector<std::wstring> lines;
    for (const ConsoleRecord& r : o.records)
        if (r.kind == ConsoleRecord::Line) lines.push_back(r.text);
    ASSERT_EQ(1u, lines.size());
    // A find result of 0 means the line starts with this text; what follows it is not checked.
    EXPECT_EQ(0u, lines[0].find(L"STDOUT Redirection Init failed: CreatePipe failed.")) << wxString(lines[0]);
    EXPECT_EQ("still here\n", o.stdoutFile);
}

TEST(StdioRedirect, AReaderThatFailsPutsTheStreamBackSoThatLaterOutputDoesNotBlock)
{
    const Outcome o = runInChild([] {
        // Remembers which file standard output was, to recognise it when the reader puts it back.
        struct stat file;
        fstat(STDOUT_FILENO, &file);
        std::unique_ptr<StdioRedirect> out = createStdioRedirect(stdout);
        if (!out) _exit(2);
        // The pipe stays open for writers: without a reader a full pipe would block them.
        const int keep = dup(out->ReadFd());
        std::printf("ready\n");
        waitForRecords(
            [&](const std::vector<ConsoleRecord>& records) { return stdioText(records, 0) == L"ready\n"; });
        const int folder = open("/tmp", O_RDONLY | O_DIRECTORY);
        // A folder can be opened but not read. Putting it under the reader's own descriptor number
        // makes its next read fail without touching the reader.
        dup2(folder, out->ReadFd());
        // Wakes the read in progress; the next one fails on the folder.
        writeAll(STDOUT_FILENO, "wake\n", 5);
        // The stream is put back at some later moment by the failing reader, so the descriptor is
        // polled until it is the original file again.
        waitFor([&] { return sameFile(STDOUT_FILENO, file); });
        // 1023 characters and a newline make 1024 bytes; 200 such lines are 204800, well over the
        // 65536 a Linux pipe holds by default. Were they still going into the pipe, printf would
        // block until the alarm.
        const std::string line(1023, 'p');
        for (int i = 0; i < 200; ++i)
            std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        out.reset();
        ::close(keep);
        ::close(folder);
    });
    expectCleanExit(o);
    std::vector<std::wstring> errors;
    for (const ConsoleRecord& r : o.records)
        if (r.kind == ConsoleRecord::Line) errors.push_back(r.text);
    // Exactly one line: tearing down a redirect whose reader has already failed adds no second
    // error.
    ASSERT_EQ(1u, errors.size());
    EXPECT_EQ(0u, errors[0].find(L"ReadFile from pipe failed.")) << wxString(errors[0]);
    // The wake-up reaches the file instead when the reader met the folder before it.
    std::string reached = o.stdoutFile;
    if (reached.compare(0, 5, "wake\n") == 0) reached.erase(0, 5);
    EXPECT_EQ(200u * 1024u, reached.size()) << "200 KB reached the original standard output";
    EXPECT_EQ(std::string::npos, reached.find_first_not_of("p\n"));
}
