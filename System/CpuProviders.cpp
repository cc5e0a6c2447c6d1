#include "System/CpuProviders.h"

#include "Utilities/PageFaultSource.h"
#include "core/ee/EeCpuProvider.h"
#include "core/iop/IopCore.h"

std::atomic<bool> sysCodeCacheFlushPending{false};

namespace
{
u32 twoThirds(u32 size)
{
    return size * 2u / 3u;
}
} // namespace

void sysFlushAllCodeCaches()
{
    eeCpu->ResetState();
    iopCpu->ResetState();
}

void sysShrinkCodeCaches()
{
    const bool onFaultPath = pageFaultOnHandlerPath();
    if (eeCpu) {
        eeCpu->SetCacheSize(twoThirds(eeCpu->GetCacheSize()));
        if (!onFaultPath) eeCpu->ResetState();
    }
    if (iopCpu) {
        iopCpu->SetCacheSize(twoThirds(iopCpu->GetCacheSize()));
        if (!onFaultPath) iopCpu->ResetState();
    }
    if (onFaultPath) sysCodeCacheFlushPending.store(true);
}

void sysShrinkCodeCachesOnPressure(u32)
{
    sysShrinkCodeCaches();
}
