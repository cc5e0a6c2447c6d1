// The loads and stores of the lower word: quadwords between VF registers and data memory, 16-bit
// integers between VI registers and one field of a quadword. Quadword indices come from a VI
// register and wrap with the unit's memory; a VU0 index with bit 10 set reaches VU1's registers.
#pragma once

#include "x86/microVU/MicroVuLower.h"

void mVU_LQ(MicroVuUnit& unit, int pass);
void mVU_SQ(MicroVuUnit& unit, int pass);
void mVU_LQI(MicroVuUnit& unit, int pass);
void mVU_SQI(MicroVuUnit& unit, int pass);
void mVU_LQD(MicroVuUnit& unit, int pass);
void mVU_SQD(MicroVuUnit& unit, int pass);
void mVU_ILW(MicroVuUnit& unit, int pass);
void mVU_ISW(MicroVuUnit& unit, int pass);
void mVU_ILWR(MicroVuUnit& unit, int pass);
void mVU_ISWR(MicroVuUnit& unit, int pass);

// Called from generated VU0 code before it touches VU1's registers: in MTVU mode it waits until
// the VU1 thread is idle, otherwise it returns at once.
void mvuWaitVu1Thread();
