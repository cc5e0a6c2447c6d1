// Stand-in for the VIF command processors and their DMA: what the EE's DMA controller, FIFO
// windows and event test hand to the VIFs. Each routine records its call; the VIF0 data move
// also does what the event handlers rely on (the channel's quadwords are consumed). The VIF
// subsystem replaces it.
#pragma once

#include <vector>

#include "Utilities/Dependencies.h"
#include "core/StandInRecord.h"
#include "core/gs/UnitStandInCalls.h"
#include "core/memory/EeHwRegImage.h"
#include "core/vif/VifState.h"

namespace VifStandIn
{
// The words each vifNRunTransfer was given, in order.
struct Transfer {
    int unit;
    std::vector<u32> words;
    bool fromTag;
    // The four words after the block, when recordPadding is set.
    std::vector<u32> after;
};
inline std::vector<Transfer> transfers;
inline bool recordPadding = false;
// What one moved quadword adds to the unit's accumulated transfer cycles.
inline u32 cyclesPerQuadword = 2;
// What vifNRunTransfer leaves in the unit's state, for the FIFO writes to look at.
inline u32 curCmdAfterTransfer = 0;
inline bool doneAfterTransfer = false;
// Whether vifNRunTransfer takes the quadwords it was given off the unit's channel QWC, as the
// VIF does with the ones it consumed.
inline bool transferTakesQwc = false;

inline void runTransfer(int unit, const u32* data, u32 words, bool fromTag)
{
    if (StandInRecord::enabled)
        transfers.push_back(
            {unit, std::vector<u32>(data, data + words), fromTag,
             recordPadding ? std::vector<u32>(data + words, data + words + 4) : std::vector<u32>()});
    VifState& vif = vifState(unit);
    vif.curCmd = curCmdAfterTransfer;
    vif.dmaDone = doneAfterTransfer;
    if (transferTakesQwc) {
        u32& qwc = *eeHwRegWord(unit ? 0x10009020 : 0x10008020);
        qwc = (qwc & 0xffff0000) | ((qwc - words / 4) & 0xffff);
    }
}
} // namespace VifStandIn

// Channel starts, while the DMAC runs or from the deferred start.
inline void dmaStartVIF0()
{
    UnitStandIn::record("dmaStartVIF0");
}
inline void dmaStartVIF1()
{
    UnitStandIn::record("dmaStartVIF1");
}

// VIF command processing over a block of words.
inline void vif0RunTransfer(const u32* data, u32 words, bool fromTag)
{
    VifStandIn::runTransfer(0, data, words, fromTag);
}
inline void vif1RunTransfer(const u32* data, u32 words, bool fromTag)
{
    VifStandIn::runTransfer(1, data, words, fromTag);
}

// Event 1: the VIF1 DMA continuation.
inline void vif1DmaInterrupt()
{
    UnitStandIn::record("vif1DmaInterrupt");
}

// Moves VIF0's pending quadwords; records the channel's MADR, QWC and TADR as it found them.
inline void vif0DmaTransferData()
{
    u32& madr = *eeHwRegWord(0x10008010);
    u32& qwc = *eeHwRegWord(0x10008020);
    u32& tadr = *eeHwRegWord(0x10008030);
    const u32 chcr = *eeHwRegWord(0x10008000);
    UnitStandIn::record("vif0DmaTransferData", madr, qwc & 0xffff, tadr);
    vif0Cycles += (qwc & 0xffff) * VifStandIn::cyclesPerQuadword;
    madr += (qwc & 0xffff) * 16;
    qwc = 0;
    vif0State.dataPending = false;
    // After the data of a cnt tag the next tag follows it.
    if (((chcr >> 2) & 3) == 1 && ((chcr >> 28) & 7) == 1) tadr = madr;
}

// Restarts a command that waited for the VU (MSCAL, MSCALF, MSCNT).
inline void vifRunPendingMicroCall(int unit)
{
    UnitStandIn::record("vifRunPendingMicroCall", static_cast<u32>(unit));
}
