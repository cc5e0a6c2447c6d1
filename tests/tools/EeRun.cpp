// ee-run: loads a raw guest image, runs it on an EE provider until BREAK or an instruction
// limit, and prints the register file. How anyone reproduces a failing guest program:
//
//   ee-run [--engine interp|rec] [--load ADDRESS] [--pc ADDRESS] [--limit COUNT]
//          [--status VALUE] [--set rN=VALUE]... IMAGE
//
// The engine is the interpreter unless --engine rec asks for the recompiler, which counts the
// instructions that ran as the interpreter does, or says on standard error why it cannot
// ("--provider interpreter" is the older spelling of the default). Numbers may be decimal or 0x-prefixed hex. The image is loaded at 0x00100000 unless --load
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
#include "core/base/EeRegisters.h"
#include "tests/tools/EeRunner.h"
#include "tests/tools/RunnerCommandLine.h"

namespace
{
const char* const usage = "ee-run [--engine interp|rec] [--load ADDRESS] [--pc ADDRESS] [--limit COUNT] "
                          "[--status VALUE] [--set rN=VALUE]... IMAGE";
} // namespace

int main(int argc, char** argv)
{
    const RunnerCommandLine options =
        parseRunnerCommandLine(argc, argv, "ee-run", usage, {"--engine", "--provider", "--status"});
    const auto provider = options.toolOptions.find("--provider");
    if (provider != options.toolOptions.end() && provider->second != "interpreter")
        runnerUsageError("the only --provider is interpreter");
    const auto engine = options.toolOptions.find("--engine");
    const bool recompiler = engine != options.toolOptions.end() && engine->second == "rec";
    if (engine != options.toolOptions.end() && !recompiler && engine->second != "interp")
        runnerUsageError("--engine is interp or rec");
    const auto status = options.toolOptions.find("--status");
    try {
        const GuestImage image = GuestImage::Load(options.image);
        eeRunnerResetMachine();
        eeRunnerLoad(image.bytes, options.load);
        cpuRegs.cop0.n.Status = status != options.toolOptions.end()
                                    ? static_cast<u32>(runnerNumber(status->second))
                                    : eeRunnerStatus;
        cpuRegs.pc = options.StartPc();
        for (const auto& [reg, value] : options.registers)
            cpuRegs.gpr[reg]._u64[0] = value;

        const EeRunResult result =
            recompiler ? eeRecRunUntilBreak(options.limit) : eeRunUntilBreak(eeInterpreterCpu, options.limit);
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
