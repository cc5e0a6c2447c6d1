// The divide unit (DIV, SQRT, RSQRT into Q) and the elementary-function unit (the EFU ops into P),
// WAITQ, WAITP and MFP. Generated code keeps both instances of Q in lanes x and y of xmm7 and both
// instances of P in lanes z and w; the analysis picks the instance each pair reads and writes.
#pragma once

#include "x86/microVU/MicroVuLower.h"

// divFlag values in the internal status layout: I with IS, D with DS.
inline constexpr u32 mvuDivInvalid = 0x01040000, mvuDivByZero = 0x02080000;

void mVU_DIV(MicroVuUnit& unit, int pass);
void mVU_SQRT(MicroVuUnit& unit, int pass);
void mVU_RSQRT(MicroVuUnit& unit, int pass);
void mVU_WAITQ(MicroVuUnit& unit, int pass);
void mVU_WAITP(MicroVuUnit& unit, int pass);
void mVU_MFP(MicroVuUnit& unit, int pass);
void mVU_ESADD(MicroVuUnit& unit, int pass);
void mVU_ERSADD(MicroVuUnit& unit, int pass);
void mVU_ELENG(MicroVuUnit& unit, int pass);
void mVU_ERLENG(MicroVuUnit& unit, int pass);
void mVU_EATANxy(MicroVuUnit& unit, int pass);
void mVU_EATANxz(MicroVuUnit& unit, int pass);
void mVU_ESUM(MicroVuUnit& unit, int pass);
void mVU_ERCPR(MicroVuUnit& unit, int pass);
void mVU_ESQRT(MicroVuUnit& unit, int pass);
void mVU_ERSQRT(MicroVuUnit& unit, int pass);
void mVU_ESIN(MicroVuUnit& unit, int pass);
void mVU_EATAN(MicroVuUnit& unit, int pass);
void mVU_EEXP(MicroVuUnit& unit, int pass);
