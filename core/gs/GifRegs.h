// Guest writes to the GIF's control registers (page 0x10003000): what stays in the register and
// what the unit does. The register pages call these for 32-bit writes and for the low word of
// wider ones; reads are the pages' own. The IPU's registers (page 0x10002000) are the IPU's own
// (core/ipu/IpuRegs.h), the VIFs' are in core/vif/VifRegs.h.
#pragma once

#include "Utilities/Dependencies.h"

void gifCtrlWrite(u32 v);
void gifModeWrite(u32 v);
