// The IOP's sense of time beyond single instructions: devices schedule numbered events a number
// of IOP cycles ahead, the IOP event test steps the counters, runs what is due and delivers
// pending interrupts, and interrupt lines are raised with the delivery hurried along. There is
// no event list: 32 pending bits and two arrays in iopRegs. Cycle values wrap, so every
// comparison is made on the signed difference. The devices see only these declarations; the code
// behind them runs the devices' handlers and the IOP's exception entry, so it is the IOP's
// (core/iop/IopEvents.cpp).
#pragma once

#include "Utilities/Dependencies.h"
#include "SystemBase/PluginEntries.h"
#include "core/base/IopHwRegImage.h"

// Bit n of iopRegs.interrupt, entry n of iopRegs.sCycle and iopRegs.eCycle.
namespace IopEvent
{
enum : u32 {
    Interrupt = 0, // cleared whenever an interrupt is delivered
    CdvdAction = 5,
    Sif0 = 9,
    Sif1 = 10,
    Sio2In = 11,
    Sio2Out = 12,
    CdromCommand = 17,
    CdromRead = 18,
    CdvdRead = 19,
    Dev9 = 20,
    Usb = 21,
};
}

// IOP interrupt lines (I_STAT bits) raised by the units.
namespace IopIrq
{
enum : u32 {
    VblankStart = 0,
    Cdvd = 2,
    Dma = 3,
    Sio = 7,
    Spu2 = 9,
    VblankEnd = 11,
    Dev9 = 13,
    Sio2 = 17,
    Usb = 22,
    Fw = 24,
};
}

// True while the IOP event test dispatches events.
inline bool iopEventTestBusy;
// The interrupt routines the USB and DEV9 plugins handed out when they were opened; null when a
// plugin has none.
inline PluginIrqHandler iopUsbIrqHandler;
inline PluginIrqHandler iopDev9IrqHandler;
// Test seam: called with the event number before each due IOP event's handler runs.
inline void (*iopEventHandlerHook)(u32 event);

// A second schedule of a pending event replaces the first.
void iopScheduleEvent(u32 n, s32 delay);
void iopEventTest();
// Hurries delivery along when an interrupt is deliverable; the event test delivers it.
void iopTestIrq();
void iopRaiseIrq(u32 line);

// CHCR bit 24: the channel is busy.
static const u32 iopDmaChcrBusy = 1u << 24;

inline void iopDmaClearBusy(u32 chcrAddress)
{
    iopHwStore32(chcrAddress, iopHwRead32(chcrAddress) & ~iopDmaChcrBusy);
}

// The completion of IOP DMA channels 0-6 (iopDicrRaise) and 7-13 (iopDicr2Raise, n = channel - 7).
void iopDicrRaise(u32 channel);
void iopDicr2Raise(u32 n);

// Routines handed to the plugins.
void iopSpu2IrqCallback();
void iopFwIrqCallback();
void iopUsbScheduleIrq(s32 cycles);
void iopDev9ScheduleIrq(s32 cycles);
