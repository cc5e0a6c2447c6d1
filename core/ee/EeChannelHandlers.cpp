#include "core/ee/EeEventHandlers.h"

#include <algorithm>

#include "Utilities/Console.h"
#include "core/base/Dmac.h"
#include "core/base/EeEvents.h"
#include "core/base/EeHwRegAddrs.h"
#include "core/base/Intc.h"
#include "core/gs/GifDma.h"
#include "core/gs/GifUnit.h"
#include "core/gs/GsPrivRegs.h"
#include "core/sif/Sif.h"
#include "core/vif/VifState.h"
#include "core/vu/VuProvider.h"

namespace
{

using namespace EeHwAddr;

bool pending(u32 event)
{
    return cpuRegs.eventPending & (1u << event);
}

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
    gifDmaEvent();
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
