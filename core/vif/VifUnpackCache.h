// Per-unit unpack records: the data of an unpack received so far, and the cache of compiled
// unpack programs keyed by the unpack's shape.
#pragma once

#include <cstddef>

#include "Utilities/Dependencies.h"

class CodeCacheReserve;

// Everything a compiled unpack program depends on; bytes 0-11 are compared.
struct VifBlockKey {
    u8 num;      // NUM register, low 8 bits (0 stands for 256)
    u8 upkType;  // USN << 5 | (command & 0x1f): mask bit and vn/vl
    u8 mode;     // MODE register, low byte
    u8 cl;       // CYCLE.CL
    u32 mask;    // MASK when the mask bit is set or CL < WL, else 0
    u8 wl;       // CYCLE.WL
    u8 zero[3];  // always 0
    u32 program; // address of the compiled program, not compared
};
static_assert(sizeof(VifBlockKey) == 16);
static_assert(offsetof(VifBlockKey, mask) == 4 && offsetof(VifBlockKey, wl) == 8);
static_assert(offsetof(VifBlockKey, program) == 12);

struct VifBlockBucket {
    u32 count;
    VifBlockKey* keys;
};

// The partial buffer holds the largest unpack (256 quadwords), so that an unpack split over
// several blocks runs from one contiguous source.
static const u32 vifPartialBufferBytes = 4096;

struct alignas(16) VifUnpackCache {
    VifBlockKey key;
    alignas(16) u8 partialBuffer[vifPartialBufferBytes];
    u32 partialBytes;
    u32 reserved;
    u32 reserveSizeMb = 8; // the code reserve's size in MB
    CodeCacheReserve* codeReserve;
    u8* writePos;
    VifBlockBucket* buckets;
    u32 programCount;
    u32 unit;
};
static_assert(offsetof(VifUnpackCache, partialBuffer) == 16);
static_assert(offsetof(VifUnpackCache, partialBytes) == 16 + vifPartialBufferBytes);
static_assert(offsetof(VifUnpackCache, unit) == 0x102c);

inline VifUnpackCache vifUnpackCache0;
inline VifUnpackCache vifUnpackCache1;

inline VifUnpackCache& vifUnpackCache(int unit)
{
    return unit ? vifUnpackCache1 : vifUnpackCache0;
}
