// System-control state shared by the COP0 instructions of every engine: the TLB entries and the
// VTLB mappings made from them, the Status write that lets pending interrupts in, the BC0
// condition and the performance-counter mode check.
#pragma once

#include "Utilities/Dependencies.h"

struct EeTlbEntry;

// COP0 register numbers (the rd field) with special behaviour.
enum EeCop0Register : u32 {
    eeCop0Count = 9,
    eeCop0Status = 12,
    eeCop0Debug = 24,
    eeCop0Perf = 25,
};

// Status bits beyond those of EeExceptions.h.
static const u32 eeStatusKsu = 3u << 3;
static const u32 eeStatusEdi = 1u << 17;

// What MFC0 of Status lets the guest see.
static const u32 eeStatusReadMask = 0xf0c79c1f;

// EntryLo bits.
static const u32 eeEntryLoValid = 1u << 1;
static const u32 eeEntryLoScratchpad = 0x80000000;

// The one virtual address where a scratchpad entry maps nothing but the scratchpad.
static const u32 eeScratchpadVirtual = 0x70000000;
static const u32 eeScratchpadSize = 0x4000;

// TLBP's Index when no entry matches.
static const u32 eeTlbProbeMiss = 0x80000000;

// Unmaps the VTLB pages of entry i (as it stands) and forgets the code translated from them.
void eeTlbUnmapEntry(int i);
// Derives entry i's lookup fields from the COP0 registers and maps it.
void eeTlbWriteEntry(int i);
// The fields the entry's mappings are made from (mask, VPN2, both PFNs, the scratchpad flag),
// from its four registers.
void eeTlbDeriveMapping(EeTlbEntry& entry);
// Maps the VTLB pages of entry i and forgets the code translated from them; also used to
// restore the mappings after a savestate is loaded.
void eeTlbMapEntry(int i);

// Status = value; pending interrupts are then tested within 4 cycles.
void cop0WriteStatus(u32 value);
// Brings the next event test to within 4 cycles.
void cop0RescheduleSoon();

// True when every DMA channel selected in DMAC_PCR has its DMAC_STAT bit set.
bool cop0Cpcond0();

// Warns about the counter event modes that are accepted but not counted.
void perfCheckModes();
