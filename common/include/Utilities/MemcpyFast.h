// Block primitives used on the hot paths that copy, compare and clear guest memory, register
// files and recompiler caches, and the hash that keys cached blocks.
#pragma once

#include <cstring>

#include "Utilities/Dependencies.h"

// Copies size bytes; the blocks must not overlap. Copies of 2 KiB and more write around the
// cache, and are visible to other threads when the call returns.
void fastMemCopy(void* dest, const void* src, size_t size);

// False when the blocks are equal, true when they differ. Only whole 8-byte units are
// compared: the bytes past the last multiple of 8 are not looked at.
bool fastMemCompare(const void* a, const void* b, size_t size);

// Clears size bytes; dest must be 16-byte aligned and size a multiple of 16.
void zeroMemorySse(size_t size, void* dest);

// Paul Hsieh's SuperFastHash; 0 for a null pointer or a length of 0 or less.
u32 computeSuperFastHash(const u8* data, int length);
