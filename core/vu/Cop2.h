// The EE's coprocessor 2: VU0 in macro mode. The EE's COP2 row dispatches through
// cop2DecodeMain by bits 21-25 into the register transfers, the branches on VIF1's VEW and, for
// every word with bit 25 set, the SPECIAL tables of single VU0 operations and micro-program
// calls; LQC2 and SQC2 have rows of their own. Everything runs on the thread that runs the EE.
#pragma once

#include "core/ee/EeOpcodes.h"

// By bits 21-25.
extern EeInterpretFn* const cop2DecodeMain[32];
// By bits 16-20.
extern EeInterpretFn* const cop2DecodeBc2[32];
// By bits 0-5.
extern EeInterpretFn* const cop2DecodeSpecial1[64];
// By bits 6-10 times 4 plus bits 0-1.
extern EeInterpretFn* const cop2DecodeSpecial2[128];

// Every entry that names no instruction: no exception, no message.
void cop2Ignore();
void cop2DispatchBc2();
void cop2DispatchSpecial1();
void cop2DispatchSpecial2();

// The Main-table rows: a quadword between guest memory and a VF register, at rs plus the offset
// with the low four bits cleared. ft 0 still reads, and stores VF00 as it stands.
void LQC2();
void SQC2();

namespace Cop2
{
// Transfers between an EE register and a VF (128 bits) or VI (32 bits) register of VU0. With
// the I bit set (bit 0) a running VU0 program first runs on to its end or past an M bit.
void QMFC2();
void CFC2();
void QMTC2();
void CTC2();
// The branches on VIF1's VEW (VU1 busy).
void BC2F();
void BC2T();
void BC2FL();
void BC2TL();
// Micro-program calls: VU0 from imm15 x 8, or from CMSAR0 x 8.
void VCALLMS();
void VCALLMSR();
} // namespace Cop2
