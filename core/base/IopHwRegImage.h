// The image of the IOP hardware register page 0x1f800000-0x1f80ffff, which the IOP's devices
// read and write directly, and the addresses of its interrupt and DMA-completion registers.
#pragma once

#include <cstring>

#include "Utilities/Dependencies.h"

// The register at IOP address A lives at offset A & 0xffff. Saved whole.
alignas(16) inline u8 iopHwRegs[0x10000];

static const u32 iopHwIStat = 0x1f801070;
static const u32 iopHwIMask = 0x1f801074;
static const u32 iopHwICtrl = 0x1f801078;
static const u32 iopHwDicr = 0x1f8010f4;
static const u32 iopHwDicr2 = 0x1f801574;
static const u32 iopHwStdout = 0x1f80380c;

inline u32 iopHwRead32(u32 address)
{
    u32 v;
    std::memcpy(&v, &iopHwRegs[address & 0xffff], sizeof(v));
    return v;
}
inline void iopHwStore32(u32 address, u32 value)
{
    std::memcpy(&iopHwRegs[address & 0xffff], &value, sizeof(value));
}
