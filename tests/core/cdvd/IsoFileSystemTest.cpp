// The ISO9660 reader over generated images held in memory, some patched where a case needs
// bytes the tool does not write, and over hand-built volumes for the bad records.
#include <cstring>

#include <gtest/gtest.h>

#include "DiscTestSupport.h"
#include "Utilities/Exceptions.h"
#include "core/cdvd/IsoFileSystem.h"

using namespace DiscTest;

namespace
{

// Sectors of an image in memory; reads past its end, or from failFrom on, fail.
class MemorySource : public SectorSource
{
public:
    // The image is taken by value and moved in, so each source owns its bytes and the suite's
    // shared image stays as it was built.
    explicit MemorySource(Bytes image) : bytes(std::move(image)) {}
    // A negative sectorCount means the count follows from the bytes held. A test sets it to claim
    // more than can be read, such as 1000000 over 24 sectors.
    s32 GetSectorCount() override { return sectorCount >= 0 ? sectorCount : s32(bytes.size() / 2048); }
    bool ReadSector(u8* dest, u32 lsn) override
    {
        // Counted before the checks, so a failed read counts too; the tests that compare or limit
        // the number of reads depend on this.
        ++reads;
        // The sum is done in 64 bits. In 32 bits, lsn 0x1fffff would give 0x200000 * 2048, which
        // wraps to 0 and would pass the size check.
        if (lsn >= failFrom || (u64(lsn) + 1) * 2048 > bytes.size()) return false;
        std::memcpy(dest, bytes.data() + size_t(lsn) * 2048, 2048);
        return true;
    }

    Bytes bytes;
    s32 sectorCount = -1;
    u32 failFrom = 0xffffffff;
    int reads = 0;
};

u32 le32(const Bytes& b, size_t at)
{
    // The top byte is made unsigned before the shift, because 0x80 or more shifted by 24 as an int
    // would reach the sign bit.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (u32(b[at + 3]) << 24);
}

// The byte offset of a root-directory record by name, found by walking the image's root.
size_t rootRecordOffset(const Bytes& image, const std::string& name)
{
    // The descriptor at sector 16 holds the root's own record at byte 156. Within a record, the
    // sector number is at byte 2 and the length in bytes at byte 10, both little-endian.
    const size_t root = size_t(le32(image, 16 * 2048 + 156 + 2)) * 2048;
    const u32 size = le32(image, 16 * 2048 + 156 + 10);
    for (size_t at = root; at < root + size;) {
        const u8 length = image[at];
        // A zero length marks the padding behind a sector's last record, so the walk goes on at
        // the next sector: from 20 * 2048 + 2000 it moves to 21 * 2048. Without this step it would
        // stay at the same byte for good.
        if (length == 0) {
            at = (at / 2048 + 1) * 2048;
            continue;
        }
        if (std::string(reinterpret_cast<const char*>(&image[at + 33]), image[at + 32]) == name) return at;
        at += length;
    }
    // ADD_FAILURE records the failure but does not stop the test, so the caller carries on with
    // offset 0.
    ADD_FAILURE() << name << " not in the root";
    return 0;
}

// One generated image serves the whole suite; tests that need other bytes patch a copy. googletest
// constructs a new fixture for each test, so each has its own console capture.
class IsoFs : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        dir = new TempDir;
        Tree tree = ps2Tree();
        tree["VIDEO_TS/VIDEO_TS.IFO"] = textBytes("DVDVIDEO-VMG");
        tree["LINES.TXT"] = textBytes("a\r\nb");
        tree["EMPTY.BIN"] = Bytes();
        Bytes big(5000);
        // 5000 bytes cover three sectors (2048 + 2048 + 904). i * 7 alone repeats every 256 bytes
        // and would make the sectors alike; with i / 2048 added, the second sector starts with 1
        // instead of 0, and a read from the wrong sector shows.
        for (size_t i = 0; i < big.size(); ++i)
            big[i] = u8(i * 7 + i / 2048);
        tree["BIG.BIN"] = big;
        image = new Bytes(readFile(makeImage(*dir, "fs.iso", tree)));
        bigFile = new Bytes(big);
    }
    static void TearDownTestSuite()
    {
        delete image;
        delete bigFile;
        delete dir;
    }

    static TempDir* dir;
    static Bytes* image;
    static Bytes* bigFile;
    ConsoleCapture console;
};

TempDir* IsoFs::dir;
Bytes* IsoFs::image;
Bytes* IsoFs::bigFile;

TEST_F(IsoFs, NamesCompareExactlyAsStored)
{
    MemorySource source(*image);
    const IsoFileSystem root(source);
    EXPECT_EQ(root.GetKind(), IsoFileSystem::kindIso9660);
    const IsoFileDescriptor cnf = root.FindFile(L"SYSTEM.CNF;1");
    EXPECT_EQ(cnf.size, 56u);
    EXPECT_FALSE(cnf.IsDir());
    EXPECT_EQ(root.GetEntry(0).name, L".");
    EXPECT_EQ(root.GetEntry(1).name, L"..");
    // A plain try block is used where the exception's content matters; the ADD_FAILURE after the
    // call catches the case where nothing is thrown.
    try {
        root.FindFile(L"system.cnf;1");
        ADD_FAILURE() << "found in lower case";
    } catch (const Exception::FileNotFound& ex) {
        EXPECT_EQ(ex.StreamName(), L"system.cnf;1");
    }
    EXPECT_THROW(root.FindFile(L"SYSTEM.CNF"), Exception::FileNotFound) << "the version is part of the name";
}

TEST_F(IsoFs, PathsSplitAtEitherSeparator)
{
    MemorySource source(*image);
    const IsoFileSystem root(source);
    const IsoFileDescriptor slash = root.FindFile(L"VIDEO_TS/VIDEO_TS.IFO;1");
    const IsoFileDescriptor backslash = root.FindFile(L"VIDEO_TS\\VIDEO_TS.IFO;1");
    EXPECT_EQ(slash.lba, backslash.lba);
    EXPECT_EQ(slash.size, 12u);
    EXPECT_EQ(backslash.size, 12u);
    EXPECT_EQ(root.FindFile(L"\\VIDEO_TS\\VIDEO_TS.IFO;1").lba, slash.lba) << "from the root";
    EXPECT_EQ(root.FindFile(L"cdrom0:\\SYSTEM.CNF;1").lba, root.FindFile(L"SYSTEM.CNF;1").lba)
        << "the device name is not a folder";
    IsoFile file(root, L"VIDEO_TS/VIDEO_TS.IFO;1");
    // The file has 12 bytes and the buffer 13, all zero. The request for 20 relies on the read
    // stopping at the file's end, which leaves the last zero to terminate the string.
    char text[13] = {};
    EXPECT_EQ(file.read(text, 20), 12u);
    EXPECT_STREQ(text, "DVDVIDEO-VMG");
}

TEST_F(IsoFs, AFileInThePlaceOfAFolderIsNotFound)
{
    Bytes patched = *image;
    // Byte 25 of a record holds its flags, and 0x02 marks a directory. With just that bit cleared,
    // the name, sector and size still match, so the refusal can come from nothing else.
    patched[rootRecordOffset(patched, "VIDEO_TS") + 25] &= ~0x02;
    MemorySource source(patched);
    const IsoFileSystem root(source);
    try {
        root.FindFile(L"VIDEO_TS/VIDEO_TS.IFO;1");
        ADD_FAILURE() << "a file was entered";
    } catch (const Exception::FileNotFound& ex) {
        EXPECT_EQ(ex.StreamName(), L"VIDEO_TS/VIDEO_TS.IFO;1") << "names the whole path";
    }
}

TEST_F(IsoFs, BootRecordsAreSkippedWhereverTheyAre)
{
    TempDir eltorito;
    Tree tree = ps2Tree();
    tree["BOOT.IMG"] = Bytes(2048, 0x90);
    const Bytes boot = readFile(makeImage(eltorito, "boot.iso", tree, "-b BOOT.IMG -no-emul-boot"));
    ASSERT_EQ(boot[17 * 2048], 0) << "the tool's boot record follows the primary descriptor";

    Bytes swapped = boot;
    // Exchanges the whole of sectors 16 and 17, which puts the boot record first. A reader that
    // expects the primary descriptor at 16 fails on this volume.
    std::swap_ranges(swapped.begin() + 16 * 2048, swapped.begin() + 17 * 2048, swapped.begin() + 17 * 2048);
    for (const Bytes* volume : std::vector<const Bytes*>{&boot, &swapped}) {
        MemorySource source(*volume);
        const IsoFileSystem root(source);
        EXPECT_EQ(root.FindFile(L"SYSTEM.CNF;1").size, 56u);
    }
    EXPECT_TRUE(console.Take().empty());
}

TEST_F(IsoFs, AJolietVolumeIsOfKindTwo)
{
    TempDir joliet;
    const Bytes withJoliet = readFile(makeImage(joliet, "j.iso", ps2Tree(), "-J"));
    MemorySource source(withJoliet);
    const IsoFileSystem root(source);
    EXPECT_EQ(root.GetKind(), IsoFileSystem::kindJoliet);
    EXPECT_EQ(root.FindFile(L"SYSTEM.CNF;1").size, 56u) << "names from the primary descriptor's root";
    EXPECT_EQ(IsoFileSystem::KindName(1), L"ISO9660");
    EXPECT_EQ(IsoFileSystem::KindName(2), L"Joliet");
    // A code without a name is shown in hexadecimal.
    EXPECT_EQ(IsoFileSystem::KindName(7), L"Unrecognized Code (0x7)");
}

TEST_F(IsoFs, ARootOfThreeSectorsListsEveryRecord)
{
    TempDir three;
    Tree tree = ps2Tree();
    addFiller(tree, 30);
    const Bytes volume = readFile(makeImage(three, "three.iso", tree));
    // 6144 is 3 * 2048. The test stops here if the generated root has another size, since it would
    // then no longer cross two sector borders.
    ASSERT_EQ(rootLength(volume), 6144u);
    MemorySource source(volume);
    const IsoFileSystem root(source);
    EXPECT_EQ(root.GetCount(), 2u + 2u + 30u) << "., .., SYSTEM.CNF, SLES_512.34 and the filler";
    for (int i = 0; i < 30; ++i) {
        char name[20];
        std::snprintf(name, sizeof(name), "FILE%03d.TXT;1", i);
        EXPECT_NO_THROW(root.GetIndexOf(wxString::FromUTF8(name))) << name;
    }
}

TEST_F(IsoFs, StreamsReadLinesBytesAndAcrossSectors)
{
    MemorySource source(*image);
    IsoFile lines(source, L"LINES.TXT;1");
    // CR and LF each end a line, so the four bytes "a\r\nb" give three lines.
    EXPECT_EQ(lines.readLine(), "a");
    EXPECT_EQ(lines.readLine(), "") << "CR LF gives an empty line";
    EXPECT_EQ(lines.readLine(), "b");
    EXPECT_TRUE(lines.eof());

    IsoFile big(source, L"BIG.BIN;1");
    EXPECT_EQ(big.getLength(), 5000u);
    Bytes got(5000);
    // The reads cut the file at 2000, 2100 and 2101: the second one spans the border at 2048,
    // readByte takes byte 2100, and 5000 - 2101 = 2899 bytes are left for the last.
    EXPECT_EQ(big.read(got.data(), 2000), 2000u);
    EXPECT_EQ(big.read(got.data() + 2000, 100), 100u) << "across the first sector's end";
    EXPECT_EQ(big.readByte(), (*bigFile)[2100]);
    EXPECT_EQ(big.read(got.data() + 2101, 9000), 2899u) << "bounded by the file's end";
    // This byte went to readByte and not into the buffer, so it is filled in by hand before the
    // whole file is compared.
    got[2100] = (*bigFile)[2100];
    EXPECT_EQ(got, *bigFile);
    EXPECT_TRUE(big.eof());
    EXPECT_EQ(big.read(got.data(), 1), 0u);
    big.reset();
    EXPECT_FALSE(big.eof());
    EXPECT_EQ(big.readByte(), (*bigFile)[0]);
}

TEST_F(IsoFs, AnEmptyFileReadsNoSector)
{
    MemorySource source(*image);
    const IsoFileSystem root(source);
    const IsoFileDescriptor empty = root.FindFile(L"EMPTY.BIN;1");
    // Taken after mounting and lookup, so that their reads do not count against opening the file.
    const int reads = source.reads;
    IsoFile file(source, empty);
    EXPECT_EQ(source.reads, reads);
    EXPECT_THROW(file.readByte(), Exception::EndOfStream);
}

// A hand-built volume: the primary descriptor at 16 whose root lies at sector 20, a terminator
// at 17, and the root's records as given.
Bytes handVolume(const std::vector<Bytes>& records, u32 rootSize = 2048, bool terminator = true)
{
    Bytes volume(24 * 2048, 0);
    u8* pvd = &volume[16 * 2048];
    pvd[0] = 1;
    std::memcpy(pvd + 1, "CD001", 5);
    u8* rootRecord = pvd + 156;
    rootRecord[0] = 34;
    rootRecord[2] = 20;
    // The size is written as given and not derived from the records, so a case can claim too
    // little (200) or far too much (0xffffffff).
    for (int i = 0; i < 4; ++i)
        rootRecord[10 + i] = u8(rootSize >> (8 * i));
    rootRecord[25] = 2;
    rootRecord[32] = 1;
    if (terminator) {
        volume[17 * 2048] = 255;
        std::memcpy(&volume[17 * 2048 + 1], "CD001", 5);
    }
    size_t at = 20 * 2048;
    for (const Bytes& r : records) {
        // Records are laid end to end with no regard for sector borders, so a caller must keep
        // their total within the first sector. The zeros behind them read as padding.
        std::copy(r.begin(), r.end(), volume.begin() + at);
        at += r.size();
    }
    return volume;
}

Bytes record(const std::string& name, u32 length = 0)
{
    // A record is 33 bytes plus the name, rounded up to an even length: "A;1" gives 36, and
    // "NAME;1" gives 39 and so 40.
    const u32 natural = u32(33 + name.size() + ((33 + name.size()) & 1));
    Bytes r(length ? length : natural, 0);
    r[0] = u8(length ? length : natural);
    r[2] = 21;
    r[10] = 4;
    r[32] = u8(name.size());
    std::memcpy(&r[33], name.data(), std::min<size_t>(name.size(), r.size() - 33));
    return r;
}

TEST_F(IsoFs, BadVolumeDescriptorsEndTheScan)
{
    {
        Bytes volume = handVolume({record("A;1")});
        // The type byte stays 1, so the identifier alone makes the descriptor invalid. The scan
        // stops before any root is known, and mounting fails.
        std::memcpy(&volume[16 * 2048 + 1], "CD00X", 5);
        MemorySource source(volume);
        try {
            IsoFileSystem root(source);
            ADD_FAILURE() << "mounted";
        } catch (const Exception::FileNotFound& ex) {
            EXPECT_EQ(ex.StreamName(), L"IsoFileSystem");
            EXPECT_EQ(ex.DiagMsg(), L"IsoFS could not find the root directory on the ISO image.");
        }
        EXPECT_EQ(
            console.Take(),
            (std::vector<Line>{
                {colourError, L"(IsoFS) Invalid partition descriptor encountered at block 0x10: 'CD00X'"}}));
    }
    {
        Bytes volume = handVolume({record("A;1")}, 2048, false);
        // Type 7 has a valid identifier and follows the primary descriptor, so it is reported
        // while the root already found stays in use. The terminator moves to 18, where a scan that
        // goes on ends without a second message.
        volume[17 * 2048] = 7;
        std::memcpy(&volume[17 * 2048 + 1], "CD001", 5);
        volume[18 * 2048] = 255;
        std::memcpy(&volume[18 * 2048 + 1], "CD001", 5);
        MemorySource source(volume);
        const IsoFileSystem root(source);
        EXPECT_NO_THROW(root.GetIndexOf(L"A;1"));
        EXPECT_EQ(console.Take(),
                  (std::vector<Line>{
                      {colourError, L"(IsoFS) Unknown partition type ID=7, encountered at block 0x11"}}));
    }
}

TEST_F(IsoFs, DescriptorsThatNeverEndStopAtTheDiscsEnd)
{
    // 17 sectors: the primary descriptor is the last, and reads past it fail.
    Bytes volume = handVolume({record("A;1")}, 2048, false);
    Bytes seventeen(volume.begin(), volume.begin() + 17 * 2048);
    // The image reports 17 sectors, so the scan does not try sector 17. The two reads are sector
    // 16 and the root at 20, which fails but is counted.
    MemorySource counted(seventeen);
    {
        const IsoFileSystem root(counted);
        EXPECT_EQ(root.GetCount(), 0u) << "the root lies past the end";
    }
    EXPECT_EQ(counted.reads, 2) << "the descriptor and the root's first sector";
    EXPECT_TRUE(ConsoleCapture::Contains(console.Take(), L"sector read failed"));

    // A source that claims more sectors than it can read: the failed read ends the scan.
    for (u32 lsn = 17; lsn < 24; ++lsn)
        std::memcpy(&volume[lsn * 2048], &volume[16 * 2048], 2048);
    // The copies also overwrite the root at sector 20, so no records are expected here; what
    // matters is that the scan ends and the constructor does not throw.
    MemorySource failing(volume);
    failing.sectorCount = 1000000;
    failing.failFrom = 24;
    console.Take();
    const IsoFileSystem root(failing);
    // Descriptors at 16 to 23 and the failed read at 24 make nine reads. The limit leaves some
    // room for the root but is far below the claimed 1000000.
    EXPECT_LE(failing.reads, 12);
    EXPECT_TRUE(
        ConsoleCapture::Contains(console.Take(), L"(IsoFS) Cannot read the volume descriptor at block 0x18"));
}

TEST_F(IsoFs, BadDirectoryRecordsEndTheDirectory)
{
    // The two special entries are stored as single bytes 0 and 1. The count form of the
    // constructor is needed because a string made from the literal "\0" would be empty.
    const Bytes dot = record(std::string(1, '\0'));
    const Bytes dotdot = record(std::string(1, '\1'));
    struct Case {
        const char* why;
        std::vector<Bytes> records;
        u32 rootSize;
        u32 failFrom;
        size_t kept; // records before the bad one
    };
    Bytes nameTooLong = record("NAME;1");
    // The record is 40 bytes long, but 33 + 200 puts the end of its name at 233.
    nameTooLong[32] = 200;
    // The three records before it take 34 + 34 + 36 = 104 bytes, so a 200-byte directory has 96
    // left for these 250.
    Bytes tooLong = record("LONG;1", 250);
    const Case cases[] = {
        {"a record of length 10", {dot, dotdot, record("A;1"), record("X", 10)}, 2048, 0xffffffff, 3},
        {"a name running past its record", {dot, dotdot, record("A;1"), nameTooLong}, 2048, 0xffffffff, 3},
        {"a record longer than the rest of the directory",
         {dot, dotdot, record("A;1"), tooLong},
         200,
         0xffffffff,
         3},
        {"a directory of 0xFFFFFFFF bytes over failing sectors",
         {dot, dotdot, record("A;1")},
         0xffffffff,
         21,
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        MemorySource source(handVolume(c.records, c.rootSize));
        // In the last case sector 20 is readable and its zeros send the reader on to 21, which
        // fails. If failed sectors were merely skipped, the claimed size would mean about two
        // million attempts.
        source.failFrom = c.failFrom;
        console.Take();
        const IsoFileSystem root(source);
        EXPECT_EQ(root.GetCount(), c.kept);
        EXPECT_NO_THROW(root.GetIndexOf(L"A;1"));
        const std::vector<Line> lines = console.Take();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].color, colourError);
        // rfind with position 0 matches at the start alone, which leaves the rest of the message
        // free to differ by case. 0x14 is the root's sector 20.
        EXPECT_EQ(lines[0].text.rfind(L"(IsoFS) Directory at sector 0x14: ", 0), 0u) << lines[0].text;
    }
}

} // namespace
