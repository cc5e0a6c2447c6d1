// UNPACK throughput: bytes written to VU memory per second for NUM 256 unpacks through the
// interpreter loop, with the start-up generated mode-0 functions and with the C++ per-vector
// routines (offset mode with a zero row writes the same bytes), and as the recompiler's cached
// whole-unpack programs. A plain memcpy of the same
// bytes is the reference. Once with the source in the cache, once streamed from a buffer far
// larger than the caches (as vertex data comes from main memory). Fails when the three engines
// do not write the same bytes.
//
//   unpack-bench [SECONDS]   (each rate measured for 0.4 s by default)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "BenchUsage.h"
#include "Utilities/VirtualMemory.h"
#include "core/vif/VifUnpack.h"
#include "core/vu/VuCore.h"
#include "x86/unpack/VifUnpackRecompiler.h"
#include "x86/unpack/VifUnpackSSE.h"
#include "x86emitter/HostCpu.h"

namespace
{
using Clock = std::chrono::steady_clock;
double runSeconds = 0.4;
const u32 bytesPerUnpack = 256 * 16;
const u32 streamBytes = 64u << 20;

alignas(16) u8 vuData[0x4000];

struct Case {
    const char* name;
    int vnvl;
    bool masked;
};
const Case cases[] = {
    {"V4-32", 12, false}, {"V3-32", 8, false}, {"V2-16", 5, false},
    {"S-8", 2, false},    {"V4-5", 15, false}, {"V4-32 masked", 12, true},
};

// Where each run's source starts: always the same bytes, or the next bytes of the stream.
struct SourceWalk {
    u8* base;
    u32 span; // 0: the same bytes every time
    u32 offset = 0;
    const u8* Next(u32 bytes)
    {
        if (!span) return base;
        if (offset + bytes + 64 > span) offset = 0;
        const u8* at = base + offset;
        offset += bytes;
        return at;
    }
};

template <typename Body> double gigabytesPerSecond(Body body)
{
    u64 bytes = 0;
    const Clock::time_point start = Clock::now();
    Clock::time_point now = start;
    while (std::chrono::duration<double>(now - start).count() < runSeconds) {
        for (int i = 0; i < 256; ++i)
            body();
        bytes += 256ull * bytesPerUnpack;
        now = Clock::now();
    }
    return bytes / std::chrono::duration<double>(now - start).count() / 1e9;
}

enum class Engine { Interpreter, Compiled };

void setUp(const Case& c, u32 mode)
{
    VifState& vif = vif1State;
    VifRegisterBlock& regs = vif1Regs();
    regs.cycle = 1 | 1 << 8;
    regs.mode = mode;
    regs.mask = 0xE4E4E4E4; // data, row, column, kept
    std::memset(vif.row, 0, sizeof(vif.row));
    for (int i = 0; i < 4; ++i)
        vif.col[i] = 0x100 + i;
    vif.curCmd = 0x60 | (c.masked ? 0x10 : 0) | c.vnvl;
    vif.unsignedFlag = 0;
}

void unpackOne(const u8* source, Engine engine)
{
    vif1Regs().num = 256;
    vif1State.dataPos = 0;
    vif1State.cycle = 0;
    if (engine == Engine::Compiled)
        vifUnpackExecute(1, source);
    else
        vifUnpackInterpLoop(1, source);
}

double unpackRate(const Case& c, u32 mode, SourceWalk walk, Engine engine = Engine::Interpreter)
{
    setUp(c, mode);
    const u32 sourceBytes = 256 * vifElementBytes[c.vnvl];
    return gigabytesPerSecond([&] { unpackOne(walk.Next(sourceBytes), engine); });
}

// The generated functions, the C++ routines and the compiled program write the same bytes.
bool enginesAgree(const Case& c, const u8* source)
{
    const struct {
        u32 mode;
        Engine engine;
    } engines[] = {{0, Engine::Interpreter}, {1, Engine::Interpreter}, {0, Engine::Compiled}};
    std::vector<u8> first;
    for (const auto& e : engines) {
        std::memset(vuData, 0xcc, sizeof(vuData));
        setUp(c, e.mode);
        unpackOne(source, e.engine);
        const std::vector<u8> written(vuData, vuData + sizeof(vuData));
        if (first.empty()) {
            first = written;
        } else if (written != first) {
            std::fprintf(stderr, "unpack-bench: %s: the engines wrote different bytes\n", c.name);
            return false;
        }
    }
    return true;
}

double memcpyRate(SourceWalk walk)
{
    return gigabytesPerSecond([&] {
        std::memcpy(vuData, walk.Next(bytesPerUnpack), bytesPerUnpack);
        asm volatile("" : : "r"(vuData) : "memory");
    });
}

// The floor of one call per vector: the same loop over a function that only returns.
double callFloorRate()
{
    u8* page = static_cast<u8*>(hostAllocExecutablePage());
    if (!page) return 0;
    page[0] = 0xC3; // RET
    const VifUnpackFn volatile ret = reinterpret_cast<VifUnpackFn>(page);
    const double rate = gigabytesPerSecond([&] {
        u32* dest = reinterpret_cast<u32*>(vuData);
        for (int i = 0; i < 256; ++i, dest += 4)
            ret(dest, vuData);
    });
    hostFreeExecutablePage(page);
    return rate;
}

bool table(const char* title, SourceWalk walk)
{
    std::printf("%s\n", title);
    std::printf("  memcpy of %u bytes: %.2f GB/s\n", bytesPerUnpack, memcpyRate(walk));
    std::printf("  %-14s %10s %12s %9s %14s\n", "format", "generated", "C++ routine", "compiled",
                "compiled/gen.");
    for (const Case& c : cases) {
        if (!enginesAgree(c, walk.base)) return false;
        const double generated = unpackRate(c, 0, walk);
        const double routine = unpackRate(c, 1, walk);
        const double compiled = unpackRate(c, 0, walk, Engine::Compiled);
        std::printf("  %-14s %10.2f %12.2f %9.2f %13.1fx\n", c.name, generated, routine, compiled,
                    compiled / generated);
    }
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    if (benchAnswersHelp(argc, argv,
                         "usage: unpack-bench [SECONDS]\n"
                         "Prints the VIF UNPACK throughput of each engine; SECONDS is the time\n"
                         "of each measured rate (0.4).\n"))
        return 0;
    if (argc > 1) runSeconds = std::atof(argv[1]);
    if (!(runSeconds > 0)) {
        std::fprintf(stderr, "unpack-bench: SECONDS must be positive\n");
        return 1;
    }
    x86Host.Identify();
    vifUnpackSseGenerateAll();
    VU1.dataMem = vuData;
    vifUnpackCacheReserve(1);
    vifUnpackCacheReset(1);
    vifUnpackEngine = &vifUnpackRecompilerEngine;
    u8* stream = static_cast<u8*>(std::aligned_alloc(64, streamBytes));
    for (u32 i = 0; i < streamBytes; ++i)
        stream[i] = static_cast<u8>(i * 7 + 3);

    std::printf("UNPACK throughput, NUM 256, GB/s written to VU memory (host SSE4.1: %s)\n\n",
                (x86Host.FeatureBits & x86Feature_SSE41) ? "yes" : "no");
    std::printf("One call per vector to a bare RET: %.2f GB/s equivalent\n\n", callFloorRate());
    // Away from a 4 KB multiple of the VU memory, so that loads do not alias the stores before them.
    const bool agreed =
        table("Source in the cache:", SourceWalk{stream + 0x940, 0}) &&
        table("Source streamed from 64 MB:", SourceWalk{stream + 0x940, streamBytes - 0x1000});
    std::free(stream);
    vifUnpackCacheRelease(1);
    return agreed ? 0 : 1;
}
