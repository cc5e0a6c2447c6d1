// One trace line per interpreted instruction, into the trace-log source of its class. The
// interpreters call these only while the trace master switch is on, so that a run without
// tracing pays one test per instruction.
#pragma once

#include "Utilities/Dependencies.h"

// The EE word at pc, before it runs; cpuRegs.pc may already be past it and is put back.
void eeTraceInstruction(u32 pc, u32 code);
// The IOP word at iopRegs.pc, before it runs.
void iopTraceInstruction(u32 code);
