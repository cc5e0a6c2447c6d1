/*
 * Reports facts about the host (physical memory, a monotonic clock, a one-line system description)
 * and writes text to a shared log file. A tick reading means something only with the tick
 * frequency: the difference of two readings divided by the frequency gives seconds. The system
 * description combines a name parsed from an os-release file with the release and machine given by
 * uname. Log text goes to the global emuLogFile, and while that pointer is null it is dropped.
 */
#include "Utilities/HostInfo.h"

#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>

#include "Utilities/StringHelpers.h"

FILE* emuLogFile = nullptr;

u64 hostGetPhysicalMemoryBytes()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // sysconf reports failure as -1, so a result of 0 means that the size is unknown.
    if (pages <= 0 || pageSize <= 0) return 0;
    // Both factors are widened first: 2097152 pages of 4096 bytes make 8589934592, too much for a
    // 32-bit long.
    return static_cast<u64>(pages) * static_cast<u64>(pageSize);
}

// ---------------------------------------------------------------------------------------
// Tick counter

static const u64 nanosecondsPerSecond = 1000000000;
static std::atomic<u64> tickFrequency{0};

u64 hostReadTickCounter()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<u64>(now.tv_sec) * nanosecondsPerSecond + static_cast<u64>(now.tv_nsec);
}

void hostInitTickFrequency()
{
    // The counter is kept in nanoseconds whatever the clock's own resolution.
    tickFrequency.store(nanosecondsPerSecond, std::memory_order_relaxed);
}

// Zero marks a frequency that is not set yet. Threads that get here together all store the same
// value, so relaxed ordering is enough.
u64 hostGetTickFrequency()
{
    u64 frequency = tickFrequency.load(std::memory_order_relaxed);
    if (frequency == 0) {
        hostInitTickFrequency();
        frequency = tickFrequency.load(std::memory_order_relaxed);
    }
    return frequency;
}

// ---------------------------------------------------------------------------------------
// Operating system description

// Shell-style value: double quotes with backslash escapes, single quotes, or a bare word.
static std::string unquoteOsReleaseValue(const std::string& value)
{
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
        return value.substr(1, value.size() - 2);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        std::string text;
        for (size_t i = 1; i + 1 < value.size(); ++i) {
            // A backslash is skipped and the character after it taken literally. The bound keeps
            // the closing quote out of this, so a backslash right before that quote stays as text.
            if (value[i] == '\\' && i + 2 < value.size()) ++i;
            text += value[i];
        }
        return text;
    }
    return value;
}

wxString osReleasePrettyName(const std::string& fileText)
{
    std::istringstream lines(fileText);
    std::string line;
    std::string name;
    // The loop does not stop at a match, so the last PRETTY_NAME line wins; without one the result
    // is empty.
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        static const char key[] = "PRETTY_NAME=";
        if (line.compare(0, sizeof(key) - 1, key) == 0)
            name = unquoteOsReleaseValue(line.substr(sizeof(key) - 1));
    }
    return utf8ToWxString(name.c_str());
}

static wxString readPrettyName()
{
    // The standard places of the file: the administrator's copy first, the vendor's second.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream file(path);
        if (!file) continue;
        std::ostringstream text;
        text << file.rdbuf();
        const wxString name = osReleasePrettyName(text.str());
        if (!name.empty()) return name;
    }
    return wxString();
}

wxString hostGetOsDescription()
{
    utsname host;
    if (uname(&host) != 0) return L"uname Error!";

    // With no usable os-release name, the kernel's own system name takes its place.
    wxString name = readPrettyName();
    if (name.empty()) name = utf8ToWxString(host.sysname);
    return name + L" " + utf8ToWxString(host.release) + L" " + utf8ToWxString(host.machine);
}

// ---------------------------------------------------------------------------------------
// Log file

void logFileWriteText(const char* text)
{
    FILE* file = emuLogFile;
    if (!file || !text) return;
    // One lock for the whole text, so that lines of two threads do not interleave.
    flockfile(file);
    const char* run = text;
    // Writes each run between line-break characters in one piece. For "a\r\nb" that is "a",
    // nothing for the CR, CR LF for the LF, then "b" at the terminator, so text that already has
    // CR LF does not get a second CR.
    for (const char* p = text;; ++p) {
        const char c = *p;
        if (c != 0 && c != '\r' && c != '\n') continue;
        if (p > run) fwrite_unlocked(run, 1, static_cast<size_t>(p - run), file);
        if (c == '\n') fwrite_unlocked("\r\n", 1, 2, file);
        if (c == 0) break;
        run = p + 1;
    }
    funlockfile(file);
}
