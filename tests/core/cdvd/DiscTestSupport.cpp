/*
 * Writes a map of file paths and contents to a folder, has xorriso turn it into a plain image of
 * 2048-byte sectors, and derives raw images and block dumps from that image in memory. Both
 * derived kinds cut a sector out with sectorOf and wrap it with rawSector, so a test can build the
 * bytes it expects with the same two calls. A failed check in a file helper is recorded by gtest
 * and does not by itself stop the calling test. Console capture and resetDiscLayer work on state
 * shared by the whole process.
 */
#include "DiscTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../../common/Utilities/ConsoleTestWriter.h"
#include "SystemBase/CoreConfig.h"
#include "core/cdvd/BootInfo.h"
#include "core/cdvd/CdvdDrive.h"
#include "core/cdvd/CdvdSource.h"

namespace DiscTest
{

TempDir::TempDir()
{
    // mkdtemp overwrites the X characters in place, so the name has to be a writable array. On
    // failure m_path stays empty and the destructor has nothing to remove.
    char name[] = "/tmp/ludra-disc-XXXXXX";
    if (mkdtemp(name)) m_path = name;
}

TempDir::~TempDir()
{
    if (!m_path.empty()) {
        // The ! before the call counts as a use of its result; with GCC a cast to void alone does
        // not silence the unused-result warning.
        const std::string command = "rm -rf '" + m_path + "'";
        (void)!std::system(command.c_str());
    }
}

Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void writeFile(const std::string& path, const std::string& text)
{
    writeFile(path, textBytes(text));
}

void writeSparse(const std::string& path, const Bytes& start, u64 size)
{
    writeFile(path, start);
    // Growing the file with truncate writes no data: the added range reads as zeros and takes next
    // to no disk space.
    ASSERT_EQ(truncate(path.c_str(), off_t(size)), 0) << path;
}

void patchFile(const std::string& path, u64 offset, const Bytes& bytes)
{
    // Opened without O_TRUNC or O_CREAT: the file must exist, and the bytes around the patch stay.
    const int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), off_t(offset)), ssize_t(bytes.size()));
    close(fd);
}

Bytes textBytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

std::string makeImage(const TempDir& dir, const std::string& name, const Tree& tree,
                      const std::string& extraArgs)
{
    const std::string root = dir.file(name + ".tree");
    mkdir(root.c_str(), 0755);
    for (const auto& [path, content] : tree) {
        // Makes the parent folders from the outside in: "a/b/c" gives "a", then "a/b". A folder
        // that already exists makes mkdir fail, which is ignored.
        for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
            mkdir((root + "/" + path.substr(0, slash)).c_str(), 0755);
        writeFile(root + "/" + path, content);
    }
    const std::string image = dir.file(name);
    const std::string command = std::string(LUDRA_XORRISO) + " -as mkisofs -quiet -V LUDRA " + extraArgs +
                                " -o '" + image + "' '" + root + "' >/dev/null 2>&1";
    // EXPECT, because gtest's ASSERT macros return without a value and so need a void function.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return image;
}

Bytes guestElf()
{
    return readFile(std::string(LUDRA_GUEST_DIR) + "/bootelf.elf");
}

u32 guestElfEntry()
{
    std::ifstream in(std::string(LUDRA_GUEST_DIR) + "/bootelf.sym");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string address, kind, symbol;
        fields >> address >> kind >> symbol;
        if (symbol == "__start") return u32(std::stoul(address, nullptr, 16));
    }
    ADD_FAILURE() << "no __start in bootelf.sym";
    return 0;
}

u32 wordXor(const Bytes& bytes)
{
    u32 x = 0;
    // One to three bytes left over at the end are not counted.
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4)
        x ^= bytes[i] | (bytes[i + 1] << 8) | (bytes[i + 2] << 16) | (u32(bytes[i + 3]) << 24);
    return x;
}

Tree ps2Tree()
{
    Tree tree;
    tree["SYSTEM.CNF"] = textBytes("BOOT2 = cdrom0:\\SLES_512.34;1\r\nVER = 1.00\r\nVMODE = PAL\r\n");
    tree["SLES_512.34"] = guestElf();
    return tree;
}

void addFiller(Tree& tree, int count)
{
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "FILE%03d.TXT", i);
        tree[name] = textBytes("filler");
    }
}

u32 rootLength(const Bytes& image)
{
    // The root directory record starts at byte 156 of the descriptor and its little-endian data
    // length at byte 10 of the record, so the field is at 32768 + 166 = 32934.
    const u8* p = image.data() + 16 * 2048 + 156 + 10;
    return p[0] | (p[1] << 8) | (p[2] << 16) | (u32(p[3]) << 24);
}

Bytes sectorOf(const Bytes& image, u32 lsn)
{
    // A sector that is not wholly inside the image comes back as zeros.
    Bytes sector(2048, 0);
    if (size_t(lsn + 1) * 2048 <= image.size())
        std::copy_n(image.begin() + size_t(lsn) * 2048, 2048, sector.begin());
    return sector;
}

namespace
{
u8 bcd(u32 v)
{
    return u8((v / 10) * 16 + v % 10);
}
} // namespace

Bytes rawSector(const Bytes& userData, u32 lsn, u32 size)
{
    Bytes raw(size == 2448 ? 2448 : 2352, 0);
    raw[0] = 0;
    for (int i = 1; i <= 10; ++i)
        raw[i] = 0xff;
    // Sector 16 gives t = 166, which is minute 0, second 2, frame 16, stored as 00 02 16.
    const u32 t = lsn + 150;
    raw[12] = bcd(t / 4500);
    raw[13] = bcd((t / 75) % 60);
    raw[14] = bcd(t % 75);
    raw[15] = 2;
    raw[18] = raw[22] = 0x08; // sub-header: data, form 1
    std::copy(userData.begin(), userData.end(), raw.begin() + 24);
    // Mixing in the sector number makes these bytes differ between neighbouring sectors, so data
    // from the wrong one shows up.
    for (size_t i = 2072; i < 2352; ++i)
        raw[i] = u8(i ^ lsn); // stands for the EDC/ECC bytes
    for (size_t i = 2352; i < raw.size(); ++i)
        raw[i] = u8(0xA0 + (i & 0x3f)); // subchannel bytes
    return raw;
}

Bytes rawImage(const Bytes& image, u32 sectorSize)
{
    Bytes out;
    const u32 sectors = u32(image.size() / 2048);
    for (u32 lsn = 0; lsn < sectors; ++lsn) {
        const Bytes raw = rawSector(sectorOf(image, lsn), lsn, sectorSize);
        // rawSector returns 2352 bytes for this size too; dropping the 16 bytes of sync and header
        // leaves 2336.
        if (sectorSize == 2336)
            out.insert(out.end(), raw.begin() + 16, raw.end());
        else
            out.insert(out.end(), raw.begin(), raw.end());
    }
    return out;
}

// The block count goes into the header as given and is not compared with lsns, so a dump can claim
// far more blocks than it holds.
Bytes blockDump(const Bytes& image, const std::vector<u32>& lsns, u32 blockSize, u32 blockOffset, u32 blocks)
{
    Bytes out = textBytes("BDV2");
    auto put32 = [&](u32 v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(u8(v >> (8 * i)));
    };
    put32(blockSize);
    put32(blocks);
    put32(blockOffset);
    for (u32 lsn : lsns) {
        put32(lsn);
        const Bytes raw = rawSector(sectorOf(image, lsn), lsn, 2448);
        for (u32 i = 0; i < blockSize; ++i)
            out.push_back(blockOffset + i < raw.size() ? raw[blockOffset + i] : 0);
    }
    return out;
}

void resetDiscLayer()
{
    cdvdCloseSource();
    cdvdSelectSource(CdvdSourceType::NoDisc);
    cdvdSetSourceFile(wxString());
    coreConfig.CdvdDumpBlocks = 0;
    cdvdState.discType = 0;
    bootElfName.Clear();
    bootDiscSerial.Clear();
    bootElfCrc = 0;
    bootElfEntry = bootElfEntryNone;
}

void PrintTo(const Line& line, std::ostream* os)
{
    *os << "[" << line.color << "] " << wxString(line.text).ToStdString(wxConvUTF8);
}

ConsoleCapture::ConsoleCapture()
{
    ConsoleRecorder::Get().Install();
}

ConsoleCapture::~ConsoleCapture()
{
    ConsoleRecorder::Get().Clear();
}

std::vector<Line> ConsoleCapture::Take()
{
    std::vector<Line> lines;
    int color = colourDefault;
    // Colour records apply to the lines after them, and only those in this batch count, since
    // color starts at the default on each call.
    for (const ConsoleRecord& record : ConsoleRecorder::Get().Take()) {
        if (record.kind == ConsoleRecord::Color) color = record.color;
        if (record.kind == ConsoleRecord::Line) lines.push_back({color, record.text});
    }
    return lines;
}

std::vector<std::wstring> ConsoleCapture::Texts()
{
    std::vector<std::wstring> texts;
    for (const Line& line : Take())
        texts.push_back(line.text);
    return texts;
}

bool ConsoleCapture::Contains(const std::vector<Line>& lines, const std::wstring& text)
{
    for (const Line& line : lines)
        if (line.text.find(text) != std::wstring::npos) return true;
    return false;
}

} // namespace DiscTest
