#include "core/base/EeRegisters.h"

#include <cstring>

#include "SystemBase/LogSources.h"

alignas(16) EeCpuRegisters cpuRegs;
// The EE's trace lines begin with its program counter and cycle count.
static const bool eeTraceClockSet = (traceEeClock = {&cpuRegs.pc, &cpuRegs.cycle}, true);
alignas(16) EeFloatRegisters eeFloatRegs;
alignas(16) EeTlbEntry eeTlb[eeTlbEntryCount];
alignas(16) u128 eeDiscardReg;

u32 lastCountCycle;
u32 lastPerfCycle[2];

namespace
{

// Only these events count cycles; the others are left alone, counter and mark both.
bool countsCycles(u32 event)
{
    switch (event) {
    case 1:
    case 2:
    case 3:
    case 12:
    case 13:
    case 14:
    case 15:
        return true;
    default:
        return false;
    }
}

void advance(u32& counter, u32& mark, u32 now)
{
    const u32 elapsed = now - mark;
    // A read in the same cycle as the last update still sees the counter move.
    counter += elapsed ? elapsed : 1;
    mark = now;
}

} // namespace

void eeUpdatePerfCounters()
{
    const u32 now = cpuRegs.cycle;
    if ((cpuRegs.pccr & eePccrCounter0Enable) && countsCycles((cpuRegs.pccr >> 5) & 0x1f))
        advance(cpuRegs.pcr0, lastPerfCycle[0], now);
    if ((cpuRegs.pccr & eePccrCounter1Enable) && countsCycles((cpuRegs.pccr >> 15) & 0x1f))
        advance(cpuRegs.pcr1, lastPerfCycle[1], now);
}

void eeResetRegisterFile()
{
    std::memset(&cpuRegs, 0, sizeof(cpuRegs));
    std::memset(&eeFloatRegs, 0, sizeof(eeFloatRegs));
    std::memset(eeTlb, 0, sizeof(eeTlb));
    cpuRegs.pc = eeResetPc;
    cpuRegs.cop0.n.Status = eeResetStatus;
    cpuRegs.cop0.n.Config = eeResetConfig;
    cpuRegs.cop0.n.PRid = eeResetPrid;
    eeFloatRegs.fprc[0] = eeResetFcr0;
    eeFloatRegs.fprc[31] = eeResetFcr31;
}
