// Facts about the host that the rest of the program asks for, and the writer of the log file.
#pragma once

#include <cstdio>
#include <string>

#include "Utilities/Dependencies.h"

u64 hostGetPhysicalMemoryBytes();

// A monotonic counter of high resolution (nanoseconds on this host).
u64 hostReadTickCounter();
// Caches the counter's frequency; called once before any timing code runs.
void hostInitTickFrequency();
// Ticks per second, the cached value.
u64 hostGetTickFrequency();

// One line for the start-up report: the distribution's name, the kernel release and the
// machine, as in "Debian GNU/Linux 12 (bookworm) 6.1.0-18-amd64 x86_64".
wxString hostGetOsDescription();
// The PRETTY_NAME of an os-release file's text, unquoted; empty when there is none.
wxString osReleasePrettyName(const std::string& fileText);

// The log file "emuLog.txt"; opened, moved and closed by the application, null while closed.
extern FILE* emuLogFile;
// Appends narrow text to the log file with Windows line endings whatever the text used: every
// carriage return is dropped and every line feed written as "\r\n". Nothing while no log file
// is open.
void logFileWriteText(const char* text);
