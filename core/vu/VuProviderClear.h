// What the VU micro memory windows and the VIFs' MPG tell the unit's provider after a write that
// changed micro memory: a recompiler forgets its translations of that range.
#pragma once

#include "Utilities/Dependencies.h"
#include "core/vu/VuProvider.h"

inline void vuProviderClear(int unit, u32 offset, u32 size)
{
    (unit ? vu1Provider : vu0Provider)->Clear(offset, size);
}
