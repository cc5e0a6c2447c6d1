// DMA channels 8 and 9: SPR0 copies out of the 16 KB scratchpad, SPR1 into it, in normal, chain
// and interleave mode. SPR0 also fills the MFIFO ring that the VIF1 or GIF channel drains, and
// tells the drain how much it added. A step moves its whole block at once; the channel's event
// follows after the block's bus time. Core thread.
#pragma once

#include "Utilities/Dependencies.h"

class StateBuffer;

struct SprDmaState {
    bool spr0Finished = false; // the current block is SPR0's last
    bool spr1Finished = false;
    u32 mfifoTransferred = 0; // quadwords SPR0 put into the ring and has not announced yet
};
inline SprDmaState sprDmaState;

// Where a scratchpad channel reaches a guest address.
enum class SprDmaArea : u8 { None, Scratchpad, Memory, Vu0Data, Vu1Micro, Vu1Data };

// The scratchpad and the VU memories are small rings of their own: a block that starts in one
// stays inside it, its offset wrapping. Everything else goes through the DMA controller's view of
// memory from address, which bounds each copy by the area it runs through.
struct SprDmaTarget {
    SprDmaArea area;
    u8* host; // the byte at the address; null when nothing answers there
    u8* base; // a wrapping area: its first byte and its size
    u32 size;
    u32 offset;  // a wrapping area: the address's offset in it
    u32 address; // Memory: the address as the DMA controller takes it
};

// The target of a channel's MADR or TADR. VU memory first waits for the VU1 thread when it runs;
// an address that reaches nothing is reported on the main console.
SprDmaTarget SPRdmaGetAddr(u32 address, bool write);

// Channel starts: CHCR.STR set, or the DMAC's deferred start.
void dmaStartSPR0();
void dmaStartSPR1();
// Events 8 and 9.
void dmaIrqSPR0();
void dmaIrqSPR1();

// The "SPRdma" savestate section.
void sprSectionFreeze(StateBuffer& state);
