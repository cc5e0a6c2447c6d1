// Savestates of the running test machine (the first-frame program under the core thread with the
// project's seven plugins), saved ten times: the pause the download holds, in video frames of
// 59.94 Hz, and the writer thread's CPU time against zlib's compress2 at the default level on the
// same bytes (the writer's yields are sleeps and do not count). Best and median of each.
// Usage: savestate-bench [saves]
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <zlib.h>

#include "BenchUsage.h"
#include "FirstFrameMachine.h"
#include "System/CorePlugins.h"
#include "System/CoreThread.h"
#include "System/SaveState.h"
#include "Utilities/NamedStreams.h"
#include "core/memory/EeMemory.h"
#include "gui/StateArchive.h"
#include "x86emitter/HostCpu.h"

namespace
{
std::atomic<bool> running{false};
void recordingRunLoop()
{
    running = true;
    eeInterpreterCpu.RunLoop();
}
EeCpuProvider benchCpu;

// Keeps the body's own CPU time; its yields sleep.
class TimedWriter : public StateArchiveWriterThread
{
public:
    using StateArchiveWriterThread::StateArchiveWriterThread;
    u64 cpuTicks = 0;

protected:
    void RunTask() override
    {
        StateArchiveWriterThread::RunTask();
        cpuTicks = Threading::CpuTimeOfCurrentThread();
    }
};

// This thread's CPU time for compress2 over every entry of the list.
u64 compressTicks(const ArchiveEntryList& list)
{
    std::vector<Bytef> out;
    const u64 start = Threading::CpuTimeOfCurrentThread();
    for (const ArchiveEntry& entry : list.entries) {
        if (!entry.dataSize) continue;
        uLongf size = compressBound(entry.dataSize);
        out.resize(size);
        compress2(out.data(), &size, list.buffer.GetPtr(int(entry.dataIndex)), entry.dataSize,
                  Z_DEFAULT_COMPRESSION);
    }
    return Threading::CpuTimeOfCurrentThread() - start;
}

void report(const char* what, std::vector<double> values, const char* unit)
{
    std::sort(values.begin(), values.end());
    std::printf("%s: best %.3f%s, median %.3f%s\n", what, values.front(), unit, values[values.size() / 2],
                unit);
}
} // namespace

int main(int argc, char** argv)
{
    if (benchAnswersHelp(argc, argv,
                         "usage: savestate-bench [SAVES]\n"
                         "Saves the running first-frame machine SAVES times (10) and prints the\n"
                         "pause and the writer's compression time against zlib's.\n"))
        return 0;
    const int saves = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    x86Host.QueryCpuid();
    x86Host.ProbeMxcsrMask();

    const std::string folder = "/tmp/ludra-savestate-bench-" + std::to_string(getpid());
    const std::string biosPath = folder + ".bin";
    if (!useFirstFrameBios(biosPath)) return 1;
    useFirstFrameEngines(benchCpu, recordingRunLoop);
    SysCorePlugins plugins;
    loadProjectPlugins(plugins);

    SysCoreThread thread;
    thread.Resume();
    while (!running)
        usleep(100);
    // Some fields in, so that the machine has a state worth saving.
    const u32* vblanks = reinterpret_cast<const u32*>(eeMemoryArea(eeAreaMainRam) + 0x1000);
    while (*vblanks < 30)
        usleep(200);

    const std::string file = folder + ".p2s";
    std::vector<double> pauseFrames, ratios;
    for (int i = 0; i < saves; ++i) {
        auto list = std::make_shared<ArchiveEntryList>();
        SysExecEvent_DownloadState download(list);
        // The hold is the download's work on the paused machine, not the wait for the core thread
        // to reach its next pause point (the machine runs on during that wait). Without an
        // executor the download leaves the machine paused.
        thread.Pause();
        const auto start = std::chrono::steady_clock::now();
        download.RunGuarded();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        thread.Resume();
        if (!list->complete) {
            std::fprintf(stderr, "the download failed\n");
            return 1;
        }
        pauseFrames.push_back(seconds * 59.94);

        TimedWriter writer(openStateArchive(wxString::FromUTF8((file + ".tmp").c_str())), list,
                           wxString::FromUTF8(file.c_str()));
        writer.Start();
        writer.Block();
        const u64 reference = compressTicks(*list);
        if (!writer.cpuTicks || !reference) {
            std::fprintf(stderr, "the writer failed\n");
            return 1;
        }
        ratios.push_back(double(writer.cpuTicks) / double(reference));
    }
    std::FILE* archive = std::fopen(file.c_str(), "rb");
    long archiveBytes = -1;
    if (archive && std::fseek(archive, 0, SEEK_END) == 0) archiveBytes = std::ftell(archive);
    if (archive) std::fclose(archive);
    if (archiveBytes <= 0) {
        std::fprintf(stderr, "the writer left no archive at %s\n", file.c_str());
        return 1;
    }
    std::printf("savestate of the first-frame machine, %d saves, archive %ld bytes\n", saves, archiveBytes);
    report("download pause (frames of 59.94 Hz, target <= 3)", pauseFrames, "");
    report("writer CPU time / compress2 at the default level (target <= 1.25)", ratios, "x");

    thread.Cancel();
    SetCorePlugins(nullptr);
    std::remove(biosPath.c_str());
    std::remove(file.c_str());
    return 0;
}
