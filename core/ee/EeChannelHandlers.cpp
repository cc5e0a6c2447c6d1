/*
 * Ends a SIF channel's DMA, raising its interrupt and clearing its start bit, once the EE-side
 * continue call returns false.
 */
#include "core/ee/EeEventHandlers.h"

#include "core/base/Dmac.h"
#include "core/sif/Sif.h"

namespace
{

void sifEnd(u32 n)
{
    dmacRaiseChannelInterrupt(n);
    dmaChannelRegs(n).chcr &= ~dmaChcrStr;
}

} // namespace

void sif0DmaInterrupt()
{
    if (sif0EeContinue()) return;
    sifEnd(DmaChannel::Sif0);
}

void sif1DmaInterrupt()
{
    if (sif1EeContinue()) return;
    sifEnd(DmaChannel::Sif1);
}
