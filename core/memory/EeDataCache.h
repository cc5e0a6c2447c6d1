// The R5900's 8 KB two-way data cache: 64 sets of two 64-byte lines. Emulated only on request
// and only while the interpreter runs the EE; the VTLB access functions then send accesses of
// cached direct pages here, and the CACHE instruction operates the same state. Writes stay in
// their line until the guest writes the line back.
#pragma once

#include "Utilities/Dependencies.h"
#include "SystemBase/CoreConfig.h"

// Tag bits: 12-31 the line's identity (host address of its page plus 0x80000000), the flags
// below; the other bits are kept as the index-store-tag operation sets them.
static const u32 dcacheTagDirty = 0x40;
static const u32 dcacheTagValid = 0x20;
static const u32 dcacheTagToggle = 0x10; // chooses the next victim
static const u32 dcacheTagIdentity = 0xfffff000;

static const int dcacheSetCount = 64;
static const int dcacheLineSize = 64;

struct EeDataCacheSet {
    u32 tag[2];
    u8 data[2][dcacheLineSize];
};

static_assert(sizeof(EeDataCacheSet) == 136, "a set is two tags and two lines");

extern EeDataCacheSet eeDataCache[dcacheSetCount];

// Set by the CPU provider pack while the EE recompiler is the active engine (it was selected
// and reserved its memory); the data cache is then out of use whatever the option says.
inline bool eeRecompilerInUse = false;

inline bool eeDataCacheInUse()
{
    return coreConfig.Cpu.Recompiler.EnableEECache && !eeRecompilerInUse;
}

// Zeroes every tag and line: at start and after a savestate is loaded.
void eeDataCacheClear();

// Whether an access to address goes through the cache: only with Config bit 16, and then when a
// TLB entry from 1 to 47 has a half in cache mode 3 whose frame range holds the address as it is.
bool eeAddressIsCached(u32 address);

static const int dcacheBypass = -1;
// The way of the address's set that holds its line, filling a victim on a miss, or
// dcacheBypass when the victim is dirty: the access then goes to memory.
int dcacheLookup(u32 address);

// Reads and writes of direct pages (the caller has checked eeAddressIsCached). 128-bit reads
// are two 64-bit reads.
u8 dcacheRead8(u32 address);
u16 dcacheRead16(u32 address);
u32 dcacheRead32(u32 address);
u64 dcacheRead64(u32 address);
void dcacheWrite8(u32 address, u8 value);
void dcacheWrite16(u32 address, u16 value);
void dcacheWrite32(u32 address, u32 value);
void dcacheWrite64(u32 address, u64 value);
void dcacheWrite128(u32 address, const u128* src);

// The CACHE instruction's data-cache operations: operation is the instruction's rt field,
// address its effective address.
void dcacheOperation(u32 operation, u32 address);
