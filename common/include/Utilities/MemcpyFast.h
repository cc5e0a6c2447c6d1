// Block primitives used on the hot paths that copy guest memory and register files.
#pragma once

#include <cstring>

#include "Utilities/Dependencies.h"

// Copies size bytes; the blocks must not overlap.
void fastMemCopy(void* dest, const void* src, size_t size);
