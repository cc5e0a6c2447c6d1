// The pipeline analysis of a block: latency counters in the running state advance pair by pair,
// each pair stalls on what it reads, and the instances of Q and P and the delayed FDIV flags and
// XGKICK are placed at their pairs.
#pragma once

#include "x86/microVU/MicroVuUnit.h"

// The analysis clock advances by n cycles (every counter saturates at 0), at the pair
// compile.count: it may get divFlagNow or kickNow, and qLane or pLane flip.
void mvuAdvanceCycles(MicroVuUnit& unit, u32 n);
// The stall of a read: the largest counter of the components it reads.
u8 mvuVfReadStall(const MvuPipeState& state, const MvuVfUse& read);
// A write and a read name the same register and share a lane.
bool mvuVfOverlap(const MvuVfUse& write, const MvuVfUse& read);
// After both ops of the pair were analysed: the stall applied, the pair's conflicts between its
// two ops settled, the new latencies merged.
void mvuSettlePair(MicroVuUnit& unit);
// At the end of the analysis pass: a latency of 1 is used up by the next block's first advance.
void mvuTrimEndState(MicroVuUnit& unit);
