// The PS1 CD-ROM controller that PS1 code on the IOP drives: four byte registers at
// 0x1f801800-0x1f801803 with parameter and answer queues, the PS1 command set with its two-stage
// answers, a sector loop paced in IOP cycles (events 17 and 18) and sector data by IOP DMA
// channel 3. Its whole state is one fixed block, kept byte for byte in savestates.
#pragma once

#include <cstddef>

#include "Utilities/Dependencies.h"
#include "core/cdvd/CdvdSource.h"

class StateBuffer;

static const u32 psxCdromSectorBytes = 2352;

struct PsxCdromState {
    u8 dataPending;
    u8 reserved1;
    u8 reg2;
    u8 cmdProcess;
    u8 ctrl;
    u8 irqReason;
    u8 driveStatus;
    u8 transfer[psxCdromSectorBytes]; // RawNoSync layout: header, sub-header from byte 4, data from 12
    u8 padding2359;
    u32 transferPos; // an index into transfer, 0-2352
    u8 readPosBcd[4];
    u8 param[8];
    u8 result[8];
    u8 paramCount;
    u8 paramPos;
    u8 resultCount;
    u8 resultPos;
    u8 resultReady;
    u8 command;
    u8 transferState; // 0xff read started, 0 sector present, 1 armed
    u8 padding2391;
    u32 reading; // 0 idle, 1 CdlReadN, 2 CdlReadS
    CdvdTrackCount trackCount;
    u8 trackTimeBcd[4];
    u8 setSector[4];  // minute, second, frame as plain numbers
    u8 seekSector[4]; // likewise
    u8 track;
    u8 padding2411;
    u32 playing;
    u32 curTrack;
    u32 mode;
    u32 file;
    u32 channel;
    u32 demuted;
    u32 reserved2436;
    s32 readResult;
    u32 firstSector;
    u8 reserved2448[32800];
    u32 initDone;
    u8 pendingIrq; // 0xff none
    u8 padding35253[3];
    u32 pendingIrqDelay;
    u8 reserved35260[4088];
};
static_assert(sizeof(PsxCdromState) == 39348, "the \"cdrom\" savestate block");
static_assert(offsetof(PsxCdromState, dataPending) == 0 && offsetof(PsxCdromState, reg2) == 2);
static_assert(offsetof(PsxCdromState, cmdProcess) == 3 && offsetof(PsxCdromState, ctrl) == 4);
static_assert(offsetof(PsxCdromState, irqReason) == 5 && offsetof(PsxCdromState, driveStatus) == 6);
static_assert(offsetof(PsxCdromState, transfer) == 7 && offsetof(PsxCdromState, transferPos) == 2360);
static_assert(offsetof(PsxCdromState, readPosBcd) == 2364 && offsetof(PsxCdromState, param) == 2368);
static_assert(offsetof(PsxCdromState, result) == 2376 && offsetof(PsxCdromState, paramCount) == 2384);
static_assert(offsetof(PsxCdromState, paramPos) == 2385 && offsetof(PsxCdromState, resultCount) == 2386);
static_assert(offsetof(PsxCdromState, resultPos) == 2387 && offsetof(PsxCdromState, resultReady) == 2388);
static_assert(offsetof(PsxCdromState, command) == 2389 && offsetof(PsxCdromState, transferState) == 2390);
static_assert(offsetof(PsxCdromState, reading) == 2392 && offsetof(PsxCdromState, trackCount) == 2396);
static_assert(offsetof(PsxCdromState, trackTimeBcd) == 2398 && offsetof(PsxCdromState, setSector) == 2402);
static_assert(offsetof(PsxCdromState, seekSector) == 2406 && offsetof(PsxCdromState, track) == 2410);
static_assert(offsetof(PsxCdromState, playing) == 2412 && offsetof(PsxCdromState, curTrack) == 2416);
static_assert(offsetof(PsxCdromState, mode) == 2420 && offsetof(PsxCdromState, file) == 2424);
static_assert(offsetof(PsxCdromState, channel) == 2428 && offsetof(PsxCdromState, demuted) == 2432);
static_assert(offsetof(PsxCdromState, readResult) == 2440 && offsetof(PsxCdromState, firstSector) == 2444);
static_assert(offsetof(PsxCdromState, initDone) == 35248 && offsetof(PsxCdromState, pendingIrq) == 35252);
static_assert(offsetof(PsxCdromState, pendingIrqDelay) == 35256);

extern PsxCdromState psxCdromState;
// IOP cycles per sector at single speed; not saved.
extern u32 psxCdromReadTime;

// Command numbers with a step or an answer of their own.
namespace PsxCdl
{
enum : u8 {
    Sync = 0,
    Nop = 1,
    Setloc = 2,
    Play = 3,
    Forward = 4,
    Backward = 5,
    ReadN = 6,
    Standby = 7,
    Stop = 8,
    Pause = 9,
    Init = 10,
    Mute = 11,
    Demute = 12,
    Setfilter = 13,
    Setmode = 14,
    Getmode = 15,
    GetlocL = 16,
    GetlocP = 17,
    GetTN = 19,
    GetTD = 20,
    SeekL = 21,
    SeekP = 22,
    Test = 25,
    ID = 26,
    ReadS = 27,
    Reset = 28,
    ReadToc = 30,
    // Second answers and the read acknowledge.
    PauseDone = 0x29,
    InitDone = 0x2a,
    SeekLDone = 0x35,
    SeekPDone = 0x36,
    IdDone = 0x3a,
    ReadTocDone = 0x3e,
    ReadAck = 0xfa,
    None = 0xff,
};
}

// The IOP's byte accesses to 0x1f801800 + n.
u8 psxCdromRegRead0();
u8 psxCdromRegRead1();
u8 psxCdromRegRead2();
u8 psxCdromRegRead3();
void psxCdromRegWrite0(u8 value);
void psxCdromRegWrite1(u8 value);
void psxCdromRegWrite2(u8 value);
void psxCdromRegWrite3(u8 value);

void psxCdromExecCommand();
// IOP event 17: the pending answer.
void psxCdromCommandIrq();
// IOP event 18: the next sector.
void psxCdromReadIrq();
void psxCdromReadTrack();
// IOP DMA channel 3 started with CHCR3's busy bit.
void psxCdromDma(u32 madr, u32 bcr, u32 chcr);
// On IOP hardware reset.
void psxCdromReset();

// Throws Exception::SaveStateLoadError naming "cdrom" when a loaded block holds positions or
// counts outside its buffers, or states the controller never enters.
void psxCdromCheckState(const PsxCdromState& state);
// The section "cdrom": its tag, then the block; a loaded block is checked before it is taken.
void psxCdromSectionFreeze(StateBuffer& state);
