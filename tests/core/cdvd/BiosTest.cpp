// BIOS images made here (a ROM directory, modules at 16-byte steps, a ROMVER text): the version
// check and its description, the probe, and the load into the ROM areas with the side images.
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <wx/mstream.h>

#include "DiscTestSupport.h"

#include "SystemBase/CoreConfig.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "core/cdvd/Bios.h"
#include "core/memory/EeMemory.h"
#include "tests/core/TestBios.h"
#include "tests/tools/EeRunner.h"

using namespace DiscTest;

namespace
{

// One ROM module to place in an image. The name is copied to the start of a 16-byte directory
// entry whose last four bytes hold the size, so a name of more than 12 characters would lose its
// tail to the size, and one of more than 16 would be written past the entry.
struct Module {
    std::string name;
    Bytes data;
};

// Adding 15 and clearing the low four bits rounds up to the next 16-byte step: 14 gives 16, 16
// stays 16 and 0 stays 0.
u32 round16(u32 n)
{
    return (n + 15) & ~15u;
}

// RESET (the first resetSize bytes) at 0, the directory as ROMDIR after it, then ROMVER and the
// extra modules; the end entry carries endSize.
Bytes buildBios(const std::string& romver, const std::vector<Module>& extra = {}, bool withRomver = true,
                u32 resetSize = 0x100, u32 endSize = 0)
{
    std::vector<Module> modules;
    // Counted before the directory exists, because the ROMDIR entry has to state the directory's
    // own size. RESET, ROMDIR, ROMVER and the end entry make 4 entries, so 64 bytes.
    const u32 entries = 2 + (withRomver ? 1 : 0) + u32(extra.size()) + 1;
    modules.push_back({"RESET", Bytes(resetSize, 0x27)});
    // A placeholder of the final size; the real entries replace it once the sizes of all modules
    // are known.
    modules.push_back({"ROMDIR", Bytes(entries * 16, 0)});
    if (withRomver) modules.push_back({"ROMVER", Bytes(romver.begin(), romver.end())});
    for (const Module& m : extra)
        modules.push_back(m);
    Bytes dir;
    for (const Module& m : modules) {
        Bytes e(16, 0);
        std::memcpy(e.data(), m.name.data(), m.name.size());
        // The size goes in unpadded, 14 for a ROMVER text that takes 16 bytes in the image. A
        // reader has to round it up to reach the next module.
        const u32 size = u32(m.data.size());
        std::memcpy(&e[12], &size, 4);
        dir.insert(dir.end(), e.begin(), e.end());
    }
    Bytes end(16, 0);
    std::memcpy(&end[12], &endSize, 4);
    dir.insert(dir.end(), end.begin(), end.end());
    // Index 1 is ROMDIR because RESET and ROMDIR are pushed first. The new bytes are as long as
    // the placeholder, so the size already written in the ROMDIR entry stays right.
    modules[1].data = dir;
    Bytes image;
    for (const Module& m : modules) {
        // Padding a copy puts each module on a 16-byte boundary. With the defaults RESET fills
        // 0x100 bytes, the directory 0x40 and ROMVER 0x10, an image of 0x150 bytes.
        Bytes d = m.data;
        d.resize(round16(u32(d.size())), 0);
        image.insert(image.end(), d.begin(), d.end());
    }
    return image;
}

struct Check {
    u32 version = 0;
    wxString description, zone;
};

// Runs the version check on an image in memory. The stream reads the caller's bytes in place, and
// an exception from the check passes through to the test.
Check check(const Bytes& image, const wxString& name = L"bios.bin")
{
    wxMemoryInputStream stream(image.data(), image.size());
    Check c;
    biosCheckVersion(stream, name, c.version, c.description, c.zone);
    return c;
}

TEST(BiosCheck, TheRomverTextGivesVersionZoneAndDescription)
{
    struct Case {
        const char* romver;
        u32 version;
        const wchar_t* zone;
        const wchar_t* description;
    };
    // The first two digits are the version's high byte and the next two, read as decimal, its low
    // byte: "0160" gives 1 and 60, so 0x13c. The fifth character picks the zone, with Q standing
    // for itself, and the sixth picks Console or Devel, with X giving neither. The date is turned
    // from year-month-day to day/month/year.
    const Case cases[] = {
        {"0160EC20040213", 0x13c, L"Europe", L"Europe  v01.60(13/02/2004)  Console"},
        {"0200JC20001120", 0x200, L"Japan", L"Japan   v02.00(20/11/2000)  Console"},
        {"0150QC20030101", 0x132, L"Q", L"Q       v01.50(01/01/2003)  Console"},
        {"0120AD20021011", 0x114, L"USA", L"USA     v01.20(11/10/2002)  Devel"},
        {"0190HX20051231", 0x15a, L"HK", L"HK      v01.90(31/12/2005)  "},
        {"0108PC20010101", 0x108, L"Free", L"Free    v01.08(01/01/2001)  Console"},
        {"0209TC20010101", 0x209, L"T10K", L"T10K    v02.09(01/01/2001)  Console"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.romver);
        // A new capture for each case, so that the comparison below sees one line and nothing from
        // the case before.
        ConsoleCapture console;
        const Check got = check(buildBios(c.romver));
        EXPECT_EQ(got.version, c.version);
        EXPECT_EQ(got.zone, c.zone);
        EXPECT_EQ(got.description, c.description);
        EXPECT_EQ(console.Texts(), std::vector<std::wstring>{std::wstring(L"Bios Found: ") + c.description});
    }
}

TEST(BiosCheck, ImagesWithoutTheirTagsAreNoBios)
{
    struct Case {
        const char* why;
        Bytes image;
        const wchar_t* tag;
    };
    // Eight bytes in front move the whole image off the 16-byte grid, so a RESET entry that is
    // present must still go unfound.
    Bytes shifted(8, 0);
    const Bytes good = buildBios("0160EC20040213");
    shifted.insert(shifted.end(), good.begin(), good.end());
    const Case cases[] = {
        {"RESET off a 16-byte boundary", shifted, L"RESET"},
        {"no ROMVER entry", buildBios("", {}, false), L"ROMDIR"},
        {"1 MB without RESET", Bytes(0x100000, 0x41), L"RESET"},
        {"empty", Bytes(), L"RESET"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        try {
            // The made-up path opens nothing; it has to come back as the exception's stream name.
            check(c.image, L"/some/bios.bin");
            ADD_FAILURE() << "accepted";
        } catch (const Exception::BadStream& e) {
            EXPECT_EQ(e.StreamName(), L"/some/bios.bin");
            EXPECT_EQ(e.DiagMsg(),
                      wxString::Format(L"BIOS version check failed: '%s' tag could not be found.", c.tag));
            EXPECT_EQ(e.UserMsg(), L"The selected BIOS file is not a valid PS2 BIOS.  Please re-configure.");
        }
    }
}

TEST(BiosCheck, APartialImageSaysHowMuchOfItThereIsAndTheProbeAcceptsIt)
{
    TempDir dir;
    const Bytes full = buildBios("0160EC20040213", {{"EXTRA", Bytes(0x10000, 0x55)}});
    // The end entry's size is 0: the expected size is the module offset less 16.
    const u32 expected = u32(full.size()) - 16;
    // The image has 65888 bytes, so 65872 are expected and 32936 are kept, which is the 50% below.
    // RESET, the directory and ROMVER fill the first 352 bytes and survive; the cut falls inside
    // EXTRA.
    const Bytes half(full.begin(), full.begin() + expected / 2);
    writeFile(dir.file("half.bin"), half);
    ConsoleCapture console;
    wxString description;
    EXPECT_TRUE(biosProbeFile(dir.wide("half.bin"), description));
    EXPECT_EQ(description, L"Europe  v01.60(13/02/2004)  Console 50%");

    writeFile(dir.file("full.bin"), full);
    EXPECT_TRUE(biosProbeFile(dir.wide("full.bin"), description));
    EXPECT_EQ(description, L"Europe  v01.60(13/02/2004)  Console");

    // The probe answers false for files that the version check would throw on.
    writeFile(dir.file("junk.bin"), Bytes(4096, 0x99));
    EXPECT_FALSE(biosProbeFile(dir.wide("junk.bin"), description));
    EXPECT_FALSE(biosProbeFile(wxString::FromUTF8(dir.path().c_str()), description)) << "a folder";
    EXPECT_FALSE(biosProbeFile(dir.wide("missing.bin"), description));
}

class BiosLoad : public testing::Test
{
protected:
    void SetUp() override
    {
        eeRunnerResetMachine();
        saved = coreConfig.BiosFilename;
        // A copy of the writer in use, so text still reaches the capture and only the title call
        // is diverted.
        titleWriter = MainConsole.Current();
        titleWriter.SetTitleFn = [](const wxString& t) { titles.push_back(t); };
        ConsoleWriter::Install(titleWriter);
        titles.clear();
    }
    void TearDown() override { coreConfig.BiosFilename = saved; }

    std::string Place(const std::string& name, const Bytes& bytes)
    {
        writeFile(dir.file(name), bytes);
        return dir.file(name);
    }
    // XORs the bytes as 32-bit words. The size must be a multiple of 4, or the last copy would
    // read past the end.
    static u32 Xor(const u8* bytes, u32 size)
    {
        u32 x = 0;
        for (u32 i = 0; i < size; i += 4) {
            u32 w;
            std::memcpy(&w, bytes + i, 4);
            x ^= w;
        }
        return x;
    }

    ConsoleCapture console;
    ConsoleWriter titleWriter;
    // Static, so that the title function can reach it without capturing the fixture; SetUp
    // therefore has to empty it for each test.
    static inline std::vector<wxString> titles;
    wxFileName saved;
    TempDir dir;
};

TEST_F(BiosLoad, AFiveMegabyteImageLoadsItsFirstFourWithTheChecksumAndTheTitle)
{
    Bytes image = buildBios("0160EC20040213");
    image.resize(5 * 1024 * 1024);
    // Starts at 0x1000 to leave the modules intact. As 7 x 4096 is a multiple of 256, i * 7 alone
    // would repeat in each 4 KB page; adding the page number makes neighbouring pages differ, so a
    // misplaced copy shows.
    for (size_t i = 0x1000; i < image.size(); ++i)
        image[i] = static_cast<u8>(i * 7 + (i >> 12));
    testBiosUse(Place("bios.bin", image));
    console.Take();
    biosLoadImage();
    EXPECT_EQ(std::memcmp(eeMemoryArea(eeAreaRom), image.data(), 0x400000), 0);
    EXPECT_EQ(biosChecksum, Xor(image.data(), 0x400000));
    EXPECT_EQ(biosVersion, 0x13cu);
    EXPECT_EQ(biosDescription, L"Europe  v01.60(13/02/2004)  Console");
    EXPECT_EQ(titles, std::vector<wxString>{L"Running BIOS (Europe v1.60)"});
}

TEST_F(BiosLoad, SideImagesBesideTheFullNameComeFirst)
{
    testBiosUse(Place("bios.bin", buildBios("0200JC20001120")));
    Place("bios.bin.rom1", Bytes(300 * 1024, 0x11));
    Place("bios.rom1", Bytes(64, 0x99));
    Place("bios.rom2", Bytes(64, 0x22));
    // Zeroed so that byte 64, the first after the 64-byte rom2 image, shows whether anything else
    // was written there.
    std::memset(eeMemoryArea(eeAreaRom2), 0, eeMemoryAreas[eeAreaRom2].size);
    // A marker that must outlive the load, since no erom file is placed.
    std::memset(eeMemoryArea(eeAreaErom), 0x5a, 16);
    console.Take();
    biosLoadImage();
    const u8* rom1 = eeMemoryArea(eeAreaRom1);
    EXPECT_EQ(rom1[0], 0x11u) << "bios.bin.rom1 over bios.rom1";
    EXPECT_EQ(rom1[eeMemoryAreas[eeAreaRom1].size - 1], 0x11u);
    EXPECT_EQ(eeMemoryArea(eeAreaRom2)[0], 0x22u) << "rom2 with the extension replaced";
    EXPECT_EQ(eeMemoryArea(eeAreaRom2)[64], 0u) << "a 300 KB rom1 stops at its 256 KB area";
    EXPECT_EQ(eeMemoryArea(eeAreaErom)[0], 0x5au) << "a missing erom leaves its area";
    const std::vector<Line> lines = console.Take();
    EXPECT_NE(std::find(lines.begin(), lines.end(), Line{6, L"BIOS erom module not found, skipping..."}),
              lines.end());
}

TEST_F(BiosLoad, FailuresAreBiosLoadFailedWithTheirTexts)
{
    struct Case {
        const char* why;
        wxFileName name;
        const wchar_t* diagnostic;
        const wchar_t* user;
    };
    Place("empty.bin", Bytes());
    const wchar_t* const missingDiag = L"Configured BIOS file does not exist, or has a file size of zero.";
    const wchar_t* const missingUser = L"The configured BIOS file does not exist.  Please re-configure.";
    const Case cases[] = {
        {"not configured", wxFileName(),
         L"BIOS has not been configured, or the configuration has been corrupted.",
         L"The PS2 BIOS could not be loaded.  The BIOS has not been configured, or the configuration has "
         L"been "
         L"corrupted.  Please re-configure."},
        {"missing", wxFileName(dir.wide("missing.bin")), missingDiag, missingUser},
        {"zero size", wxFileName(dir.wide("empty.bin")), missingDiag, missingUser},
        {"not a BIOS", wxFileName(wxString::FromUTF8(Place("junk.bin", Bytes(64, 1)).c_str())),
         L"BIOS version check failed: 'RESET' tag could not be found.",
         L"The selected BIOS file is not a valid PS2 BIOS.  Please re-configure."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        coreConfig.BiosFilename = c.name;
        try {
            biosLoadImage();
            ADD_FAILURE() << "loaded";
        } catch (const Exception::BiosLoadFailed& e) {
            EXPECT_EQ(e.StreamName(), c.name.GetFullPath());
            EXPECT_EQ(e.DiagMsg(), c.diagnostic);
            EXPECT_EQ(e.UserMsg(), c.user);
        }
    }
}

} // namespace
