/*
 * Turns a runner's arguments into a RunnerCommandLine, or prints the problem with a usage line and
 * exits. Parsing first stores the tool's name and usage text, which later runnerUsageError calls
 * from the tool print too. Both are kept as bare pointers, so the strings must outlive the parse.
 */
#include "tests/tools/RunnerCommandLine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace
{
const char* toolName = "runner";
const char* usageLine = "";

[[noreturn]] void usage(const char* problem)
{
    std::fprintf(stderr, "%s: %s\n", toolName, problem);
    std::fprintf(stderr, "usage: %s\n", usageLine);
    // Status 2 marks a bad command line; ee-run and iop-run return 1 when loading or running
    // fails.
    std::exit(2);
}
} // namespace

void runnerUsageError(const char* problem)
{
    usage(problem);
}

u64 runnerNumber(const std::string& text)
{
    char* end = nullptr;
    // Base 0 lets the prefix choose: 0x10 is 16, 10 is ten and 010 is octal 8. Empty text also
    // leaves end at the terminator, so it needs its own test.
    const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    if (text.empty() || *end) usage("not a number");
    return value;
}

RunnerCommandLine parseRunnerCommandLine(int argc, char** argv, const char* tool, const char* usageText,
                                         const std::vector<std::string>& toolOptions, bool namedRegisters)
{
    toolName = tool;
    usageLine = usageText;
    RunnerCommandLine line;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Advances the loop's own index, so the value isn't parsed again as an argument, even if
        // it starts with a dash.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage("option without value");
            return argv[++i];
        };
        if (arg == "--load") {
            line.load = static_cast<u32>(runnerNumber(value()));
            line.loadGiven = true;
        } else if (arg == "--pc") {
            line.pc = static_cast<u32>(runnerNumber(value()));
            line.pcGiven = true;
        } else if (arg == "--limit") {
            line.limit = runnerNumber(value());
        } else if (arg == "--set") {
            const std::string assignment = value();
            const size_t equals = assignment.find('=');
            // Named assignments stay as text for the caller to interpret; the value may be empty.
            if (namedRegisters) {
                if (equals == std::string::npos || equals == 0) usage("--set takes NAME=VALUE");
                line.assignments.emplace_back(assignment.substr(0, equals), assignment.substr(equals + 1));
                continue;
            }
            // The shortest valid form is r1=0, four characters. For r12=5 the equals sign is at 3,
            // so the two characters after r give 12.
            if (assignment.size() < 4 || assignment[0] != 'r' || equals == std::string::npos)
                usage("--set takes rN=VALUE");
            const int reg = static_cast<int>(runnerNumber(assignment.substr(1, equals - 1)));
            if (reg < 1 || reg > 31) usage("--set takes r1 to r31");
            line.registers.emplace_back(reg, runnerNumber(assignment.substr(equals + 1)));
        } else if (std::find(toolOptions.begin(), toolOptions.end(), arg) != toolOptions.end()) {
            line.toolOptions[arg] = value();
        } else if (!arg.empty() && arg[0] == '-') {
            usage("unknown option");
        } else {
            // A later image replaces an earlier one.
            line.image = arg;
        }
    }
    if (line.image.empty()) usage("no image given");
    return line;
}
