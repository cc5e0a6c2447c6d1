// Memory-ordering and cache hints. The interpreter keeps no pipeline and, without the data
// cache, no cache state, so SYNC and PREF have nothing to do; CACHE operates the data cache
// and does nothing until that exists.
#include "core/ee/Interpreter/EeInterpOps.h"

namespace EeInterp
{

void SYNC() {}
void PREF() {}
void CACHE() {}

} // namespace EeInterp
