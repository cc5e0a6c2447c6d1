// EE instruction words as trace lines: "(word) ", the mnemonic padded to seven columns and a tab,
// then each operand the row shows with the value its register holds now and the register's name,
// every operand ending with a comma. The values are read at the call from cpuRegs, eeFloatRegs
// and VU0, so a line rendered before the instruction runs shows the state it starts from.
// Branch and jump targets are relative to cpuRegs.pc as it stands at the call.
#pragma once

#include <array>
#include <string>

#include "Utilities/Dependencies.h"

// Replaces out with the line of code; no line end.
typedef void R5900TraceFn(std::string& out, u32 code);

namespace R5900TraceDisasm
{

extern const char* const gprRegNames[32];
extern const char* const cop0RegNames[32];
extern const char* const fprRegNames[32];
extern const char* const fcrRegNames[32];

// The entry: the routine at bits 26-31.
extern const std::array<R5900TraceFn*, 64> OpcodeTable;

// The dispatchers: each runs the routine its field selects in its table below.
R5900TraceFn SPECIAL, REGIMM, COP0, COP0_BC0, COP0_C0, COP1, COP1_BC1, COP1_S, COP1_W, COP2, COP2_BC2,
    COP2_SPECIAL1, COP2_SPECIAL2, MMI, MMI0, MMI1, MMI2, MMI3;
// "*** Bad OP ***", the line of every encoding the tables leave undefined.
R5900TraceFn BadOp;

// The sub-tables, by the dispatcher that reads them.
namespace Table
{
extern const std::array<R5900TraceFn*, 64> SPECIAL;
extern const std::array<R5900TraceFn*, 32> REGIMM;
extern const std::array<R5900TraceFn*, 32> COP0;
extern const std::array<R5900TraceFn*, 32> COP0_BC0;
extern const std::array<R5900TraceFn*, 64> COP0_C0;
extern const std::array<R5900TraceFn*, 32> COP1;
extern const std::array<R5900TraceFn*, 32> COP1_BC1;
extern const std::array<R5900TraceFn*, 64> COP1_S;
extern const std::array<R5900TraceFn*, 64> COP1_W;
extern const std::array<R5900TraceFn*, 32> COP2;
extern const std::array<R5900TraceFn*, 32> COP2_BC2;
extern const std::array<R5900TraceFn*, 64> COP2_SPECIAL1;
// Indexed by (bits 6-10) x 4 + bits 0-1.
extern const std::array<R5900TraceFn*, 128> COP2_SPECIAL2;
extern const std::array<R5900TraceFn*, 64> MMI;
extern const std::array<R5900TraceFn*, 32> MMI0;
extern const std::array<R5900TraceFn*, 32> MMI1;
extern const std::array<R5900TraceFn*, 32> MMI2;
extern const std::array<R5900TraceFn*, 32> MMI3;
} // namespace Table

} // namespace R5900TraceDisasm
