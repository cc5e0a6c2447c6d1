// The access layer around the source table: selection, open, track reads, disc-type detection
// on generated images and on a recording fake table, the block dump and the new-disc
// notification from another thread.
#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "DiscTestSupport.h"
#include "SystemBase/CoreConfig.h"
#include "Utilities/Exceptions.h"
#include "core/cdvd/BootInfo.h"
#include "core/cdvd/CdvdDrive.h"
#include "core/cdvd/CdvdSource.h"
#include "core/cdvd/IsoBackend.h"
#include "core/cdvd/IsoFileSystem.h"
#include "core/cdvd/IsoImage.h"

using namespace DiscTest;

namespace
{

// A source table that records its calls and answers from its settings; sectors come from the
// image backend when an image is open there.
namespace Fake
{
// The names of the recorded calls in order. getTD and readSector leave no entry here.
std::vector<std::string> calls;
bool openNameWasNull;
s32 openResult;
// The callback that the access layer hands to newDiskCB. It is only kept for comparison; the tests
// call cdvdOnNewDisc themselves.
void (*registered)();
CdvdTrackCount tracks;
std::vector<CdvdTrackDesc> trackDescs; // index 0 is the whole disc
s32 trayStatus;
s32 diskType;
bool failSectors;
s32 dualType;
s32 readTrackResult;

// The default is a disc of 1000 sectors with a single data track and the tray closed. The sectors
// themselves still have to come from an image opened by UseFake.
void reset()
{
    calls.clear();
    openNameWasNull = false;
    openResult = 0;
    registered = nullptr;
    tracks = {1, 1};
    trackDescs = {{1000, 0}, {0, 0x41}};
    trayStatus = 0;
    diskType = 0x12;
    failSectors = false;
    dualType = 0;
    readTrackResult = 0;
}

void close()
{
    calls.push_back("close");
}
s32 open(const char* name)
{
    calls.push_back("open");
    openNameWasNull = name == nullptr;
    return openResult;
}
s32 readTrack(u32, s32)
{
    calls.push_back("readTrack");
    return readTrackResult;
}
u8* getBuffer()
{
    return nullptr;
}
s32 readSubQ(u32, CdvdSubChannelQ*)
{
    return -1;
}
s32 getTN(CdvdTrackCount* count)
{
    calls.push_back("getTN");
    *count = tracks;
    return 0;
}
s32 getTD(u8 track, CdvdTrackDesc* desc)
{
    // A track past the list fails with -1. Track 0 stands for the whole disc and sets only the
    // lsn, leaving the caller's type field as it was.
    if (track >= trackDescs.size()) return -1;
    if (track == 0)
        desc->lsn = trackDescs[0].lsn;
    else
        *desc = trackDescs[track];
    return 0;
}
s32 getTOC(void*)
{
    return -1;
}
s32 getDiskType()
{
    calls.push_back("getDiskType");
    return diskType;
}
s32 getTrayStatus()
{
    calls.push_back("getTrayStatus");
    return trayStatus;
}
s32 zero()
{
    return 0;
}
void newDiskCB(void (*callback)())
{
    registered = callback;
}
// Passes the read on to the ISO backend, so the files seen by detection are those of a real image,
// while the track list and disc size come from the fake.
s32 readSector(u8* buffer, u32 lsn, s32 mode)
{
    if (failSectors) return -1;
    return cdvdIsoApi.readSector(buffer, lsn, mode);
}
// Always writes a full 2352 bytes whatever mode was asked for, so callers need a buffer of that
// size.
s32 getBuffer2(u8* buffer)
{
    std::memset(buffer, 0x5a, 2352);
    return 0;
}
s32 getDualInfo(s32* type, u32* start)
{
    *type = dualType;
    *start = 0;
    return 0;
}

// The entries are matched by position, so their order must follow the members of CdvdSourceApi.
const CdvdSourceApi table = {close,     open,       readTrack,   getBuffer,     readSubQ, getTN,
                             getTD,     getTOC,     getDiskType, getTrayStatus, zero,     zero,
                             newDiskCB, readSector, getBuffer2,  getDualInfo};
} // namespace Fake

class SourceLayer : public testing::Test
{
protected:
    // The images are built once for the whole suite and only read by the tests, so they can be
    // shared. The folder is held by pointer so that it can be removed explicitly when the suite
    // ends.
    static void SetUpTestSuite()
    {
        dir = new TempDir;
        ps2 = makeImage(*dir, "ps2.iso", ps2Tree());
        Tree dvd = ps2Tree();
        // The filler files make the root directory grow to two sectors, which is what sets this
        // image apart from the CD one.
        addFiller(dvd, 16);
        ps2Dvd = makeImage(*dir, "dvd.iso", dvd);
        Tree ps1;
        ps1["SYSTEM.CNF"] = textBytes("BOOT = cdrom:\\SLUS_000.01;1\r\n");
        ps1Image = makeImage(*dir, "ps1.iso", ps1);
        Tree psxExe;
        psxExe["PSX.EXE"] = textBytes("PS-X EXE");
        psxExeImage = makeImage(*dir, "psxexe.iso", psxExe);
        Tree video;
        video["VIDEO_TS/VIDEO_TS.IFO"] = textBytes("DVDVIDEO-VMG");
        videoImage = makeImage(*dir, "video.iso", video);
        Tree none;
        none["README.TXT"] = textBytes("nothing to boot");
        noneImage = makeImage(*dir, "none.iso", none);
    }
    static void TearDownTestSuite() { delete dir; }

    void SetUp() override
    {
        resetDiscLayer();
        Fake::reset();
        slotCloses = 0;
        cdvdCloseSlotHook = [] { ++slotCloses; };
    }
    void TearDown() override
    {
        cdvdCloseSlotHook = nullptr;
        // The fake table must not stay active beyond the test. The backend is closed directly as
        // well, because UseFake opens it without going through cdvdOpenSource.
        if (cdvdActiveApi == &Fake::table) cdvdActiveApi = &cdvdNoDiscApi;
        cdvdIsoApi.close();
        resetDiscLayer();
    }

    // Leaves the source open. Callers that go on to another image close it first, which also
    // empties the cached disc type.
    CdvdDiscType OpenImage(const std::string& path)
    {
        cdvdSelectSource(CdvdSourceType::Iso);
        cdvdSetSourceFile(wxString::FromUTF8(path.c_str()));
        EXPECT_TRUE(cdvdOpenSource());
        return cdvdGetDiscTypeCached();
    }

    // The fake table, its sectors from an image in the backend.
    void UseFake(const std::string& image = std::string())
    {
        if (!image.empty()) {
            ASSERT_EQ(cdvdIsoApi.open(image.c_str()), 0);
        }
        cdvdActiveApi = &Fake::table;
        console.Take();
    }

    static inline int slotCloses;
    static TempDir* dir;
    static std::string ps2, ps2Dvd, ps1Image, psxExeImage, videoImage, noneImage;
    ConsoleCapture console;
};

TempDir* SourceLayer::dir;
std::string SourceLayer::ps2, SourceLayer::ps2Dvd, SourceLayer::ps1Image, SourceLayer::psxExeImage,
    SourceLayer::videoImage, SourceLayer::noneImage;

TEST_F(SourceLayer, SelectingClosesTheCdvdSlotFirst)
{
    struct Case {
        s32 type;
        const CdvdSourceApi* table;
    };
    // Type 5 is outside the enumeration: it falls back to the no-disc table, but cdvdGetSourceType
    // still returns the 5 it was given.
    const Case cases[] = {{0, &cdvdIsoApi}, {1, &cdvdPluginApi}, {2, &cdvdNoDiscApi}, {5, &cdvdNoDiscApi}};
    for (const Case& c : cases) {
        slotCloses = 0;
        cdvdSelectSource(CdvdSourceType(c.type));
        EXPECT_EQ(slotCloses, 1) << c.type;
        EXPECT_EQ(cdvdActiveApi, c.table) << c.type;
        EXPECT_EQ(s32(cdvdGetSourceType()), c.type);
        EXPECT_TRUE(cdvdGetSourceFile(CdvdSourceType(c.type)).IsEmpty());
    }
    cdvdSetSourceFile(L"/discs/game.iso");
    EXPECT_EQ(cdvdGetSourceFile(CdvdSourceType::Iso), L"/discs/game.iso");
    EXPECT_TRUE(cdvdGetSourceFile(CdvdSourceType::Plugin).IsEmpty());
    EXPECT_EQ(std::wstring(cdvdSourceTypeNames[0]) + cdvdSourceTypeNames[1] + cdvdSourceTypeNames[2],
              L"IsoPluginNoDisc");
}

TEST_F(SourceLayer, OpenRegistersTheNotificationAndReportsTheSourcesAnswer)
{
    cdvdSelectSource(CdvdSourceType::Plugin); // no name for the plugin
    UseFake();
    EXPECT_TRUE(cdvdOpenSource());
    EXPECT_TRUE(Fake::openNameWasNull) << "an empty name is passed as null";
    EXPECT_EQ(Fake::registered, &cdvdOnNewDisc);

    // The three answers of open are kept apart: 0 is success, -1 makes cdvdOpenSource return
    // false, and 1 is raised as a CancelEvent so that a cancelled dialog is not taken for a
    // failure.
    Fake::openResult = -1;
    EXPECT_FALSE(cdvdOpenSource());
    Fake::openResult = 1;
    try {
        cdvdOpenSource();
        ADD_FAILURE() << "no cancel";
    } catch (const Exception::CancelEvent& ex) {
        EXPECT_EQ(ex.DiagMsg(), L"User canceled the CDVD plugin's open dialog.");
    }
}

TEST_F(SourceLayer, TrackReadsRecordTheirSectorAndSize)
{
    UseFake();
    const s32 sizes[] = {2352, 2340, 2328, 2048};
    for (s32 mode = 0; mode < 4; ++mode) {
        EXPECT_EQ(cdvdStartTrackRead(100 + mode, CdvdReadMode(mode)), 0);
        EXPECT_EQ(cdvdLastReadSize, sizes[mode]);
        EXPECT_EQ(cdvdLastReadLsn, u32(100 + mode));
    }
    Fake::readTrackResult = -1;
    EXPECT_EQ(cdvdStartTrackRead(7, CdvdReadMode::CddaSubcode), -1) << "the source's answer";
    // The size is still the 2048 left by mode 3 in the loop, while the sector is recorded even
    // though the source refused the read.
    EXPECT_EQ(cdvdLastReadSize, 2048) << "mode 4 leaves the size";
    EXPECT_EQ(cdvdLastReadLsn, 7u);
}

TEST_F(SourceLayer, CloseEmptiesTheCache)
{
    UseFake();
    cdvdCachedDiscType = 0x12;
    cdvdCloseSource();
    // -1 means that no type is known, so the next query detects again. It differs from 0, which is
    // a cached answer of no disc.
    EXPECT_EQ(cdvdCachedDiscType.load(), -1);
    EXPECT_EQ(Fake::calls, std::vector<std::string>{"close"});
}

TEST_F(SourceLayer, GeneratedImagesAreClassifiedByTheirFiles)
{
    Tree threeSectors = ps2Tree();
    addFiller(threeSectors, 30);
    const std::string ps2Long = makeImage(*dir, "long.iso", threeSectors);
    // Three sectors of 2048 bytes. This makes sure that the filler really produced the directory
    // size the third case is about.
    ASSERT_EQ(rootLength(readFile(ps2Long)), 6144u);

    struct Case {
        const char* why;
        std::string image;
        CdvdDiscType expected;
    };
    const Case cases[] = {
        {"root of one sector and BOOT2", ps2, CdvdDiscType::Ps2Cd},
        {"root of two sectors and BOOT2", ps2Dvd, CdvdDiscType::Ps2Dvd},
        {"root of three sectors and BOOT2", ps2Long, CdvdDiscType::Ps2Dvd},
        {"BOOT only", ps1Image, CdvdDiscType::Ps1Cd},
        {"PSX.EXE;1", psxExeImage, CdvdDiscType::Ps1Cd},
        {"VIDEO_TS/VIDEO_TS.IFO;1", videoImage, CdvdDiscType::DvdVideo},
        {"none of these", noneImage, CdvdDiscType::Illegal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(OpenImage(c.image), c.expected);
        cdvdCloseSource();
    }

    const u32 blocks = u32(readFile(ps2).size() / 2048);
    console.Take();
    EXPECT_EQ(OpenImage(ps2), CdvdDiscType::Ps2Cd);
    const std::vector<std::wstring> texts = console.Texts();
    ASSERT_GE(texts.size(), 2u);
    // Counted from the end, because opening and detection may print other lines before these two.
    EXPECT_EQ(texts[texts.size() - 2], L" * CDVD Disk Open: CD, 1 tracks (1 to 1):");
    EXPECT_EQ(texts.back(),
              wxString::Format(L" * * Track 1: Data (Mode 1) (%u sectors)", blocks).ToStdWstring());
}

TEST_F(SourceLayer, ACdHoldsAtMost452849Sectors)
{
    const Bytes image = readFile(ps2);
    const std::string cd = dir->file("cdsize.iso");
    const std::string dvd = dir->file("dvdsize.iso");
    // The same image with a one-sector root is extended to either side of the limit. 452849
    // sectors still count as a CD; one more makes a DVD, whatever the root directory would have
    // suggested.
    writeSparse(cd, image, u64(452849) * 2048);
    writeSparse(dvd, image, u64(452850) * 2048);
    EXPECT_EQ(OpenImage(cd), CdvdDiscType::Ps2Cd);
    cdvdCloseSource();
    console.Take();
    EXPECT_EQ(OpenImage(dvd), CdvdDiscType::Ps2Dvd) << "the root's length is not even read";
    EXPECT_TRUE(
        ConsoleCapture::Contains(console.Take(), L" * CDVD Disk Open: DVD, Single layer or unknown:"));
}

TEST_F(SourceLayer, TracksAndAudioOnARecordingTable)
{
    struct Case {
        const char* why;
        std::string image;
        CdvdDiscType expected;
    };
    const Case cases[] = {
        {"PS2 disc with audio tracks", ps2, CdvdDiscType::Ps2CdAudio},
        {"PS1 disc with audio tracks", ps1Image, CdvdDiscType::Ps1CdAudio},
        {"data track without a game", noneImage, CdvdDiscType::AudioCd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Fake::reset();
        Fake::tracks = {1, 3};
        // The length of a track is the start of the next one less its own: 2200 - 1000 = 1200 for
        // track 2. The last track ends with the disc: 3000 - 2200 = 800.
        Fake::trackDescs = {{3000, 0}, {0, 0x41}, {1000, 0x01}, {2200, 0x01}};
        UseFake(c.image);
        EXPECT_EQ(cdvdDetectDiscType(), c.expected);
        const std::vector<std::wstring> expectedLines = {
            L" * CDVD Disk Open: CD, 3 tracks (1 to 3):",
            L" * * Track 1: Data (Mode 1) (1000 sectors)",
            L" * * Track 2: Audio (1200 sectors)",
            L" * * Track 3: Audio (800 sectors)",
        };
        std::vector<std::wstring> texts = console.Texts();
        // Only the first four lines are compared, since mounting the file system may print more
        // after them. If there are fewer, the comparison fails instead of reading past the end.
        texts.resize(std::min(texts.size(), size_t(4)));
        EXPECT_EQ(texts, expectedLines);
        cdvdIsoApi.close();
    }

    // Mode 2 data, a dual-layer DVD, a failed sector 16.
    Fake::reset();
    // 500000 sectors are above the CD limit, so the disc is taken for a DVD by size alone. Track
    // type 0x61 is reported as Mode 2, where 0x41 gives Mode 1.
    Fake::trackDescs = {{500000, 0}, {0, 0x61}};
    Fake::dualType = 1;
    UseFake(ps2Dvd);
    EXPECT_EQ(cdvdDetectDiscType(), CdvdDiscType::Ps2Dvd);
    const std::vector<std::wstring> texts = console.Texts();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[0], L" * CDVD Disk Open: DVD, Double layer:");
    EXPECT_EQ(texts[1], L" * * Track 1: Data (Mode 2) (500000 sectors)");

    Fake::failSectors = true;
    Fake::trackDescs = {{1000, 0}, {0, 0x41}};
    EXPECT_EQ(cdvdDetectDiscType(), CdvdDiscType::Illegal);
}

TEST_F(SourceLayer, AnOpenTrayOrNoDiscIsCachedAsNone)
{
    UseFake(ps2);
    Fake::trayStatus = 1;
    EXPECT_EQ(cdvdGetDiscTypeCached(), CdvdDiscType::None);
    // No disc is stored as 0 and not as the empty value -1, so a drive with an open tray is not
    // asked again on each query.
    EXPECT_EQ(cdvdCachedDiscType.load(), 0);
    EXPECT_EQ(cdvdGetDiscTypeCached(), CdvdDiscType::None);
    EXPECT_EQ(std::count(Fake::calls.begin(), Fake::calls.end(), "getTrayStatus"), 1)
        << "the second answer is cached";

    // Without this the cached 0 would be returned and the new settings of the fake would never be
    // asked for.
    cdvdResetDiscType();
    Fake::trayStatus = 0;
    Fake::diskType = 0;
    EXPECT_EQ(cdvdGetDiscTypeCached(), CdvdDiscType::None);
    EXPECT_EQ(std::count(Fake::calls.begin(), Fake::calls.end(), "getTN"), 0) << "no detection";

    cdvdResetDiscType();
    Fake::diskType = 0x12;
    EXPECT_EQ(cdvdGetDiscTypeCached(), CdvdDiscType::Ps2Cd);
    EXPECT_EQ(cdvdCachedDiscType.load(), 0x12);
}

// The dump files of the folder, by name.
std::vector<std::string> dumpFiles(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > 5 && name.substr(name.size() - 5) == ".dump") names.push_back(name);
        }
        closedir(d);
    }
    return names;
}

// Moves into a folder for the life of the object, because dumps are written to the current one. It
// must be declared after the TempDir, so that it is destroyed first and the process has left the
// folder before that goes away.
class WorkingFolder
{
public:
    explicit WorkingFolder(const std::string& folder)
    {
        char here[4096];
        m_saved = getcwd(here, sizeof(here)) ? here : "/";
        EXPECT_EQ(chdir(folder.c_str()), 0);
    }
    ~WorkingFolder() { (void)!chdir(m_saved.c_str()); }

private:
    std::string m_saved;
};

TEST_F(SourceLayer, TheBlockDumpReopensAsAnImage)
{
    struct Case {
        const char* why;
        std::string image;
        bool named;
        u32 blockSize;
    };
    const Case cases[] = {
        {"a CD from a source without a name", ps2, false, 2448},
        {"a DVD image", ps2Dvd, true, 2048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir work;
        const WorkingFolder inWork(work.path());
        coreConfig.CdvdDumpBlocks = 1;
        if (c.named) {
            OpenImage(c.image);
        } else {
            cdvdSelectSource(CdvdSourceType::Plugin);
            UseFake(c.image);
            // Gives the fake the true length of the image, so the disc size it reports agrees with
            // the sectors the backend can deliver.
            Fake::trackDescs[0].lsn = u32(readFile(c.image).size() / 2048);
            EXPECT_TRUE(cdvdOpenSource());
        }
        const std::vector<std::string> files = dumpFiles(work.path());
        ASSERT_EQ(files.size(), 1u);
        const std::string base = c.named ? "dvd\\.iso" : "Untitled";
        EXPECT_TRUE(std::regex_match(
            files[0],
            std::regex(base + " \\(20\\d\\d-[01]\\d-[0-3]\\d [0-2]\\d-[0-5]\\d-[0-6]\\d\\)\\.dump")))
            << files[0];
        EXPECT_EQ(cdvdDumpFile.blockSize, c.blockSize);

        // Everything the file system reads is dumped at its sector.
        u8 sector[2448];
        ASSERT_EQ(cdvdReadSectorData(sector, 16), 0);
        // A track read delivers its mode's bytes; the last sector is one the file system leaves.
        const u32 last = u32(readFile(c.image).size() / 2048) - 1;
        ASSERT_EQ(cdvdStartTrackRead(last, CdvdReadMode::RawSector), 0);
        ASSERT_EQ(cdvdGetSectorBuffer(sector), 0);
        const Bytes delivered(sector, sector + 2352);
        CdvdSectorSource source;
        IsoFile cnf(source, L"SYSTEM.CNF;1");
        std::string text(cnf.getLength(), '\0');
        cnf.read(&text[0], cnf.getLength());
        // Closes the dump as well. The file must be complete before it is read back below.
        cdvdCloseSource();
        EXPECT_FALSE(cdvdDumpFile.blockDumpIsOpen());

        const Bytes dump = readFile(work.file(files[0]));
        const Bytes image = readFile(c.image);
        // In a 2448-byte block the user data follows 24 bytes of sync, header and subheader; a
        // 2048-byte block holds nothing else.
        const u32 at = c.blockSize == 2448 ? 24 : 0;
        EXPECT_EQ(Bytes(dump.begin() + 16 * c.blockSize + at, dump.begin() + 16 * c.blockSize + at + 2048),
                  sectorOf(image, 16));
        const auto lastBlock = dump.begin() + size_t(last) * c.blockSize;
        ASSERT_EQ(dump.size(), size_t(last + 1) * c.blockSize);
        if (c.blockSize == 2448) {
            EXPECT_EQ(Bytes(lastBlock, lastBlock + 2352), delivered) << "the raw sector at byte 0";
        } else {
            EXPECT_EQ(Bytes(lastBlock, lastBlock + 2048),
                      Bytes(delivered.begin() + 24, delivered.begin() + 2072))
                << "its user data";
        }

        cdvdSelectSource(CdvdSourceType::Iso);
        cdvdSetSourceFile(wxString::FromUTF8(work.file(files[0]).c_str()));
        // Dumping is switched off before the dump itself is opened as the source, so that this
        // open starts no second dump.
        coreConfig.CdvdDumpBlocks = 0;
        EXPECT_TRUE(cdvdOpenSource());
        EXPECT_EQ(isoReader.blockSize, c.blockSize) << "recognised again by its layout";
        IsoFile again(source, L"SYSTEM.CNF;1");
        std::string reread(again.getLength(), '\0');
        again.read(&reread[0], again.getLength());
        EXPECT_EQ(reread, text);
        cdvdCloseSource();
    }
}

TEST_F(SourceLayer, TheUnboundPluginSourceOpensWithoutADisc)
{
    TempDir work;
    const WorkingFolder inWork(work.path());
    // Dumping is switched on here, so the missing file shows that a source without a disc starts
    // no dump even when asked to.
    coreConfig.CdvdDumpBlocks = 1;
    cdvdSelectSource(CdvdSourceType::Plugin);
    EXPECT_TRUE(cdvdOpenSource());
    EXPECT_EQ(cdvdGetDiscTypeCached(), CdvdDiscType::None);
    EXPECT_TRUE(dumpFiles(work.path()).empty());
    EXPECT_FALSE(cdvdDumpFile.blockDumpIsOpen());
}

TEST_F(SourceLayer, TheNewDiscNotificationTriesTheLockOnly)
{
    UseFake(ps2);
    cdvdCachedDiscType = 0x55;
    cdvdNewDiskLock.Acquire();
    // Runs on another thread while this one holds the lock. If the notification waited instead of
    // only trying, join would never return, as the lock is released after it.
    std::thread([] { cdvdOnNewDisc(); }).join();
    EXPECT_EQ(cdvdCachedDiscType.load(), 0x55) << "busy: nothing done";
    EXPECT_EQ(cdvdState.discType, 0);
    cdvdNewDiskLock.Release();

    // With the lock free the whole chain runs: the disc type is detected and cached, copied to the
    // drive's state, and the boot file's name, serial and checksum are loaded.
    std::thread([] { cdvdOnNewDisc(); }).join();
    EXPECT_EQ(cdvdCachedDiscType.load(), 0x12);
    EXPECT_EQ(cdvdState.discType, 0x12) << "the drive's disc-type byte";
    EXPECT_EQ(bootElfName, L"cdrom0:\\SLES_512.34;1") << "the boot information reloaded";
    EXPECT_EQ(bootDiscSerial, L"SLES-51234");
    EXPECT_EQ(bootElfCrc, wordXor(guestElf()));
}

TEST_F(SourceLayer, NothingLeavesTheNewDiscNotification)
{
    // A PS1 disc: the refusal is raised on the notifying thread and ends as one error line.
    UseFake(ps1Image);
    // An exception that leaves a thread's function ends the whole process, so coming back from
    // join already shows that the refusal was caught inside the notification.
    std::thread([] { cdvdOnNewDisc(); }).join();
    EXPECT_EQ(cdvdCachedDiscType.load(), 0x10);
    std::vector<Line> errors;
    for (const Line& line : console.Take())
        if (line.color == colourError) errors.push_back(line);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text, L"PSX game discs are not supported by LUDRA.");

    // A detection that throws while mounting caches Illegal.
    Fake::reset();
    Fake::tracks = {1, 2};
    // Two data tracks and failing sector reads: the track list is still accepted, and the error
    // comes up only when the file system looks for its root directory.
    Fake::trackDescs = {{3000, 0}, {0, 0x41}, {1000, 0x41}};
    Fake::failSectors = true;
    UseFake();
    std::thread([] { cdvdOnNewDisc(); }).join();
    EXPECT_EQ(cdvdCachedDiscType.load(), 0xff);
    EXPECT_EQ(cdvdState.discType, 0xff);
    EXPECT_TRUE(ConsoleCapture::Contains(console.Take(),
                                         L"IsoFS could not find the root directory on the ISO image."));
}

TEST_F(SourceLayer, ASourceThreadMayNotifyWhileTheCoreLoadsTheBootFile)
{
    // Notifications from the source's own thread race a boot-file load on this one; each either
    // runs whole or finds the lock busy, and nothing escapes.
    UseFake(ps2);
    std::thread source([] {
        for (int i = 0; i < 200; ++i)
            cdvdOnNewDisc();
    });
    for (int i = 0; i < 200; ++i) {
        {
            // The name is cleared under the lock because the notifying thread writes it too. The
            // lock is held for this one step only, so notifications are not shut out for the whole
            // loop.
            Threading::ScopedMutexLock lock(cdvdNewDiskLock);
            bootElfName.Clear();
        }
        cdvdLoadBootElfInfo(wxString());
    }
    source.join();
    // Whichever thread finished last, the name must be complete. It was cleared 200 times, so an
    // empty or partial value here would mean that a load was lost or mixed with another.
    EXPECT_EQ(bootElfName, L"cdrom0:\\SLES_512.34;1");
    cdvdOnNewDisc();
    EXPECT_EQ(cdvdCachedDiscType.load(), 0x12) << "the source still reads correctly";
}

} // namespace
