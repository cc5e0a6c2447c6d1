// A read-only ISO9660 reader over any source of 2048-byte sectors: the volume descriptors, the
// directory tree, and files read as byte streams. Names compare exactly as stored, ";1" included.
#pragma once

#include <string>
#include <vector>

#include "Utilities/Dependencies.h"

class SectorSource
{
public:
    virtual s32 GetSectorCount() = 0;
    // dest holds 2048 bytes.
    virtual bool ReadSector(u8* dest, u32 lsn) = 0;
    virtual ~SectorSource() = default;
};

// The disc in the drive, through the active source; every sector read goes to the block dump.
class CdvdSectorSource : public SectorSource
{
public:
    s32 GetSectorCount() override;
    bool ReadSector(u8* dest, u32 lsn) override;
};

// One directory record.
struct IsoFileDescriptor {
    struct {
        s32 year; // the record's year + 1900
        u8 month;
        u8 day;
        u8 hour;
        u8 minute;
        u8 second;
        s8 gmtOffset; // in 15-minute units
    } date = {};
    u32 lba = 0;
    u32 size = 0;
    s32 flags = 0;
    wxString name;

    static constexpr s32 flagDirectory = 0x02;
    // The smallest record: the fixed fields and a one-byte name.
    static constexpr u32 minRecordLength = 34;

    IsoFileDescriptor() = default;
    // A record that its caller has checked: at least 34 bytes, the name inside.
    explicit IsoFileDescriptor(const u8* record);
    bool IsDir() const { return (flags & flagDirectory) != 0; }
};

class IsoDirectory
{
public:
    // Reads the directory's records.
    IsoDirectory(SectorSource& source, const IsoFileDescriptor& directory);
    virtual ~IsoDirectory() = default;

    // Exact, case-sensitive; throws Exception::FileNotFound naming the name.
    int GetIndexOf(const wxString& name) const;
    const IsoFileDescriptor& GetEntry(const wxString& name) const;
    const IsoFileDescriptor& GetEntry(int index) const;
    size_t GetCount() const { return m_files.size(); }
    // Components separated by "/" or "\"; a leading device name ("cdrom0:") is not a folder.
    IsoFileDescriptor FindFile(const wxString& path) const;
    SectorSource& GetReader() const { return m_source; }

protected:
    explicit IsoDirectory(SectorSource& source) : m_source(source) {}
    void ReadRecords(const IsoFileDescriptor& directory);

    SectorSource& m_source;
    std::vector<IsoFileDescriptor> m_files;
};

// The root directory, found through the volume descriptors.
class IsoFileSystem : public IsoDirectory
{
public:
    static constexpr int kindIso9660 = 1;
    static constexpr int kindJoliet = 2;

    // Throws Exception::FileNotFound when there is no primary volume descriptor.
    explicit IsoFileSystem(SectorSource& source);

    int GetKind() const { return m_kind; }
    static wxString KindName(int kind);

private:
    int m_kind = kindIso9660;
};

class IsoFile
{
public:
    static constexpr u32 sectorSize = 2048;

    IsoFile(SectorSource& source, const IsoFileDescriptor& file);
    IsoFile(const IsoDirectory& directory, const wxString& path);
    IsoFile(SectorSource& source, const wxString& path);
    virtual ~IsoFile() = default;

    // Bytes copied; fewer than asked only at the end of the file.
    u32 read(void* dest, u32 count);
    // Throws Exception::EndOfStream at the end.
    u8 readByte();
    // Up to a NUL, LF or CR byte (not stored), the end of the file or the offset endOffset.
    std::string readLine(u32 endOffset = 0xffffffff);
    u32 getLength() const { return m_length; }
    bool eof() const { return m_offset == m_length; }
    void reset();
    // Whether a sector read failed since construction or the last reset: the buffer then holds
    // an earlier sector's bytes.
    bool readFailed() const { return m_readFailed; }
    u32 getOffset() const { return m_offset; }

private:
    void Init();
    void ReadSector(u32 lsn);
    void NextSectorIfNeeded();

    SectorSource& m_source;
    IsoFileDescriptor m_file;
    u32 m_offset = 0;
    u32 m_length = 0;
    u32 m_sector = 0;
    u8 m_buffer[sectorSize] = {};
    s32 m_bufferPos = 0;
    bool m_readFailed = false;
};
