// The IOP interpreter: six decode tables of handlers that read their operands from
// iopRegs.code and write iopRegs directly. One instruction costs one IOP cycle and eight EE
// cycles; a taken branch runs its delay slot and then the IOP event test.
#pragma once

#include <array>

#include "Utilities/Dependencies.h"

typedef void (*IopOpHandler)();

extern const std::array<IopOpHandler, 64> iopOpTable;      // by opcode (bits 26-31)
extern const std::array<IopOpHandler, 64> iopSpecialTable; // by funct
extern const std::array<IopOpHandler, 32> iopRegimmTable;  // by rt
extern const std::array<IopOpHandler, 32> iopCop0Table;    // by rs
extern const std::array<IopOpHandler, 64> iopCop2Table;    // by funct; the GTE is not executed
extern const std::array<IopOpHandler, 32> iopCop2BasicTable;

// Every slot without an instruction: a warning, and on with the next instruction.
void iopUnimplementedOp();

// Runs one instruction; a taken branch runs its delay slot and the IOP event test with it.
void iopInterpretOne();

// Runs the delay slot, then goes to target unless the slot raised an exception, then runs the
// IOP event test.
void iopExecBranch(u32 target);

// A branch in a delay slot runs its own slot first, so a run of branches nests one level per
// branch; past iopMaxNestedBranches an inner branch does nothing, so that guest code cannot
// exhaust the host stack. Code that runs a branch's delay slot itself counts that branch here.
const int iopMaxNestedBranches = 1024;
inline int iopNestedBranches;
