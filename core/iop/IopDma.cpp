#include "core/iop/IopDma.h"

#include "System/PluginEntries.h"
#include "core/iop/IopEvents.h"

namespace
{
const u32 dma4Chcr = 0x1f8010c8;
const u32 dma7Chcr = 0x1f801508;
} // namespace

void iopDma4Done()
{
    if (SPU2interruptDMA4) SPU2interruptDMA4();
    iopDmaClearBusy(dma4Chcr);
    iopDicrRaise(4);
}

void iopDma7Done()
{
    if (SPU2interruptDMA7) SPU2interruptDMA7();
    iopDmaClearBusy(dma7Chcr);
    iopDicr2Raise(0);
}
