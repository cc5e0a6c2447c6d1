/*
 * Writes zip archives entry by entry and reads them back through the minizip functions, turning
 * failed entry operations into exceptions that name the archive. The writer is itself an output
 * stream: BeginEntry opens an entry, stream writes reach it through OnSysWrite, EndEntry closes it
 * and Finish writes the directory. The reader has one cursor, kept in the library handle: First
 * and Next move it and describe the entry there, and ReadWhole jumps to a described entry by its
 * saved position. Each class closes its handle in the destructor if it still holds one.
 */
#include "gui/ZipArchive.h"

#include <cerrno>
#include <ctime>

#include <unzip.h>
#include <zip.h>

#include "Utilities/Exceptions.h"
#include "Utilities/NamedStreams.h"

namespace
{
[[noreturn]] void throwZipFailure(const wxString& fileName, const wxString& what, int code)
{
    throw Exception::BadStream(fileName).SetDiagnosticText(
        wxString::Format(L"%ls (zip library error %d)", what.wc_str(), code));
}

zip_fileinfo localTimeNow()
{
    // Zeroed as a whole: with dosDate at 0 the library takes the time from tmz_date, and the
    // attribute fields stay 0.
    zip_fileinfo info = {};
    const std::time_t now = std::time(nullptr);
    std::tm local = {};
    localtime_r(&now, &local);
    info.tmz_date.tm_sec = local.tm_sec;
    info.tmz_date.tm_min = local.tm_min;
    info.tmz_date.tm_hour = local.tm_hour;
    info.tmz_date.tm_mday = local.tm_mday;
    info.tmz_date.tm_mon = local.tm_mon;
    // The month counts from 0 in both structures, but the year needs converting: a tm_year of 124
    // becomes 2024.
    info.tmz_date.tm_year = local.tm_year + 1900;
    return info;
}

// The current entry of a reader as a toolkit stream: what the zip library inflates, its
// failures as read errors.
class ZipEntryInputStream : public wxInputStream
{
public:
    explicit ZipEntryInputStream(unzFile unzip) : m_unzip(unzip) {}

protected:
    size_t OnSysRead(void* buffer, size_t size) override
    {
        // Cleared first, so that an errno left by some earlier call is not taken for the cause of
        // a failure here.
        errno = 0;
        const int got = unzReadCurrentFile(m_unzip, buffer, unsigned(size));
        if (got < 0) {
            // A zlib failure (bad data) leaves no errno; a failed read of the file does.
            m_lasterror = wxSTREAM_READ_ERROR;
            return 0;
        }
        if (got == 0) m_lasterror = wxSTREAM_EOF;
        return size_t(got);
    }

private:
    unzFile m_unzip;
};
} // namespace

// ---------------------------------------------------------------------------------------
// Writer

ZipArchiveWriter* ZipArchiveWriter::Create(const wxString& fileName)
{
    zipFile zip = zipOpen64(static_cast<const char*>(fileName.fn_str()), APPEND_STATUS_CREATE);
    return zip ? new ZipArchiveWriter(zip, fileName) : nullptr;
}

ZipArchiveWriter::~ZipArchiveWriter()
{
    // A writer given up on still leaves a closed file behind.
    if (m_zip) zipClose(m_zip, nullptr);
}

void ZipArchiveWriter::BeginEntry(const char* name, bool stored)
{
    // The library keeps a single entry open per archive, so an unfinished one is closed before the
    // next begins.
    if (m_inEntry) EndEntry();
    const zip_fileinfo info = localTimeNow();
    // The final 0 asks for no zip64 block in the local header, so an entry has to stay below
    // 0xffffffff bytes.
    const int result = zipOpenNewFileInZip64(m_zip, name, &info, nullptr, 0, nullptr, 0, nullptr,
                                             stored ? 0 : Z_DEFLATED, stored ? 0 : Z_DEFAULT_COMPRESSION, 0);
    if (result != ZIP_OK) throwZipFailure(m_fileName, L"Cannot start an archive entry.", result);
    m_inEntry = true;
}

void ZipArchiveWriter::EndEntry()
{
    // Cleared before the call, so that neither Finish nor the next BeginEntry closes the same
    // entry again after a failure.
    m_inEntry = false;
    const int result = zipCloseFileInZip(m_zip);
    if (result != ZIP_OK) throwZipFailure(m_fileName, L"Cannot complete an archive entry.", result);
}

void ZipArchiveWriter::Finish()
{
    if (m_inEntry) EndEntry();
    zipFile zip = m_zip;
    // Given up before the close, because zipClose frees the handle even when it reports an error.
    // The destructor then finds null, and later writes fail in OnSysWrite.
    m_zip = nullptr;
    const int result = zipClose(zip, nullptr);
    if (result != ZIP_OK) throwZipFailure(m_fileName, L"Cannot complete the archive's directory.", result);
}

size_t ZipArchiveWriter::OnSysWrite(const void* buffer, size_t size)
{
    if (!m_zip || !m_inEntry) {
        m_lasterror = wxSTREAM_WRITE_ERROR;
        return 0;
    }
    if (zipWriteInFileInZip(m_zip, buffer, unsigned(size)) != ZIP_OK) {
        m_lasterror = wxSTREAM_WRITE_ERROR;
        return 0;
    }
    return size;
}

// ---------------------------------------------------------------------------------------
// Reader

ZipArchiveReader::ZipArchiveReader(const wxString& fileName)
    : m_unzip(unzOpen64(static_cast<const char*>(fileName.fn_str()))), m_fileName(fileName)
{
}

ZipArchiveReader::~ZipArchiveReader()
{
    if (m_unzip) unzClose(m_unzip);
}

bool ZipArchiveReader::First(EntryInfo& info)
{
    return unzGoToFirstFile(m_unzip) == UNZ_OK && Current(info);
}

bool ZipArchiveReader::Next(EntryInfo& info)
{
    // Moves on from wherever the cursor stands, which after a ReadWhole is the entry just read. A
    // library error gives false just as the end of the directory does.
    return unzGoToNextFile(m_unzip) == UNZ_OK && Current(info);
}

bool ZipArchiveReader::Current(EntryInfo& info)
{
    unz_file_info64 file = {};
    char name[1024];
    if (unzGetCurrentFileInfo64(m_unzip, &file, name, sizeof(name), nullptr, 0, nullptr, 0) != UNZ_OK)
        return false;
    unz64_file_pos position = {};
    if (unzGetFilePos64(m_unzip, &position) != UNZ_OK) return false;
    // A longer name is cut to the buffer; no name of a savestate comes near it.
    name[sizeof(name) - 1] = 0;
    info.name = name;
    info.size = file.uncompressed_size;
    // The directory offset and the entry's index together let ReadWhole come back here without
    // walking the directory again.
    info.position[0] = position.pos_in_zip_directory;
    info.position[1] = position.num_of_file;
    return true;
}

void ZipArchiveReader::ReadWhole(const EntryInfo& info, SafeArray<u8>& buffer, u64 keepBytes)
{
    const unz64_file_pos position = {info.position[0], info.position[1]};
    int result = unzGoToFilePos64(m_unzip, &position);
    if (result == UNZ_OK) result = unzOpenCurrentFile(m_unzip);
    if (result != UNZ_OK) throwZipFailure(m_fileName, L"Cannot open an archive entry.", result);

    // Closed on every way out, so that the reader can go on to another entry.
    struct CurrentFile {
        unzFile unzip;
        bool open = true;
        int Close()
        {
            // Marked first, so that the destructor, which covers an exception from the reads
            // below, does not close the entry a second time.
            open = false;
            return unzCloseCurrentFile(unzip);
        }
        ~CurrentFile()
        {
            if (open) unzCloseCurrentFile(unzip);
        }
    } current{m_unzip};

    NamedInputStream stream(m_fileName, new ZipEntryInputStream(m_unzip));
    const u64 kept = keepBytes < info.size ? keepBytes : info.size;
    buffer.ExactAlloc(int(kept));
    if (kept) stream.Read(buffer.GetPtr(), size_t(kept));
    u8 rest[0x4000];
    // The library compares the CRC only once the entry has been read to its end, so the unwanted
    // rest is inflated and dropped. With 100000 bytes and keepBytes of 40000, the remaining 60000
    // go in three chunks of 16384 and a last one of 10848.
    for (u64 left = info.size - kept; left > 0;) {
        const size_t chunk = left < sizeof(rest) ? size_t(left) : sizeof(rest);
        stream.Read(rest, chunk);
        left -= chunk;
    }
    // The entry's last bytes and its CRC are checked when the entry is closed.
    result = current.Close();
    if (result != UNZ_OK)
        throwZipFailure(m_fileName,
                        result == UNZ_CRCERROR ? L"The archive entry fails its CRC check."
                                               : L"Cannot close an archive entry.",
                        result);
}
