// Disc images on the host, presented as numbered blocks in raw-sector layout: plain 2048-byte
// images, raw 2336/2352/2448-byte images (optionally behind a header), images split over several
// numbered files, and block dumps ("BDV2": only the sectors that were read, with an index).
#pragma once

#include <cstdio>
#include <memory>

#include <sys/types.h>

#include "Utilities/Dependencies.h"

// A seekable host file with 64-bit positions; read and write failures throw the stream
// exceptions of the image reader.
class IsoHostFile
{
public:
    IsoHostFile() = default;
    ~IsoHostFile();
    DeclareNoncopyableObject(IsoHostFile);

    // mode "rb" or "wb"; throws the error-number exception "Unable to open the file for %s: %s".
    void Open(const wxString& path, const char* mode);
    void Close();
    bool IsOpen() const { return m_file != nullptr; }
    const wxString& Name() const { return m_name; }
    off_t Size() const;
    // Reads count bytes at position; bytes before the file's start read as 0. Returns the bytes
    // delivered (a short read leaves the rest of dest as it was).
    size_t ReadAt(off_t position, void* dest, size_t count);
    void WriteAt(off_t position, const void* src, size_t count);

private:
    std::FILE* m_file = nullptr;
    wxString m_name;
};

class isoFile
{
public:
    static constexpr int maxParts = 8;
    // The dump writer's plain layout.
    static constexpr s32 flagPlainDump = 0x20;
    static constexpr s32 flagBlockDump = 0x4;
    // The biggest block a caller's buffer holds: a raw sector with its 96 subchannel bytes.
    static constexpr u32 sectorBufferSize = 2448;

    struct Part {
        u32 firstLsn = 0;
        u32 lastLsn = 0;
        wxString partName;
        std::unique_ptr<IsoHostFile> handle;
    };

    isoFile();
    virtual ~isoFile();
    DeclareNoncopyableObject(isoFile);

    void Close();
    // Tests a file: detects the kind without reading a dump's index, computes no block count.
    bool OpenForRead(const wxString& path);
    // The backend's open; throws Exception::BadStream for content it does not recognise.
    void OpenWithErrors(const wxString& path);
    bool DetectType(bool readIndex);
    void DetectParts();
    // dest holds sectorBufferSize bytes.
    void ReadBlock(u8* dest, u32 lsn);

    void blockDumpCreate(const wxString& path);
    bool blockDumpIsOpen() const;
    void blockDumpWriteFormat(u32 newBlockSize, u32 blockCount);
    // size: the bytes the caller delivered, laid out as its read mode delivers them.
    void blockDumpWriteSector(const u8* data, u32 lsn, u32 size);

    wxString filename;
    u32 numParts = 0;
    Part parts[maxParts];
    // 0 not detected, 1 CD (root directory of exactly 2048 bytes), 2 DVD, 3 audio.
    s32 type = 0;
    s32 flags = 0;
    s32 offset = 0;
    s32 blockOffset = 0;
    u32 blockSize = 0;
    u32 blocks = 0;
    std::unique_ptr<u32[]> dumpIndex;
    s32 dumpIndexCount = 0;
    std::unique_ptr<IsoHostFile> outStream;

private:
    void OpenFirstPart(const wxString& path);
    bool ProbeCd001();
    bool ReadDumpHeader();
    void BuildDumpIndex();
    void ReadFromPart(IsoHostFile& file, off_t position, u8* dest);
};

// The image type's name in the open report: "CD", "DVD", "Audio CD", "illegal media".
const wxChar* isoTypeName(s32 type);
