// The EE's interrupt controller and the DMAC's interrupt line. Raising a source or changing a
// status or mask only brings the next event test forward; the event test takes the interrupt.
#pragma once

#include "Utilities/Dependencies.h"
#include "core/base/EeHwRegImage.h"

static const u32 eeHwAddrIntcMask = 0x1000f010;
static const u32 eeHwAddrDmacCtrl = 0x1000e000;
static const u32 eeHwAddrDmacStat = 0x1000e010;
static const u32 eeHwAddrDmacEnabler = 0x1000f520;

// INTC source numbers.
namespace IntcSource
{
enum : u32 {
    Gs = 0,
    VblankStart = 2,
    VblankEnd = 3,
    Vif0 = 4,
    Vif1 = 5,
    Vu0 = 6,
    Vu1 = 7,
    Ipu = 8,
    Timer0 = 9, // counters T0-T3 are sources 9-12
};
}

// The SBUS source; while it is pending the event test latches the counts of T0 and T1.
static const u32 intcStatSbus = 1u << 1;
// DMAC_STAT bit 15, the bus error: it has no mask bit.
static const u32 dmacStatBeis = 1u << 15;
// DMAC_CTRL bit 0, DMAE.
static const u32 dmacCtrlEnable = 1u << 0;

inline u32& intcStat()
{
    return *eeHwRegWord(eeHwAddrIntcStat);
}
inline u32& intcMask()
{
    return *eeHwRegWord(eeHwAddrIntcMask);
}
inline u32& dmacStat()
{
    return *eeHwRegWord(eeHwAddrDmacStat);
}
inline u32& dmacCtrl()
{
    return *eeHwRegWord(eeHwAddrDmacCtrl);
}
inline u32& dmacEnabler()
{
    return *eeHwRegWord(eeHwAddrDmacEnabler);
}

void intcRaiseIrq(u32 n);
// Tests the DMAC line after a change of DMAC_STAT.
void dmacTestInterrupt();

// The 32-bit register writes: INTC_STAT clears where v has a 1, INTC_MASK flips there.
void intcWriteStat(u32 v);
void intcWriteMask(u32 v);
