// The image reader over every image kind made from one generated PS2 image: each block comes
// back in the raw layout of its sector, whatever the file's layout.
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "DiscTestSupport.h"
#include "Utilities/Exceptions.h"
#include "core/cdvd/CdvdSource.h"
#include "core/cdvd/IsoImage.h"

using namespace DiscTest;

namespace
{

// The plain image is generated once and is the reference for all tests; the other layouts are
// derived from it in memory and written out where needed.
class IsoImage : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        dir = new TempDir;
        plain = new Bytes(readFile(makeImage(*dir, "ps2.iso", ps2Tree())));
    }
    static void TearDownTestSuite()
    {
        delete plain;
        delete dir;
    }

    static u32 blockCount() { return u32(plain->size() / 2048); }

    // What ReadBlock must deliver for a sector of the image (a type-1 image: the raw layout
    // with the BCD time and mode byte), and how many of its bytes the file kind determines.
    static Bytes expectedBlock(u32 lsn) { return rawSector(sectorOf(*plain, lsn), lsn, 2448); }

    static TempDir* dir;
    static Bytes* plain;
    ConsoleCapture console;
};

TempDir* IsoImage::dir;
Bytes* IsoImage::plain;

// One way to store the plain image, with the layout the reader has to detect. Sector n starts at
// offset + n * blockSize in the file, and its bytes land at blockOffset in the 2448-byte buffer:
// 24 + 2048 ends at 2072, 16 + 2336 at 2352.
struct Kind {
    const char* why;
    Bytes (*make)(const Bytes& plain);
    u32 blockSize;
    s32 offset;
    s32 blockOffset;
    // The bytes of each block that come from the file: [from, to) of the raw layout.
    u32 from, to;
};

Bytes keepPlain(const Bytes& p)
{
    return p;
}
Bytes raw2352(const Bytes& p)
{
    return rawImage(p, 2352);
}
Bytes raw2336(const Bytes& p)
{
    return rawImage(p, 2336);
}
Bytes raw2448(const Bytes& p)
{
    return rawImage(p, 2448);
}
Bytes behindHeader(const Bytes& p)
{
    // The header is as long as 150 plain sectors, which puts sector 16 at 307200 + 32768 = 339968.
    // Its 0x5a filler contains no "CD001" that could be taken for a volume.
    Bytes out(307200 + p.size(), 0x5a);
    std::copy(p.begin(), p.end(), out.begin() + 307200);
    return out;
}
Bytes minusEight(const Bytes& p)
{
    // Sector n now starts at n * 2048 - 8, so sector 16 is at 32760, and the first 8 bytes of
    // sector 0 are not in the file.
    return Bytes(p.begin() + 8, p.end());
}

const Kind kinds[] = {
    {"plain 2048-byte sectors: the first layout", keepPlain, 2048, 0, 24, 0, 2072},
    {"raw 2336-byte sectors: the raw sector from byte 16", raw2336, 2336, 0, 16, 0, 2352},
    {"raw 2352-byte sectors", raw2352, 2352, 0, 0, 0, 2352},
    {"raw 2448-byte sectors with subchannel bytes", raw2448, 2448, 0, 0, 0, 2448},
    {"plain sectors behind a 307200-byte header: the fifth layout", behindHeader, 2048, 307200, 24, 0, 2072},
    {"plain sectors starting 8 bytes before the file", minusEight, 2048, -8, 24, 0, 2072},
};

TEST_F(IsoImage, EveryImageKindDeliversItsBlocksInRawLayout)
{
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.why);
        const std::string path = dir->file("kind.img");
        writeFile(path, kind.make(*plain));
        // A new object for each kind, so that no layout detected in the pass before can carry
        // over.
        isoFile image;
        console.Take();
        image.OpenWithErrors(wxString::FromUTF8(path.c_str()));
        EXPECT_EQ(image.blockSize, kind.blockSize);
        EXPECT_EQ(image.offset, kind.offset);
        EXPECT_EQ(image.blockOffset, kind.blockOffset);
        EXPECT_EQ(image.type, 1) << "a root directory of 2048 bytes";
        EXPECT_EQ(image.numParts, 1u);
        const std::vector<Line> expectedLines = {
            {colour13, L"isoFile open ok: " + wxString::FromUTF8(path.c_str()).ToStdWstring()},
            {colour13, L"\tImage type  = CD"},
            {colour13, L"\tFileparts   = 1"},
        };
        EXPECT_EQ(console.Take(), expectedLines);

        // Sector 16 holds the volume descriptor; the first and last sectors are where a wrong
        // offset or block count would show.
        for (u32 lsn : {0u, 1u, 16u, 17u, blockCount() - 1}) {
            SCOPED_TRACE(lsn);
            u8 buffer[2448];
            // With 0xee in the buffer, a byte that ReadBlock leaves unwritten shows up as a
            // mismatch, where a zeroed buffer could hide it.
            std::memset(buffer, 0xee, sizeof(buffer));
            image.ReadBlock(buffer, lsn);
            Bytes expected = expectedBlock(lsn);
            // The expected block is a complete raw sector, so what a layout cannot supply is
            // zeroed first: sync (0 to 11) and subheader (16 to 23) for 2048-byte sectors, sync
            // alone for 2336. Bytes 12 to 15 stay, because the reader has to produce the time and
            // mode itself.
            if (kind.blockSize == 2048)
                std::fill(expected.begin(), expected.begin() + 12, 0); // no sync in the file
            if (kind.blockSize == 2048) std::fill(expected.begin() + 16, expected.begin() + 24, 0);
            if (kind.blockSize == 2336) std::fill(expected.begin(), expected.begin() + 12, 0);
            // The comparison ends at kind.to; what the buffer holds beyond that is left open by
            // this test.
            EXPECT_EQ(Bytes(buffer + kind.from, buffer + kind.to),
                      Bytes(expected.begin() + kind.from, expected.begin() + kind.to));
            EXPECT_EQ(buffer[12], expected[12]);
            EXPECT_EQ(buffer[15], 2) << "mode 2";
        }
        EXPECT_TRUE(console.Take().empty()) << "no read problem";
    }
}

TEST_F(IsoImage, TypeOneBlocksCarryTheBcdTimeOfTheirSector)
{
    const std::string path = dir->file("time.iso");
    writeFile(path, *plain);
    isoFile image;
    image.OpenWithErrors(wxString::FromUTF8(path.c_str()));
    struct Case {
        u32 lsn;
        u8 minute, second, frame;
    };
    // lsn + 150 frames at 75 a second.
    const Case cases[] = {
        {0, 0x00, 0x02, 0x00}, {16, 0x00, 0x02, 0x16}, {74, 0x00, 0x02, 0x74}, {75, 0x00, 0x03, 0x00}};
    // Sector 74 is frame 224, or 2 seconds and 74 frames, and sector 75 is frame 225, exactly 3
    // seconds. In BCD, frame 74 is the byte 0x74 and not 0x4a.
    for (const Case& c : cases) {
        // The generated image may be shorter than 76 sectors, and a case beyond its end would test
        // the error path instead.
        if (c.lsn >= image.blocks) continue;
        u8 buffer[2448] = {};
        image.ReadBlock(buffer, c.lsn);
        EXPECT_EQ(buffer[12], c.minute) << c.lsn;
        EXPECT_EQ(buffer[13], c.second) << c.lsn;
        EXPECT_EQ(buffer[14], c.frame) << c.lsn;
        EXPECT_EQ(buffer[15], 2);
    }
}

TEST_F(IsoImage, SplitImagesOpenAsConsecutiveParts)
{
    const u32 blocks = blockCount();
    // Must hold before the slices are made: below 25 blocks, the unsigned blocks - 25 would wrap.
    // With 40, the last part has at least 15 sectors.
    ASSERT_GE(blocks, 40u);
    auto slice = [&](u32 first, u32 count) {
        return Bytes(plain->begin() + size_t(first) * 2048, plain->begin() + size_t(first + count) * 2048);
    };
    TempDir parts;
    // Parts of 20 and 5 sectors and the rest put the borders at 20 and 25. The unequal lengths
    // would expose a reader that assumes equal parts.
    writeFile(parts.file("game.iso"), slice(0, 20));
    writeFile(parts.file("game.i00"), slice(20, 5));
    writeFile(parts.file("game.i01"), slice(25, blocks - 25));

    isoFile image;
    image.OpenWithErrors(parts.wide("game.iso"));
    ASSERT_EQ(image.numParts, 3u);
    EXPECT_EQ(image.blocks, blocks);
    // lastLsn is inclusive, so a first part of 20 sectors ends at 19 and the next begins at 20.
    EXPECT_EQ(image.parts[0].lastLsn, 19u);
    EXPECT_EQ(image.parts[1].firstLsn, 20u);
    EXPECT_EQ(image.parts[1].lastLsn, 24u);
    EXPECT_EQ(image.parts[2].firstLsn, 25u);
    EXPECT_EQ(image.parts[2].lastLsn, blocks - 1);
    const std::vector<Line> lines = console.Take();
    ASSERT_GE(lines.size(), 1u);
    EXPECT_EQ(lines[0], (Line{colour3, L"isoFile: multi-part ISO detected.  3 parts found."}));
    EXPECT_EQ(lines.back(), (Line{colour13, L"\tFileparts   = 3"}));
    // Both sides of each border and the very last sector, so an error of one in picking the part,
    // or in the position within it, returns a neighbour's data.
    for (u32 lsn : {19u, 20u, 24u, 25u, blocks - 1}) {
        u8 buffer[2448] = {};
        image.ReadBlock(buffer, lsn);
        EXPECT_EQ(Bytes(buffer + 24, buffer + 2072), sectorOf(*plain, lsn)) << lsn;
    }

    // Opened at a numbered part, the image goes on with the next number.
    TempDir numbered;
    writeFile(numbered.file("game.i00"), slice(0, 20));
    writeFile(numbered.file("game.i01"), slice(20, blocks - 20));
    isoFile fromPart;
    fromPart.OpenWithErrors(numbered.wide("game.i00"));
    EXPECT_EQ(fromPart.numParts, 2u);
    EXPECT_EQ(fromPart.parts[1].partName, numbered.wide("game.i01"));
    EXPECT_EQ(fromPart.blocks, blocks);
}

TEST_F(IsoImage, EightPartsAtMost)
{
    const u32 blocks = blockCount();
    TempDir parts;
    writeFile(parts.file("game.iso"), Bytes(plain->begin(), plain->begin() + 20 * 2048));
    // With game.iso this makes nine files, one more than an image can have. Each numbered part
    // holds a single sector.
    for (int n = 0; n < 8; ++n)
        writeFile(parts.file("game.i0" + std::to_string(n)),
                  Bytes(plain->begin() + (20 + n) * 2048, plain->begin() + (21 + n) * 2048));
    isoFile image;
    image.OpenWithErrors(parts.wide("game.iso"));
    EXPECT_EQ(image.numParts, 8u);
    // game.iso takes index 0, so index 7 is game.i06, and the total is 20 + 7 = 27 blocks.
    EXPECT_EQ(image.parts[7].partName, parts.wide("game.i06"));
    EXPECT_EQ(image.blocks, 27u) << "game.i07 is not opened";
    (void)blocks;
}

TEST_F(IsoImage, BlockDumpsReadTheirIndexedSectors)
{
    TempDir dumps;
    // This dump stores the 2048 user bytes, which belong at byte 24 of the buffer; the other
    // stores full 2448-byte blocks. The totals 5000 and 6000 are claims in the header and do not
    // depend on how many records follow.
    writeFile(dumps.file("a.dump"), blockDump(*plain, {16, 17}, 2048, 24, 5000));
    writeFile(dumps.file("b.dump"), blockDump(*plain, {0, 16, 17, 18, 19}, 2448, 0, 6000));

    isoFile image;
    image.OpenWithErrors(dumps.wide("a.dump"));
    EXPECT_EQ(image.flags, isoFile::flagBlockDump);
    EXPECT_EQ(image.blocks, 5000u) << "from the header";
    EXPECT_EQ(image.dumpIndexCount, 2);
    EXPECT_EQ(image.type, 1);
    u8 buffer[2448] = {};
    image.ReadBlock(buffer, 17);
    Bytes expected = expectedBlock(17);
    EXPECT_EQ(Bytes(buffer + 24, buffer + 2072), Bytes(expected.begin() + 24, expected.begin() + 2072));
    EXPECT_EQ(buffer[12], expected[12]);
    EXPECT_EQ(buffer[0], 0) << "the bytes before the block offset are cleared";
    console.Take();
    // Sector 18 is below the 5000 blocks of the header but has no record, so the lookup reports it
    // and does not throw.
    image.ReadBlock(buffer, 18);
    EXPECT_EQ(console.Texts(), std::vector<std::wstring>{L"Block 18 not found in dump"});

    // The second dump, larger, gets its own record count.
    image.OpenWithErrors(dumps.wide("b.dump"));
    EXPECT_EQ(image.dumpIndexCount, 5);
    EXPECT_EQ(image.blocks, 6000u);
    EXPECT_EQ(image.blockSize, 2448u);
    image.ReadBlock(buffer, 19);
    expected = expectedBlock(19);
    EXPECT_EQ(Bytes(buffer, buffer + 2448), expected);
}

TEST_F(IsoImage, ADumpWithoutSector16IsNoImage)
{
    // The probe's buffer is cleared before the read that finds nothing, so no earlier probe's
    // "CD001" passes for this one.
    TempDir dumps;
    writeFile(dumps.file("good.dump"), blockDump(*plain, {16}, 2048, 24, 100));
    // Sectors 15 and 17 are present, so the index is not empty and the descriptor's own sector is
    // all that is lacking.
    writeFile(dumps.file("no16.dump"), blockDump(*plain, {15, 17}, 2048, 24, 100));
    isoFile image;
    image.OpenWithErrors(dumps.wide("good.dump"));
    console.Take();
    EXPECT_THROW(image.OpenWithErrors(dumps.wide("no16.dump")), Exception::BadStream);
    EXPECT_EQ(console.Texts(), std::vector<std::wstring>{L"Block 16 not found in dump"});
}

TEST_F(IsoImage, FilesWithoutAVolumeAreAudioOrRefused)
{
    TempDir files;
    // 40000 / 2448 is 16.3, which gives the 16 whole blocks expected below.
    writeFile(files.file("zeros.bin"), Bytes(40000, 0));
    // 30000 bytes end before sector 16 begins in any of the layouts; the earliest start is 16 *
    // 2048 - 8 = 32760.
    writeFile(files.file("short.bin"), Bytes(30000, 0));
    isoFile image;
    image.OpenWithErrors(files.wide("zeros.bin"));
    EXPECT_EQ(image.type, 3);
    EXPECT_EQ(image.blockSize, 2448u);
    EXPECT_EQ(image.blocks, 16u);
    EXPECT_TRUE(ConsoleCapture::Contains(console.Take(), L"Image type  = Audio CD"));

    try {
        image.OpenWithErrors(files.wide("short.bin"));
        ADD_FAILURE() << "a 30000-byte file is not an image";
    } catch (const Exception::BadStream& ex) {
        EXPECT_EQ(ex.DiagMsg(), L"ISO mounting failed: LUDRA is unable to identify the ISO image type.");
        EXPECT_EQ(ex.UserMsg(), L"Unrecognized ISO image file format");
        EXPECT_EQ(ex.StreamName(), files.wide("short.bin"));
    }
    // OpenForRead tells of the same refusal through its result, without an exception.
    isoFile probe;
    EXPECT_FALSE(probe.OpenForRead(files.wide("short.bin")));
}

TEST_F(IsoImage, OpenForReadDetectsWithoutCountingBlocks)
{
    const std::string path = dir->file("probe.iso");
    writeFile(path, *plain);
    isoFile image;
    EXPECT_TRUE(image.OpenForRead(wxString::FromUTF8(path.c_str())));
    EXPECT_EQ(image.type, 1);
    // The generated image is larger than 16 blocks, so this value shows that the file's length was
    // not used.
    EXPECT_EQ(image.blocks, 16u) << "left at the probe's value";
    EXPECT_TRUE(console.Take().empty());

    TempDir dumps;
    writeFile(dumps.file("a.dump"), blockDump(*plain, {16}, 2048, 24, 5000));
    EXPECT_TRUE(image.OpenForRead(dumps.wide("a.dump")));
    // The index is built by OpenWithErrors; after OpenForRead the header and the detected type are
    // all that can be relied on.
    EXPECT_EQ(image.dumpIndexCount, 0) << "no index read";
}

TEST_F(IsoImage, BlockDumpHeadersOutsideTheSectorBufferAreRefused)
{
    struct Case {
        const char* why;
        u32 blockSize;
        u32 blockOffset;
        bool accepted;
    };
    // Offset and size together may reach 2448 and no further: 400 + 2048 fits exactly, 401 + 2048
    // does not. A record takes four bytes besides its block, so 0xFFFFFFFC + 4 wraps to 0 in 32
    // bits.
    const Case cases[] = {
        {"block size 0", 0, 0, false},
        {"block size 0xFFFFFFFC: the record size wraps to 0", 0xFFFFFFFC, 0, false},
        {"block size 4096: larger than the sector buffer", 4096, 0, false},
        {"block offset 3000: beyond the sector buffer", 2048, 3000, false},
        {"block offset 401: the block would end past byte 2448", 2048, 401, false},
        {"block offset 400: the block ends at byte 2448", 2048, 400, true},
    };
    TempDir dumps;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Each case starts from a valid dump, so the field changed below is the sole reason for a
        // refusal.
        Bytes dump = blockDump(*plain, {16}, 2048, 24, 100);
        // The header keeps the block size at byte 4 and the block offset at byte 12, both as
        // little-endian 32-bit values.
        for (int i = 0; i < 4; ++i) {
            dump[4 + i] = u8(c.blockSize >> (8 * i));
            dump[12 + i] = u8(c.blockOffset >> (8 * i));
        }
        writeFile(dumps.file("bad.dump"), dump);
        isoFile image;
        EXPECT_EQ(image.OpenForRead(dumps.wide("bad.dump")), c.accepted);
        if (c.accepted) continue;
        try {
            image.OpenWithErrors(dumps.wide("bad.dump"));
            ADD_FAILURE() << "accepted";
        } catch (const Exception::BadStream& ex) {
            EXPECT_EQ(ex.UserMsg(), L"Unrecognized ISO image file format");
        }
    }
}

TEST_F(IsoImage, BlocksPastTheEndAreReportedNotRead)
{
    const std::string path = dir->file("end.iso");
    writeFile(path, *plain);
    isoFile image;
    image.OpenWithErrors(wxString::FromUTF8(path.c_str()));
    console.Take();
    u8 buffer[2448];
    std::memset(buffer, 0xee, sizeof(buffer));
    // An index above the block count is refused before the buffer is touched. An index equal to
    // the count passes that comparison and fails in the file read, hence the different message
    // further down.
    image.ReadBlock(buffer, image.blocks + 1);
    EXPECT_EQ(
        console.Take(),
        (std::vector<Line>{{colourError, wxString::Format(L"isoFile error: Block index is past the end of "
                                                          L"file! (%u > %u).",
                                                          image.blocks + 1, image.blocks)
                                             .ToStdWstring()}}));
    EXPECT_EQ(buffer[100], 0xee) << "the destination is left as it was";
    image.ReadBlock(buffer, image.blocks);
    EXPECT_EQ(console.Take(), (std::vector<Line>{{colourWarning, L"ISO read problem (Bad game rip?)"}}));
}

TEST_F(IsoImage, AMissingFileFailsWithItsErrorNumber)
{
    isoFile image;
    try {
        image.OpenWithErrors(dir->wide("missing.iso"));
        ADD_FAILURE() << "opened";
    } catch (const Exception::FileNotFound& ex) {
        EXPECT_EQ(ex.StreamName(), dir->wide("missing.iso"));
        // The text after the colon comes from the system and differs between platforms, so the
        // start alone is compared.
        EXPECT_TRUE(ex.DiagMsg().StartsWith(L"Unable to open the file for reading: ")) << ex.DiagMsg();
    }
    try {
        // The parent folders do not exist, so the file cannot be created, and the object must not
        // count as an open dump afterwards.
        image.blockDumpCreate(dir->wide("no/such/folder.dump"));
        ADD_FAILURE() << "created";
    } catch (const Exception::FileNotFound& ex) {
        EXPECT_TRUE(ex.DiagMsg().StartsWith(L"Unable to open the file for writing: ")) << ex.DiagMsg();
    }
    EXPECT_FALSE(image.blockDumpIsOpen());
}

TEST_F(IsoImage, DumpWritesPlaceTheDeliveredBytesInTheRawLayout)
{
    TempDir out;
    // A single raw sector is the source for each delivery; deliveredFrom says at which byte of the
    // raw layout the delivered data begins.
    const Bytes raw = rawSector(sectorOf(*plain, 16), 16, 2448);
    struct Case {
        const char* why;
        u32 blockSize;
        u32 deliveredFrom, deliveredSize;
        u32 storedAt; // where the delivered bytes sit in the stored block
    };
    // The deliveries without sync and of form-2 data both end at 2352 (12 + 2340 and 24 + 2328),
    // and the one with subcode is 16 bytes longer than a raw sector.
    const Case cases[] = {
        {"2448-byte block, raw sector", 2448, 0, 2352, 0},
        {"2448-byte block, raw with subcode", 2448, 0, 2368, 0},
        {"2448-byte block, no sync", 2448, 12, 2340, 12},
        {"2448-byte block, form-2 data", 2448, 24, 2328, 24},
        {"2448-byte block, user data", 2448, 24, 2048, 24},
        {"2048-byte block, user data", 2048, 24, 2048, 0},
        {"2048-byte block, raw sector", 2048, 0, 2352, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        isoFile dump;
        dump.blockDumpCreate(out.wide("w.dump"));
        // The format comes before the sectors because it sets the block size they are stored with,
        // and the total of 20 that limits the sector numbers.
        dump.blockDumpWriteFormat(c.blockSize, 20);
        dump.blockDumpWriteSector(raw.data() + c.deliveredFrom, 16, c.deliveredSize);
        dump.blockDumpWriteSector(raw.data(), 0xFFFFFFF0, 2352); // a guest's sector number far past the end
        // Closed before the file is read back, so that buffered bytes are on disk.
        dump.Close();
        const Bytes file = readFile(out.file("w.dump"));
        // Block n is stored at n * blockSize with no header in front, so 17 blocks make 41616
        // bytes at 2448 and 34816 at 2048. The size also shows that the write far past the end was
        // dropped.
        ASSERT_EQ(file.size(), size_t(17) * c.blockSize) << "sector 16 is the last one written";
        const Bytes block(file.begin() + 16 * c.blockSize, file.end());
        // Bytes of the block that were not delivered must be zero in the file.
        Bytes expected(c.blockSize, 0);
        // A 2448-byte block keeps the delivered bytes at their raw position. A 2048-byte block
        // keeps the user data from raw byte 24, even when the delivery began at byte 0.
        if (c.blockSize == 2448)
            std::copy_n(raw.begin() + c.deliveredFrom, c.deliveredSize, expected.begin() + c.storedAt);
        else
            std::copy_n(raw.begin() + 24, 2048, expected.begin());
        EXPECT_EQ(block, expected);
    }
    // The messages of all cases have piled up by now, and the first four belong to the first case,
    // with its block size of 2448.
    const std::vector<std::wstring> texts = console.Texts();
    ASSERT_GE(texts.size(), 4u);
    EXPECT_EQ(texts[0], L"isoFile create ok: " + out.wide("w.dump").ToStdWstring() + L" ");
    EXPECT_EQ(texts[1], L"blockoffset = 0");
    EXPECT_EQ(texts[2], L"blocksize   = 2448");
    EXPECT_EQ(texts[3], L"blocks\t     = 20");
}

} // namespace
