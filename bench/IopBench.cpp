// IOP benchmark, interpreter and recompiler: runs the IOP kernel in the slices that the EE's event test gives
// it (the event tests included, the EE itself not running), and prints IOP instructions per
// second and that rate as a multiple of the IOP's real 36.864 MHz (one instruction per cycle
// here), for each of five runs and the best of them, for each engine. Not a test: timings vary.
//
//   iop-bench [IMAGE [PASSES]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

#include "BenchUsage.h"
#include "Utilities/Exceptions.h"
#include "SystemBase/CoreConfig.h"
#include "core/base/EeEvents.h"
#include "core/base/EeRegisters.h"
#include "core/iop/IopCore.h"
#include "core/iop/IopMemory.h"
#include "tests/tools/EeRunner.h"
#include "tests/tools/IopRunner.h"
#include "x86/iop/IopRecompiler.h"

namespace
{

const u32 loadAddress = 0x00100000;
const u32 bufferAddress = 0x00180000;
// About 10^8 instructions per run.
const u64 defaultPasses = 555;
const u64 instructionsPerPass = 2 + 16384 * 11 + 3;
const double iopClockMhz = 36.864;

const int runs = 5;

// One run of the kernel from a fresh machine; returns the seconds it took.
double runKernel(const IopCpuProvider& engine, const GuestImage& image, u64 passes, u64& instructions)
{
    eeRunnerResetMachine();
    iopCpu = &engine;
    engine.ResetState();
    // The EE's time runs eight times the IOP's; the frame limiter would hold it to real time.
    coreConfig.Gs.FrameLimitEnable = false;
    iopRunnerLoad(image.bytes, loadAddress);
    // After its BREAK the IOP idles at the exception vector, so that the last slice ends.
    const u32 idle[] = {0x1000ffff, 0};
    std::memcpy(iopMemory + 0x80, idle, sizeof(idle));
    iopRegs.pc = loadAddress;
    iopRegs.gpr[4] = bufferAddress;
    iopRegs.gpr[5] = static_cast<u32>(passes);
    const u32 startCycle = iopRegs.cycle;

    const auto start = std::chrono::steady_clock::now();
    while (!iopAtBreakpointEntry() && iopRegs.pc != 0x80000080) {
        // The EE's time moves to its next event test, as if it had run there.
        cpuRegs.cycle = eeEventDeadline;
        eeEventTest();
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

    if (iopRegs.gpr[5] != 0) throw std::runtime_error("the kernel did not finish its passes");
    instructions = iopRegs.cycle - startCycle;
    iopCpu = &iopInterpreterCpu;
    return elapsed.count();
}

} // namespace

int main(int argc, char** argv)
{
    if (benchAnswersHelp(argc, argv,
                         "usage: iop-bench [IMAGE [PASSES]]\n"
                         "Runs the IOP kernel on the IOP interpreter and recompiler and prints\n"
                         "IOP instructions per second.\n"))
        return 0;
    const std::string imagePath = argc > 1 ? argv[1] : LUDRA_IOP_BENCH_IMAGE;
    const u64 passes = argc > 2 ? std::strtoull(argv[2], nullptr, 0) : defaultPasses;
    try {
        const GuestImage image = GuestImage::Load(imagePath);
        std::printf("IOP instructions per run about %llu\n",
                    static_cast<unsigned long long>(passes * instructionsPerPass + 1));
        iopRecompilerCpu.ReserveMemory();
        const struct {
            const char* name;
            const IopCpuProvider& engine;
        } engines[] = {{"interpreter", iopInterpreterCpu}, {"recompiler", iopRecompilerCpu}};
        for (const auto& e : engines) {
            // Other work on the machine only ever slows a run down, so the best run is the figure.
            double best = 0;
            for (int run = 1; run <= runs; ++run) {
                u64 instructions = 0;
                const double seconds = runKernel(e.engine, image, passes, instructions);
                const double rate = instructions / seconds / 1e6;
                std::printf("%s run %d: %.3f s, %.1f million IOP instructions per second, %.2fx real time\n",
                            e.name, run, seconds, rate, rate / iopClockMhz);
                best = std::max(best, rate);
            }
            std::printf("%s best: %.1f million IOP instructions per second, %.2fx real time\n", e.name, best,
                        best / iopClockMhz);
        }
        return 0;
    } catch (const Exception::BaseException& error) {
        std::fprintf(stderr, "iop-bench: %s\n", error.DiagnosticText().ToStdString(wxConvUTF8).c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "iop-bench: %s\n", error.what());
    }
    return 1;
}
