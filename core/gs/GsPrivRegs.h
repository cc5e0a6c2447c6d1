// The GS privileged registers as the EE sees them at 0x12000000-0x1200ffff: an 8 KB image that
// the core thread reads and writes, with the side effects of CSR (acknowledge, SIGNAL, reset),
// IMR (interrupt masks), SMODE1 (video timing) and BUSDIR (the GIF's direction). The GS thread
// works on its own copy of the image.
#pragma once

#include "Utilities/Dependencies.h"
#include "core/base/VtlbCall.h"

class StateBuffer;

// Offsets 0x000-0x3ff hold the 0x12000000 block, 0x1000-0x13ff the 0x12001000 block; a guest
// address maps to offset (address & 0x13ff).
alignas(16) inline u8 gsPrivRegs[0x2000];
// The GS thread's copy, which the GS plugin reads; guarded by the GS thread's register-mirror mutex.
alignas(16) inline u8 gsPrivRegsMirror[0x2000];

static const u32 gsRegSmode1 = 0x0010;
static const u32 gsRegSmode2 = 0x0020;
static const u32 gsRegCsr = 0x1000;
static const u32 gsRegImr = 0x1010;
static const u32 gsRegBusdir = 0x1040;
static const u32 gsRegSiglblid = 0x1080;
// FIFO empty, REV 0x1b, ID 0x55.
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

// Bit 0 of the last SMODE2 written.
inline u8 gsInterlaceFlag;

void gsCsrWrite(u32 value);
void gsImrWrite(u32 value);
// 0 NTSC, 1 PAL, 2 progressive, from an SMODE1 value; a new mode recomputes the vsync timing.
void gsSetVideoMode(u32 smode1);
// The GS side of an EE hardware reset.
void gsReset();
// The 8 KB image, then the video mode.
void gsFreeze(StateBuffer& state);

// Reads of every width on every GS page.
template <typename T> u32 VTLB_CALL gsPrivRead(u32 address);
template <typename T> void VTLB_CALL gsPrivReadWide(u32 address, T* dest);

// 8-, 16- and 32-bit writes of page 0x12000000, page 0x12001000 and the mirror pages.
template <typename T> void VTLB_CALL gsPrivWriteDisplay(u32 address, u32 value);
template <typename T> void VTLB_CALL gsPrivWriteControl(u32 address, u32 value);
template <typename T> void VTLB_CALL gsPrivWritePlain(u32 address, u32 value);

void VTLB_CALL gsPrivWrite64Display(u32 address, const u64* src);
void VTLB_CALL gsPrivWrite64(u32 address, const u64* src);
void VTLB_CALL gsPrivWrite64Plain(u32 address, const u64* src);
void VTLB_CALL gsPrivWrite128Display(u32 address, const u128* src);
void VTLB_CALL gsPrivWrite128(u32 address, const u128* src);
void VTLB_CALL gsPrivWrite128Plain(u32 address, const u128* src);
