/*
 * Compares what the host functions report with a second source on the same machine: /proc/meminfo,
 * the monotonic clock, the shell and uname. The os-release parser is tested on fixed texts
 * instead, so its results do not depend on the host. The log writer is tested through a temporary
 * file that the fixture puts into the global emuLogFile and takes out again before closing it.
 */
#include <gtest/gtest.h>

#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "Utilities/HostInfo.h"

namespace
{

TEST(HostInfo, PhysicalMemoryIsTheKernelsTotal)
{
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    u64 kilobytes = 0;
    while (meminfo >> key) {
        if (key == "MemTotal:") {
            meminfo >> kilobytes;
            break;
        }
        // Drops the rest of the line, so the next word read is again a key. If the key never turns
        // up, kilobytes stays 0 and the assertion below ends the test.
        meminfo.ignore(1 << 10, '\n');
    }
    ASSERT_GT(kilobytes, 0u);
    const u64 bytes = hostGetPhysicalMemoryBytes();
    const u64 expected = kilobytes * 1024;
    // The two views round to a page and to a kilobyte.
    const u64 page = static_cast<u64>(sysconf(_SC_PAGESIZE));
    // The smaller value is subtracted from the larger because an unsigned difference would wrap
    // instead of going negative.
    EXPECT_LT(bytes > expected ? bytes - expected : expected - bytes, page);
}

u64 monotonicNanoseconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The seconds are widened before multiplying: 2 s and 5 ns give 2000000005.
    return static_cast<u64>(now.tv_sec) * 1000000000u + static_cast<u64>(now.tv_nsec);
}

TEST(HostInfo, TickCounterRunsWithTheMonotonicClock)
{
    hostInitTickFrequency();
    const u64 frequency = hostGetTickFrequency();
    ASSERT_GT(frequency, 0u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(hostGetTickFrequency(), frequency);

    // Read between two readings of the clock, the counter converted to nanoseconds lies
    // between them: same clock, same unit.
    const u64 before = monotonicNanoseconds();
    const u64 ticks = hostReadTickCounter();
    const u64 after = monotonicNanoseconds();
    // Computed in double because ticks times 1e9 would overflow 64 bits from about 18.4 billion
    // ticks on. The margin of 1 below absorbs rounding.
    const double nanoseconds = static_cast<double>(ticks) * 1e9 / static_cast<double>(frequency);
    EXPECT_GE(nanoseconds, static_cast<double>(before) - 1);
    EXPECT_LE(nanoseconds, static_cast<double>(after) + 1);

    u64 last = hostReadTickCounter();
    for (int i = 0; i < 1000; ++i) {
        const u64 now = hostReadTickCounter();
        // Equal readings are accepted, as two reads can fall into the same tick.
        ASSERT_GE(now, last);
        last = now;
    }
}

TEST(HostInfo, PrettyNameOfOsReleaseText)
{
    const struct {
        const char* file;
        const wchar_t* name;
        const char* why;
    } cases[] = {
        {"NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
         L"Debian GNU/Linux 12 (bookworm)", "double quotes"},
        {"PRETTY_NAME='Arch Linux'\n", L"Arch Linux", "single quotes"},
        {"PRETTY_NAME=Gentoo\n", L"Gentoo", "a bare word"},
        {"PRETTY_NAME=\"Say \\\"hi\\\" \\\\ \\$HOME\"", L"Say \"hi\" \\ $HOME", "escapes, no final newline"},
        {"PRETTY_NAME=\"Crlf OS\"\r\n", L"Crlf OS", "a carriage return at the end of the line"},
        {"PRETTY_NAME=\"First\"\nPRETTY_NAME=\"Second\"\n", L"Second", "the last assignment wins"},
        {"PRETTY_NAME_EXTRA=\"No\"\nNAME=x\n", L"", "no such key"},
        {"PRETTY_NAME=\"Caf\xC3\xA9 OS\"\n", L"Caf\u00E9 OS", "UTF-8"},
        {"", L"", "an empty file"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(osReleasePrettyName(c.file), c.name) << c.why;
}

// Returns all that the command prints, or an empty string if the pipe cannot be opened. The caller
// takes empty text as a reason to skip.
std::string shellOutput(const char* command)
{
    FILE* pipe = popen(command, "r");
    if (!pipe) return std::string();
    std::string text;
    char buffer[256];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        text.append(buffer, n);
    pclose(pipe);
    return text;
}

TEST(HostInfo, OsDescriptionNamesDistributionKernelAndMachine)
{
    // The shell reads the file as the format intends: it is a list of shell assignments.
    const std::string prettyName =
        shellOutput("sh -c '. /etc/os-release 2>/dev/null && printf %s \"$PRETTY_NAME\"'");
    if (prettyName.empty()) GTEST_SKIP() << "this host has no /etc/os-release with a PRETTY_NAME";
    utsname host;
    ASSERT_EQ(uname(&host), 0);
    // For example "Arch Linux", release "6.1.0" and machine "x86_64" give "Arch Linux 6.1.0
    // x86_64".
    const std::string expected = prettyName + " " + host.release + " " + host.machine;
    EXPECT_EQ(std::string(hostGetOsDescription().utf8_str()), expected);
}

class LogFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_file = tmpfile();
        ASSERT_NE(m_file, nullptr);
        emuLogFile = m_file;
    }
    void TearDown() override
    {
        emuLogFile = nullptr;
        if (m_file) fclose(m_file);
    }
    std::string Contents()
    {
        // A stream open for both reading and writing needs a flush or a reposition between the
        // two. Reading to the end leaves the position behind the last byte.
        fflush(m_file);
        rewind(m_file);
        std::string text;
        // An int, because as a char the byte 0xFF could not be told from EOF.
        int c;
        while ((c = fgetc(m_file)) != EOF)
            text += static_cast<char>(c);
        return text;
    }

    FILE* m_file = nullptr;
};

TEST_F(LogFileTest, LineEndingsBecomeCarriageReturnLineFeed)
{
    const struct {
        const char* text;
        std::string written;
        const char* why;
    } cases[] = {
        {"a\nb", "a\r\nb", "a line feed"},
        {"a\r\nb", "a\r\nb", "a Windows line ending is not doubled"},
        {"x\ry", "xy", "a lone carriage return disappears"},
        {"\n\n", "\r\n\r\n", "empty lines"},
        {"\r\r\n", "\r\n", "carriage returns before a line feed"},
        {"", "", "empty text"},
        {"tab\tand \xC3\xA9", "tab\tand \xC3\xA9", "other bytes as they are"},
    };
    for (const auto& c : cases) {
        // Empties the file for the next case. The rewind is needed too: writing at the old offset
        // would leave a gap of zero bytes at the front.
        ASSERT_EQ(ftruncate(fileno(m_file), 0), 0);
        rewind(m_file);
        logFileWriteText(c.text);
        EXPECT_EQ(Contents(), c.written) << c.why;
    }
}

TEST_F(LogFileTest, WritingWithoutALogFileDoesNothing)
{
    emuLogFile = nullptr;
    logFileWriteText("lost\n");
    // The fixture's file is put back to show that "lost" was dropped and not kept for later.
    emuLogFile = m_file;
    logFileWriteText("kept\n");
    EXPECT_EQ(Contents(), "kept\r\n");
}

} // namespace
