// iop-run: resets the machine, loads a raw R3000 image into IOP memory, runs the IOP interpreter
// until the guest enters the BREAK exception or an instruction limit, and prints the IOP's
// registers. How anyone reproduces a failing IOP program:
//
//   iop-run [--load ADDRESS] [--pc ADDRESS] [--limit COUNT] [--set rN=VALUE]... IMAGE
//
// Numbers may be decimal or 0x-prefixed hex. The image is loaded at 0x00100000 unless --load
// says otherwise, and runs from its first word unless --pc says otherwise.
#include <cstdio>
#include <exception>

#include "Utilities/Exceptions.h"
#include "core/iop/IopCore.h"
#include "tests/tools/EeRunner.h"
#include "tests/tools/IopRunner.h"
#include "tests/tools/RunnerCommandLine.h"

int main(int argc, char** argv)
{
    const char* const usage =
        "iop-run [--load ADDRESS] [--pc ADDRESS] [--limit COUNT] [--set rN=VALUE]... IMAGE";
    const RunnerCommandLine options = parseRunnerCommandLine(argc, argv, "iop-run", usage, {});
    try {
        const GuestImage image = GuestImage::Load(options.image);
        eeRunnerResetMachine();
        iopRunnerLoad(image.bytes, options.load);
        iopRegs.pc = options.StartPc();
        for (const auto& [reg, value] : options.registers)
            iopRegs.gpr[reg] = static_cast<u32>(value);

        const IopRunResult result = iopRunUntilBreak(options.limit);
        iopRunnerPrintState(stdout, result);
        return 0;
    } catch (const Exception::BaseException& error) {
        std::fprintf(stderr, "iop-run: %s\n", error.DiagnosticText().ToStdString(wxConvUTF8).c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "iop-run: %s\n", error.what());
    }
    return 1;
}
