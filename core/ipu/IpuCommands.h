// The IPU command processor. A command written to IPU_CMD runs at once as far as the buffered
// input and the room in the output FIFO allow; where it stops is kept in ipuCommandState, and
// every later run (register reads, a store into the full input FIFO, the IPU DMA) goes on from
// there while IPU_CTRL BUSY is set.
#pragma once

#include "Utilities/Dependencies.h"

// The IPU_CMD write: sets the command up and runs it.
void ipuCommandStart(u32 value);
// Runs the current command until it finishes or runs out of input or output room.
void ipuRunCommand();
