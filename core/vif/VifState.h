// Stand-in for the VIF command processors' state: the fields that the EE's register pages, FIFO
// windows and DMA event handlers read and write. The VIF subsystem replaces it.
#pragma once

#include "Utilities/Dependencies.h"

struct VifState {
    // The ROW and COL registers live here, not in the register image.
    u32 row[4];
    u32 col[4];
    u32 code;        // current command word
    u32 cmd;         // VIF command in progress, 0 when none
    bool done;       // the transfer has no more tags to follow
    bool stalled;    // stopped by STP, a mark or an interrupt
    bool inProgress; // quadwords of the current tag are still to move
    u32 irq;         // pending VIF interrupts
    bool waitForVu;  // a command waits for the VU to finish
    bool waitForGif; // VIF1: a command waits for GIF path 2
    u32 offset;      // word offset inside the current quadword
    u32 gsDownload;  // VIF1: quadwords still to download from the GS
    u32 cycles;      // accumulated transfer cycles
};
inline VifState vif0State;
inline VifState vif1State;

inline VifState& vifState(int unit)
{
    return unit ? vif1State : vif0State;
}
