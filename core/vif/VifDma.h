// How data reaches the VIF command processors: one transfer entry per unit that runs the command
// loop over a block of words and keeps the word position inside a quadword, the two VU-end
// events that resume a unit after its micro program, and the DMA channels 0 and 1 with their
// tags, stall control, ends and the VIF1 download from the GS.
#pragma once

#include "Utilities/Dependencies.h"
#include "core/vif/VifState.h"

class StateBuffer;

// Runs the command loop over words words from data; fromTag: the words are a DMA tag's upper
// half. True when the unit is not stalled afterwards.
bool vif0RunTransfer(const u32* data, u32 words, bool fromTag);
bool vif1RunTransfer(const u32* data, u32 words, bool fromTag);
bool vifRunTransfer(int unit, const u32* data, u32 words, bool fromTag);
// Test seam: sees every block before the command loop does; none by default.
inline void (*vifTransferHook)(int unit, const u32* data, u32 words, bool fromTag);

// Runs the MSCAL, MSCALF or MSCNT that waited for the VU; any other pending command stays.
void vifRunPendingMicroCall(int unit);

// Events 17 and 18. vif1VuEndEvent is also called by the EE's COP2 code on a CMSAR1 write.
void vif0VuEndEvent();
void vif1VuEndEvent();

// Channel starts, while the DMAC runs or from the deferred start.
void dmaStartVIF0();
void dmaStartVIF1();

// Events 0 and 1.
void vif0DmaEvent();
void vif1DmaEvent();

// Move the current tag's data (or, for VIF1 to memory, download from the GS); true when the
// unit did not stall.
bool vif0DmaTransferData();
bool vif1DmaStep();
void vif1TransferToMemory();

// STAT.FQC from the channel's QWC: at most 8 on VIF0, 16 on VIF1.
void vifFqcUpdate(int unit);

// "Chcr: 0x%x" for the diagnostics.
const char* dmaChcrToString(u32 chcr);

// At EE hardware reset: the unit's state record, registers and unpack partial buffer.
void vif0ClearState();
void vif1ClearState();

// The sections "VIF0dma" and "VIF1dma".
void vif0DmaSectionFreeze(StateBuffer& state);
void vif1DmaSectionFreeze(StateBuffer& state);
