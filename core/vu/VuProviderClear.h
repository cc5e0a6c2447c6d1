// Stand-in for the VU providers' translation drop (VuCpuProvider::Clear) that the VU micro
// memory windows call after a changing write. No VU provider translates micro code yet, so a
// drop is only recorded; the VU providers replace it.
#pragma once

#include <vector>

#include "Utilities/Dependencies.h"
#include "core/StandInRecord.h"

namespace VuProviderClearStandIn
{
struct Call {
    int unit;
    u32 offset;
    u32 size;
};
inline std::vector<Call> calls;
} // namespace VuProviderClearStandIn

// The active provider of VU unit (0 or 1) forgets its translations of micro memory from offset
// for size bytes.
inline void vuProviderClear(int unit, u32 offset, u32 size)
{
    if (StandInRecord::enabled) VuProviderClearStandIn::calls.push_back({unit, offset, size});
}
