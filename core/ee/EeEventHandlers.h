// Stand-in for the handlers of the scheduled events: the DMA channels, the IPU, the SPR and
// MFIFO channels and the VIF/VU handshakes. Until their units exist each handler only reports
// that it ran, so that the event test's order and timing can be seen.
#pragma once

#include "Utilities/Dependencies.h"

// Called with the event number whenever a stand-in handler runs; none by default.
inline void (*eeEventHandlerHook)(u32 event);

namespace EeEventHandlerStandIn
{
inline void ran(u32 event)
{
    if (eeEventHandlerHook) eeEventHandlerHook(event);
}
} // namespace EeEventHandlerStandIn

inline void vif0DmaInterrupt()
{
    EeEventHandlerStandIn::ran(0);
}
inline void vif1DmaInterrupt()
{
    EeEventHandlerStandIn::ran(1);
}
inline void gifDmaInterrupt()
{
    EeEventHandlerStandIn::ran(2);
}
inline void ipu0DmaComplete()
{
    EeEventHandlerStandIn::ran(3);
}
inline void ipu1DmaInterrupt()
{
    EeEventHandlerStandIn::ran(4);
}
inline void sif0DmaInterrupt()
{
    EeEventHandlerStandIn::ran(5);
}
inline void sif1DmaInterrupt()
{
    EeEventHandlerStandIn::ran(6);
}
inline void dmaIrqSPR0()
{
    EeEventHandlerStandIn::ran(8);
}
inline void dmaIrqSPR1()
{
    EeEventHandlerStandIn::ran(9);
}
inline void dmaIrqVIF1Mfifo()
{
    EeEventHandlerStandIn::ran(10);
}
inline void dmaIrqGIFMfifo()
{
    EeEventHandlerStandIn::ran(11);
}
inline void vif0VuFinished()
{
    EeEventHandlerStandIn::ran(17);
}
inline void vif1VuFinished()
{
    EeEventHandlerStandIn::ran(18);
}
