// The EE's physical address map and the kernel segments over it, rebuilt by every reset of the
// EE memory block: one VTLB handler set per emulated region, RAM, the ROM images, the IOP
// memory and VU0's data memory mapped directly, and the BIOS loaded last.
#pragma once

#include "Utilities/Dependencies.h"

// The memory map's handler sets; valid after eeMemoryMapSetup.
struct EeMemoryMapIds {
    int zero;
    int cdvd;
    int region18;
    int region1a;
    int dev9;
    int spu2;
    int vu0Micro;
    int vu1Micro;
    int vu1Data;
    int iopGeneric;
    int iopPage1;
    int iopPage3;
    int iopPage8;
    int gsGeneric;
    int gsPage00;
    int gsPage01;
};
extern EeMemoryMapIds eeMapIds;

// One id per 4 KB page of 0x10000000-0x1000ffff; page 0x1000f000's stays -1 until the map
// registers it.
extern int eeHwPageHandlerIds[16];

// Everything after the block is committed and cleared: the VTLB afresh, the handler sets, the
// physical map, the VU windows, the segments, the BIOS. Throws Exception::BiosLoadFailed.
void eeMemoryMapSetup();

void vtlbMapPhysicalRegions();
void vtlbMapVuRegions();
// 0x80000000 and 0xa0000000, 512 MB each, onto physical 0.
void vtlbMapKernelSegments();

// (Re)fills the set of page 0x1000f000: its 16- and 32-bit reads wait for the next event on
// INTC_STAT while the IntcStat speed hack is on. A change of binding discards the recompiled
// code, since constant-address loads of INTC_STAT are compiled by that choice.
void eeHwBindPage0F();

// The counter behind 16-bit reads of 0x1a000006: 1, 2, 0, 1, ... for the process.
extern u32 eeRegion1aCounter;
