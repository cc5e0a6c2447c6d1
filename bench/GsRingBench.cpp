// GIF throughput from EE memory to a GS plugin: path-3 submits of IMAGE packets through the GIF
// unit, the ring and the real GS thread to the project's null GS library. Prints GIF bytes per
// second for 64 KB packets and packets per second for 256-byte packets, best of five runs each,
// and fails unless the plugin counted every quadword sent.
//
//   gs-ring-bench [ROUNDS]   (16 by default: each run sends 16 MB of large packets ROUNDS times)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "BenchUsage.h"
#include "SystemBase/CoreConfig.h"
#include "core/gs/GifUnit.h"
#include "core/gs/GsPrivRegs.h"
#include "core/gs/GsRing.h"
#include "core/gs/GsThread.h"
#include "core/memory/EeMemory.h"
#include "tests/core/gs/NullGsPlugin.h"

namespace
{

// Packets of packetBytes (one IMAGE tag and its data) laid out one after another in main RAM.
u8* layOut(u32 packetBytes, u32 count)
{
    u8* ram = eeMemoryArea(eeAreaMainRam);
    const u32 qwc = packetBytes / 16 - 1;
    for (u32 i = 0; i < count; ++i) {
        u32* tag = reinterpret_cast<u32*>(ram + i * packetBytes);
        tag[0] = qwc | 0x8000; // NLOOP, EOP
        tag[1] = 2u << 26;     // FLG IMAGE
        tag[2] = tag[3] = 0;
        for (u32 w = 4; w < packetBytes / 4; ++w)
            tag[w] = i * 0x9e3779b9u + w;
    }
    return ram;
}

// Seconds for rounds passes over the packets, until the GS thread has taken the last one.
double run(const u8* packets, u32 packetBytes, u32 count, u32 rounds)
{
    const auto start = std::chrono::steady_clock::now();
    for (u32 r = 0; r < rounds; ++r)
        for (u32 i = 0; i < count; ++i)
            gifUnit.SubmitTransfer(GifTransferDma, packets + size_t(i) * packetBytes, packetBytes, true);
    gsRingWaitGs(false);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double best(const u8* packets, u32 packetBytes, u32 count, u32 rounds)
{
    double fastest = 1e30;
    for (int i = 0; i < 5; ++i) {
        const double t = run(packets, packetBytes, count, rounds);
        if (t < fastest) fastest = t;
    }
    return fastest;
}

} // namespace

int main(int argc, char** argv)
{
    if (benchAnswersHelp(argc, argv,
                         "usage: gs-ring-bench [ROUNDS]\n"
                         "Sends GIF packets through the GS ring to the null GS library and prints\n"
                         "bytes and packets per second; each run sends 16 MB of large packets\n"
                         "ROUNDS times (16).\n"))
        return 0;
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 16;
    if (rounds <= 0) {
        std::fprintf(stderr, "gs-ring-bench: ROUNDS must be positive\n");
        return 1;
    }
    EeMainMemoryBlock memory;
    memory.Reserve(eeMemoryHostBase);
    memory.Commit();
    NullGsPlugin plugin;
    if (!plugin.Load(LUDRA_NULL_GS)) {
        std::fprintf(stderr, "cannot load %s\n", LUDRA_NULL_GS);
        return 1;
    }
    coreConfig = CoreConfig();
    gifUnit.ResetState(false);
    gsCsr() = gsCsrResetValue;
    gsRingAwaitPluginOpen();

    // 16 MB of 64 KB packets, sent ROUNDS times a run: 256 MB by default.
    const u32 large = 0x10000, largeCount = 256, largeRounds = u32(rounds);
    const u8* packets = layOut(large, largeCount);
    run(packets, large, largeCount, 1);
    const double tLarge = best(packets, large, largeCount, largeRounds);
    const double bytes = double(large) * largeCount * largeRounds;
    std::printf("gs-ring-bench: 64 KB IMAGE packets: %.2f GB/s of GIF data (best of 5, %.0f MB a run)\n",
                bytes / tLarge / 1e9, bytes / (1 << 20));

    // 256-byte packets: 64K of them, ROUNDS / 2 times a run.
    const u32 small = 256, smallCount = 0x10000, smallRounds = u32(rounds + 1) / 2;
    packets = layOut(small, smallCount);
    run(packets, small, smallCount, 1);
    const double tSmall = best(packets, small, smallCount, smallRounds);
    std::printf("gs-ring-bench: 256-byte IMAGE packets: %.2f million packets/s (%.2f GB/s, best of 5)\n",
                double(smallCount) * smallRounds / tSmall / 1e6,
                double(small) * smallCount * smallRounds / tSmall / 1e9);

    gsRingWaitGs(false);
    gsRingThread.Cancel(true);
    // The plugin's state begins with its quadword counts; its size is the plugin's to say.
    PluginFreezeData data = {0, nullptr};
    if (plugin.freeze(FreezeMode_Size, &data) != 0 || data.size < int(sizeof(u32))) {
        std::fprintf(stderr, "the GS plugin gave no state size\n");
        return 1;
    }
    std::vector<u8> state(size_t(data.size));
    data.data = reinterpret_cast<s8*>(state.data());
    if (plugin.freeze(FreezeMode_Save, &data) != 0) {
        std::fprintf(stderr, "the GS plugin's state could not be saved\n");
        return 1;
    }
    u32 counts[1];
    std::memcpy(counts, state.data(), sizeof(counts));
    const double expected = (double(large) * largeCount * (largeRounds * 5 + 1) +
                             double(small) * smallCount * (smallRounds * 5 + 1)) /
                            16;
    // The null plugin's count is 32 bits: it wraps.
    if (counts[0] != u32(u64(expected))) {
        std::fprintf(stderr, "the GS received %u quadwords, not %.0f\n", counts[0], expected);
        return 1;
    }
    plugin.Unload();
    memory.Release();
    return 0;
}
