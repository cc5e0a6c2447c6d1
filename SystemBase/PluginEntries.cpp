#include "SystemBase/PluginEntries.h"

#include "SystemBase/McdComponent.h"

namespace PluginNothingAttached
{
// The read routines ignore the address, which lets one routine per width serve SPU2, USB, FW and
// DEV9 alike.
u8 read8(u32)
{
    return 0;
}
u16 read16(u32)
{
    return 0;
}
u32 read32(u32)
{
    return 0;
}
// Written values are dropped, so reading the same register back through the routines above still
// gives 0.
void write8(u32, u8) {}
void write16(u32, u16) {}
void write32(u32, u32) {}
s32 reset()
{
    return 0;
}
u32 memAddr(int)
{
    return 0;
}
// The query itself can be called at any time, but its result is null, so a caller has to test it
// before running the handler.
PluginIrqHandler noHandler()
{
    return nullptr;
}
} // namespace PluginNothingAttached

s32 (*GSopen)(void* display, const char* title, int multithread) = nullptr;
void (*GSvsync)(int field) = nullptr;
void (*GSgifTransfer)(const u8* data, u32 quadwords) = nullptr;
void (*GSgifTransfer2)(const u8* data, u32 quadwords) = nullptr;
void (*GSgifTransfer3)(const u8* data, u32 quadwords) = nullptr;
void (*GSreadFIFO2)(u64* destination, int quadwords) = nullptr;
void (*GSmakeSnapshot)(const char* path) = nullptr;
void (*GSirqCallback)(PluginIrqRoutine routine) = nullptr;
void (*GSprintf)(int unused, const char* format, ...) = nullptr;
void (*GSsetBaseMem)(void* privRegs) = nullptr;
void (*GSwriteCSR)(u32 csr) = nullptr;
void (*GSsetGameCRC)(int crc, int options) = nullptr;
void (*GSsetFrameSkip)(int skip) = nullptr;
void (*GSsetVsync)(int enabled) = nullptr;
void (*GSsetExclusive)(int exclusive) = nullptr;
void (*GSchangeSaveState)(int slot, const char* fileName) = nullptr;
void (*GSgetTitleInfo2)(char* destination, size_t length) = nullptr;
s32 (*GSopen2)(void* display, u32 flags) = nullptr;
void (*GSreset)() = nullptr;
void (*GSsetupRecording)(int start, void* data) = nullptr;
s32 (*GSmakeSnapshot2)(const char* path, int* width, int height) = nullptr;
void (*GSgifSoftReset)(u32 mask) = nullptr;
void (*GSreadFIFO)(u64* quadword) = nullptr;
void (*GSgifTransfer1)(const u8* data, u32 quadwords) = nullptr;
s32 (*PADopen)(void* display) = nullptr;
u8 (*PADstartPoll)(int port) = nullptr;
u8 (*PADpoll)(u8 value) = nullptr;
u32 (*PADquery)() = nullptr;
PluginKeyEvent* (*PADkeyEvent)() = nullptr;
s32 (*PADsetSlot)(u8 port, u8 slot) = nullptr;
s32 (*PADqueryMtap)(u8 port) = nullptr;
void (*PADupdate)(int pad) = nullptr;
void (*PADWriteEvent)(PluginKeyEvent* event) = nullptr;
s32 (*SPU2open)(void* display) = nullptr;
s32 (*SPU2reset)() = PluginNothingAttached::reset;
void (*SPU2write)(u32 address, u16 value) = PluginNothingAttached::write16;
u16 (*SPU2read)(u32 address) = PluginNothingAttached::read16;
void (*SPU2readDMA4Mem)(u16* memory, u32 halfwords) = nullptr;
void (*SPU2readDMA7Mem)(u16* memory, u32 halfwords) = nullptr;
void (*SPU2writeDMA4Mem)(u16* memory, u32 halfwords) = nullptr;
void (*SPU2writeDMA7Mem)(u16* memory, u32 halfwords) = nullptr;
void (*SPU2interruptDMA4)() = nullptr;
void (*SPU2interruptDMA7)() = nullptr;
u32 (*SPU2ReadMemAddr)(int core) = PluginNothingAttached::memAddr;
void (*SPU2irqCallback)(PluginIrqRoutine spu2Irq, PluginIrqRoutine dma4Done, PluginIrqRoutine dma7Done) = nullptr;
void (*SPU2setClockPtr)(u32* iopCycle) = nullptr;
void (*SPU2async)(u32 cycles) = nullptr;
void (*SPU2WriteMemAddr)(int core, u32 value) = nullptr;
void (*SPU2setDMABaseAddr)(uptr iopMemoryBase) = nullptr;
void (*SPU2setupRecording)(int start, void* data) = nullptr;
s32 (*USBopen)(void* display) = nullptr;
u8 (*USBread8)(u32 address) = PluginNothingAttached::read8;
u16 (*USBread16)(u32 address) = PluginNothingAttached::read16;
u32 (*USBread32)(u32 address) = PluginNothingAttached::read32;
void (*USBwrite8)(u32 address, u8 value) = PluginNothingAttached::write8;
void (*USBwrite16)(u32 address, u16 value) = PluginNothingAttached::write16;
void (*USBwrite32)(u32 address, u32 value) = PluginNothingAttached::write32;
void (*USBirqCallback)(PluginIrqScheduleRoutine schedule) = nullptr;
PluginIrqHandler (*USBirqHandler)() = PluginNothingAttached::noHandler;
void (*USBasync)(u32 cycles) = nullptr;
void (*USBsetRAM)(void* iopMemoryBlock) = nullptr;
s32 (*FWopen)(void* display) = nullptr;
// FW registers are reached in 32-bit units only, hence one read and one write entry.
u32 (*FWread32)(u32 address) = PluginNothingAttached::read32;
void (*FWwrite32)(u32 address, u32 value) = PluginNothingAttached::write32;
void (*FWirqCallback)(PluginIrqRoutine raise) = nullptr;
s32 (*DEV9open)(void* display) = nullptr;
u8 (*DEV9read8)(u32 address) = PluginNothingAttached::read8;
u16 (*DEV9read16)(u32 address) = PluginNothingAttached::read16;
u32 (*DEV9read32)(u32 address) = PluginNothingAttached::read32;
void (*DEV9write8)(u32 address, u8 value) = PluginNothingAttached::write8;
void (*DEV9write16)(u32 address, u16 value) = PluginNothingAttached::write16;
void (*DEV9write32)(u32 address, u32 value) = PluginNothingAttached::write32;
void (*DEV9readDMA8Mem)(u32* memory, int bytes) = nullptr;
void (*DEV9writeDMA8Mem)(u32* memory, int bytes) = nullptr;
void (*DEV9irqCallback)(PluginIrqScheduleRoutine schedule) = nullptr;
PluginIrqHandler (*DEV9irqHandler)() = PluginNothingAttached::noHandler;

// Static storage makes both elements 0 until a handle is stored. Because the plugins get the
// array's address, the handle must be stored in this array and not in a copy.
uptr gsDisplayHandle[2];
std::atomic<bool> renderswitch{false};

// Starts null as a static. Only the pointer is kept here, so the table it is set to must live as
// long as it is used.
const McdComponentLibrary* mcdComponentLibrary;
