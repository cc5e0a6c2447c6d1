// The upper word of a VU pair: its decode tables and the upper translators.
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

void mVU_upperNOP(MicroVuUnit& unit, int pass);
