// DMA channel 2: memory into GIF path 3, in normal and chain mode with the call stack, stall
// control and tag interrupts, and its MFIFO form, which drains the ring that SPR0 fills. It runs
// in steps on the EE event scheduler (event 2, event 11 for the MFIFO), on the core thread.
#pragma once

#include "Utilities/Dependencies.h"

class StateBuffer;

// MFIFO state flags.
namespace GifMfifoFlag
{
enum : u32 {
    Done = 1u << 0,   // no more tags
    TagEnd = 1u << 1, // the last tag ended the chain or asked for an interrupt
    Empty = 1u << 4,  // the ring ran dry
};
}

struct GifDmaState {
    u32 mfifoFlags = 0;
    u32 spare = 0;             // saved, cleared at an MFIFO end without tag IRQ; nothing reads it
    bool path3Finished = true; // the transfer has no further tag
    bool mfifoTagIrq = false;  // the last MFIFO tag carried IRQ with TIE
    u32 transferCycles = 0;    // charged for the current step: 2 per tag, 2 per quadword
    u32 stallCycles = 0;       // kept while the channel waits for the stall address
    u32 mfifoCycles = 0;
};
inline GifDmaState gifDmaState;

// Channel start: CHCR.STR set, or the DMAC's deferred start.
void dmaStartGIF();
// Event 2: path 3 leaving Wait, then gifDmaEvent; also run when path 3 is unmasked.
void gifDmaInterrupt();
// Event 2 without its path-3 wait step (the event handler runs that first).
void gifDmaEvent();
// One step of a normal or chain transfer.
void dmaIrqGIF();
// Event 11.
void dmaIrqGIFMfifo();
// MFIFO step; n > 0 when SPR0 has just put n quadwords into the ring.
void mfifoGifTransfer(u32 n);

// MADR += n quadwords, QWC -= n (TADR follows MADR after a cnt tag).
void incGifAddr(u32 n);
// Hands n quadwords to path 3; returns the quadwords path 3 took (MADR and QWC advanced by them).
u32 gifWriteQwc(u32 n, const void* data);
// True when path 3 can take data now; otherwise retries event later unless path 3 is masked
// and idle (its unmasking restarts the channel).
bool gifCheckPath3(u32 event);
// Moves QWC quadwords from MADR; returns the quadwords taken.
u32 gifChainTransfer();

// The MFIFO ring over D_RBOR / D_RBSR.
u32 gifMfifoRingAddress(u32 address);
u32 gifMfifoQwcAvailable(u32 address);

void gifDmaReset();
// The "GIFdma" savestate section.
void gifDmaSectionFreeze(StateBuffer& state);
