// The built-in image backend: the source table over the isoFile reader.
#include "core/cdvd/IsoBackend.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <memory>

#include <wx/fileconf.h>
#include <wx/filefn.h>
#include <wx/mstream.h>
#include <wx/wfstream.h>

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/MemcpyFast.h"
#include "Utilities/StringHelpers.h"
#include "core/cdvd/CdvdSource.h"
#include "core/cdvd/DiscBytes.h"

// Answers for an open disc image through plain functions collected in cdvdIsoApi. isoOpen sets the
// reader and the disc type and forgets the previous image's second layer. Blocks then pass through
// one shared buffer, from which isoGetBuffer and isoGetBuffer2 hand out what isoReadTrack
// selected; isoReadSector and a layer search overwrite it, so a track must be fetched before
// either runs. The second layer is searched for on the first request that needs it, then kept in
// isoLayer1Start and in a cache file.
isoFile isoReader;
s32 isoLayer1Start = -1;
// Set before the search starts, so a search that fails and leaves isoLayer1Start at -1 is not
// repeated for the same opening.
bool isoLayer1Searched = false;

namespace
{

CdvdDiscType isoDiscType = CdvdDiscType::None;
u8 isoSectorBuffer[isoFile::sectorBufferSize];
// The pointer and the size describe the part of the buffer that isoReadTrack last selected; until
// then they name 2048 bytes at offset 24.
u8* isoReadData = isoSectorBuffer + 24;
s32 isoReadSize = 2048;

// More blocks than a single-layer DVD holds.
const u32 singleLayerMaxBlocks = 2295103;

// Reads go through C tables whose callers may sit in generated code: a failure of the host file
// becomes the table's -1 with an error line. The block is cleared first: one that the image
// lacks (a record missing from a dump, a short read) must not come back as an earlier block's
// bytes, on which a volume-descriptor scan would run through every block the header claims.
bool readImageBlock(u8* dest, u32 lsn)
{
    std::memset(dest, 0, isoFile::sectorBufferSize);
    try {
        isoReader.ReadBlock(dest, lsn);
        return true;
    } catch (const Exception::BaseException& ex) {
        MainConsole.WriteError(L"%s", ex.DiagnosticText().wc_str());
        return false;
    }
}

// -1 for a sector past the end; negative numbers count from the end.
bool resolveLsn(u32& lsn)
{
    // Unsigned wrap-around does the counting: -1 with 1000 blocks becomes 999.
    if (s32(lsn) < 0) lsn += isoReader.blocks;
    return lsn <= isoReader.blocks;
}

// Leaves the block in isoSectorBuffer, where isoSearchLayer1 reads the descriptor type after a
// match. The signature follows that type byte, hence the 1 added to blockOffset.
bool showsCd001(u32 lsn)
{
    if (!readImageBlock(isoSectorBuffer, lsn)) return false;
    return std::memcmp(isoSectorBuffer + isoReader.blockOffset + 1, "CD001", 5) == 0;
}

// The cache file through streams: the toolkit's own file handling would ask for an application
// object to find its default folders.
std::unique_ptr<wxFileConfig> loadLayerCache(const wxString& path)
{
    if (wxFileExists(path)) {
        wxFileInputStream in(path);
        // A file that cannot be opened counts as an empty cache.
        if (in.IsOk()) return std::make_unique<wxFileConfig>(in);
    }
    wxMemoryInputStream empty(nullptr, 0);
    return std::make_unique<wxFileConfig>(empty);
}

// A failed save is only logged; the layer found stays known while the image is open.
void saveLayerCache(wxFileConfig& ini, const wxString& path)
{
    wxFileOutputStream out(path);
    if (!out.IsOk() || !ini.Save(out)) MainConsole.WriteError(L"isoFile: cannot write %s", path.wc_str());
}

wxString layerCachePath()
{
    wxString folder = cdvdSettingsFolderHook ? cdvdSettingsFolderHook() : wxString();
    // Without a hook, or when it returns nothing, the cache lies in the current directory.
    if (folder.IsEmpty()) folder = wxGetCwd();
    return folder + L"/LayerBreakCache.ini";
}

// The layer fields are not touched here; isoOpen resets them.
void isoClose()
{
    isoReader.Close();
}

// The previous image is closed first, so a missing name or a failed open leaves no image open.
s32 isoOpen(const char* filename)
{
    isoReader.Close();
    if (!filename || !filename[0]) {
        MainConsole.WriteError(L"CDVDiso Error: No filename specified.");
        return -1;
    }
    try {
        isoReader.OpenWithErrors(utf8ToWxString(filename));
    } catch (const Exception::BaseException& ex) {
        MainConsole.WriteError(L"%s", ex.DiagnosticText().wc_str());
        return -1;
    }
    // Types other than 2 and 3 are taken as a PS2 CD.
    isoDiscType = isoReader.type == 2   ? CdvdDiscType::Ps2Dvd
                  : isoReader.type == 3 ? CdvdDiscType::AudioCd
                                        : CdvdDiscType::Ps2Cd;
    // Without this reset the new image would report the layer of the one before.
    isoLayer1Start = -1;
    isoLayer1Searched = false;
    return 0;
}

s32 isoReadTrack(u32 lsn, s32 mode)
{
    if (!resolveLsn(lsn)) return -1;
    if (!readImageBlock(isoSectorBuffer, lsn)) return -1;
    u32 from, size;
    // The mode only chooses which part of the block is handed out; the whole block has been read
    // by then.
    if (cdvdReadModeLayout(mode, from, size)) {
        isoReadData = isoSectorBuffer + from;
        isoReadSize = s32(size);
    } else {
        isoReadData = isoSectorBuffer;
    }
    return 0;
}

// Points into the shared buffer, so the bytes last only until the next block is read.
u8* isoGetBuffer()
{
    return isoReadData;
}

// The position is computed from the sector number alone, without reading the image.
s32 isoReadSubQ(u32 lsn, CdvdSubChannelQ* subq)
{
    // At 75 frames a second, 150 sectors are two seconds and 300 are four: sector 0 gives 00:02:00
    // in the track and 00:04:00 on the disc.
    const SectorTime track = sectorTimeBcd(lsn + 150);
    const SectorTime disc = sectorTimeBcd(lsn + 300);
    subq->ctrlMode = 0x14;
    subq->trackNum = 1;
    subq->trackIndex = 1;
    subq->trackMinute = track.minute;
    subq->trackSecond = track.second;
    subq->trackFrame = track.frame;
    subq->zero = 0;
    subq->discMinute = disc.minute;
    subq->discSecond = disc.second;
    subq->discFrame = disc.frame;
    return 0;
}

s32 isoGetTN(CdvdTrackCount* count)
{
    count->first = 1;
    count->last = 1;
    return 0;
}

// Track 0 stands for the end of the disc and returns the block count, which
// CdvdSectorSource::GetSectorCount uses as the disc's size. desc->type is not set for it.
s32 isoGetTD(u8 track, CdvdTrackDesc* desc)
{
    if (track == 0) {
        desc->lsn = isoReader.blocks;
    } else {
        desc->lsn = 0;
        desc->type = 0x41;
    }
    return 0;
}

// The caller's buffer needs room for 1024 bytes for a CD and 2048 for a DVD. For another disc type
// the result is -1 and the buffer is left alone.
s32 isoGetTOC(void* buffer)
{
    u8* toc = static_cast<u8*>(buffer);
    const s32 type = s32(isoDiscType);
    if ((type >= 0x10 && type <= 0x13) || isoDiscType == CdvdDiscType::AudioCd) {
        std::memset(toc, 0, 1024);
        const SectorTime end = sectorTimeBcd(isoReader.blocks + 150);
        toc[0] = 0x41;
        toc[1] = 0x00;
        toc[2] = 0xA0;
        toc[7] = 0x01;
        toc[12] = 0xA1;
        toc[17] = 0x01;
        toc[22] = 0xA2;
        toc[27] = end.minute;
        toc[28] = end.second;
        toc[40] = 0x41;
        toc[42] = 0x01;
        toc[47] = 0x00;
        toc[48] = 0x02;
        toc[49] = 0x00;
        return 0;
    }
    if (isoDiscType == CdvdDiscType::Ps2Dvd || isoDiscType == CdvdDiscType::DvdVideo) {
        std::memset(toc, 0, 2048);
        // Must come before isoLayer1Start is tested below, since it is what fills that value in.
        isoSearchLayer1();
        static const u8 single[6] = {0x04, 0x02, 0xF2, 0x00, 0x86, 0x72};
        static const u8 dual[6] = {0x24, 0x02, 0xF2, 0x00, 0x41, 0x95};
        toc[17] = 0x03;
        if (isoLayer1Start < 0) {
            std::memcpy(toc, single, 6);
        } else {
            std::memcpy(toc, dual, 6);
            toc[14] = 0x60;
            // Stored high byte first: a layer start of 0x1FFFF0 gives 0x22FFEF, written as 00 22
            // FF EF.
            const u32 end = u32(isoLayer1Start) + 0x2FFFF;
            toc[20] = u8(end >> 24);
            toc[21] = u8(end >> 16);
            toc[22] = u8(end >> 8);
            toc[23] = u8(end);
        }
        return 0;
    }
    return -1;
}

s32 isoGetDiskType()
{
    return s32(isoDiscType);
}

s32 isoAnswerZero()
{
    return 0;
}

void isoNewDiskCB(void (*)()) {}

// Copies straight to the caller and leaves isoReadData and isoReadSize as they were, though the
// bytes they refer to are replaced.
s32 isoReadSector(u8* buffer, u32 lsn, s32 mode)
{
    if (!resolveLsn(lsn)) return -1;
    if (!readImageBlock(isoSectorBuffer, lsn)) return -1;
    // Through the sector buffer for every mode: a 2448-byte image delivers more than a raw sector.
    // Modes from 3 on deliver the user data.
    u32 from, size;
    if (!cdvdReadModeLayout(mode, from, size)) cdvdReadModeLayout(s32(CdvdReadMode::UserData), from, size);
    std::memcpy(buffer, isoSectorBuffer + from, size);
    return 0;
}

// Copies the part isoReadTrack selected; the destination must have room for isoReadSize bytes.
s32 isoGetBuffer2(u8* buffer)
{
    std::memcpy(buffer, isoReadData, size_t(isoReadSize));
    return 0;
}

s32 isoGetDualInfo(s32* dualType, u32* layer1Start)
{
    // A single-layer image then reports its block count as the start of layer 1.
    isoSearchLayer1();
    if (isoLayer1Start < 0) {
        *dualType = 0;
        *layer1Start = isoReader.blocks;
    } else {
        *dualType = 1;
        *layer1Start = u32(isoLayer1Start);
    }
    return 0;
}

} // namespace

wxString isoLayerCacheKey(const wxString& path)
{
    std::vector<u8> bytes;
    auto put = [&](u32 unit) {
        bytes.push_back(u8(unit));
        bytes.push_back(u8(unit >> 8));
    };
    for (wxUniChar c : path) {
        const u32 code = c.GetValue();
        if (code < 0x10000) {
            put(code);
        } else {
            // A character above 0xFFFF becomes two surrogates, so the key does not depend on the
            // width of wxChar. For 0x1F600 the rest is 0xF600, which gives 0xD83D and 0xDE00.
            put(0xD800 + ((code - 0x10000) >> 10));
            put(0xDC00 + ((code - 0x10000) & 0x3FF));
        }
    }
    return wxString::Format(L"%X", computeSuperFastHash(bytes.data(), int(bytes.size())));
}

// Returns at once for an image small enough for one layer, for a known layer and after an earlier
// attempt. Otherwise it tries the cached sector first and then looks outwards from the middle of
// the image.
void isoSearchLayer1()
{
    if (isoReader.blocks <= singleLayerMaxBlocks || isoLayer1Start != -1 || isoLayer1Searched) return;
    isoLayer1Searched = true;
    MainConsole.WriteLine(L"isoFile: searching for layer1...");

    const wxString cachePath = layerCachePath();
    const std::unique_ptr<wxFileConfig> ini = loadLayerCache(cachePath);
    const wxString key = isoLayerCacheKey(isoReader.filename);
    // -1 is the default for a missing key, so it cannot serve as a cached sector.
    const long cached = ini->Read(key, -1L);
    if (cached != -1) {
        // A sector at or past the end belongs to another image of that name.
        if (cached >= 0 && u64(cached) < isoReader.blocks && showsCd001(u32(cached))) {
            isoLayer1Start = s32(cached);
            MainConsole.WriteLine(L"isoFile: loaded second layer from settings cache, sector=0x%08x",
                                  u32(isoLayer1Start));
            return;
        }
        MainConsole.WriteWarning(
            L"isoFile: second layer info in the settings cache appears to be obsolete or "
            L"invalid.  Ignoring...");
    }

    // Candidates are multiples of 16, so the middle is rounded down to one: 4000010 blocks give
    // 2000005, then 2000000.
    const s64 mid = s64(isoReader.blocks / 2) & ~s64(15);
    s64 found = -1;
    if (isoReader.flags == isoFile::flagBlockDump) {
        // A dump's missing blocks read as zeros: only the blocks it holds can be the layer's
        // descriptor, tried in the order of the search below.
        std::vector<s64> held;
        for (s32 i = 0; i < isoReader.dumpIndexCount; ++i) {
            const s64 lsn = isoReader.dumpIndex[i];
            const s64 d = lsn < mid ? mid - lsn : lsn - mid;
            // The same range as the loop for full images. Block 16 lies exactly mid - 16 away and
            // is excluded, so the first layer's own descriptor is never taken for the second's.
            if ((lsn & 15) == 0 && d < mid - 16) held.push_back(lsn);
        }
        // Twice the distance, plus one above the middle: mid gives 0, mid - 16 gives 32 and mid +
        // 16 gives 33, so nearer blocks come first and the lower of a pair wins.
        auto order = [mid](s64 lsn) { return 2 * (lsn < mid ? mid - lsn : lsn - mid) + (lsn > mid); };
        std::sort(held.begin(), held.end(), [&](s64 a, s64 b) { return order(a) < order(b); });
        // Different blocks have different order values, so duplicates are neighbours after the
        // sort, as std::unique needs.
        held.erase(std::unique(held.begin(), held.end()), held.end());
        for (const s64 lsn : held) {
            if (showsCd001(u32(lsn))) {
                found = lsn;
                break;
            }
        }
    } else {
        // mid + d stays below the block count because d is less than mid - 16.
        for (s64 d = 0; d < mid - 16; d += 16) {
            if (showsCd001(u32(mid - d))) {
                found = mid - d;
                break;
            }
            if (showsCd001(u32(mid + d))) {
                found = mid + d;
                break;
            }
        }
    }
    if (found < 0) {
        MainConsole.WriteError(
            L"isoFile: Couldn't find layer1... iso image is probably corrupt or incomplete.");
        return;
    }
    // The buffer still holds the matching block, as both searches stop right after the successful
    // showsCd001.
    const u8 descriptorType = isoSectorBuffer[isoReader.blockOffset];
    // An unexpected type is only logged; the sector is still accepted as the second layer.
    if (descriptorType != 1)
        MainConsole.WriteError(L"isoFile: Invalid partition type on layer 1!? (type=0x%x)", descriptorType);
    isoLayer1Start = s32(found);
    MainConsole.WriteLineColored(Color_Blue, L"isoFile: second layer found at sector 0x%08x",
                                 u32(isoLayer1Start));
    // Reached only after a match, so a failed search stores nothing and runs again the next time
    // the image is opened.
    ini->Write(key, long(isoLayer1Start));
    saveLayerCache(*ini, cachePath);
}

// The entries are positional and must follow the member order of CdvdSourceApi.
const CdvdSourceApi cdvdIsoApi = {
    isoClose,     isoOpen,       isoReadTrack,   isoGetBuffer,   isoReadSubQ,   isoGetTN,
    isoGetTD,     isoGetTOC,     isoGetDiskType, isoAnswerZero,  isoAnswerZero, isoAnswerZero,
    isoNewDiskCB, isoReadSector, isoGetBuffer2,  isoGetDualInfo,
};
