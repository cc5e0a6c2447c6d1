// IOP DMA: the channel registers, the CHCR write that starts a channel, the DICR/DICR2 write
// rule, the transfers the IOP side performs itself (SPU2, DEV9, ordering-table clear) and the
// completions the SPU2 plugin signals. Transfers run inside the register write that starts them.
#pragma once

#include <algorithm>

#include "Utilities/Dependencies.h"
#include "core/iop/IopMemory.h"

// The DMA registers with a side effect, reached by the 16- and 32-bit writes of page 0x1f801000
// (the register table in IopHw.cpp routes them; the other DMA words are plain storage).
// A channel's CHCR: stored, then the channel starts when it is busy and enabled.
void iopDmaChcrWrite(u32 address, u32 value, bool word);
// DICR or DICR2, either half.
void iopDmaDicrWrite(u32 address, u32 value);
// MADR of channel 4 or 7: stored, and the SPU2 core of the channel is told.
void iopDmaSpu2MadrWrite(u32 address, u32 value);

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

// Hands a transfer of bytes at IOP address madr to piece(host, guest address, bytes) in pieces
// that each stay inside RAM: the address wraps at the end of RAM, as it does for every IOP DMA.
template <typename Piece> void iopRamPieces(u32 madr, u64 bytes, Piece piece)
{
    const u32 ramMask = iopRamSize - 1;
    u32 offset = madr & ramMask;
    u32 address = madr;
    while (bytes) {
        const u32 n = static_cast<u32>(std::min<u64>(bytes, iopRamSize - offset));
        piece(iopMemory + offset, address, n);
        bytes -= n;
        offset = 0;
        address = madr & ~ramMask;
    }
}
