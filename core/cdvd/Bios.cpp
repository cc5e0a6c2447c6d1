/*
 * Identifies a PS2 BIOS by walking the ROM directory inside it, and fills the ROM areas of guest
 * memory from files. biosLoadImage goes through loadImage: the configured file is read into
 * memory, the checksum is taken from that memory, the directory walk runs over it, and the side
 * images come last. biosProbeFile runs the same walk on a file stream and leaves guest memory
 * alone. A failed check travels as Exception::BadStream, which the probe turns into false and the
 * loader into BiosLoadFailed.
 */
#include "core/cdvd/Bios.h"

#include <cstdio>
#include <cstring>

#include <wx/intl.h>
#include <wx/mstream.h>
#include <wx/wfstream.h>

#include "SystemBase/CoreConfig.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/Path.h"
#include "core/memory/EeMemory.h"

u32 biosVersion;
u32 biosChecksum;
wxString biosDescription;

namespace
{

const u32 romSize = 4194304;
// Bounds the search for RESET: 0x80000 entries of 16 bytes are 8 MB, so a large file of another
// kind is given up there.
const u32 maxChunks = 0x80000;
const wxChar* const notBios = L"The selected BIOS file is not a valid PS2 BIOS.  Please re-configure.";

// Filled straight from the image's bytes, so the order and sizes of the fields are the directory's
// format. name has no terminator when all 10 characters are used.
struct RomDirEntry {
    char name[10];
    u16 extInfoSize;
    u32 fileSize;
};
static_assert(sizeof(RomDirEntry) == 16);

bool readEntry(wxInputStream& stream, RomDirEntry& entry)
{
    stream.Read(&entry, sizeof(entry));
    return stream.LastRead() == sizeof(entry);
}

// strncmp stops after 10 characters, which lets an unterminated name compare correctly; the length
// test keeps a longer search name from matching on its first 10.
bool nameIs(const RomDirEntry& e, const char* name)
{
    return std::strncmp(e.name, name, sizeof(e.name)) == 0 && std::strlen(name) <= sizeof(e.name);
}

wxString zoneName(char letter)
{
    switch (letter) {
    case 'A':
        return L"USA";
    case 'C':
        return L"China";
    case 'E':
        return L"Europe";
    case 'H':
        return L"HK";
    case 'J':
        return L"Japan";
    case 'P':
        return L"Free";
    case 'T':
        return L"T10K";
    case 'X':
        return L"Test";
    }
    // An unlisted letter stands for itself. The cast keeps a byte above 0x7f from turning into a
    // negative number.
    return wxString(wxUniChar(static_cast<unsigned char>(letter)));
}

wxString unitText(char letter)
{
    if (letter == 'C') return L"Console";
    if (letter == 'D') return L"Devel";
    return wxString();
}

// Two decimal digits; "08" and "09" are eight and nine.
u32 decimal(const char* digits)
{
    u32 v = 0;
    for (int i = 0; i < 2 && digits[i] >= '0' && digits[i] <= '9'; ++i)
        v = v * 10 + static_cast<u32>(digits[i] - '0');
    return v;
}

[[noreturn]] void checkFailed(const wxString& streamName, const wchar_t* tag)
{
    throw Exception::BadStream(streamName)
        .SetDiagnosticText(wxString::Format(L"BIOS version check failed: '%s' tag could not be found.", tag))
        .SetUserText(wxGetTranslation(notBios));
}

// romver holds the version, zone letter, unit letter and the date as year, month, day.
// "0170EC20030206" gives "Europe  v01.70(06/02/2003)  Console" and version 1 * 256 + 70 = 326.
void describe(const char romver[14], u32& version, wxString& description, wxString& zone)
{
    const wxString ascii = wxString::From8BitData(romver, 14);
    zone = zoneName(romver[4]);
    description = wxString::Format(L"%-7s v%s.%s(%c%c/%c%c/%c%c%c%c)  %s", zone, ascii.Mid(0, 2),
                                   ascii.Mid(2, 2), ascii[12], ascii[13], ascii[10], ascii[11], ascii[6],
                                   ascii[7], ascii[8], ascii[9], unitText(romver[5]));
    version = decimal(romver) * 256 + decimal(romver + 2);
    MainConsole.WriteLine(L"Bios Found: %s", description.wc_str());
}

// Reads min(file size, capacity) bytes of the file; false when it has no bytes.
bool readFileInto(const wxString& path, u8* dest, u32 capacity)
{
    const s64 size = pathGetFileSize(path);
    if (size <= 0) return false;
    std::FILE* f = std::fopen(path.ToUTF8().data(), "rb");
    if (!f)
        throw Exception::CannotCreateStream(path).SetDiagnosticText(L"The BIOS image could not be opened.");
    const size_t want = size < s64(capacity) ? size_t(size) : capacity;
    const size_t got = std::fread(dest, 1, want, f);
    std::fclose(f);
    if (got != want) throw Exception::BadStream(path).SetDiagnosticText(L"The BIOS image could not be read.");
    return true;
}

void loadSideImage(const wxString& path, const wxString& module, EeMemoryAreaIndex area)
{
    // For bios.bin and rom1 this tries bios.bin.rom1 first, then bios.rom1. Side images are
    // optional: with neither present the area stays as it is.
    wxString candidate = wxString::Format(L"%s.%s", path, module);
    if (pathGetFileSize(candidate) <= 0) candidate = pathReplaceExtension(path, module);
    if (pathGetFileSize(candidate) <= 0) {
        MainConsole.WriteLineColored(Color_Gray, L"BIOS %s module not found, skipping...", module.wc_str());
        return;
    }
    readFileInto(candidate, eeMemoryArea(area), eeMemoryAreas[area].size);
}

void loadImage()
{
    const wxFileName& name = coreConfig.BiosFilename;
    const wxString path = name.GetFullPath();
    if (!name.IsOk() || (!name.HasName() && !name.HasExt()))
        throw Exception::FileNotFound(path)
            .SetDiagnosticText(L"BIOS has not been configured, or the configuration has been corrupted.")
            .SetUserText(
                wxGetTranslation(L"The PS2 BIOS could not be loaded.  The BIOS has not been configured, "
                                 L"or the configuration has been corrupted.  Please re-configure."));
    if (pathGetFileSize(path) <= 0)
        throw Exception::FileNotFound(path)
            .SetDiagnosticText(L"Configured BIOS file does not exist, or has a file size of zero.")
            .SetUserText(wxGetTranslation(L"The configured BIOS file does not exist.  Please re-configure."));
    // Cleared first, so that a failed read does not leave the previous image's checksum behind.
    biosChecksum = 0;
    readFileInto(path, eeMemoryArea(eeAreaRom), romSize);
    biosComputeChecksum();
    // The walk reads guest memory here, so the length it sees is 4 MB whatever the file's size
    // was.
    wxMemoryInputStream rom(eeMemoryArea(eeAreaRom), romSize);
    wxString zone;
    biosCheckVersion(rom, path, biosVersion, biosDescription, zone);
    if (MainConsole.Current().SetTitleFn)
        MainConsole.Current().SetTitleFn(
            wxString::Format(L"Running BIOS (%s v%u.%u)", zone, biosVersion / 256, biosVersion % 256));
    loadSideImage(path, L"rom1", eeAreaRom1);
    loadSideImage(path, L"rom2", eeAreaRom2);
    loadSideImage(path, L"erom", eeAreaErom);
}

} // namespace

void biosCheckVersion(wxInputStream& stream, const wxString& streamName, u32& version, wxString& description,
                      wxString& zone)
{
    RomDirEntry entry;
    u32 chunks = 0;
    for (;;) {
        if (chunks++ >= maxChunks || !readEntry(stream, entry)) checkFailed(streamName, L"RESET");
        if (std::memcmp(entry.name, "RESET", 5) == 0) break;
    }
    // The directory stores sizes, not positions. Files lie one after another from offset 0, each
    // padded to 16 bytes, so a RESET of 1000 bytes puts the next file at 1008.
    u64 moduleOffset = 0;
    bool found = false;
    bool ended = false;
    for (;;) {
        if (entry.name[0] == 0) {
            ended = true;
            break;
        }
        if (nameIs(entry, "ROMVER")) {
            // The walk leaves the directory to read the version text and must come back to the
            // entry after this one.
            const wxFileOffset back = stream.TellI();
            char romver[14] = {};
            if (stream.SeekI(wxFileOffset(moduleOffset)) != wxInvalidOffset) {
                stream.Read(romver, sizeof(romver));
                if (stream.LastRead() == sizeof(romver)) {
                    describe(romver, version, description, zone);
                    found = true;
                }
            }
            // A short read leaves the stream in an error state; it is cleared so that the walk can
            // go on.
            stream.Reset();
            stream.SeekI(back);
        }
        moduleOffset += (u64(entry.fileSize) + 15) & ~u64(15);
        if (!readEntry(stream, entry)) break;
    }
    if (!found) checkFailed(streamName, L"ROMDIR");
    if (ended) {
        const u64 s = entry.fileSize;
        // Signed, because the closing entry's part can exceed the sum: with all sizes 0 this is
        // -16, and the test below skips it. A file of 1000000 bytes where 4000000 are expected
        // gets " 25%" added to its description.
        const s64 expected = s64(moduleOffset + s) - s64((s + 16) & ~u64(15));
        const wxFileOffset length = stream.GetLength();
        if (expected > 0 && length != wxInvalidOffset && length < expected)
            description += wxString::Format(L" %d%%", int(u64(length) * 100 / u64(expected)));
    }
}

void biosCheckVersion(wxInputStream& stream, const wxString& streamName, u32& version, wxString& description)
{
    wxString zone;
    biosCheckVersion(stream, streamName, version, description, zone);
}

// Only BadStream means no BIOS; other exceptions reach the caller. description changes only on
// success.
bool biosProbeFile(const wxString& path, wxString& description)
{
    if (pathGetFileSize(path) < 0) return false;
    wxFFileInputStream file(path);
    if (!file.IsOk()) return false;
    try {
        u32 version;
        biosCheckVersion(file, path, version, description);
        return true;
    } catch (const Exception::BadStream&) {
        return false;
    }
}

void biosLoadImage()
{
    try {
        loadImage();
    } catch (const Exception::BadStream& e) {
        throw Exception::BiosLoadFailed()
            .AssignStreamName(e.StreamName())
            .SetDiagnosticText(e.DiagMsg())
            .SetUserText(e.UserMsg());
    }
}

// Works on the ROM area, so it has to follow the load of the main image.
void biosComputeChecksum()
{
    const u8* rom = eeMemoryArea(eeAreaRom);
    u32 sum = 0;
    for (u32 i = 0; i < romSize; i += 4) {
        u32 word;
        std::memcpy(&word, rom + i, 4);
        sum ^= word;
    }
    biosChecksum = sum;
}
