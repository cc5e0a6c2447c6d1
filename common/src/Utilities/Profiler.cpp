/*
 * Samples where one or two threads are executing and reports the share of time spent in registered
 * code ranges and in loaded modules. A sampling thread queues a signal to each target; the handler
 * there pushes the interrupted instruction pointer into a ring, which the sampling thread empties
 * on its next round. An address is matched against the ranges first, and one from the emulation
 * thread that fits none is counted for its module. Once enough samples are in, the counts are
 * turned into text and reset. Ranges and modules have separate locks, which are not held together.
 */
#include "Utilities/Profiler.h"

#include <link.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "Utilities/Console.h"
#include "Utilities/FastFormat.h"
#include "Utilities/StringHelpers.h"

namespace
{
// A plain lock, never one that yields to the GUI: the sampler holds it for a few compares.
std::mutex& rangeLock()
{
    static std::mutex lock;
    return lock;
}
// Reads and changes of the ranges are made under rangeLock.
std::vector<ProfilerRange>& registry()
{
    static std::vector<ProfilerRange> ranges;
    return ranges;
}

// Names whose ranges the report leaves out; kept apart from the ranges so that a unit can say so
// before or after its range is registered.
std::set<wxString>& hiddenNames()
{
    static std::set<wxString> names;
    return names;
}

// The caller holds rangeLock already; the lock is not recursive, so taking it here would hang
// profilerAddRange.
bool hasRangeLocked(const wxString& name)
{
    for (const ProfilerRange& range : registry())
        if (range.name == name) return true;
    return false;
}

// Modules belong to the sampling thread; the lock only keeps callers on other threads honest.
std::mutex& moduleLock()
{
    static std::mutex lock;
    return lock;
}
std::map<std::string, ProfilerRange>& moduleTable()
{
    static std::map<std::string, ProfilerRange> modules;
    return modules;
}

wxString percentLine(const wxString& name, u32 hits, u32 samples)
{
    // Without samples the share is 0 instead of a division by zero. 50 hits in 501 samples print
    // as 9.98%.
    const double percent = samples ? hits * 100.0 / samples : 0.0;
    FastFormatWide line;
    line.Write(L"| %s: %2.2f%% |", name.wc_str(), percent);
    return line.ToString();
}

std::vector<ProfilerRange> modulesByHits()
{
    std::vector<ProfilerRange> modules;
    for (const auto& entry : moduleTable())
        modules.push_back(entry.second);
    // The caller holds moduleLock. The sort is stable, so modules with equal hits stay in the path
    // order of the map.
    std::stable_sort(modules.begin(), modules.end(),
                     [](const ProfilerRange& a, const ProfilerRange& b) { return a.hits > b.hits; });
    return modules;
}

// ---------------------------------------------------------------------------------------
// Module extents from the dynamic loader

struct ModuleSearch {
    uptr address;
    bool found;
    std::string path;
    uptr base;
    uptr end; // exclusive
};

// Callback of dl_iterate_phdr: returning 0 moves on to the next module, 1 ends the walk. The
// address must lie in a loaded segment, but the extent reported spans them all: segments
// 0x1000-0x2000 and 0x3000-0x3800 give base 0x1000 and end 0x3800, while 0x2800 in the gap is not
// a match.
int findModule(dl_phdr_info* info, size_t, void* data)
{
    ModuleSearch& search = *static_cast<ModuleSearch*>(data);
    uptr low = ~uptr(0);
    uptr high = 0;
    bool holds = false;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD) continue;
        const uptr start = info->dlpi_addr + segment.p_vaddr;
        const uptr stop = start + segment.p_memsz;
        low = std::min(low, start);
        high = std::max(high, stop);
        if (search.address >= start && search.address < stop) holds = true;
    }
    if (!holds) return 0;
    search.found = true;
    search.path = info->dlpi_name ? info->dlpi_name : "";
    search.base = low;
    search.end = high;
    return 1;
}

// The loader names the main program with an empty string.
std::string programPath()
{
    char path[4096];
    // readlink writes no terminator, so the string is built from the returned length. A failure
    // gives an empty path.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0) return std::string();
    return std::string(path, static_cast<size_t>(length));
}

ProfilerRange describeModule(uptr address, std::string& path)
{
    ModuleSearch search{address, false, std::string(), 0, 0};
    dl_iterate_phdr(findModule, &search);

    ProfilerRange module;
    module.hits = 0;
    if (!search.found) {
        path.clear();
        // An address in no module gets a range of one byte, with base and end equal, and an empty
        // path as its key.
        module.base = reinterpret_cast<const u8*>(address);
        module.length = 1;
        module.end = module.base;
        module.name = L"[Unknown]";
        return module;
    }
    path = search.path.empty() ? programPath() : search.path;
    module.base = reinterpret_cast<const u8*>(search.base);
    module.length = static_cast<u32>(search.end - search.base);
    // The range's end is inclusive while the search's is not: base 0x1000 and end 0x3800 give
    // length 0x2800 and a last byte at 0x37FF.
    module.end = module.base + module.length - 1;
    const size_t slash = path.rfind('/');
    const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    module.name = file.empty() ? wxString(L"[Unknown]") : utf8ToWxString(file.c_str());
    return module;
}

// ---------------------------------------------------------------------------------------
// Sampling: the sampler signals each sampled thread, whose handler records the instruction
// pointer it was interrupted at into a ring that only that handler fills.

const int sampleSignal = SIGPROF;
const int sampleIntervalMs = 5;
// The sampler reports when the count exceeds this, so at 501. With at most one request to the
// emulation thread per 5 ms round, that takes about 2.5 seconds or more.
const u32 samplesPerReport = 500;

// Ring for one producer, the signal handler, and one consumer, the sampling thread. Head and tail
// only count upwards and are reduced modulo the capacity when a slot is accessed, so equal
// counters mean empty and a difference of 64 means full.
class SampleRing
{
public:
    // Called in the signal handler: lock-free, and a full ring just drops the sample.
    void Push(uptr ip)
    {
        const u32 head = m_head.load(std::memory_order_relaxed);
        // The unsigned difference survives wrap-around: head 3 and tail 0xFFFFFFFE give 5 filled
        // slots. The acquire pairs with the release in Pop, so a slot is reused only after it has
        // been read.
        if (head - m_tail.load(std::memory_order_acquire) >= capacity) return;
        m_slots[head % capacity] = ip;
        // Published after the slot is written; the other order would let Pop read a stale address.
        m_head.store(head + 1, std::memory_order_release);
    }
    bool Pop(uptr& ip)
    {
        const u32 tail = m_tail.load(std::memory_order_relaxed);
        if (tail == m_head.load(std::memory_order_acquire)) return false;
        ip = m_slots[tail % capacity];
        m_tail.store(tail + 1, std::memory_order_release);
        return true;
    }
    // Moves the tail, which is the consumer's side, so it must not run alongside Pop. startSampler
    // calls it while no sampler is running.
    void Discard() { m_tail.store(m_head.load(std::memory_order_acquire), std::memory_order_release); }

private:
    static const u32 capacity = 64;
    uptr m_slots[capacity];
    std::atomic<u32> m_head{0};
    std::atomic<u32> m_tail{0};
};

enum SampledThread { EmulationThread = 0, SecondThread = 1 };
SampleRing sampleRings[2];

void sampleHandler(int, siginfo_t* info, void* context)
{
    // Only the sampler's own requests carry a ring number.
    if (info->si_code != SI_QUEUE) return;
    const int ring = info->si_value.sival_int;
    if (ring != EmulationThread && ring != SecondThread) return;
    const ucontext_t* state = static_cast<const ucontext_t*>(context);
    // Runs on the interrupted thread, possibly in the middle of an allocation or with a lock held,
    // so it does no more than copy a register into the ring.
    sampleRings[ring].Push(static_cast<uptr>(state->uc_mcontext.gregs[REG_EIP]));
}

void installSampleHandler()
{
    // Installed once and kept: a request still on its way after a stop must find a handler.
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction action;
        memset(&action, 0, sizeof(action));
        action.sa_sigaction = sampleHandler;
        // SA_SIGINFO hands the handler the ring number and the register state. SA_RESTART lets
        // interrupted system calls that can be restarted resume, so sampling disturbs the target
        // thread less.
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(sampleSignal, &action, nullptr);
    });
}

// The result is not checked: a signal that cannot be queued costs one sample. The thread must
// still exist, as its handle is not valid to use after it has ended and been joined.
void requestSample(pthread_t thread, SampledThread ring)
{
    sigval value;
    value.sival_int = ring;
    pthread_sigqueue(thread, sampleSignal, value);
}

// The control lock serialises starting and stopping. profilerThreadProc does not take it, so
// profilerStop can join the thread while holding it. The thread handles are plain fields because
// they are written before the sampling thread is created.
struct Sampler {
    std::mutex control;
    std::thread thread;
    std::atomic<bool> running{false};
    pthread_t emulationThread;
    pthread_t secondThread;
    bool hasSecond = false;
    std::atomic<u32> samples{0};

    // A sampler still running at exit is stopped before the tables it counts into go away.
    ~Sampler()
    {
        running.store(false, std::memory_order_release);
        if (thread.joinable()) thread.join();
    }
};
Sampler& sampler()
{
    static Sampler instance;
    return instance;
}

void writeReport(u32 samples)
{
    const ProfilerReport report = profilerTakeReport(samples);
    MainConsole.WriteLine(L"Sampling Profiler Results:\n%s\n%s\n", report.recompilerText.wc_str(),
                          report.moduleText.wc_str());
    MainConsole.Current().SetTitleFn(report.recompilerText);
}

void profilerThreadProc()
{
    Sampler& s = sampler();
    while (s.running.load(std::memory_order_acquire)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(sampleIntervalMs));

        // Reported before the rings are emptied, so the hits and the sample count cover the same
        // rounds.
        if (s.samples.load(std::memory_order_relaxed) > samplesPerReport) {
            writeReport(s.samples.load(std::memory_order_relaxed));
            s.samples.store(0, std::memory_order_relaxed);
        }

        uptr ip;
        // These are the answers to requests from earlier rounds; the first round normally finds
        // nothing.
        while (sampleRings[EmulationThread].Pop(ip)) {
            s.samples.fetch_add(1, std::memory_order_relaxed);
            if (!profilerCountRangeHit(reinterpret_cast<const void*>(ip)))
                profilerCountModuleHit(reinterpret_cast<const void*>(ip));
        }
        // Second-thread hits go to the ranges alone: they do not raise the sample count, and an
        // address outside the ranges is dropped.
        while (sampleRings[SecondThread].Pop(ip))
            profilerCountRangeHit(reinterpret_cast<const void*>(ip));

        requestSample(s.emulationThread, EmulationThread);
        if (s.hasSecond) requestSample(s.secondThread, SecondThread);
    }
}

void startSampler(pthread_t emulationThread, const pthread_t* secondThread)
{
    // The tables are built before the sampler so that they outlive it at exit.
    rangeLock();
    registry();
    moduleLock();
    moduleTable();
    // Ends an earlier run first. It takes the control lock itself, so it has to be called before
    // that lock is taken below.
    profilerStop();
    installSampleHandler();
    Sampler& s = sampler();
    std::lock_guard<std::mutex> hold(s.control);
    // Samples that arrived after the last run's final round would otherwise be counted in this
    // one.
    for (SampleRing& ring : sampleRings)
        ring.Discard();
    s.emulationThread = emulationThread;
    s.hasSecond = secondThread != nullptr;
    if (secondThread) s.secondThread = *secondThread;
    s.samples.store(0, std::memory_order_relaxed);
    // Set before the thread exists; otherwise its loop could see false and end at once.
    s.running.store(true, std::memory_order_release);
    s.thread = std::thread(profilerThreadProc);
}
} // namespace

// ---------------------------------------------------------------------------------------
// Registry

void profilerAddRange(const wxString& name, const void* base, u32 length)
{
    std::lock_guard<std::mutex> hold(rangeLock());
    // The first range under a name wins; adding the name again changes nothing, even with another
    // address.
    if (hasRangeLocked(name)) return;
    ProfilerRange range;
    range.base = static_cast<const u8*>(base);
    // Inclusive: base 0x1000 with length 0x100 ends at 0x10FF. A length of 0 puts the end before
    // the base, so the range matches nothing.
    range.end = range.base + length - 1;
    range.length = length;
    range.name = name;
    range.hits = 0;
    registry().push_back(range);
}

// Uncollected hits go with the range, and an unknown name is ignored. A hidden name stays hidden
// if its range is added again.
void profilerRemoveRange(const wxString& name)
{
    std::lock_guard<std::mutex> hold(rangeLock());
    std::vector<ProfilerRange>& ranges = registry();
    for (auto it = ranges.begin(); it != ranges.end(); ++it) {
        if (it->name == name) {
            ranges.erase(it);
            return;
        }
    }
}

// Affects only the range's own line: its hits still count towards the total.
void profilerShowRange(const wxString& name, bool shown)
{
    std::lock_guard<std::mutex> hold(rangeLock());
    if (shown)
        hiddenNames().erase(name);
    else
        hiddenNames().insert(name);
}

bool profilerHasRange(const wxString& name)
{
    std::lock_guard<std::mutex> hold(rangeLock());
    return hasRangeLocked(name);
}

std::vector<ProfilerRange> profilerRanges()
{
    std::lock_guard<std::mutex> hold(rangeLock());
    // Returns a copy made under the lock, so the caller can walk it while ranges come and go.
    return registry();
}

bool profilerCountRangeHit(const void* address)
{
    const u8* at = static_cast<const u8*>(address);
    std::lock_guard<std::mutex> hold(rangeLock());
    // Where ranges overlap, the one registered first takes the hit.
    for (ProfilerRange& range : registry()) {
        if (range.base <= at && at <= range.end) {
            ++range.hits;
            return true;
        }
    }
    return false;
}

void profilerCountModuleHit(const void* address)
{
    const u8* at = static_cast<const u8*>(address);
    std::lock_guard<std::mutex> hold(moduleLock());
    std::map<std::string, ProfilerRange>& modules = moduleTable();
    // Modules seen since the last report are matched here, so the loader is walked only for an
    // address that fits none of them.
    for (auto& entry : modules) {
        if (entry.second.base <= at && at <= entry.second.end) {
            ++entry.second.hits;
            return;
        }
    }
    std::string path;
    const ProfilerRange module = describeModule(reinterpret_cast<uptr>(address), path);
    // An entry already stored under this path is kept and gets the hit. Addresses in no module
    // share the empty path, so they add up in a single entry instead of one each.
    auto inserted = modules.emplace(path, module);
    ++inserted.first->second.hits;
}

std::vector<ProfilerRange> profilerModules()
{
    std::lock_guard<std::mutex> hold(moduleLock());
    return modulesByHits();
}

ProfilerReport profilerTakeReport(u32 samples)
{
    ProfilerReport report;
    u32 total = 0;
    {
        // The inner block releases this lock before moduleLock is taken, so no lock order between
        // the two has to be kept.
        std::lock_guard<std::mutex> hold(rangeLock());
        for (ProfilerRange& range : registry()) {
            if (!hiddenNames().count(range.name))
                report.recompilerText += percentLine(range.name, range.hits, samples);
            // Counted outside the test for hidden names, so the total can exceed the sum of the
            // lines shown.
            total += range.hits;
            range.hits = 0;
        }
    }
    report.recompilerText += percentLine(L"Recs Total", total, samples);

    std::lock_guard<std::mutex> hold(moduleLock());
    for (const ProfilerRange& module : modulesByHits())
        report.moduleText += percentLine(module.name, module.hits, samples);
    // Forgetting the modules also drops their extents, so libraries loaded or unloaded since are
    // looked up afresh in the next period.
    moduleTable().clear();
    return report;
}

void profilerStart(pthread_t emulationThread)
{
    startSampler(emulationThread, nullptr);
}

void profilerStart(pthread_t emulationThread, pthread_t secondThread)
{
    startSampler(emulationThread, &secondThread);
}

// Waits for the sampling thread to finish its current round, including its sleep. Repeated calls
// are harmless, but the sampling thread must not call this, as it would be joining itself.
void profilerStop()
{
    Sampler& s = sampler();
    std::lock_guard<std::mutex> hold(s.control);
    s.running.store(false, std::memory_order_release);
    if (s.thread.joinable()) s.thread.join();
}

bool profilerIsRunning()
{
    return sampler().running.load(std::memory_order_acquire);
}

// Counts emulation-thread samples since the last automatic report or start, not over the whole
// run.
u32 profilerSampleCount()
{
    return sampler().samples.load(std::memory_order_relaxed);
}
