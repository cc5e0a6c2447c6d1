// Memory-ordering and cache hints. The interpreter keeps no pipeline, so SYNC and PREF have
// nothing to do; CACHE operates the data cache, whose state exists whether or not accesses are
// routed through it.
#include "core/ee/Interpreter/EeInterpOps.h"
#include "core/ee/Interpreter/EeOperands.h"
#include "core/memory/EeDataCache.h"

namespace EeInterp
{

void SYNC() {}
void PREF() {}
void CACHE()
{
    dcacheOperation(opRt(), effectiveAddress());
}

} // namespace EeInterp
