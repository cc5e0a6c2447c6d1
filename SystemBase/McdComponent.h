// The memory-card component, as the plugin manager and the serial ports reach it: a library
// that makes and deletes instances, and an instance's table. The application shell provides the
// component and installs its library here.
#pragma once

#include "Utilities/Dependencies.h"

struct McdSizeInfo {
    u16 sectorSize;
    u16 eraseBlockSizeInSectors;
    u32 mcdSizeInSectors;
    u8 xorChecksum;
};

// Every entry takes the instance first; port and slot select the card file. Entries a
// component does not provide are null.
struct McdComponentApi {
    void (*Open)(McdComponentApi* self, int flags);
    void (*Close)(McdComponentApi* self);
    s32 (*IsPresent)(McdComponentApi* self, u32 port, u32 slot);
    void (*GetSizeInfo)(McdComponentApi* self, u32 port, u32 slot, McdSizeInfo* out);
    s32 (*Read)(McdComponentApi* self, u32 port, u32 slot, u8* destination, u32 offset, int size);
    s32 (*Save)(McdComponentApi* self, u32 port, u32 slot, const u8* source, u32 offset, int size);
    s32 (*EraseBlock)(McdComponentApi* self, u32 port, u32 slot, u32 offset);
    u64 (*GetChecksum)(McdComponentApi* self, u32 port, u32 slot);
};

struct McdComponentLibrary {
    // An instance for component type 8, else null.
    McdComponentApi* (*New)(int type);
    void (*Delete)(McdComponentApi* instance);
};

// Installed by the application shell before the plugins are loaded.
extern const McdComponentLibrary* mcdComponentLibrary;
