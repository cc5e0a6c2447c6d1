// The IOP hardware registers, 0x1f800000-0x1f80ffff: one 64 KB image backs the whole page, and
// the three busy 4 KB sub-pages (0x1f801000, 0x1f803000, 0x1f808000) have handlers that route
// each register to its owner. The EE reaches the same page through four handler sets.
#pragma once

#include <cstring>

#include "Utilities/Dependencies.h"
#include "core/GuestConsole.h"
#include "core/base/IopHwRegImage.h"
#include "core/base/VtlbCall.h"

// Sub-page 0x1f801000: interrupt controller, DMA, counters, SIO, the plugins' windows.
u32 VTLB_CALL iopHwRead8Page1(u32 address);
u32 VTLB_CALL iopHwRead16Page1(u32 address);
u32 VTLB_CALL iopHwRead32Page1(u32 address);
void VTLB_CALL iopHwWrite8Page1(u32 address, u32 value);
void VTLB_CALL iopHwWrite16Page1(u32 address, u32 value);
void VTLB_CALL iopHwWrite32Page1(u32 address, u32 value);
// Sub-page 0x1f803000: the console output port.
u32 VTLB_CALL iopHwRead8Page3(u32 address);
void VTLB_CALL iopHwWrite8Page3(u32 address, u32 value);
// Sub-page 0x1f808000: SIO2 and FireWire.
u32 VTLB_CALL iopHwRead8Page8(u32 address);
u32 VTLB_CALL iopHwRead32Page8(u32 address);
void VTLB_CALL iopHwWrite8Page8(u32 address, u32 value);
void VTLB_CALL iopHwWrite32Page8(u32 address, u32 value);

// Plain image accesses.
template <typename T> u32 VTLB_CALL iopHwImageRead(u32 address)
{
    T v;
    std::memcpy(&v, &iopHwRegs[address & 0xffff], sizeof(T));
    return v;
}
template <typename T> void VTLB_CALL iopHwImageWrite(u32 address, u32 value)
{
    const T v = static_cast<T>(value);
    std::memcpy(&iopHwRegs[address & 0xffff], &v, sizeof(T));
}

struct IopHwHandlerSet {
    VtlbReadFn* read8;
    VtlbReadFn* read16;
    VtlbReadFn* read32;
    VtlbWriteFn* write8;
    VtlbWriteFn* write16;
    VtlbWriteFn* write32;
};

// The EE's view: the page-1 handlers, those of pages 3 and 8 completed with image accesses, and
// a generic set for the rest of the page.
extern const IopHwHandlerSet iopHwPage1Handlers;
extern const IopHwHandlerSet iopHwPage3Handlers;
extern const IopHwHandlerSet iopHwPage8Handlers;
extern const IopHwHandlerSet iopHwGenericHandlers;

// Clears the image and resets every IOP device.
void iopHwReset();

// The name of a register for trace lines, or null.
const char* iopHwRegName(u32 address);

// Pending text of the console output port; not saved, not reset.
extern GuestConsoleLine iopConsoleLine;
