// Stand-in for the DMA channels of the GS data paths (GIF, SPR) and the MFIFO steps:
// what the EE's DMA controller and event test start and continue. Each routine records its
// call. The GS data paths replace it.
#pragma once

#include "Utilities/Dependencies.h"
#include "core/gs/UnitStandInCalls.h"
#include "core/memory/EeHwRegImage.h"

// What the GIF channel's event step reads of its transfer: whether path 3's packet has ended,
// and the cycles the transfer has taken.
struct GifDmaStandInState {
    bool path3Finished = true;
    u32 transferCycles = 0;
};
inline GifDmaStandInState gifDmaState;

// Channel starts, while the DMAC runs or from the deferred start.
inline void dmaStartGIF()
{
    UnitStandIn::record("dmaStartGIF");
}
inline void dmaStartSPR0()
{
    UnitStandIn::record("dmaStartSPR0");
}
inline void dmaStartSPR1()
{
    UnitStandIn::record("dmaStartSPR1");
}

// Steps run by the event test: the non-MFIFO GIF step (from event 2), events 8, 9 and 11.
inline void dmaIrqGIF()
{
    UnitStandIn::record("dmaIrqGIF");
}
inline void dmaIrqSPR0()
{
    UnitStandIn::record("dmaIrqSPR0");
}
inline void dmaIrqSPR1()
{
    UnitStandIn::record("dmaIrqSPR1");
}
inline void dmaIrqGIFMfifo()
{
    UnitStandIn::record("dmaIrqGIFMfifo");
}
