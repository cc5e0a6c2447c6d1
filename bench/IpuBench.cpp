// IPU macroblock benchmark: decodes encoder streams of moderate density (about a dozen coded
// coefficients a block, a quantiser change every fourth macroblock) with IDEC at 32 and 16 bits
// a pixel and with BDEC, through ipuCommandStart and ipuRunCommand, feeding the input FIFO and
// draining the output FIFO as the DMA channels do. Prints macroblocks per second for each of
// five runs and the best of them, in the thread's CPU time (the machine may be shared). Not a
// test: timings vary.
//
//   ipu-bench [MACROBLOCKS]
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <vector>

#include "BenchUsage.h"
#include "core/ipu/IpuCommands.h"
#include "core/ipu/IpuState.h"
#include "tests/core/ipu/IpuEncoder.h"
#include "tests/tools/EeRunner.h"

namespace
{

const int runs = 5;

double cpuSeconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec * 1e-9;
}
// A 640 x 448 frame.
const int defaultMacroblocks = 40 * 28;

// One slice of intra macroblocks.
std::vector<u8> idecSlice(int macroblocks)
{
    Lcg rnd{2024};
    MpegWriter w;
    for (int mb = 0; mb < macroblocks; ++mb) {
        if (mb) w.increment(1);
        const bool quantiser = mb % 4 == 0;
        w.intraType(quantiser);
        if (quantiser) w.quantiser(2 + rnd(20));
        randomIntraMacroblock(w, rnd, {false, false});
    }
    w.startCode(0x01);
    return w.bytes(2);
}

// Intra macroblocks one after the other, one BDEC each.
std::vector<u8> bdecMacroblocks(int macroblocks)
{
    Lcg rnd{4048};
    MpegWriter w;
    for (int mb = 0; mb < macroblocks; ++mb)
        randomIntraMacroblock(w, rnd, {false, false});
    w.startCode(0x01);
    return w.bytes(2);
}

void prepare()
{
    ipuResetAll();
    for (int i = 0; i < 64; ++i)
        ipuDecoderState.intraWeights[i] = static_cast<u8>(8 + i / 2);
}

// Runs the command to its end, moving data as the channels would; returns the quadwords out.
size_t runCommand(u32 command, const std::vector<u8>& stream, size_t& fed)
{
    const size_t quadwords = stream.size() / 16;
    auto feed = [&] {
        fed +=
            static_cast<size_t>(ipuInFifoWrite(static_cast<u32>(quadwords - fed), stream.data() + 16 * fed));
    };
    u8 sink[16 * 8];
    size_t out = 0;
    feed();
    ipuCommandStart(command);
    while (ipuReg(IpuReg::Ctrl) & ipuCtrlBusy) {
        const u32 ready = (ipuReg(IpuReg::Ctrl) & ipuCtrlOfc) >> 4;
        ipuOutFifoRead(ready, sink);
        out += ready;
        feed();
        ipuRunCommand();
    }
    const u32 ready = (ipuReg(IpuReg::Ctrl) & ipuCtrlOfc) >> 4;
    ipuOutFifoRead(ready, sink);
    return out + ready;
}

double idecRun(const std::vector<u8>& stream, int macroblocks, bool rgb16)
{
    prepare();
    size_t fed = 0;
    const double start = cpuSeconds();
    const size_t out = runCommand(0x10000000 | (rgb16 ? 1u << 27 : 0) | (8u << 16), stream, fed);
    const double elapsed = cpuSeconds() - start;
    if (out != size_t(macroblocks) * (rgb16 ? 32 : 64)) throw std::runtime_error("IDEC output is short");
    return elapsed;
}

double bdecRun(const std::vector<u8>& stream, int macroblocks)
{
    prepare();
    size_t fed = 0;
    size_t out = 0;
    const double start = cpuSeconds();
    for (int mb = 0; mb < macroblocks; ++mb)
        out += runCommand(0x28080000, stream, fed);
    const double elapsed = cpuSeconds() - start;
    if (out != size_t(macroblocks) * 48) throw std::runtime_error("BDEC output is short");
    return elapsed;
}

template <typename Run> void measure(const char* name, int macroblocks, Run run)
{
    double best = 0;
    for (int i = 0; i < runs; ++i) {
        const double seconds = run();
        const double rate = macroblocks / seconds;
        best = std::max(best, rate);
        std::printf("%s run %d: %.0f macroblocks/s\n", name, i + 1, rate);
    }
    std::printf("%s best of %d: %.0f macroblocks/s\n", name, runs, best);
}

} // namespace

int main(int argc, char** argv)
{
    if (benchAnswersHelp(argc, argv,
                         "usage: ipu-bench [MACROBLOCKS]\n"
                         "Decodes encoder streams with IDEC and BDEC and prints macroblocks per second.\n"))
        return 0;
    try {
        const int macroblocks = argc > 1 ? std::atoi(argv[1]) : defaultMacroblocks * 10;
        if (macroblocks <= 0) throw std::invalid_argument("MACROBLOCKS must be positive");
        eeRunnerResetMachine();
        const std::vector<u8> slice = idecSlice(macroblocks);
        const std::vector<u8> blocks = bdecMacroblocks(macroblocks);
        std::printf("%d macroblocks: IDEC slice %zu bytes, BDEC stream %zu bytes\n", macroblocks,
                    slice.size(), blocks.size());
        measure("IDEC RGB32", macroblocks, [&] { return idecRun(slice, macroblocks, false); });
        measure("IDEC RGB16", macroblocks, [&] { return idecRun(slice, macroblocks, true); });
        measure("BDEC", macroblocks, [&] { return bdecRun(blocks, macroblocks); });
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ipu-bench: %s\n", e.what());
        return 1;
    }
}
