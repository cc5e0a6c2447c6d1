// Stand-in for the CDVD drive controller's registers 0x1f402004-0x1f40203a as the EE and the
// IOP reach them, its per-vsync work, its reset and the handlers of its two IOP events: there is
// no disc, so 8-bit reads give 0; writes, ticks, resets and handler runs are recorded, until the
// drive controller exists.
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
inline int resets;
// IOP events run, by number: 5 the command finished, 19 a read step.
inline std::vector<u32> iopEvents;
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

inline void cdvdResetState()
{
    if (StandInRecord::enabled) ++CdvdRegsStandIn::resets;
}

// IOP event 5.
inline void cdvdActionInterrupt()
{
    if (StandInRecord::enabled) CdvdRegsStandIn::iopEvents.push_back(5);
}

// IOP event 19.
inline void cdvdReadInterrupt()
{
    if (StandInRecord::enabled) CdvdRegsStandIn::iopEvents.push_back(19);
}
