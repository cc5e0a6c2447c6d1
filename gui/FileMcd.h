// The memory-card component that serves the eight card slots (two ports, three more behind each
// multitap) from raw card-image files: 528-byte pages of 512 data and 16 spare bytes, erased to
// 0xFF in blocks of 16 pages. Writes behave as flash: a stored bit only goes from 1 to 0 until its
// block is erased. Files are opened by Open (every resume) and closed by Close (every suspend).
#pragma once

#include <cstddef>
#include <cstdio>

#include <wx/string.h>

#include "SystemBase/McdComponent.h"
#include "Utilities/Dependencies.h"
#include "Utilities/SafeArray.h"

class wxDirName;

static const u32 mcdPageBytes = 528;
static const u32 mcdEraseBlockBytes = 16 * mcdPageBytes;
// What this component writes for a new card: 1,024 erase blocks of 0xFF (8 MB of data).
static const u32 mcdNewCardBlocks = 1024;
// The size in pages reported for a slot without a file.
static const u32 mcdPagesWithoutFile = 0x4000;
static const int mcdSlotCount = 8;

// The port (1 or 2) and multitap slot (2 to 4) of slots 2 to 7.
u32 mcdMultitapPort(u32 slot);
u32 mcdMultitapSlot(u32 slot);

// What opening the cards needs of the application, which installs it: each slot's card file and
// switch, the compression setting, and how the user is told of a slot that had to stay empty.
// Without it every slot stays empty.
struct McdFileHooks {
    wxString (*slotPath)(int index);
    bool (*slotEnabled)(int index);
    bool (*compress)();
    // The text names the path; the index is the slot's 0-7.
    void (*reportSlotProblem)(const wxString& text, int index);
};
extern const McdFileHooks* mcdFileHooks;

// The slot index 0-7 of (port, multitap slot): slot 0 is the port itself, 2-4 the further
// multitap slots of port 0, 5-7 those of port 1.
u32 mcdSlotIndex(u32 port, u32 slot);

// Where the caller's offset 0 lies in a file of this length: two exact lengths mark images with
// a header before 128 KiB of card data.
u64 mcdDataStart(u64 fileLength);

// Whether name can become a new card file directly inside folder; message gets the verdict.
bool mcdCheckNewCardFileName(const wxString& name, wxString& message, int minimumLength,
                             const wxDirName& folder);

// Writes a new blank card of that many megabytes of card data at path (through a temporary file);
// false when that fails.
bool createMemoryCardFile(const wxString& path, u32 sizeMb);

// The card files of the eight slots; a null stream means the slot has no card.
struct McdFileSet {
    McdFileSet();
    ~McdFileSet();
    McdFileSet(const McdFileSet&) = delete;
    McdFileSet& operator=(const McdFileSet&) = delete;

    void Open();
    void Close();

    bool IsPresent(u32 port, u32 slot) const;
    void GetSizeInfo(u32 port, u32 slot, McdSizeInfo& out) const;
    bool Read(u32 port, u32 slot, u8* destination, u32 offset, int size);
    bool Save(u32 port, u32 slot, const u8* source, u32 offset, int size);
    bool EraseBlock(u32 port, u32 slot, u32 offset);
    u64 GetChecksum(u32 port, u32 slot);

    // Writes a new blank card at path (through a temporary file); false when that fails.
    bool Create(const wxString& path);

    std::FILE* file[mcdSlotCount];
    wxString fileName[mcdSlotCount];
    u8 eraseImage[mcdEraseBlockBytes];
    // The stored bytes that a save merges with; shared by all slots.
    SafeArray<u8> scratch;
};

// The instance: the table comes first, so that the instance pointer is the table pointer the
// callers hand back.
struct Component_FileMcd {
    Component_FileMcd();
    ~Component_FileMcd();
    Component_FileMcd(const Component_FileMcd&) = delete;
    Component_FileMcd& operator=(const Component_FileMcd&) = delete;

    McdComponentApi api;
    McdFileSet* files;
};

extern const McdComponentLibrary fileMcdLibrary;
