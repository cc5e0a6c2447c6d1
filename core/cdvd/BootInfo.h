// The boot program's identity: the executable that SYSTEM.CNF names, or a host ELF, read whole,
// checked and identified by CRC, entry point and disc serial. These key the game database, the
// patches and the savestate names.
#pragma once

#include "Utilities/Dependencies.h"
#include "Utilities/SafeArray.h"

class IsoFile;

static const u32 bootElfEntryNone = 0xffffffff;

// Entry point of the boot executable, bootElfEntryNone when none is known. The EE core's reset
// empties all four.
inline u32 bootElfEntry = bootElfEntryNone;
// XOR of the executable's whole 32-bit words.
inline u32 bootElfCrc;
// Such as SLES-51234; kept when a boot name does not have the serial's form.
inline wxString bootDiscSerial;
// The name that was last loaded: a request for the same name does nothing.
inline wxString bootElfName;

// Files of this size or more are refused.
static const s64 elfImageMaxSize = 268435456;

// The executable in memory, its headers checked.
class ElfImage
{
public:
    // A host file of the given size (-1 when missing).
    ElfImage(const wxString& name, s64 size);
    // A file of the disc in the drive.
    ElfImage(const wxString& name, IsoFile& file);
    virtual ~ElfImage() = default;

    u32 ComputeCrc() const;
    // bootElfEntryNone when the file is too short to hold the field.
    u32 GetEntry() const;
    u32 GetSize() const { return u32(m_data.GetLength()); }
    // The ELF header: the start of the file's bytes.
    const u8* Header() const { return m_data.GetPtr(); }
    // Null when there is none, or when the table does not fit in the file.
    const u8* ProgramHeaders() const { return m_programHeaders; }
    const u8* SectionHeaders() const { return m_sectionHeaders; }
    const wxString& GetName() const { return m_name; }
    bool IsFromDisc() const { return m_fromDisc; }

private:
    void CheckSize(s64 size) const;
    void ApplyHeaders();
    void ListHeader() const;
    // Little-endian header fields; 0 for a field the file does not hold.
    bool Holds(u32 offset, u32 bytes) const { return u64(offset) + bytes <= u64(GetSize()); }
    u32 Field16(u32 offset) const;
    u32 Field32(u32 offset) const;

    SafeArray<u8> m_data;
    const u8* m_programHeaders = nullptr;
    const u8* m_sectionHeaders = nullptr;
    wxString m_name;
    bool m_fromDisc;
};

// Reads SYSTEM.CNF of the disc in the drive: 0 no game, 1 a PS1 disc, 2 a PS2 disc, whose boot
// file's name it stores.
int GetElfName(wxString& name);

// Fills the four boot values from the disc's boot file (an empty path) or from the given path:
// "host:" and a host path, or a disc path. A PS1 disc and a missing boot file are raised in the
// running machine through the active EE engine.
void cdvdLoadBootElfInfo(const wxString& path);
