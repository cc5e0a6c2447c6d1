// The upper (FMAC) word of a VU pair: its decode tables and the translators of the vector
// arithmetic on VF, ACC, I and Q, the conversions, ABS, CLIP and NOP, with their MAC, status and
// clip flag updates.
#pragma once

#include <array>

#include "x86/microVU/MicroVuLower.h"

// By bits 5-0; entries 0x3C-0x3F lead into the four mvuUpperFdTable rows by bits 10-6.
extern const std::array<MvuTranslator, 64> mvuUpperTable;
extern const std::array<std::array<MvuTranslator, 32>, 4> mvuUpperFdTable;

// The translator of the upper word in unit.code.
inline void mvuTranslateUpper(MicroVuUnit& unit, int pass)
{
    mvuUpperTable[unit.code & 0x3F](unit, pass);
}

// NOP emits nothing in any pass.
void mVU_upperNOP(MicroVuUnit& unit, int pass);

// The form of the second operand.
enum MvuOpCase : int { mvuOpRegister = 1, mvuOpBroadcast = 2, mvuOpI = 3, mvuOpQ = 4 };

// The bits of a clamp mask: the second operand, the first (the fs copy), ACC.
enum : int { mvuClampFt = 1, mvuClampFs = 2, mvuClampAcc = 4 };

// The analysis of an arithmetic form: the reads of its shape, the fd write unless the result
// goes to ACC, and the status mark unless the op is MAX or MINI.
void mVUanalyzeUpper(MicroVuUnit& unit, int opCase, bool noVfWrite, bool noStatus);

// The MAC flag and the status flag of the pair's slots from the result in r (lane 0 when the
// op writes one lane); nothing unless the pair's marks ask for them. Empty scratch registers
// are taken from the cache.
void mVUemitFlagUpdate(MicroVuUnit& unit, const xHostRegXMM& r, const xHostRegXMM& scratch1 = xHostRegXMM(),
                       const xHostRegXMM& scratch2 = xHostRegXMM());
