// ee-run: loads a raw guest image, runs it on an EE provider until BREAK or an instruction
// limit, and prints the register file. How anyone reproduces a failing guest program:
//
//   ee-run [--provider interpreter] [--load ADDRESS] [--pc ADDRESS] [--limit COUNT]
//          [--status VALUE] [--set rN=VALUE]... IMAGE
//
// Numbers may be decimal or 0x-prefixed hex. The image is loaded at 0x00100000 unless --load
// says otherwise, and runs from its first word unless --pc says otherwise.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "Utilities/Exceptions.h"
#include "core/ee/R5900Exceptions.h"
#include "core/ee/EeCpuProvider.h"
#include "core/ee/EeRegisters.h"
#include "tests/tools/EeRunner.h"

namespace
{

struct Options {
    std::string image;
    const EeCpuProvider* provider = &eeInterpreterCpu;
    u32 load = 0x00100000;
    u32 pc = 0;
    bool pcGiven = false;
    u64 limit = 1000000;
    u32 status = eeRunnerStatus;
    std::vector<std::pair<int, u64>> registers;
};

[[noreturn]] void usage(const char* problem)
{
    std::fprintf(stderr, "ee-run: %s\n", problem);
    std::fprintf(stderr, "usage: ee-run [--provider interpreter] [--load ADDRESS] [--pc ADDRESS] "
                         "[--limit COUNT] [--status VALUE] [--set rN=VALUE]... IMAGE\n");
    std::exit(2);
}

u64 number(const char* text)
{
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 0);
    if (!*text || *end) usage("not a number");
    return value;
}

Options parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> const char* {
            if (i + 1 >= argc) usage("option without value");
            return argv[++i];
        };
        if (arg == "--provider") {
            if (std::strcmp(value(), "interpreter") != 0) usage("the only provider is interpreter");
        } else if (arg == "--load") {
            options.load = static_cast<u32>(number(value()));
        } else if (arg == "--pc") {
            options.pc = static_cast<u32>(number(value()));
            options.pcGiven = true;
        } else if (arg == "--limit") {
            options.limit = number(value());
        } else if (arg == "--status") {
            options.status = static_cast<u32>(number(value()));
        } else if (arg == "--set") {
            const std::string assignment = value();
            const size_t equals = assignment.find('=');
            if (assignment.size() < 4 || assignment[0] != 'r' || equals == std::string::npos)
                usage("--set takes rN=VALUE");
            const int reg = static_cast<int>(number(assignment.substr(1, equals - 1).c_str()));
            if (reg < 1 || reg > 31) usage("--set takes r1 to r31");
            options.registers.emplace_back(reg, number(assignment.substr(equals + 1).c_str()));
        } else if (!arg.empty() && arg[0] == '-') {
            usage("unknown option");
        } else {
            options.image = arg;
        }
    }
    if (options.image.empty()) usage("no image given");
    return options;
}

} // namespace

int main(int argc, char** argv)
{
    const Options options = parse(argc, argv);
    try {
        const GuestImage image = GuestImage::Load(options.image);
        eeRunnerResetMachine();
        eeRunnerLoad(image.bytes, options.load);
        cpuRegs.cop0.n.Status = options.status;
        cpuRegs.pc = options.pcGiven ? options.pc : options.load;
        for (const auto& [reg, value] : options.registers)
            cpuRegs.gpr[reg]._u64[0] = value;

        const EeRunResult result = eeRunUntilBreak(*options.provider, options.limit);
        eeRunnerPrintState(stdout, result);
        return 0;
    } catch (const BaseR5900Exception& fault) {
        std::fprintf(stderr, "ee-run: guest fault: %s\n",
                     fault.MessageWithPc().ToStdString(wxConvUTF8).c_str());
    } catch (const Exception::BaseException& error) {
        std::fprintf(stderr, "ee-run: %s\n", error.DiagnosticText().ToStdString(wxConvUTF8).c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ee-run: %s\n", error.what());
    }
    return 1;
}
