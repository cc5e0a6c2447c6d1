// The memory-card component, as the plugin manager and the serial ports reach it: a library
// that makes and deletes instances, and an instance's table. The application shell provides the
// component and installs its library here.
#pragma once

#include <cstddef>

#include "Utilities/Dependencies.h"

struct McdSizeInfo {
    u16 sectorSize;
    u16 eraseBlockSizeInSectors;
    u32 mcdSizeInSectors;
    u8 xorChecksum;
};

// Every entry takes the instance first; port and slot select the card file. Entries a
// component does not provide are null. The table is the component's own layout of 29
// pointer-sized entries, of which these eight are used.
struct McdComponentApi {
    void (*Open)(McdComponentApi* self, int flags);
    void (*Close)(McdComponentApi* self);
    void* unused2to14[13];
    s32 (*IsPresent)(McdComponentApi* self, u32 port, u32 slot);
    void (*GetSizeInfo)(McdComponentApi* self, u32 port, u32 slot, McdSizeInfo* out);
    s32 (*Read)(McdComponentApi* self, u32 port, u32 slot, u8* destination, u32 offset, int size);
    s32 (*Save)(McdComponentApi* self, u32 port, u32 slot, const u8* source, u32 offset, int size);
    s32 (*EraseBlock)(McdComponentApi* self, u32 port, u32 slot, u32 offset);
    u64 (*GetChecksum)(McdComponentApi* self, u32 port, u32 slot);
    void* unused21to28[8];
};
static_assert(sizeof(void*) != 4 || sizeof(McdComponentApi) == 116, "29 pointer-sized entries");
static_assert(offsetof(McdComponentApi, Open) == 0 * sizeof(void*), "entry 0");
static_assert(offsetof(McdComponentApi, Close) == 1 * sizeof(void*), "entry 1");
static_assert(offsetof(McdComponentApi, IsPresent) == 15 * sizeof(void*), "entry 15");
static_assert(offsetof(McdComponentApi, GetSizeInfo) == 16 * sizeof(void*), "entry 16");
static_assert(offsetof(McdComponentApi, Read) == 17 * sizeof(void*), "entry 17");
static_assert(offsetof(McdComponentApi, Save) == 18 * sizeof(void*), "entry 18");
static_assert(offsetof(McdComponentApi, EraseBlock) == 19 * sizeof(void*), "entry 19");
static_assert(offsetof(McdComponentApi, GetChecksum) == 20 * sizeof(void*), "entry 20");

struct McdComponentVersion {
    u16 major;
    u16 minor;
    u16 patch;
    u32 revision;
};

// In the order the plugin manager keeps it.
struct McdComponentLibrary {
    const char* (*GetName)();
    McdComponentVersion (*GetVersion)(int type);
    s32 (*Test)(int type);
    // An instance for component type 8, else null.
    McdComponentApi* (*New)(int type);
    void (*Delete)(McdComponentApi* instance);
    // Two entries a component accepts and ignores.
    void (*Reserved1)();
    void (*Reserved2)();
};

// Installed by the application shell before the plugins are loaded.
extern const McdComponentLibrary* mcdComponentLibrary;
