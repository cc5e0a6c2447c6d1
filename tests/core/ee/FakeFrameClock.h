// A frame-limiter clock for tests that boot a machine: a microsecond passes at every reading and
// nothing ever sleeps, so the limiter never holds the EE back.
#pragma once

#include "core/ee/EeVsync.h"

namespace FakeFrameClock
{
inline u64 now;
inline u64 read()
{
    return now += 1000000;
}
inline u64 frequency()
{
    return 1000000000ull;
}
inline void noSleep(u32) {}
inline const EeFrameLimitClock clock = {read, frequency, noSleep};
} // namespace FakeFrameClock
