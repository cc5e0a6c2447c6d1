// The boot program: SYSTEM.CNF of generated discs, the assembled R5900 executable read from the
// disc and from the host, its CRC, serial and entry, and the files too short or too large.
#include <cstring>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "DiscTestSupport.h"
#include "SystemBase/LogSources.h"
#include "Utilities/Exceptions.h"
#include "Utilities/Threading.h"
#include "core/cdvd/BootInfo.h"
#include "core/cdvd/CdvdSource.h"
#include "core/ee/EeCpuProvider.h"

using namespace DiscTest;

namespace
{

// The EE engine's raise into the running machine, recorded instead.
std::vector<std::unique_ptr<Exception::BaseException>> raised;
// Keeps a copy, as the reference need not outlive the call. It returns normally, so the code that
// raised the exception runs on to its end and the test can look at what it left behind.
void recordRethrow(const Exception::BaseException& ex)
{
    raised.emplace_back(ex.MakeCopy());
}

// The interpreter's table with one entry exchanged; the other entries still lead to the
// interpreter.
EeCpuProvider recordingCpu()
{
    EeCpuProvider cpu = eeInterpreterCpu;
    cpu.RethrowException = recordRethrow;
    return cpu;
}
// Kept for the whole program because eeCpu is pointed at it during each test.
const EeCpuProvider recordingEe = recordingCpu();

// The console line expected after a load, with both numbers as eight upper-case hex digits.
std::wstring crcLine(const wxString& path, u32 crc, u32 entry)
{
    return wxString::Format(L"ELF (%s) Game CRC = 0x%08X, EntryPoint = 0x%08X", path, crc, entry)
        .ToStdWstring();
}

class BootElf : public testing::Test
{
protected:
    void SetUp() override
    {
        resetDiscLayer();
        raised.clear();
        savedCpu = eeCpu;
        eeCpu = &recordingEe;
    }
    void TearDown() override
    {
        eeCpu = savedCpu;
        // The header listing test switches this log on; left on, it would add lines to the exact
        // comparisons of later tests.
        consoleLogElf.SetEnabled(false);
        resetDiscLayer();
        raised.clear();
    }

    // A disc with the given SYSTEM.CNF (none when empty) and the boot executable as SLES_512.34,
    // opened as the image source.
    void InsertDisc(const std::string& cnf, const std::string& bootName = "SLES_512.34")
    {
        Tree tree;
        if (!cnf.empty()) tree["SYSTEM.CNF"] = textBytes(cnf);
        tree[bootName] = guestElf();
        // The counter gives each disc of a test its own file, disc1.iso, disc2.iso and so on, so
        // an earlier image is not overwritten.
        InsertImage(makeImage(dir, "disc" + std::to_string(++discs) + ".iso", tree));
    }
    // Selects the image source, names the file and then opens it, in that order. A failed ASSERT
    // leaves just this helper, not the test that called it.
    void InsertImage(const std::string& path)
    {
        cdvdSelectSource(CdvdSourceType::Iso);
        cdvdSetSourceFile(wxString::FromUTF8(path.c_str()));
        ASSERT_TRUE(cdvdOpenSource());
        // Drops what opening the disc printed, so that tests compare only the lines that follow.
        console.Take();
    }

    const EeCpuProvider* savedCpu = nullptr;
    TempDir dir;
    int discs = 0;
    ConsoleCapture console;
};

TEST_F(BootElf, SystemCnfNamesTheBootFile)
{
    struct Case {
        const char* why;
        std::string cnf;
        int result;
        std::wstring name;
        std::vector<Line> lines;
    };
    // The result is 2 for a BOOT2 line, 1 for BOOT and 0 when neither is found. With both present
    // each prints its own line, and the later one sets result and name.
    const Case cases[] = {
        {"BOOT2 with the region",
         "BOOT2 = cdrom0:\\SLES_512.34;1\r\nVMODE = PAL\r\n",
         2,
         L"cdrom0:\\SLES_512.34;1",
         {{colour13, L"(SYSTEM.CNF) Detected PS2 Disc = cdrom0:\\SLES_512.34;1"},
          {colour3, L"(SYSTEM.CNF) Disc region type = PAL"}}},
        {"a key without a value, comments and empty lines",
         "// made by hand\n\nBOOT2\nBOOT2 = cdrom0:\\SLES_512.34;1\nVER = 1.01\n",
         2,
         L"cdrom0:\\SLES_512.34;1",
         {{colourWarning, L"(SYSTEM.CNF) Unusual or malformed entry in SYSTEM.CNF ignored:"},
          {colourWarning, L"\tBOOT2"},
          {colour13, L"(SYSTEM.CNF) Detected PS2 Disc = cdrom0:\\SLES_512.34;1"},
          {colour3, L"(SYSTEM.CNF) Software version = 1.01"}}},
        {"BOOT for a PS1 disc",
         "BOOT = cdrom:\\SLUS_000.01;1\n",
         1,
         L"cdrom:\\SLUS_000.01;1",
         {{colour13, L"(SYSTEM.CNF) Detected PSX/PSone Disc = cdrom:\\SLUS_000.01;1"}}},
        {"a later boot line wins",
         "BOOT = cdrom:\\A;1\nBOOT2 = cdrom0:\\B;1\n",
         2,
         L"cdrom0:\\B;1",
         {{colour13, L"(SYSTEM.CNF) Detected PSX/PSone Disc = cdrom:\\A;1"},
          {colour13, L"(SYSTEM.CNF) Detected PS2 Disc = cdrom0:\\B;1"}}},
        {"no boot line",
         "VMODE = NTSC\n",
         0,
         L"",
         {{colour3, L"(SYSTEM.CNF) Disc region type = NTSC"},
          {colourError, L"(GetElfName) Disc image is *not* a Playstation or PS2 game!"}}},
        {"no SYSTEM.CNF", "", 0, L"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        InsertDisc(c.cnf);
        wxString name;
        EXPECT_EQ(GetElfName(name), c.result);
        EXPECT_EQ(name.ToStdWstring(), c.name);
        EXPECT_EQ(console.Take(), c.lines);
        // Closed so that the next case starts from its own disc.
        cdvdCloseSource();
    }
}

TEST_F(BootElf, TheDiscsBootFileIsIdentified)
{
    InsertDisc("BOOT2 = cdrom0:\\SLES_512.34;1\r\nVMODE = PAL\r\n");
    EXPECT_EQ(cdvdGetDiscTypeCached(), CdvdDiscType::Ps2Cd);
    cdvdLoadBootElfInfo(wxString());
    // The expected CRC is the XOR of the executable's words, computed here from the same bytes
    // that went onto the disc.
    const u32 crc = wordXor(guestElf());
    const u32 entry = guestElfEntry();
    EXPECT_EQ(bootElfCrc, crc);
    EXPECT_EQ(bootElfEntry, entry);
    // The serial comes from the file name: the underscore becomes a dash and the dot goes, so
    // SLES_512.34 gives SLES-51234.
    EXPECT_EQ(bootDiscSerial, L"SLES-51234");
    EXPECT_EQ(bootElfName, L"cdrom0:\\SLES_512.34;1");
    const std::vector<Line> lines = console.Take();
    // Stops the test here if nothing was printed, since back() on an empty vector is undefined.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), (Line{colour13, crcLine(L"cdrom0:\\SLES_512.34;1", crc, entry)}));
    EXPECT_TRUE(raised.empty());

    // The same disc again changes nothing, not even the serial.
    bootDiscSerial = L"KEPT-00000";
    // The marker serial would be overwritten if the file were identified a second time, and a
    // second CRC line would appear.
    cdvdLoadBootElfInfo(wxString());
    EXPECT_EQ(bootDiscSerial, L"KEPT-00000");
    EXPECT_FALSE(ConsoleCapture::Contains(console.Take(), L"Game CRC"));
}

TEST_F(BootElf, NonConformingVersionSuffixesAreReplaced)
{
    // One name with a version other than 1 and one with none at all.
    for (const std::string& boot :
         {std::string("cdrom0:\\SLES_512.34;2"), std::string("cdrom0:\\SLES_512.34")}) {
        SCOPED_TRACE(boot);
        InsertDisc("BOOT2 = " + boot + "\n");
        cdvdLoadBootElfInfo(wxString());
        const std::vector<Line> lines = console.Take();
        // Guards the index below, which would wrap around with fewer than two lines. The
        // replacement note comes just before the CRC line.
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2],
                  (Line{colour3, L"(LoadELF) Non-conforming version suffix detected and replaced."}));
        // The matching CRC shows that the file was found and read in spite of its suffix.
        EXPECT_EQ(bootElfCrc, wordXor(guestElf()));
        EXPECT_EQ(bootElfName.ToStdString(), boot) << "the name as SYSTEM.CNF gives it";
        cdvdCloseSource();
    }
}

TEST_F(BootElf, APs1DiscIsRefusedInTheMachine)
{
    InsertDisc("BOOT = cdrom:\\SLUS_000.01;1\n");
    // A value no load would leave by chance, to show that the refusal comes before the CRC is
    // touched.
    bootElfCrc = 0x1234;
    cdvdLoadBootElfInfo(wxString());
    // The refusal goes through the CPU table's raise, not as a throw to this caller, so it is
    // looked for among the recorded exceptions.
    ASSERT_EQ(raised.size(), 1u);
    const auto* refusal = dynamic_cast<const Exception::RuntimeError*>(raised[0].get());
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->DiagnosticText(), L"PSX game discs are not supported by LUDRA.");
    EXPECT_FALSE(refusal->UserText().IsEmpty());
    EXPECT_EQ(bootElfCrc, 0x1234u);
    EXPECT_TRUE(bootElfName.IsEmpty());
}

TEST_F(BootElf, AMissingBootFileIsRaisedInTheMachine)
{
    InsertDisc("BOOT2 = cdrom0:\\SLES_999.99;1\n");
    // Markers for the two values that need the file's contents. The name and serial come from
    // SYSTEM.CNF alone and are already set when the lookup fails.
    bootElfCrc = 0x1234;
    bootElfEntry = 0x00200000;
    cdvdLoadBootElfInfo(wxString());
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_NE(dynamic_cast<const Exception::FileNotFound*>(raised[0].get()), nullptr);
    EXPECT_EQ(bootElfName, L"cdrom0:\\SLES_999.99;1");
    EXPECT_EQ(bootDiscSerial, L"SLES-99999");
    EXPECT_EQ(bootElfCrc, 0x1234u) << "the rest is kept";
    EXPECT_EQ(bootElfEntry, 0x00200000u);

    // The lock is free again for a notification on another thread.
    bool locked = false;
    // Tried from a second thread because a recursive lock would let the thread that still held it
    // in again. The join makes the result ready to read.
    std::thread([&] {
        locked = cdvdNewDiskLock.TryAcquire();
        if (locked) cdvdNewDiskLock.Release();
    }).join();
    EXPECT_TRUE(locked);
}

TEST_F(BootElf, ADiscNeverNamesAHostFile)
{
    // The host prefix counts in the argument of cdvdLoadBootElfInfo, not in a name that a disc
    // supplies. Here it is taken as part of a disc file name, which is not found.
    InsertDisc("BOOT2 = host:/etc/passwd\n");
    cdvdLoadBootElfInfo(wxString());
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_NE(dynamic_cast<const Exception::FileNotFound*>(raised[0].get()), nullptr)
        << "looked up on the disc";
    EXPECT_EQ(bootElfCrc, 0u);
}

TEST_F(BootElf, HostExecutablesByTheHostPrefix)
{
    const Bytes elf = guestElf();
    writeFile(dir.file("SLUS_123.45"), elf);
    writeFile(dir.file("demo.elf"), elf);
    // A host file needs no disc: none is inserted in this test, and the serial is taken from the
    // host file's name.
    const wxString host = L"host:" + dir.wide("SLUS_123.45");
    cdvdLoadBootElfInfo(host);
    EXPECT_EQ(bootElfCrc, wordXor(elf));
    EXPECT_EQ(bootElfEntry, guestElfEntry());
    EXPECT_EQ(bootDiscSerial, L"SLUS-12345");
    EXPECT_EQ(console.Take().back(), (Line{colour13, crcLine(host, wordXor(elf), guestElfEntry())}));

    cdvdLoadBootElfInfo(L"host:" + dir.wide("demo.elf"));
    EXPECT_EQ(bootDiscSerial, L"SLUS-12345") << "a name without the serial's form keeps the serial";
    EXPECT_EQ(bootElfName, L"host:" + dir.wide("demo.elf"));
}

TEST_F(BootElf, HostFilesTooSmallOrMissing)
{
    struct Case {
        const char* file;
        const wchar_t* diagnostic;
    };
    writeFile(dir.file("empty.elf"), Bytes());
    const Case cases[] = {{"empty.elf", L"Unexpected end of ELF file."},
                          {"missing.elf", L"ELF file does not exist!"}};
    for (const Case& c : cases) {
        // Host failures are thrown straight to the caller, unlike a missing file on the disc,
        // which is raised in the machine. The stream name is the path without its host prefix.
        try {
            cdvdLoadBootElfInfo(L"host:" + dir.wide(c.file));
            ADD_FAILURE() << c.file;
        } catch (const Exception::BadStream& ex) {
            EXPECT_EQ(ex.DiagMsg(), c.diagnostic);
            EXPECT_EQ(ex.StreamName(), dir.wide(c.file));
            // Compares just the opening of the message, which goes on with advice about ISO
            // images.
            EXPECT_TRUE(ex.UserMsg().StartsWith(L"Cannot load ELF binary image.  The file may be corrupt or "
                                                L"incomplete.\n\nIf loading from an ISO"));
        }
    }
    // Allocation comes after the check: a sparse file of 256 MB is refused without reading it.
    writeSparse(dir.file("huge.elf"), guestElf(), 268435456);
    try {
        cdvdLoadBootElfInfo(L"host:" + dir.wide("huge.elf"));
        ADD_FAILURE() << "a 256 MB file";
    } catch (const Exception::BadStream& ex) {
        EXPECT_EQ(ex.DiagMsg(), L"Illegal ELF file size over 2GB!");
    }
}

TEST_F(BootElf, ShortFilesGiveTheFieldsTheyHold)
{
    const Bytes elf = guestElf();
    struct Case {
        size_t size;
        bool entryKnown;
    };
    // The entry address fills bytes 24 to 27 of the header, so 27 bytes hold only part of it and
    // 28 are the first to hold it all. 51 bytes are one short of the full 52-byte header and still
    // give the entry.
    const Case cases[] = {{10, false}, {24, false}, {27, false}, {28, true}, {51, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // A name for each size, so that no case can pass for the program loaded before it.
        const std::string name = "short" + std::to_string(c.size) + ".elf";
        const Bytes part(elf.begin(), elf.begin() + c.size);
        writeFile(dir.file(name), part);
        cdvdLoadBootElfInfo(L"host:" + dir.wide(name));
        // A tail of fewer than four bytes does not count: 27 bytes are summed as six words, the
        // same as 24, and 51 as twelve.
        EXPECT_EQ(bootElfCrc, wordXor(part)) << "whole words only";
        // An entry that cannot be read is given as all ones, not as 0 or the value of the case
        // before.
        EXPECT_EQ(bootElfEntry, c.entryKnown ? guestElfEntry() : 0xffffffffu);
        const std::vector<Line> lines = console.Take();
        EXPECT_EQ(ConsoleCapture::Contains(lines, L"(ELF) The ELF header is incomplete"), !c.entryKnown);
    }
}

TEST_F(BootElf, HeaderChecksAndTheListing)
{
    Bytes elf = guestElf();
    // Little-endian reads at a header offset. They refer to elf itself, so after the patch they
    // return the patched bytes.
    auto field16 = [&](size_t at) { return u32(elf[at] | (elf[at + 1] << 8)); };
    auto field32 = [&](size_t at) { return field16(at) | (field16(at + 2) << 16); };
    // Checks the sizes before they are changed: as both fit in their low byte, writing 33 and 41
    // there changes the whole field.
    ASSERT_EQ(field16(42), 32u) << "the linker's program header size";
    ASSERT_EQ(field16(46), 40u);
    elf[42] = 33;
    elf[46] = 41;
    writeFile(dir.file("patched.elf"), elf);
    // The header listing is printed only while this log is on.
    consoleLogElf.SetEnabled(true);
    cdvdLoadBootElfInfo(L"host:" + dir.wide("patched.elf"));

    auto hex = [](u32 v) { return wxString::Format(L"%08x", v).ToStdWstring(); };
    // Offsets, counts and flags are read back from the header, since they depend on the linker;
    // the two entry sizes are the patched ones. The warnings come first, section headers before
    // program headers.
    const std::vector<std::wstring> expected = {
        L"(ELF) Size of section headers is not standard",
        L"(ELF) Size of program headers is not standard",
        L"type:      executable",
        L"machine:  mips_rs3000",
        L"version:   1",
        L"entry:\t    " + hex(guestElfEntry()),
        L"flags:     " + hex(field32(36)),
        L"eh size:   " + hex(52),
        L"ph off:    " + hex(field32(28)),
        L"ph entsiz: " + hex(33),
        L"ph num:    " + hex(field16(44)),
        L"sh off:    " + hex(field32(32)),
        L"sh entsiz: " + hex(41),
        L"sh num:    " + hex(field16(48)),
        L"sh strndx: " + hex(field16(50)),
        L"",
    };
    std::vector<std::wstring> texts = console.Texts();
    // Checked before the pop, so that the vector is known to hold the CRC line as its last
    // element.
    ASSERT_EQ(texts.size(), expected.size() + 1) << "and the CRC line";
    texts.pop_back();
    EXPECT_EQ(texts, expected);
}

TEST_F(BootElf, OversizedRecordsAreNotTrusted)
{
    // SYSTEM.CNF claiming 4 GB and the boot file 300 MB: their directory records are patched.
    Tree tree = ps2Tree();
    const std::string path = makeImage(dir, "claims.iso", tree);
    Bytes image = readFile(path);
    // The volume descriptor is sector 16 and its root directory record starts at byte 156, with
    // the sector number two bytes in. Two of its four bytes are enough for an image this small.
    const size_t rootAt = size_t(image[16 * 2048 + 158] | (image[16 * 2048 + 159] << 8)) * 2048;
    auto patchSize = [&](const std::string& name, u32 size) {
        // Each record starts with its own length, and a length of 0 ends the walk. The name's
        // length is at byte 32 and the name follows it.
        for (size_t at = rootAt; image[at] != 0; at += image[at]) {
            if (std::string(reinterpret_cast<const char*>(&image[at + 33]), image[at + 32]) != name) continue;
            // The size is stored twice, low byte first at 10 and high byte first at 14. For 300
            // MB, 0x12C00000, that is 00 00 C0 12 and then 12 C0 00 00; both must agree, whichever
            // a reader uses.
            for (int i = 0; i < 4; ++i) {
                image[at + 10 + i] = u8(size >> (8 * i));
                image[at + 17 - i] = u8(size >> (8 * i));
            }
            return;
        }
        ADD_FAILURE() << name;
    };
    patchSize("SYSTEM.CNF;1", 0xFFFFFFFF);
    patchSize("SLES_512.34;1", 300u << 20);
    writeFile(path, image);
    InsertImage(path);

    // The oversized SYSTEM.CNF is still read and understood, so the claim of 4 GB neither stops
    // detection nor hides the boot line.
    EXPECT_EQ(cdvdDetectBySystemCnf(CdvdDiscType::DetectedCd), CdvdDiscType::Ps2Cd);
    wxString name;
    EXPECT_EQ(GetElfName(name), 2);
    EXPECT_EQ(name, L"cdrom0:\\SLES_512.34;1");
    // The boot file gets no such leniency: its claimed size is refused, although the image holds
    // far fewer bytes.
    try {
        cdvdLoadBootElfInfo(wxString());
        ADD_FAILURE() << "a 300 MB boot file";
    } catch (const Exception::BadStream& ex) {
        EXPECT_EQ(ex.DiagMsg(), L"Illegal ELF file size over 2GB!");
    }
}

} // namespace
