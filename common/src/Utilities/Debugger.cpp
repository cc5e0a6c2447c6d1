/*
 * Writes text to stderr, but only when the process is being traced, which the kernel reports as a
 * non-zero TracerPid in /proc/self/status.
 */
#include "Utilities/Debugger.h"

#include <cstdio>
#include <cstring>

namespace
{
bool readTracerPresent()
{
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return false;
    char line[256];
    bool traced = false;
    while (std::fgets(line, sizeof(line), status)) {
        if (std::strncmp(line, "TracerPid:", 10) == 0) {
            traced = std::atoi(line + 10) != 0;
            break;
        }
    }
    std::fclose(status);
    return traced;
}
} // namespace

bool isDebuggerPresent()
{
    // Read once and kept: a debugger attached or detached after the first call goes unnoticed.
    static const bool present = readTracerPresent();
    return present;
}

void debuggerWriteText(const wxString& text)
{
    if (!isDebuggerPresent())
        return;
    const wxScopedCharBuffer utf8 = text.utf8_str();
    std::fwrite(utf8.data(), 1, utf8.length(), stderr);
    std::fflush(stderr);
}
