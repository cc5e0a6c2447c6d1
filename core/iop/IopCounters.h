// Stand-in for the IOP counters, the least the EE's video timing, the IOP register page and the
// IOP event test reach: the gate flags; blank hooks that record each call with the EE cycle it
// came at (the vblank hooks raise their IOP interrupt lines); register entry points that keep
// the register image and record each access; and a counter schedule that only moves on. The IOP
// counters replace it.
#pragma once

#include <cstring>
#include <vector>

#include "Utilities/Dependencies.h"
#include "core/StandInRecord.h"
#include "core/ee/EeRegisters.h"
#include "core/iop/IopCore.h"
#include "core/iop/IopEvents.h"
#include "core/iop/IopHw.h"

// Bits 1 and 3: IOP counters 1 and 3 gated by vblank.
inline u8 iopVblankGates;
// IOP counter 0 gated by hblank.
inline u8 iopHblankGate;

// The IOP cycle from which the next counter event is due iopNextCounterDelta cycles later.
inline u32 iopNextCounterStart;
inline s32 iopNextCounterDelta;

namespace IopCountersStandIn
{
enum class Hook { VblankStart, VblankEnd, BlankEnd0, GateStart0 };
struct Call {
    Hook hook;
    u32 cycle;
};
inline std::vector<Call> calls;

struct Access {
    u32 address;
    int width;
    bool write;
    u32 value;
};
inline std::vector<Access> accesses;
inline int updates;

inline void record(u32 address, int width, bool write, u32 value)
{
    if (StandInRecord::enabled) accesses.push_back({address, width, write, value});
}
} // namespace IopCountersStandIn

inline void iopVblankStart()
{
    if (StandInRecord::enabled)
        IopCountersStandIn::calls.push_back({IopCountersStandIn::Hook::VblankStart, cpuRegs.cycle});
    iopRaiseIrq(0);
}

inline void iopVblankEnd()
{
    if (StandInRecord::enabled)
        IopCountersStandIn::calls.push_back({IopCountersStandIn::Hook::VblankEnd, cpuRegs.cycle});
    iopRaiseIrq(11);
}

// The hblank-start work of the IOP counters.
inline void iopCountersBlankEnd(int counter)
{
    (void)counter;
    if (StandInRecord::enabled)
        IopCountersStandIn::calls.push_back({IopCountersStandIn::Hook::BlankEnd0, cpuRegs.cycle});
}

inline void iopCounterGateStart(int counter)
{
    (void)counter;
    if (StandInRecord::enabled)
        IopCountersStandIn::calls.push_back({IopCountersStandIn::Hook::GateStart0, cpuRegs.cycle});
}

inline void iopCountersInit()
{
    iopNextCounterStart = iopRegs.cycle;
    iopNextCounterDelta = 1;
}

// Nothing counts yet: the schedule only moves on, and the event test comes back within 32
// cycles as it will with the counters.
inline void iopCountersUpdate()
{
    if (StandInRecord::enabled) ++IopCountersStandIn::updates;
    iopEventDeadline = iopRegs.cycle + 32;
    iopNextCounterDelta = 0x7fffffff;
    iopNextCounterStart = iopRegs.cycle;
}

inline u32 iopCounterRead16(u32 address)
{
    IopCountersStandIn::record(address, 16, false, 0);
    u16 v;
    std::memcpy(&v, &iopHwRegs[address & 0xffff], sizeof(v));
    return v;
}

inline u32 iopCounterRead32(u32 address)
{
    IopCountersStandIn::record(address, 32, false, 0);
    u32 v;
    std::memcpy(&v, &iopHwRegs[address & 0xffff], sizeof(v));
    return v;
}

inline void iopCounterWrite16(u32 address, u16 value)
{
    IopCountersStandIn::record(address, 16, true, value);
    std::memcpy(&iopHwRegs[address & 0xffff], &value, sizeof(value));
}

inline void iopCounterWrite32(u32 address, u32 value)
{
    IopCountersStandIn::record(address, 32, true, value);
    std::memcpy(&iopHwRegs[address & 0xffff], &value, sizeof(value));
}
