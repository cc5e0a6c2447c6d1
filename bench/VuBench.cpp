// VU1 benchmark: a vertex-transform kernel (LQI, MULAx/MADDAy/MADDAz/MADDw, DIV with WAITQ, MULq,
// FTOI4, SQI and an IBNE loop, no XGKICK) over 4096 vertices per start, started through
// vu1StartMicro and run by the interpreter provider's Execute, then by superVU's, then by microVU's
// (or by the one engine asked for; the interpreter always runs first, as the reference).
// Each engine's check run must leave VI3 at 0, the first vertex right and data memory equal to the
// interpreter's, word by word within one.
// Prints, for five runs and the best of them, instruction pairs per second and the ratio to real
// time: VU1 cycles per host second against the 294,912,000 of the EE clock VU1 runs at; each
// recompiler's best also as a ratio to the interpreter's. Not a test: timings vary.
//
//   vu-bench [--engine all|interp|svu|mvu] [STARTS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Utilities/PageFaultSource.h"
#include "core/vu/VuMicroStart.h"
#include "core/vu/VuProvider.h"
#include "VuTransformKernel.h"
#include "x86/microVU/MicroVuProvider.h"
#include "x86/sVU/SuperVuProvider.h"
#include "x86emitter/HostCpu.h"

using namespace VuAsm;

namespace
{

const u32 vertices = 4096;
const u32 defaultStarts = 200;
const double vu1Hz = 294912000.0;
const int runs = 5;

alignas(16) u8 micro[0x4000];
alignas(16) u8 data[0x4000];

void put(u32& address, Pair p)
{
    std::memcpy(micro + address, &p.lower, 4);
    std::memcpy(micro + address + 4, &p.upper, 4);
    address += 8;
}

// The transform loop, then the end.
void assembleKernel()
{
    u32 a = 0;
    for (const Pair& p : vuTransformLoop())
        put(a, p);
    put(a, pair(lowerNop(), upper("NOP"), eBit));
    put(a, pair(lowerNop(), upper("NOP")));
}

void setUpMachine()
{
    std::memset(&VU1, 0, sizeof(VU1));
    VU1.VF[0].F[3] = 1.0f;
    VU1.microMem = micro;
    VU1.dataMem = data;
    std::memset(data, 0, sizeof(data));
    for (u32 v = 0; v < 512; ++v)
        for (int lane = 0; lane < 4; ++lane) {
            const float f = vuTransformInput(v, lane);
            std::memcpy(data + v * 16 + lane * 4, &f, 4);
        }
    for (int c = 0; c < 4; ++c)
        std::memcpy(&VU1.VF[4 + c], vuTransformMatrix[c], 16);
    VU1.VI[4].UL = 511;
    VU1.VI[5].UL = 512;
    VU0.VI[REG_VPU_STAT].UL = 0;
}

// The data memory the interpreter's check run left, which every engine's must equal, word by
// word within one (the outputs are FTOI4 fixed point).
alignas(16) u8 reference[0x4000];
bool haveReference = false;

bool outputsMatchTheInterpreter()
{
    if (!haveReference) {
        std::memcpy(reference, data, sizeof(data));
        haveReference = true;
        return true;
    }
    for (u32 i = 0; i < sizeof(data); i += 4) {
        s32 got, want;
        std::memcpy(&got, data + i, 4);
        std::memcpy(&want, reference + i, 4);
        if (std::llabs(static_cast<long long>(got) - want) > 1) return false;
    }
    return true;
}

struct Run {
    double seconds;
    u64 pairs;
    u64 cycles;
};

Run runKernel(u32 starts)
{
    setUpMachine();
    const u32 cycleStart = VU1.cycleCount;
    const auto start = std::chrono::steady_clock::now();
    for (u32 s = 0; s < starts; ++s) {
        VU1.VI[1].UL = 0;
        VU1.VI[2].UL = 512;
        VU1.VI[3].UL = vertices;
        vu1StartMicro(0);
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const u64 pairs = static_cast<u64>(starts) * (vertices * vuTransformPairsPerVertex + 2);
    return {elapsed.count(), pairs, static_cast<u64>(VU1.cycleCount - cycleStart)};
}

// The check run and five timed runs on the provider in vu1Provider; the best pairs per second, or
// 0 when the kernel did not run as written.
double benchProvider(const char* name, u32 starts)
{
    const Run check = runKernel(1);
    if (VU1.VI[3].UL != 0 || (VU0.VI[REG_VPU_STAT].UL & vpuStatVu1Running) ||
        !vuTransformVertexRight(0, data + 512 * 16) || !outputsMatchTheInterpreter()) {
        std::fprintf(stderr, "vu-bench: the kernel did not run as written on %s\n", name);
        return 0;
    }
    std::printf("%s: pairs per run %llu, VU1 cycles per start %llu\n", name,
                static_cast<unsigned long long>(check.pairs * starts),
                static_cast<unsigned long long>(check.cycles));
    // Other work on the machine only ever slows a run down, so the best run is the figure.
    double bestPairs = 0, bestRatio = 0;
    for (int run = 1; run <= runs; ++run) {
        const Run r = runKernel(starts);
        const double pairsPerSecond = r.pairs / r.seconds;
        const double ratio = r.cycles / r.seconds / vu1Hz;
        std::printf("%s run %d: %.3f s, %.1f million pairs per second, %.3fx real time\n", name, run,
                    r.seconds, pairsPerSecond / 1e6, ratio);
        bestPairs = std::max(bestPairs, pairsPerSecond);
        bestRatio = std::max(bestRatio, ratio);
    }
    std::printf("%s best: %.1f million pairs per second, %.3fx real time\n", name, bestPairs / 1e6,
                bestRatio);
    return bestPairs;
}

const char* const usage =
    "usage: vu-bench [--engine all|interp|svu|mvu] [STARTS]\n"
    "  --engine  the recompiler to time beside the interpreter (all: both; interp: none)\n"
    "  STARTS    kernel starts per timed run (default 200)\n";

[[noreturn]] void usageError(const char* problem)
{
    std::fprintf(stderr, "vu-bench: %s\n%s", problem, usage);
    std::exit(2);
}

struct Options {
    std::string engine = "all";
    u32 starts = defaultStarts;
};

Options parseOptions(int argc, char** argv)
{
    Options o;
    bool startsGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(usage, stdout);
            std::exit(0);
        }
        if (arg == "--engine") {
            if (++i == argc) usageError("--engine takes a value");
            o.engine = argv[i];
            if (o.engine != "all" && o.engine != "interp" && o.engine != "svu" && o.engine != "mvu")
                usageError("--engine is all, interp, svu or mvu");
            continue;
        }
        char* end = nullptr;
        const unsigned long n = std::strtoul(arg.c_str(), &end, 0);
        if (startsGiven || arg.empty() || arg[0] == '-' || *end || n == 0 || n > 0xFFFFFFFFul)
            usageError(("not a number of starts: " + arg).c_str());
        o.starts = static_cast<u32>(n);
        startsGiven = true;
    }
    return o;
}

// The recompiler's five timed runs in place of vu1Provider; false when it did not run as written.
bool benchRecompiler(VuCpuProvider& provider, const char* name, u32 starts, double interpreter)
{
    provider.Reserve();
    provider.Reset();
    VuCpuProvider* const saved = vu1Provider;
    vu1Provider = &provider;
    const double recompiled = benchProvider(name, starts);
    vu1Provider = saved;
    provider.Shutdown();
    if (recompiled == 0) return false;
    std::printf("%s: %.1f times the interpreter\n", name, recompiled / interpreter);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const Options options = parseOptions(argc, argv);
    assembleKernel();
    const double interpreter = benchProvider("interpreter", options.starts);
    if (interpreter == 0) return 1;
    if (options.engine == "interp") return 0;

    // The code caches commit their pages on first touch.
    x86Host.Identify();
    pageFaultCreateSource();
    if (options.engine != "mvu") {
        SuperVu1Provider superVu;
        if (!benchRecompiler(superVu, "superVU", options.starts, interpreter)) return 1;
    }
    if (options.engine != "svu") {
        MicroVu1Provider microVu;
        if (!benchRecompiler(microVu, "microVU", options.starts, interpreter)) return 1;
    }
    return 0;
}
