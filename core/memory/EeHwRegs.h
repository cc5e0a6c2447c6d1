// The EE hardware register pages 0x10000000-0x1000ffff: sixteen handler sets over one 64 KB
// register image, the width rules common to all pages, and the registers of page 0x1000f000
// (SIO program output, SBUS, the memory controller handshake).
#pragma once

#include "Utilities/Dependencies.h"
#include "core/GuestConsole.h"
#include "core/base/EeHwRegImage.h"
#include "core/memory/Vtlb.h"

struct EeHwPageSet {
    VtlbReadFn* read8;
    VtlbReadFn* read16;
    VtlbReadFn* read32;
    VtlbRead64Fn* read64;
    VtlbRead128Fn* read128;
    VtlbWriteFn* write8;
    VtlbWriteFn* write16;
    VtlbWriteFn* write32;
    VtlbWrite64Fn* write64;
    VtlbWrite128Fn* write128;
};

// Page n serves 0x10000000 + n x 0x1000.
extern const EeHwPageSet eeHwPageSets[16];

// The plain reader of page 0x1000f000, also the source of every 8-bit read.
u32 eeHwReadCommon32(u32 address);
// The 8-bit read of every page: a byte of eeHwReadCommon32, never the counters, FIFOs or IPU.
u32 VTLB_CALL eeHwRead8(u32 address);
// The 16- and 32-bit reads of page 0x1000f000 under the IntcStat speed hack: a read of
// INTC_STAT first brings the cycle counter to the next event.
u32 VTLB_CALL eeHwIntcWaitRead16(u32 address);
u32 VTLB_CALL eeHwIntcWaitRead32(u32 address);

// Side-effect-free: the image word of an aligned address.
u32 eeHwPeek32(u32 address);

void eeHwReset();

// The memory controller handshake counts the RDRAM devices; not saved.
extern u32 rdramDeviceCount;

// Pending program-output text; not saved, not reset.
using EeOutputBuffer = GuestConsoleLine;
extern EeOutputBuffer eeOutputBuffer;

// One character through the program-output port (SIO_TXFIFO).
void eeOutputPutChar(u8 c);
// Writes text unchanged through MainConsole's raw writer in cyan.
void eeOutputWriteLine(const wxString& text);
