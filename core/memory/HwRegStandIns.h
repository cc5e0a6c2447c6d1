// Stand-ins for the routines that the register pages hand over to: the FIFO windows, the DMA
// controller's register writes and the GIF, VIF and IPU control-register writes. Until they
// exist the writes land in the register image (FIFO quadwords are recorded), so that the width
// rules of the pages can be seen working.
#pragma once

#include <cstring>
#include <vector>

#include "Utilities/Dependencies.h"
#include "core/memory/EeHwRegImage.h"
#include "core/vif/VifState.h"

namespace HwRegStandIn
{
struct Call {
    const char* routine;
    u32 address;
    u32 value;
};
inline std::vector<Call> calls;
inline void record(const char* routine, u32 address, u32 value)
{
    calls.push_back({routine, address, value});
}
} // namespace HwRegStandIn

inline void ipuCommandWrite(u32 v)
{
    HwRegStandIn::record("ipuCommandWrite", 0x10002000, v);
    *eeHwRegWord(0x10002000) = v;
}
inline void ipuCtrlWrite(u32 v)
{
    HwRegStandIn::record("ipuCtrlWrite", 0x10002010, v);
    *eeHwRegWord(0x10002010) = v;
}
inline void gifCtrlWrite(u32 v)
{
    HwRegStandIn::record("gifCtrlWrite", 0x10003000, v);
    *eeHwRegWord(0x10003000) = v;
}
inline void gifModeWrite(u32 v)
{
    HwRegStandIn::record("gifModeWrite", 0x10003010, v);
    *eeHwRegWord(0x10003010) = v;
}
inline void vif1StatWrite(u32 v)
{
    HwRegStandIn::record("vif1StatWrite", 0x10003c00, v);
    *eeHwRegWord(0x10003c00) = v;
}
// FBRST is never stored.
inline void vifFbrstWrite(int unit, u32 v)
{
    HwRegStandIn::record("vifFbrstWrite", unit ? 0x10003c10 : 0x10003810, v);
}
inline void vifMarkWrite(int unit, u32 v)
{
    HwRegStandIn::record("vifMarkWrite", unit ? 0x10003c30 : 0x10003830, v);
    *eeHwRegWord(unit ? 0x10003c30 : 0x10003830) = v;
}
// index 0-3 ROW0-ROW3, 4-7 COL0-COL3.
inline void vifRowColWrite(int unit, int index, u32 v)
{
    VifState& vif = unit ? vif1State : vif0State;
    (index < 4 ? vif.row[index] : vif.col[index - 4]) = v;
}

// The FIFO windows' 128-bit operations.
inline void fifoRecord(const char* routine, u32 address, const u128* qw)
{
    u32 low;
    std::memcpy(&low, qw, 4);
    HwRegStandIn::record(routine, address, low);
}
inline void vif0FifoWrite(const u128* qw)
{
    fifoRecord("vif0FifoWrite", 0x10004000, qw);
}
inline void vif1FifoWrite(const u128* qw)
{
    fifoRecord("vif1FifoWrite", 0x10005000, qw);
}
inline void gifFifoWrite(const u128* qw)
{
    fifoRecord("gifFifoWrite", 0x10006000, qw);
}
inline void ipuFifoWrite(u32 address, const u128* qw)
{
    fifoRecord("ipuFifoWrite", address, qw);
}
inline void ReadFIFO_VIF1(u128* out)
{
    std::memset(out, 0, sizeof(*out));
}
inline void ipuFifoRead(u32 address, u128* out)
{
    (void)address;
    std::memset(out, 0, sizeof(*out));
}
