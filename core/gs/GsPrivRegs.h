// Stand-in for the GS data paths' share of the GS privileged registers: the EE-side image, the
// interlace flag and video mode that SMODE writes set, the GIF unit's queued SIGNAL, and the
// 64/128-bit writes of the register window. The GS data paths replace it.
#pragma once

#include <cstring>

#include "Utilities/Dependencies.h"
#include "core/ee/EeVsync.h"
#include "core/gs/GifUnit.h"
#include "core/memory/Vtlb.h"

// The 8 KB image; the window reads it at (address & 0x13ff).
alignas(16) inline u8 gsPrivRegs[0x2000];

static const u32 gsRegSmode1 = 0x0010;
static const u32 gsRegSmode2 = 0x0020;
static const u32 gsRegCsr = 0x1000;
static const u32 gsRegImr = 0x1010;
static const u32 gsRegSiglblid = 0x1080;
static const u32 gsCsrResetValue = 0x551b4000;
static const u32 gsImrResetValue = 0x7f00;

inline u64& gsReg64(u32 offset)
{
    return *reinterpret_cast<u64*>(&gsPrivRegs[offset & 0x1ff8]);
}
inline u32& gsCsr()
{
    return *reinterpret_cast<u32*>(&gsPrivRegs[gsRegCsr]);
}
inline u32& gsImr()
{
    return *reinterpret_cast<u32*>(&gsPrivRegs[gsRegImr]);
}

inline u8 gsInterlaceFlag;


// The SMODE1, SMODE2, CSR and IMR rules of the register window; the memory map owns them.
void gsWindowSmode1(u32 value);
void gsWindowSmode2(u32 value);
void gsWindowCsrWrite(u32 value);
void gsWindowImrWrite(u32 value);

namespace GsPrivRegsStandIn
{
inline void store(u32 address, const void* src, u32 size)
{
    std::memcpy(&gsPrivRegs[address & 0x13ff], src, size);
}
inline u32 lowWord(const void* src)
{
    u32 v;
    std::memcpy(&v, src, 4);
    return v;
}
inline void page00(u32 address, const void* src, u32 size)
{
    store(address, src, size);
    if ((address & 0x13ff) == gsRegSmode1) gsWindowSmode1(lowWord(src));
    if ((address & 0x13ff) == gsRegSmode2) gsWindowSmode2(lowWord(src));
}
inline void page01(u32 address, const void* src, u32 size)
{
    if ((address & 0x13ff) == gsRegCsr)
        gsWindowCsrWrite(lowWord(src));
    else if ((address & 0x13ff) == gsRegImr)
        gsWindowImrWrite(lowWord(src));
    else
        store(address, src, size);
}
} // namespace GsPrivRegsStandIn

inline void VTLB_CALL gsWrite64Generic(u32 address, const u64* src)
{
    GsPrivRegsStandIn::store(address, src, 8);
}
inline void VTLB_CALL gsWrite128Generic(u32 address, const u128* src)
{
    GsPrivRegsStandIn::store(address, src, 16);
}
inline void VTLB_CALL gsWrite64Page00(u32 address, const u64* src)
{
    GsPrivRegsStandIn::page00(address, src, 8);
}
inline void VTLB_CALL gsWrite128Page00(u32 address, const u128* src)
{
    GsPrivRegsStandIn::page00(address, src, 16);
}
inline void VTLB_CALL gsWrite64Page01(u32 address, const u64* src)
{
    GsPrivRegsStandIn::page01(address, src, 8);
}
inline void VTLB_CALL gsWrite128Page01(u32 address, const u128* src)
{
    GsPrivRegsStandIn::page01(address, src, 16);
}
