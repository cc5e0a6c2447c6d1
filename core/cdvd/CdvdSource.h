// The disc in the drive, as one table of sixteen entries: the image backend, the CDVD plugin or
// an empty drive. The drive controllers, the ISO9660 reader and the boot code read every sector
// through the access layer declared here.
#pragma once

#include <atomic>
#include <cstddef>

#include "SystemBase/CdvdSourceType.h"
#include "Utilities/Dependencies.h"
#include "Utilities/Threading.h"

class isoFile;

// Byte layouts shared with the plugin interface.
#pragma pack(push, 1)
struct CdvdTrackCount {
    u8 first;
    u8 last;
};
struct CdvdTrackDesc {
    u32 lsn; // for track 0 the disc's sector count
    u8 type; // 0x01 audio, 0x41 mode-1 data, other values mode-2 data
};
// Times in BCD.
struct CdvdSubChannelQ {
    u8 ctrlMode;
    u8 trackNum;
    u8 trackIndex;
    u8 trackMinute;
    u8 trackSecond;
    u8 trackFrame;
    u8 zero;
    u8 discMinute;
    u8 discSecond;
    u8 discFrame;
};
#pragma pack(pop)
static_assert(sizeof(CdvdTrackCount) == 2);
static_assert(sizeof(CdvdTrackDesc) == 5);
static_assert(sizeof(CdvdSubChannelQ) == 10);

// Sector sizes delivered: 2352, 2340 (no sync), 2328 (from byte 24), 2048 (user data), 2368.
enum class CdvdReadMode : s32 {
    RawSector = 0,
    RawNoSync = 1,
    Form2Data = 2,
    UserData = 3,
    CddaSubcode = 4,
};

// Where the data of modes 0 to 3 starts in a raw sector and how many bytes it is; false for the
// other modes.
bool cdvdReadModeLayout(s32 mode, u32& from, u32& size);

// The byte the drive controller reports.
enum class CdvdDiscType : s32 {
    None = 0x00,
    DetectedCd = 0x02,
    DetectedDvdSingle = 0x03,
    DetectedDvdDual = 0x04,
    Ps1Cd = 0x10,
    Ps1CdAudio = 0x11,
    Ps2Cd = 0x12,
    Ps2CdAudio = 0x13,
    Ps2Dvd = 0x14,
    AudioCd = 0xfd,
    DvdVideo = 0xfe,
    Illegal = 0xff,
};

// The entries in the order of the CDVD plugin's exports; cdecl, as a plugin exports them.
// Modes are CdvdReadMode values, disc types CdvdDiscType values.
struct CdvdSourceApi {
    void (*close)();
    // UTF-8 name or null; 0 opened, -1 failed, 1 the user cancelled the source's own dialog.
    s32 (*open)(const char* filename);
    s32 (*readTrack)(u32 lsn, s32 mode);
    u8* (*getBuffer)();
    s32 (*readSubQ)(u32 lsn, CdvdSubChannelQ* subq);
    s32 (*getTN)(CdvdTrackCount* count);
    s32 (*getTD)(u8 track, CdvdTrackDesc* desc);
    // 1024 bytes for a CD, 2048 for a DVD.
    s32 (*getTOC)(void* toc);
    s32 (*getDiskType)();
    s32 (*getTrayStatus)();
    s32 (*ctrlTrayOpen)();
    s32 (*ctrlTrayClose)();
    void (*newDiskCB)(void (*callback)());
    s32 (*readSector)(u8* buffer, u32 lsn, s32 mode);
    // 0 ok, -1 error, -2 not ready yet.
    s32 (*getBuffer2)(u8* buffer);
    s32 (*getDualInfo)(s32* dualType, u32* layer1Start);
};
static_assert(sizeof(CdvdSourceApi) == 16 * sizeof(void*), "sixteen entries");
static_assert(offsetof(CdvdSourceApi, newDiskCB) == 12 * sizeof(void*));
static_assert(offsetof(CdvdSourceApi, getDualInfo) == 15 * sizeof(void*));

extern const CdvdSourceApi cdvdIsoApi;
extern const CdvdSourceApi cdvdNoDiscApi;
// The CDVD plugin's table: the plugin manager binds the loaded library's entries into it; until
// then it answers as an empty drive.
extern CdvdSourceApi cdvdPluginApi;
// Closes the CDVD plugin slot; the plugin manager installs it.
extern void (*cdvdCloseSlotHook)();
// Changes only in cdvdSelectSource.
extern const CdvdSourceApi* cdvdActiveApi;

// The detected CdvdDiscType, -1 while not detected; written from a source's own thread too.
extern std::atomic<s32> cdvdCachedDiscType;
extern u32 cdvdLastReadLsn;
extern s32 cdvdLastReadSize;
// Serialises the new-disc notification and the boot-ELF load.
extern Threading::RecursiveMutex cdvdNewDiskLock;
// The block-dump writer.
extern isoFile cdvdDumpFile;

// Closes the CDVD slot first; any type other than Iso and Plugin selects the empty drive.
void cdvdSelectSource(CdvdSourceType type);
CdvdSourceType cdvdGetSourceType();
// Sets the image path (the Iso entry).
void cdvdSetSourceFile(const wxString& path);
// Empty for a type without an entry.
wxString cdvdGetSourceFile(CdvdSourceType type);

// False when the source refuses to open; throws Exception::CancelEvent when the user cancelled.
bool cdvdOpenSource();
void cdvdCloseSource();
s32 cdvdStartTrackRead(u32 lsn, CdvdReadMode mode);
s32 cdvdGetSectorBuffer(u8* dest);
// The same, asking again while the source answers -2 (not ready yet), for the handler of IOP
// event iopEvent. Between tries the host thread yields, a koThread caller stays cancellable,
// and the EE's stop test runs: a stop request leaves iopEvent due again at once and unwinds
// with Exception::ExitCpuExecute, so the handler must not have changed anything before its wait
// that a second run from its start would do differently.
s32 cdvdGetSectorBufferWaiting(u8* dest, u32 iopEvent);
// User data of one sector.
s32 cdvdReadSectorData(u8* dest, u32 lsn);
CdvdDiscType cdvdGetDiscTypeCached();
void cdvdResetDiscType();
CdvdDiscType cdvdDetectDiscType();
// The classification by the disc's files, given the result of the sector and track tests.
CdvdDiscType cdvdDetectBySystemCnf(CdvdDiscType previous);
// Handed to the source's newDiskCB; may run on the source's own thread. Never throws.
void cdvdOnNewDisc();

// Writes a delivered sector (size bytes as the read mode lays them out) to the block dump while
// one is open.
void cdvdDumpSector(const u8* data, u32 lsn, u32 size);

// The directory where the dual-layer cache lives; the application installs its settings
// folder. Null or an empty answer means the current folder.
extern wxString (*cdvdSettingsFolderHook)();
