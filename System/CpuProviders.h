// The CPU execution engines the machine runs on: clearing their translation caches, and
// shrinking the caches when the host runs short of memory.
#pragma once

#include <atomic>

#include "Utilities/Dependencies.h"

// Reselects the engines and clears every translation cache; only while the core thread is held
// or not started.
void sysFlushAllCodeCaches();

// The memory-pressure callback: each engine's code cache to two thirds of its size, each engine
// reset. On the fault handler's path the faulting thread may be inside an engine, so only the
// sizes are lowered there and the reset is left to the core thread (sysCodeCacheFlushPending).
void sysShrinkCodeCaches();
// The form that the commit routine calls.
void sysShrinkCodeCachesOnPressure(u32 bytes);

// Set by a shrink on the fault path; the core thread flushes at its next held point.
extern std::atomic<bool> sysCodeCacheFlushPending;
