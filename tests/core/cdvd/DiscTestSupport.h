// Disc images for the disc tests: made by xorriso from a folder tree at test time, then turned
// into the other image kinds (raw sectors, headers, split parts, block dumps, sparse images) by
// small helpers here. Console lines are recorded with the colour they were written in.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Utilities/Dependencies.h"

namespace DiscTest
{

typedef std::vector<u8> Bytes;

// A fresh folder below /tmp, removed with everything in it.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }
    wxString wide(const std::string& name) const { return wxString::FromUTF8(file(name).c_str()); }

private:
    std::string m_path;
};

Bytes readFile(const std::string& path);
void writeFile(const std::string& path, const Bytes& bytes);
void writeFile(const std::string& path, const std::string& text);
// A sparse file of the given size holding bytes at its start.
void writeSparse(const std::string& path, const Bytes& start, u64 size);
void patchFile(const std::string& path, u64 offset, const Bytes& bytes);
Bytes textBytes(const std::string& text);

// Files of an image: path below the root ("VIDEO_TS/VIDEO_TS.IFO") and content.
typedef std::map<std::string, Bytes> Tree;

// Runs "xorriso -as mkisofs" over the tree in a folder of dir, with the extra arguments, into
// dir/name. Returns the image's path.
std::string makeImage(const TempDir& dir, const std::string& name, const Tree& tree,
                      const std::string& extraArgs = std::string());

// The assembled boot executable of tests/guest and its entry symbol.
Bytes guestElf();
u32 guestElfEntry();
// XOR of the whole little-endian words.
u32 wordXor(const Bytes& bytes);

// A PS2 disc: SYSTEM.CNF with BOOT2 and the boot executable as SLES_512.34.
Tree ps2Tree();
// count files FILEnnn.TXT, to make the root directory longer.
void addFiller(Tree& tree, int count);

// The root directory's length in the primary descriptor (sector 16).
u32 rootLength(const Bytes& image);

// One 2048-byte sector of a plain image.
Bytes sectorOf(const Bytes& image, u32 lsn);
// The raw mode-2 sector of user data: sync, BCD header of lsn + 150 with mode 2, sub-header,
// the data at byte 24, and with 2448 bytes a subchannel pattern.
Bytes rawSector(const Bytes& userData, u32 lsn, u32 size);
// A plain image re-laid as raw sectors of 2352, 2448 or 2336 bytes (the raw sector from byte 16).
Bytes rawImage(const Bytes& image, u32 sectorSize);
// A block dump: header and the given sectors of a plain image, each stored as blockSize bytes
// taken from the raw sector at blockOffset.
Bytes blockDump(const Bytes& image, const std::vector<u32>& lsns, u32 blockSize, u32 blockOffset, u32 blocks);

// Back to an empty drive: the source closed and deselected, no image name, no dump, the cache
// and the boot values empty.
void resetDiscLayer();

// Console colours by number: 3 blue, 13 strong blue, 11 errors, 15 warnings, 20 the default.
const int colour3 = 3, colour13 = 13, colourError = 11, colourWarning = 15, colourDefault = 20;

// Console lines with the colour they were written in.
struct Line {
    int color;
    std::wstring text;
    bool operator==(const Line& o) const { return color == o.color && text == o.text; }
};
void PrintTo(const Line& line, std::ostream* os);

// Installs the recording console for the test.
class ConsoleCapture
{
public:
    ConsoleCapture();
    ~ConsoleCapture();
    std::vector<Line> Take();
    std::vector<std::wstring> Texts();
    // Whether any recorded line contains the text (and takes the lines).
    static bool Contains(const std::vector<Line>& lines, const std::wstring& text);
};

} // namespace DiscTest
