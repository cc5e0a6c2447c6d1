// Stand-in for the IOP counters' blank hooks, the least the EE's video timing calls: the gate
// flags, and hooks that record each call with the EE cycle it came at. The vblank hooks also
// set their I_STAT bit in the register image. The IOP counters replace it.
#pragma once

#include <cstring>
#include <vector>

#include "Utilities/Dependencies.h"
#include "core/StandInRecord.h"
#include "core/ee/EeRegisters.h"
#include "core/iop/IopHw.h"

// Bits 1 and 3: IOP counters 1 and 3 gated by vblank.
inline u8 iopVblankGates;
// IOP counter 0 gated by hblank.
inline u8 iopHblankGate;

namespace IopCountersStandIn
{
enum class Hook { VblankStart, VblankEnd, BlankEnd0, GateStart0 };
struct Call {
    Hook hook;
    u32 cycle;
};
inline std::vector<Call> calls;

const u32 iStatOffset = 0x1070;

inline void setIStat(u32 bits)
{
    u32 v;
    std::memcpy(&v, &iopHwRegs[iStatOffset], 4);
    v |= bits;
    std::memcpy(&iopHwRegs[iStatOffset], &v, 4);
}
} // namespace IopCountersStandIn

inline void iopVblankStart()
{
    if (StandInRecord::enabled)
        IopCountersStandIn::calls.push_back({IopCountersStandIn::Hook::VblankStart, cpuRegs.cycle});
    IopCountersStandIn::setIStat(1u << 0);
}

inline void iopVblankEnd()
{
    if (StandInRecord::enabled)
        IopCountersStandIn::calls.push_back({IopCountersStandIn::Hook::VblankEnd, cpuRegs.cycle});
    IopCountersStandIn::setIStat(1u << 11);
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
