// Runs raw R3000 images on the IOP interpreter until the guest enters the BREAK exception or an
// instruction limit is reached: the engine of the iop-run tool and of the IOP guest-program tests.
#pragma once

#include <cstdio>
#include <vector>

#include "Utilities/Dependencies.h"

struct IopCpuProvider;

// Copies bytes into IOP memory from address on, byte by byte through the IOP's write path.
void iopRunnerLoad(const std::vector<u8>& bytes, u32 address);

enum class IopRunStop {
    Break, // the guest entered the breakpoint exception
    Limit, // the instruction limit was reached
};

struct IopRunResult {
    IopRunStop stop;
    u64 instructions;
};

// Steps the interpreter from the current pc, counting instructions by the IOP's cycle counter (a
// taken branch and its delay slot make one step of two). The count may end one past the limit
// when the limit falls between a branch and its delay slot.
IopRunResult iopRunUntilBreak(u64 instructionLimit);

// The same on an IOP engine. The interpreter runs as above. The recompiler (reserved by the caller)
// runs a block at a time and stops at a block end: the first at or past the limit, or the end of
// the block run after the guest entered the breakpoint exception (translated code goes on at the
// vector, so pc stands where that block left it). Its count is the IOP cycles it charged: one
// per instruction, a multiply 7 and a divide 40 more.
IopRunResult iopRunUntilBreak(const IopCpuProvider& cpu, u64 instructionLimit);

// True right after the guest entered the breakpoint exception: Cause holds the BREAK code and pc
// stands at the vector it was taken to.
bool iopAtBreakpointEntry();

// One "name value" line each: r0..r31, hi, lo, pc, epc, cause, status (eight hex digits), the
// cycle and instruction counts and the stop reason.
void iopRunnerPrintState(std::FILE* out, const IopRunResult& result);
