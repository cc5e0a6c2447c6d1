// Names of EE code addresses for the disassemblers. Nothing in the program fills the map, so
// every lookup finds nothing until a debugger tool loads one.
#pragma once

#include <string>

#include "Utilities/Dependencies.h"

struct SymbolMapEntry {
    u32 address;
    char name[256]; // NUL-terminated
};
static_assert(sizeof(SymbolMapEntry) == 260);

extern SymbolMapEntry* symbolMap;
extern s32 symbolMapCount;

// The name of the first entry at exactly this address, or null.
const char* symbolMapFind(u32 address);

// Appends that name to out as it stands, or nothing.
void symbolMapAppendName(std::string& out, u32 address);
