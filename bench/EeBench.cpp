// EE benchmark, interpreter and recompiler: runs two kernels, the integer one and the FPU and
// MMI one, through the real run loop of each engine, the interpreter first, and prints for each
// kernel guest instructions per second for each of five runs and the best of them, each
// engine's best against the EE's real 294.912 MHz (one instruction per cycle here), and the
// recompiler's best over the interpreter's. Each run must end with the kernel's known result,
// and the FPU and MMI kernel's buffer must end alike on both engines. Not a test: timings vary.
// The frame limiter is off (it would hold a fast engine to the console's pace) and the IOP runs on
// its recompiler under both EE engines, as the program pairs them, so that the figures are the EE
// engines' own.
//
//   ee-bench [INTEGER_IMAGE [PASSES [FPU_MMI_IMAGE]]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

#include "BenchUsage.h"
#include "SystemBase/CoreConfig.h"
#include "Utilities/Exceptions.h"
#include "tests/core/CoreThreadSeam.h"
#include "core/ee/EeCpuProvider.h"
#include "core/base/EeRegisters.h"
#include "core/memory/Vtlb.h"
#include "core/memory/EeDataCache.h"
#include "core/memory/EeMemory.h"
#include "tests/tools/EeRunner.h"
#include "x86/ee/EeRecompiler.h"
#include "x86/iop/IopRecompiler.h"
#include "core/iop/IopCore.h"

namespace
{

const u32 loadAddress = 0x00100000;
const u32 bufferAddress = 0x00200000;
const u32 floatAddress = 0x00300000;
const u32 stopRegister = 0x1a000000;

struct Kernel {
    const char* name;
    u64 defaultPasses; // about 10^8 instructions per run
    u64 instructionsPerPass;
    u64 instructionsOutsidePasses;
    bool checksFloats;
};
const Kernel integerKernel = {"integer kernel", 1110, 2 + 8192 * 11 + 3, 3, false};
const Kernel fpuMmiKernel = {"FPU and MMI kernel", 1060, 2 + 4096 * 23 + 256 + 3, 4 + 3, true};

u32 guestWord(u32 address)
{
    u32 w;
    std::memcpy(&w, eeMemoryArea(eeAreaMainRam) + address, 4);
    return w;
}

// FNV-1a over the kernel's buffer.
u64 bufferHash()
{
    u64 h = 0xcbf29ce484222325ull;
    const u8* p = eeMemoryArea(eeAreaMainRam) + bufferAddress;
    for (u32 i = 0; i < 0x10000; ++i)
        h = (h ^ p[i]) * 0x100000001b3ull;
    return h;
}

const int runs = 5;
const double eeInstructionsPerSecond = 294912000.0;

void VTLB_CALL requestStop(u32, u32)
{
    GetCoreThread().SetExecutionState(VmThreadState::Suspending);
}

// One run of the kernel from a fresh machine; returns the seconds the run loop took.
double runKernel(const Kernel& kernel, const EeCpuProvider& engine, const GuestImage& image, u64 passes)
{
    eeRunnerResetMachine();
    eeCpu = &engine;
    eeRecompilerInUse = &engine == &eeRecompilerCpu;
    engine.ResetState();
    iopCpu = &iopRecompilerCpu;
    iopCpu->ResetState();
    const int stopId = vtlbRegisterHandler(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                           requestStop, nullptr, nullptr);
    vtlbMapHandler(stopRegister, stopId, vtlbPageSize);
    vtlbMapVirtual(stopRegister, stopRegister, vtlbPageSize);

    eeRunnerLoad(image.bytes, loadAddress);
    cpuRegs.pc = loadAddress;
    cpuRegs.gpr[4]._u64[0] = bufferAddress;
    cpuRegs.gpr[5]._u64[0] = passes;
    cpuRegs.gpr[6]._u64[0] = floatAddress;
    cpuRegs.gpr[14]._u64[0] = stopRegister;

    const auto start = std::chrono::steady_clock::now();
    // The recompiler's loop also returns after its own resets; the stop register ends the run.
    while (GetCoreThread().GetExecutionState() == VmThreadState::Running)
        eeCpu->RunLoop();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

    if (cpuRegs.gpr[5]._u64[0] != 0 || cpuRegs.gpr[9]._u64[0] != 0)
        throw std::runtime_error("the kernel did not finish its passes");
    // 3.0, 9.0, 1.5 and 8.0: exact on every engine.
    if (kernel.checksFloats &&
        (guestWord(floatAddress + 8) != 0x40400000 || guestWord(floatAddress + 12) != 0x41100000 ||
         eeFloatRegs.fpr[5] != 0x3fc00000 || eeFloatRegs.acc != 0x41000000))
        throw std::runtime_error("the FPU and MMI kernel did not end with its known floats");
    return elapsed.count();
}

} // namespace

int main(int argc, char** argv)
{
    if (benchAnswersHelp(argc, argv,
                         "usage: ee-bench [INTEGER_IMAGE [PASSES [FPU_MMI_IMAGE]]]\n"
                         "Runs the integer kernel and the FPU and MMI kernel on the EE interpreter and\n"
                         "recompiler and prints guest instructions per second; PASSES is the kernel passes\n"
                         "a run (each kernel's own by default).\n"))
        return 0;
    const std::string imagePaths[2] = {argc > 1 ? argv[1] : LUDRA_BENCH_IMAGE,
                                       argc > 3 ? argv[3] : LUDRA_BENCH_FPU_MMI_IMAGE};
    try {
        // Throughput, not the console's pace: the frame limiter would hold the engines to real time.
        coreConfig.Gs.FrameLimitEnable = false;
        eeRecompilerCpu.ReserveMemory();
        iopRecompilerCpu.ReserveMemory();
        const Kernel* const kernels[2] = {&integerKernel, &fpuMmiKernel};
        for (int k = 0; k < 2; ++k) {
            const Kernel& kernel = *kernels[k];
            const u64 passes = argc > 2 ? std::strtoull(argv[2], nullptr, 0) : kernel.defaultPasses;
            const u64 instructions = passes * kernel.instructionsPerPass + kernel.instructionsOutsidePasses;
            const GuestImage image = GuestImage::Load(imagePaths[k]);
            std::printf("%s: guest instructions per run %llu\n", kernel.name,
                        static_cast<unsigned long long>(instructions));
            const struct {
                const EeCpuProvider* engine;
                const char* name;
            } engines[] = {{&eeInterpreterCpu, "interpreter"}, {&eeRecompilerCpu, "recompiler"}};
            double best[2] = {0, 0};
            u64 firstHash = 0;
            for (int e = 0; e < 2; ++e) {
                // Other work on the machine only ever slows a run down, so the best run is the figure.
                for (int run = 1; run <= runs; ++run) {
                    const double seconds = runKernel(kernel, *engines[e].engine, image, passes);
                    if (kernel.checksFloats) {
                        const u64 hash = bufferHash();
                        if (e == 0 && run == 1) firstHash = hash;
                        if (hash != firstHash)
                            throw std::runtime_error("the engines ended with other buffers");
                    }
                    const double rate = instructions / seconds / 1e6;
                    std::printf("%s run %d: %.3f s, %.1f million guest instructions per second\n",
                                engines[e].name, run, seconds, rate);
                    best[e] = std::max(best[e], rate);
                }
                std::printf("%s best: %.1f million guest instructions per second, %.2f times real time\n",
                            engines[e].name, best[e], best[e] * 1e6 / eeInstructionsPerSecond);
            }
            std::printf("%s: recompiler over interpreter: %.2f\n", kernel.name, best[1] / best[0]);
        }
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
