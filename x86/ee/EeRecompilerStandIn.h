// Stand-in for the EE recompiler's provider table: its memory reservation can be told to fail,
// its cache size is held in megabytes, and every other slot is the interpreter's, so that a
// machine set up for the recompiler still runs. The EE recompiler replaces it.
#pragma once

#include <string>
#include <vector>

#include "core/ee/EeCpuProvider.h"

extern const EeCpuProvider eeRecompilerCpu;

namespace EeRecompilerStandIn
{
enum class ReserveFailure { None, RuntimeError, OutOfMemory };
// What the next ReserveMemory throws.
inline ReserveFailure reserveFailure = ReserveFailure::None;
// Throws a standard exception from ReleaseMemory, once.
inline bool releaseThrowsStd = false;
// The code-cache size in megabytes.
inline u32 cacheMb = 64;
// "reserve", "release", "reset", in order.
inline std::vector<std::string> calls;
} // namespace EeRecompilerStandIn
