// The IPU's two DMA channels: IPU1 (channel 4) streams compressed data from memory into the
// input FIFO, in normal or source-chain mode; IPU0 (channel 3) carries decoded data from the
// output FIFO to memory and can be the DMAC's stall source. Each step moves what the FIFOs
// allow, lets the suspended IPU command run, and schedules the next step as an EE event.
#pragma once

#include <cstddef>

#include "Utilities/Dependencies.h"

class StateBuffer;

// Saved raw in "IPUdma".
struct Ipu1DmaStatus {
    u8 inTransfer;   // 1 while the current block (normal transfer or chain tag) has data left
    u8 transferMode; // 0 normal, 1 chain, 2 done
    u8 finished;     // 1 when no further tag is to be read
    u8 unused[10];
    u8 tagId; // of the last tag read
    u8 padding[2];
    u32 nextTagAddress; // address word of the last next tag
};
static_assert(sizeof(Ipu1DmaStatus) == 20);
static_assert(offsetof(Ipu1DmaStatus, transferMode) == 1 && offsetof(Ipu1DmaStatus, finished) == 2 &&
              offsetof(Ipu1DmaStatus, tagId) == 13 && offsetof(Ipu1DmaStatus, nextTagAddress) == 16);

inline Ipu1DmaStatus ipu1DmaStatus;
// False for a loaded record holding a state the channel never enters.
bool ipu1DmaStatusCheck(const Ipu1DmaStatus& loaded);
// The stall warnings IPU0 owes its completion: in saved byte order.
inline u32 ipuStallFlags;
static const u32 ipuStallGif = 0x01;
static const u32 ipuStallVif = 0x80;
static const u32 ipuStallSif = 0x100;

// The delay IPU1 leaves in its event slot, unscheduled, while the input FIFO is full.
static const s32 ipu1WaitingMark = 0x9999;

// CHCR written with STR while the channel was idle and the DMAC running, or the deferred start.
void dmaStartIPU0();
void dmaStartIPU1();
// One IPU1 step; returns the quadwords moved.
int ipu1DmaRun();
// EE event 4.
void ipu1DmaEvent();
// One IPU0 step, and EE event 3.
void ipu0DmaRun();
void ipu0DmaComplete();
void ipuDmaReset();
// The "IPUdma" savestate section.
void ipuDmaSectionFreeze(StateBuffer& state);
