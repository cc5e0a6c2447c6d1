// IOP DMA: the channel registers, the CHCR write that starts a channel, the DICR/DICR2 write
// rule, the transfers the IOP side performs itself (SPU2, DEV9, ordering-table clear) and the
// completions the SPU2 plugin signals. Transfers run inside the register write that starts them.
#pragma once

#include "Utilities/Dependencies.h"

// The DMA's share of the 16- and 32-bit writes of page 0x1f801000 (channels, DPCR, DICR and
// their second set): false when the address is no DMA register with a side effect, and the
// caller stores the value as usual.
bool iopDmaRegWrite(u32 address, u32 value, bool word);

// The transfer routines, with the channel's MADR, BCR and CHCR.
void iopDma4Start(u32 madr, u32 bcr, u32 chcr);
void iopDma7Start(u32 madr, u32 bcr, u32 chcr);
void iopDma6Otc(u32 madr, u32 bcr, u32 chcr);
void iopDma8Dev9(u32 madr, u32 bcr, u32 chcr);

// The SPU2 plugin calls these when a transfer of core 0 (channel 4) or core 1 (channel 7) has
// finished: the plugin's own interrupt entry first, then the channel's busy bit is cleared and
// its completion raised.
void iopDma4Done();
void iopDma7Done();
