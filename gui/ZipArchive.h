// Zip archives through zlib's own zip library: a writer whose current entry is a toolkit output
// stream, and a reader that walks the directory and reads an entry whole. Both throw exceptions
// of the Exception::BadStream family naming the archive's file.
#pragma once

#include <string>

#include <wx/stream.h>

#include "Utilities/Dependencies.h"
#include "Utilities/SafeArray.h"

// Writes go into the entry begun last; bytes written without an entry fail.
class ZipArchiveWriter : public wxOutputStream
{
public:
    // Null when the file cannot be created.
    static ZipArchiveWriter* Create(const wxString& fileName);
    ~ZipArchiveWriter() override;

    // Stored (method 0) or deflated at zlib's default level; the local time now, no size in advance.
    void BeginEntry(const char* name, bool stored);
    void EndEntry();
    // Writes the directory and closes the file; a failure there is a lost archive and throws.
    void Finish();

    bool IsSeekable() const override { return false; }

protected:
    size_t OnSysWrite(const void* buffer, size_t size) override;

private:
    ZipArchiveWriter(void* zip, const wxString& fileName) : m_zip(zip), m_fileName(fileName) {}

    void* m_zip;
    wxString m_fileName;
    bool m_inEntry = false;
};

class ZipArchiveReader
{
public:
    struct EntryInfo {
        std::string name;
        u64 size;        // uncompressed, as the directory declares it
        u64 position[2]; // the directory's place of the entry, for GoTo
    };

    explicit ZipArchiveReader(const wxString& fileName);
    ~ZipArchiveReader();
    DeclareNoncopyableObject(ZipArchiveReader);

    // False when the file is not a readable zip archive.
    bool IsOk() const { return m_unzip != nullptr; }
    const wxString& FileName() const { return m_fileName; }

    // Walk the directory in archive order; false at its end.
    bool First(EntryInfo& info);
    bool Next(EntryInfo& info);

    // Reads at most keepBytes of the entry into the buffer and the rest into nothing, so that
    // zlib's check of the whole entry's CRC and length runs: a damaged or truncated entry throws
    // Exception::BadStream naming the file. The buffer ends up holding what was kept.
    void ReadWhole(const EntryInfo& info, SafeArray<u8>& buffer, u64 keepBytes);

private:
    bool Current(EntryInfo& info);

    void* m_unzip;
    wxString m_fileName;
};
