// The Linux and i386 side of host detection: CPUID, XGETBV, RDTSC, the host tick counter,
// thread affinity, FXSAVE and LDMXCSR.
#include "HostCpuPlatform.h"

#include <cpuid.h>
#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include "Utilities/Console.h"
#include "Utilities/HostInfo.h"
#include "x86emitter/HostCpu.h"

namespace
{
void nativeCpuid(u32 leaf, u32 regs[4])
{
    __cpuid_count(leaf, 0, regs[0], regs[1], regs[2], regs[3]);
}

u64 nativeReadXcr0()
{
    u32 low, high;
    asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return static_cast<u64>(high) << 32 | low;
}

u64 nativeReadTsc()
{
    return __builtin_ia32_rdtsc();
}

// The host's tick counter; reading the frequency through the probe also caches it for
// the timing code.
u64 nativeTickFrequency()
{
    hostInitTickFrequency();
    return hostGetTickFrequency();
}

u32 onlineProcessors()
{
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<u32>(count) : 1;
}

// The low 32 processors of a set, for the warning line.
u32 lowMask(const cpu_set_t& set)
{
    u32 mask = 0;
    for (int cpu = 0; cpu < 32; ++cpu) {
        if (CPU_ISSET(cpu, &set)) mask |= 1u << cpu;
    }
    return mask;
}

u32 systemLowMask()
{
    const u32 count = onlineProcessors();
    return count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1;
}

int lowestProcessor(const cpu_set_t& set)
{
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) return cpu;
    }
    return -1;
}

static_assert(sizeof(cpu_set_t) <= 128, "ScopedCpuPin keeps a cpu_set_t in 128 bytes");
static_assert(alignof(cpu_set_t) <= 8, "ScopedCpuPin keeps a cpu_set_t 8-aligned");
} // namespace

const x86HostProbe x86NativeProbe = {nativeCpuid, nativeReadXcr0, nativeReadTsc, hostReadTickCounter,
                                     nativeTickFrequency};

namespace x86Platform
{
bool readSystemProcessorCount(u32& count)
{
    cpu_set_t process;
    if (sched_getaffinity(0, sizeof(process), &process) != 0) return false;
    count = onlineProcessors();
    return true;
}

void sleepMilliseconds(u32 ms)
{
    usleep(ms * 1000);
}

u32 fxsaveMxcsrMask()
{
    struct alignas(16) FxsaveArea {
        u8 bytes[512];
    } area;
    std::memset(&area, 0, sizeof(area));
    asm volatile("fxsave %0" : "=m"(area));
    u32 mask;
    std::memcpy(&mask, area.bytes + 28, sizeof(mask));
    return mask;
}

void loadMxcsr(u32 value)
{
    asm volatile("ldmxcsr %0" : : "m"(value));
}
} // namespace x86Platform

ScopedCpuPin::ScopedCpuPin() : m_previous(), m_havePrevious(false), m_pinned(false), m_processor(-1)
{
    // On Linux the affinity of the calling thread is what the process mask is elsewhere.
    cpu_set_t& previous = *reinterpret_cast<cpu_set_t*>(m_previous);
    if (sched_getaffinity(0, sizeof(previous), &previous) != 0) return;
    m_havePrevious = true;
    m_processor = lowestProcessor(previous);
    if (m_processor < 0) return;

    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(m_processor, &one);
    if (pthread_setaffinity_np(pthread_self(), sizeof(one), &one) == 0) {
        m_pinned = true;
    } else {
        MainConsole.WriteWarning("CpuDetect: SetThreadAffinityMask failed...\n"
                                 "\tSystem affinity mask:  0x%08X\n"
                                 "\tProcess affinity mask: 0x%08X\n"
                                 "\tAttempted processor:   %d",
                                 systemLowMask(), lowMask(previous), m_processor);
    }
    // Lets the scheduler move the thread before the measurement starts.
    x86Platform::sleepMilliseconds(2);
}

ScopedCpuPin::~ScopedCpuPin()
{
    if (m_havePrevious)
        pthread_setaffinity_np(pthread_self(), sizeof(cpu_set_t), reinterpret_cast<cpu_set_t*>(m_previous));
}
