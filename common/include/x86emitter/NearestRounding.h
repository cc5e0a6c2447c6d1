// Interpreter float code whose results are defined by round-to-nearest on exact operands. The
// recompilers leave MXCSR at round-toward-zero with flush-to-zero and denormals-are-zero, so
// such code runs under ScopedNearestRounding, which selects the host default for its scope and
// gives the caller's value back afterwards.
#pragma once

#include <xmmintrin.h>

#include "x86emitter/HostCpu.h"

class ScopedNearestRounding
{
public:
    ScopedNearestRounding() : m_caller(_mm_getcsr())
    {
        SseMxcsr nearest = {0};
        nearest.DisableExceptions().SetRoundMode(SseRound_Nearest);
        _mm_setcsr(nearest.bitmask);
    }
    ~ScopedNearestRounding() { _mm_setcsr(m_caller); }
    DeclareNoncopyableObject(ScopedNearestRounding);

private:
    u32 m_caller;
};

// Values pass into and out of a guarded span through this, so that the compiler cannot move the
// host arithmetic across the MXCSR writes. Code reached through a call the compiler cannot see
// into (a handler table) needs it only where the guard and the arithmetic share a function.
template <typename T> T pinned(T value)
{
    asm volatile("" : "+x"(value));
    return value;
}
