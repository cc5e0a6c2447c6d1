// Copies between a linear buffer and a small memory that wraps at its end (the scratchpad, a VU
// memory), so that no block leaves the memory it starts in, however long it is: a block longer
// than the memory goes round it again.
#pragma once

#include <algorithm>
#include <cstring>

#include "Utilities/Dependencies.h"

inline void wrappedRead(const u8* base, u32 size, u32 offset, void* out, u32 bytes)
{
    u8* to = static_cast<u8*>(out);
    offset %= size;
    while (bytes) {
        const u32 n = std::min(bytes, size - offset);
        std::memmove(to, base + offset, n);
        to += n;
        bytes -= n;
        offset = 0;
    }
}

inline void wrappedWrite(u8* base, u32 size, u32 offset, const void* in, u32 bytes)
{
    const u8* from = static_cast<const u8*>(in);
    offset %= size;
    while (bytes) {
        const u32 n = std::min(bytes, size - offset);
        std::memmove(base + offset, from, n);
        from += n;
        bytes -= n;
        offset = 0;
    }
}

// Calls clear(offset, bytes) for the part of a wrapping block that lies in the memory: at most
// two pieces, together at most the memory's size.
template <typename Clear> void wrappedRanges(u32 size, u32 offset, u32 bytes, Clear clear)
{
    offset %= size;
    bytes = std::min(bytes, size);
    const u32 first = std::min(bytes, size - offset);
    clear(offset, first);
    if (bytes > first) clear(0, bytes - first);
}
