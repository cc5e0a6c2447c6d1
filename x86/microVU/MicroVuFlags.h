// The four instances of each flag kind: which slot a flag read sees at a cycle, and the slot
// re-ordering at a block link that hands the next block the slots where its own analysis expects
// them.
#pragma once

#include <vector>

#include "x86/microVU/MicroVuUnit.h"

// Per slot the cycle from which its value is valid; -1: never valid in this block.
struct MvuFlagTimeline {
    s32 statusAt[4];
    s32 macAt[4];
    s32 clipAt[4];
    s32 cycles;
};

// Status slots 0-3 live in ebx, ebp, esi and edi while generated code runs.
xHostReg32 mvuStatusRegister(u32 slot);
// MAC and clip slot 0-3; a slot number above 3 names the unit's VI[17] or VI[18].
xMemOperand mvuMacSlot(const MicroVuUnit& unit, u32 slot);
xMemOperand mvuClipSlot(const MicroVuUnit& unit, u32 slot);

// The slot with the largest valid cycle not above cycle; ties go to the lower index; 0 when
// none qualifies.
u32 mvuPickFlagSlot(const s32 (&validAt)[4], s32 cycle);

struct MvuSlotOrder {
    u32 slot[4];
    u32 count; // places where the slot differs from the one before, the first included: 1-4
};
// For i = 0..3 the slot picked at cycle + i.
MvuSlotOrder mvuOrderFlagSlots(const s32 (&validAt)[4], s32 cycle);

// At a block link, before the jump: the register cache written back, then the status registers,
// MAC and clip slots that the running state's exactFlags names re-ordered, and Q and P moved to
// lanes 0 and 2.
void mvuEmitBlockExitFlags(MicroVuUnit& unit, const MvuFlagTimeline& timeline);

// The record of the block's i-th pair (from startWord, wrapping).
MvuInstInfo& mvuPairInfo(MicroVuUnit& unit, u32 i);

// After the analysis pass over compile.count pairs: completes the last flag writers for the
// exact kinds, applies the FSSET optimisation and the status speed hack, gives every pair its
// read, write and last slots, and leaves the next slots in the running state's flagSlots.
MvuFlagTimeline mvuPrepareFlags(MicroVuUnit& unit);

// A flag reader at pair compile.count: marks the nearest earlier status writer that issued at
// least 4 cycles before it (a status reader wants its non-sticky bits, a MAC reader its MAC).
void mvuFlagHistorySearch(MicroVuUnit& unit, bool statusReader);

// At a branch pair (compile.wordPc at its upper word): the flag kinds that the code after the
// branch reads within four pairs of a flag write go into the running state's exactFlags.
void mvuScanNextFlagReads(MicroVuUnit& unit);
// The flag scan from a start address (bytes): found becomes 1 at the first flag-writing upper op,
// from then on every pair counts toward the four of the window; start addresses already scanned
// are skipped.
void mvuFlagReadScan(MicroVuUnit& unit, u32 start, u32 seen, u32 found, std::vector<u32>& visited);
