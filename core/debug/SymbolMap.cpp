/*
 * Finds names by a linear scan, so the entries need no sorting, and a null array or a count below
 * one yields null.
 */
#include "core/debug/SymbolMap.h"

SymbolMapEntry* symbolMap = nullptr;
s32 symbolMapCount = 0;

const char* symbolMapFind(u32 address)
{
    if (!symbolMap || symbolMapCount <= 0) return nullptr;
    for (s32 i = 0; i < symbolMapCount; ++i)
        if (symbolMap[i].address == address) return symbolMap[i].name;
    return nullptr;
}

void symbolMapAppendName(std::string& out, u32 address)
{
    if (const char* name = symbolMapFind(address)) out += name;
}
