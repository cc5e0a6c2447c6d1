// Stand-in for the SPR DMA channels: what the EE's DMA controller and event test start and
// continue. Each routine records its call. The GS data paths replace it.
// The GIF channel is real (core/gs/GifDma.h).
#pragma once

#include "Utilities/Dependencies.h"
#include "core/gs/GifDma.h"
#include "core/gs/UnitStandInCalls.h"
#include "core/memory/EeHwRegImage.h"

// Channel starts, while the DMAC runs or from the deferred start.
inline void dmaStartSPR0()
{
    UnitStandIn::record("dmaStartSPR0");
}
inline void dmaStartSPR1()
{
    UnitStandIn::record("dmaStartSPR1");
}

// Steps run by the event test: events 8 and 9.
inline void dmaIrqSPR0()
{
    UnitStandIn::record("dmaIrqSPR0");
}
inline void dmaIrqSPR1()
{
    UnitStandIn::record("dmaIrqSPR1");
}
