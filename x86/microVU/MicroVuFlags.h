// The four instances of each flag kind: which slot a flag read sees at a cycle, and the slot
// re-ordering at a block link that hands the next block the slots where its own analysis expects
// them.
#pragma once

#include "x86/microVU/MicroVuUnit.h"

struct MvuFlagSlotInfo {
    bool update;
    bool updateNonSticky; // status only: the non-sticky bits are read by someone
    u8 writeSlot;
    u8 lastSlot;
    u8 readSlot;
};

// Per slot the cycle from which its value is valid; -1: never valid in this block.
struct MvuFlagTimeline {
    s32 statusAt[4];
    s32 macAt[4];
    s32 clipAt[4];
    s32 cycles;
};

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
