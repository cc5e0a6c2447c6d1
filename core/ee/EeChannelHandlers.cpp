#include "core/ee/EeEventHandlers.h"

#include <algorithm>

#include "Utilities/Console.h"
#include "core/ee/EeEvents.h"
#include "core/gs/GifUnit.h"
#include "core/gs/Sif.h"
#include "core/gs/GsDma.h"
#include "core/gs/GsPrivRegs.h"
#include "core/memory/Dmac.h"
#include "core/memory/EeHwRegAddrs.h"
#include "core/memory/Intc.h"
#include "core/vif/VifState.h"
#include "core/vu/VuProvider.h"

namespace
{

using namespace EeHwAddr;

const u32 fqcMask = 0x1fu << 24;
const u32 csrFinish = 1u << 14;
const u32 csrTransferring = 1u << 15;

bool pending(u32 event)
{
    return cpuRegs.eventPending & (1u << event);
}

u32 qwc16(const DmaChannelRegs& ch)
{
    return ch.qwc & 0xffff;
}

} // namespace

void vif0DmaInterrupt()
{
    vif0DmaEvent();
}

void vif1DmaInterrupt()
{
    vif1DmaEvent();
}

namespace
{

void sifEnd(u32 n)
{
    dmacRaiseChannelInterrupt(n);
    dmaChannelRegs(n).chcr &= ~dmaChcrStr;
}

} // namespace

void gifDmaInterrupt()
{
    GifPathBuffer& path3 = gifUnit.path[2];
    if (path3.state == GifPathWait) {
        path3.state = GifPathIdle;
        // VIF1 waited for path 3 to let go of the GIF: let it in first.
        if (eeHwReg(VIF1_STAT) & VifStat::VGW) {
            if (!pending(EeEvent::Vif1)) eeScheduleEvent(EeEvent::Vif1, 1);
            eeScheduleEvent(EeEvent::Gif, 16);
            return;
        }
    }
    if (((dmacCtrl() >> 2) & 3) == 3) {
        dmaIrqGIFMfifo();
        return;
    }
    if (gifUnit.signalQueued) {
        eeScheduleEvent(EeEvent::Gif, 128);
        return;
    }
    DmaChannelRegs& ch = dmaChannelRegs(DmaChannel::Gif);
    if (!(ch.chcr & dmaChcrStr)) return;
    if (qwc16(ch) || !gifDmaState.path3Finished) {
        if (!(dmacCtrl() & dmacCtrlEnable)) {
            MainConsole.WriteWarning("gs dma masked, re-scheduling...");
            eeScheduleEvent(EeEvent::Gif, 64);
        } else {
            dmaIrqGIF();
        }
        return;
    }
    eeHwReg(GIF_STAT) &= ~fqcMask;
    ch.chcr &= ~dmaChcrStr;
    gsCsr() = (gsCsr() & ~csrTransferring) | csrFinish;
    dmacRaiseChannelInterrupt(DmaChannel::Gif);
    gifDmaState.transferCycles = 0;
    gifDmaState.path3Finished = false;
}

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

void vif0VuFinished()
{
    vif0VuEndEvent();
}

void vif1VuFinished()
{
    vif1VuEndEvent();
}
