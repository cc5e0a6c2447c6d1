// The VIF1 MFIFO: channel 1 reading its chain and data from the ring that SPR0 fills; and the
// chain-tag step shared by the VIF channels and the ring.
#pragma once

#include "Utilities/Dependencies.h"
#include "core/gs/GsDma.h"
#include "core/memory/Dmac.h"

// Follows the source-chain tag at TADR (CHCR and QWC already taken from it): MADR, TADR and the
// call stack; true when the tag ends the chain.
bool vifChainTagStep(DmaChannelRegs& ch, const u32* tag);
