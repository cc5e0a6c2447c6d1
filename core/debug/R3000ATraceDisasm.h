// IOP instruction words as trace lines: "pc word:", the mnemonic padded to seven columns and a
// comma, then each operand with a leading blank and a trailing comma, registers shown with the
// value iopRegs holds now and their names. GTE operations show their name alone. Every routine
// returns one line in a static buffer that the next call rewrites.
#pragma once

#include <array>

#include "Utilities/Dependencies.h"

typedef const char* R3000ATraceFn(u32 code, u32 pc);

namespace R3000ATraceDisasm
{

extern const char* const cop0RegNames[32];

// The entry: the routine at bits 26-31.
extern const std::array<R3000ATraceFn*, 64> OpcodeTable;

// The class handlers: each runs the routine its field selects in its table below.
R3000ATraceFn SPECIAL, REGIMM, COP0, COP2, COP2_BASIC;
// "*** Bad OP ***", the line of every encoding the tables leave undefined.
R3000ATraceFn BadOp;

namespace Table
{
extern const std::array<R3000ATraceFn*, 64> SPECIAL;
extern const std::array<R3000ATraceFn*, 32> REGIMM;
extern const std::array<R3000ATraceFn*, 32> COP0;
// The GTE operations by bits 0-5; slot 0 leads to the transfers.
extern const std::array<R3000ATraceFn*, 64> COP2;
// The transfers by rs.
extern const std::array<R3000ATraceFn*, 32> COP2_BASIC;
} // namespace Table

} // namespace R3000ATraceDisasm
