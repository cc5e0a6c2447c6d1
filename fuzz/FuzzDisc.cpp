// A disc image from the host, as a downloaded image reaches the machine: written to a file and
// opened by the image source (every layout it detects, block dumps with their index), then read
// as the machine reads a disc: the table of contents and the dual-layer search, the ISO9660 tree
// walked and its files read, SYSTEM.CNF parsed and the boot ELF identified. Input byte 0: 0 puts
// the rest after the empty 16-sector system area of a 2048-byte image; 1 is the whole file. The
// file lives in memory (a memfd opened again by its /proc name), so that no input waits on a disk,
// and the readers get a budget of sector reads.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "Utilities/Exceptions.h"
#include "core/cdvd/BootInfo.h"
#include "core/cdvd/CdvdSource.h"
#include "core/cdvd/IsoFileSystem.h"
#include "fuzz/FuzzMachine.h"

namespace
{
std::string imagePath;
const size_t systemAreaBytes = 16 * 2048;

// Reads every file of a directory and goes into its folders, within a budget of entries and a
// depth, since a directory record may name its own parent or itself.
void walk(SectorSource& source, const IsoDirectory& directory, int depth, int& budget)
{
    for (size_t i = 0; i < directory.GetCount() && budget > 0; ++i, --budget) {
        const IsoFileDescriptor& entry = directory.GetEntry(int(i));
        try {
            if (entry.IsDir()) {
                if (depth >= 4) continue;
                const IsoDirectory inner(source, entry);
                walk(source, inner, depth + 1, budget);
                continue;
            }
            IsoFile file(source, entry);
            u8 chunk[4096];
            for (u32 total = 0; !file.eof() && total < 65536;) {
                const u32 n = file.read(chunk, sizeof(chunk));
                if (n == 0) break;
                total += n;
            }
            file.reset();
            file.readLine(4096);
        } catch (const Exception::BaseException&) {
        }
    }
}

int imageFd = -1;

// The dual-layer search keeps its results in "LayerBreakCache.ini" of the settings folder, by
// default the working folder: the checkout, for ./build.sh fuzz. The target's own folder instead.
std::string settingsFolder;
wxString fuzzSettingsFolder()
{
    return wxString::FromUTF8(settingsFolder.c_str());
}

// The drive as the readers see it: the image backend, whose sector reads fail once an input has
// made a number of them. A block dump may claim billions of blocks and a directory as long, read
// a block at a time; the readers meet the failed reads as they meet a bad disc.
const int sectorReadBudget = 16384;
int sectorReadsLeft = 0;
CdvdSourceApi budgetedIsoApi;

s32 budgetedReadSector(u8* buffer, u32 lsn, s32 mode)
{
    if (sectorReadsLeft <= 0) return -1;
    --sectorReadsLeft;
    return cdvdIsoApi.readSector(buffer, lsn, mode);
}

bool writeImage(const uint8_t* data, size_t size)
{
    const off_t start = data[0] == 0 ? off_t(systemAreaBytes) : 0;
    // The system area is the hole that truncating leaves: zeros.
    if (ftruncate(imageFd, 0) != 0 || ftruncate(imageFd, start + off_t(size - 1)) != 0) return false;
    return size <= 1 || pwrite(imageFd, data + 1, size - 1, start) == ssize_t(size - 1);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzMachineReset();
    imageFd = memfd_create("ludra-fuzz-disc", 0);
    if (imageFd < 0) {
        std::perror("memfd_create");
        std::exit(1);
    }
    imagePath = "/proc/self/fd/" + std::to_string(imageFd);
    char folder[] = P_tmpdir "/ludra-fuzz-disc-XXXXXX";
    if (!mkdtemp(folder)) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    settingsFolder = folder;
    cdvdSettingsFolderHook = fuzzSettingsFolder;
    std::atexit([] {
        std::remove((settingsFolder + "/LayerBreakCache.ini").c_str());
        rmdir(settingsFolder.c_str());
    });
    budgetedIsoApi = cdvdIsoApi;
    budgetedIsoApi.readSector = budgetedReadSector;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || data[0] > 1) return -1;
    if (!writeImage(data, size)) return 0;
    const CdvdSourceApi* const saved = cdvdActiveApi;
    cdvdActiveApi = &budgetedIsoApi;
    sectorReadsLeft = sectorReadBudget;
    if (cdvdIsoApi.open(imagePath.c_str()) == 0) {
        alignas(16) u8 toc[2048];
        cdvdIsoApi.getTOC(toc);
        s32 dualType = 0;
        u32 layer1Start = 0;
        cdvdIsoApi.getDualInfo(&dualType, &layer1Start);
        CdvdTrackDesc last = {};
        cdvdIsoApi.getTD(0, &last);
        u8 sector[2448];
        for (u32 lsn : {0u, 16u, last.lsn - 1, last.lsn})
            cdvdIsoApi.readSector(sector, lsn, s32(CdvdReadMode::UserData));
        try {
            CdvdSectorSource source;
            const IsoFileSystem root(source);
            int budget = 256;
            walk(source, root, 0, budget);
            root.FindFile(L"cdrom0:\\SYSTEM.CNF;1");
        } catch (const Exception::BaseException&) {
        }
        // The boot file's name is remembered: a fresh one every input.
        bootElfName.clear();
        try {
            cdvdLoadBootElfInfo(wxString());
        } catch (const Exception::BaseException&) {
        }
    }
    cdvdIsoApi.close();
    cdvdActiveApi = saved;
    return 0;
}
