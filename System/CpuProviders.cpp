#include "System/CpuProviders.h"

#include "core/ee/EeCpuProvider.h"
#include "core/iop/IopCore.h"

void sysFlushAllCodeCaches()
{
    eeCpu->ResetState();
    iopCpu->ResetState();
}
