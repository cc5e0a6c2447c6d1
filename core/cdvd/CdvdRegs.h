// Stand-in for the CDVD drive controller's registers 0x1f402004-0x1f40203a as the EE reaches
// them, and its per-vsync work: 8-bit reads give 0, writes and vsync ticks are recorded, until
// the drive controller exists.
#pragma once

#include <vector>

#include "Utilities/Dependencies.h"
#include "core/StandInRecord.h"

namespace CdvdRegsStandIn
{
struct Write {
    u32 address;
    u8 value;
};
inline std::vector<Write> writes;
inline std::vector<u32> reads;
inline int vsyncTicks;
} // namespace CdvdRegsStandIn

inline u8 cdvdRegRead8(u32 address)
{
    if (StandInRecord::enabled) CdvdRegsStandIn::reads.push_back(address);
    return 0;
}

inline void cdvdRegWrite8(u32 address, u8 value)
{
    if (StandInRecord::enabled) CdvdRegsStandIn::writes.push_back({address, value});
}

// The drive's per-vsync work, at every vsync start.
inline void cdvdVsyncTick()
{
    ++CdvdRegsStandIn::vsyncTicks;
}
