// Guest writes to the control registers of VIF0 and VIF1 (page 0x10003000): what stays in the
// register, which unit operations start and in which order. The register pages call these for
// 32-bit writes and for the low word of wider ones; reads are the pages' own.
#pragma once

#include "Utilities/Dependencies.h"

// Only FDR is writable; VIF0_STAT writes are ignored by the page.
void vif1StatWrite(u32 v);
// VIF0_FBRST (unit 0) or VIF1_FBRST (unit 1); the register itself is never stored.
void vifFbrstWrite(int unit, u32 v);
void vifMarkWrite(int unit, u32 v);
// index 0-3 ROW0-ROW3, 4-7 COL0-COL3.
void vifRowColWrite(int unit, int index, u32 v);
