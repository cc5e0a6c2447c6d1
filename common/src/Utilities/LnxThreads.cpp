// The host's side of the threads: kernel thread ids, thread names, per-thread CPU clocks, and
// deadlines on the monotonic clock.
#include <cerrno>
#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include "ThreadingInternal.h"

namespace Threading
{

timespec monotonicDeadline(int timeoutMs)
{
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    if (timeoutMs < 0) timeoutMs = 0;
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_nsec -= 1000000000L;
        ++deadline.tv_sec;
    }
    return deadline;
}

int msUntil(const timespec& deadline)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const s64 left = (static_cast<s64>(deadline.tv_sec) - now.tv_sec) * 1000 +
                     (static_cast<s64>(deadline.tv_nsec) - now.tv_nsec) / 1000000;
    return left > 0 ? static_cast<int>(left) : 0;
}

int toMilliseconds(const wxTimeSpan& span)
{
    const wxLongLong ms = span.GetMilliseconds();
    if (ms > 0x7fffffff) return 0x7fffffff;
    if (ms < 0) return 0;
    return static_cast<int>(ms.GetValue());
}

u32 nativeThreadId()
{
    // The kernel's id is what the system's tools and debuggers show; it is fetched once per thread.
    static thread_local const u32 id = static_cast<u32>(gettid());
    return id;
}

u64 cpuClockTicks(clockid_t clock)
{
    timespec used;
    if (clock_gettime(clock, &used) != 0) return 0;
    return static_cast<u64>(used.tv_sec) * 10000000u + static_cast<u64>(used.tv_nsec) / 100u;
}

void sleepMs(int ms)
{
    if (ms < 0) ms = 0;
    timespec left = {ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    // A signal handler must not cut the sleep short.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

u64 CpuTimeOfCurrentThread()
{
    return cpuClockTicks(CLOCK_THREAD_CPUTIME_ID);
}

void NameThreadForDebugger(const char* utf8Name)
{
    if (!utf8Name) return;
    // The kernel keeps 15 bytes of a thread's name; the cut falls between characters, never
    // inside one.
    char shortName[16];
    size_t length = std::strlen(utf8Name);
    if (length > 15) {
        length = 15;
        while (length > 0 && (static_cast<unsigned char>(utf8Name[length]) & 0xc0) == 0x80)
            --length;
    }
    std::memcpy(shortName, utf8Name, length);
    shortName[length] = 0;
    pthread_setname_np(pthread_self(), shortName);
}

void YieldTimeslice()
{
    sched_yield();
}

ScopedNoCancel::ScopedNoCancel()
{
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &m_previous);
}

ScopedNoCancel::~ScopedNoCancel()
{
    pthread_setcancelstate(m_previous, nullptr);
}

} // namespace Threading

void pthreadEnableCancel()
{
    pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
}
