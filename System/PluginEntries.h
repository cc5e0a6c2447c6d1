// Stand-in for the plugin entry points that the EE and IOP cores call. No plugin is loaded yet: the
// optional ones are null, and the required ones are bound to placeholders that answer 0 and
// accept everything, as a plugin with nothing attached would. The plugin manager of System
// control replaces it.
#pragma once

#include "Utilities/Dependencies.h"

// Optional entry of the USB plugin: hands it the IOP memory block.
inline void (*USBsetRAM)(void* iopMemoryBlock) = nullptr;
// Optional entry of the GS plugin: reads one quadword (two u64) of the GS FIFO, the GS-to-EE
// download.
inline void (*GSreadFIFO)(u64* quadword) = nullptr;

namespace PluginEntriesStandIn
{
inline u8 dev9Read8(u32)
{
    return 0;
}
inline u16 dev9Read16(u32)
{
    return 0;
}
inline u32 dev9Read32(u32)
{
    return 0;
}
inline void dev9Write8(u32, u8) {}
inline void dev9Write16(u32, u16) {}
inline void dev9Write32(u32, u32) {}
inline u16 spu2Read(u32)
{
    return 0;
}
inline void spu2Write(u32, u16) {}
inline s32 spu2Reset()
{
    return 0;
}
inline u32 spu2ReadMemAddr(int)
{
    return 0;
}
inline u8 usbRead8(u32)
{
    return 0;
}
inline u16 usbRead16(u32)
{
    return 0;
}
inline u32 usbRead32(u32)
{
    return 0;
}
inline void usbWrite8(u32, u8) {}
inline void usbWrite16(u32, u16) {}
inline void usbWrite32(u32, u32) {}
inline u32 fwRead32(u32)
{
    return 0;
}
inline void fwWrite32(u32, u32) {}
} // namespace PluginEntriesStandIn

// The routine a device's scheduled IOP interrupt event calls: 1 raises the interrupt line.
typedef int (*PluginIrqHandler)();

inline u8 (*DEV9read8)(u32 address) = PluginEntriesStandIn::dev9Read8;
inline u16 (*DEV9read16)(u32 address) = PluginEntriesStandIn::dev9Read16;
inline u32 (*DEV9read32)(u32 address) = PluginEntriesStandIn::dev9Read32;
inline void (*DEV9write8)(u32 address, u8 value) = PluginEntriesStandIn::dev9Write8;
inline void (*DEV9write16)(u32 address, u16 value) = PluginEntriesStandIn::dev9Write16;
inline void (*DEV9write32)(u32 address, u32 value) = PluginEntriesStandIn::dev9Write32;
inline u16 (*SPU2read)(u32 address) = PluginEntriesStandIn::spu2Read;
inline void (*SPU2write)(u32 address, u16 value) = PluginEntriesStandIn::spu2Write;
inline s32 (*SPU2reset)() = PluginEntriesStandIn::spu2Reset;
inline u32 (*SPU2ReadMemAddr)(int core) = PluginEntriesStandIn::spu2ReadMemAddr;
inline u8 (*USBread8)(u32 address) = PluginEntriesStandIn::usbRead8;
inline u16 (*USBread16)(u32 address) = PluginEntriesStandIn::usbRead16;
inline u32 (*USBread32)(u32 address) = PluginEntriesStandIn::usbRead32;
inline void (*USBwrite8)(u32 address, u8 value) = PluginEntriesStandIn::usbWrite8;
inline void (*USBwrite16)(u32 address, u16 value) = PluginEntriesStandIn::usbWrite16;
inline void (*USBwrite32)(u32 address, u32 value) = PluginEntriesStandIn::usbWrite32;
inline u32 (*FWread32)(u32 address) = PluginEntriesStandIn::fwRead32;
inline void (*FWwrite32)(u32 address, u32 value) = PluginEntriesStandIn::fwWrite32;
// A plugin with nothing attached hands out no interrupt routine.
inline PluginIrqHandler (*USBirqHandler)() = [] { return PluginIrqHandler(nullptr); };
inline PluginIrqHandler (*DEV9irqHandler)() = [] { return PluginIrqHandler(nullptr); };
