// The access layer around the active source table: switching, open and close, track reads,
// sector delivery with the block dump, disc-type detection and the new-disc notification.
#include "core/cdvd/CdvdSource.h"

#include <ctime>
#include <memory>
#include <string>

#include "SystemBase/CoreConfig.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/Path.h"
#include "Utilities/StringHelpers.h"
#include "core/base/IopEvents.h"
#include "core/cdvd/BootInfo.h"
#include "core/cdvd/CdvdDrive.h"
#include "core/cdvd/DiscBytes.h"
#include "core/cdvd/IsoBackend.h"
#include "core/cdvd/IsoFileSystem.h"
#include "core/cdvd/IsoImage.h"
#include "core/ee/EeCpuProvider.h"

namespace
{

// The empty drive opens successfully, so a session can run without a disc, while every read and
// track query answers -1 and the plain buffer is null.
void noDiscClose() {}
s32 noDiscOpen(const char*)
{
    return 0;
}
s32 noDiscReadTrack(u32, s32)
{
    return -1;
}
u8* noDiscGetBuffer()
{
    return nullptr;
}
s32 noDiscReadSubQ(u32, CdvdSubChannelQ*)
{
    return -1;
}
s32 noDiscGetTN(CdvdTrackCount*)
{
    return -1;
}
s32 noDiscGetTD(u8, CdvdTrackDesc*)
{
    return -1;
}
s32 noDiscGetTOC(void*)
{
    return -1;
}
// Fills four slots: disc type, tray status, tray open and tray close. The zero disc type is what
// makes cdvdGetDiscTypeCached answer None without reading a sector.
s32 noDiscZero()
{
    return 0;
}
void noDiscNewDiskCB(void (*)()) {}
s32 noDiscReadSector(u8*, u32, s32)
{
    return -1;
}
s32 noDiscGetBuffer2(u8*)
{
    return -1;
}
s32 noDiscGetDualInfo(s32*, u32*)
{
    return -1;
}

CdvdSourceType cdvdSourceType = CdvdSourceType::NoDisc;
// Indexed by the value of CdvdSourceType. Only the Iso entry is ever written, by
// cdvdSetSourceFile, so the other sources are opened with a null name.
wxString cdvdSourceFile[3];

// A SYSTEM.CNF of any claimed size is read no further than this.
const u32 systemCnfMaxBytes = 64 * 1024;

// More sectors than a CD holds.
const u32 cdMaxSectors = 452849;

// Takes both the provisional types from the sector tests and the final ones from the disc's files,
// because detection replaces the former with the latter.
bool isDvdType(CdvdDiscType type)
{
    return type == CdvdDiscType::DetectedDvdSingle || type == CdvdDiscType::DetectedDvdDual ||
           type == CdvdDiscType::Ps2Dvd || type == CdvdDiscType::DvdVideo;
}

// Only FileNotFound counts as absence; any other exception, such as a failed read, goes on to the
// caller.
bool fileExists(const IsoFileSystem& root, const wxString& path)
{
    try {
        root.FindFile(path);
        return true;
    } catch (const Exception::FileNotFound&) {
        return false;
    }
}

wxString dumpFileName()
{
    wxString base = pathGetFileName(cdvdGetSourceFile(cdvdSourceType));
    if (base.IsEmpty()) base = L"Untitled";
    const std::time_t now = std::time(nullptr);
    std::tm local = {};
    localtime_r(&now, &local);
    return base + wxString::Format(L" (%04d-%02d-%02d %02d-%02d-%02d).dump", local.tm_year + 1900,
                                   local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                                   local.tm_sec);
}

// Needs an open source and a known type: DVDs are dumped in 2048-byte blocks, everything else in
// 2448-byte ones. Track 0's descriptor supplies the disc's sector count.
void startBlockDump(CdvdDiscType type)
{
    CdvdTrackDesc disc = {};
    cdvdActiveApi->getTD(0, &disc);
    cdvdDumpFile.blockDumpCreate(dumpFileName());
    cdvdDumpFile.blockDumpWriteFormat(isDvdType(type) ? 2048 : 2448, disc.lsn);
}

} // namespace

// The initialisers are positional, so their order must follow the fields of CdvdSourceApi; several
// entries share a signature, and the compiler would not notice if those were swapped.
const CdvdSourceApi cdvdNoDiscApi = {
    noDiscClose,     noDiscOpen,       noDiscReadTrack,  noDiscGetBuffer,   noDiscReadSubQ, noDiscGetTN,
    noDiscGetTD,     noDiscGetTOC,     noDiscZero,       noDiscZero,        noDiscZero,     noDiscZero,
    noDiscNewDiskCB, noDiscReadSector, noDiscGetBuffer2, noDiscGetDualInfo,
};

CdvdSourceApi cdvdPluginApi = {
    noDiscClose,     noDiscOpen,       noDiscReadTrack,  noDiscGetBuffer,   noDiscReadSubQ, noDiscGetTN,
    noDiscGetTD,     noDiscGetTOC,     noDiscZero,       noDiscZero,        noDiscZero,     noDiscZero,
    noDiscNewDiskCB, noDiscReadSector, noDiscGetBuffer2, noDiscGetDualInfo,
};
void (*cdvdCloseSlotHook)();

const CdvdSourceApi* cdvdActiveApi = &cdvdNoDiscApi;
std::atomic<s32> cdvdCachedDiscType{-1};
u32 cdvdLastReadLsn;
s32 cdvdLastReadSize;
Threading::RecursiveMutex cdvdNewDiskLock;
isoFile cdvdDumpFile;
wxString (*cdvdSettingsFolderHook)() = nullptr;

// The close hook runs while the old table is still active. Only the pointer is switched here;
// opening the new source is left to cdvdOpenSource.
void cdvdSelectSource(CdvdSourceType type)
{
    if (cdvdCloseSlotHook) cdvdCloseSlotHook();
    cdvdSourceType = type;
    switch (type) {
    case CdvdSourceType::Iso:
        cdvdActiveApi = &cdvdIsoApi;
        break;
    case CdvdSourceType::Plugin:
        cdvdActiveApi = &cdvdPluginApi;
        break;
    default:
        cdvdActiveApi = &cdvdNoDiscApi;
        break;
    }
}

CdvdSourceType cdvdGetSourceType()
{
    return cdvdSourceType;
}

void cdvdSetSourceFile(const wxString& path)
{
    cdvdSourceFile[int(CdvdSourceType::Iso)] = path;
}

wxString cdvdGetSourceFile(CdvdSourceType type)
{
    const int index = int(type);
    return index >= 0 && index < 3 ? cdvdSourceFile[index] : wxString();
}

bool cdvdOpenSource()
{
    // Registered before the open, so that a source announcing its disc while it opens already has
    // the callback.
    cdvdActiveApi->newDiskCB(cdvdOnNewDisc);
    const wxString name = cdvdGetSourceFile(cdvdSourceType);
    // The converted name lives only until this call returns, so a source that needs it later must
    // keep its own copy.
    const s32 result = cdvdActiveApi->open(name.IsEmpty() ? nullptr : name.ToUTF8().data());
    if (result == -1) return false;
    if (result == 1) throw Exception::CancelEvent(L"User canceled the CDVD plugin's open dialog.");

    // Detection runs on every successful open, whether or not a dump is wanted, which also fills
    // the cache for later callers.
    const CdvdDiscType type = cdvdGetDiscTypeCached();
    if (!coreConfig.CdvdDumpBlocks || type == CdvdDiscType::None) {
        cdvdDumpFile.Close();
        return true;
    }
    startBlockDump(type);
    return true;
}

void cdvdCloseSource()
{
    isoReader.Close();
    cdvdDumpFile.Close();
    if (cdvdActiveApi->close) cdvdActiveApi->close();
    // Back to -1, so that the next query examines whatever is opened next instead of repeating
    // this disc's type.
    cdvdCachedDiscType = -1;
}

// The first three modes run to the end of the 2352-byte raw sector: 12 + 2340 and 24 + 2328 both
// give 2352. Mode 3 stops at byte 2072, after the user data. On false, from and size are left
// untouched.
bool cdvdReadModeLayout(s32 mode, u32& from, u32& size)
{
    static const u32 layouts[4][2] = {{0, 2352}, {12, 2340}, {24, 2328}, {24, 2048}};
    if (mode < 0 || mode > 3) return false;
    from = layouts[mode][0];
    size = layouts[mode][1];
    return true;
}

// Begins a read whose data is fetched later by cdvdGetSectorBuffer. The source hands back bare
// bytes, so the sector number and size are remembered here for the block dump.
s32 cdvdStartTrackRead(u32 lsn, CdvdReadMode mode)
{
    u32 from, size;
    if (cdvdReadModeLayout(s32(mode), from, size)) cdvdLastReadSize = s32(size);
    cdvdLastReadLsn = lsn;
    return cdvdActiveApi->readTrack(lsn, s32(mode));
}

void cdvdDumpSector(const u8* data, u32 lsn, u32 size)
{
    if (cdvdDumpFile.blockDumpIsOpen()) cdvdDumpFile.blockDumpWriteSector(data, lsn, size);
}

s32 cdvdGetSectorBuffer(u8* dest)
{
    const s32 result = cdvdActiveApi->getBuffer2(dest);
    // Only a delivered sector is dumped; after -1 or -2 the contents of dest cannot be relied on.
    if (result == 0) cdvdDumpSector(dest, cdvdLastReadLsn, u32(cdvdLastReadSize));
    return result;
}

s32 cdvdGetSectorBufferWaiting(u8* dest, u32 iopEvent)
{
    for (;;) {
        const s32 result = cdvdGetSectorBuffer(dest);
        if (result != -2) return result;
        Threading::YieldTimeslice();
        __builtin_ia32_pause();
        // TestCancel applies only to a thread that has a thread object, hence the check first.
        if (Threading::GetCurrentThreadObject()) Threading::koThread::TestCancel();
        // Pause, suspend and reset reach the core thread only once the EE returns to it; the
        // event stays due, so that on resume its handler asks the source again.
        try {
            eeCpu->TestStopRequest();
        } catch (...) {
            iopScheduleEvent(iopEvent, 0);
            throw;
        }
    }
}

// Reads in one call and leaves cdvdLastReadLsn and cdvdLastReadSize alone, so it does not disturb
// the bookkeeping of a track read still waiting for its data.
s32 cdvdReadSectorData(u8* dest, u32 lsn)
{
    const s32 result = cdvdActiveApi->readSector(dest, lsn, s32(CdvdReadMode::UserData));
    if (result == 0) cdvdDumpSector(dest, lsn, 2048);
    return result;
}

CdvdDiscType cdvdGetDiscTypeCached()
{
    // Read once into a local, because another thread may reset the cache between the test and the
    // return. None is 0 and so counts as cached: an empty drive is not examined again until the
    // value returns to -1.
    const s32 cached = cdvdCachedDiscType;
    if (cached >= 0) return CdvdDiscType(cached);
    CdvdDiscType type = CdvdDiscType::None;
    if (cdvdActiveApi->getTrayStatus() != 1 && cdvdActiveApi->getDiskType() != 0) type = cdvdDetectDiscType();
    // Stored only after detection returns; if it throws, the cache stays at -1 and the next call
    // tries again.
    cdvdCachedDiscType = s32(type);
    return type;
}

void cdvdResetDiscType()
{
    cdvdCachedDiscType = -1;
}

// Narrows the type in steps: track count, disc size, root directory length, then the files on a
// data track, and last the presence of audio tracks. Needs an open source, and does not touch the
// cache itself.
CdvdDiscType cdvdDetectDiscType()
{
    CdvdTrackCount tracks = {};
    cdvdActiveApi->getTN(&tracks);
    CdvdDiscType type;
    bool dvd = false;
    // Several tracks settle it as a CD; a single track could be either medium and needs the tests
    // below.
    if (tracks.first != tracks.last) {
        type = CdvdDiscType::DetectedCd;
    } else {
        CdvdTrackDesc disc = {};
        cdvdActiveApi->getTD(0, &disc);
        if (disc.lsn > cdMaxSectors) {
            dvd = true;
        } else {
            u8 sector[2048] = {};
            // Sector 16 holds the ISO9660 primary volume descriptor. If it can't be read the
            // answer is Illegal at once, with no track listing. Otherwise a root directory of
            // exactly 2048 bytes means CD, while one of 4096 means DVD.
            if (cdvdActiveApi->readSector(sector, 16, s32(CdvdReadMode::UserData)) < 0)
                return CdvdDiscType::Illegal;
            cdvdDumpSector(sector, 16, sizeof(sector));
            // The low half of the root directory's length in the primary volume descriptor.
            dvd = discLe16(sector + 166) != 2048;
        }
        type = CdvdDiscType::DetectedCd;
    }
    if (dvd) {
        s32 dualType = 0;
        u32 layer1Start = 0;
        // Both the call must succeed and the type be at least 1; a source that cannot tell is
        // treated as single layer.
        const bool dual = cdvdActiveApi->getDualInfo(&dualType, &layer1Start) == 0 && dualType >= 1;
        type = dual ? CdvdDiscType::DetectedDvdDual : CdvdDiscType::DetectedDvdSingle;
    }

    if (type == CdvdDiscType::DetectedCd)
        MainConsole.WriteLine(L" * CDVD Disk Open: CD, %d tracks (%d to %d):", tracks.last - tracks.first + 1,
                              tracks.first, tracks.last);
    else if (type == CdvdDiscType::DetectedDvdSingle)
        MainConsole.WriteLine(L" * CDVD Disk Open: DVD, Single layer or unknown:");
    else
        MainConsole.WriteLine(L" * CDVD Disk Open: DVD, Double layer:");

    if (tracks.first > tracks.last) return type;
    int audioTracks = 0, dataTracks = 0;
    for (int i = tracks.first; i <= tracks.last; ++i) {
        CdvdTrackDesc track = {}, next = {};
        cdvdActiveApi->getTD(u8(i), &track);
        // A track ends where the next begins; the last one ends at track 0's lsn, the disc's
        // sector count. A last track starting at 200000 on a disc of 300000 sectors has 100000.
        cdvdActiveApi->getTD(i == tracks.last ? 0 : u8(i + 1), &next);
        const int sectors = int(next.lsn - track.lsn);
        if (track.type == 0x01) {
            MainConsole.WriteLine(L" * * Track %d: Audio (%d sectors)", i, sectors);
            ++audioTracks;
        } else {
            MainConsole.WriteLine(L" * * Track %d: Data (Mode %d) (%d sectors)", i,
                                  track.type == 0x41 ? 1 : 2, sectors);
            ++dataTracks;
        }
    }
    // Must come before the audio step, which turns Ps1Cd and Ps2Cd into their audio variants and
    // any other result, Illegal included, into AudioCd. A disc with audio tracks only skips the
    // file lookup.
    if (dataTracks > 0) type = cdvdDetectBySystemCnf(type);
    if (audioTracks > 0) {
        if (type == CdvdDiscType::Ps1Cd)
            type = CdvdDiscType::Ps1CdAudio;
        else if (type == CdvdDiscType::Ps2Cd)
            type = CdvdDiscType::Ps2CdAudio;
        else
            type = CdvdDiscType::AudioCd;
    }
    return type;
}

// The previous type matters only for BOOT2, where it separates a PS2 CD from a PS2 DVD.
CdvdDiscType cdvdDetectBySystemCnf(CdvdDiscType previous)
{
    CdvdSectorSource source;
    const IsoFileSystem root(source);
    try {
        IsoFile cnf(root, L"SYSTEM.CNF;1");
        std::string text(cnf.getLength() < systemCnfMaxBytes ? cnf.getLength() : systemCnfMaxBytes, '\0');
        // Shrinks the text to the bytes actually read, so the searches don't run over leftover
        // zero padding.
        text.resize(cnf.read(&text[0], u32(text.size())));
        // BOOT2 has to be tested first, since a search for BOOT matches it as well.
        if (text.find("BOOT2") != std::string::npos)
            return previous == CdvdDiscType::DetectedCd ? CdvdDiscType::Ps2Cd : CdvdDiscType::Ps2Dvd;
        if (text.find("BOOT") != std::string::npos) return CdvdDiscType::Ps1Cd;
        return CdvdDiscType::Illegal;
    } catch (const Exception::FileNotFound&) {
    }
    // Reached only when SYSTEM.CNF is absent; a SYSTEM.CNF without a BOOT entry has already given
    // Illegal.
    if (fileExists(root, L"PSX.EXE;1")) return CdvdDiscType::Ps1Cd;
    if (fileExists(root, L"VIDEO_TS/VIDEO_TS.IFO;1")) return CdvdDiscType::DvdVideo;
    return CdvdDiscType::Illegal;
}

// Detects the disc afresh, publishes its type to the drive state and then loads the boot ELF
// information. A notification that finds the lock held by another thread is dropped, not queued.
void cdvdOnNewDisc()
{
    // Runs inside the source's own code, often on its own thread: nothing may leave.
    if (!cdvdNewDiskLock.TryAcquire()) return;
    // Releases the lock on every way out of the function.
    struct Release {
        ~Release() { cdvdNewDiskLock.Release(); }
    } release;
    cdvdCachedDiscType = -1;
    CdvdDiscType type;
    try {
        type = cdvdGetDiscTypeCached();
    } catch (const Exception::BaseException& ex) {
        MainConsole.WriteError(L"%s", ex.DiagnosticText().wc_str());
        type = CdvdDiscType::Illegal;
        // The failed detection left the cache at -1; storing Illegal keeps later queries from
        // repeating it and throwing in their callers.
        cdvdCachedDiscType = s32(type);
    } catch (const std::exception& ex) {
        MainConsole.WriteError("%s", ex.what());
        type = CdvdDiscType::Illegal;
        cdvdCachedDiscType = s32(type);
    }
    // The drive's byte, written from the source's thread.
    __atomic_store_n(&cdvdState.discType, u8(type), __ATOMIC_RELAXED);
    // A separate try block, so a failure here is only logged and the type published above stands.
    try {
        cdvdLoadBootElfInfo(wxString());
    } catch (const Exception::BaseException& ex) {
        MainConsole.WriteError(L"%s", ex.DiagnosticText().wc_str());
    } catch (const std::exception& ex) {
        MainConsole.WriteError("%s", ex.what());
    }
}
