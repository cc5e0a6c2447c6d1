// The savestate frame: which groups and sections a whole machine is made of, in stream order,
// and the names a state goes by.
#pragma once

#include "SystemBase/PluginDesc.h"
#include "Utilities/Dependencies.h"

class NamedInputStream;
class StateBufferSaver;

// Installs the frame under the stream's groups; the core thread does it when it is made.
void sstateInstallFrame();

// The front end's savestates folder; the front end sets it. While it is null, the current folder.
extern wxString (*sstateFolderHook)();

// The full path of a slot's savestate file in the savestates folder.
wxString sstateSlotFileName(int slot);
// The disc serial; else the boot executable's CRC as eight lower-case hex digits; else empty.
wxString sysGameIdText();

// ---------------------------------------------------------------------------------------
// The entries of a savestate archive after its internal structures: the machine's memory images
// and the plugins' freeze data.

// An entry of the archive after the internal structures.
class StateArchiveEntry
{
public:
    virtual ~StateArchiveEntry() = default;
    virtual const char* GetFilename() const = 0;
    // The stream holds the archive's entry, whole.
    virtual void ReadIn(NamedInputStream& reader) = 0;
    // Appends the entry's data to the saver's buffer.
    virtual void WriteOut(StateBufferSaver& saver) = 0;
    virtual bool IsRequired() const = 0;
};

// One guest memory area, byte for byte.
class MemoryImageEntry : public StateArchiveEntry
{
public:
    MemoryImageEntry(const char* name, u8* (*area)(), u32 size) : m_name(name), m_area(area), m_size(size) {}

    const char* GetFilename() const override { return m_name; }
    // An entry shorter than the area loads what it has, and the rest of the area stays.
    void ReadIn(NamedInputStream& reader) override;
    void WriteOut(StateBufferSaver& saver) override;
    bool IsRequired() const override { return true; }
    virtual u8* GetDataPointer() const { return m_area(); }
    virtual u32 GetDataSize() const { return m_size; }

private:
    const char* m_name;
    u8* (*m_area)();
    u32 m_size;
};

// One plugin's freeze data, "Plugin %s.dat"; a plugin without state has no entry.
class PluginStateEntry : public StateArchiveEntry
{
public:
    explicit PluginStateEntry(PluginId pid);

    const char* GetFilename() const override { return m_name; }
    void ReadIn(NamedInputStream& reader) override;
    void WriteOut(StateBufferSaver& saver) override;
    bool IsRequired() const override { return false; }
    PluginId GetPluginId() const { return m_pid; }

private:
    PluginId m_pid;
    char m_name[32];
};

// The nine memory images (0-8), then the plugins in id order (9-15).
const int savestateEntryCount = 16;
extern StateArchiveEntry* const savestateEntries[savestateEntryCount];
