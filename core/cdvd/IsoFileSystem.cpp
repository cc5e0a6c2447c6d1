/*
 * Reads an ISO 9660 volume from a SectorSource. Mounting scans the volume descriptors from block
 * 16 for the root directory and loads its records; FindFile then follows a path, loading one
 * directory after another. A directory is itself read through an IsoFile stream, so records and
 * file contents share the same one-sector buffering. Damaged records end a directory with an error
 * line, while a missing name or root throws FileNotFound.
 */
#include "core/cdvd/IsoFileSystem.h"

#include <cstring>
#include <memory>

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "core/cdvd/CdvdSource.h"
#include "core/cdvd/DiscBytes.h"

namespace
{

// Bytes as characters, one each, as the disc's d-characters are stored.
wxString bytesToText(const u8* bytes, u32 count)
{
    wxString text;
    for (u32 i = 0; i < count; ++i)
        text += wxChar(bytes[i]);
    return text;
}

// Mounts the volume for this one lookup. The descriptor is returned by value because the root that
// holds it ends here.
IsoFileDescriptor findInRoot(SectorSource& source, const wxString& path)
{
    const IsoFileSystem root(source);
    return root.FindFile(path);
}

} // namespace

// ---------------------------------------------------------------------------------------
// The drive's sectors

s32 CdvdSectorSource::GetSectorCount()
{
    // Track 0 describes the end of the disc. The zeroed desc gives a count of 0 when the source
    // fails without filling it.
    CdvdTrackDesc desc = {};
    cdvdActiveApi->getTD(0, &desc);
    return s32(desc.lsn);
}

bool CdvdSectorSource::ReadSector(u8* dest, u32 lsn)
{
    const s32 result = cdvdActiveApi->readSector(dest, lsn, s32(CdvdReadMode::UserData));
    // Only sectors that were read successfully reach the dump.
    if (result >= 0) cdvdDumpSector(dest, lsn, IsoFile::sectorSize);
    return result >= 0;
}

// ---------------------------------------------------------------------------------------
// Directory records

IsoFileDescriptor::IsoFileDescriptor(const u8* record)
{
    // ISO 9660 stores these numbers in both byte orders; the little-endian copy comes first and
    // the other is skipped. The caller must have checked that the record holds its whole name, as
    // ReadRecords does.
    lba = discLe32(record + 2);
    size = discLe32(record + 10);
    // The year counts from 1900, so 100 is 2000.
    date.year = record[18] + 1900;
    date.month = record[19];
    date.day = record[20];
    date.hour = record[21];
    date.minute = record[22];
    date.second = record[23];
    // Signed quarter hours in ISO 9660: 36 is nine hours ahead of GMT.
    date.gmtOffset = s8(record[24]);
    flags = record[25];
    const u32 nameLength = record[32];
    // Single bytes 0 and 1 name the directory itself and its parent. As dots they can be looked up
    // like other names.
    if (nameLength == 1 && record[33] == 0)
        name = L".";
    else if (nameLength == 1 && record[33] == 1)
        name = L"..";
    else
        name = bytesToText(record + 33, nameLength);
}

IsoDirectory::IsoDirectory(SectorSource& source, const IsoFileDescriptor& directory) : m_source(source)
{
    ReadRecords(directory);
}

// Appends the directory's records to m_files. Both mounting and opening a subdirectory fill their
// list through it.
void IsoDirectory::ReadRecords(const IsoFileDescriptor& directory)
{
    IsoFile stream(m_source, directory);
    u32 remaining = directory.size;
    // Each check below ends the directory; the records before the bad one stay.
    auto stop = [&](const wxChar* reason) {
        MainConsole.WriteError(L"(IsoFS) Directory at sector 0x%x: %s at byte %u; the rest is skipped.",
                               directory.lba, reason, stream.getOffset());
    };
    // remaining falls by record lengths only, not by the zero fill skipped below, so the end of
    // the stream must also end the loop.
    while (remaining >= 4 && !stream.eof()) {
        // The length is one byte, so the longest record, 255 bytes, fits.
        u8 record[256];
        record[0] = stream.readByte();
        if (stream.readFailed()) return stop(L"sector read failed");
        if (record[0] == 0) {
            // The rest of this sector holds no record.
            const u32 inSector = stream.getOffset() % IsoFile::sectorSize;
            // A zero read at offset 2000 leaves the stream at 2001, and 47 more bytes lead to the
            // next sector at 2048. A remainder of 0 means the zero was the sector's last byte.
            if (inSector != 0) {
                u8 skip[IsoFile::sectorSize];
                stream.read(skip, IsoFile::sectorSize - inSector);
            }
            continue;
        }
        const u32 length = record[0];
        // Comes before the record is read: the fixed fields and a one-byte name need 34 bytes.
        if (length < IsoFileDescriptor::minRecordLength) return stop(L"record shorter than 34 bytes");
        if (length > remaining) return stop(L"record longer than the rest of the directory");
        remaining -= length;
        if (stream.read(record + 1, length - 1) != length - 1)
            return stop(L"record cut off by the directory's end");
        if (stream.readFailed()) return stop(L"sector read failed");
        // The name starts at byte 33: a record of 34 bytes has room for one character, and a name
        // length of 2 ends the directory.
        if (33u + record[32] > length) return stop(L"name runs past the record");
        m_files.emplace_back(record);
    }
}

// Compares exactly, case included, and returns the first match; a missing name throws instead of
// giving an index.
int IsoDirectory::GetIndexOf(const wxString& name) const
{
    for (size_t i = 0; i < m_files.size(); ++i)
        if (m_files[i].name == name) return int(i);
    throw Exception::FileNotFound(name);
}

const IsoFileDescriptor& IsoDirectory::GetEntry(const wxString& name) const
{
    return m_files[GetIndexOf(name)];
}

// A bad index throws from at(); a negative one turns into a huge size_t and does the same.
const IsoFileDescriptor& IsoDirectory::GetEntry(int index) const
{
    return m_files.at(size_t(index));
}

IsoFileDescriptor IsoDirectory::FindFile(const wxString& path) const
{
    // Disc paths name their device first, as the console's loader writes them.
    wxString rest = path;
    const size_t colon = rest.find(L':');
    const size_t separator = rest.find_first_of(L"/\\");
    // A colon counts as the device's end only before the first separator: "cdrom0:\A\B" becomes
    // "\A\B", while "A/B:C" stays whole.
    if (colon != wxString::npos && (separator == wxString::npos || colon < separator))
        rest = rest.substr(colon + 1);

    std::vector<wxString> parts;
    wxString part;
    for (wxChar c : rest) {
        if (c == L'/' || c == L'\\') {
            // Leading and doubled separators give empty parts, which are skipped.
            if (!part.IsEmpty()) parts.push_back(part);
            part.Clear();
        } else {
            part += c;
        }
    }
    const wxString finalName = part;

    const IsoDirectory* current = this;
    std::unique_ptr<IsoDirectory> owned;
    IsoFileDescriptor found;
    for (const wxString& folder : parts) {
        // found is a copy, so it survives when the directory it came from is freed as owned is
        // replaced.
        found = current->GetEntry(folder);
        if (!found.IsDir()) throw Exception::FileNotFound(path);
        owned = std::make_unique<IsoDirectory>(m_source, found);
        current = owned.get();
    }
    // A path that ends in a separator has no final name and returns its last folder.
    if (!finalName.IsEmpty()) return current->GetEntry(finalName);
    return found;
}

// ---------------------------------------------------------------------------------------
// Mounting

IsoFileSystem::IsoFileSystem(SectorSource& source) : IsoDirectory(source)
{
    bool havePrimary = false;
    IsoFileDescriptor root;
    // A negative count becomes 0, so no block is scanned and mounting ends in the exception below.
    const u32 sectorCount = u32(source.GetSectorCount() < 0 ? 0 : source.GetSectorCount());
    // ISO 9660 leaves the first 16 blocks to the system. The scan ends at the terminator, type
    // 255, at a block it cannot read or recognise, or at the end of the disc; a primary descriptor
    // found by then is still used.
    for (u32 block = 16; block < sectorCount; ++block) {
        u8 sector[IsoFile::sectorSize] = {};
        if (!source.ReadSector(sector, block)) {
            MainConsole.WriteError(L"(IsoFS) Cannot read the volume descriptor at block 0x%x", block);
            break;
        }
        if (std::memcmp(sector + 1, "CD001", 5) != 0) {
            MainConsole.WriteError(L"(IsoFS) Invalid partition descriptor encountered at block 0x%x: '%s'",
                                   block, bytesToText(sector + 1, 5).wc_str());
            break;
        }
        const u8 descriptorType = sector[0];
        if (descriptorType == 255) break;
        // The breaks inside leave only the switch, so the scan goes on to the next block.
        switch (descriptorType) {
        case 0:
            break; // boot record
        case 1:
            // The root's directory record is embedded in the primary descriptor at byte 156.
            root = IsoFileDescriptor(sector + 156);
            havePrimary = true;
            break;
        case 2:
            // Only the kind is recorded; the root still comes from the primary descriptor.
            m_kind = kindJoliet;
            break;
        default:
            MainConsole.WriteError(L"(IsoFS) Unknown partition type ID=%d, encountered at block 0x%x",
                                   int(descriptorType), block);
            break;
        }
    }
    if (!havePrimary)
        throw Exception::FileNotFound(L"IsoFileSystem")
            .SetDiagnosticText(L"IsoFS could not find the root directory on the ISO image.");
    ReadRecords(root);
}

wxString IsoFileSystem::KindName(int kind)
{
    switch (kind) {
    case kindIso9660:
        return L"ISO9660";
    case kindJoliet:
        return L"Joliet";
    default:
        return wxString::Format(L"Unrecognized Code (0x%x)", kind);
    }
}

// ---------------------------------------------------------------------------------------
// File streams

IsoFile::IsoFile(SectorSource& source, const IsoFileDescriptor& file) : m_source(source), m_file(file)
{
    Init();
}

IsoFile::IsoFile(const IsoDirectory& directory, const wxString& path)
    : m_source(directory.GetReader()), m_file(directory.FindFile(path))
{
    Init();
}

IsoFile::IsoFile(SectorSource& source, const wxString& path)
    : m_source(source), m_file(findInRoot(source, path))
{
    Init();
}

// Loads the first sector ahead, so later steps only act when the buffer runs out. An empty file
// reads nothing.
void IsoFile::Init()
{
    m_offset = 0;
    m_length = m_file.size;
    m_sector = m_file.lba;
    m_bufferPos = 0;
    m_readFailed = false;
    if (m_length > 0) ReadSector(m_sector);
}

// A failure is only recorded here, and reading goes on with the old bytes; callers must ask
// readFailed, as ReadRecords does. The flag stays set until Init.
void IsoFile::ReadSector(u32 lsn)
{
    // A failed read keeps the previous sector's bytes, whatever the source wrote meanwhile.
    u8 sector[sectorSize];
    if (m_source.ReadSector(sector, lsn))
        std::memcpy(m_buffer, sector, sectorSize);
    else
        m_readFailed = true;
}

// Called before bytes are needed, not after the buffer is used up, so reading a file to its exact
// end does not load the sector behind it.
void IsoFile::NextSectorIfNeeded()
{
    if (m_bufferPos < s32(sectorSize)) return;
    ReadSector(++m_sector);
    m_bufferPos -= sectorSize;
}

u32 IsoFile::read(void* dest, u32 count)
{
    u8* out = static_cast<u8*>(dest);
    // Relies on m_offset not being above m_length, or the difference would wrap. A request beyond
    // the end is shortened, and at the end the result is 0.
    const u32 left = m_length - m_offset;
    if (count > left) count = left;
    u32 total = 0;
    while (total < count) {
        NextSectorIfNeeded();
        // From position 2000, a read of 100 bytes takes 48 from this sector and 52 from the next.
        u32 n = sectorSize - u32(m_bufferPos);
        if (n > count - total) n = count - total;
        std::memcpy(out + total, m_buffer + m_bufferPos, n);
        m_bufferPos += s32(n);
        m_offset += n;
        total += n;
    }
    return total;
}

u8 IsoFile::readByte()
{
    // Unlike read, which returns a short count, this throws at the end of the file.
    if (m_offset >= m_length) throw Exception::EndOfStream();
    NextSectorIfNeeded();
    ++m_offset;
    return m_buffer[m_bufferPos++];
}

// Stops at a zero, line feed or carriage return, which is consumed but not returned, so a CR LF
// pair yields the line and then an empty one. endOffset is a position in the file, not a length.
std::string IsoFile::readLine(u32 endOffset)
{
    // Room for a line of text once the line has a first character: an empty line, as each byte
    // of a stretch of zeros reads, allocates nothing.
    std::string line;
    while (!eof() && m_offset < endOffset) {
        const u8 c = readByte();
        if (c == 0 || c == '\n' || c == '\r') break;
        if (line.empty()) line.reserve(512);
        line += char(c);
    }
    return line;
}

// Goes back to the start by reading the first sector again, which also clears an earlier read
// failure.
void IsoFile::reset()
{
    Init();
}
