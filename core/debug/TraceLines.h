// One trace line per interpreted instruction, into the trace-log source of its class. The
// interpreters call these only while the trace master switch is on, so that a run without
// tracing pays one test per instruction.
#pragma once

#include "Utilities/Dependencies.h"

// The EE word in cpuRegs.code, before it runs, with cpuRegs.pc already past it.
[[gnu::cold, gnu::noinline]] void eeTraceInstruction();
// The IOP word in iopRegs.code at iopRegs.pc, before it runs.
[[gnu::cold, gnu::noinline]] void iopTraceInstruction();
