// The card-file component on real files in a temporary memory-cards folder.
#include "gui/FileMcd.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/stattext.h>

#include "GuiTestApp.h"
#include "SystemBase/CoreConfig.h"
#include "gui/AppConfig.h"
#include "gui/MessageBoxes.h"
#include "gui/dialogs/ModalResponder.h"
#include "gui/dialogs/WrappingText.h"
#include "tests/common/Utilities/ConsoleTestWriter.h"

namespace
{

// Checks memory-card files on disk: addressing, flash-like writes, erases, checksums, opening, and
// the function table that wraps the same code. The fixture gives each test its own temporary
// folder and puts the changed settings back afterwards. Low-level tests write an image, place its
// stream straight into slot 0, call the card set, and read the file again only after Close. Tests
// of opening answer the message boxes automatically and compare the recorded console lines. The
// constant is the size of a new card, 16384 sectors of 528 bytes.
const u64 newCardBytes = 8650752;

std::vector<u8> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::vector<u8>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A byte pattern that differs at every offset within a few hundred bytes.
std::vector<u8> pattern(size_t n)
{
    std::vector<u8> bytes(n);
    // The second term shifts each run of 256 bytes by a further 13, so the runs differ: offset 0
    // gives 3, offset 1 gives 10, and offset 256 gives 1808 & 0xFF = 16 instead of 3 again.
    for (size_t k = 0; k < n; k++)
        bytes[k] = static_cast<u8>((k * 7 + (k >> 8) * 13 + 3) & 0xFF);
    return bytes;
}

bool exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Text of a dialog's static labels, with the line breaks of its wrapping and of the message
// both turned to single spaces.
std::wstring normalised(const wxString& text)
{
    std::wstring out;
    for (wxUniChar c : text) {
        const wchar_t w = c == '\n' ? L' ' : static_cast<wchar_t>(c.GetValue());
        // A blank is dropped when nothing or another blank stands before it, which removes leading
        // blanks and shortens runs, so a line break followed by a space becomes one space.
        if (w == L' ' && (out.empty() || out.back() == L' ')) continue;
        out += w;
    }
    while (!out.empty() && out.back() == L' ')
        out.pop_back();
    return out;
}

struct Shown {
    std::wstring title;
    std::wstring text;
};

// The console lines with the colour each was written in.
struct ColouredLine {
    std::wstring text;
    int color;
};

// The settings changed here are global to the test program, so SetUp copies them before the first
// change and TearDown writes them back. A test that alters another global has to restore it
// itself.
class FileMcd : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        // mkdtemp replaces the six X characters in place, so the template has to be a writable
        // array and not a pointer to a literal.
        char name[] = "/tmp/ludra-mcd-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(name));
        dir = name;
        UiConfig& config = uiConfig();
        savedFolder = config.Folders.MemoryCards;
        for (int i = 0; i < mcdSlotCount; i++)
            savedSlots[i] = config.McdSlots[i];
        savedCore = coreConfig;
        // The folder is switched before a test can call Open, which creates missing cards; they
        // would otherwise land in the configured folder.
        useFolder(dir);
        for (int i = 0; i < mcdSlotCount; i++) {
            config.McdSlots[i].Filename = wxFileName(mcdDefaultFileName(i));
            config.McdSlots[i].Enabled = i < 2;
        }
        coreConfig.MultitapPort0_Enabled = false;
        coreConfig.MultitapPort1_Enabled = false;
        ConsoleRecorder::Get().Install();
    }
    void TearDown() override
    {
        files.Close();
        UiConfig& config = uiConfig();
        config.Folders.MemoryCards = savedFolder;
        for (int i = 0; i < mcdSlotCount; i++)
            config.McdSlots[i] = savedSlots[i];
        coreConfig = savedCore;
        std::system(("rm -rf '" + dir + "'").c_str());
    }

    void useFolder(const std::string& folder)
    {
        uiConfig().Folders.MemoryCards = wxDirName(wxString::FromUTF8(folder));
    }

    // Puts the file in slot 0 as Open would.
    void openInSlot0(const std::string& path)
    {
        // Mode r+b reads and writes without truncating and fails on a missing file, so the image
        // must be written first. The set holds the stream until Close, and stdio may buffer
        // written bytes until the stream is closed.
        files.file[0] = std::fopen(path.c_str(), "r+b");
        ASSERT_NE(nullptr, files.file[0]) << path;
    }

    // Colours arrive as records of their own between the lines, so the last one seen is carried
    // forward to the lines after it. Lines before the first colour record get Color_Default.
    std::vector<ColouredLine> linesWithColours()
    {
        std::vector<ColouredLine> lines;
        int color = Color_Default;
        for (const ConsoleRecord& r : ConsoleRecorder::Get().Take()) {
            if (r.kind == ConsoleRecord::Color) color = r.color;
            if (r.kind == ConsoleRecord::Line) lines.push_back({r.text, color});
        }
        return lines;
    }

    static std::vector<ColouredLine> slotLines(const std::vector<ColouredLine>& lines)
    {
        std::vector<ColouredLine> out;
        for (const ColouredLine& l : lines)
            if (l.text.find(L"McdSlot") != std::wstring::npos) out.push_back(l);
        return out;
    }

    // Opens the set, answering every box with OK and recording what it showed.
    std::vector<Shown> openAnswering()
    {
        std::vector<Shown> shown;
        // The responder has to be alive while Open runs. It is declared after the vector its
        // lambda fills by reference, so it is also destroyed before that vector.
        ScopedModalResponder responder([&](wxDialog& dialog) {
            wxString text;
            for (wxWindow* child : dialog.GetChildren()) {
                if (auto* label = dynamic_cast<wxStaticText*>(child)) text += label->GetLabel() + L" ";
                if (auto* label = dynamic_cast<WrappingStaticText*>(child)) text += label->GetLabel() + L" ";
            }
            shown.push_back({dialog.GetTitle().ToStdWstring(), normalised(text)});
            return static_cast<int>(wxID_OK);
        });
        files.Open();
        return shown;
    }

    std::string dir;
    McdFileSet files;
    wxDirName savedFolder;
    McdSlotOptions savedSlots[mcdSlotCount];
    CoreConfig savedCore;
};

TEST_F(FileMcd, SlotIndexesAndDefaultFileNames)
{
    // Slot 0 maps to the port number, and a further slot s to 2 + 3 * port + (s - 1). Port 1, slot
    // 2 gives 2 + 3 + 1 = 6, and its file name counts both from one: Multitap2, Slot03.
    const struct {
        u32 port, slot, index;
        const wchar_t* name;
    } rows[] = {
        {0, 0, 0, L"Mcd001.ps2"},               // the card in port 1
        {1, 0, 1, L"Mcd002.ps2"},               // the card in port 2
        {0, 1, 2, L"Mcd-Multitap1-Slot02.ps2"}, // the multitap's further slots of port 1
        {0, 2, 3, L"Mcd-Multitap1-Slot03.ps2"},
        {0, 3, 4, L"Mcd-Multitap1-Slot04.ps2"},
        {1, 1, 5, L"Mcd-Multitap2-Slot02.ps2"}, // and of port 2
        {1, 2, 6, L"Mcd-Multitap2-Slot03.ps2"},
        {1, 3, 7, L"Mcd-Multitap2-Slot04.ps2"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(r.index, mcdSlotIndex(r.port, r.slot)) << r.port << "/" << r.slot;
        EXPECT_EQ(r.name, mcdDefaultFileName(r.index).ToStdWstring()) << r.index;
    }
}

// Files of exactly 131136 or 134976 bytes carry a header of 64 or 3904 bytes, and both leave
// 131072 bytes of data. Offsets given to the set count from the data, so offset 100 in the shorter
// file is file byte 164. The neighbouring lengths show that the match is exact and not a range.
TEST_F(FileMcd, TwoExactLengthsAreAddressedBehindTheirHeader)
{
    const struct {
        size_t length;
        size_t start;
    } rows[] = {
        {131136, 64},   // header before 128 KiB of data
        {134976, 3904}, // the longer header
        {131135, 0},    // a byte short or long of either is a plain image
        {131137, 0},    {134975, 0}, {134977, 0},
    };
    for (const auto& r : rows) {
        const std::string path = dir + "/card" + std::to_string(r.length);
        const std::vector<u8> bytes = pattern(r.length);
        writeFile(path, bytes);
        openInSlot0(path);
        u8 got[16];
        EXPECT_TRUE(files.Read(0, 0, got, 100, sizeof(got))) << r.length;
        EXPECT_EQ(std::vector<u8>(bytes.begin() + r.start + 100, bytes.begin() + r.start + 116),
                  std::vector<u8>(got, got + 16))
            << r.length;
        McdSizeInfo info = {};
        files.GetSizeInfo(0, 0, info);
        EXPECT_EQ(512, info.sectorSize);
        EXPECT_EQ(16, info.eraseBlockSizeInSectors);
        // The sector count divides the whole file length, header included, by 528, although the
        // reported sector size is 512. For 131136 bytes that is 248, with the remainder dropped.
        EXPECT_EQ(r.length / 528, info.mcdSizeInSectors) << r.length;
        files.Close();
    }
}

// The byte left in the file is stored & written: 0xF0 with 0x30 gives 0x30, and 0xF0 with 0x0F
// gives 0. Each byte where the written value has a bit the stored one lacks brings a warning, but
// Save still succeeds and still writes the AND.
TEST_F(FileMcd, SavedBitsOnlyGoFromOneToZeroUntilErased)
{
    const struct {
        u8 stored, written, expected;
        size_t warnings; // one per byte
        const char* why;
    } rows[] = {
        {0xFF, 0x00, 0x00, 0, "clearing bits is what flash does"},
        {0x00, 0xFF, 0x00, 4, "a set bit cannot come back without an erase"},
        {0xF0, 0x0F, 0x00, 4, "each byte gaining a bit warns"},
        {0xF0, 0x30, 0x30, 0, "a subset of the stored bits"},
    };
    const std::string path = dir + "/card";
    for (const auto& r : rows) {
        // 40000 is neither of the header lengths, so card offset 528 is also file byte 528.
        writeFile(path, std::vector<u8>(40000, r.stored));
        openInSlot0(path);
        ConsoleRecorder::Get().Clear();
        const u8 source[4] = {r.written, r.written, r.written, r.written};
        EXPECT_TRUE(files.Save(0, 0, source, 528, 4)) << r.why;
        files.Close();
        size_t warnings = 0;
        for (const std::wstring& line : ConsoleRecorder::Get().Lines())
            warnings += line.find(L"(FileMcd) Warning: writing to uncleared data.") != std::wstring::npos;
        EXPECT_EQ(r.warnings, warnings) << r.why;
        const std::vector<u8> after = readFile(path);
        ASSERT_EQ(40000u, after.size());
        EXPECT_EQ(r.stored, after[527]) << r.why;
        for (size_t k = 528; k < 532; k++)
            EXPECT_EQ(r.expected, after[k]) << r.why;
        EXPECT_EQ(r.stored, after[532]) << r.why;
    }
}

TEST_F(FileMcd, AnEraseAtAnUnalignedOffsetClearsExactlyOneBlockThere)
{
    const std::string path = dir + "/card";
    writeFile(path, std::vector<u8>(40000, 0x00));
    openInSlot0(path);
    // An erase block is 16 sectors of 528 bytes, 8448 in all. The erase starts at the given offset
    // and is not rounded to a block boundary, so bytes 1000 to 9447 become 0xFF while 999 and 9448
    // stay 0.
    EXPECT_TRUE(files.EraseBlock(0, 0, 1000));
    const u8 value = 0x5A;
    ConsoleRecorder::Get().Clear();
    // The image began as zeros, where 0x5A would have added bits and warned, so silence here shows
    // that the erase reached byte 1000.
    EXPECT_TRUE(files.Save(0, 0, &value, 1000, 1));
    EXPECT_TRUE(ConsoleRecorder::Get().Lines().empty()) << "an erased byte takes any value";
    files.Close();
    const std::vector<u8> after = readFile(path);
    EXPECT_EQ(0x00, after[999]);
    EXPECT_EQ(0x5A, after[1000]);
    for (size_t k = 1001; k < 1000 + 8448; k++)
        ASSERT_EQ(0xFF, after[k]) << k;
    EXPECT_EQ(0x00, after[1000 + 8448]);
}

// Behind its 64-byte header this file has card offsets 0 to 131071. A transfer that starts inside
// is cut at the end and succeeds; one that starts at 131072 fails. Growth would change the length,
// so the header would no longer be recognised and every offset would shift by 64.
TEST_F(FileMcd, PastTheEndNothingGrowsAndTheRestReadsErased)
{
    const std::string path = dir + "/card";
    const std::vector<u8> bytes = pattern(131136);
    writeFile(path, bytes);
    openInSlot0(path);

    u8 got[8];
    EXPECT_TRUE(files.Read(0, 0, got, 131068, 8)) << "four bytes lie inside";
    EXPECT_EQ(std::vector<u8>(bytes.end() - 4, bytes.end()), std::vector<u8>(got, got + 4));
    EXPECT_EQ(std::vector<u8>(4, 0xFF), std::vector<u8>(got + 4, got + 8));
    EXPECT_FALSE(files.Read(0, 0, got, 131072, 8)) << "wholly beyond";
    EXPECT_EQ(std::vector<u8>(8, 0xFF), std::vector<u8>(got, got + 8));

    const u8 zeros[8] = {};
    EXPECT_TRUE(files.Save(0, 0, zeros, 131068, 8));
    // This erase starts at card offset 130972 and is cut from 8448 bytes to the last 100. It
    // covers the four zeros just saved, so they do not appear in the expected image.
    EXPECT_TRUE(files.EraseBlock(0, 0, 131072 - 100));
    EXPECT_FALSE(files.Save(0, 0, zeros, 131072, 8));
    EXPECT_FALSE(files.EraseBlock(0, 0, 131072));
    files.Close();

    std::vector<u8> expected = bytes;
    for (size_t k = 131136 - 100; k < 131136; k++)
        expected[k] = 0xFF;
    EXPECT_EQ(expected, readFile(path)) << "length kept, so the header rule still applies";

    // The save before the erase merged with what was stored; checked without the erase.
    writeFile(path, bytes);
    openInSlot0(path);
    EXPECT_TRUE(files.Save(0, 0, zeros, 131068, 8));
    files.Close();
    expected = bytes;
    for (size_t k = 131132; k < 131136; k++)
        expected[k] = 0;
    EXPECT_EQ(expected, readFile(path));
}

// An empty slot answers as if the calls had worked: reads give zeros, saves and erases report
// true, the checksum is 0 and the size is 0x4000 sectors. With a file present the result tells
// whether anything was transferred, so the same zero-length calls return false.
TEST_F(FileMcd, SizeZeroAndASlotWithoutAFile)
{
    u8 buffer[4] = {1, 2, 3, 4};
    EXPECT_FALSE(files.IsPresent(0, 0));
    EXPECT_TRUE(files.Read(0, 0, buffer, 0, 4));
    EXPECT_EQ(std::vector<u8>(4, 0), std::vector<u8>(buffer, buffer + 4)) << "no card reads zeros";
    EXPECT_TRUE(files.Save(0, 0, buffer, 0, 4));
    EXPECT_TRUE(files.EraseBlock(0, 0, 0));
    EXPECT_TRUE(files.Read(0, 0, buffer, 0, 0));
    EXPECT_TRUE(files.Save(0, 0, buffer, 0, 0));
    EXPECT_EQ(0u, files.GetChecksum(0, 0));
    McdSizeInfo info = {};
    files.GetSizeInfo(1, 3, info);
    EXPECT_EQ(0x4000u, info.mcdSizeInSectors);

    const std::string path = dir + "/card";
    writeFile(path, std::vector<u8>(4096, 0xFF));
    openInSlot0(path);
    EXPECT_TRUE(files.IsPresent(0, 0));
    EXPECT_FALSE(files.Read(0, 0, buffer, 0, 0)) << "nothing transferred";
    EXPECT_FALSE(files.Save(0, 0, buffer, 0, 0));
}

TEST_F(FileMcd, ASlotWithoutAFileIsTracedOnlyWithTheDeveloperSwitch)
{
    // This switch is global and not among the settings TearDown restores, so the test puts it back
    // itself at the end.
    const bool saved = diagConsoleEnabled;
    u8 buffer[4] = {};
    const struct {
        const char* what;
        std::function<void()> call;
        std::wstring line;
    } rows[] = {
        {"read", [&] { files.Read(0, 0, buffer, 0, 4); },
         L"(FileMcd) Ignoring attempted read from disabled slot."},
        {"save", [&] { files.Save(0, 0, buffer, 0, 4); },
         L"(FileMcd) Ignoring attempted save/write to disabled slot."},
        {"erase", [&] { files.EraseBlock(0, 0, 0); }, L"MemoryCard: Ignoring erase for disabled slot."},
    };
    for (const auto& r : rows) {
        for (bool developer : {false, true}) {
            diagConsoleEnabled = developer;
            ConsoleRecorder::Get().Clear();
            r.call();
            const std::vector<ColouredLine> lines = linesWithColours();
            if (!developer) {
                EXPECT_TRUE(lines.empty()) << r.what;
                continue;
            }
            ASSERT_EQ(1u, lines.size()) << r.what;
            EXPECT_EQ(r.line, lines[0].text) << r.what;
            EXPECT_EQ(Color_StrongRed, lines[0].color) << r.what << ": an error line";
        }
    }
    diagConsoleEnabled = saved;
}

// A chunk is 0x8400 = 33792 bytes, and the checksum XORs the 64-bit words of whole chunks only.
// The 131072 data bytes hold three chunks, 101376 bytes, and the remaining 29696 do not count.
TEST_F(FileMcd, ChecksumXorsWholeChunksFromTheDataStart)
{
    const std::string path = dir + "/card";
    const std::vector<u8> bytes = pattern(131136);
    u64 expected = 0;
    for (size_t k = 64; k < 64 + 3 * 0x8400; k += 8) {
        u64 word = 0;
        for (int b = 0; b < 8; b++)
            word |= static_cast<u64>(bytes[k + b]) << (8 * b);
        expected ^= word;
    }
    // An image without a whole chunk also gives 0, so an expected value of 0 would not show that
    // any data was read.
    ASSERT_NE(0u, expected);
    writeFile(path, bytes);
    openInSlot0(path);
    EXPECT_EQ(expected, files.GetChecksum(0, 0)) << "three chunks from byte 64";
    files.Close();

    writeFile(path, pattern(33791));
    openInSlot0(path);
    EXPECT_EQ(0u, files.GetChecksum(0, 0)) << "shorter than a chunk";
    files.Close();

    ASSERT_TRUE(files.Create(wxString::FromUTF8(path)));
    openInSlot0(path);
    // Equal words cancel in pairs under XOR. A new card consists of an even number of identical
    // words, so its checksum is 0 like that of an empty slot.
    EXPECT_EQ(0u, files.GetChecksum(0, 0)) << "256 chunks of 0xFF cancel out";
}

TEST_F(FileMcd, OpenLogsEverySlotOfThePortsAndCreatesMissingCards)
{
    uiConfig().McdSlots[1].Enabled = false;
    // An existing file of 0 bytes is treated like a missing one: Open turns it into a new card
    // without showing a box.
    writeFile(dir + "/Mcd001.ps2", {});
    const std::vector<Shown> shown = openAnswering();
    EXPECT_TRUE(shown.empty());

    const std::string card = dir + "/Mcd001.ps2";
    const std::vector<ColouredLine> lines = linesWithColours();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(L"(FileMcd) Creating new 8MB memory card: " + wxString::FromUTF8(card).ToStdWstring(),
              lines[1].text);
    const std::vector<ColouredLine> slots = slotLines(lines);
    ASSERT_EQ(2u, slots.size()) << "both multitaps off";
    EXPECT_EQ(L"McdSlot 0: " + wxString::FromUTF8(card).ToStdWstring(), slots[0].text);
    EXPECT_EQ(Color_Green, slots[0].color);
    EXPECT_EQ(L"McdSlot 1: [disabled]", slots[1].text);
    EXPECT_EQ(Color_Gray, slots[1].color);

    EXPECT_TRUE(files.IsPresent(0, 0));
    EXPECT_FALSE(files.IsPresent(1, 0));
    files.Close();
    const std::vector<u8> created = readFile(card);
    EXPECT_EQ(newCardBytes, created.size()) << "a 0-byte file becomes a new card";
    EXPECT_EQ(std::vector<u8>(newCardBytes, 0xFF), created);
    EXPECT_FALSE(exists(card + ".tmp"));
}

TEST_F(FileMcd, OpenShowsAnEmptyNameAndKeepsAPercentInThePathAsText)
{
    // If the path were used as a format string, %s and %u would be replaced or would read
    // arguments that do not exist. The log and the file name on disk must both keep them.
    uiConfig().McdSlots[0].Filename = wxFileName(L"card%s%u.ps2");
    uiConfig().McdSlots[1].Filename = wxFileName();
    coreConfig.MultitapPort1_Enabled = true; // slots 5-7 logged, disabled
    openAnswering();
    const std::wstring card = wxString::FromUTF8(dir + "/card%s%u.ps2").ToStdWstring();
    const std::vector<ColouredLine> lines = linesWithColours();
    bool created = false;
    for (const ColouredLine& l : lines)
        created |= l.text == L"(FileMcd) Creating new 8MB memory card: " + card;
    EXPECT_TRUE(created);
    const std::vector<ColouredLine> slots = slotLines(lines);
    // Only the multitap of port 1 is on, so the lines are for slots 0, 1, 5, 6 and 7, and
    // positions 2 and 4 are slots 5 and 7.
    ASSERT_EQ(5u, slots.size());
    EXPECT_EQ(L"McdSlot 0: " + card, slots[0].text);
    EXPECT_EQ(L"McdSlot 1: [empty filename]", slots[1].text);
    EXPECT_EQ(Color_Gray, slots[1].color);
    EXPECT_EQ(L"McdSlot 5: [disabled]", slots[2].text);
    EXPECT_EQ(L"McdSlot 7: [disabled]", slots[4].text);
    EXPECT_TRUE(exists(dir + "/card%s%u.ps2"));
}

TEST_F(FileMcd, ACardThatCannotBeCreatedOrOpenedLeavesTheSlotEmpty)
{
    // A regular file where the folder should be: creation fails with ENOTDIR even as root.
    const std::string notFolder = dir + "/plain";
    writeFile(notFolder, {1, 2, 3});
    useFolder(notFolder);
    uiConfig().McdSlots[1].Enabled = false;
    // Open still tries to open the card after creating it has failed, so one slot brings two boxes
    // in this order. Slot 1 is disabled to keep its boxes out.
    const std::vector<Shown> shown = openAnswering();
    const std::wstring path = wxString::FromUTF8(notFolder + "/Mcd001.ps2").ToStdWstring();
    const std::wstring notice = normalised(mcdDisabledSlotNotice(0)).c_str();
    ASSERT_EQ(2u, shown.size());
    EXPECT_EQ(L"LUDRA Message", shown[0].title);
    EXPECT_EQ(L"Could not create a memory card: " + path + L" " + notice, shown[0].text);
    EXPECT_EQ(L"Access denied to memory card: " + path + L" " + notice, shown[1].text);
    EXPECT_FALSE(files.IsPresent(0, 0));
    EXPECT_EQ(std::vector<u8>({1, 2, 3}), readFile(notFolder));
    EXPECT_FALSE(exists(notFolder + ".tmp"));

    // A folder at the card's path cannot be opened as a card.
    useFolder(dir);
    // Something already exists at the card's path, so no creation is tried and only the access box
    // appears.
    ASSERT_EQ(0, mkdir((dir + "/Mcd001.ps2").c_str(), 0755));
    const std::vector<Shown> denied = openAnswering();
    ASSERT_EQ(1u, denied.size());
    EXPECT_EQ(0u, denied[0].text.find(L"Access denied to memory card:"));
    EXPECT_FALSE(files.IsPresent(0, 0));
    u8 buffer[2] = {9, 9};
    EXPECT_TRUE(files.Read(0, 0, buffer, 0, 2));
    EXPECT_EQ(0, buffer[0] | buffer[1]);
}

TEST_F(FileMcd, NewCardFileNameVerdicts)
{
    writeFile(dir + "/taken.ps2", {});
    ASSERT_EQ(0, mkdir((dir + "/folder.ps2").c_str(), 0755));
    // The name a.ps has four characters, one too few for the minimum passed below. A folder that
    // already has the wanted name gets the operating-system message, not the one for an existing
    // file.
    const struct {
        const wchar_t* name;
        bool ok;
        const wchar_t* message;
    } rows[] = {
        {L"", false, L"File name empty or too short"},
        {L"a.ps", false, L"File name empty or too short"}, // below the minimum of 5
        {L"sub/x.ps2", false, L"File name outside of required directory"},
        {L"taken.ps2", false, L"File name already exists"},
        {L"folder.ps2", false, L"The Operating-System prevents this file from being created"},
        {L"new.ps2", true, L"[OK - New file name is valid]"},
    };
    const wxDirName folder(wxString::FromUTF8(dir));
    for (const auto& r : rows) {
        wxString message;
        EXPECT_EQ(r.ok, mcdCheckNewCardFileName(r.name, message, 5, folder)) << r.name;
        EXPECT_EQ(r.message, message.ToStdWstring()) << r.name;
    }
    EXPECT_FALSE(exists(dir + "/new.ps2")) << "the probe file is deleted";
}

// The library hands out the card set as a table of functions that take the table itself as first
// argument. New gives null for type 7, which Test rejects. An instance made by New goes back
// through Delete, which also accepts null.
TEST_F(FileMcd, TheLibraryMakesInstancesOfTypeEightOnly)
{
    EXPECT_STREQ("DivurAver Mcd", fileMcdLibrary.GetName());
    const McdComponentVersion version = fileMcdLibrary.GetVersion(8);
    EXPECT_EQ(0, version.major);
    EXPECT_EQ(1, version.minor);
    EXPECT_EQ(0, version.patch);
    EXPECT_EQ(5409u, version.revision);
    EXPECT_TRUE(fileMcdLibrary.Test(8));
    EXPECT_FALSE(fileMcdLibrary.Test(7));
    EXPECT_EQ(nullptr, fileMcdLibrary.New(7));
    McdComponentApi* api = fileMcdLibrary.New(8);
    ASSERT_NE(nullptr, api);
    const std::string card = dir + "/Mcd001.ps2";
    // 4096 is not a header length, so card offset 8 is file byte 8, where pattern puts 8 * 7 + 3 =
    // 59.
    writeFile(card, pattern(4096));
    api->Open(api, 0);
    EXPECT_TRUE(api->IsPresent(api, 0, 0));
    u8 got[4];
    EXPECT_TRUE(api->Read(api, 0, 0, got, 8, 4));
    EXPECT_EQ(pattern(12)[8], got[0]);
    api->Close(api);
    EXPECT_FALSE(api->IsPresent(api, 0, 0));
    for (void* unused : api->unused2to14)
        EXPECT_EQ(nullptr, unused);
    for (void* unused : api->unused21to28)
        EXPECT_EQ(nullptr, unused);
    fileMcdLibrary.Reserved1();
    fileMcdLibrary.Reserved2();
    fileMcdLibrary.Delete(api);
    fileMcdLibrary.Delete(nullptr);
}

} // namespace
