// The "first frame" program (tests/guest/firstframe.S) for 600 fields under the core thread with
// the project's seven plugins, in two workloads: the program as it is (after its first frame the EE
// idles in a two-instruction loop, as games do) and busy (bench/FirstFrameBusy.S: per field a slice
// of the EE bench's integer kernel and a few thousand vertices transformed by the VU bench's kernel
// on VU1, fed by VIF1 and kicked by path 1). Each runs on three engine sets: the interpreters, the
// recompilers (EE, IOP, microVU on both VU units) with the default speed hacks, and the recompilers
// with the speed hacks off. Prints guest fields per second and their ratio to the console's 59.94;
// the frame limiter never sleeps. The support library's sampling profiler watches the core thread,
// its samples counted against the functions of each unit (from the program's own symbols and line
// table) and the recompilers' code caches; the GS thread's share is its CPU time.
// Self-checks, whatever the speed: the GS paths carry what the program's test worked out (nine
// path-3 and three path-1 quadwords) and the idle program reaches its end; the busy form ran one
// slice a field, its buffer is the host model's after that many passes, path 1 carried every batch
// and VU1's last batch is transformed as the host computes it. With "mtvu" VU1 runs on the VU1
// thread (microVU1's, also for its interpreter).
// Usage: first-frame-bench [fields] [mtvu]
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "BenchUsage.h"
#include "FirstFrameMachine.h"
#include "System/CorePlugins.h"
#include "System/CoreThread.h"
#include "System/CpuProviders.h"
#include "SystemBase/McdComponent.h"
#include "core/memory/VmMemory.h"
#include "Utilities/Profiler.h"
#include "core/base/EeRegisters.h"
#include "core/ee/EeCpuProvider.h"
#include "core/ee/EeVsync.h"
#include "core/gs/GsRing.h"
#include "core/gs/GsThread.h"
#include "core/iop/IopCore.h"
#include "core/memory/EeMemory.h"
#include "core/mtvu/Vu1Worker.h"
#include "core/vu/VuProvider.h"
#include "tests/core/TestBios.h"
#include "tests/integration/FirstFrameImage.h"
#include "tests/core/ee/FakeFrameClock.h"
#include "x86/ee/EeRecompiler.h"
#include "x86/iop/IopRecompiler.h"
#include "x86emitter/HostCpu.h"

namespace
{

// The core thread with its handle, for the profiler.
class BenchCoreThread : public SysCoreThread
{
public:
    pthread_t Handle() const { return m_thread.load(); }
};

// The unit of a source file, by its folder; empty for code outside the console.
std::string unitOf(const std::string& file)
{
    static const char* const units[][2] = {
        {"/core/ee/", "EE"},     {"/core/memory/", "EE memory"}, {"/core/iop/", "IOP"},
        {"/core/vu/", "VU"},     {"/core/vif/", "VIF"},          {"/core/gs/", "GS paths"},
        {"/core/cdvd/", "CDVD"}, {"/x86/", "recompilers"},       {"/System/", "System"},
        {"/common/", "support"},
    };
    for (const auto& u : units)
        if (file.find(u[0]) != std::string::npos) return u[1];
    return "";
}

// Registers one profiler range per function of a unit, named "<unit>#<n>".
void addUnitRanges()
{
    const std::string command = "nm -S -l --defined-only /proc/" + std::to_string(getpid()) + "/exe";
    FILE* nm = popen(command.c_str(), "r");
    if (!nm) return;
    char line[4096];
    u32 n = 0;
    while (std::fgets(line, sizeof(line), nm)) {
        unsigned long address, size;
        char type;
        int used = 0;
        if (std::sscanf(line, "%lx %lx %c %n", &address, &size, &type, &used) < 3) continue;
        if ((type != 'T' && type != 't') || !size) continue;
        const char* tab = std::strchr(line + used, '\t');
        if (!tab) continue;
        const std::string unit = unitOf(tab + 1);
        if (unit.empty()) continue;
        profilerAddRange(wxString::FromUTF8((unit + "#" + std::to_string(n++)).c_str()),
                         reinterpret_cast<const void*>(address), u32(size));
    }
    pclose(nm);
}

// The quadwords the GS thread handed on, by path (0 is path 1).
std::atomic<u32> pathQuadwords[3];

const u32 done = 0x454e4f44; // "DONE" in v0
const u32 vblankCount = 0x1000;
const u32 sliceCount = 0x1100;
const u32 integerBuffer = 0x200000;
const u32 integerBufferBytes = 0x10000;

u32 ramWord(u32 address)
{
    u32 w;
    std::memcpy(&w, eeMemoryArea(eeAreaMainRam) + address, 4);
    return w;
}

// The integer kernel's buffer after the given passes from zero, worked on the host: each
// doubleword x becomes x + 8x, then that xored with its upper half, plus a counter that grows
// by 7 (ADDIU: the low word's sum, sign-extended) at every doubleword.
std::vector<u64> integerModel(u64 passes)
{
    std::vector<u64> buffer(integerBufferBytes / 8, 0);
    u64 counter = 0;
    for (u64 p = 0; p < passes; ++p)
        for (u64& x : buffer) {
            x += x << 3;
            x ^= x >> 32;
            counter = u64(s64(s32(u32(counter) + 7)));
            x += counter;
        }
    return buffer;
}

struct EngineSet {
    const char* name;
    bool recompilers;
    bool speedhacks;
};
const EngineSet engineSets[] = {
    {"interpreters", false, true},
    {"recompilers, default speed hacks", true, true},
    {"recompilers, speed hacks off", true, false},
};

void configure(const EngineSet& set, bool mtvu)
{
    coreConfig.Cpu.Recompiler = RecompilerConfig();
    RecompilerConfig& r = coreConfig.Cpu.Recompiler;
    if (!set.recompilers) r.EnableEE = r.EnableIOP = r.EnableVU0 = r.EnableVU1 = false;
    coreConfig.Speedhacks = SpeedhackConfig();
    if (!set.speedhacks) coreConfig.Speedhacks.bitset = 0;
    // With the interpreter on VU1 as well: microVU1's reservation starts the thread.
    coreConfig.Speedhacks.vuThread = mtvu;
    sysSelectCpuProviders(*sysGetCpuProviderPack());
}

// The profiler reports to the console every few hundred samples and starts a new period: the
// figures are those of the last period, each sample counted once, against a range or a module.
void printProfile()
{
    std::map<std::string, u32> byUnit;
    u32 samples = 0;
    for (const ProfilerRange& r : profilerRanges()) {
        const std::string name = r.name.ToStdString();
        byUnit[name.substr(0, name.find('#'))] += r.hits;
        samples += r.hits;
    }
    const std::vector<ProfilerRange> modules = profilerModules();
    for (const ProfilerRange& m : modules)
        samples += m.hits;
    std::printf("  core thread, the last period's %u samples:\n", samples);
    for (const auto& u : byUnit)
        if (u.second) std::printf("    %-24s %5.1f%%\n", u.first.c_str(), 100.0 * u.second / samples);
    for (const ProfilerRange& m : modules)
        if (m.hits)
            std::printf("    %-24s %5.1f%%\n", m.name.ToStdString().c_str(), 100.0 * m.hits / samples);
    profilerTakeReport(profilerSampleCount());
}

// One boot for the given fields; its fields per second (busy: slices of work a second), or 0 when a
// self-check failed.
double runOnce(bool busy, const EngineSet& set, u32 fields, bool mtvu)
{
    configure(set, mtvu);
    for (std::atomic<u32>& q : pathQuadwords)
        q = 0;
    // The boot resets guest memory; the counts are cleared before it all the same, as the run
    // below reads them from the start.
    sysGetVmMemory().CommitAll();
    std::memset(eeMemoryArea(eeAreaMainRam) + vblankCount, 0, 4);
    std::memset(eeMemoryArea(eeAreaMainRam) + sliceCount, 0, 4);
    const u32 path1Expected = 3 + (busy ? fields * busyBatches * (busyBatchVertices + 1) : 0);
    const u64 gsCpuBefore = gsRingThread.GetCpuTime();
    const u64 vu1CpuBefore = vu1Worker.GetCpuTime();

    BenchCoreThread thread;
    const auto start = std::chrono::steady_clock::now();
    thread.Resume();
    while (!thread.IsRunning() || !thread.Handle())
        usleep(100);
    profilerStart(thread.Handle());
    const auto finished = [&] {
        if (!busy) return ramWord(vblankCount) >= fields;
        return ramWord(sliceCount) == fields && cpuRegs.gpr[2]._u32[0] == done &&
               pathQuadwords[0] >= path1Expected;
    };
    // A machine that stops counting fields for a minute has stopped.
    u32 lastCount = 0;
    auto lastProgress = std::chrono::steady_clock::now();
    bool stuck = false;
    while (!finished()) {
        usleep(200);
        const u32 count = ramWord(vblankCount);
        if (count != lastCount) {
            lastCount = count;
            lastProgress = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - lastProgress > std::chrono::seconds(60)) {
            stuck = true;
            break;
        }
    }
    profilerStop();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const u32 fieldsRun = ramWord(vblankCount);
    const u64 coreCpu = thread.GetCpuTime();
    thread.Suspend(true);
    const u64 gsCpu = gsRingThread.GetCpuTime() - gsCpuBefore;
    const u64 vu1Cpu = mtvu ? vu1Worker.GetCpuTime() - vu1CpuBefore : 0;

    const double rate = fieldsRun / seconds;
    std::printf("first frame, %s, %s, VU1 thread %s (EE %s, IOP %s, VU0 %s, VU1 %s): %u fields in %.2f s, "
                "%.1f fields/s, %.2f x 59.94\n",
                busy ? "busy" : "idle", set.name, mtvu ? "on" : "off",
                eeCpu == &eeRecompilerCpu ? "recompiler" : "interpreter",
                iopCpu == &iopRecompilerCpu ? "recompiler" : "interpreter", vu0Provider->ShortName(),
                vu1Provider->ShortName(), fieldsRun, seconds, rate, rate / 59.94);
    if (busy)
        // With the speed hacks a wait loop or an INTC read skips ahead to the next event, so that fields
        // may pass while a slice runs: the frames of work a second are the figure that counts there.
        std::printf("  busy work: %u slices, %.1f a second, %.2f x 59.94\n", ramWord(sliceCount),
                    ramWord(sliceCount) / seconds, ramWord(sliceCount) / seconds / 59.94);
    printProfile();
    const double total = double(coreCpu + gsCpu + vu1Cpu);
    std::printf("  host CPU time: core thread %.1f%%, GS thread %.1f%%, VU1 thread %.1f%%\n",
                total ? 100.0 * coreCpu / total : 0.0, total ? 100.0 * gsCpu / total : 0.0,
                total ? 100.0 * vu1Cpu / total : 0.0);

    bool right = !stuck && (eeCpu == &eeRecompilerCpu) == set.recompilers &&
                 (iopCpu == &iopRecompilerCpu) == set.recompilers;
    if (stuck) std::fprintf(stderr, "first-frame-bench: no field for a minute (pc %08x)\n", cpuRegs.pc);
    if (pathQuadwords[2] != 9 || pathQuadwords[1] != 0 || pathQuadwords[0] != path1Expected) {
        std::fprintf(stderr, "first-frame-bench: GS paths carried %u, %u, %u quadwords, not %u, 0, 9\n",
                     pathQuadwords[0].load(), pathQuadwords[1].load(), pathQuadwords[2].load(),
                     path1Expected);
        right = false;
    }
    if (busy) {
        const std::vector<u64> model = integerModel(u64(fields) * busyPassesPerField);
        if (ramWord(sliceCount) != fields ||
            std::memcmp(model.data(), eeMemoryArea(eeAreaMainRam) + integerBuffer, integerBufferBytes) != 0) {
            std::fprintf(stderr, "first-frame-bench: %u slices, the integer buffer %s the host's\n",
                         ramWord(sliceCount),
                         ramWord(sliceCount) == fields ? "differs from" : "not compared with");
            right = false;
        }
        for (u32 v = 0; v < busyBatchVertices; v += busyBatchVertices - 1)
            if (!vuTransformVertexRight(v, VU1.dataMem + (busyTagQuadword + 1 + v) * 16)) {
                std::fprintf(stderr, "first-frame-bench: VU1's vertex %u is not transformed right\n", v);
                right = false;
            }
    } else if (cpuRegs.gpr[2]._u32[0] != done) {
        std::fprintf(stderr, "first-frame-bench: the program did not reach its end\n");
        right = false;
    }
    thread.Cancel();
    if (!right) return 0;
    return busy ? ramWord(sliceCount) / seconds : rate;
}

} // namespace

int main(int argc, char** argv)
{
    if (benchAnswersHelp(
            argc, argv,
            "usage: first-frame-bench [FIELDS [mtvu]]\n"
            "Runs the first-frame program idle and busy for FIELDS fields (600) on each\n"
            "engine set and prints fields per second; with \"mtvu\" VU1 runs on its own thread.\n"))
        return 0;
    const u32 fields = argc > 1 ? std::max(1u, u32(std::atoi(argv[1]))) : 600;
    const bool mtvu = argc > 2 && std::strcmp(argv[2], "mtvu") == 0;
    x86Host.QueryCpuid();
    x86Host.ProbeMxcsrMask();
    x86Host.Identify();

    const std::string biosPath = "/tmp/ludra-first-frame-bench-" + std::to_string(getpid()) + ".bin";
    const std::vector<u8> busyImage = firstFrameBusyImage(fields);
    if (busyImage.empty()) {
        std::fprintf(stderr, "cannot read %s, %s or %s\n", LUDRA_FIRST_FRAME_IMAGE, LUDRA_FIRST_FRAME_SYMBOLS,
                     LUDRA_FIRST_FRAME_BUSY_IMAGE);
        return 1;
    }
    coreConfig.FastBoot = false;
    eeFrameLimitClock = FakeFrameClock::clock;
    sysGetVmMemory().ReserveAll();
    SysCpuProviderPack pack;
    sysSetCpuProviderPack(&pack);
    SysCorePlugins plugins;
    loadProjectPlugins(plugins);
    GsRingTap::inspector = [](u32 path, const u8* bytes, u32 size) {
        if (path < 3 && bytes) pathQuadwords[path] += size / 16;
    };

    std::printf("reading the unit ranges from the symbols...\n");
    addUnitRanges();

    bool right = true;
    for (bool busy : {false, true}) {
        if (!writeFirstFrameBios(biosPath, busy ? busyImage : std::vector<u8>())) return 1;
        double interpreters = 0;
        for (const EngineSet& set : engineSets) {
            const double rate = runOnce(busy, set, fields, mtvu);
            right = right && rate > 0;
            if (!set.recompilers)
                interpreters = rate;
            else if (interpreters > 0 && rate > 0)
                std::printf("first frame, %s, %s: %.1f times the interpreters' %s\n", busy ? "busy" : "idle",
                            set.name, rate / interpreters, busy ? "slices a second" : "fields a second");
        }
    }
    GsRingTap::inspector = nullptr;
    SetCorePlugins(nullptr);
    sysSetCpuProviderPack(nullptr);
    std::remove(biosPath.c_str());
    return right ? 0 : 1;
}
