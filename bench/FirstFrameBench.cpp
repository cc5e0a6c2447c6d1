// The "first frame" program (tests/guest/firstframe.S) for 600 fields on the interpreters, under
// the core thread with the project's seven plugins: guest fields per second and their ratio to
// the console's 59.94. The frame limiter never sleeps. The support library's sampling profiler
// watches the core thread, its samples counted against the functions of each unit (from the
// program's own symbols and line table); the GS thread's share is its CPU time.
// With "mtvu" VU1 runs on the VU1 thread (the microVU1 provider, which starts it).
// Usage: first-frame-bench [fields] [mtvu]
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "FirstFrameMachine.h"
#include "System/CorePlugins.h"
#include "System/CoreThread.h"
#include "SystemBase/McdComponent.h"
#include "core/memory/VmMemory.h"
#include "Utilities/Profiler.h"
#include "core/ee/EeCpuProvider.h"
#include "core/ee/EeRegisters.h"
#include "core/ee/EeVsync.h"
#include "core/gs/GsThread.h"
#include "core/iop/IopCore.h"
#include "core/memory/EeMemory.h"
#include "core/mtvu/Vu1Worker.h"
#include "core/vu/VuProvider.h"
#include "tests/core/TestBios.h"
#include "tests/integration/FirstFrameImage.h"
#include "tests/core/ee/FakeFrameClock.h"
#include "x86/microVU/MicroVuProvider.h"
#include "x86emitter/HostCpu.h"

namespace
{

std::atomic<bool> running{false};
pthread_t coreThread;
void recordingRunLoop()
{
    coreThread = pthread_self();
    running = true;
    eeInterpreterCpu.RunLoop();
}
EeCpuProvider benchCpu;

// The unit of a source file, by its folder; empty for code outside the console.
std::string unitOf(const std::string& file)
{
    static const char* const units[][2] = {
        {"/core/ee/", "EE"},     {"/core/memory/", "EE memory"}, {"/core/iop/", "IOP"},
        {"/core/vu/", "VU"},     {"/core/vif/", "VIF"},          {"/core/gs/", "GS paths"},
        {"/core/cdvd/", "CDVD"}, {"/System/", "System"},         {"/common/", "support"},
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

} // namespace

int main(int argc, char** argv)
{
    const u32 fields = argc > 1 ? u32(std::atoi(argv[1])) : 600;
    const bool mtvu = argc > 2 && std::strcmp(argv[2], "mtvu") == 0;
    x86Host.QueryCpuid();
    x86Host.ProbeMxcsrMask();

    const std::string biosPath = "/tmp/ludra-first-frame-bench-" + std::to_string(getpid()) + ".bin";
    if (!useFirstFrameBios(biosPath)) return 1;
    useFirstFrameEngines(benchCpu, recordingRunLoop);
    MicroVu1Provider microVu1;
    if (mtvu) {
        // VU1's interpreter on the VU1 thread, which microVU1's reservation starts.
        coreConfig.Cpu.Recompiler.EnableVU1 = false;
        coreConfig.Cpu.Recompiler.UseMicroVU1 = true;
        coreConfig.Speedhacks.vuThread = true;
        x86Host.Identify();
        microVu1.Reserve();
    }

    SysCorePlugins plugins;
    loadProjectPlugins(plugins);

    std::printf("reading the unit ranges from the symbols...\n");
    addUnitRanges();

    SysCoreThread thread;
    const auto start = std::chrono::steady_clock::now();
    thread.Resume();
    while (!running)
        usleep(100);
    profilerStart(coreThread);
    const u32* vblanks = reinterpret_cast<const u32*>(eeMemoryArea(eeAreaMainRam) + 0x1000);
    while (*vblanks < fields)
        usleep(200);
    const u32 samples = profilerSampleCount();
    std::vector<ProfilerRange> ranges = profilerRanges();
    std::vector<ProfilerRange> modules = profilerModules();
    profilerStop();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const u32 done = *vblanks;
    const u64 coreCpu = thread.GetCpuTime();
    const u64 gsCpu = gsRingThread.GetCpuTime();
    const u64 vu1Cpu = mtvu ? vu1Worker.GetCpuTime() : 0;
    thread.Suspend(true);

    const double rate = done / seconds;
    std::printf(
        "first frame, %u fields on the interpreters, VU1 thread %s: %.2f s, %.1f fields/s, %.2f x 59.94\n",
        done, mtvu ? "on" : "off", seconds, rate, rate / 59.94);
    std::map<std::string, u32> byUnit;
    u32 inRanges = 0;
    for (const ProfilerRange& r : ranges) {
        const std::string name = r.name.ToStdString();
        byUnit[name.substr(0, name.find('#'))] += r.hits;
        inRanges += r.hits;
    }
    std::printf("core thread: %u samples\n", samples);
    for (const auto& u : byUnit)
        if (u.second)
            std::printf("  %-10s %5.1f%%\n", u.first.c_str(), samples ? 100.0 * u.second / samples : 0.0);
    for (const ProfilerRange& m : modules)
        if (m.hits)
            std::printf("  %-10s %5.1f%%\n", m.name.ToStdString().c_str(),
                        samples ? 100.0 * m.hits / samples : 0.0);
    std::printf("(console code outside the listed units and the program's own: %.1f%%)\n",
                samples ? 100.0 * (samples - inRanges) / samples : 0.0);
    const double total = double(coreCpu + gsCpu + vu1Cpu);
    std::printf("host CPU time: core thread %.1f%%, GS thread %.1f%%, VU1 thread %.1f%%\n",
                total ? 100.0 * coreCpu / total : 0.0, total ? 100.0 * gsCpu / total : 0.0,
                total ? 100.0 * vu1Cpu / total : 0.0);
    thread.Cancel();
    if (mtvu) microVu1.Shutdown();
    SetCorePlugins(nullptr);
    std::remove(biosPath.c_str());
    return 0;
}
