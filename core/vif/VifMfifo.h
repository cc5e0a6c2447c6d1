// The VIF1 MFIFO: channel 1 reading its chain and data from the ring that SPR0 fills.
#pragma once

#include "Utilities/Dependencies.h"
#include "core/base/Dmac.h"

// Bit 4 of VifState::dataPending: the ring holds no data for the channel.
static const u8 vifMfifoRingEmpty = 1u << 4;

// The address inside the ring that address stands for, and the quadwords SPR0 has written at
// and after it.
u32 vifMfifoRingAddress(u32 address);
u32 vifMfifoQwcAvailable(u32 address);

// n > 0: SPR0 has added n quadwords to the ring; 0: read the next tag from the ring.
void mfifoVif1Transfer(u32 n);
// Event 10.
void dmaIrqVIF1Mfifo();
