// The IPU as the EE's register pages see it: reads of IPU_CMD/CTRL/BP/TOP, the IPU_CTRL write,
// and the two FIFO ports.
#pragma once

#include "Utilities/Dependencies.h"

u32 ipuRegRead32(u32 address);
void ipuRegRead64(u32 address, u64* dest);
// The 32-bit store to IPU_CTRL.
void ipuCtrlWrite(u32 value);
// A quadword stored to IPUin_FIFO.
void ipuInPortWrite(const u128* quadword);
// A quadword loaded from IPUout_FIFO; zero while the output FIFO is empty.
void ipuOutPortRead(u128* out);
