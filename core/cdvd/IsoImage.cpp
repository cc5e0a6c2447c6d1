/*
 * Opens disc images on the host, works out how their blocks are laid out, reads single blocks in
 * raw-sector layout and writes plain dumps. Both open calls load the first part and run
 * DetectType, which probes block 16 under one layout after another and leaves blockSize, offset,
 * blockOffset, type and flags for ReadBlock to use. OpenWithErrors alone then counts the blocks
 * and looks for further parts. The dump writer uses the same fields, and opening and creating both
 * begin with Close, so one object serves one purpose at a time. Writing needs blockDumpCreate,
 * then blockDumpWriteFormat, then blockDumpWriteSector.
 */
#include "core/cdvd/IsoImage.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include <wx/filename.h>

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/Path.h"
#include "Utilities/SysErrors.h"
#include "Utilities/Translation.h"
#include "core/cdvd/DiscBytes.h"

namespace
{

// The error-number exception for a host-file failure, its own text behind the caller's words.
[[noreturn]] void throwForErrno(int code, const wxString& name, const wxString& words)
{
    std::unique_ptr<Exception::BadStream> made(Exception::CreateForErrorNumber(code, name));
    // Without an exception for this number, the caller's words stand alone, without the system's
    // text.
    if (!made) throw Exception::BadStream(name).SetDiagnosticText(words);
    const wxString own = made->DiagMsg().IsEmpty() ? wxString(std::strerror(code)) : made->DiagMsg();
    made->SetDiagnosticText(words + own);
    made->ThrowCopy();
    __builtin_unreachable(); // ThrowCopy always throws, which a virtual call does not show
}

// Where the raw layout of a sector puts the bytes of a read mode, by their count.
s32 rawPlacement(u32 size)
{
    // 2340 bytes lack the 12 sync bytes, so they start at 12. User data starts at 24, after 12
    // sync, 4 header and 8 subheader bytes.
    switch (size) {
    case 2352:
    case 2368:
        return 0;
    case 2340:
        return 12;
    default:
        return 24; // 2328 and 2048
    }
}

} // namespace

// ---------------------------------------------------------------------------------------
// Host files

IsoHostFile::~IsoHostFile()
{
    Close();
}

void IsoHostFile::Open(const wxString& path, const char* mode)
{
    Close();
    m_name = path;
    m_file = std::fopen(path.ToUTF8().data(), mode);
    if (!m_file) {
        // Saved before the message is built, since the calls that build it may change errno.
        const int code = errno;
        throwForErrno(
            code, path,
            wxString::Format(L"Unable to open the file for %s: ", mode[0] == 'w' ? L"writing" : L"reading"));
    }
}

void IsoHostFile::Close()
{
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
}

off_t IsoHostFile::Size() const
{
    if (!m_file) return 0;
    const off_t here = ftello(m_file);
    fseeko(m_file, 0, SEEK_END);
    const off_t size = ftello(m_file);
    fseeko(m_file, here, SEEK_SET);
    return size;
}

// With position -8 and count 2048, the first 8 bytes become 0 and the other 2040 come from file
// position 0. Reaching the end of the file only shortens the result; a stream error throws.
size_t IsoHostFile::ReadAt(off_t position, void* dest, size_t count)
{
    u8* out = static_cast<u8*>(dest);
    size_t delivered = 0;
    if (position < 0) {
        // A negative header offset puts the start of block 0 before the file.
        const size_t missing = off_t(count) < -position ? count : size_t(-position);
        std::memset(out, 0, missing);
        out += missing;
        count -= missing;
        delivered = missing;
        position = 0;
    }
    if (count == 0) return delivered;
    // Drops the traces of earlier calls, so that ferror and errno below speak of this read alone.
    std::clearerr(m_file);
    errno = 0;
    size_t got = 0;
    if (fseeko(m_file, position, SEEK_SET) == 0) got = std::fread(out, 1, count, m_file);
    if (std::ferror(m_file)) {
        const int code = errno;
        if (code == 0)
            throw Exception::BadStream(m_name).SetDiagnosticText(L"Cannot read from file (bad file handle?)");
        throwForErrno(code, m_name, L"cannot read from file: ");
    }
    return delivered + got;
}

void IsoHostFile::WriteAt(off_t position, const void* src, size_t count)
{
    std::clearerr(m_file);
    errno = 0;
    const bool ok = fseeko(m_file, position, SEEK_SET) == 0 && std::fwrite(src, 1, count, m_file) == count;
    if (ok) return;
    const int code = errno;
    if (code == 0)
        throw Exception::BadStream(m_name).SetDiagnosticText(
            wxString::Format(L"An error occurred while writing %u bytes to file", unsigned(count)));
    throwForErrno(code, m_name,
                  wxString::Format(L"An error occurred while writing %u bytes to file: ", unsigned(count)));
}

// ---------------------------------------------------------------------------------------
// isoFile

const wxChar* isoTypeName(s32 type)
{
    switch (type) {
    case 1:
        return L"CD";
    case 2:
        return L"DVD";
    case 3:
        return L"Audio CD";
    default:
        return L"illegal media";
    }
}

isoFile::isoFile() = default;

isoFile::~isoFile()
{
    Close();
}

// Puts every field back to its initial state except filename, which the open and create calls set
// next.
void isoFile::Close()
{
    for (Part& part : parts) {
        part.handle.reset();
        part.partName.Clear();
        part.firstLsn = part.lastLsn = 0;
    }
    outStream.reset();
    dumpIndex.reset();
    dumpIndexCount = 0;
    numParts = 0;
    type = flags = offset = blockOffset = 0;
    blockSize = blocks = 0;
}

void isoFile::OpenFirstPart(const wxString& path)
{
    Close();
    filename = path;
    parts[0].handle = std::make_unique<IsoHostFile>();
    parts[0].handle->Open(path, "rb");
    parts[0].partName = path;
    parts[0].firstLsn = 0;
    numParts = 1;
}

bool isoFile::OpenForRead(const wxString& path)
{
    OpenFirstPart(path);
    return DetectType(false);
}

void isoFile::OpenWithErrors(const wxString& path)
{
    OpenFirstPart(path);
    if (!DetectType(true))
        throw Exception::BadStream(path)
            .SetDiagnosticText(L"ISO mounting failed: LUDRA is unable to identify the ISO image type.")
            .SetUserText(guiTranslate(L"Unrecognized ISO image file format"));

    if (flags != flagBlockDump) {
        // Replaces the 16 that DetectType set for probing. A trailing partial block is dropped:
        // 2049000 bytes in blocks of 2048 give 1000 blocks and lastLsn 999. A dump keeps the count
        // from its header.
        blocks = u32(parts[0].handle->Size() / blockSize);
        parts[0].lastLsn = blocks - 1;
        DetectParts();
        if (numParts > 1)
            MainConsole.WriteLineColored(Color_Blue, L"isoFile: multi-part ISO detected.  %u parts found.",
                                         numParts);
    }
    MainConsole.WriteLineColored(Color_StrongBlue, L"isoFile open ok: %s", filename.wc_str());
    const ConsoleWriter indented = MainConsole.WithIndent(1);
    indented.WriteLineColored(Color_StrongBlue, L"Image type  = %s", isoTypeName(type));
    indented.WriteLineColored(Color_StrongBlue, L"Fileparts   = %u", numParts);
}

bool isoFile::ReadDumpHeader()
{
    u8 header[12];
    if (parts[0].handle->ReadAt(4, header, sizeof(header)) != sizeof(header)) return false;
    blockSize = discLe32(header);
    blocks = discLe32(header + 4);
    blockOffset = s32(discLe32(header + 8));
    // Only the sector sizes a source delivers, placed inside the caller's 2448-byte buffer.
    const bool knownSize = blockSize == 2048 || blockSize == 2336 || blockSize == 2352 || blockSize == 2448;
    // Checked as an unsigned value, so an offset with the top bit set is refused instead of
    // turning negative. Blocks of 2048 allow offsets up to 400, blocks of 2448 only 0.
    const s64 offsetField = s64(discLe32(header + 8));
    return knownSize && offsetField <= s64(sectorBufferSize) - s64(blockSize);
}

void isoFile::BuildDumpIndex()
{
    const off_t size = parts[0].handle->Size();
    const off_t recordSize = off_t(blockSize) + 4;
    // After the 16-byte header, each record is a 4-byte sector number and its block. With
    // 2048-byte blocks a record takes 2052 bytes, so record 1 starts at 2068; an incomplete last
    // record is not counted.
    const off_t count = size < 16 ? 0 : (size - 16) / recordSize;
    dumpIndex.reset(new u32[size_t(count)]);
    dumpIndexCount = 0;
    for (off_t i = 0; i < count; ++i) {
        u8 lsn[4];
        if (parts[0].handle->ReadAt(16 + i * recordSize, lsn, 4) != 4) break;
        dumpIndex[dumpIndexCount++] = discLe32(lsn);
    }
}

bool isoFile::ProbeCd001()
{
    // Zeroed first: a block that cannot be read must not pass on an earlier probe's bytes.
    u8 buffer[sectorBufferSize] = {};
    ReadBlock(buffer, 16);
    // The volume descriptor starts at 24 in the buffer. Its identifier is at byte 1, hence 25, and
    // the size of the root directory at byte 166, hence 190.
    if (std::memcmp(buffer + 25, "CD001", 5) != 0) return false;
    type = discLe16(buffer + 190) == 2048 ? 1 : 2;
    return true;
}

// A dump opened without readIndex passes on its header alone: type stays 0 and ReadBlock finds
// none of its blocks. A dump that fails the probe is refused and does not fall back to audio as
// other images do.
bool isoFile::DetectType(bool readIndex)
{
    type = 0;
    char magic[4] = {};
    parts[0].handle->ReadAt(0, magic, 4);
    if (std::memcmp(magic, "BDV2", 4) == 0) {
        flags = flagBlockDump;
        if (!ReadDumpHeader()) return false;
        if (!readIndex) return true;
        BuildDumpIndex();
        return ProbeCd001();
    }
    // 0x8000 is 16 * 2048, where block 16 starts in a plain image; a shorter file has no room for
    // a volume descriptor.
    if (parts[0].handle->Size() < 0x8000) return false;

    struct Layout {
        u32 blockSize;
        s32 offset;
        s32 blockOffset;
    };
    // The first match wins. blockOffset puts the bytes where a raw sector has them: 2048 bytes of
    // user data at 24, 2336 bytes at 16, behind sync and header. With offset -8, block 0 starts 8
    // bytes before the file, so block 16 of 2048 bytes is read from 32760.
    static const Layout layouts[] = {
        {2048, 0, 24},     {2336, 0, 16},     {2352, 0, 0},   {2448, 0, 0},  {2048, 307200, 24},
        {2352, 307200, 0}, {2448, 307200, 0}, {2048, -8, 24}, {2352, -8, 0}, {2448, -8, 0},
    };
    // ReadBlock refuses numbers above blocks, and the probe needs block 16 before the real count
    // is known.
    blocks = 16;
    for (const Layout& layout : layouts) {
        blockSize = layout.blockSize;
        offset = layout.offset;
        blockOffset = layout.blockOffset;
        if (ProbeCd001()) return true;
    }
    blockSize = 2448;
    offset = 0;
    blockOffset = 0;
    type = 3;
    return true;
}

// Looks for extensions made of the first letter and two digits, and stops at the first gap. Beside
// game.iso these are .i00, .i01 and so on; if game.i00 itself was opened, the count starts at 1 so
// that it is not added twice.
void isoFile::DetectParts()
{
    const wxString ext = wxFileName(filename).GetExt();
    if (ext.IsEmpty()) return;
    const wxChar c = wxTolower(ext[0]);
    u32 n = (ext.length() == 3 && ext[1] == L'0' && ext[2] == L'0') ? 1 : 0;
    while (n < maxParts && numParts < u32(maxParts)) {
        const wxString candidate = pathReplaceExtension(filename, wxString::Format(L"%c%02u", c, n));
        if (pathGetFileSize(candidate) < 0) break;
        Part& part = parts[numParts];
        part.handle = std::make_unique<IsoHostFile>();
        part.handle->Open(candidate, "rb");
        part.partName = candidate;
        const u32 partBlocks = u32(part.handle->Size() / blockSize);
        // blocks is the running total: after a first part of 1000 blocks, the second starts at
        // sector 1000.
        part.firstLsn = blocks;
        part.lastLsn = blocks + partBlocks - 1;
        blocks += partBlocks;
        ++numParts;
        ++n;
    }
}

void isoFile::ReadFromPart(IsoHostFile& file, off_t position, u8* dest)
{
    // A short read only warns: the bytes that arrived are kept and the rest of dest stays as it
    // was.
    if (file.ReadAt(position, dest, blockSize) < blockSize)
        MainConsole.WriteWarning(L"ISO read problem (Bad game rip?)");
}

// Needs an open first part. A number past the end leaves dest untouched, and a block absent from a
// dump clears only the bytes before blockOffset, so a caller that must notice this clears dest
// first, as ProbeCd001 does.
void isoFile::ReadBlock(u8* dest, u32 lsn)
{
    if (lsn > blocks) {
        MainConsole.WriteError(L"isoFile error: Block index is past the end of file! (%u > %u).", lsn,
                               blocks);
        return;
    }
    if (flags == flagBlockDump) {
        std::memset(dest, 0, blockOffset);
        for (s32 i = 0; i < dumpIndexCount; ++i) {
            if (dumpIndex[i] != lsn) continue;
            // If a dump holds a sector twice, the first record wins. 20 is the file header's 16
            // bytes plus the record's own sector number.
            ReadFromPart(*parts[0].handle, off_t(i) * (off_t(blockSize) + 4) + 20, dest + blockOffset);
            return;
        }
        MainConsole.WriteLine(L"Block %u not found in dump", lsn);
        return;
    }

    u32 i = 0;
    while (i < numParts - 1 && lsn > parts[i].lastLsn)
        ++i;
    std::memset(dest, 0, blockOffset);
    const off_t position = off_t(lsn - parts[i].firstLsn) * blockSize + offset;
    ReadFromPart(*parts[i].handle, position, dest + blockOffset);

    if (type == 1) {
        // A 2048-byte CD image passes for a raw mode-2 sector.
        const SectorTime time = sectorTimeBcd(lsn + 150);
        dest[12] = time.minute;
        dest[13] = time.second;
        dest[14] = time.frame;
        dest[15] = 2;
    }
}

// ---------------------------------------------------------------------------------------
// Block-dump writer

void isoFile::blockDumpCreate(const wxString& path)
{
    // Close leaves blocks at 0, so blockDumpWriteSector drops every sector until
    // blockDumpWriteFormat sets the count. A format given before this call would be wiped here.
    Close();
    filename = path;
    flags = flagPlainDump;
    offset = 0;
    blockOffset = 24;
    blockSize = 2048;
    outStream = std::make_unique<IsoHostFile>();
    try {
        outStream->Open(path, "wb");
    } catch (...) {
        outStream.reset();
        throw;
    }
    MainConsole.WriteLine(L"isoFile create ok: %s ", path.wc_str());
}

bool isoFile::blockDumpIsOpen() const
{
    return outStream && outStream->IsOpen();
}

void isoFile::blockDumpWriteFormat(u32 newBlockSize, u32 blockCount)
{
    blockSize = newBlockSize;
    blocks = blockCount;
    blockOffset = 0;
    MainConsole.WriteLine(L"blockoffset = %d", blockOffset);
    MainConsole.WriteLine(L"blocksize   = %u", blockSize);
    MainConsole.WriteLine(L"blocks\t     = %u", blocks);
}

void isoFile::blockDumpWriteSector(const u8* data, u32 lsn, u32 size)
{
    // Sector numbers come from the guest: only the disc's own sectors make it into the file.
    if (!blockDumpIsOpen() || lsn >= blocks || blockSize == 0 || blockSize > sectorBufferSize) return;
    u8 block[sectorBufferSize] = {};
    if (blockSize >= 2352) {
        // A 2340-byte read lands at 12 and fills the block up to 2352; in a 2448-byte block the
        // last 96 bytes stay 0. A 2368-byte read is cut to fit a 2352-byte block.
        const u32 at = rawPlacement(size);
        const u32 n = size < blockSize - at ? size : blockSize - at;
        std::memcpy(block + at, data, n);
    } else {
        // The user data alone, wherever the caller's layout has it.
        const u32 from = size >= 2352 ? 24 : size == 2340 ? 12 : 0;
        const u32 avail = size > from ? size - from : 0;
        std::memcpy(block, data + from, avail < blockSize ? avail : blockSize);
    }
    // The place depends on the sector number alone, so sectors may come in any order and a
    // repeated one overwrites its earlier copy.
    outStream->WriteAt(off_t(lsn) * blockSize + offset, block, blockSize);
}
