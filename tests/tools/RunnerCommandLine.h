// The command line shared by the runner tools (ee-run, iop-run, vu-run):
//   TOOL [OPTION VALUE]... [--set rN=VALUE]... IMAGE
// with --load, --pc and --limit for every tool and the tool's own options beside them. Numbers
// may be decimal or 0x-prefixed hex. Mistakes print the problem and the usage line and exit 2.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Utilities/Dependencies.h"

struct RunnerCommandLine {
    std::string image;
    u32 load = 0x00100000;
    bool loadGiven = false;
    u32 pc = 0;
    bool pcGiven = false;
    u64 limit = 1000000;
    std::vector<std::pair<int, u64>> registers; // r1 to r31
    // With namedRegisters: every --set NAME=VALUE as written, for the tool to read.
    std::vector<std::pair<std::string, std::string>> assignments;
    std::map<std::string, std::string> toolOptions;

    u32 StartPc() const { return pcGiven ? pc : load; }
};

// toolOptions names the tool's own options that take a value ("--provider", ...). namedRegisters:
// the tool's registers are not r1 to r31, and --set goes to assignments.
RunnerCommandLine parseRunnerCommandLine(int argc, char** argv, const char* tool, const char* usage,
                                         const std::vector<std::string>& toolOptions,
                                         bool namedRegisters = false);

// Ends the tool with the problem and the usage line, exit status 2.
[[noreturn]] void runnerUsageError(const char* problem);

// A number in the tool's syntax; exits with the usage line when it is none.
u64 runnerNumber(const std::string& text);
