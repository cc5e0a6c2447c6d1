// The serial ports: SIO0, which carries pads, multitaps and memory cards byte by byte, and SIO2,
// which splits the IOP drivers' command packets over SIO0 and collects the answers. Both state
// images are savestate contents, so their layouts are fixed.
#pragma once

#include <cstddef>

#include "Utilities/Dependencies.h"
#include "SystemBase/McdComponent.h"

class StateBuffer;

struct SioState {
    u16 statReg; // bit 0 transmit ready, 1 a reply byte waits, 2 transmit empty, 9 interrupt
    u16 modeReg;
    u16 ctrlReg; // bit 1 select, 4 acknowledge, 6 reset, 13 port
    u16 baudReg;
    u8 buf[256]; // the answer to the byte at position p is buf[p]
    u32 bufCount;
    u32 parp;
    u32 mcdState; // 0 idle, 1 command byte expected, 99 command running
    u32 rdwr;
    u32 reserved0;
    u32 padState;  // 0 idle, 1 first byte done, 2 polling, 3 pad absent
    u32 mtapState; // 0 idle, 1 sub-command, 2 answering, 0x21 pad slot, 0x22 card slot
    u32 packetSize;
    u8 terminator;
    u8 reserved1;
    u8 mcCommand;
    u8 padding;
    u32 reserved2;
    u32 sector;
    u32 transferOffset;
    u32 firstByteEnabled;
    u8 padSlot[2];
    u8 mcdSlot[2];
};
static_assert(sizeof(SioState) == 320, "the sio image");
static_assert(offsetof(SioState, buf) == 8 && offsetof(SioState, bufCount) == 264 &&
              offsetof(SioState, padState) == 284 && offsetof(SioState, packetSize) == 292 &&
              offsetof(SioState, terminator) == 296 && offsetof(SioState, mcCommand) == 298 &&
              offsetof(SioState, sector) == 304 && offsetof(SioState, firstByteEnabled) == 312 &&
              offsetof(SioState, padSlot) == 316 && offsetof(SioState, mcdSlot) == 318);
inline SioState sio;

static const int sio2BufSize = 8448;

struct Sio2State {
    u32 recv1; // 0x1100 a device answered, 0x1d100 none; 0x1600 / 0x1700 after a card write / read
    u32 send1[4];
    u32 send2[4];
    u32 reserved0;
    u32 send3[16]; // bit 0 port, bits 8-16 length; 0 ends the list
    u32 recv3;     // memory-card status of the command just started, 0 once read
    s32 sendSize;
    u32 reserved1[9];
    u32 ctrl;
    u32 reg8280;
    u32 reg8278;
    u32 reg827c;
    s32 recvIndex;
    u32 reserved2;
    s32 cmdPort;
    s32 cmdLength;
    u8 buf[sio2BufSize];
};
static_assert(sizeof(Sio2State) == 8628, "the sio2 image");
static_assert(offsetof(Sio2State, send3) == 40 && offsetof(Sio2State, recv3) == 104 &&
              offsetof(Sio2State, sendSize) == 108 && offsetof(Sio2State, ctrl) == 148 &&
              offsetof(Sio2State, reg8280) == 152 && offsetof(Sio2State, recvIndex) == 164 &&
              offsetof(Sio2State, cmdPort) == 172 && offsetof(Sio2State, cmdLength) == 176 &&
              offsetof(Sio2State, buf) == 180);
inline Sio2State sio2;

// The memory-card component instance the plugin manager holds; null while there is none.
inline McdComponentApi* sioMcdComponent;
// Clocks of the auto-eject: a monotonic millisecond clock for its timeout and the wall clock in
// milliseconds since the epoch for its time text. Tests put in their own.
u64 sioDefaultMonotonicMs();
u64 sioDefaultWallClockMs();
inline u64 (*sioMonotonicMs)() = sioDefaultMonotonicMs;
inline u64 (*sioWallClockMs)() = sioDefaultWallClockMs;
// Accesses during which a changed card is reported missing.
static const s32 sioEjectAccesses = 128;
inline s32 mcdEjectCountdown[2];
inline u64 mcdEjectTimestamp[2];

void sioWrite8(u8 value, bool fromSio2Dma);
u8 sioRead8();
void sioWriteCtrl16(u16 value);
void sioReset();
void sioForceEject(int port);
void sioForceEjectAll();
void sioSectionFreeze(StateBuffer& state);

void sio2SerialIn(u8 value, bool fromDma);
u8 sio2FifoOut();
void sio2SetCtrl(u32 value);
// The status of the memory-card command just started goes out once; then the packet size.
u32 sio2ReadRecv3();
// IOP DMA channels 11 (commands in) and 12 (answers out), started with the channel's registers.
void sio2DmaIn(u32 madr, u32 bcr, u32 chcr);
void sio2DmaOut(u32 madr, u32 bcr, u32 chcr);
// IOP events 11 and 12.
void sio2InDmaDone();
void sio2OutDmaDone();
void sio2SectionFreeze(StateBuffer& state);
