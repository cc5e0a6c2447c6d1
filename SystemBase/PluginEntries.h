// The plugin entry points the system calls, one global pointer per exported name. The plugin
// manager binds them when it loads a library: an entry the library lacks takes its default
// routine, an optional one stays null. Until a library is bound, the register entries that the
// console reaches (DEV9, SPU2, USB, FW) answer as a bus with nothing attached.
#pragma once

#include <atomic>

#include "Utilities/Dependencies.h"
#include "plugins/PluginInterface.h"

// GS, required.
extern s32 (*GSopen)(void* display, const char* title, int multithread);
extern void (*GSvsync)(int field);
extern void (*GSgifTransfer)(const u8* data, u32 quadwords);
extern void (*GSgifTransfer2)(const u8* data, u32 quadwords);
extern void (*GSgifTransfer3)(const u8* data, u32 quadwords);
extern void (*GSreadFIFO2)(u64* destination, int quadwords);
extern void (*GSmakeSnapshot)(const char* path);
extern void (*GSirqCallback)(PluginIrqRoutine routine);
extern void (*GSprintf)(int unused, const char* format, ...);
extern void (*GSsetBaseMem)(void* privRegs);
extern void (*GSwriteCSR)(u32 csr);
extern void (*GSsetGameCRC)(int crc, int options);
extern void (*GSsetFrameSkip)(int skip);
extern void (*GSsetVsync)(int enabled);
extern void (*GSsetExclusive)(int exclusive);
extern void (*GSchangeSaveState)(int slot, const char* fileName);
extern void (*GSgetTitleInfo2)(char* destination, size_t length);
// GS, optional.
extern s32 (*GSopen2)(void* display, u32 flags);
extern void (*GSreset)();
extern void (*GSsetupRecording)(int start, void* data);
extern s32 (*GSmakeSnapshot2)(const char* path, int* width, int height);
extern void (*GSgifSoftReset)(u32 mask);
// Reads one quadword (two u64) of the GS FIFO, the GS-to-EE download.
extern void (*GSreadFIFO)(u64* quadword);
extern void (*GSgifTransfer1)(const u8* data, u32 quadwords);

// PAD, required.
extern s32 (*PADopen)(void* display);
extern u8 (*PADstartPoll)(int port);
extern u8 (*PADpoll)(u8 value);
extern u32 (*PADquery)();
extern PluginKeyEvent* (*PADkeyEvent)();
extern s32 (*PADsetSlot)(u8 port, u8 slot);
extern s32 (*PADqueryMtap)(u8 port);
// PAD, optional.
extern void (*PADupdate)(int pad);
extern void (*PADWriteEvent)(PluginKeyEvent* event);

// SPU2, required.
extern s32 (*SPU2open)(void* display);
extern s32 (*SPU2reset)();
extern void (*SPU2write)(u32 address, u16 value);
extern u16 (*SPU2read)(u32 address);
extern void (*SPU2readDMA4Mem)(u16* memory, u32 halfwords);
extern void (*SPU2readDMA7Mem)(u16* memory, u32 halfwords);
extern void (*SPU2writeDMA4Mem)(u16* memory, u32 halfwords);
extern void (*SPU2writeDMA7Mem)(u16* memory, u32 halfwords);
extern void (*SPU2interruptDMA4)();
extern void (*SPU2interruptDMA7)();
extern u32 (*SPU2ReadMemAddr)(int core);
extern void (*SPU2irqCallback)(PluginIrqRoutine spu2Irq, PluginIrqRoutine dma4Done, PluginIrqRoutine dma7Done);
// SPU2, optional.
extern void (*SPU2setClockPtr)(u32* iopCycle);
extern void (*SPU2async)(u32 cycles);
extern void (*SPU2WriteMemAddr)(int core, u32 value);
extern void (*SPU2setDMABaseAddr)(uptr iopMemoryBase);
extern void (*SPU2setupRecording)(int start, void* data);

// USB, required.
extern s32 (*USBopen)(void* display);
extern u8 (*USBread8)(u32 address);
extern u16 (*USBread16)(u32 address);
extern u32 (*USBread32)(u32 address);
extern void (*USBwrite8)(u32 address, u8 value);
extern void (*USBwrite16)(u32 address, u16 value);
extern void (*USBwrite32)(u32 address, u32 value);
extern void (*USBirqCallback)(PluginIrqScheduleRoutine schedule);
extern PluginIrqHandler (*USBirqHandler)();
// USB, optional.
extern void (*USBasync)(u32 cycles);
// Hands the plugin the IOP memory block.
extern void (*USBsetRAM)(void* iopMemoryBlock);

// FW, required.
extern s32 (*FWopen)(void* display);
extern u32 (*FWread32)(u32 address);
extern void (*FWwrite32)(u32 address, u32 value);
extern void (*FWirqCallback)(PluginIrqRoutine raise);

// DEV9, required.
extern s32 (*DEV9open)(void* display);
extern u8 (*DEV9read8)(u32 address);
extern u16 (*DEV9read16)(u32 address);
extern u32 (*DEV9read32)(u32 address);
extern void (*DEV9write8)(u32 address, u8 value);
extern void (*DEV9write16)(u32 address, u16 value);
extern void (*DEV9write32)(u32 address, u32 value);
extern void (*DEV9readDMA8Mem)(u32* memory, int bytes);
extern void (*DEV9writeDMA8Mem)(u32* memory, int bytes);
extern void (*DEV9irqCallback)(PluginIrqScheduleRoutine schedule);
extern PluginIrqHandler (*DEV9irqHandler)();

// The GS window's native handle, then 0: every open entry receives its address.
extern uptr gsDisplayHandle[2];
// Set while the GS plugin is to open in its forced software mode (the front end toggles it).
extern std::atomic<bool> renderswitch;

// What the register entries answer before a library is bound.
namespace PluginNothingAttached
{
u8 read8(u32 address);
u16 read16(u32 address);
u32 read32(u32 address);
void write8(u32 address, u8 value);
void write16(u32 address, u16 value);
void write32(u32 address, u32 value);
s32 reset();
u32 memAddr(int core);
// No interrupt routine is handed out.
PluginIrqHandler noHandler();
} // namespace PluginNothingAttached
