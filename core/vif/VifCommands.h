// The VIF command processors: a loop over a block of 32-bit words that reads VIFcodes and hands
// them and their data to one handler per command. A command and its data may be split across
// blocks anywhere: every handler keeps its progress in the unit's VifState and continues with
// the next block.
#pragma once

#include <array>

#include "Utilities/Dependencies.h"

// Receives the phase and the current word; returns the words consumed (0: the command stays
// pending and the unit stalls).
using VifCodeHandler = u32 (*)(u32 phase, const u32* data);

// Per unit, indexed by command & 0x7f.
extern const std::array<VifCodeHandler, 128> vifCodeTable[2];

// Process the unit's chunkWords words from data; chunkWords holds what is left afterwards.
void vif0CommandLoop(const u32* data);
void vif1CommandLoop(const u32* data);

// The micro-program start (address: a byte address in micro memory) and continue (-1): ITOP,
// VIF1's TOP and double buffer, the VU start, the VU-end event; completes the command and
// stalls the unit until that event.
void vifExecMicro(int unit, s32 address);

// Writes bytes of micro-program data at byte offset of the unit's micro memory, wrapping at its
// end. Only ranges that change are copied and dropped from the provider's translations; in MTVU
// mode VIF1's writes are queued to the VU1 thread.
void vifWriteMicro(int unit, u32 offset, const void* data, u32 bytes);
