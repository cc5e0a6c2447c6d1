// EE benchmark, interpreter and recompiler: runs the integer kernel through the real run loop of
// each engine, the interpreter first, and prints guest instructions per second for each of five
// runs and the best of them, each engine's best against the EE's real 294.912 MHz (one
// instruction per cycle here), and the recompiler's best over the interpreter's. Not a test:
// timings vary.
//
//   ee-bench [IMAGE [PASSES]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>

#include "Utilities/Exceptions.h"
#include "tests/core/CoreThreadSeam.h"
#include "core/ee/EeCpuProvider.h"
#include "core/ee/EeRegisters.h"
#include "core/memory/Vtlb.h"
#include "core/memory/EeDataCache.h"
#include "tests/tools/EeRunner.h"
#include "x86/ee/EeRecompiler.h"

namespace
{

const u32 loadAddress = 0x00100000;
const u32 bufferAddress = 0x00200000;
const u32 stopRegister = 0x1a000000;
// About 10^8 instructions per run.
const u64 defaultPasses = 1110;
const u64 instructionsPerPass = 2 + 8192 * 11 + 3;

const int runs = 5;
const double eeInstructionsPerSecond = 294912000.0;

void VTLB_CALL requestStop(u32, u32)
{
    GetCoreThread().SetExecutionState(VmThreadState::Suspending);
}

// One run of the kernel from a fresh machine; returns the seconds the run loop took.
double runKernel(const EeCpuProvider& engine, const GuestImage& image, u64 passes)
{
    eeRunnerResetMachine();
    eeCpu = &engine;
    eeRecompilerInUse = &engine == &eeRecompilerCpu;
    engine.ResetState();
    const int stopId = vtlbRegisterHandler(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                           requestStop, nullptr, nullptr);
    vtlbMapHandler(stopRegister, stopId, vtlbPageSize);
    vtlbMapVirtual(stopRegister, stopRegister, vtlbPageSize);

    eeRunnerLoad(image.bytes, loadAddress);
    cpuRegs.pc = loadAddress;
    cpuRegs.gpr[4]._u64[0] = bufferAddress;
    cpuRegs.gpr[5]._u64[0] = passes;
    cpuRegs.gpr[14]._u64[0] = stopRegister;

    const auto start = std::chrono::steady_clock::now();
    // The recompiler's loop also returns after its own resets; the stop register ends the run.
    while (GetCoreThread().GetExecutionState() == VmThreadState::Running)
        eeCpu->RunLoop();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

    if (cpuRegs.gpr[5]._u64[0] != 0 || cpuRegs.gpr[9]._u64[0] != 0)
        throw std::runtime_error("the kernel did not finish its passes");
    return elapsed.count();
}

} // namespace

int main(int argc, char** argv)
{
    const std::string imagePath = argc > 1 ? argv[1] : LUDRA_BENCH_IMAGE;
    const u64 passes = argc > 2 ? std::strtoull(argv[2], nullptr, 0) : defaultPasses;
    const u64 instructions = passes * instructionsPerPass + 3;
    try {
        const GuestImage image = GuestImage::Load(imagePath);
        std::printf("guest instructions per run %llu\n", static_cast<unsigned long long>(instructions));
        eeRecompilerCpu.ReserveMemory();
        const struct {
            const EeCpuProvider* engine;
            const char* name;
        } engines[] = {{&eeInterpreterCpu, "interpreter"}, {&eeRecompilerCpu, "recompiler"}};
        double best[2] = {0, 0};
        for (int e = 0; e < 2; ++e) {
            // Other work on the machine only ever slows a run down, so the best run is the figure.
            for (int run = 1; run <= runs; ++run) {
                const double seconds = runKernel(*engines[e].engine, image, passes);
                const double rate = instructions / seconds / 1e6;
                std::printf("%s run %d: %.3f s, %.1f million guest instructions per second\n", engines[e].name, run,
                            seconds, rate);
                best[e] = std::max(best[e], rate);
            }
            std::printf("%s best: %.1f million guest instructions per second, %.2f times real time\n",
                        engines[e].name, best[e], best[e] * 1e6 / eeInstructionsPerSecond);
        }
        std::printf("recompiler over interpreter: %.2f\n", best[1] / best[0]);
        eeCpu = &eeInterpreterCpu;
        eeRecompilerInUse = false;
        eeRecompilerCpu.ReleaseMemory();
        return 0;
    } catch (const Exception::BaseException& error) {
        std::fprintf(stderr, "ee-bench: %s\n", error.DiagnosticText().ToStdString(wxConvUTF8).c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ee-bench: %s\n", error.what());
    }
    return 1;
}
