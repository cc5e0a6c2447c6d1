// The SIF: bulk data between the EE and the IOP. Each direction has a 128-word FIFO and a DMA
// channel on either side (SIF0: IOP channel 9 to EE channel 5; SIF1: EE channel 6 to IOP
// channel 10). Nothing paces the transfer: a start on either side runs both sides against the
// FIFO until neither can move, and each side that finishes schedules its own completion event.
// The records are saved as raw images, so their layout is fixed.
#pragma once

#include <cstddef>

#include "Utilities/Dependencies.h"

class StateBuffer;

struct SifFifoRing {
    static const s32 capacity = 128;
    u32 data[capacity];
    s32 readPos;  // kept in 0..127
    s32 writePos; // kept in 0..127
    s32 size;     // words held

    s32 Free() const { return capacity - size; }
    // Callers size every request: the ring never checks n against what it holds.
    void Write(const u32* source, s32 n);
    void Read(u32* destination, s32 n);
};

struct SifEeSide {
    bool end;  // the last tag has been seen
    bool busy; // takes part in the transfer
    u8 padding[2];
    s32 cycles; // quadwords moved, the completion delay's basis
};

struct SifIopTag {
    u32 data; // bits 0-23 IOP address, bits 30-31 end flags
    s32 words;
    s32 count; // kept, not used
    s32 addr;  // kept, not used
};

struct SifIopSide {
    bool end;
    bool busy;
    u8 padding[2];
    s32 cycles;  // words moved / 4, the completion delay's basis
    s32 counter; // words still to move for the current tag
    SifIopTag tag;
};

struct SifDirection {
    SifFifoRing fifo;
    SifEeSide ee;
    SifIopSide iop;
};
static_assert(sizeof(SifDirection) == 560, "SifDirection is a 560-byte savestate image");
static_assert(offsetof(SifDirection, fifo.readPos) == 512 && offsetof(SifDirection, fifo.writePos) == 516);
static_assert(offsetof(SifDirection, fifo.size) == 520);
static_assert(offsetof(SifDirection, ee.end) == 524 && offsetof(SifDirection, ee.busy) == 525);
static_assert(offsetof(SifDirection, ee.cycles) == 528);
static_assert(offsetof(SifDirection, iop.end) == 532 && offsetof(SifDirection, iop.busy) == 533);
static_assert(offsetof(SifDirection, iop.cycles) == 536 && offsetof(SifDirection, iop.counter) == 540);
static_assert(offsetof(SifDirection, iop.tag.data) == 544 && offsetof(SifDirection, iop.tag.words) == 548);
static_assert(offsetof(SifDirection, iop.tag.count) == 552 && offsetof(SifDirection, iop.tag.addr) == 556);

inline SifDirection sif0;
inline SifDirection sif1;

// EE-side starts, run by the DMAC when STR is set while it runs.
void dmaStartSIF0();
void dmaStartSIF1();
void dmaStartSIF2();
// IOP-side starts, run by IOP DMA channels 9 and 10.
void sifTransferIopToEe();
void sifTransferEeToIop();

// EE events 5 and 6 found the EE side still busy: a transfer that stopped at its work bound
// goes on. True when the event served that purpose.
bool sif0EeContinue();
bool sif1EeContinue();

void sifReset();
void sifSectionFreeze(StateBuffer& state);

// The SIF registers as the IOP sees them in page 0x1d000000.
u32 iopSifRead32(u32 address);
u16 iopSifRead16(u32 address);
void iopSifWrite32(u32 address, u32 value);
void iopSifWrite16(u32 address, u16 value);
