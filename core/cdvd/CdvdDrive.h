// The CDVD drive controller that the IOP drives through its byte registers 0x1f402004-
// 0x1f40203a: the N-commands (seeks, sector reads over IOP DMA channel 3, the table of contents)
// paced in IOP cycles on events 5 and 19, the S-commands with the clock, the NVM and the tray,
// and the whole state as one fixed block kept byte for byte in savestates.
#pragma once

#include <cstddef>

#include "Utilities/Dependencies.h"

class StateBuffer;

struct CdvdState {
    u8 nCommand;
    u8 ready; // 0x00 busy, 0x40 ready, 0x4e ready and idle
    u8 error;
    u8 intrReason;
    u8 status; // 0x00 stopped, 0x01 tray open, 0x02 spinning, 0x06 reading, 0x0a paused
    u8 discType;
    u8 sCommand;
    u8 sStatus; // bit 0x40: no result byte left
    u8 sDataOut;
    u8 howTo;
    u8 param[32];
    u8 result[32];
    u8 paramCount;
    u8 paramPos;
    u8 resultCount;
    u8 resultPos;
    u8 configOffset;
    u8 configBlockIndex;
    u8 configMode;
    u8 configBlockCount;
    u8 zero82[2];
    u32 rtcTicks;
    // A zero byte, second, minute, hour, a zero byte, day, month, year since 2000; not BCD.
    u8 rtc[8];
    u32 sector;
    s32 sectorsLeft;
    u32 seekDone;
    u32 reading;
    u32 readMode;
    u32 blockSize;
    u32 speed;
    u32 retryLimit;
    u32 retryCount;
    s32 readResult;
    u32 spindleCtrl;
    u8 reserved140[65600];
    u8 trayTimeout;
    u8 action; // 0 none, 1 seek, 2 standby, 3 stop, 4 break
    u8 zero65742[2];
    u32 seekToSector;
    u32 readTime;
    u8 spinning;
    u8 zero65753[3];
};
static_assert(sizeof(CdvdState) == 65756, "the \"cdvd\" savestate block");
static_assert(offsetof(CdvdState, ready) == 1 && offsetof(CdvdState, intrReason) == 3);
static_assert(offsetof(CdvdState, status) == 4 && offsetof(CdvdState, discType) == 5);
static_assert(offsetof(CdvdState, sCommand) == 6 && offsetof(CdvdState, sStatus) == 7);
static_assert(offsetof(CdvdState, sDataOut) == 8 && offsetof(CdvdState, howTo) == 9);
static_assert(offsetof(CdvdState, param) == 10 && offsetof(CdvdState, result) == 42);
static_assert(offsetof(CdvdState, paramCount) == 74 && offsetof(CdvdState, paramPos) == 75);
static_assert(offsetof(CdvdState, resultCount) == 76 && offsetof(CdvdState, resultPos) == 77);
static_assert(offsetof(CdvdState, configOffset) == 78 && offsetof(CdvdState, configBlockIndex) == 79);
static_assert(offsetof(CdvdState, configMode) == 80 && offsetof(CdvdState, configBlockCount) == 81);
static_assert(offsetof(CdvdState, rtcTicks) == 84 && offsetof(CdvdState, rtc) == 88);
static_assert(offsetof(CdvdState, sector) == 96 && offsetof(CdvdState, sectorsLeft) == 100);
static_assert(offsetof(CdvdState, seekDone) == 104 && offsetof(CdvdState, reading) == 108);
static_assert(offsetof(CdvdState, readMode) == 112 && offsetof(CdvdState, blockSize) == 116);
static_assert(offsetof(CdvdState, speed) == 120 && offsetof(CdvdState, retryLimit) == 124);
static_assert(offsetof(CdvdState, retryCount) == 128 && offsetof(CdvdState, readResult) == 132);
static_assert(offsetof(CdvdState, spindleCtrl) == 136 && offsetof(CdvdState, trayTimeout) == 65740);
static_assert(offsetof(CdvdState, action) == 65741 && offsetof(CdvdState, seekToSector) == 65744);
static_assert(offsetof(CdvdState, readTime) == 65748 && offsetof(CdvdState, spinning) == 65752);

// Offsets of the clock bytes in rtc.
enum CdvdRtcByte : int {
    cdvdRtcSecond = 1,
    cdvdRtcMinute = 2,
    cdvdRtcHour = 3,
    cdvdRtcDay = 5,
    cdvdRtcMonth = 6,
    cdvdRtcYear = 7,
};

extern CdvdState cdvdState;
// Where the drive's sectors arrive: outside both saved blocks, big enough for every read mode.
static const u32 cdvdSectorBufferBytes = 2448;
extern u8 cdvdSectorBuffer[cdvdSectorBufferBytes];

// The EE's and the IOP's byte accesses; only the address's low byte counts.
u8 cdvdRegRead8(u32 address);
void cdvdRegWrite8(u32 address, u8 value);

// On IOP hardware reset; the clock starts from the host's time.
void cdvdResetState();
// IOP event 19: the read state machine.
void cdvdReadInterrupt();
// IOP event 5: the end of a seek, standby, stop or break.
void cdvdActionInterrupt();
// 0 runs the action at once.
void cdvdActionAfter(u32 cycles);
void cdvdRaiseIrqAfter(u32 cycles);
void cdvdSetIrq();
// Returns the delay of the seek in IOP cycles.
u32 cdvdStartSeek(u32 target, bool dvd);
// 0, or -1 when the DMA has too little room for one block (the channel is ended then).
s32 cdvdCopySectorToIop();
// The section "cdvd"; a loaded block is checked, and a read in progress restarts.
void cdvdSectionFreeze(StateBuffer& state);
// Throws Exception::SaveStateLoadError naming "cdvd" for values the drive would use as sizes,
// divisors or indexes out of their range.
void cdvdCheckState(const CdvdState& state);

// System commands, clock, NVM and tray.
void cdvdSCommand(u8 command);
u8 cdvdReadSResult();
// Once per vsync.
void cdvdVsyncTick();
void cdvdTrayOpen();
void cdvdTrayClose();
// The clock from the host's time: second and minute local, the rest at UTC+9.
void cdvdStartClock();

struct CdvdNvmLayout {
    u32 biosVersion; // the row applies from this BIOS version on
    u32 config0, config1, config2, consoleId, ilinkId, modelNumber, regionParams, mac;
};
// The row of the loaded BIOS.
const CdvdNvmLayout& cdvdNvmLayout();
// The NVM ("nvm", 1024 bytes) and MEC ("mec", 4 bytes) files beside the BIOS, created when
// missing; Exception::CannotCreateStream when that fails. The caller closes the file.
std::FILE* cdvdNvmFileOpen();
std::FILE* cdvdMecFileOpen();
