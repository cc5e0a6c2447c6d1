// The image backend's table: track and sector reads in every mode, the subchannel, tracks, TOC
// and the dual-layer search with its cache file.
#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

#include "DiscTestSupport.h"
#include "Utilities/MemcpyFast.h"
#include "Utilities/Path.h"
#include "core/cdvd/CdvdSource.h"
#include "core/cdvd/IsoBackend.h"
#include "core/cdvd/IsoFileSystem.h"

using namespace DiscTest;

namespace
{

// The settings folder the application would hand the disc code.
wxString settingsFolder;
// The hook takes no arguments, so the fixture passes the folder through the variable above.
wxString settingsFolderPath()
{
    return settingsFolder;
}

// The images are made once for the suite and shared by its tests, which must not change them.
// gtest builds a new fixture for each test, so settings is an empty folder every time and no
// cached layer carries over from another test.
class IsoBackend : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        dir = new TempDir;
        plain = new Bytes(readFile(makeImage(*dir, "ps2.iso", ps2Tree())));
        writeFile(dir->file("raw2448.img"), rawImage(*plain, 2448));
        writeFile(dir->file("plain.iso"), *plain);
        Tree dvd = ps2Tree();
        // Sixteen more files bring the root directory to 4096 bytes, which TheTocOfASingleLayerDvd
        // checks before it expects a DVD.
        addFiller(dvd, 16);
        dvdImage = new Bytes(readFile(makeImage(*dir, "dvd.iso", dvd)));
    }
    static void TearDownTestSuite()
    {
        delete plain;
        delete dvdImage;
        delete dir;
    }
    void SetUp() override
    {
        settingsFolder = wxDirName(wxString::FromUTF8(settings.path().c_str())).ToString();
        cdvdSettingsFolderHook = settingsFolderPath;
    }
    // Runs before the fixture's members are destroyed, so the image is closed and the hook cleared
    // while the settings folder still exists.
    void TearDown() override
    {
        cdvdIsoApi.close();
        cdvdSettingsFolderHook = nullptr;
        settingsFolder.clear();
    }

    // Drops the console lines written while opening, so a later Take holds only what the calls
    // under test print. A failed ASSERT here returns from Open alone and the test body goes on.
    void Open(const std::string& path)
    {
        ASSERT_EQ(cdvdIsoApi.open(path.c_str()), 0) << path;
        console.Take();
    }

    // Counts the blocks of the plain image and so fits plain.iso and raw2448.img, not the DVD or
    // sparse images.
    static u32 blockCount() { return u32(plain->size() / 2048); }

    static TempDir* dir;
    static Bytes* plain;
    static Bytes* dvdImage;
    TempDir settings;
    ConsoleCapture console;
};

TempDir* IsoBackend::dir;
Bytes* IsoBackend::plain;
Bytes* IsoBackend::dvdImage;

TEST_F(IsoBackend, OpenNeedsANameAndAnImage)
{
    EXPECT_EQ(cdvdIsoApi.open(nullptr), -1);
    EXPECT_EQ(cdvdIsoApi.open(""), -1);
    EXPECT_EQ(console.Take(), (std::vector<Line>{{colourError, L"CDVDiso Error: No filename specified."},
                                                 {colourError, L"CDVDiso Error: No filename specified."}}));
    EXPECT_EQ(cdvdIsoApi.open(dir->file("missing.iso").c_str()), -1);
    // The earlier Take emptied the recorder, so the one line expected here comes from the missing
    // file.
    const std::vector<Line> lines = console.Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].color, colourError);
    EXPECT_NE(lines[0].text.find(L"Unable to open the file for reading"), std::wstring::npos);
}

TEST_F(IsoBackend, EveryReadModeDeliversItsBytes)
{
    Open(dir->file("raw2448.img"));
    struct Mode {
        s32 mode;
        u32 from, size;
    };
    // Modes 0 to 2 differ in where they start but end together at byte 2352 (12 + 2340, 24 +
    // 2328), so none delivers the 96 subchannel bytes. Mode 3 stops after the user data, at 24 +
    // 2048 = 2072.
    const Mode modes[] = {{0, 0, 2352}, {1, 12, 2340}, {2, 24, 2328}, {3, 24, 2048}};
    for (u32 lsn : {0u, 16u, blockCount() - 1}) {
        const Bytes raw = rawSector(sectorOf(*plain, lsn), lsn, 2448);
        for (const Mode& m : modes) {
            SCOPED_TRACE(testing::Message() << "lsn " << lsn << " mode " << m.mode);
            // Guard bytes after the mode's size must stay.
            u8 track[2448 + 16];
            std::memset(track, 0xcc, sizeof(track));
            // readTrack leaves the sector in the backend; getBuffer2 then copies it out and
            // getBuffer points to it. readSector further down does the read and the copy in one
            // call and must give the same bytes.
            ASSERT_EQ(cdvdIsoApi.readTrack(lsn, m.mode), 0);
            ASSERT_EQ(cdvdIsoApi.getBuffer2(track), 0);
            EXPECT_EQ(Bytes(track, track + m.size),
                      Bytes(raw.begin() + m.from, raw.begin() + m.from + m.size));
            // In modes 0 to 2, one byte too many would put the first subchannel byte, 0xA0 + (2352
            // & 0x3f) = 0xD0, over the guard.
            EXPECT_EQ(track[m.size], 0xcc);
            EXPECT_EQ(Bytes(cdvdIsoApi.getBuffer(), cdvdIsoApi.getBuffer() + m.size),
                      Bytes(track, track + m.size));

            u8 sector[2448 + 16];
            std::memset(sector, 0xcc, sizeof(sector));
            ASSERT_EQ(cdvdIsoApi.readSector(sector, lsn, m.mode), 0);
            EXPECT_EQ(Bytes(sector, sector + m.size),
                      Bytes(raw.begin() + m.from, raw.begin() + m.from + m.size));
            EXPECT_EQ(sector[m.size], 0xcc) << "a 2448-byte image fills no more than the mode's size";
        }
    }
}

// A dump of 0x7fffffff blocks holds the image's sectors from 16 on but 17: that one reads as
// zeros, not as the sector read before it, so mounting stops at block 17 instead of finding a
// primary volume descriptor in every block the header claims.
TEST_F(IsoBackend, ASectorMissingFromADumpReadsAsZeros)
{
    TempDir dumps;
    std::vector<u32> held = {16};
    for (u32 lsn = 18; lsn < blockCount(); ++lsn)
        held.push_back(lsn);
    // 2048 bytes from offset 24 of the raw sector are exactly the user data, so a held block reads
    // back like a plain sector.
    writeFile(dumps.file("sparse.dump"), blockDump(*plain, held, 2048, 24, 0x7fffffff));
    Open(dumps.file("sparse.dump"));
    u8 sector[2048];
    ASSERT_EQ(cdvdIsoApi.readSector(sector, 16, 3), 0);
    EXPECT_EQ(Bytes(sector, sector + 6), (Bytes{1, 'C', 'D', '0', '0', '1'}));
    // The buffer still holds sector 16's descriptor. Refilling it shows that the zeros are written
    // by the read, which succeeds although the block is not held.
    std::memset(sector, 0xcc, sizeof(sector));
    ASSERT_EQ(cdvdIsoApi.readSector(sector, 17, 3), 0);
    EXPECT_EQ(Bytes(sector, sector + 2048), Bytes(2048, 0));

    // The file system reads through the active API, so this global points to the image backend
    // until the end of the test, where the former one is put back for later tests.
    const CdvdSourceApi* const saved = cdvdActiveApi;
    cdvdActiveApi = &cdvdIsoApi;
    CdvdSectorSource source;
    {
        const IsoFileSystem root(source);
        EXPECT_GE(root.GetCount(), 2u) << "the root directory of sector 16's descriptor";
    }
    // Sector 16 alone: the scan ends at once, on an empty root directory.
    writeFile(dumps.file("only16.dump"), blockDump(*plain, {16}, 2048, 24, 0x7fffffff));
    // The descriptor is still found, but the sector of the root directory it points to is not in
    // this dump. That sector reads as zeros, which hold no directory records.
    Open(dumps.file("only16.dump"));
    {
        const IsoFileSystem root(source);
        EXPECT_EQ(root.GetCount(), 0u);
    }
    cdvdActiveApi = saved;
}

TEST_F(IsoBackend, TrackReadsCountNegativeSectorsFromTheEnd)
{
    Open(dir->file("plain.iso"));
    const u32 blocks = blockCount();
    u8 sector[2448];
    // 0xFFFFFFFF is -1 as a signed number and is added to the block count, so it stands for blocks
    // - 1.
    ASSERT_EQ(cdvdIsoApi.readTrack(0xFFFFFFFF, 3), 0);
    ASSERT_EQ(cdvdIsoApi.getBuffer2(sector), 0);
    EXPECT_EQ(Bytes(sector, sector + 2048), sectorOf(*plain, blocks - 1)) << "-1 is the last block";

    EXPECT_EQ(cdvdIsoApi.readTrack(blocks, 3), 0) << "the block after the last is accepted";
    EXPECT_EQ(console.Take(), (std::vector<Line>{{colourWarning, L"ISO read problem (Bad game rip?)"}}));
    // One block further is refused by both kinds of read, and without a console line.
    EXPECT_EQ(cdvdIsoApi.readTrack(blocks + 1, 3), -1);
    EXPECT_EQ(cdvdIsoApi.readSector(sector, blocks + 1, 3), -1);
    EXPECT_TRUE(console.Take().empty());
}

TEST_F(IsoBackend, SubchannelTracksAndDiscDescription)
{
    Open(dir->file("plain.iso"));
    struct Case {
        u32 lsn;
        u8 expected[10];
    };
    // Track time of lsn + 150, absolute time of lsn + 300, at 4500 sectors a minute.
    const Case cases[] = {
        {0, {0x14, 1, 1, 0x00, 0x02, 0x00, 0, 0x00, 0x04, 0x00}},
        {4499, {0x14, 1, 1, 0x01, 0x01, 0x74, 0, 0x01, 0x03, 0x74}},
    };
    // Sector 4499 traced: 4499 + 150 = 4649 is minute 1, second 1, frame 74, and 4499 + 300 = 4799
    // is minute 1, second 3, frame 74. All fields are BCD, with a zero byte between the two times.
    for (const Case& c : cases) {
        CdvdSubChannelQ subq;
        // The 0xee fill makes a byte the backend leaves out fail the comparison, including the one
        // that has to be zero.
        std::memset(&subq, 0xee, sizeof(subq));
        EXPECT_EQ(cdvdIsoApi.readSubQ(c.lsn, &subq), 0);
        EXPECT_EQ(std::memcmp(&subq, c.expected, 10), 0) << c.lsn;
    }

    // The start values here and in the descriptions below differ from the expected results, so a
    // call that returns 0 without writing its fields is caught.
    CdvdTrackCount tracks = {9, 9};
    EXPECT_EQ(cdvdIsoApi.getTN(&tracks), 0);
    EXPECT_EQ(tracks.first, 1);
    EXPECT_EQ(tracks.last, 1);
    CdvdTrackDesc disc = {0, 0x99};
    EXPECT_EQ(cdvdIsoApi.getTD(0, &disc), 0);
    EXPECT_EQ(disc.lsn, blockCount());
    EXPECT_EQ(disc.type, 0x99) << "track 0 leaves the type alone";
    CdvdTrackDesc track = {77, 0};
    EXPECT_EQ(cdvdIsoApi.getTD(1, &track), 0);
    EXPECT_EQ(track.lsn, 0u);
    EXPECT_EQ(track.type, 0x41);
    EXPECT_EQ(cdvdIsoApi.getDiskType(), 0x12) << "Ps2Cd";
    EXPECT_EQ(cdvdIsoApi.getTrayStatus(), 0);
}

TEST_F(IsoBackend, TheTocOfACd)
{
    Open(dir->file("plain.iso"));
    u8 toc[2048];
    std::memset(toc, 0xee, sizeof(toc));
    ASSERT_EQ(cdvdIsoApi.getTOC(toc), 0);
    Bytes expected(1024, 0);
    // The 150 blocks are the two seconds by which disc time runs ahead of sector numbers.
    const u32 end = blockCount() + 150;
    auto bcd = [](u32 v) { return u8((v / 10) * 16 + v % 10); };
    // Entries are ten bytes apart, with the point or track number at offset 2, the minute at
    // offset 7 and the second at offset 8. For the lead-out (0xA2) only minute and second are
    // filled: an end of 4649 would give 01 and 01. Track 1, in the entry at byte 40, starts at
    // second 2, which is block 150.
    expected[0] = 0x41;
    expected[2] = 0xA0;
    expected[7] = 0x01;
    expected[12] = 0xA1;
    expected[17] = 0x01;
    expected[22] = 0xA2;
    expected[27] = bcd(end / 4500);
    expected[28] = bcd((end / 75) % 60);
    expected[40] = 0x41;
    expected[42] = 0x01;
    expected[48] = 0x02;
    EXPECT_EQ(Bytes(toc, toc + 1024), expected);
    EXPECT_EQ(toc[1024], 0xee) << "a CD's TOC is 1024 bytes";
}

TEST_F(IsoBackend, TheTocOfASingleLayerDvd)
{
    ASSERT_EQ(rootLength(*dvdImage), 4096u) << "enough files for a two-sector root";
    Open(dir->file("dvd.iso"));
    EXPECT_EQ(cdvdIsoApi.getDiskType(), 0x14) << "Ps2Dvd";
    u8 toc[2048];
    std::memset(toc, 0xee, sizeof(toc));
    ASSERT_EQ(cdvdIsoApi.getTOC(toc), 0);
    Bytes expected(2048, 0);
    const u8 head[6] = {0x04, 0x02, 0xF2, 0x00, 0x86, 0x72};
    std::copy_n(head, 6, expected.begin());
    // Bytes 16 to 19 hold the start of the data area, 0x00030000, with the high byte first, so
    // byte 17 is the only one that is not zero.
    expected[17] = 0x03;
    EXPECT_EQ(Bytes(toc, toc + 2048), expected);
    s32 dualType = -5;
    u32 start = 0;
    EXPECT_EQ(cdvdIsoApi.getDualInfo(&dualType, &start), 0);
    EXPECT_EQ(dualType, 0);
    // Without a second layer, start is the block count of the whole image.
    EXPECT_EQ(start, u32(dvdImage->size() / 2048));
    EXPECT_FALSE(ConsoleCapture::Contains(console.Take(), L"searching")) << "a small image is not searched";
}

// A DVD image of the given block count, sparse beyond the generated image, with a layer-1
// volume descriptor at the given block (none when 0).
std::string sparseDvd(const TempDir& dir, const Bytes& dvdImage, u32 blocks, u32 layer1)
{
    // The name depends on the block count alone, so tests that use the same count share a path.
    // writeSparse empties the file first, so a descriptor patched in by an earlier test is gone.
    const std::string path = dir.file("sparse" + std::to_string(blocks) + ".iso");
    // The size needs 64 bits: 2295104 * 2048 = 4700372992 is more than 32 bits can hold.
    writeSparse(path, dvdImage, u64(blocks) * 2048);
    if (layer1) patchFile(path, u64(layer1) * 2048, textBytes(std::string("\1CD001", 6)));
    return path;
}

// Works out the name under which the backend stores an image's layer break, separately from the
// backend's own code. The hash is written as upper-case hex without leading zeros. Each character
// gives one pair of bytes, "a" for example 61 00, which fits paths whose characters are all below
// U+10000.
wxString cacheKeyByHand(const std::string& path)
{
    // The path's UTF-16 code units as little-endian byte pairs.
    const wxString wide = wxString::FromUTF8(path.c_str());
    std::vector<u8> bytes;
    for (wxUniChar c : wide) {
        bytes.push_back(u8(c.GetValue()));
        bytes.push_back(u8(c.GetValue() >> 8));
    }
    return wxString::Format(L"%X", computeSuperFastHash(bytes.data(), int(bytes.size())));
}

// Gives an empty string when the cache file does not exist, so a search for a key in it finds
// nothing.
std::string iniText(const TempDir& settings)
{
    std::ifstream in(settings.file("LayerBreakCache.ini"));
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(IsoBackend, AnImageOfSingleLayerSizeIsNeverSearched)
{
    // One block less than the smallest size that is searched, 2295104. The descriptor is planted
    // at the middle block, 1147536, so a search would find it and the whole block count could not
    // come back as start.
    const u32 blocks = 2295103;
    Open(sparseDvd(*dir, *dvdImage, blocks, (blocks / 2) & ~15u));
    s32 dualType = -5;
    u32 start = 0;
    EXPECT_EQ(cdvdIsoApi.getDualInfo(&dualType, &start), 0);
    EXPECT_EQ(dualType, 0);
    EXPECT_EQ(start, blocks);
    EXPECT_TRUE(console.Take().empty());
}

TEST_F(IsoBackend, TheSecondLayerIsFoundCachedAndCheckedAgain)
{
    const u32 blocks = 2295104;
    // Half the count rounded down to a multiple of 16: 2295104 / 2 = 1147552 is one already, so
    // layer1 is 1147520, two steps below the middle.
    const u32 mid = (blocks / 2) & ~15u;
    const u32 layer1 = mid - 32;
    const std::string path = sparseDvd(*dir, *dvdImage, blocks, layer1);
    const wxString key = cacheKeyByHand(path);

    Open(path);
    s32 dualType = 0;
    u32 start = 0;
    EXPECT_EQ(cdvdIsoApi.getDualInfo(&dualType, &start), 0);
    EXPECT_EQ(dualType, 1);
    EXPECT_EQ(start, layer1);
    EXPECT_EQ(
        console.Take(),
        (std::vector<Line>{
            {colourDefault, L"isoFile: searching for layer1..."},
            {colour3,
             wxString::Format(L"isoFile: second layer found at sector 0x%08x", layer1).ToStdWstring()}}));
    // The cache holds one entry per image, the key and the sector in decimal, joined by an equals
    // sign.
    EXPECT_NE(iniText(settings).find((key + wxString::Format(L"=%u", layer1)).ToStdString()),
              std::string::npos)
        << iniText(settings);

    u8 toc[2048];
    ASSERT_EQ(cdvdIsoApi.getTOC(toc), 0);
    const u8 head[6] = {0x24, 0x02, 0xF2, 0x00, 0x41, 0x95};
    EXPECT_EQ(Bytes(toc, toc + 6), Bytes(head, head + 6));
    EXPECT_EQ(toc[14], 0x60);
    // The last block of the first layer, counted from the data area's start: 0x30000 + layer1 - 1.
    // With layer1 = 1147520 this is 0x0014827F, stored as 00 14 82 7F.
    const u32 end = layer1 + 0x2FFFF;
    EXPECT_EQ(Bytes(toc + 16, toc + 24),
              (Bytes{0, 3, 0, 0, u8(end >> 24), u8(end >> 16), u8(end >> 8), u8(end)}));
    EXPECT_TRUE(console.Take().empty()) << "searched once per open";

    // Opened again, the cache answers.
    Open(path);
    // Opening drops the result kept from the first search, so the layer is asked for again. The
    // "searching" line is printed even when the cache supplies the answer.
    ASSERT_EQ(cdvdIsoApi.getDualInfo(&dualType, &start), 0);
    EXPECT_EQ(start, layer1);
    EXPECT_EQ(console.Take(),
              (std::vector<Line>{{colourDefault, L"isoFile: searching for layer1..."},
                                 {colourDefault, wxString::Format(L"isoFile: loaded second layer from "
                                                                  L"settings cache, sector=0x%08x",
                                                                  layer1)
                                                     .ToStdWstring()}}));

    // A cached sector that no longer holds a descriptor, and one past the end, are searched anew.
    for (u32 stale : {layer1 - 16, blocks, blocks + 100}) {
        // The first value lies inside the image on a valid step, but only zeros are there. The
        // second is the first block past the end, which readTrack would accept with a warning; the
        // three lines expected below leave no room for that warning.
        SCOPED_TRACE(stale);
        writeFile(settings.file("LayerBreakCache.ini"),
                  key.ToStdString() + "=" + std::to_string(stale) + "\n");
        Open(path);
        ASSERT_EQ(cdvdIsoApi.getDualInfo(&dualType, &start), 0);
        EXPECT_EQ(start, layer1);
        const std::vector<Line> lines = console.Take();
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[1],
                  (Line{colourWarning, L"isoFile: second layer info in the settings cache appears to be "
                                       L"obsolete or invalid.  Ignoring..."}));
        EXPECT_EQ(lines[2].color, colour3);
    }
}

TEST_F(IsoBackend, NoSecondLayerIsReportedAndNotStored)
{
    const u32 blocks = 2295104;
    const std::string path = sparseDvd(*dir, *dvdImage, blocks, 0);
    Open(path);
    s32 dualType = -5;
    u32 start = 0;
    EXPECT_EQ(cdvdIsoApi.getDualInfo(&dualType, &start), 0);
    // The result is the same as for a single-layer image, so only the console line tells a failed
    // search from a disc with one layer.
    EXPECT_EQ(dualType, 0);
    EXPECT_EQ(start, blocks);
    const std::vector<Line> lines = console.Take();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1],
              (Line{colourError,
                    L"isoFile: Couldn't find layer1... iso image is probably corrupt or incomplete."}));
    // With nothing stored, a later open has to search again instead of trusting a failed result.
    EXPECT_EQ(iniText(settings).find(cacheKeyByHand(path).ToStdString()), std::string::npos);
}

// A dump that claims 0x7fffffff blocks is searched only through the blocks it holds, in the
// search's order: nearest the middle first, the lower of two at the same distance first, and
// only blocks on a 16-block step more than 16 blocks from either end.
TEST_F(IsoBackend, ADumpsSecondLayerIsSoughtAmongTheBlocksItHolds)
{
    const u32 blocks = 0x7fffffff;
    const u32 mid = (blocks / 2) & ~15u;
    // Writes the same layout as blockDump, but makes up the blocks: each is zeros, or starts with
    // a descriptor's first six bytes when its flag is set. This allows block numbers far beyond
    // the generated image.
    auto dump = [&](const std::vector<std::pair<u32, bool>>& held) {
        Bytes out = textBytes("BDV2");
        for (u32 v : {2048u, blocks, 24u})
            for (int i = 0; i < 4; ++i)
                out.push_back(u8(v >> (8 * i)));
        for (const auto& [lsn, descriptor] : held) {
            for (int i = 0; i < 4; ++i)
                out.push_back(u8(lsn >> (8 * i)));
            Bytes block(2048, 0);
            if (descriptor) std::memcpy(block.data(), "\1CD001", 6);
            out.insert(out.end(), block.begin(), block.end());
        }
        return out;
    };
    struct Case {
        const char* name;
        std::vector<std::pair<u32, bool>> held;
        s64 layer1; // -1: none
    };
    // In the first case mid + 16 and mid - 16 are equally near and the lower wins, although it
    // comes last in the file, so file order does not decide. In the second, the middle block is
    // held but has no descriptor, and distance 32 beats 4096. In the third, mid - 8 is no multiple
    // of 16, and 2 * mid - 16 is as far above the middle as block 16 is below it, just out of the
    // search's reach.
    const Case cases[] = {
        {"the lower of two at the same distance",
         {{mid + 16, true}, {mid - 4096, true}, {mid - 16, true}},
         mid - 16},
        {"the nearer", {{mid - 4096, true}, {mid + 32, true}, {mid, false}}, mid + 32},
        {"off the 16-block step, or too near the ends: none", {{mid - 8, true}, {2 * mid - 16, true}}, -1},
    };
    TempDir dumps;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new name per case also means a new cache key. The cases share one settings folder, so
        // with a common path a sector stored by one could answer for the next.
        const std::string path = dumps.file("layers" + std::to_string(n++) + ".dump");
        // Block 16, the first volume descriptor, makes the file an image.
        std::vector<std::pair<u32, bool>> held = {{16, true}};
        // Block 16 carries a descriptor in every dump, so the last case also shows that the search
        // does not take the first volume's own descriptor for a second layer.
        held.insert(held.end(), c.held.begin(), c.held.end());
        writeFile(path, dump(held));
        Open(path);
        console.Take();
        s32 dualType = -5;
        u32 start = 0;
        EXPECT_EQ(cdvdIsoApi.getDualInfo(&dualType, &start), 0);
        EXPECT_EQ(dualType, c.layer1 < 0 ? 0 : 1);
        EXPECT_EQ(start, c.layer1 < 0 ? blocks : u32(c.layer1));
    }
}

} // namespace
