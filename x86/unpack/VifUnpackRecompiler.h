// The unpack recompiler: every complete UNPACK runs as one compiled program, kept per unit in a
// cache keyed by the unpack's shape, in an 8 MB code reserve of its own: the VIF's unpack engine,
// which the CPU providers install. Unpacks whose writes would leave the unit's VU data memory it
// leaves to the VIF's wrapping interpreter.
#pragma once

#include "core/vif/VifState.h"
#include "core/vif/VifUnpack.h"
#include "core/vif/VifUnpackCache.h"

// Bucket table size; a key's bucket is its first word ANDed with the mask.
static const u32 vifBucketCount = 0x4000;
static const u32 vifBucketMask = 0x3fff;
// A compile that starts this close to the reserve's end resets the cache first.
static const u32 vifCacheLimitMargin = 0x40000;

// Creates the unit's reserve object on first use and reserves its address range (the size in
// the record, 8 MB by default; VIF0 preferably at 0x36000000, VIF1 at 0x38000000, elsewhere
// when that range is taken). Throws Exception::OutOfMemory when nothing can be reserved.
void vifUnpackCacheReserve(int unit);
// Empties every bucket, decommits the code and starts emitting at the reserve's start. In MTVU
// mode VIF1's programs may be running on the VU1 thread: that thread goes idle first.
void vifUnpackCacheReset(int unit);
// Decommits the code and deletes the bucket table and the reserve.
void vifUnpackCacheRelease(int unit);

// Runs one complete unpack of the unit from src (the block or the partial buffer) with the
// unit's state and registers as vifUnpackTargets names them, as the compiled program, and
// returns true; false, with nothing run, without a reserve, for a format or CYCLE that writes
// nothing, and where the writes would leave the unit's data memory. Leaves NUM 0 and dataPos and
// cycle where the interpreter leaves them.
bool vifUnpackRunCompiled(int unit, const u8* src);
// The same for VIF1 with regs, the VU1 thread's register copy in MTVU mode (the one that
// vifUnpackTargets[1] points at together with its state copy).
bool vifUnpackRecompiled(VifRegisterBlock& regs, const u8* src);
// vifUnpackRunCompiled, and vifUnpackCacheReset at the VIF's reset.
extern const VifUnpackEngine vifUnpackRecompilerEngine;
// Compiles nothing, so that the interpreter loop runs every unpack: for a machine built without
// the CPU providers, which still needs the loop's generated routines.
extern const VifUnpackEngine vifUnpackInterpreterEngine;
// Installs vifUnpackInterpreterEngine where no engine is installed, before a machine's reset.
void vifUnpackEnsureEngine();

// The key of the unit's current unpack, as vifUnpackExecute builds it.
VifBlockKey vifUnpackMakeKey(const VifState& vif, const VifRegisterBlock& regs);
// The program of a key in the unit's cache, or null.
const VifBlockKey* vifUnpackLookup(const VifUnpackCache& cache, const VifBlockKey& key);
// Compiles the key's program at the cache's write position and appends the key (with the
// program's address) to its bucket; returns the stored key.
const VifBlockKey* vifUnpackCompile(VifUnpackCache& cache, const VifBlockKey& key);
// Bytes from the destination to the end of the last quadword the unpack writes or skips.
u32 vifUnpackSpanBytes(u32 num, u32 cl, u32 wl);
