// The register moves of the lower word (MOVE, MR32, MTIR, MFIR), the random-number register R
// (RINIT, RXOR, RGET, RNEXT), the reads of the VIF's TOP and ITOP registers, and XGKICK, whose
// transfer to GIF path 1 happens a few cycles after the instruction.
#pragma once

#include "x86/microVU/MicroVuLower.h"

void mVU_MOVE(MicroVuUnit& unit, int pass);
void mVU_MR32(MicroVuUnit& unit, int pass);
void mVU_MTIR(MicroVuUnit& unit, int pass);
void mVU_MFIR(MicroVuUnit& unit, int pass);
void mVU_RINIT(MicroVuUnit& unit, int pass);
void mVU_RXOR(MicroVuUnit& unit, int pass);
void mVU_RGET(MicroVuUnit& unit, int pass);
void mVU_RNEXT(MicroVuUnit& unit, int pass);
void mVU_XTOP(MicroVuUnit& unit, int pass);
void mVU_XITOP(MicroVuUnit& unit, int pass);
void mVU_XGKICK(MicroVuUnit& unit, int pass);

// The transfer of the kick that is due: the register cache written back and emptied, xmm7 kept.
void mvuEmitDelayedKick(MicroVuUnit& unit);
// Called from generated VU1 code with the VI value the XGKICK captured.
void __attribute__((fastcall)) mvuXgkickTransfer(u32 value);
