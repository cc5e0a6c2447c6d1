// iop-run: resets the machine, loads a raw R3000 image into IOP memory, runs it on an IOP engine
// until the guest enters the BREAK exception or an instruction limit, and prints the IOP's
// registers. How anyone reproduces a failing IOP program, on either engine:
//
//   iop-run [--engine interp|rec] [--load ADDRESS] [--pc ADDRESS] [--limit COUNT]
//           [--set rN=VALUE]... IMAGE
//
// Numbers may be decimal or 0x-prefixed hex. The image is loaded at 0x00100000 unless --load
// says otherwise, and runs from its first word unless --pc says otherwise. The interpreter is
// the default; the recompiler stops at block ends and counts in the cycles it charges.
#include <cstdio>
#include <exception>
#include <string>

#include "Utilities/Exceptions.h"
#include "core/iop/IopCore.h"
#include "tests/tools/EeRunner.h"
#include "tests/tools/IopRunner.h"
#include "tests/tools/RunnerCommandLine.h"
#include "x86/iop/IopRecompiler.h"

int main(int argc, char** argv)
{
    const char* const usage = "iop-run [--engine interp|rec] [--load ADDRESS] [--pc ADDRESS] [--limit COUNT] "
                              "[--set rN=VALUE]... IMAGE";
    const RunnerCommandLine options = parseRunnerCommandLine(argc, argv, "iop-run", usage, {"--engine"});
    const auto engine = options.toolOptions.find("--engine");
    const std::string engineName = engine == options.toolOptions.end() ? "interp" : engine->second;
    if (engineName != "interp" && engineName != "rec") runnerUsageError("--engine takes interp or rec");
    const IopCpuProvider& cpu = engineName == "rec" ? iopRecompilerCpu : iopInterpreterCpu;
    try {
        const GuestImage image = GuestImage::Load(options.image);
        eeRunnerResetMachine();
        iopRunnerLoad(image.bytes, options.load);
        iopRegs.pc = options.StartPc();
        for (const auto& [reg, value] : options.registers)
            iopRegs.gpr[reg] = static_cast<u32>(value);

        if (&cpu == &iopRecompilerCpu) iopRecompilerCpu.ReserveMemory();
        const IopRunResult result = iopRunUntilBreak(cpu, options.limit);
        iopRunnerPrintState(stdout, result);
        return 0;
    } catch (const Exception::BaseException& error) {
        std::fprintf(stderr, "iop-run: %s\n", error.DiagnosticText().ToStdString(wxConvUTF8).c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "iop-run: %s\n", error.what());
    }
    return 1;
}
