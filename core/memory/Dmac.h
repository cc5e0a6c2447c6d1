// The EE's DMA controller: the channel register blocks, the CHCR write that starts and stops a
// channel, the controller registers, the deferred start of channels given STR while the
// controller was not running, DMA address translation and source-chain tags.
#pragma once

#include "Utilities/Dependencies.h"
#include "core/memory/EeHwRegImage.h"

// The 32-bit writes of pages 0x10008000-0x1000e000.
void dmacRegWrite32(u32 address, u32 v);
// The 32-bit write of DMAC_ENABLEW.
void dmacEnablewWrite(u32 v);
