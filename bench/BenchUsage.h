// Every benchmark answers "--help" or "-h" as its first argument with its usage, before any work.
#pragma once

#include <cstdio>
#include <cstring>

// True, once the usage is on stdout, when the first argument asks for it; main then returns 0.
inline bool benchAnswersHelp(int argc, char** argv, const char* usage)
{
    if (argc < 2 || (std::strcmp(argv[1], "--help") != 0 && std::strcmp(argv[1], "-h") != 0)) return false;
    std::fputs(usage, stdout);
    return true;
}
