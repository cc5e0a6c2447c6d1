// One record, in order, of the calls that the tests' doubles of the units receive, so that a
// test can see what a register write or an event handler handed over.
#pragma once

#include <string>
#include <vector>

#include "Utilities/Dependencies.h"
#include "core/TestRecording.h"

namespace UnitCalls
{
struct Call {
    const char* routine;
    u32 a, b, c, d, e;
};
inline std::vector<Call> calls;
inline void record(const char* routine, u32 a = 0, u32 b = 0, u32 c = 0, u32 d = 0, u32 e = 0)
{
    if (TestRecording::enabled) calls.push_back({routine, a, b, c, d, e});
}
// The routines called so far, in order.
inline std::vector<std::string> routines()
{
    std::vector<std::string> names;
    for (const Call& c : calls)
        names.push_back(c.routine);
    return names;
}
} // namespace UnitCalls
