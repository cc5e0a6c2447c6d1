// What the locks, the semaphores and the threads share behind Threading.h: the host's thread
// calls and one wait's view of the GUI-thread wait protocol.
#pragma once

#include <optional>
#include <time.h>

#include "Utilities/BusyCursor.h"
#include "Utilities/Threading.h"

namespace Threading
{

// ---------------------------------------------------------------------------------------
// Host layer (LnxThreads.cpp)

// An absolute time on the monotonic clock, timeoutMs from now.
timespec monotonicDeadline(int timeoutMs);
// Milliseconds left until the deadline; 0 when it has passed.
int msUntil(const timespec& deadline);
int toMilliseconds(const wxTimeSpan& span);
u32 nativeThreadId();
// Kernel plus user time of a thread's CPU clock in 100-nanosecond units; 0 when the clock is gone.
u64 cpuClockTicks(clockid_t clock);
// Sleeps; a cancellation point.
void sleepMs(int ms);

// ---------------------------------------------------------------------------------------
// The GUI-thread wait protocol, for one wait: off the GUI thread, or while no application exists,
// the wait is plain. On the GUI thread it waits in slices and lets the GUI process its events after
// each; a wait that begins while another one is yielding blocks plainly under the busy cursor, as
// yielding again from inside a yield would not process anything.

class GuiWaitScope
{
public:
    explicit GuiWaitScope(const wxChar* waitName);
    ~GuiWaitScope();
    DeclareNoncopyableObject(GuiWaitScope);

    bool Yields() const { return m_mode == Yielding; }
    bool IsNested() const { return m_mode == Nested; }
    // After a failed slice.
    void Yield() const
    {
        if (Yields()) YieldToMain();
    }

private:
    enum Mode { Plain, Yielding, Nested } m_mode;
    std::optional<BusyCursorScope> m_busyCursor;
};

} // namespace Threading
