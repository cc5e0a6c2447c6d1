// vu-run: loads a raw micro-program image (and optionally a data image) into VU0 or VU1, runs it
// on the unit's interpreter provider until the program ends or a pair limit, and prints the
// unit's registers, its counters, what XGKICK handed to path 1 and why it stopped. How anyone
// reproduces a VU program:
//
//   vu-run [--engine interp|mvu|svu] [--unit 0|1] [--data FILE] [--load OFFSET] [--pc ADDRESS]
//          [--limit PAIRS] [--set viN=VALUE] [--set vfN=X,Y,Z,W] [--set acc=X,Y,Z,W]... IMAGE
//
// With --engine mvu the program runs on the unit's VU recompiler instead, in one Execute with the
// limit as its budget of VU cycles, and the pairs line gives the cycles used (the recompiler counts
// no pairs). --engine svu does the same on the older VU recompiler. On VU0 a run stops at a program
// end or where the engine checks its budget (microVU at the first block start past it, superVU at
// branches and jumps); VU1 runs its program to the end whatever the limit, as the recompilers run
// it in the machine.
//
// Numbers may be decimal or 0x-prefixed hex; a VF or ACC lane with a '.' is a float, otherwise
// its bit pattern. The image goes to micro memory at OFFSET (0 unless --load says otherwise) and
// runs from ADDRESS (a byte address, 0 unless --pc says otherwise). VU1 is the default unit.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "core/gs/GifUnit.h"
#include "core/gs/GsRing.h"
#include "core/vif/VifState.h"
#include "core/vu/VuProvider.h"
#include "tests/tools/EeRunner.h"
#include "tests/tools/RunnerCommandLine.h"
#include "Utilities/PageFaultSource.h"
#include "x86/microVU/MicroVuProvider.h"
#include "x86/sVU/SuperVuProvider.h"
#include "x86emitter/HostCpu.h"

namespace
{
const char* const usage =
    "vu-run [--engine interp|mvu|svu] [--unit 0|1] [--data FILE] [--load OFFSET] [--pc ADDRESS] [--limit "
    "PAIRS] "
    "[--set viN=VALUE] [--set vfN=X,Y,Z,W] [--set acc=X,Y,Z,W]... IMAGE (with mvu and svu the limit and the "
    "pairs line count VU cycles, and VU1 runs to its program end)";

alignas(16) u8 micro[0x4000];
alignas(16) u8 data[0x4000];

u32 xgkickBytes;
u32 xgkickSum;

void countPathOne(u32 path, const u8* bytes, u32 size)
{
    if (path != 0) return;
    xgkickBytes += size;
    for (u32 i = 0; i < size; ++i)
        xgkickSum += bytes[i];
}

u32 lane(const std::string& text)
{
    if (text.find('.') == std::string::npos) return static_cast<u32>(runnerNumber(text));
    char* end = nullptr;
    const float f = std::strtof(text.c_str(), &end);
    if (*end) runnerUsageError("not a float");
    return bitCast<u32>(f);
}

void setVector(VuVector& v, const std::string& text)
{
    size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        const size_t comma = text.find(',', start);
        if ((i < 3) != (comma != std::string::npos)) runnerUsageError("a vector takes X,Y,Z,W");
        v.UL[i] = lane(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        start = comma + 1;
    }
}

int registerNumber(const std::string& name, size_t prefix, int last)
{
    const int n = static_cast<int>(runnerNumber(name.substr(prefix)));
    if (n < 0 || n > last) runnerUsageError("no such register");
    return n;
}

void assign(VuCoreState& vu, const std::string& name, const std::string& value)
{
    if (name == "acc")
        setVector(vu.ACC, value);
    else if (name.rfind("vf", 0) == 0 && name.size() > 2)
        setVector(vu.VF[registerNumber(name, 2, 31)], value);
    else if (name.rfind("vi", 0) == 0 && name.size() > 2)
        vu.VI[registerNumber(name, 2, 31)].UL = static_cast<u32>(runnerNumber(value));
    else
        runnerUsageError("--set takes viN, vfN or acc");
}

void loadInto(u8* memory, u32 size, u32 offset, const std::string& path)
{
    const GuestImage image = GuestImage::Load(path);
    if (offset > size || image.bytes.size() > size - offset)
        throw std::runtime_error("the image does not fit the unit's memory: " + path);
    std::memcpy(memory + offset, image.bytes.data(), image.bytes.size());
}

void printVector(const char* name, int n, const VuVector& v)
{
    if (n >= 0)
        std::printf("%s%02d", name, n);
    else
        std::printf("%s", name);
    std::printf(" %08x %08x %08x %08x\n", v.UL[0], v.UL[1], v.UL[2], v.UL[3]);
}

void printState(const VuCoreState& vu, u64 pairs, bool ended)
{
    for (int i = 0; i < 32; ++i)
        printVector("vf", i, vu.VF[i]);
    for (int i = 0; i < 16; ++i)
        std::printf("vi%02d %04x\n", i, vu.VI[i].US[0]);
    printVector("acc", -1, vu.ACC);
    std::printf("status %08x\nmac %08x\nclip %08x\n", vu.VI[REG_STATUS].UL, vu.VI[REG_MAC].UL,
                vu.VI[REG_CLIP].UL);
    std::printf("r %08x\ni %08x\nq %08x\np %08x\n", vu.VI[REG_R].UL, vu.VI[REG_I].UL, vu.VI[REG_Q].UL,
                vu.VI[REG_P].UL);
    std::printf("tpc %08x\ncycle %u\npairs %llu\n", vu.VI[REG_TPC].UL, vu.cycleCount,
                static_cast<unsigned long long>(pairs));
    std::printf("xgkick %u bytes, checksum %08x\n", xgkickBytes, xgkickSum);
    std::printf("stop %s\n", ended ? "end" : "limit");
}
} // namespace

int main(int argc, char** argv)
{
    const RunnerCommandLine options =
        parseRunnerCommandLine(argc, argv, "vu-run", usage, {"--engine", "--unit", "--data"}, true);
    const auto engine = options.toolOptions.find("--engine");
    const std::string engineName = engine == options.toolOptions.end() ? "interp" : engine->second;
    const bool recompiler = engineName == "mvu" || engineName == "svu";
    if (!recompiler && engineName != "interp") runnerUsageError("--engine is interp, mvu or svu");
    const auto unitOption = options.toolOptions.find("--unit");
    const u64 unitNumber = unitOption == options.toolOptions.end() ? 1 : runnerNumber(unitOption->second);
    if (unitNumber > 1) runnerUsageError("--unit takes 0 or 1");
    const int unit = static_cast<int>(unitNumber);
    const u32 size = unit ? 0x4000 : 0x1000;
    try {
        VuCoreState& vu = unit ? VU1 : VU0;
        std::memset(&VU0, 0, sizeof(VU0));
        std::memset(&VU1, 0, sizeof(VU1));
        VU0.VF[0].F[3] = VU1.VF[0].F[3] = 1.0f;
        vu.microMem = micro;
        vu.dataMem = data;
        loadInto(micro, size, options.loadGiven ? options.load : 0, options.image);
        const auto dataOption = options.toolOptions.find("--data");
        if (dataOption != options.toolOptions.end()) loadInto(data, size, 0, dataOption->second);
        for (const auto& [name, value] : options.assignments)
            assign(vu, name, value);
        vu.VI[REG_TPC].UL = options.pcGiven ? options.pc : 0;
        gifUnit.ResetState(false);
        GsRingTap::inspector = countPathOne;

        if (recompiler) {
            x86Host.Identify();
            pageFaultCreateSource();
            std::unique_ptr<VuCpuProvider> provider;
            if (engineName == "svu" && unit)
                provider = std::make_unique<SuperVu1Provider>();
            else if (engineName == "svu")
                provider = std::make_unique<SuperVu0Provider>();
            else if (unit)
                provider = std::make_unique<MicroVu1Provider>();
            else
                provider = std::make_unique<MicroVu0Provider>();
            provider->Reserve();
            provider->Reset();
            vpuStat() = provider->RunningBit();
            const u64 budget = std::min<u64>(options.limit, 0x7FFFFFFF);
            provider->Execute(static_cast<s32>(budget));
            GsRingTap::consume();
            const bool ended = !provider->Running();
            printState(vu, vu.cycleCount, ended);
            provider->Shutdown();
            return 0;
        }

        VuCpuProvider& provider = unit ? *vu1Provider : *vu0Provider;
        vpuStat() = provider.RunningBit();
        u64 pairs = 0;
        // One pair per Execute, to count them; a branch or an end still pending when the
        // running bit clears gets its extra pair, as in one long Execute.
        while (pairs < options.limit && provider.Running()) {
            provider.Execute(1);
            ++pairs;
            GsRingTap::consume();
        }
        const bool ended = !provider.Running();
        if (ended && pairs < options.limit && (vu.branchDelay || vu.endCountdown)) {
            provider.Execute(1);
            ++pairs;
        }
        printState(vu, pairs, ended);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vu-run: %s\n", error.what());
    }
    return 1;
}
