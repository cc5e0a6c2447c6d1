// Micro and data memory for tests that run real VU programs, in buffers of the test's own, and
// the programs the EE and VIF tests start: a counter that adds one to VI01 per pair over all of
// micro memory (TPC wraps), optionally ended by an E bit.
#pragma once

#include <cstring>

#include "SystemBase/CoreConfig.h"
#include "core/vif/VifState.h"
#include "core/vu/VuCore.h"
#include "tests/core/vu/VuWords.h"

namespace VuTestProgram
{
constexpr u32 microSize[2] = {0x1000, 0x4000};
constexpr u32 upperNop = VuWords::upperExt(0x2ff, 0, 0, 0);
constexpr u32 eBit = 1u << 30;
// IADDIU VI01, VI01, 1
constexpr u32 countOne = VuWords::lower(0x08, 0, 1, 1, 1);

alignas(16) inline u8 micro[2][0x4000];
alignas(16) inline u8 data[2][0x4000];

inline VuCoreState& unitState(int unit)
{
    return unit ? VU1 : VU0;
}

// The pair at byte address (a multiple of 8).
inline void put(int unit, u32 address, u32 lower, u32 upper)
{
    std::memcpy(micro[unit] + address, &lower, 4);
    std::memcpy(micro[unit] + address + 4, &upper, 4);
}

inline u32 upperAt(int unit, u32 address)
{
    u32 word;
    std::memcpy(&word, micro[unit] + address + 4, 4);
    return word;
}

// A unit in its reset state (VU0's record also holds VPU_STAT and FBRST), pointed at the
// buffers, cleared.
inline void attach(int unit)
{
    VuCoreState& vu = unitState(unit);
    std::memset(&vu, 0, sizeof(vu));
    vu.VF[0].F[3] = 1.0f;
    std::memset(micro[unit], 0, sizeof(micro[unit]));
    std::memset(data[unit], 0, sizeof(data[unit]));
    unitState(unit).microMem = micro[unit];
    unitState(unit).dataMem = data[unit];
}

// Both units attached, both VIFs' registers and the configuration as a fresh start has them.
inline void attachBoth()
{
    attach(0);
    attach(1);
    vif0Regs() = {};
    vif1Regs() = {};
    coreConfig = CoreConfig();
}

inline void detach(int unit)
{
    unitState(unit).microMem = nullptr;
    unitState(unit).dataMem = nullptr;
}

// The counter everywhere: without an E bit a program never ends.
inline void fillCounter(int unit)
{
    for (u32 a = 0; a < microSize[unit]; a += 8)
        put(unit, a, countOne, upperNop);
}

// An E bit on the pair at address: a program reaching it has run that pair and one more.
inline void endAt(int unit, u32 address)
{
    put(unit, address, countOne, upperNop | eBit);
}

// A counter with an E bit on every other pair (an E bit in a delay slot would only extend the
// program): a start at a multiple of 16 ends after two pairs.
inline void fillShortPrograms(int unit)
{
    fillCounter(unit);
    for (u32 a = 0; a < microSize[unit]; a += 16)
        endAt(unit, a);
}
} // namespace VuTestProgram
