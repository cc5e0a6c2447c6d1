// Stand-in for the DMA channels of the GS data paths (GIF, SPR, SIF) and the MFIFO steps:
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

// Steps run by the event test: the non-MFIFO GIF step (from event 2), events 8-11.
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
inline void dmaIrqVIF1Mfifo()
{
    UnitStandIn::record("dmaIrqVIF1Mfifo");
}
inline void dmaIrqGIFMfifo()
{
    UnitStandIn::record("dmaIrqGIFMfifo");
}

// The SIF transfer loops; each records SBUS_F240 as it stood while it ran.
inline void sifTransferIopToEe()
{
    UnitStandIn::record("sifTransferIopToEe", *eeHwRegWord(0x1000f240));
}
inline void sifTransferEeToIop()
{
    UnitStandIn::record("sifTransferEeToIop", *eeHwRegWord(0x1000f240));
}

// The state records of SIF0 and SIF1.
inline u8 sifStateBlocks[2][560];
