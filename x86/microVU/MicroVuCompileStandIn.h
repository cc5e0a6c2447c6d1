// Stand-in for the block compiler until the VU instruction translators exist (see
// MicroVuCompileStandIn.cpp).
#pragma once

#include "x86/microVU/MicroVuUnit.h"

// While the compiler translates no instruction the providers run their units' programs on the VU
// interpreter, so that a machine with microVU chosen still runs its VU programs right; the tests
// of the recompiler's frame turn this off to run the stand-in blocks.
inline bool mvuStandInInterprets = true;

// Pairs one block covers (at least 1); the block ends the program after them.
inline u32 mvuStandInPairs = 1;
// Blocks compiled since the program started.
inline u32 mvuStandInCompiles = 0;
// When set, emits the block's code instead of the program end; tpc is where the end would go.
inline void (*mvuStandInProbe)(MicroVuUnit& unit, u32 tpc) = nullptr;

// Flags, Q and (VU1) P written back, TPC, the busy bit cleared (kept for VU1 on the VU1 thread)
// and the jump to the exit routine.
void mvuStandInProgramEnd(MicroVuUnit& unit, u32 tpc);
